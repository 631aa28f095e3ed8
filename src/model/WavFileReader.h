#pragma once

#include <QList>
#include <QString>

// Reads a little-endian RIFF/WAVE file holding 16- or 24-bit PCM or 32-bit
// IEEE float (also as the extensible format) into interleaved floats, the PCM
// ones scaled into [-1, 1). Chunks other than "fmt " and "data" are skipped; a
// data size of 0xFFFFFFFF means "to the end of the file"; a data chunk cut
// short keeps its declared frame count, silent where the file ends. False
// (and a log line) for anything else, so the caller can try another decoder.
bool readWavFile(const QString& path, QList<float>& samples, int& sampleRate, int& channels);
