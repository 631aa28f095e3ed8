#include "DecodeAudioFileTask.h"

#include "AudioFileDecoder.h"
#include "FfmpegLocator.h"
#include "LinearResampler.h"
#include "NonFinite.h"
#include "SourceLimits.h"
#include "WavFileReader.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <sys/mman.h>

namespace {

constexpr int kTargetRate = 48000;
constexpr qint64 kReadFrames = 32768;
// Frames per entry of a source's waveform overview (the model's own blocks).
constexpr qint64 kPeakFrames = 1024;
constexpr int kStartTimeoutMs = 5000;
// How often the running program is looked at, and how much of its error
// output is kept (the pipe is drained all the time, only the tail is kept).
constexpr int kPollMs = 200;
constexpr qsizetype kErrorTail = 8192;

// Large buffers are written once from start to end; on a mapping backed by
// large pages that costs a fraction of the page faults. A kernel that cannot
// do it for the mapping just says no.
void adviseLargePages(const MmapAudioBuffer& buffer)
{
    if (buffer.data())
        ::madvise(buffer.data(), size_t(buffer.byteLength()), MADV_HUGEPAGE);
}

std::shared_ptr<MmapAudioBuffer> newMapping(qint64 count)
{
    auto mapped = std::make_shared<MmapAudioBuffer>();
    if (!mapped->create(count))
        return nullptr;
    adviseLargePages(*mapped);
    return mapped;
}

// Where decoded 48 kHz samples go. A long file goes straight into a mapped
// buffer sized from the container's estimate, so its samples are written
// once and never held on the heap; a short one into a list. Either grows
// when the file holds more than it said, and ends at its exact size.
class SampleSink
{
public:
    SampleSink(qint64 expectedFloats, int channels) : m_blockFloats(qint64(kPeakFrames) * channels)
    {
        if (expectedFloats >= SourceLimits::kMapThresholdFloats)
            m_mapped = newMapping(expectedFloats);
    }

    // Room for n more floats, null when no memory can be had.
    float* tail(qint64 n)
    {
        const qint64 need = m_count + n;
        if (m_mapped) {
            // The estimate was counted or read from the container, so a file
            // that holds more holds only a little more.
            if (need > m_mapped->count() && !regrowMapped(std::max(need, m_mapped->count() + m_mapped->count() / 8)))
                return tail(n);
            return m_mapped->data() + m_count;
        }
        if (need > m_list.size()) {
            try {
                m_list.resize(std::max(need, m_list.size() + m_list.size() / 2));
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        return m_list.data() + m_count;
    }
    void commit(qint64 n)
    {
        notePeaks((m_mapped ? m_mapped->data() : m_list.constData()) + m_count, n);
        m_count += n;
    }
    // Room for n more floats that is there without growing, or null.
    float* room(qint64 n)
    {
        const qint64 capacity = m_mapped ? m_mapped->count() : m_list.size();
        return m_count + n <= capacity ? (m_mapped ? m_mapped->data() : m_list.data()) + m_count : nullptr;
    }
    bool append(const float* data, qint64 n)
    {
        if (n <= 0)
            return true;
        float* dst = tail(n);
        if (!dst)
            return false;
        std::memcpy(dst, data, size_t(n) * sizeof(float));
        commit(n);
        return true;
    }
    qint64 count() const { return m_count; }

    void finish(DecodedAudio* out)
    {
        out->samples = QList<float>();
        out->mapped.reset();
        if (m_inBlock > 0)
            m_peaks.append(std::min(1.0f, m_blockPeak));
        out->peaks = std::move(m_peaks);
        if (m_mapped && m_count == m_mapped->count()) {
            out->mapped = std::move(m_mapped);
            return;
        }
        const float* data = m_mapped ? m_mapped->data() : m_list.constData();
        if (m_count >= SourceLimits::kMapThresholdFloats) {
            if (auto exact = newMapping(m_count)) {
                std::memcpy(exact->data(), data, size_t(m_count) * sizeof(float));
                out->mapped = std::move(exact);
                return;
            }
            qWarning() << "[MmapAudioBuffer] mmap falló, usando heap como fallback";
        }
        if (m_mapped)
            out->samples = QList<float>(data, data + m_count);
        else {
            m_list.resize(m_count);
            out->samples = std::move(m_list);
        }
        m_mapped.reset();
    }

private:
    // Moves to a larger mapping, or to the heap when none can be had.
    bool regrowMapped(qint64 capacity)
    {
        if (auto larger = newMapping(capacity)) {
            std::memcpy(larger->data(), m_mapped->data(), size_t(m_count) * sizeof(float));
            m_mapped = std::move(larger);
            return true;
        }
        qWarning() << "[MmapAudioBuffer] mmap falló, usando heap como fallback";
        m_list = QList<float>(m_mapped->data(), m_mapped->data() + m_count);
        m_mapped.reset();
        return false;
    }

    // The waveform overview, taken while the samples are still in the cache:
    // the largest magnitude of each block of frames, at most 1.
    void notePeaks(const float* p, qint64 n)
    {
        while (n > 0) {
            const qint64 take = std::min(n, m_blockFloats - m_inBlock);
            float peak = m_blockPeak;
            for (qint64 i = 0; i < take; ++i) {
                const float a = std::fabs(p[i]);
                peak = a > peak ? a : peak;
            }
            m_blockPeak = peak;
            m_inBlock += take;
            p += take;
            n -= take;
            if (m_inBlock == m_blockFloats) {
                m_peaks.append(std::min(1.0f, m_blockPeak));
                m_blockPeak = 0.0f;
                m_inBlock = 0;
            }
        }
    }

    std::shared_ptr<MmapAudioBuffer> m_mapped;
    QList<float> m_list;
    qint64 m_count = 0;
    QList<float> m_peaks;
    const qint64 m_blockFloats;
    qint64 m_inBlock = 0;
    float m_blockPeak = 0.0f;
};

// Decoded pieces handed from the decoding thread to the converting one; a
// fixed set of buffers circulates, so nothing is allocated per piece.
struct Piece
{
    std::vector<float> data;
    qint64 frames = 0;
};

class PieceQueue
{
public:
    explicit PieceQueue(size_t floatsPerPiece)
    {
        for (Piece& p : m_pieces) {
            p.data.resize(floatsPerPiece);
            m_empty.push_back(&p);
        }
    }

    // Decoding side: a free piece, null once the other side gave up.
    Piece* takeEmpty()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_cancelled || !m_empty.empty(); });
        if (m_cancelled)
            return nullptr;
        Piece* p = m_empty.front();
        m_empty.pop_front();
        return p;
    }
    void putFull(Piece* p)
    {
        std::lock_guard lock(m_mutex);
        m_full.push_back(p);
        m_changed.notify_all();
    }
    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }

    // Converting side: the next decoded piece, null at the end.
    Piece* takeFull()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished || !m_full.empty(); });
        if (m_full.empty())
            return nullptr;
        Piece* p = m_full.front();
        m_full.pop_front();
        return p;
    }
    void returnEmpty(Piece* p)
    {
        std::lock_guard lock(m_mutex);
        m_empty.push_back(p);
        m_changed.notify_all();
    }
    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }

private:
    std::array<Piece, 4> m_pieces;
    std::deque<Piece*> m_empty;
    std::deque<Piece*> m_full;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    bool m_cancelled = false;
};

void logRateConversion(int rate)
{
    qWarning() << "[Import] Archivo a" << rate
               << "Hz pero libsamplerate no disponible. Usando resample lineal de fallback.";
}

// What the pieces come from: fills `out` with up to maxFrames interleaved
// frames and returns how many, 0 at the end, -1 on a read error.
using PieceSource = std::function<qint64(float* out, qint64 maxFrames)>;

// Takes the pieces of a file into the sink, converting them to 48 kHz on the
// way, so that the file's samples at their own rate never exist whole.
// Reading runs on a thread of its own, a few pieces ahead of the conversion
// and the writing here, so a long import takes about as long as the reading
// alone. Returns the frames read, -1 when the samples could not be kept.
qint64 takePieces(const QString& path, int rate, int ch, qint64 fileFrames, const PieceSource& source,
                  const std::function<QString()>& readError, DecodedAudio* out)
{
    // The pieces are sized by the channels and the conversion buffer by the
    // rate: whatever decoder reported them, they are believed only within
    // the bounds of a real recording.
    if (!WavFileReader::plausible(rate, ch)) {
        qWarning() << "[Import] Formato de audio fuera de los límites:" << path << "channels=" << ch
                   << "sampleRate=" << rate;
        return -1;
    }
    const bool convert = rate != kTargetRate;
    const qint64 estimate = convert ? linearResampledFrames(fileFrames, rate) : fileFrames;
    SampleSink sink(std::min(estimate, SourceLimits::kMaxTakeFloats / ch) * ch, ch);
    // Converted pieces go straight into the sink while it has room for the
    // most a piece can give; the last ones pass through a small buffer, since
    // asking the sink for that much would grow a buffer sized exactly.
    std::optional<LinearResampler> resampler;
    std::vector<float> converted;
    if (convert) {
        logRateConversion(rate);
        resampler.emplace(rate, ch);
        converted.resize(size_t(std::max(resampler->maxOutputFrames(kReadFrames), resampler->maxFinishFrames()))
                         * size_t(ch));
    }
    auto tooLong = [&] {
        qWarning() << "[Import] Archivo demasiado largo para una toma:" << path;
        return -1;
    };
    auto noMemory = [&] {
        qWarning() << "[Import] Sin memoria para las muestras de:" << path;
        return -1;
    };

    PieceQueue queue(size_t(kReadFrames) * size_t(ch));
    qint64 readResult = 0;
    QString readErrorText;
    std::thread reader([&] {
        for (;;) {
            Piece* piece = queue.takeEmpty();
            if (!piece)
                return;
            const qint64 n = source(piece->data.data(), kReadFrames);
            if (n <= 0) {
                readResult = n;
                if (n < 0)
                    readErrorText = readError();
                queue.returnEmpty(piece);
                queue.finish();
                return;
            }
            piece->frames = n;
            queue.putFull(piece);
        }
    });
    struct Join
    {
        PieceQueue& queue;
        std::thread& thread;
        ~Join()
        {
            queue.cancel();
            thread.join();
        }
    } join{queue, reader};

    qint64 frames = 0;
    while (Piece* piece = queue.takeFull()) {
        float* data = piece->data.data();
        const qint64 n = piece->frames;
        fx::zeroNonFinite(data, n * ch);
        frames += n;
        bool stored = true;
        if (!convert)
            stored = sink.append(data, n * ch);
        else if (float* direct = sink.room(resampler->maxOutputFrames(n) * ch))
            sink.commit(resampler->push(data, n, direct) * ch);
        else
            stored = sink.append(converted.data(), resampler->push(data, n, converted.data()) * ch);
        queue.returnEmpty(piece);
        if (!stored)
            return noMemory();
        if (sink.count() > SourceLimits::kMaxTakeFloats)
            return tooLong();
    }
    if (readResult < 0)
        qWarning().noquote() << "[AudioFileDecoder] Error leyendo frames:" << readErrorText;
    if (convert && frames > 0) {
        if (!sink.append(converted.data(), resampler->finish(converted.data()) * ch))
            return noMemory();
        if (sink.count() > SourceLimits::kMaxTakeFloats)
            return tooLong();
    }
    out->sampleRate = kTargetRate;
    out->channels = ch;
    sink.finish(out);
    return frames;
}

// What the own reader made of a file.
enum class OwnResult { Refused, Damaged, Read };

// The own reader, streaming: Refused for a file it does not read (another
// decoder may), Damaged for a header no decoder should believe. Only the
// frames the file holds are taken; *kept tells whether any were.
OwnResult readWavStreaming(const QString& path, bool* kept, DecodedAudio* out)
{
    WavFileReader wav;
    if (!wav.open(path))
        return wav.status() == WavFileReader::Status::Damaged ? OwnResult::Damaged : OwnResult::Refused;
    const int ch = wav.channels();
    const PieceSource source = [&](float* dst, qint64 maxFrames) -> qint64 {
        const qint64 want = maxFrames * ch;
        qint64 got = 0;
        while (got < want) {
            const qint64 r = wav.read(dst + got, want - got);
            if (r <= 0)
                break;
            got += r;
        }
        return got / ch;
    };
    const qint64 frames =
        takePieces(path, wav.sampleRate(), ch, wav.sampleCount() / ch, source, [] { return QString(); }, out);
    *kept = frames > 0;
    return OwnResult::Read;
}

bool decodeWithLibraries(const QString& path, DecodedAudio* out)
{
    AudioFileDecoder decoder;
    QString error;
    if (!decoder.open(path, &error)) {
        qWarning().noquote() << "[AudioFileDecoder] open falló para:" << path << "error:" << error;
        return false;
    }
    const int rate = decoder.sampleRate();
    const int ch = decoder.channels();
    // A long file's buffer is sized once: counting its frames first costs a
    // quick walk over the packets and spares copying the whole result into
    // a buffer of the right size afterwards.
    qint64 fileFrames = decoder.lengthFrames();
    if (fileFrames * ch >= SourceLimits::kMapThresholdFloats / 2) {
        const qint64 counted = decoder.countFrames();
        if (counted > 0)
            fileFrames = counted;
    }
    const PieceSource source = [&](float* dst, qint64 maxFrames) { return decoder.read(dst, maxFrames); };
    const qint64 frames =
        takePieces(path, rate, ch, fileFrames, source, [&] { return decoder.errorString(); }, out);
    if (frames == 0) {
        qWarning() << "[AudioFileDecoder] 0 frames leídos.";
        return false;
    }
    if (frames < 0)
        return false;
    qDebug().noquote() << "[AudioFileDecoder] Decodificado exitoso:" << frames << "frames (" << ch << "ch," << rate
                       << "Hz) de:" << path;
    return true;
}

enum class ProgramResult { Decoded, Failed, Unreadable };

ProgramResult runProgram(const QString& program, const QString& path, DecodedAudio* out, int idleTimeoutMs)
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
    bool kept = false;
    return readWavStreaming(tempName, &kept, out) == OwnResult::Read && kept ? ProgramResult::Decoded
                                                                             : ProgramResult::Unreadable;
}

} // namespace

bool decodeWithFfmpegProgram(const QString& program, const QString& path, DecodedAudio* out, int idleTimeoutMs)
{
    return runProgram(program, path, out, idleTimeoutMs) == ProgramResult::Decoded;
}

bool decodeAudioFile(const QString& path, DecodedAudio* out)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("wav") || suffix == QLatin1String("wave")) {
        bool kept = false;
        // A damaged header goes no further: the other decoders would believe
        // it (the program would write hours of audio for a 1 Hz header).
        const OwnResult own = readWavStreaming(path, &kept, out);
        if (own == OwnResult::Damaged || (own == OwnResult::Read && !kept)) {
            qWarning() << "[Import] Falló la decodificación del archivo:" << path;
            return false;
        }
        if (own == OwnResult::Read)
            return true;
    }

    if (decodeWithLibraries(path, out))
        return true;

    const QString program = findFfmpeg();
    if (program.isEmpty()) {
        qWarning() << "[Import] ffmpeg no encontrado en PATH; solo WAV soportado.";
        return false;
    }
    switch (runProgram(program, path, out, kFfmpegIdleTimeoutMs)) {
    case ProgramResult::Failed:
        return false;
    case ProgramResult::Decoded:
        return true;
    case ProgramResult::Unreadable:
        break;
    }
    qWarning() << "[Import] Falló la decodificación del archivo:" << path;
    return false;
}
