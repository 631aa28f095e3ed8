#pragma once

#include <QtGlobal>

// Positional reads that either deliver every byte asked for or say they
// could not: pread may return fewer bytes than asked (a signal, a large
// request), and a loop around it belongs in one place.
namespace FullRead {

// bytes bytes of the open descriptor fd from byte offset into dst, retried
// after an interruption. False on an error or when the file ends first
// (dst then holds what was read); the descriptor's own offset never moves.
bool at(int fd, void* dst, qint64 bytes, qint64 offset);

} // namespace FullRead
