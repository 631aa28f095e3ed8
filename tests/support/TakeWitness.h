#pragma once

#include "PipeWireTestSession.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// A take compared with what the audio server delivered: each virtual source
// of the private session plays a counter signal, pw-record records the same
// source at the same time as the witness, and both recordings are read back
// as counter values, so a frame lost or repeated shows, and only what the
// witness did not lose counts against the take.
namespace takewitness {

// Frame n of the counter: left (n % 32767) + 1 and right n / 32767 + 1, in
// 16-bit steps, which every conversion of the server keeps exact. Silence
// (no counter yet) is never a counter frame.
constexpr qint64 kStep = 32767;
// How far from a glitch of the witness a loss of the take counts as the
// same trouble of the server. An overloaded server drops cycles for some of
// its clients and not others, and on a shared machine of two cores such a
// spell lasts hundreds of milliseconds: a take lost two cycles a quarter of
// a second before its witness lost one. A take that waits for anything of
// its own loses far more often than its witness glitches.
constexpr qint64 kGlitchWindow = 48000;

// The counter as a 16-bit stereo 48 kHz WAV for pw-play, each sample the
// exact step, which the server turns into step / 32768.
inline bool writeCounterWav(const QString& path, qint64 frames)
{
    QByteArray data(frames * 4, Qt::Uninitialized);
    auto* p = reinterpret_cast<qint16*>(data.data());
    for (qint64 n = 0; n < frames; ++n) {
        p[2 * n] = qint16((n % kStep) + 1);
        p[2 * n + 1] = qint16((n / kStep) + 1);
    }
    return pwtest::writeWavBytes(path, data);
}

// The counter value of one frame, or -1 when it is not a counter frame.
inline qint64 counterAt(float left, float right)
{
    const long l = std::lround(double(left) * 32768.0);
    const long r = std::lround(double(right) * 32768.0);
    if (l < 1 || l > kStep || r < 1 || std::fabs(double(left) * 32768.0 - double(l)) > 1e-3
        || std::fabs(double(right) * 32768.0 - double(r)) > 1e-3)
        return -1;
    return qint64(r - 1) * kStep + (l - 1);
}

struct Count
{
    qint64 first = -1;   // first counter value seen
    qint64 last = -1;    // last counter value seen
    qint64 kept = 0;     // counter frames kept
    qint64 missing = 0;  // counter values skipped between first and last
    qint64 repeated = 0; // frames whose value did not move on
    qint64 foreign = 0;  // frames that are neither silence nor counter
    QList<QPair<qint64, qint64>> gaps; // the first few: (first value missing, how many)
    // Where the stream glitched: each run of missing values, and each value
    // after which frames neither silence nor counter came.
    std::vector<QPair<qint64, qint64>> glitches;
};

// The counter frames of interleaved stereo, those with values in [from, to]
// only when from <= to.
inline Count count(const float* stereo, qint64 frames, qint64 from = 0, qint64 to = -1)
{
    Count c;
    qint64 prev = -1;
    for (qint64 i = 0; i < frames; ++i) {
        const float l = stereo[2 * i], r = stereo[2 * i + 1];
        const qint64 v = counterAt(l, r);
        if (v < 0) {
            if (l != 0.0f || r != 0.0f) {
                ++c.foreign;
                if (prev >= 0 && (c.glitches.empty() || c.glitches.back() != QPair<qint64, qint64>(prev, 1)))
                    c.glitches.push_back({prev, 1});
            }
            continue;
        }
        if (from <= to && (v < from || v > to))
            continue;
        if (c.first < 0)
            c.first = v;
        if (prev >= 0) {
            if (v > prev + 1) {
                c.missing += v - prev - 1;
                if (c.gaps.size() < 8)
                    c.gaps.append({prev + 1, v - prev - 1});
                c.glitches.push_back({prev + 1, v - prev - 1});
            }
            else if (v <= prev)
                ++c.repeated;
        }
        prev = std::max(prev, v);
        c.last = prev;
        ++c.kept;
    }
    return c;
}

// A 16-bit stereo WAV of pw-record, as interleaved floats. The sizes in its
// header may be those of a recording cut short: the data runs to the end of
// the file.
inline QList<float> readWav16(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    qsizetype at = 12;
    while (at + 8 <= all.size()) {
        const QByteArray id = all.mid(at, 4);
        quint32 size = 0;
        std::memcpy(&size, all.constData() + at + 4, 4);
        if (id == "data") {
            const qsizetype begin = at + 8;
            const qsizetype bytes = std::min<qsizetype>(all.size() - begin, size == 0 ? all.size() : qsizetype(size));
            const qsizetype samples = (bytes / 4) * 2;
            QList<float> out(samples);
            const auto* p = reinterpret_cast<const qint16*>(all.constData() + begin);
            for (qsizetype i = 0; i < samples; ++i)
                out[i] = float(p[i]) / 32768.0f;
            return out;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

// One source of the session playing the counter, and its witness.
class CountedSource
{
public:
    // name: the node to make; seconds: how long the counter plays.
    CountedSource(const QString& name, const QString& folder, int seconds)
        : m_name(name), m_wav(folder + QLatin1Char('/') + name + QStringLiteral(".wav")),
          m_witnessFile(folder + QLatin1Char('/') + name + QStringLiteral("-witness.wav")), m_seconds(seconds)
    {
    }
    ~CountedSource() { stop(); }

    QString name() const { return m_name; }

    // Makes the node, starts the witness on it, then plays the counter into it.
    bool start()
    {
        if (!pwtest::createNode(m_name, QStringLiteral("Audio/Source/Virtual")))
            return false;
        m_made = true;
        if (!writeCounterWav(m_wav, qint64(m_seconds) * 48000))
            return false;
        m_witness = std::make_unique<QProcess>();
        m_witness->setStandardOutputFile(QProcess::nullDevice());
        m_witness->setStandardErrorFile(QProcess::nullDevice());
        m_witness->start(QStringLiteral("pw-record"),
                         {QStringLiteral("--target"), m_name, QStringLiteral("--rate"), QStringLiteral("48000"),
                          QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--format"),
                          QStringLiteral("s16"), m_witnessFile});
        if (!m_witness->waitForStarted())
            return false;
        const QString player = m_name + QStringLiteral("-play");
        m_player = std::make_unique<QProcess>();
        m_player->setStandardOutputFile(QProcess::nullDevice());
        m_player->setStandardErrorFile(QProcess::nullDevice());
        m_player->start(QStringLiteral("pw-play"), {QStringLiteral("--target"), QStringLiteral("0"), QStringLiteral("-P"),
                                                    QStringLiteral("{ node.name = %1 }").arg(player), m_wav});
        if (!m_player->waitForStarted())
            return false;
        // The session manager links players to sinks only: wired by hand.
        // Its ports appear some time after the process starts: tried until
        // they link, for at most the deadline.
        const QDeadlineTimer deadline(30000);
        do {
            if (pwtest::run(QStringLiteral("pw-link"), {player + QStringLiteral(":output_FL"), m_name + QStringLiteral(":input_FL")})
                && pwtest::run(QStringLiteral("pw-link"), {player + QStringLiteral(":output_FR"), m_name + QStringLiteral(":input_FR")}))
                return true;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return false;
    }

    // Ends the witness's recording (its file is then complete) and the player.
    void stopWitness()
    {
        if (m_witness && m_witness->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_witness->processId()), SIGINT);
            if (!m_witness->waitForFinished(5000)) {
                m_witness->kill();
                m_witness->waitForFinished(2000);
            }
        }
    }

    void stop()
    {
        stopWitness();
        if (m_player && m_player->state() != QProcess::NotRunning) {
            m_player->kill();
            m_player->waitForFinished(2000);
        }
        if (m_made)
            pwtest::destroyNode(m_name);
        m_made = false;
    }

    QList<float> witness() const { return readWav16(m_witnessFile); }

private:
    QString m_name;
    QString m_wav;
    QString m_witnessFile;
    int m_seconds;
    bool m_made = false;
    std::unique_ptr<QProcess> m_witness;
    std::unique_ptr<QProcess> m_player;
};

// A take against its witness, over the counter values the take spans.
struct Verdict
{
    Count take;
    Count witness;
    // Counter frames the witness kept and the take lacks, away from where
    // the witness itself glitched: an overloaded server drops a cycle for
    // some of its clients and not others, and which ones varies.
    qint64 lost = 0;
    qint64 lostNearWitnessGlitches = 0;
    qint64 lostBeyondWitness() const { return lost; }
    // Frames the take repeats beyond the witness's own repeats.
    qint64 repeatedBeyondWitness() const { return std::max<qint64>(0, take.repeated - witness.repeated); }
    // The take's kept frames per frame the witness kept, over the same span.
    double keptRatio() const { return witness.kept > 0 ? double(take.kept) / double(witness.kept) : 0.0; }
};

inline Verdict compare(const QList<float>& take, const QList<float>& witness)
{
    Verdict v;
    v.take = count(take.constData(), take.size() / 2);
    if (v.take.first < 0)
        return v;
    v.witness = count(witness.constData(), witness.size() / 2, v.take.first, v.take.last);
    std::vector<char> inTake(size_t(v.take.last - v.take.first + 1), 0);
    for (qint64 i = 0; i < take.size() / 2; ++i) {
        const qint64 c = counterAt(take[2 * i], take[2 * i + 1]);
        if (c >= v.take.first && c <= v.take.last)
            inTake[size_t(c - v.take.first)] = 1;
    }
    std::vector<char> nearGlitch(inTake.size(), 0);
    for (const auto& g : v.witness.glitches) {
        const qint64 from = std::max(v.take.first, g.first - kGlitchWindow);
        const qint64 to = std::min(v.take.last, g.first + g.second + kGlitchWindow);
        for (qint64 c = from; c <= to; ++c)
            nearGlitch[size_t(c - v.take.first)] = 1;
    }
    for (qint64 i = 0; i < witness.size() / 2; ++i) {
        const qint64 c = counterAt(witness[2 * i], witness[2 * i + 1]);
        if (c >= v.take.first && c <= v.take.last && !inTake[size_t(c - v.take.first)]) {
            inTake[size_t(c - v.take.first)] = 1; // once per frame, however often the witness repeats it
            ++(nearGlitch[size_t(c - v.take.first)] ? v.lostNearWitnessGlitches : v.lost);
        }
    }
    return v;
}

// One process spinning per core, from start to stop, at normal priority.
class BusyCores
{
public:
    explicit BusyCores(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (p->waitForStarted())
                m_spinners.push_back(std::move(p));
        }
    }
    ~BusyCores() { stop(); }
    int count() const { return int(m_spinners.size()); }
    void stop()
    {
        for (auto& p : m_spinners) {
            p->kill();
            p->waitForFinished(2000);
        }
        m_spinners.clear();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

} // namespace takewitness
