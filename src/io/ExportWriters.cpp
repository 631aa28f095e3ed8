// The writers of ExportManager that need no external program: a RIFF/WAVE
// file written here, and AAC in an M4A file through the platform codec layer.
#include "ExportManager.h"

#include "AacM4aWriter.h"
#include "AtomicFileWriter.h"
#include "ExportStream.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Samples converted per write: big enough that the writer's calls go
// straight to the file, small enough to stay in the cache.
constexpr qint64 kChunkSamples = 1 << 16;

void putLe16(char* p, quint16 v) { qToLittleEndian(v, p); }
void putLe32(char* p, quint32 v) { qToLittleEndian(v, p); }

QByteArray wavHeader(int sampleRate, int channels, int bitDepth, quint32 dataBytes)
{
    const int b = bitDepth / 8;
    QByteArray h(44, '\0');
    char* p = h.data();
    std::memcpy(p, "RIFF", 4);
    putLe32(p + 4, 36 + dataBytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    putLe32(p + 16, 16);
    putLe16(p + 20, bitDepth == 32 ? 3 : 1);
    putLe16(p + 22, quint16(channels));
    putLe32(p + 24, quint32(sampleRate));
    putLe32(p + 28, quint32(sampleRate) * quint32(channels) * quint32(b));
    putLe16(p + 32, quint16(channels * b));
    putLe16(p + 34, quint16(bitDepth));
    std::memcpy(p + 36, "data", 4);
    putLe32(p + 40, dataBytes);
    return h;
}

// Clamped to [-1, 1] the way the format is written (the smaller of the
// value and 1, then the larger of that and -1); a NaN, whose conversion to
// an integer is undefined, becomes silence.
inline float clampUnit(float v)
{
    return v == v ? std::max(std::min(v, 1.0f), -1.0f) : 0.0f;
}

// Converts n samples into the file's byte layout at dst.
void encodeSamples(const float* src, qint64 n, int bitDepth, char* dst)
{
    if (bitDepth == 32) {
        for (qint64 i = 0; i < n; ++i)
            qToLittleEndian(src[i], dst + 4 * i);
    } else if (bitDepth == 24) {
        for (qint64 i = 0; i < n; ++i) {
            const auto v = qint32(clampUnit(src[i]) * 8388607.0f);
            dst[3 * i] = char(v & 0xff);
            dst[3 * i + 1] = char((v >> 8) & 0xff);
            dst[3 * i + 2] = char((v >> 16) & 0xff);
        }
    } else {
        qint64 i = 0;
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // Eight at a time with the scalar rule's operations: NaN to 0, the
        // smaller of the value and 1 (minps keeps its second operand when
        // they are unordered or equal), the larger of that and -1, the
        // product, truncation toward zero. Within ±32767 the packing does
        // not saturate.
        const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), scale = _mm_set1_ps(32767.0f);
        auto convert = [&](__m128 v) {
            v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
            v = _mm_max_ps(minusOne, _mm_min_ps(one, v));
            return _mm_cvttps_epi32(_mm_mul_ps(v, scale));
        };
        for (; i + 8 <= n; i += 8) {
            const __m128i lo = convert(_mm_loadu_ps(src + i));
            const __m128i hi = convert(_mm_loadu_ps(src + i + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_packs_epi32(lo, hi));
        }
#endif
        for (; i < n; ++i)
            qToLittleEndian(qint16(clampUnit(src[i]) * 32767.0f), dst + 2 * i);
    }
}

} // namespace

bool ExportManager::writeWavFile(const QString& path, const QList<float>& samples, int sampleRate, int channels,
                                 int bitDepth)
{
    const std::unique_ptr<ExportStream> stream = ExportStream::fromBuffer(samples, sampleRate, channels);
    return writeWavFile(path, *stream, bitDepth);
}

bool ExportManager::writeWavFile(const QString& path, ExportStream& samples, int bitDepth)
{
    if (bitDepth != 16 && bitDepth != 24 && bitDepth != 32)
        bitDepth = 24;
    const int sampleRate = samples.sampleRate();
    const int channels = samples.channels();
    const int b = bitDepth / 8;
    const qint64 n = samples.frames() * channels;
    // The RIFF size fields are 32 bits: a larger file would claim a wrong
    // length and be cut short by every reader.
    if (qint64(b) * n > qint64(std::numeric_limits<quint32>::max()) - 36) {
        setLastError(tr("El audio es demasiado largo para un archivo WAV (más de 4 GiB); elige otro formato."));
        return false;
    }
    if (channels < 1 || sampleRate < 1) {
        setLastError(tr("No se puede abrir el archivo para escribir: %1").arg(path));
        return false;
    }

    QString error;
    const bool ok = runOffGuiThread([&] {
        AtomicFileWriter file;
        if (!file.open(path, m_destinationLinks)) {
            qWarning().noquote() << "[Export]" << file.errorString();
            error = tr("No se puede abrir el archivo para escribir: %1").arg(path);
            return false;
        }
        bool written = file.write(wavHeader(sampleRate, channels, bitDepth, quint32(b * n)));
        const qint64 chunkFrames = std::max<qint64>(1, kChunkSamples / channels);
        std::vector<float> chunk(size_t(chunkFrames * channels));
        std::vector<char> bytes(size_t(chunkFrames * channels * b));
        qint64 at = 0;
        while (written && at < n) {
            const qint64 got = samples.read(chunk.data(), std::min(chunkFrames, (n - at) / channels));
            if (got <= 0)
                break;
            encodeSamples(chunk.data(), got * channels, bitDepth, bytes.data());
            written = file.write(bytes.data(), got * channels * b);
            at += got * channels;
        }
        // A stream that ended short would leave a header claiming more.
        if (!written || at != n || !file.commit()) {
            error = tr("Error escribiendo el archivo WAV: %1").arg(file.errorString());
            file.cancel();
            return false;
        }
        return true;
    });
    if (!ok)
        setLastError(error);
    return ok;
}

bool ExportManager::exportViaCoreAudio(const QString& path, const QList<float>& samples, int sampleRate,
                                       int channels, const QVariantMap& metadata)
{
    const std::unique_ptr<ExportStream> stream = ExportStream::fromBuffer(samples, sampleRate, channels);
    return exportViaCoreAudio(path, *stream, metadata);
}

bool ExportManager::exportViaCoreAudio(const QString& path, ExportStream& samples, const QVariantMap& metadata)
{
    Q_UNUSED(metadata); // the M4A file carries no tags
    const qint64 frames = samples.frames();
    QString error;
    M4aFailure failure = M4aFailure::None;
    const bool ok = runOffGuiThread([&] {
        const auto read = [&](float* dst, qint64 n) {
            for (qint64 done = 0; done < n;) {
                const qint64 got = samples.read(dst + done * samples.channels(), n - done);
                if (got <= 0)
                    return false;
                done += got;
            }
            return true;
        };
        return writeAacM4aStream(
            path, read, frames, samples.sampleRate(), samples.channels(), 192000, M4aTags{}, &error, &failure,
            [&](qint64 done) {
                if (frames > 0)
                    writerProgress(int(done * 20 / frames) + 80);
            },
            m_destinationLinks);
    });
    if (ok)
        return true;
    qWarning().noquote() << "[Export] M4A:" << error;
    switch (failure) {
    case M4aFailure::Create:
        setLastError(tr("No se pudo crear el archivo M4A nativo (error: %1).").arg(error));
        break;
    case M4aFailure::Configure:
        setLastError(tr("No se pudo configurar el formato del cliente en CoreAudio (error: %1).").arg(error));
        break;
    case M4aFailure::Close:
        setLastError(tr("Error al cerrar el archivo de audio (error: %1).").arg(error));
        break;
    default:
        setLastError(tr("Error escribiendo datos de audio (error: %1).").arg(error));
        break;
    }
    return false;
}
