#include "FloatWavFile.h"

#include "AtomicFileWriter.h"
#include "NonFinite.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

void put32(char* p, quint32 v) { qToLittleEndian<quint32>(v, p); }
void put16(char* p, quint16 v) { qToLittleEndian<quint16>(v, p); }

bool readExact(QIODevice& f, void* out, qint64 n)
{
    return f.read(static_cast<char*>(out), n) == n;
}

} // namespace

QByteArray FloatWavFile::header(qint64 frames, int sampleRate, int channels)
{
    QByteArray h(kHeaderSize, '\0');
    char* p = h.data();
    const qint64 dataBytes = frames * qint64(channels) * 4;
    const bool fits = dataBytes >= 0 && dataBytes <= qint64(0xFFFFFFFFu) - 36;
    std::memcpy(p, "RIFF", 4);
    put32(p + 4, fits ? quint32(36 + dataBytes) : 0u);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    put32(p + 16, 16);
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

namespace {

// The chunk walk shared by the reader and the probe: true when the header is
// a float WAV one with a data chunk, with the data's place and size in info.
bool parseHeader(QFile& f, const QString& path, FloatWavFile::Info& info)
{
    char id[4];
    quint32 size = 0;
    if (!readExact(f, id, 4) || std::memcmp(id, "RIFF", 4) != 0)
        return false;
    if (!readExact(f, &size, 4) || !readExact(f, id, 4) || std::memcmp(id, "WAVE", 4) != 0)
        return false;

    quint16 format = 0, chans = 0, bits = 0;
    quint32 rate = 0;
    bool haveFmt = false, haveData = false;
    qint64 dataStart = 0;
    quint32 dataSize = 0;
    const qint64 fileSize = f.size();
    while (true) {
        if (f.read(id, 4) != 4)
            break;
        uchar sz[4];
        if (!readExact(f, sz, 4))
            break;
        size = qFromLittleEndian<quint32>(sz);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            uchar b[16];
            if (size < 16 || !readExact(f, b, 16))
                break;
            format = qFromLittleEndian<quint16>(b);
            chans = qFromLittleEndian<quint16>(b + 2);
            rate = qFromLittleEndian<quint32>(b + 4);
            bits = qFromLittleEndian<quint16>(b + 14);
            haveFmt = true;
            if (size > 16 && !f.seek(f.pos() + (size - 16)))
                break;
        } else if (std::memcmp(id, "data", 4) == 0) {
            haveData = true;
            dataStart = f.pos();
            dataSize = size;
            // Size 0 is "to the end of the file" (a copy cut short, a source
            // past 4 GiB): no chunk can follow, and walking on would read the
            // samples as chunk headers, eight bytes a step through silence.
            if (size == 0)
                break;
            if (!f.seek(std::min(fileSize, dataStart + qint64(size))))
                break;
        } else {
            if (!f.seek(std::min(fileSize, f.pos() + qint64(size) + (size & 1))))
                break;
        }
        if (f.pos() >= fileSize)
            break;
    }
    if (!haveFmt || format != 3 || bits != 32) {
        if (haveFmt)
            qWarning() << "[ProjectIO] WAV no es float32:" << path << "format=" << format << "bits=" << bits;
        return false;
    }
    if (!haveData)
        return false;
    if (chans == 0) {
        qWarning() << "[ProjectIO] WAV sin canales:" << path;
        return false;
    }
    info.sampleRate = int(rate);
    info.channels = int(chans);
    info.dataOffset = dataStart;
    qint64 n = dataSize;
    const qint64 rest = std::max<qint64>(0, fileSize - dataStart);
    if (n == 0 || n > rest)
        n = rest;
    info.floatCount = n / 4;
    return true;
}

} // namespace

bool FloatWavFile::probe(const QString& path, Info* info)
{
    Info found;
    QFile f(path);
    const bool ok = f.open(QIODevice::ReadOnly) && parseHeader(f, path, found);
    if (info)
        *info = found;
    return ok && found.floatCount > 0;
}

bool FloatWavFile::readWavFloat32(const QString& path, QList<float>& samples, int& sampleRate, int& channels)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Info info;
    if (!parseHeader(f, path, info))
        return false;
    sampleRate = info.sampleRate;
    channels = info.channels;

    samples.resize(info.floatCount);
    if (!f.seek(info.dataOffset)) {
        samples.clear();
        return false;
    }
    // In pieces until all arrived: one read call returns at most about 2 GiB.
    char* out = reinterpret_cast<char*>(samples.data());
    const qint64 want = info.floatCount * 4;
    qint64 got = 0;
    while (got < want) {
        const qint64 n = f.read(out + got, std::min<qint64>(want - got, qint64(1) << 26));
        if (n <= 0)
            break;
        got += n;
    }
    samples.resize(got / 4);
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) {
        for (float& s : samples) {
            quint32 v;
            std::memcpy(&v, &s, 4);
            v = qFromLittleEndian<quint32>(&v);
            std::memcpy(&s, &v, 4);
        }
    }
    // A damaged file can carry NaN or infinite samples, which would poison
    // every filter they reach: they become silence here, where they enter.
    if (const qint64 cleaned = fx::zeroNonFinite(samples.data(), samples.size()); cleaned > 0)
        qWarning() << "[ProjectIO] WAV con muestras no finitas, puestas a cero:" << path << cleaned;
    return !samples.isEmpty();
}
