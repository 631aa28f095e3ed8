#pragma once

#include <QtGlobal>

// How much one source of a track may hold and where it lives, where the
// readers that fill a source from a file can see it without the whole track
// document.
namespace SourceLimits {

// The most floats one take may hold: its sample list's size is counted in
// 32-bit signed arithmetic as blocks are appended.
inline constexpr qint64 kMaxTakeFloats = 2'147'483'647;

// Floats above which an imported source lives in a mapped file.
inline constexpr qint64 kMapThresholdFloats = 2'880'000;

} // namespace SourceLimits
