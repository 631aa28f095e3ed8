#include "DecodeAudioFileTask.h"

#include "AudioFileDecoder.h"
#include "FfmpegLocator.h"
#include "NonFinite.h"
#include "TrackModel.h"
#include "WavFileReader.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kTargetRate = 48000;
constexpr qint64 kReadFrames = 32768;
constexpr int kStartTimeoutMs = 5000;
// How often the running program is looked at, and how much of its error
// output is kept (the pipe is drained all the time, only the tail is kept).
constexpr int kPollMs = 200;
constexpr qsizetype kErrorTail = 8192;

// A growable float block that is never zero-filled: a decoder writes every
// float it hands out, and large blocks grow by remapping, not copying.
class FloatBlock
{
public:
    ~FloatBlock() { std::free(m_data); }
    bool reserve(qint64 count)
    {
        if (count <= m_capacity)
            return true;
        void* p = std::realloc(m_data, size_t(count) * sizeof(float));
        if (!p)
            return false;
        m_data = static_cast<float*>(p);
        m_capacity = count;
        return true;
    }
    float* data() const { return m_data; }
    qint64 capacity() const { return m_capacity; }

private:
    float* m_data = nullptr;
    qint64 m_capacity = 0;
};

bool decodeWithLibraries(const QString& path, FloatBlock& block, qint64* count, int* sampleRate, int* channels)
{
    AudioFileDecoder decoder;
    QString error;
    if (!decoder.open(path, &error)) {
        qWarning().noquote() << "[AudioFileDecoder] open falló para:" << path << "error:" << error;
        return false;
    }
    const int rate = decoder.sampleRate();
    const qint64 ch = decoder.channels();
    const qint64 maxFrames = TrackModel::kMaxTakeFloats / ch;
    // The container's length sizes the block once; it is only an estimate,
    // so the block still grows when the file holds more.
    qint64 want = std::clamp<qint64>(decoder.lengthFrames() + kReadFrames, kReadFrames, maxFrames + kReadFrames);
    qint64 frames = 0;
    for (;;) {
        if ((frames + kReadFrames) * ch > block.capacity()) {
            want = std::max(want, frames + std::max(kReadFrames, frames / 2));
            if (!block.reserve(want * ch)) {
                qWarning() << "[AudioFileDecoder] sin memoria para" << want << "frames de:" << path;
                return false;
            }
        }
        const qint64 n = decoder.read(block.data() + frames * ch, kReadFrames);
        if (n < 0) {
            qWarning().noquote() << "[AudioFileDecoder] Error leyendo frames:" << decoder.errorString();
            break;
        }
        if (n == 0)
            break;
        frames += n;
        if (frames > maxFrames) {
            qWarning() << "[AudioFileDecoder] Archivo demasiado largo para una toma:" << path;
            return false;
        }
    }
    if (frames < 1) {
        qWarning() << "[AudioFileDecoder] 0 frames leídos.";
        return false;
    }
    qDebug().noquote() << "[AudioFileDecoder] Decodificado exitoso:" << frames << "frames (" << ch << "ch," << rate
                       << "Hz) de:" << path;
    *count = frames * ch;
    *sampleRate = rate;
    *channels = int(ch);
    return true;
}

enum class ProgramResult { Decoded, Failed, Unreadable };

ProgramResult runProgram(const QString& program, const QString& path, QList<float>* samples, int* sampleRate,
                         int* channels, int idleTimeoutMs)
{
    const QString tempFolder = QDir::tempPath();
    QString tempName;
    {
        QTemporaryFile temp(tempFolder + QStringLiteral("/import_XXXXXX.wav"));
        temp.setAutoRemove(false);
        if (!temp.open()) {
            qWarning() << "[Import] No se pudo crear archivo temporal en" << tempFolder;
            return ProgramResult::Failed;
        }
        tempName = QFileInfo(temp.fileName()).absoluteFilePath();
    }
    struct RemoveOnExit
    {
        QString name;
        ~RemoveOnExit() { QFile::remove(name); }
    } removeTemp{tempName};

    // Absolute paths, so that a name such as "proto:x" is never taken for
    // one of the program's protocols.
    const QStringList args = {QStringLiteral("-hide_banner"), QStringLiteral("-y"), QStringLiteral("-i"),
                              QFileInfo(path).absoluteFilePath(), QStringLiteral("-f"), QStringLiteral("wav"),
                              QStringLiteral("-acodec"), QStringLiteral("pcm_s16le"), QStringLiteral("-ar"),
                              QStringLiteral("48000"), QStringLiteral("-ac"), QStringLiteral("2"), tempName};
    QProcess proc;
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.start(program, args);
    if (!proc.waitForStarted(kStartTimeoutMs)) {
        qWarning().noquote() << "[Import] ffmpeg no arrancó:" << proc.errorString();
        return ProgramResult::Failed;
    }
    proc.closeWriteChannel();

    // A long file can take the program minutes: it is given up on only when
    // its output stops growing. Its error output is read all along, so a
    // full pipe never stalls it.
    QByteArray errorTail;
    qint64 lastSize = -1;
    QElapsedTimer idle;
    idle.start();
    while (!proc.waitForFinished(kPollMs) && proc.state() != QProcess::NotRunning) {
        errorTail += proc.readAllStandardError();
        if (errorTail.size() > kErrorTail)
            errorTail = errorTail.right(kErrorTail);
        const qint64 size = QFileInfo(tempName).size();
        if (size != lastSize) {
            lastSize = size;
            idle.restart();
        } else if (idle.elapsed() > idleTimeoutMs) {
            qWarning() << "[Import] ffmpeg timeout";
            proc.kill();
            proc.waitForFinished(kStartTimeoutMs);
            return ProgramResult::Failed;
        }
    }
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        qWarning() << "[Import] ffmpeg falló (exit" << proc.exitCode() << ")";
        return ProgramResult::Failed;
    }
    return readWavFile(tempName, *samples, *sampleRate, *channels) ? ProgramResult::Decoded
                                                                   : ProgramResult::Unreadable;
}

// A float block for `count` samples in the form the model keeps: mapped when
// long (falling back to the heap when no mapping can be had), a list otherwise.
float* allocateResult(qint64 count, DecodedAudio* out)
{
    if (count >= TrackModel::kMapThresholdFloats) {
        auto mapped = std::make_shared<MmapAudioBuffer>();
        if (mapped->create(count)) {
            out->mapped = std::move(mapped);
            out->samples = QList<float>();
            return out->mapped->data();
        }
        qWarning() << "[MmapAudioBuffer] mmap falló, usando heap como fallback";
    }
    out->mapped.reset();
    out->samples = QList<float>(count);
    return out->samples.data();
}

// Brings decoded samples to 48 kHz in their final place. `list`, when given,
// holds the samples and is moved instead of copied where possible.
bool deliver(float* data, qint64 count, int rate, int channels, QList<float>* list, DecodedAudio* out,
             const QString& path)
{
    const qint64 cleaned = fx::zeroNonFinite(data, count);
    if (cleaned > 0)
        qWarning() << "[Import] Muestras no finitas puestas a cero:" << cleaned << "en" << path;
    const qint64 inFrames = count / channels;
    out->channels = channels;
    out->sampleRate = kTargetRate;
    if (rate == kTargetRate) {
        if (list && count < TrackModel::kMapThresholdFloats) {
            list->resize(inFrames * channels);
            out->samples = std::move(*list);
            out->mapped.reset();
            return true;
        }
        const qint64 n = inFrames * channels;
        float* dst = allocateResult(n, out);
        std::memcpy(dst, data, size_t(n) * sizeof(float));
        return true;
    }
    qWarning() << "[Import] Archivo a" << rate << "Hz pero libsamplerate no disponible. Usando resample lineal de fallback.";
    // A tiny rate in a damaged header would otherwise size a huge result.
    if (double(inFrames) * kTargetRate / rate * channels > double(TrackModel::kMaxTakeFloats)) {
        qWarning() << "[Import] Archivo demasiado largo para una toma:" << path;
        return false;
    }
    const qint64 outFrames = linearResampledFrames(inFrames, rate);
    float* dst = allocateResult(outFrames * channels, out);
    resampleLinearTo48k(data, inFrames, channels, rate, dst, outFrames);
    return true;
}

} // namespace

qint64 linearResampledFrames(qint64 inFrames, int rate)
{
    if (inFrames <= 0 || rate <= 0)
        return 0;
    const double ratio = double(kTargetRate) / rate;
    return qint64(double(inFrames) * ratio);
}

void resampleLinearTo48k(const float* in, qint64 inFrames, int channels, int rate, float* out, qint64 outFrames)
{
    if (inFrames <= 0 || rate <= 0)
        return;
    const double ratio = double(kTargetRate) / rate;
    const qint64 last = inFrames - 1;
    for (qint64 i = 0; i < outFrames; ++i) {
        const double pos = double(i) / ratio;
        const qint64 j = std::min<qint64>(qint64(pos), last);
        const float frac = float(pos - double(j));
        const qint64 k = std::min(j + 1, last);
        const float* a = in + j * channels;
        const float* b = in + k * channels;
        float* o = out + i * channels;
        for (int c = 0; c < channels; ++c)
            o[c] = a[c] * (1.0f - frac) + b[c] * frac;
    }
}

bool decodeWithFfmpegProgram(const QString& program, const QString& path, QList<float>* samples, int* sampleRate,
                             int* channels, int idleTimeoutMs)
{
    return runProgram(program, path, samples, sampleRate, channels, idleTimeoutMs) == ProgramResult::Decoded;
}

bool decodeAudioFile(const QString& path, DecodedAudio* out)
{
    QList<float> list;
    int rate = kTargetRate;
    int channels = 2;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if ((suffix == QLatin1String("wav") || suffix == QLatin1String("wave")) && readWavFile(path, list, rate, channels)) {
        if (!list.isEmpty())
            return deliver(list.data(), list.size(), rate, channels, &list, out, path);
        qWarning() << "[Import] Falló la decodificación del archivo:" << path;
        return false;
    }

    FloatBlock block;
    qint64 count = 0;
    if (decodeWithLibraries(path, block, &count, &rate, &channels))
        return deliver(block.data(), count, rate, channels, nullptr, out, path);

    const QString program = findFfmpeg();
    if (program.isEmpty()) {
        qWarning() << "[Import] ffmpeg no encontrado en PATH; solo WAV soportado.";
        return false;
    }
    list.clear();
    switch (runProgram(program, path, &list, &rate, &channels, kFfmpegIdleTimeoutMs)) {
    case ProgramResult::Failed:
        return false;
    case ProgramResult::Decoded:
        if (!list.isEmpty() && channels > 0)
            return deliver(list.data(), list.size(), rate, channels, &list, out, path);
        break;
    case ProgramResult::Unreadable:
        break;
    }
    qWarning() << "[Import] Falló la decodificación del archivo:" << path;
    return false;
}
