#include "WavFileReader.h"

#include "TrackModel.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;
constexpr quint32 kSizeToEnd = 0xFFFFFFFFu;
// Bytes converted per read, so a long file never needs its raw bytes in memory
// beside the floats.
constexpr qint64 kReadBlock = 1 << 20;

bool readExact(QFile& f, void* out, qint64 n)
{
    return f.read(static_cast<char*>(out), n) == n;
}

template <typename T>
bool readLe(QFile& f, T& value)
{
    uchar b[sizeof(T)];
    if (!readExact(f, b, sizeof(T)))
        return false;
    value = qFromLittleEndian<T>(b);
    return true;
}

bool skip(QFile& f, qint64 n)
{
    return n <= 0 || f.seek(f.pos() + n);
}

inline float pcm16(const uchar* p)
{
    return float(qint16(quint16(p[0]) | quint16(p[1]) << 8)) * (1.0f / 32768.0f);
}

inline float pcm24(const uchar* p)
{
    // Sign-extended from 24 bits by shifting the top byte into the sign.
    const qint32 v = qint32(quint32(p[0]) << 8 | quint32(p[1]) << 16 | quint32(p[2]) << 24) >> 8;
    return float(v) * (1.0f / 8388608.0f);
}

} // namespace

bool WavFileReader::open(const QString& path)
{
    m_file.close();
    m_file.setFileName(path);
    m_count = m_done = 0;
    if (!m_file.open(QIODevice::ReadOnly)) {
        qWarning() << "[WAV] No se pudo abrir:" << path;
        return false;
    }
    QFile& f = m_file;
    char id[4];
    if (!readExact(f, id, 4) || std::memcmp(id, "RIFF", 4) != 0) {
        qDebug() << "[WAV] No es RIFF:" << path;
        return false;
    }
    if (!skip(f, 4) || !readExact(f, id, 4) || std::memcmp(id, "WAVE", 4) != 0) {
        qDebug() << "[WAV] No es WAVE:" << path;
        return false;
    }

    quint16 format = 0;
    quint16 chans = 0;
    quint32 rate = 0;
    quint16 bits = 0;
    qint64 dataOffset = -1;
    qint64 dataSize = 0;
    const qint64 fileSize = f.size();
    while (!f.atEnd()) {
        if (!readExact(f, id, 4))
            break;
        quint32 size = 0;
        if (!readLe(f, size))
            break;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            quint32 byteRate = 0;
            quint16 blockAlign = 0;
            if (size < 16 || !readLe(f, format) || !readLe(f, chans) || !readLe(f, rate) || !readLe(f, byteRate)
                || !readLe(f, blockAlign) || !readLe(f, bits))
                break;
            qint64 rest = qint64(size) - 16;
            if (format == kFormatExtensible && size >= 40) {
                quint16 extSize = 0;
                quint16 validBits = 0;
                quint32 channelMask = 0;
                quint16 subFormat = 0;
                if (!readLe(f, extSize) || !readLe(f, validBits) || !readLe(f, channelMask) || !readLe(f, subFormat))
                    break;
                format = subFormat;
                rest = qint64(size) - 26;
                qDebug() << "[WAV] EXTENSIBLE subFormat:" << format << "validBits:" << validBits;
            }
            // Every chunk is padded to an even size.
            if (!skip(f, rest + (size & 1)))
                break;
        } else if (std::memcmp(id, "data", 4) == 0) {
            dataOffset = f.pos();
            dataSize = size == kSizeToEnd ? fileSize - dataOffset : qint64(size);
            break;
        } else if (!skip(f, qint64(size) + (size & 1))) {
            break;
        }
    }

    qDebug() << "[WAV] format:" << format << "channels:" << chans << "sr:" << rate << "bps:" << bits
             << "dataOffset:" << dataOffset << "dataSize:" << dataSize;
    // A rate of 0 would make every later conversion divide by it.
    if (dataOffset < 0 || chans == 0 || rate == 0) {
        qWarning() << "[WAV] Cabecera inválida";
        return false;
    }
    const bool supported = (format == kFormatFloat && bits == 32) || (format == kFormatPcm && (bits == 16 || bits == 24));
    if (!supported) {
        qWarning() << "[WAV] Formato no soportado: audioFormat=" << format << "bitsPerSample=" << bits;
        return false;
    }
    const int bytesPerSample = bits / 8;
    const qint64 frames = dataSize / (qint64(chans) * bytesPerSample);
    const qint64 count = frames * chans;
    // The declared size sizes the result: no more than a take may hold.
    if (count > TrackModel::kMaxTakeFloats) {
        qWarning() << "[WAV] Demasiadas muestras:" << count << "en" << path;
        return false;
    }
    if (!f.seek(dataOffset)) {
        qWarning() << "[WAV] Cabecera inválida";
        return false;
    }
    m_rate = int(std::min<quint32>(rate, quint32(std::numeric_limits<int>::max())));
    m_channels = chans;
    m_format = format;
    m_bits = bits;
    m_count = count;
    qDebug() << "[WAV] frames:" << frames << "total samples:" << count;
    return true;
}

qint64 WavFileReader::read(float* out, qint64 maxSamples)
{
    const qint64 want = std::min(maxSamples, m_count - m_done);
    if (want <= 0 || !m_file.isOpen())
        return 0;
    qint64 n = 0;
    if (m_format == kFormatFloat) {
        const qint64 got = m_file.read(reinterpret_cast<char*>(out), want * 4);
        n = std::max<qint64>(got, 0) / 4;
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
            for (qint64 i = 0; i < n; ++i)
                out[i] = qFromLittleEndian<float>(out + i);
        }
    } else {
        const int bytesPerSample = m_bits / 8;
        const qint64 bytes = std::min<qint64>(want, kReadBlock / bytesPerSample) * bytesPerSample;
        m_block.resize(bytes);
        const qint64 got = m_file.read(m_block.data(), bytes);
        n = std::max<qint64>(got, 0) / bytesPerSample;
        const uchar* p = reinterpret_cast<const uchar*>(m_block.constData());
        if (m_bits == 16) {
            for (qint64 i = 0; i < n; ++i)
                out[i] = pcm16(p + 2 * i);
        } else {
            for (qint64 i = 0; i < n; ++i)
                out[i] = pcm24(p + 3 * i);
        }
    }
    m_done += n;
    // A short read means the file ends before its data chunk does.
    if (n < want)
        m_done = m_count;
    return n;
}

bool readWavFile(const QString& path, QList<float>& samples, int& sampleRate, int& channels)
{
    WavFileReader reader;
    if (!reader.open(path))
        return false;
    sampleRate = reader.sampleRate();
    channels = reader.channels();
    samples = QList<float>(reader.sampleCount(), 0.0f);
    float* out = samples.data();
    qint64 done = 0;
    while (done < samples.size()) {
        const qint64 n = reader.read(out + done, samples.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    return true;
}
