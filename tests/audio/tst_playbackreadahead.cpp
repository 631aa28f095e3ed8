#include "AudioEngine.h"
#include "StereoTone.h"
#include "TrackModel.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

// Playback through the reader that renders the tracks ahead of the playhead:
// what the output plays is the mix of the document from exactly the frame a
// seek, a loop or an edit says, and a reader that cannot keep up costs
// silence, counted, never a wait. The output thread is this thread, calling
// the engine's mix block after block as a device would, only faster.
namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr qint64 kTrackFrames = qint64(20) * kRate;

// Three tracks of 20 s of tones, each in two clips with fades, the second
// clip of each starting at a frame no chunk boundary falls on.
void fill(TrackModel& m)
{
    const double hz[3] = {220.0, 331.0, 447.0};
    for (int t = 0; t < 3; ++t) {
        m.addTrack(QStringLiteral("T%1").arg(t));
        const int s = m.addSourceToTrack(t, stereoTone(kTrackFrames, hz[t], hz[t] * 1.5, 0.3f), kRate, 2);
        const qint64 cut = 7 * kRate + 1111 * (t + 1);
        m.addClipRaw(t, s, 0, 0, cut);
        m.addClipRaw(t, s, cut, cut + 500, kTrackFrames - cut - 500);
        m.setClipFades(t, 1, 0.02, 0.3);
    }
}

// The mix of the document's tracks as it stands, worked out from its own
// reading under the lock: at gain 1 and the centre a track adds into the sum
// unchanged, in track order; varispeed by linear interpolation from the
// block's first frame; a clip to [-1, 1].
std::vector<float> reference(TrackModel& m, qint64 pos, int frames, float rate)
{
    const bool unity = std::fabs(rate - 1.0f) * 100000.0f <= std::min(std::fabs(rate), 1.0f);
    const qint64 need = unity ? frames : qint64(std::ceil(double(frames) * double(rate)));
    std::vector<float> out(2 * size_t(frames), 0.0f), seg(2 * size_t(need + 2));
    for (int i = 0; i < m.count(); ++i) {
        const TrackModel::MixerSnapshot s = m.mixerSnapshot(i);
        if (!s.valid || s.muted || pos >= m.trackFrameCount(i))
            continue;
        std::vector<float> buf(2 * size_t(frames), 0.0f);
        if (unity) {
            m.readMixSegment(i, pos, frames, buf.data());
        } else {
            m.readMixSegment(i, pos, int(need + 2), seg.data());
            for (int k = 0; k < frames; ++k) {
                const double x = double(k) * double(rate);
                const auto h = qint64(x);
                if (h >= need + 1)
                    break;
                const auto f = float(x - double(h));
                buf[2 * size_t(k)] = seg[2 * size_t(h)] * (1.0f - f) + seg[2 * size_t(h) + 2] * f;
                buf[2 * size_t(k) + 1] = seg[2 * size_t(h) + 1] * (1.0f - f) + seg[2 * size_t(h) + 3] * f;
            }
        }
        for (size_t k = 0; k < out.size(); ++k)
            out[k] += buf[k] * s.gain;
    }
    for (float& v : out)
        v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

std::vector<float> mix(AudioEngine& e, int frames = kBlock)
{
    std::vector<float> out(2 * size_t(frames));
    e.playbackMix(out.data(), frames);
    return out;
}

bool silent(const std::vector<float>& v)
{
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// Empty when the two are the same bit for bit; else the first difference.
QString differs(const std::vector<float>& played, const std::vector<float>& expected, qint64 at)
{
    for (size_t k = 0; k < played.size(); ++k)
        if (std::memcmp(&played[k], &expected[k], sizeof(float)) != 0)
            return QStringLiteral("frame %1 side %2: %3 played, %4 expected")
                .arg(at + qint64(k / 2))
                .arg(k % 2)
                .arg(played[k], 0, 'g', 9)
                .arg(expected[k], 0, 'g', 9);
    return {};
}

// Blocks from the playhead, each against the reference at its frame, the
// playhead moving as the mix moves it (the loop's jump included).
QString playsTheReference(TrackModel& m, AudioEngine& e, int blocks)
{
    for (int b = 0; b < blocks; ++b) {
        const qint64 at = e.playheadFrame();
        const std::vector<float> expected = reference(m, at, kBlock, e.playbackRate());
        const QString d = differs(mix(e), expected, at);
        if (!d.isEmpty())
            return QStringLiteral("block %1 at frame %2: %3").arg(b).arg(at).arg(d);
    }
    return {};
}

} // namespace

class TestPlaybackReadAhead : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // After a seek the first frame heard is the seek frame: while its render
    // is missing the output is silent and the playhead stays. Inside the
    // window already rendered it sounds at once, even with the reader held
    // off.
    void aSeekIsHeardFromItsFrame_data()
    {
        QTest::addColumn<bool>("heldOff");
        QTest::addColumn<double>("to");
        QTest::addColumn<bool>("holds");
        QTest::newRow("far ahead") << false << 12.3 << true;
        QTest::newRow("back to the start") << false << 0.01 << true;
        QTest::newRow("far ahead, reader held off") << true << 12.3 << true;
        QTest::newRow("inside the window, reader held off") << true << 7.02 << false;
    }
    void aSeekIsHeardFromItsFrame()
    {
        QFETCH(bool, heldOff);
        QFETCH(double, to);
        QFETCH(bool, holds);
        TrackModel m;
        fill(m);
        AudioEngine e;
        e.setTrackModel(&m);
        e.seekTime(3.0);
        e.play();
        QVERIFY(e.isPlaying());
        QString d = playsTheReference(m, e, 6);
        QVERIFY2(d.isEmpty(), qPrintable(d));

        if (heldOff)
            e.setReadAheadDelayForTests(-1);
        e.seekTime(to);
        const qint64 frame = e.playheadFrame();
        const AudioEngine::ReadAheadStats before = e.readAheadStats();
        if (heldOff && holds) {
            for (int b = 0; b < 5; ++b)
                QVERIFY2(silent(mix(e)), "a held block sounds");
            QCOMPARE(e.playheadFrame(), frame);
            QCOMPARE(e.readAheadStats().heldFrames, before.heldFrames + 5 * kBlock);
        }
        if (heldOff)
            e.setReadAheadDelayForTests(0);
        // However soon the reader has it, the first block that plays starts
        // at the seek frame.
        QElapsedTimer t;
        t.start();
        std::vector<float> first;
        while (e.playheadFrame() == frame && t.elapsed() < 10000) {
            first = mix(e);
            QVERIFY(e.playheadFrame() != frame || silent(first));
        }
        QCOMPARE(e.playheadFrame(), frame + kBlock);
        d = differs(first, reference(m, frame, kBlock, 1.0f), frame);
        QVERIFY2(d.isEmpty(), qPrintable(d));
        // The blocks below are asked for faster than any output would: on a
        // busy machine the reader is let catch up with them first.
        QVERIFY(e.waitForReadAhead(10000));
        d = playsTheReference(m, e, 20);
        QVERIFY2(d.isEmpty(), qPrintable(d));
        const AudioEngine::ReadAheadStats after = e.readAheadStats();
        QCOMPARE(after.missedFrames, before.missedFrames);
        QCOMPARE(after.holdTimeouts, before.holdTimeouts);
        if (!holds)
            QCOMPARE(after.heldFrames, before.heldFrames);
        e.stop();
    }

    // A hold lasts a second at most: then the playhead moves on and the
    // silence counts as a stall.
    void aHoldEndsAfterASecondAndThenCountsTheSilence()
    {
        TrackModel m;
        fill(m);
        AudioEngine e;
        e.setTrackModel(&m);
        e.play();
        e.setReadAheadDelayForTests(-1);
        e.seekTime(15.0);
        const qint64 frame = e.playheadFrame();
        QElapsedTimer t;
        t.start();
        int held = 0;
        while (e.playheadFrame() == frame && t.elapsed() < 10000) {
            QVERIFY(silent(mix(e)));
            if (e.playheadFrame() == frame)
                ++held;
        }
        QVERIFY2(t.elapsed() >= 1000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(e.playheadFrame(), frame + kBlock);
        for (int b = 0; b < 9; ++b)
            QVERIFY(silent(mix(e)));
        const AudioEngine::ReadAheadStats s = e.readAheadStats();
        QCOMPARE(s.holdTimeouts, qint64(1));
        QCOMPARE(s.heldFrames, qint64(held) * kBlock);
        QCOMPARE(s.missedFrames, 3 * qint64(10) * kBlock);
        QCOMPARE(s.missedStalls, qint64(1));
        e.setReadAheadDelayForTests(0);
        QVERIFY(e.waitForReadAhead(10000));
        const QString d = playsTheReference(m, e, 4);
        QVERIFY2(d.isEmpty(), qPrintable(d));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("lectura anticipada no llegó a tiempo"));
        e.stop();
    }

    // The loop's start is rendered before the playhead jumps back to it, the
    // block that reaches the end reads past it as it always did, and the
    // rounds after play from the renders kept.
    void aLoopPlaysRoundAfterRoundWithoutAMiss_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("loopStart");
        QTest::addColumn<double>("loopEnd");
        QTest::addColumn<float>("rate");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("rounds");
        QTest::newRow("inside the window") << 0.9 << 1.0 << 1.5 << 1.0f << 120 << 4;
        QTest::newRow("start far behind") << 10.0 << 2.0 << 10.3 << 1.0f << 60 << 1;
        QTest::newRow("varispeed") << 0.9 << 1.0 << 1.5 << 1.37f << 120 << 4;
        QTest::newRow("across the tracks' cuts") << 6.8 << 6.9 << 7.4 << 0.71f << 120 << 3;
    }
    void aLoopPlaysRoundAfterRoundWithoutAMiss()
    {
        QFETCH(double, from);
        QFETCH(double, loopStart);
        QFETCH(double, loopEnd);
        QFETCH(float, rate);
        QFETCH(int, blocks);
        QFETCH(int, rounds);
        TrackModel m;
        fill(m);
        AudioEngine e;
        e.setTrackModel(&m);
        e.setPlaybackRate(rate);
        e.seekTime(from);
        e.play();
        e.setLoopRegion(loopStart, loopEnd);
        // The reader is given the time the first round takes in real time.
        QVERIFY(e.waitForReadAhead(10000));
        int wraps = 0;
        for (int b = 0; b < blocks; ++b) {
            const qint64 at = e.playheadFrame();
            const QString d = playsTheReference(m, e, 1);
            QVERIFY2(d.isEmpty(), qPrintable(QStringLiteral("block %1: %2").arg(b).arg(d)));
            if (e.playheadFrame() < at)
                ++wraps;
        }
        QVERIFY2(wraps >= rounds, qPrintable(QString::number(wraps)));
        const AudioEngine::ReadAheadStats s = e.readAheadStats();
        QCOMPARE(s.missedFrames, qint64(0));
        QCOMPARE(s.heldFrames, qint64(0));
        e.stop();
    }

    // An edit: until the reader has rendered the track anew the output plays
    // its previous render (counted), never silence; from the first block
    // after that render the edit is heard, from that block's first frame.
    // Moving a track, muting and unmuting it keep its renders.
    void anEditIsHeardFromTheFirstBlockAfterItsRender()
    {
        TrackModel m;
        fill(m);
        AudioEngine e;
        e.setTrackModel(&m);
        e.seekTime(5.0);
        e.play();
        QString d = playsTheReference(m, e, 4);
        QVERIFY2(d.isEmpty(), qPrintable(d));

        e.setReadAheadDelayForTests(-1);
        m.moveTrack(0, 2);
        m.toggleMute(1);
        d = playsTheReference(m, e, 3);
        QVERIFY2(d.isEmpty(), qPrintable(d));
        m.toggleMute(1);
        d = playsTheReference(m, e, 3);
        QVERIFY2(d.isEmpty(), qPrintable(d));
        QCOMPARE(e.readAheadStats().staleFrames, qint64(0));
        QCOMPARE(e.readAheadStats().missedFrames, qint64(0));

        // The old mix of the next blocks, then the edit of one track.
        std::vector<std::vector<float>> old;
        for (int b = 0; b < 4; ++b)
            old.push_back(reference(m, e.playheadFrame() + qint64(b) * kBlock, kBlock, 1.0f));
        m.setClipGain(1, 0, 0.25f);
        m.setClipFades(1, 1, 0.5, 0.5);
        for (int b = 0; b < 4; ++b) {
            const qint64 at = e.playheadFrame();
            d = differs(mix(e), old[size_t(b)], at);
            QVERIFY2(d.isEmpty(), qPrintable(QStringLiteral("block %1: %2").arg(b).arg(d)));
        }
        QCOMPARE(e.readAheadStats().staleFrames, qint64(4) * kBlock);
        QCOMPARE(e.readAheadStats().missedFrames, qint64(0));
        e.setReadAheadDelayForTests(0);
        QVERIFY(e.waitForReadAhead(10000));
        const qint64 heard = e.playheadFrame();
        d = playsTheReference(m, e, 40);
        QVERIFY2(d.isEmpty(), qPrintable(QStringLiteral("heard from %1: %2").arg(heard).arg(d)));
        QCOMPARE(e.readAheadStats().staleFrames, qint64(4) * kBlock);
        QCOMPARE(e.readAheadStats().missedFrames, qint64(0));
        e.stop();
    }

    // A reader slower than real time: the output plays what is rendered,
    // silence for the rest, and moves on; no block waits for the reader, and
    // the stall is counted and logged once.
    void aReaderBehindGivesSilenceAndACountNotAWait()
    {
        TrackModel m;
        fill(m);
        AudioEngine e;
        e.setTrackModel(&m);
        e.play();
        QVERIFY(e.waitForReadAhead(10000));
        e.setReadAheadDelayForTests(300000); // 300 ms a chunk of 85 ms
        static QStringList logged;
        static QtMessageHandler previous = nullptr;
        logged.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& s) {
            if (s.contains(QLatin1String("lectura anticipada")))
                logged.append(s);
            else if (previous)
                previous(type, context, s);
        });
        auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });

        constexpr int kBlocks = 8 * kRate / kBlock;
        qint64 longestNs = 0;
        int matching = 0;
        for (int b = 0; b < kBlocks; ++b) {
            const qint64 at = e.playheadFrame();
            QElapsedTimer t;
            t.start();
            const std::vector<float> out = mix(e);
            longestNs = std::max(longestNs, t.nsecsElapsed());
            QCOMPARE(e.playheadFrame(), at + kBlock);
            if (differs(out, reference(m, at, kBlock, 1.0f), at).isEmpty())
                ++matching;
        }
        QVERIFY2(longestNs < 50'000'000, qPrintable(QStringLiteral("a block took %1 ms").arg(double(longestNs) / 1e6)));
        // What was rendered before the reader slowed down played whole.
        QVERIFY2(matching >= 5 * kRate / kBlock - 1, qPrintable(QString::number(matching)));
        QVERIFY(matching < kBlocks);
        const AudioEngine::ReadAheadStats s = e.readAheadStats();
        QVERIFY(s.missedFrames >= qint64(kBlocks - matching) * kBlock);
        QVERIFY(s.missedStalls >= 1);
        QCOMPARE(s.heldFrames, qint64(0));
        // Reported by the tick, on the GUI thread, once.
        QTRY_COMPARE(logged.size(), 1);
        QSignalSpy ticks(&e, &AudioEngine::timeChanged);
        QTRY_VERIFY(ticks.count() >= 5);
        QCOMPARE(logged.size(), 1);
        e.setReadAheadDelayForTests(0);
        e.stop();
    }

    // The renders held are a window per track with audio, whatever the
    // length of the document; a track removed gives its window back. The
    // tracks end in twenty seconds of audio, twenty seconds or three hours
    // in: a window of the playhead's silence is rendered like any other.
    void theMemoryHeldIsBoundedByTheTracksNotTheLength()
    {
        qint64 held[2] = {0, 0};
        const qint64 audio = qint64(20) * kRate;
        const qint64 lengths[2] = {audio, qint64(3 * 3600) * kRate};
        for (int l = 0; l < 2; ++l) {
            TrackModel m;
            for (int t = 0; t < 4; ++t) {
                m.addTrack(QStringLiteral("T%1").arg(t));
                if (t == 3)
                    continue; // no audio, no window
                const int s = m.addSourceToTrack(t, QList<float>(audio * 2, 0.0f), kRate, 2);
                m.addClipRaw(t, s, lengths[l] - audio, 0, audio);
            }
            AudioEngine e;
            e.setTrackModel(&m);
            e.seekTime(double(lengths[l]) / kRate / 2);
            QVERIFY(e.waitForReadAhead(10000));
            held[l] = e.readAheadMemoryBytes();
            m.removeTrack(0);
            QVERIFY(e.waitForReadAhead(10000));
            QCOMPARE(e.readAheadMemoryBytes(), held[l] * 2 / 3);
        }
        QCOMPARE(held[1], held[0]);
        QVERIFY2(held[0] > 0 && held[0] <= 3 * (qint64(8) << 20), qPrintable(QString::number(held[0])));
    }
};

QTEST_GUILESS_MAIN(TestPlaybackReadAhead)
#include "tst_playbackreadahead.moc"
