#pragma once

#include <QtGlobal>

// How much one source of a track may hold, where the readers that fill a
// source from a file can see it without the whole track document.
namespace TakeLimit {

// The most floats one take may hold: its sample list's size is counted in
// 32-bit signed arithmetic as blocks are appended.
inline constexpr qint64 kMaxFloats = 2'147'483'647;

} // namespace TakeLimit
