// Rate conversion and loudness normalisation of ExportManager: stateless
// operations on interleaved float buffers, and the same as stages of the
// export's stream.
#include "ExportManager.h"

#include "ExportStream.h"
#include "Loudness.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Frames one stage of the stream handles at a time.
constexpr qint64 kStretchFrames = 1 << 16;

// Runs fn(first, last) over [0, count) in a few slices side by side; the
// buffers of an export are large and every element is independent.
template<class Fn>
void forSlices(qint64 count, Fn fn)
{
    constexpr qint64 kMinSlice = 1 << 20;
    const int threads =
        int(std::clamp<qint64>(count / kMinSlice, 1, std::max(1u, std::thread::hardware_concurrency())));
    if (threads == 1) {
        fn(qint64(0), count);
        return;
    }
    std::vector<std::thread> pool;
    const qint64 step = (count + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const qint64 a = std::min(count, t * step), b = std::min(count, (t + 1) * step);
        pool.emplace_back([=] { fn(a, b); });
    }
    fn(0, std::min(count, step));
    for (std::thread& t : pool)
        t.join();
}

// resampleLinear over a stream: every output frame computed from the same
// two input frames with the same weight, the input held one stretch at a
// time.
class ResampledStream : public ExportStream
{
public:
    ResampledStream(std::unique_ptr<ExportStream> in, int outRate)
        : ExportStream(outFrames(*in, outRate), in->channels(), outRate), m_in(std::move(in)),
          m_ratio(double(outRate) / double(m_in->sampleRate())), m_last(m_in->frames() - 1),
          m_window(size_t((kStretchFrames + 2) * std::max(1, m_in->channels())))
    {
    }

    qint64 read(float* dst, qint64 max) override
    {
        const int C = channels();
        qint64 n = 0;
        while (n < max && m_next < frames()) {
            const double p = double(m_next) / m_ratio;
            const qint64 i0 = qint64(p);
            const qint64 i1 = std::min(i0 + 1, m_last);
            if (i1 >= m_base + m_have) {
                if (!refill(i0))
                    break;
                continue;
            }
            const float f = float(p - double(i0));
            const float* s0 = m_window.data() + (i0 - m_base) * C;
            const float* s1 = m_window.data() + (i1 - m_base) * C;
            float* d = dst + n * C;
            for (int c = 0; c < C; ++c)
                d[c] = s0[c] + (s1[c] - s0[c]) * f;
            ++n;
            ++m_next;
        }
        return n;
    }

    bool rewind() override
    {
        m_next = m_base = m_have = 0;
        return m_in->rewind();
    }

private:
    static qint64 outFrames(const ExportStream& in, int outRate)
    {
        if (in.channels() <= 0 || in.frames() == 0 || in.sampleRate() <= 0 || outRate <= 0)
            return 0;
        return qint64(double(in.frames()) * (double(outRate) / double(in.sampleRate())));
    }

    // Keeps the input from frame `from` on and reads more after it.
    bool refill(qint64 from)
    {
        const int C = channels();
        const qint64 drop = std::min(from - m_base, m_have);
        if (drop > 0) {
            std::memmove(m_window.data(), m_window.data() + drop * C, size_t((m_have - drop) * C) * sizeof(float));
            m_base += drop;
            m_have -= drop;
        }
        const qint64 room = qint64(m_window.size()) / C - m_have;
        const qint64 got = room > 0 ? m_in->read(m_window.data() + m_have * C, room) : 0;
        m_have += got;
        return got > 0;
    }

    std::unique_ptr<ExportStream> m_in;
    double m_ratio;
    qint64 m_last;
    std::vector<float> m_window; // input frames [m_base, m_base + m_have)
    qint64 m_base = 0;
    qint64 m_have = 0;
    qint64 m_next = 0; // the next output frame
};

// The export's samples written once, as they are measured, to an unnamed
// file of the temporary folder, and read back from it for the writer: far
// cheaper than rendering the mix a second time. The file takes disk space,
// not memory, and vanishes with the descriptor, also when the program dies.
class StoredStream : public ExportStream
{
public:
    // Null when the temporary folder cannot hold the samples: it is in
    // memory (then they would cost as much memory as the whole mix) or it
    // lacks the room.
    static std::unique_ptr<StoredStream> create(qint64 frames, int channels, int sampleRate)
    {
        const QByteArray folder = QFile::encodeName(QDir::tempPath());
        struct statfs fs;
        if (::statfs(folder.constData(), &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC))
            return nullptr;
        int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file system without unnamed files: a named one, gone at once.
            QByteArray name = folder + "/rezivarivo-export-XXXXXX";
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0)
                ::unlink(name.constData());
        }
        if (fd < 0)
            return nullptr;
        const qint64 bytes = frames * channels * qint64(sizeof(float));
        // The room is taken up front: a folder without it is known before
        // the pass, not half-way through.
        const int rc = bytes > 0 ? ::posix_fallocate(fd, 0, off_t(bytes)) : 0;
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
            qWarning().noquote() << "[Export] No caben" << bytes << "bytes en" << QDir::tempPath()
                                 << ":" << std::strerror(rc);
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<StoredStream>(new StoredStream(fd, frames, channels, sampleRate));
    }

    ~StoredStream() override { ::close(m_fd); }

    bool append(const float* data, qint64 n)
    {
        const char* p = reinterpret_cast<const char*>(data);
        const qint64 bytes = n * channels() * qint64(sizeof(float));
        for (qint64 done = 0; done < bytes;) {
            const ssize_t w = ::pwrite(m_fd, p + done, size_t(bytes - done), off_t(m_written + done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                qWarning().noquote() << "[Export] Error escribiendo el paso temporal:" << std::strerror(errno);
                return false;
            }
            done += w;
        }
        m_written += bytes;
        return true;
    }

    qint64 read(float* dst, qint64 max) override
    {
        const qint64 frameBytes = channels() * qint64(sizeof(float));
        const qint64 bytes = std::min(max * frameBytes, m_written - m_readAt);
        char* p = reinterpret_cast<char*>(dst);
        qint64 done = 0;
        while (done < bytes) {
            const ssize_t r = ::pread(m_fd, p + done, size_t(bytes - done), off_t(m_readAt + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                qWarning().noquote() << "[Export] Error leyendo el paso temporal:" << std::strerror(errno);
                break;
            }
            done += r;
        }
        const qint64 n = done / frameBytes;
        m_readAt += n * frameBytes;
        return n;
    }

    bool rewind() override
    {
        m_readAt = 0;
        return true;
    }

private:
    StoredStream(int fd, qint64 frames, int channels, int sampleRate)
        : ExportStream(frames, channels, sampleRate), m_fd(fd)
    {
    }

    int m_fd;
    qint64 m_written = 0;
    qint64 m_readAt = 0;
};

} // namespace

void ExportManager::resampleLinear(const QList<float>& in, int inRate, QList<float>& out, int outRate, int channels)
{
    if (inRate == outRate) {
        out = in;
        return;
    }
    const qint64 inFrames = channels > 0 ? in.size() / channels : 0;
    if (channels <= 0 || inFrames == 0 || inRate <= 0 || outRate <= 0) {
        out.clear();
        return;
    }
    const double ratio = double(outRate) / double(inRate);
    const qint64 outFrames = qint64(double(inFrames) * ratio);
    out = QList<float>(outFrames * channels);
    const float* src = in.constData();
    float* dst = out.data();
    const qint64 last = inFrames - 1;
    forSlices(outFrames, [=](qint64 first, qint64 end) {
        for (qint64 i = first; i < end; ++i) {
            const double p = double(i) / ratio;
            const qint64 i0 = qint64(p);
            const qint64 i1 = std::min(i0 + 1, last);
            const float f = float(p - double(i0));
            const float* s0 = src + i0 * channels;
            const float* s1 = src + i1 * channels;
            float* d = dst + i * channels;
            for (int c = 0; c < channels; ++c)
                d[c] = s0[c] + (s1[c] - s0[c]) * f;
        }
    });
    qDebug().nospace() << "[Export] Resample lineal " << inRate << " -> " << outRate << " : " << inFrames << " -> "
                       << outFrames << " frames";
}

double ExportManager::measureLUFS(const QList<float>& samples, int sampleRate, int channels)
{
    if (sampleRate <= 0 || channels <= 0 || samples.isEmpty())
        return loudness::kNoLoudness;
    const qint64 frames = samples.size() / channels;
    if (frames < sampleRate)
        return loudness::kNoLoudness;
    return loudness::integratedLufs(samples.constData(), frames, channels, sampleRate);
}

bool ExportManager::normalisationGain(double lufs, float peak, double targetLufs, float* gain)
{
    if (lufs <= -99.0) {
        qDebug().noquote() << "[Export] LUFS no medible, se omite normalización";
        return false;
    }
    float g = float(std::pow(10.0, (targetLufs - lufs) / 20.0));
    qDebug().noquote() << "[Export] LUFS actual:" << lufs << "objetivo:" << targetLufs
                       << "→ gain:" << 20.0 * std::log10(double(g)) << "dB";
    // Sample peaks, not true peaks: the guard keeps the samples themselves
    // below full scale.
    if (peak * g > 0.99f) {
        g = 0.99f / std::max(peak, 0.0001f);
        qDebug().noquote() << "[Export] Clip guard: gain reducido a" << 20.0 * std::log10(double(g))
                           << "dB para evitar clipping";
    }
    *gain = g;
    return true;
}

void ExportManager::applyLUFSNormalization(QList<float>& samples, int sampleRate, int channels, double targetLufs)
{
    const double lufs = measureLUFS(samples, sampleRate, channels);
    float peak = 0.0f;
    if (lufs > -99.0) {
        for (float v : std::as_const(samples))
            peak = std::max(peak, std::fabs(v));
    }
    float gain = 1.0f;
    if (!normalisationGain(lufs, peak, targetLufs, &gain))
        return;
    float* d = samples.data();
    forSlices(samples.size(), [=](qint64 first, qint64 end) {
        for (qint64 i = first; i < end; ++i)
            d[i] *= gain;
    });
}

std::unique_ptr<ExportStream> ExportManager::resampledStream(std::unique_ptr<ExportStream> in, int outRate)
{
    if (in->sampleRate() == outRate)
        return in;
    const int inRate = in->sampleRate();
    const qint64 inFrames = in->frames();
    auto out = std::make_unique<ResampledStream>(std::move(in), outRate);
    qDebug().nospace() << "[Export] Resample lineal " << inRate << " -> " << outRate << " : " << inFrames << " -> "
                       << out->frames() << " frames";
    return out;
}

std::unique_ptr<ExportStream> ExportManager::normalisedStream(std::unique_ptr<ExportStream> in, double targetLufs)
{
    const qint64 frames = in->frames();
    const int channels = in->channels();
    const int rate = in->sampleRate();
    std::unique_ptr<StoredStream> store = StoredStream::create(frames, channels, rate);
    if (!store)
        qDebug().noquote() << "[Export] Sin paso temporal en" << QDir::tempPath() << ": la mezcla se calcula dos veces";
    loudness::LoudnessMeter meter(frames, channels, rate);
    float peak = 0.0f;
    std::vector<float> stretch(size_t(kStretchFrames * std::max(1, channels)));
    while (const qint64 n = in->read(stretch.data(), kStretchFrames)) {
        meter.add(stretch.data(), n);
        for (qint64 k = 0; k < n * channels; ++k)
            peak = std::max(peak, std::fabs(stretch[size_t(k)]));
        if (store && !store->append(stretch.data(), n))
            store.reset();
    }
    // What measureLUFS measures: nothing under a second.
    const double lufs = rate <= 0 || channels <= 0 || frames == 0 || frames < rate ? loudness::kNoLoudness
                                                                                  : meter.result();
    std::unique_ptr<ExportStream> out;
    if (store) {
        out = std::move(store);
    } else {
        in->rewind();
        out = std::move(in);
    }
    float gain = 1.0f;
    if (normalisationGain(lufs, peak, targetLufs, &gain))
        out = ExportStream::scaled(std::move(out), gain);
    return out;
}
