// What a long edit costs in memory: a seeded run of two thousand merges,
// level bakes and clip edits through the history keeps the process within a
// small multiple of the audio that is still referenced (by the document's
// clips, by the states the kept steps return to, by the clipboard), and every
// kept step still undoes and redoes exactly.
#include "Sanitizers.h"
#include "TrackModelProbe.h"
#include "UndoFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <optional>

namespace {

constexpr int kSteps = 2000;
constexpr int kRate = 48000;
// Past this end a track loses its tail, so the timelines stay short.
constexpr double kMaxEndSec = 3.5;
// The states of the last steps are pictured in full; the kept ones are among them.
constexpr int kPicturedSteps = 90;
// Room for what is not audio: code pages first touched during the run, the
// pool threads' stacks, the allocator's own books.
constexpr qint64 kAllowanceBytes = qint64(24) << 20;

// Every page the process holds, from the kernel's own summary: resident pages
// (anonymous memory and mapped files, the mapped sources among them) and
// what went to swap.
qint64 processBytes()
{
    QFile f("/proc/self/smaps_rollup");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 kb = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("Rss:") || line.startsWith("Swap:"))
            kb += line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return kb * 1024;
}

struct Buffer
{
    qint64 bytes = 0;
    bool mapped = false;
};
using Buffers = QHash<const void*, Buffer>;

// The sample buffers a document state plays, and those of the clipboard.
Buffers referencedBuffers(const TrackModel& m)
{
    Buffers out;
    const auto add = [&out](const TrackModel::AudioSource& s) {
        if (s.data())
            out.insert(s.data(), {s.sampleCount() * qint64(sizeof(float)), s.isMapped()});
    };
    QMutexLocker lock(TrackModelProbe::mutex(m));
    for (int t = 0; t < m.count(); ++t) {
        const TrackReadView tr = m.readTrack(t);
        for (const TrackModel::Clip& c : tr->clips)
            if (c.sourceIdx >= 0 && c.sourceIdx < tr->sources.size())
                add(tr->sources[c.sourceIdx]);
    }
    for (const TrackModel::ClipboardTrack& e : m.clipboard())
        for (const TrackModel::Clip& c : e.clips)
            if (c.sourceIdx >= 0 && c.sourceIdx < e.sources.size())
                add(e.sources[c.sourceIdx]);
    return out;
}

// A document's full picture, its rendered mixes kept as digests so that
// holding many costs next to nothing.
struct Print
{
    fixture::Picture plain;
    QList<QByteArray> mixes;
    bool operator==(const Print& o) const { return plain == o.plain && mixes == o.mixes; }
    QString diff(const Print& o) const { return mixes == o.mixes ? plain.diff(o.plain) : plain.diff(o.plain) + "\nmix differs"; }
};

Print printOf(TrackModel& m)
{
    Print p;
    p.plain = fixture::picture(m, nullptr, false);
    for (int t = 0; t < m.count(); ++t) {
        const QList<float> mix = m.trackSamples(t);
        p.mixes << QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char*>(mix.constData()), mix.size() * qsizetype(sizeof(float))),
            QCryptographicHash::Sha1);
    }
    m.freeFlatCaches();
    return p;
}

// One state the history can return to: the step that led to it, what it
// plays, and (for the last steps) its full picture.
struct State
{
    const QUndoCommand* step = nullptr;
    Buffers buffers;
    std::optional<Print> picture;
};

class Run
{
public:
    explicit Run(quint32 seed, double firstSourceSec)
        : g(seed)
    {
        // Track 0 starts on a source long enough to live in a mapped file;
        // tracks 1 and 2 on sources in memory.
        for (int t = 0; t < 3; ++t) {
            m.addTrack(QString("Pista %1").arg(t + 1));
            const qint64 frames = qint64((t == 0 ? firstSourceSec : 3.0) * kRate);
            QList<float> audio = fixture::tone(frames, 2, int(seed) * 3 + t);
            m.addSourceToTrack(t, std::move(audio), kRate, 2);
            for (int k = 0; k < 4; ++k)
                m.addClipRaw(t, 0, qint64(g.bounded(2.5) * kRate), qint64(g.bounded(frames / 2)),
                             qint64((0.4 + g.bounded(0.6)) * kRate), 0, 0, float(0.5 + g.bounded(0.5)));
            m.sortClips(t);
        }
        u.setTrackModel(&m);
    }

    QRandomGenerator g;
    TrackModel m;
    UndoManager u;
    QList<State> states{State{}};

    int clipCount(int t) const
    {
        QMutexLocker lock(TrackModelProbe::mutex(m));
        return int(m.readTrack(t)->clips.size());
    }
    double endSec(int t) const { return double(m.trackFrameCount(t)) / kRate; }
    const QUndoCommand* top() const
    {
        return u.stack().index() > 0 ? u.stack().command(u.stack().index() - 1) : nullptr;
    }

    // Notes the state the last call left: a new one when it pushed a step,
    // else it replaces the last (a step merged into the one before, or none).
    void record(bool withPicture)
    {
        const QUndoCommand* now = top();
        if (now && now != states.last().step)
            states.append(State{});
        State& s = states.last();
        s.step = now;
        s.buffers = referencedBuffers(m);
        s.picture.reset();
        if (withPicture)
            s.picture = printOf(m);
        while (states.size() > u.stack().index() + 1)
            states.removeFirst();
    }

    void step(bool withPicture)
    {
        const int t = int(g.bounded(3));
        const int other = int(g.bounded(3));
        const int n = clipCount(t);
        const int c = n > 0 ? int(g.bounded(n)) : 0;
        const double at = g.bounded(std::max(0.1, endSec(t)));
        switch (g.bounded(20)) {
        case 0:
        case 1: u.mergeClips(t, {c, int(g.bounded(std::max(1, n)))}); break;
        case 2: u.mergeAllClips(t); break;
        case 3: u.normalizeTrack(t, -30.0 + g.bounded(20.0)); break;
        case 4: u.normalizeTrackPeak(t, -12.0 + g.bounded(11.0)); break;
        case 5: u.normalizeClipPeak(t, c, -12.0 + g.bounded(11.0)); break;
        case 6: u.dynamicNormalizeClip(t, c, -28.0 + g.bounded(14.0)); break;
        case 7:
            // A gain, then a bake that folds it into the samples.
            u.setGain(t, float(0.3 + g.bounded(1.5)));
            record(withPicture);
            u.normalizeTrack(t, -24.0 + g.bounded(12.0));
            break;
        case 8: u.autoLevelAllTracks(-26.0 + g.bounded(10.0)); break;
        case 9: u.splitAt(at, t); break;
        case 10: u.deleteRegion(at, at + g.bounded(0.4), g.bounded(2) == 0, t); break;
        case 11:
            if (n > 2)
                u.deleteClipsInTrack(t, {c}, g.bounded(2) == 0);
            break;
        case 12: u.moveClips(t, {c}, g.bounded(1.0) - 0.5, g.bounded(3) == 0 ? other : t); break;
        case 13: u.trimClip(t, c, g.bounded(0.2) - 0.05, g.bounded(0.2) - 0.1); break;
        case 14: u.copyClipToTrack(t, {c}, other, g.bounded(3.0)); break;
        case 15: u.setClipGain(t, c, float(0.2 + g.bounded(1.2))); break;
        case 16: u.setClipFades(t, c, g.bounded(0.1), g.bounded(0.1)); break;
        case 17: u.removeGaps(t); break;
        case 18:
            m.copyClips({QVariantMap{{"track", t}, {"clip", c}}});
            u.pasteClipboard(other, g.bounded(3.0));
            break;
        case 19: u.dynamicNormalizeTrack(t, -26.0 + g.bounded(10.0)); break;
        }
        record(withPicture);
        // Tracks keep a few clips and a short timeline.
        for (int k = 0; k < 3; ++k) {
            if (endSec(k) > kMaxEndSec) {
                u.deleteRegion(kMaxEndSec - 0.5, 1000.0, true, k);
                record(withPicture);
            }
            if (clipCount(k) < 2) {
                int from = 0;
                for (int j = 1; j < 3; ++j)
                    if (clipCount(j) > clipCount(from))
                        from = j;
                u.copyClipToTrack(from, {int(g.bounded(clipCount(from)))}, k, g.bounded(2.0));
                record(withPicture);
            }
        }
    }

    // The audio the kept steps, the document and the clipboard still refer to.
    Buffers referenced() const
    {
        Buffers all;
        for (const State& s : states)
            for (auto it = s.buffers.cbegin(); it != s.buffers.cend(); ++it)
                all.insert(it.key(), it.value());
        return all;
    }
};

qint64 bytesOf(const Buffers& b)
{
    qint64 sum = 0;
    for (const Buffer& x : b)
        sum += x.bytes;
    return sum;
}

// Memory once the background work has ended and the allocator has given
// back what is free.
qint64 settledBytes()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!QTest::qWaitFor([pool] { return pool->activeThreadCount() == 0; }, 30000))
        return -1;
    malloc_trim(0);
    return processBytes();
}

} // namespace

class TestUndoMemory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules("*.debug=false");
        // Large blocks always come from their own mappings, which a free
        // gives back at once, so that what is measured is what is held.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        QVERIFY(processBytes() > 0);
    }

    void longEditStaysWithinTheReferencedAudio()
    {
        RV_SKIP_UNDER_SANITIZER("it measures what the process holds, which the sanitizer's quarantine of freed blocks grows");
        // A short run first, so that the code and the pools of every edit
        // are in place before the baseline is taken.
        {
            Run warm(7, 3.0);
            for (int i = 0; i < 120; ++i)
                warm.step(false);
        }
        const qint64 baseline = settledBytes();
        QVERIFY(baseline > 0);

        Run run(20261216, 31.0);
        {
            QMutexLocker lock(TrackModelProbe::mutex(run.m));
            QVERIFY(run.m.readTrack(0)->sources[0].isMapped());
        }
        run.record(false);
        qint64 most = 0;
        for (int i = 0; i < kSteps; ++i) {
            run.step(i >= kSteps - kPicturedSteps);
            if (i % 10 != 9)
                continue;
            const qint64 now = settledBytes();
            QVERIFY(now > 0);
            const qint64 held = now - baseline;
            const qint64 referenced = bytesOf(run.referenced());
            most = std::max(most, held);
            QVERIFY2(held <= 3 * referenced + kAllowanceBytes,
                     qPrintable(QString("step %1: the process holds %2 MB, the audio still referenced is %3 MB")
                                    .arg(i + 1)
                                    .arg(double(held) / 1048576.0, 0, 'f', 1)
                                    .arg(double(referenced) / 1048576.0, 0, 'f', 1)));
        }
        qInfo("most held: %.1f MB", double(most) / 1048576.0);

        // The document keeps no audio that nothing plays, and no mapped file
        // outlives the steps that could bring it back. The run merged several
        // hundred times; new sources took the places old ones left, so the
        // source lists did not grow with it.
        {
            QMutexLocker lock(TrackModelProbe::mutex(run.m));
            qsizetype places = 0;
            for (int t = 0; t < run.m.count(); ++t)
                places += run.m.readTrack(t)->sources.size();
            QVERIFY2(places <= 100, qPrintable(QString("%1 source places").arg(places)));
            for (int t = 0; t < run.m.count(); ++t) {
                const TrackReadView tr = run.m.readTrack(t);
                QList<bool> played(tr->sources.size(), false);
                for (const TrackModel::Clip& c : tr->clips)
                    played[c.sourceIdx] = true;
                for (qsizetype s = 0; s < tr->sources.size(); ++s)
                    QVERIFY2(played[s] || !tr->sources[s].data(),
                             qPrintable(QString("track %1 source %2 is held but played by no clip").arg(t).arg(s)));
            }
        }
        const Buffers referenced = run.referenced();
        const qint64 mappedHeld = std::count_if(referenced.cbegin(), referenced.cend(),
                                                [](const Buffer& b) { return b.mapped; });
        const QStringList files = QDir(MmapAudioBuffer::privateFolder()).entryList({"morv_mmap_*"}, QDir::Files);
        QVERIFY2(files.size() <= mappedHeld, qPrintable(files.join(' ')));

        // Every kept step undoes to the state before it, and redoes again.
        const QList<State> states = run.states;
        QCOMPARE(states.size(), run.u.stack().index() + 1);
        QCOMPARE(run.u.stack().index(), 30);
        for (const State& s : states)
            QVERIFY2(s.picture, "a kept step older than the pictured ones: more steps pushed nothing");
        for (qsizetype k = states.size() - 2; k >= 0; --k) {
            run.u.undo();
            const Print now = printOf(run.m);
            QVERIFY2(now == *states[k].picture, qPrintable(QString("undo to state %1\n").arg(k) + now.diff(*states[k].picture)));
        }
        QVERIFY(!run.u.canUndo());
        for (qsizetype k = 1; k < states.size(); ++k) {
            run.u.redo();
            const Print now = printOf(run.m);
            QVERIFY2(now == *states[k].picture, qPrintable(QString("redo to state %1\n").arg(k) + now.diff(*states[k].picture)));
        }
    }
};

QTEST_GUILESS_MAIN(TestUndoMemory)
#include "tst_undomemory.moc"
