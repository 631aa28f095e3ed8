#include "WavFileReader.h"

#include "SourceLimits.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;
constexpr quint32 kSizeToEnd = 0xFFFFFFFFu;
// Bytes converted per read, so a long file never needs its raw bytes in memory
// beside the floats.
constexpr qint64 kReadBlock = 1 << 20;
// Floats read straight into the caller's buffer per call: one read call
// returns at most about 2 GiB, and a short read means the end of the file.
constexpr qint64 kFloatReadPiece = qint64(1) << 24;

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

WavFileReader::Status WavFileReader::fail(Status status)
{
    m_status = status;
    m_count = 0;
    m_file.close();
    return status;
}

bool WavFileReader::open(const QString& path)
{
    m_file.close();
    m_file.setFileName(path);
    m_status = Status::Unopened;
    m_rate = m_channels = m_format = m_bits = 0;
    m_dataOffset = m_count = m_done = 0;
    if (!m_file.open(QIODevice::ReadOnly)) {
        qWarning() << "[WAV] No se pudo abrir:" << path;
        return false;
    }
    QFile& f = m_file;
    char id[4];
    if (!readExact(f, id, 4) || std::memcmp(id, "RIFF", 4) != 0) {
        qDebug() << "[WAV] No es RIFF:" << path;
        fail(Status::NotWav);
        return false;
    }
    if (!skip(f, 4) || !readExact(f, id, 4) || std::memcmp(id, "WAVE", 4) != 0) {
        qDebug() << "[WAV] No es WAVE:" << path;
        fail(Status::NotWav);
        return false;
    }

    quint16 format = 0;
    quint16 chans = 0;
    quint32 rate = 0;
    quint16 blockAlign = 0;
    quint16 bits = 0;
    quint16 validBits = 0;
    bool haveFmt = false;
    qint64 dataOffset = -1;
    qint64 dataSize = 0;
    bool dataToEnd = false;
    const qint64 fileSize = f.size();
    while (!f.atEnd()) {
        if (!readExact(f, id, 4))
            break;
        quint32 size = 0;
        if (!readLe(f, size))
            break;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            quint32 byteRate = 0;
            if (size < 16 || !readLe(f, format) || !readLe(f, chans) || !readLe(f, rate) || !readLe(f, byteRate)
                || !readLe(f, blockAlign) || !readLe(f, bits))
                break;
            haveFmt = true;
            validBits = 0;
            qint64 rest = qint64(size) - 16;
            if (format == kFormatExtensible && size >= 40) {
                quint16 extSize = 0;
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
            dataSize = size;
            // 0 is what a copy whose sizes were never filled in (a take cut
            // short, a source past 4 GiB) carries; 0xFFFFFFFF what streaming
            // writers put. No chunk can follow either.
            dataToEnd = size == 0 || size == kSizeToEnd;
            if (dataToEnd || haveFmt)
                break;
            if (!skip(f, qint64(size) + (size & 1)))
                break;
        } else if (!skip(f, qint64(size) + (size & 1))) {
            break;
        }
    }

    qDebug() << "[WAV] format:" << format << "channels:" << chans << "sr:" << rate << "bps:" << bits
             << "dataOffset:" << dataOffset << "dataSize:" << dataSize;
    if (!haveFmt || dataOffset < 0) {
        qWarning() << "[WAV] Cabecera inválida";
        fail(Status::NotWav);
        return false;
    }
    // Everything later divides by these or is sized by them: a header outside
    // what a recording can be is a damaged file, not a format to try elsewhere.
    if (!plausible(rate, chans)) {
        qWarning() << "[WAV] Cabecera dañada:" << path << "channels=" << chans << "sampleRate=" << rate;
        fail(Status::Damaged);
        return false;
    }
    const bool supported = (format == kFormatFloat && bits == 32) || (format == kFormatPcm && (bits == 16 || bits == 24));
    if (!supported) {
        qWarning() << "[WAV] Formato no soportado: audioFormat=" << format << "bitsPerSample=" << bits;
        fail(Status::Unsupported);
        return false;
    }
    const int bytesPerSample = bits / 8;
    if (blockAlign != chans * bytesPerSample || validBits > bits) {
        qWarning() << "[WAV] Cabecera dañada:" << path << "blockAlign=" << blockAlign << "bitsPerSample=" << bits
                   << "validBits=" << validBits << "channels=" << chans;
        fail(Status::Damaged);
        return false;
    }
    // The frames the file holds: a data chunk that claims more than the file
    // has is a file cut short (or a lie), and only what is there is audio.
    const qint64 held = std::max<qint64>(0, fileSize - dataOffset);
    const qint64 bytes = dataToEnd ? held : std::min(dataSize, held);
    const qint64 count = bytes / bytesPerSample;
    const qint64 frames = count / chans;
    if (count > SourceLimits::kMaxTakeFloats) {
        qWarning() << "[WAV] Demasiadas muestras:" << count << "en" << path;
        fail(Status::Unsupported);
        return false;
    }
    if (!f.seek(dataOffset)) {
        qWarning() << "[WAV] Cabecera inválida";
        fail(Status::NotWav);
        return false;
    }
    m_status = Status::Read;
    m_rate = int(rate);
    m_channels = chans;
    m_format = format;
    m_bits = bits;
    m_dataOffset = dataOffset;
    m_count = count;
    qDebug() << "[WAV] frames:" << frames << "total samples:" << count;
    return true;
}

qint64 WavFileReader::read(float* out, qint64 maxSamples)
{
    const qint64 want = std::min(maxSamples, m_count - m_done);
    if (want <= 0 || m_status != Status::Read || !m_file.isOpen())
        return 0;
    qint64 n = 0;
    if (m_format == kFormatFloat) {
        const qint64 ask = std::min(want, kFloatReadPiece);
        const qint64 got = m_file.read(reinterpret_cast<char*>(out), ask * 4);
        n = std::max<qint64>(got, 0) / 4;
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
            for (qint64 i = 0; i < n; ++i)
                out[i] = qFromLittleEndian<float>(out + i);
        }
        if (n < ask)
            m_done = m_count - n;
    } else {
        const int bytesPerSample = m_bits / 8;
        const qint64 ask = std::min<qint64>(want, kReadBlock / bytesPerSample);
        m_block.resize(ask * bytesPerSample);
        const qint64 got = m_file.read(m_block.data(), ask * bytesPerSample);
        n = std::max<qint64>(got, 0) / bytesPerSample;
        const uchar* p = reinterpret_cast<const uchar*>(m_block.constData());
        if (m_bits == 16) {
            for (qint64 i = 0; i < n; ++i)
                out[i] = pcm16(p + 2 * i);
        } else {
            for (qint64 i = 0; i < n; ++i)
                out[i] = pcm24(p + 3 * i);
        }
        if (n < ask)
            m_done = m_count - n;
    }
    // A short read means the file shrank or failed: nothing more comes.
    m_done += n;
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
    samples.resize(done);
    return true;
}
