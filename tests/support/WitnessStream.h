#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Glitches of a playback measured from outside, at the sink, against a
// witness. A frame counter is played by the program under test in the left
// channel while pw-play plays the same counter, from a file, in the right
// channel of the same sink, and pw-record records the sink's monitor. Every
// frame of each stream carries its own number, so the recording shows exactly
// where a stream fell silent, skipped or repeated frames, or played something
// else; and what the machine or the server did to both streams at once (a
// busy machine's late cycles, the recorder falling behind) shows in the
// witness too, so only the program's own glitches are left.
//
// The numbers survive the way there exactly: the engine mixes a track at
// gain 1 and pan 0 unchanged (linear balance: both sides at unity), the
// server mixes each stream into the sink with the other's silent channel
// (x + 0), and every hop is 32-bit float at 48 kHz, the recording included.
namespace witness {

constexpr int kRate = 48000;
constexpr int kOursChannel = 0;
constexpr int kWitnessChannel = 1;
// A frame number is kept modulo 2^22 (87 s) and played as (2^22 + n) / 2^23:
// every value lies in [0.5, 1), exactly representable, never silence and
// below the output's hard clip.
constexpr qint64 kPeriod = qint64(1) << 22;
constexpr double kScale = double(qint64(1) << 23);
// The shortest silence that counts as a dropout.
constexpr qint64 kDropoutFrames = kRate / 500;
// How far apart in the recording the program's glitch and the witness's may
// lie and still be the same event of the machine: a few cycles of the server.
constexpr qint64 kToleranceFrames = 2048;

inline float counterSample(qint64 frame)
{
    return float(double(kPeriod + (frame & (kPeriod - 1))) / kScale);
}

// `frames` interleaved frames of `channels` channels from frame number
// `first`: the counter in `channel`, silence in the others.
inline void fillCounter(float* dst, qint64 first, qint64 frames, int channels, int channel)
{
    std::fill(dst, dst + frames * channels, 0.0f);
    for (qint64 i = 0; i < frames; ++i)
        dst[i * channels + channel] = counterSample(first + i);
}

constexpr qint64 kSilent = -1;
constexpr qint64 kForeign = -2; // a sample no counter frame has

// The frame number (modulo kPeriod) a sample carries.
inline qint64 decode(float v)
{
    if (v == 0.0f)
        return kSilent;
    const double x = double(v) * kScale;
    const double c = std::nearbyint(x);
    if (c != x || c < double(kPeriod) || c >= double(2 * kPeriod))
        return kForeign;
    return qint64(c) - kPeriod;
}

// A stereo 32-bit float WAV of `frames` frames for pw-play: the counter from
// frame 0 in `channel`, silence in the other. Written in blocks: a witness
// for a long run is hundreds of megabytes.
inline bool writeCounterWav(const QString& path, qint64 frames, int channel)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint64 dataBytes = quint64(frames) * 8;
    if (dataBytes + 36 > 0xffffffffULL)
        return false;
    QByteArray h;
    auto u32 = [&](quint32 v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    h.append("RIFF");
    u32(quint32(36 + dataBytes));
    h.append("WAVEfmt ");
    u32(16); u16(3); u16(2); u32(kRate); u32(kRate * 8); u16(8); u16(32);
    h.append("data");
    u32(quint32(dataBytes));
    if (f.write(h) != h.size())
        return false;
    std::vector<float> block(size_t(kRate) * 2);
    for (qint64 at = 0; at < frames; at += kRate) {
        const qint64 n = std::min<qint64>(kRate, frames - at);
        fillCounter(block.data(), at, n, 2, channel);
        const qint64 bytes = n * 8;
        if (f.write(reinterpret_cast<const char*>(block.data()), bytes) != bytes)
            return false;
    }
    return f.flush();
}

// One command-line tool of the server running beside the test.
class Tool
{
public:
    ~Tool() { stop(); }

    bool start(const QString& program, const QStringList& args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, args);
        return m_process.waitForStarted(10000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // SIGTERM lets pw-record finish its file; true when it ended by itself.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit;
        m_process.terminate();
        if (m_process.waitForFinished(15000))
            return m_process.exitStatus() == QProcess::NormalExit;
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }

private:
    QProcess m_process;
};

// pw-record of the sink's monitor into a 32-bit float stereo WAV.
class SinkRecorder
{
public:
    bool start(const QString& sink, const QString& path)
    {
        m_path = path;
        QFile::remove(path);
        return m_tool.start(QStringLiteral("pw-record"),
                            {QStringLiteral("--target"), sink, QStringLiteral("-P"),
                             QStringLiteral("{ stream.capture.sink=true node.name=rv-witness-recorder }"),
                             QStringLiteral("--format"), QStringLiteral("f32"), QStringLiteral("--channels"),
                             QStringLiteral("2"), QStringLiteral("--rate"), QString::number(kRate), path});
    }
    // The recording's length so far, in bytes of its file: a mark to find a
    // moment of the run in the recording afterwards (Recording::frameAtMark).
    qint64 mark() const { return QFileInfo(m_path).size(); }
    // Waits until the monitor delivers (the server links the recorder a while
    // after it starts).
    bool waitForData(int timeoutMs) const
    {
        const qint64 first = 4096;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (mark() > first + 4 * kRate) // beyond any header, some 0.5 s of frames
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    bool running() const { return m_tool.running(); }
    bool stop() { return m_tool.stop(); }
    QString path() const { return m_path; }

private:
    Tool m_tool;
    QString m_path;
};

// pw-play of a counter file into the sink.
class WitnessPlayer
{
public:
    bool start(const QString& sink, const QString& wav)
    {
        return m_tool.start(QStringLiteral("pw-play"),
                            {QStringLiteral("--target"), sink, QStringLiteral("-P"),
                             QStringLiteral("{ node.name=rv-witness-player }"), wav});
    }
    bool running() const { return m_tool.running(); }
    void stop() { m_tool.stop(); }

private:
    Tool m_tool;
};

// A finished recording, mapped: interleaved stereo 32-bit float frames.
class Recording
{
public:
    bool open(const QString& path, QString* why = nullptr)
    {
        auto fail = [&](const QString& w) {
            if (why)
                *why = w;
            return false;
        };
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot open %1").arg(path));
        const qint64 size = m_file.size();
        const uchar* p = m_file.map(0, size);
        if (!p || size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
            return fail(QStringLiteral("%1 is no WAV file (%2 bytes)").arg(path).arg(size));
        bool fmtOk = false;
        for (qint64 at = 12; at + 8 <= size;) {
            quint32 len;
            std::memcpy(&len, p + at + 4, 4);
            if (std::memcmp(p + at, "fmt ", 4) == 0 && at + 8 + 16 <= size) {
                quint16 tag, channels, bits;
                std::memcpy(&tag, p + at + 8, 2);
                std::memcpy(&channels, p + at + 10, 2);
                std::memcpy(&bits, p + at + 22, 2);
                // WAVE_FORMAT_IEEE_FLOAT, or EXTENSIBLE with a float subformat.
                quint16 sub = tag;
                if (tag == 0xfffe && len >= 40 && at + 8 + 26 <= size)
                    std::memcpy(&sub, p + at + 8 + 24, 2);
                fmtOk = sub == 3 && channels == 2 && bits == 32;
            } else if (std::memcmp(p + at, "data", 4) == 0) {
                if (!fmtOk)
                    return fail(QStringLiteral("%1 is not 32-bit float stereo").arg(path));
                m_dataOffset = at + 8;
                // A recorder stopped hard leaves the length unwritten.
                qint64 bytes = size - m_dataOffset;
                if (len != 0 && len != 0xffffffffu)
                    bytes = std::min<qint64>(bytes, len);
                m_frames = bytes / 8;
                m_data = reinterpret_cast<const float*>(p + m_dataOffset);
                return true;
            }
            at += 8 + qint64(len) + (len & 1);
        }
        return fail(QStringLiteral("%1 has no data chunk").arg(path));
    }
    const float* data() const { return m_data; }
    qint64 frames() const { return m_frames; }
    // The frame a SinkRecorder::mark() taken during the run stands for.
    qint64 frameAtMark(qint64 mark) const
    {
        return std::clamp<qint64>((mark - m_dataOffset) / 8, 0, m_frames);
    }

private:
    QFile m_file;
    const float* m_data = nullptr;
    qint64 m_frames = 0;
    qint64 m_dataOffset = 0;
};

// Where one stream of the recording went wrong: from frame `at` of the
// recording, `silent` frames of silence and `foreign` frames of something
// else, after which the counter went on `missing` frames too far or went back
// over `repeated` frames it had played.
struct Glitch
{
    qint64 at = 0;
    qint64 silent = 0;
    qint64 foreign = 0;
    qint64 missing = 0;
    qint64 repeated = 0;
    qint64 span() const { return std::max<qint64>(silent + foreign, 1); }
    qint64 end() const { return at + span(); }
    // What a listener loses: the silence, or the frames skipped, whichever is
    // longer (a stream that falls silent in place of its frames does both).
    qint64 lostFrames() const { return std::max({silent + foreign, missing, repeated}); }
};

struct StreamReport
{
    qint64 first = -1; // the stream's first and last frame in the recording
    qint64 last = -1;
    QList<Glitch> glitches;
    qint64 longestLost() const
    {
        qint64 m = 0;
        for (const Glitch& g : glitches)
            m = std::max(m, g.lostFrames());
        return m;
    }
};

// The stream of one channel of the recording, frames [from, to).
inline StreamReport scan(const float* interleaved, qint64 from, qint64 to, int channel)
{
    StreamReport r;
    qint64 prev = -1;
    Glitch pending;
    bool open = false;
    for (qint64 i = from; i < to; ++i) {
        const qint64 c = decode(interleaved[2 * i + channel]);
        if (c < 0) {
            if (!open) {
                pending = Glitch{};
                pending.at = i;
                open = true;
            }
            (c == kSilent ? pending.silent : pending.foreign) += 1;
            continue;
        }
        if (r.first < 0)
            r.first = i;
        r.last = i;
        if (prev >= 0) {
            const qint64 step = (c - prev + kPeriod) % kPeriod;
            if (step != 1) {
                if (!open) {
                    pending = Glitch{};
                    pending.at = i;
                    open = true;
                }
                if (step > 1 && step < kPeriod / 2)
                    pending.missing = step - 1;
                else
                    pending.repeated = (prev - c + kPeriod) % kPeriod + 1;
            }
        }
        if (open && (prev >= 0 || pending.silent + pending.foreign > 0))
            r.glitches.append(pending);
        open = false;
        prev = c;
    }
    if (open)
        r.glitches.append(pending);
    return r;
}

// A glitch of ours, and what it lost beyond what the witness lost around the
// same moment.
struct Unwitnessed
{
    Glitch glitch;
    qint64 frames = 0;
};

// What the recording says of our stream against the witness. A glitch of
// ours that the witness does not share in time still belongs to the machine
// when it is no longer than the longest the witness suffered anywhere in the
// run (a busy machine drops a block of either stream now and then, rarely
// the same block), as long as ours are no more frequent than the witness's;
// beyond that it is the program's.
struct Verdict
{
    QString problem; // the recording cannot tell: no stream, or the witness ended early
    qint64 from = 0, to = 0;
    StreamReport ours, witness;
    QList<Unwitnessed> unmatched; // not shared in time with the witness

    QList<Unwitnessed> beyond() const
    {
        QList<Unwitnessed> b;
        for (const Unwitnessed& u : unmatched)
            if (u.frames > witness.longestLost())
                b.append(u);
        return b;
    }
    // The program's glitches: the longest, frames skipped, repeated or
    // foreign, and dropouts of 2 ms or more.
    qint64 longestUnwitnessedFrames() const { return longest(beyond()); }
    qint64 unwitnessedMissing() const { return sum(&Glitch::missing); }
    qint64 unwitnessedRepeated() const { return sum(&Glitch::repeated); }
    qint64 unwitnessedForeign() const { return sum(&Glitch::foreign); }
    int unwitnessedDropouts() const
    {
        int n = 0;
        for (const Unwitnessed& u : beyond())
            if (u.glitch.silent > 0 && u.frames >= kDropoutFrames)
                ++n;
        return n;
    }
    // Glitches of ours the witness does not share, no longer than its own.
    int hiccups() const { return int(unmatched.size() - beyond().size()); }
    qint64 longestUnmatchedFrames() const { return longest(unmatched); }
    bool clean() const
    {
        return problem.isEmpty() && unwitnessedMissing() == 0 && unwitnessedRepeated() == 0
               && unwitnessedForeign() == 0 && unwitnessedDropouts() == 0 && hiccups() <= witness.glitches.size();
    }

    static QString ms(qint64 frames) { return QString::number(double(frames) * 1000.0 / kRate, 'f', 1); }

    // The figures and the worst glitches, with where they lie in seconds from
    // the start of the comparison; `where` may name a moment of the run.
    template <typename Where> QString describe(Where where) const
    {
        QString s = QStringLiteral("compared %1 s; ours: %2 glitches, longest %3 ms; witness: %4 glitches, longest %5 ms; "
                                   "not shared with the witness: %6, longest %7 ms; beyond the witness: %8 missing, "
                                   "%9 repeated, %10 foreign frames, %11 dropouts >= 2 ms, longest %12 ms")
                        .arg(QString::number(double(to - from) / kRate, 'f', 1))
                        .arg(ours.glitches.size())
                        .arg(ms(ours.longestLost()))
                        .arg(witness.glitches.size())
                        .arg(ms(witness.longestLost()))
                        .arg(unmatched.size())
                        .arg(ms(longestUnmatchedFrames()))
                        .arg(unwitnessedMissing())
                        .arg(unwitnessedRepeated())
                        .arg(unwitnessedForeign())
                        .arg(unwitnessedDropouts())
                        .arg(ms(longestUnwitnessedFrames()));
        if (!problem.isEmpty())
            s.prepend(problem + QStringLiteral("; "));
        QList<Unwitnessed> worst = unmatched;
        std::sort(worst.begin(), worst.end(), [](const Unwitnessed& a, const Unwitnessed& b) { return a.frames > b.frames; });
        for (qsizetype i = 0; i < std::min<qsizetype>(worst.size(), 8); ++i) {
            const Glitch& g = worst[i].glitch;
            s += QStringLiteral("\n  at %1 s: %2 ms silent, %3 foreign, %4 missing, %5 repeated frames%6")
                     .arg(QString::number(double(g.at - from) / kRate, 'f', 3), ms(g.silent))
                     .arg(g.foreign)
                     .arg(g.missing)
                     .arg(g.repeated)
                     .arg(where(g.at));
        }
        return s;
    }
    QString describe() const
    {
        return describe([](qint64) { return QString(); });
    }

private:
    qint64 sum(qint64 Glitch::*field) const
    {
        qint64 n = 0;
        for (const Unwitnessed& u : beyond())
            n += u.glitch.*field;
        return n;
    }
    static qint64 longest(const QList<Unwitnessed>& list)
    {
        qint64 m = 0;
        for (const Unwitnessed& u : list)
            m = std::max(m, u.frames);
        return m;
    }
};

// Our stream against the witness, over the part of the recording where both
// have begun, and from frame `notBefore` on (past a stream's start, say): a
// glitch of ours counts for what it lost beyond what the witness lost within
// a few cycles of it.
inline Verdict compare(const float* interleaved, qint64 frames, qint64 notBefore = 0)
{
    Verdict v;
    const StreamReport ourAll = scan(interleaved, 0, frames, kOursChannel);
    const StreamReport witnessAll = scan(interleaved, 0, frames, kWitnessChannel);
    if (ourAll.first < 0 || witnessAll.first < 0) {
        v.problem = ourAll.first < 0 ? QStringLiteral("our stream never reached the sink")
                                     : QStringLiteral("the witness never reached the sink");
        return v;
    }
    v.from = std::max({ourAll.first, witnessAll.first, notBefore});
    if (v.from >= frames) {
        v.problem = QStringLiteral("nothing to compare");
        return v;
    }
    v.to = frames;
    v.ours = scan(interleaved, v.from, v.to, kOursChannel);
    v.witness = scan(interleaved, v.from, v.to, kWitnessChannel);
    // A witness that ended before the recording would excuse everything after.
    if (v.to - 1 - v.witness.last > kRate / 10)
        v.problem = QStringLiteral("the witness ended %1 ms before the recording").arg(Verdict::ms(v.to - 1 - v.witness.last));

    // The witness excuses as much of a glitch of ours as it lost itself
    // around the same moment, no more: a busy machine's short hiccups in the
    // witness do not excuse a stall of seconds that spans them.
    for (const Glitch& g : v.ours.glitches) {
        qint64 excused = 0;
        for (const Glitch& w : v.witness.glitches)
            if (w.at - kToleranceFrames < g.end() && g.at < w.end() + kToleranceFrames)
                excused += w.lostFrames();
        const qint64 left = g.lostFrames() - excused;
        if (left > 0)
            v.unmatched.append({g, left});
    }
    return v;
}

// The recording's last quarter second holds the counter in `channel`.
inline bool tailHasCounter(const QString& path, int channel)
{
    QFile f(path);
    const qint64 bytes = kRate / 4 * 8;
    if (!f.open(QIODevice::ReadOnly) || f.size() < 4096 + bytes)
        return false;
    f.seek((f.size() - bytes) / 8 * 8);
    const QByteArray tail = f.read(bytes);
    const auto* s = reinterpret_cast<const float*>(tail.constData());
    for (qsizetype i = 0; i + 1 < tail.size() / 4; i += 2)
        if (decode(s[i + channel]) >= 0)
            return true;
    return false;
}

} // namespace witness
