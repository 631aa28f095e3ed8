/*
 * Writes float samples behind a fixed 44-byte header and reads WAV files back through
 * WavFileReader. Writing sends header and samples through one AtomicFileWriter, and only the final
 * commit() puts the new file in place, so an early return gives up the whole write. probe() and
 * readWavFloat32() open the file with the same reader, so they agree on which headers are
 * accepted. No state is kept between calls.
 */
#include "FloatWavFile.h"

#include "AtomicFileWriter.h"
#include "NonFinite.h"
#include "WavFileReader.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

void put32(char* p, quint32 v) { qToLittleEndian<quint32>(v, p); }
void put16(char* p, quint16 v) { qToLittleEndian<quint16>(v, p); }

} // namespace

QByteArray FloatWavFile::header(qint64 frames, int sampleRate, int channels)
{
    QByteArray h(kHeaderSize, '\0');
    char* p = h.data();
    const qint64 dataBytes = frames * qint64(channels) * 4;
    // The RIFF size counts what follows its own first 8 bytes, 36 header bytes plus the data, so
    // the limit leaves room for those 36. One second of 48 kHz stereo gives 48000 × 2 × 4 = 384000
    // data bytes and a RIFF size of 384036.
    const bool fits = dataBytes >= 0 && dataBytes <= qint64(0xFFFFFFFFu) - 36;
    std::memcpy(p, "RIFF", 4);
    put32(p + 4, fits ? quint32(36 + dataBytes) : 0u);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    put32(p + 16, 16);
    // Format tag 3 is IEEE float; with 1, readers would take the samples for integer PCM.
    put16(p + 20, 3);
    put16(p + 22, quint16(channels));
    put32(p + 24, quint32(sampleRate));
    put32(p + 28, quint32(qint64(sampleRate) * channels * 4));
    put16(p + 32, quint16(channels * 4));
    put16(p + 34, 32);
    std::memcpy(p + 36, "data", 4);
    put32(p + 40, fits ? quint32(dataBytes) : 0u);
    return h;
}

bool FloatWavFile::writeWavFloat32(const QString& path, const float* data, qint64 frames, int sampleRate, int channels)
{
    // Zero frames are accepted even with null data and leave a file of just the header, for which
    // probe() returns false.
    if (channels < 1 || frames < 0 || (frames > 0 && !data))
        return false;
    AtomicFileWriter f;
    if (!f.open(path))
        return false;
    if (!f.write(header(frames, sampleRate, channels)))
        return false; // the writer drops its temporary; the old file stays
    const qint64 bytes = frames * channels * qint64(sizeof(float));
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        const char* p = reinterpret_cast<const char*>(data);
        // Pieces of 1 MiB: on ext4 the same bytes written in 64 MiB calls
        // took about half as long again.
        for (qint64 done = 0; done < bytes;) {
            const qint64 n = std::min<qint64>(bytes - done, qint64(1) << 20);
            if (!f.write(p + done, n))
                return false;
            done += n;
        }
    } else {
        for (qint64 i = 0; i < frames * channels; ++i) {
            char le[4];
            quint32 bits;
            std::memcpy(&bits, data + i, 4);
            put32(le, bits);
            if (!f.write(le, 4))
                return false;
        }
    }
    return f.commit();
}

bool FloatWavFile::probe(const QString& path, Info* info)
{
    Info found;
    WavFileReader reader;
    const bool ok = reader.open(path);
    if (ok) {
        found.dataOffset = reader.dataOffset();
        found.floatCount = reader.sampleCount();
        found.sampleRate = reader.sampleRate();
        found.channels = reader.channels();
        found.floats = reader.holdsFloats();
    }
    // Copied on failure too, so a refused file resets the caller's Info to its defaults.
    if (info)
        *info = found;
    return ok && found.floatCount > 0;
}

bool FloatWavFile::readWavFloat32(const QString& path, QList<float>& samples, int& sampleRate, int& channels)
{
    WavFileReader reader;
    if (!reader.open(path))
        return false;
    sampleRate = reader.sampleRate();
    channels = reader.channels();
    // Sized by the frames the file holds, never by what its header claims.
    samples.resize(reader.sampleCount());
    qint64 got = 0;
    while (got < samples.size()) {
        const qint64 n = reader.read(samples.data() + got, samples.size() - got);
        // A read that stops early is not an error: the resize below cuts the list to what arrived.
        if (n <= 0)
            break;
        got += n;
    }
    samples.resize(got);
    // A damaged file can carry NaN or infinite samples, which would poison
    // every filter they reach: they become silence here, where they enter.
    if (const qint64 cleaned = fx::zeroNonFinite(samples.data(), samples.size()); cleaned > 0)
        qWarning() << "[ProjectIO] WAV con muestras no finitas, puestas a cero:" << path << cleaned;
    return !samples.isEmpty();
}
