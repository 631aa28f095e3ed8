// The audio-processing and level commands: do, undo, redo, undo with the
// document compared in full, exact samples back after a bake that clipped,
// and a background noise reduction followed by its own step.
#include "UndoFixture.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Checks that audio edits made through UndoManager can be undone and redone without losing a
// sample. Each test builds a TrackModel, attaches an UndoManager and compares document pictures or
// source samples taken before and after. The table in cases() drives roundTrip, while the other
// tests cover commands that push no step, bakes that hit the limit, signals, noise reduction and
// an open recording. A noise result lands only while the event loop runs, so those tests wait for
// a signal.
constexpr float kLimit = 0.8912509f;

// One row of roundTrip: an optional change to the fixture (null for none), the single command
// under test, and the undo text its step must carry.
struct Case
{
    std::function<void(TrackModel&)> setup;
    std::function<void(UndoManager&)> run;
    QString text;
};

// Track 1 becomes 1 s of audio, 1.5 s of silence, 1 s of audio in one clip.
void silentMiddle(TrackModel& m)
{
    m.clearAudio(1);
    QList<float> s = fixture::tone(168000, 2, 9);
    // Samples are interleaved, so frame positions are doubled for two channels: frames 48000 to
    // 120000, 1.5 s at 48 kHz, become silent.
    std::fill(s.begin() + 48000 * 2, s.begin() + 120000 * 2, 0.0f);
    m.addSourceToTrack(1, s, 48000, 2);
    m.addClipRaw(1, 0, 0, 0, 168000);
}

const QMap<QString, Case>& cases()
{
    static const QMap<QString, Case> table = {
        {"clearAudio two tracks", {nullptr, [](UndoManager& u) { u.clearAudio(QVariantList{0, 2}); }, "Limpiar audio"}},
        {"truncateSilence",
         {silentMiddle, [](UndoManager& u) { QCOMPARE(u.truncateSilence(1, -60.0f, 0.5, 0.2), 1); },
          "Truncar silencio"}},
        {"normalizeTrack with gain", {nullptr, [](UndoManager& u) { u.normalizeTrack(1, -16.0); }, "Normalizar pista"}},
        {"autoLevelAllTracks", {nullptr, [](UndoManager& u) { u.autoLevelAllTracks(-20.0); }, "Nivelar pistas"}},
        {"normalizeClipPeak clipping",
         {nullptr, [](UndoManager& u) { u.normalizeClipPeak(0, 1, 0.0); }, "Normalizar clip a pico"}},
        {"normalizeTrackPeak", {nullptr, [](UndoManager& u) { u.normalizeTrackPeak(2, -9.0); }, "Normalizar pista a pico"}},
        {"dynamicNormalizeClip",
         {nullptr, [](UndoManager& u) { u.dynamicNormalizeClip(0, 0, -20.0); }, "Normalización dinámica de clip"}},
        {"dynamicNormalizeTrack", {nullptr, [](UndoManager& u) { u.dynamicNormalizeTrack(1, -20.0); }, "Normalización dinámica"}},
        {"dynamicNormalizeTracks",
         {nullptr, [](UndoManager& u) { u.dynamicNormalizeTracks({2, 0, 7}, -20.0); }, "Normalización dinámica"}},
        {"dynamicNormalizeAllTracks",
         {nullptr, [](UndoManager& u) { u.dynamicNormalizeAllTracks(-20.0); }, "Normalización dinámica"}},
    };
    return table;
}

QList<float> source(TrackModel& m, int t, int s = 0)
{
    int rate = 0, channels = 0;
    return m.trackSourceSamples(t, s, &rate, &channels);
}

} // namespace

class TestUndoAudio : public QObject
{
    Q_OBJECT
private slots:
    // Test mode points the standard paths at separate locations, keeping the tests away from the
    // user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        for (auto it = cases().cbegin(); it != cases().cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        TrackModel m;
        fixture::build(m);
        UndoManager u;
        u.setTrackModel(&m);
        // A muted clip gives the picture a mute flag that differs from the other clips, so a
        // command or undo that loses it shows.
        m.setClipMuted(0, 2, true);
        const Case& c = cases()[name];
        if (c.setup)
            c.setup(m);
        // History starts empty after the setup, so the count of 1 below can only come from the
        // command itself.
        u.clear();
        const fixture::Picture before = fixture::picture(m);
        // A failed check inside a table entry returns from that lambda only, so the checks below
        // still run after it.
        c.run(u);
        QCOMPARE(u.stack().count(), 1);
        QCOMPARE(u.undoText(), c.text);
        const fixture::Picture after = fixture::picture(m);
        // If the command did nothing, every undo comparison below would pass without proving
        // anything.
        QVERIFY2(!(after == before), "the command changed nothing");
        // The sequence is undo, redo, undo: the second round shows that a redone step can still be
        // taken back to the same document.
        for (int round = 0; round < 2; ++round) {
            u.undo();
            const fixture::Picture undone = fixture::picture(m);
            QVERIFY2(undone == before, qPrintable(undone.diff(before)));
            QCOMPARE(u.redoText(), c.text);
            if (round == 0) {
                u.redo();
                const fixture::Picture redone = fixture::picture(m);
                QVERIFY2(redone == after, qPrintable(redone.diff(after)));
            }
        }
    }

    // Nothing to do pushes nothing (autoLevelAllTracks, which always pushes,
    // aside).
    void skips_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("truncation finds no silence") << 0;
        QTest::newRow("clip peak at target") << 1;
        QTest::newRow("no such clip") << 2;
        QTest::newRow("clip too short to measure") << 3;
        QTest::newRow("empty track list") << 4;
        QTest::newRow("noise reduction without a profile") << 5;
    }
    void skips()
    {
        QFETCH(int, which);
        TrackModel m;
        fixture::build(m);
        // The fixture gives track 2 three clips, the last ending at frame 159000, so this one
        // sorts last and is clip 3, the one row 3 uses.
        m.addClipRaw(2, 0, 180000, 0, 9600); // 0.2 s
        UndoManager u;
        u.setTrackModel(&m);
        const fixture::Picture before = fixture::picture(m);
        switch (which) {
        case 0: QCOMPARE(u.truncateSilence(0, -60.0f, 0.5, 0.1), 0); break;
        // The target is the peak just measured, so there is no gain left to apply.
        case 1: u.normalizeClipPeak(0, 0, m.computeClipPeakDb(0, 0)); break;
        case 2: u.dynamicNormalizeClip(0, 9, -16.0); break;
        case 3: u.dynamicNormalizeClip(2, 3, -16.0); break;
        case 4: u.dynamicNormalizeTracks({}, -16.0); break;
        case 5: QVERIFY(!u.noiseReduce(0, 0, 12.0f, 6.0f)); break;
        }
        QCOMPARE(u.stack().count(), 0);
        QVERIFY(fixture::picture(m) == before);
    }

    // A boost that the -1 dBFS limit cut, undone: the samples come back
    // exactly, not as the limit divided by the factor.
    void clippedBakeUndoneExactly()
    {
        TrackModel m;
        fixture::build(m);
        UndoManager u;
        u.setTrackModel(&m);
        const QList<float> original = source(m, 0);
        u.normalizeClipPeak(0, 1, 0.0);
        const QList<float> baked = source(m, 0);
        // kLimit is -1 dBFS as a linear value, 10^(-1/20) = 0.8913. At least one sample must sit
        // exactly on it, or the limit never cut anything and the exact comparison after undo would
        // not test the hard case.
        QVERIFY(std::count(baked.cbegin(), baked.cend(), kLimit) > 0);
        u.undo();
        QVERIFY(source(m, 0) == original);
        u.redo();
        QVERIFY(source(m, 0) == baked);
        u.undo();
        QVERIFY(source(m, 0) == original);
    }

    // An attenuation undone by restoring, not by a boost that would clip
    // again everything that was above -1 dBFS.
    void attenuationUndoneExactly()
    {
        TrackModel m;
        m.addTrack("Fuerte");
        // tone() stays within 0.5 either way, so the factor 1.9 gives up to 0.95, above kLimit at
        // 0.891. An undo that boosted the samples back through the limit could not return these
        // peaks.
        QList<float> s = fixture::tone(96000, 2, 3);
        for (float& v : s)
            v *= 1.9f; // peaks near -0.4 dBFS
        m.addSourceToTrack(0, s, 48000, 2);
        m.addClipRaw(0, 0, 0, 0, 96000);
        UndoManager u;
        u.setTrackModel(&m);
        const QList<float> original = source(m, 0);
        u.dynamicNormalizeClip(0, 0, -6.0); // loud already, yet the ceiling attenuates
        QCOMPARE(u.stack().count(), 1);
        QVERIFY(source(m, 0) != original);
        u.undo();
        QVERIFY(source(m, 0) == original);
    }

    void dynNormSignalOnRedoOnly()
    {
        TrackModel m;
        fixture::build(m);
        UndoManager u;
        u.setTrackModel(&m);
        QSignalSpy spy(&u, &UndoManager::dynNormClipApplied);
        u.dynamicNormalizeTrack(1, -20.0);
        const int entries = int(spy.count());
        // One signal for each of the three clips the fixture puts on track 1.
        QCOMPARE(entries, 3);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QVERIFY(spy.at(0).at(2).toDouble() < 0.0);
        u.undo();
        QCOMPARE(int(spy.count()), entries);
        u.redo();
        // Undo left the count at 3, and redo announces the same three clips again, making 6.
        QCOMPARE(int(spy.count()), 2 * entries);
    }

    // The reduction's result arrives later: it belongs to its step (the
    // history stays), undo and redo switch between before and that result.
    void noiseReductionFollowsItsJob()
    {
        TrackModel m;
        fixture::build(m);
        UndoManager u;
        u.setTrackModel(&m);
        // The profile has to be captured first: without one noiseReduce returns false and pushes
        // nothing, as skips() checks.
        QVERIFY(m.noiseProfileCapture(0, 0, 0, 0));
        // An unrelated step beneath the reduction, used at the end to show that the late result
        // did not disturb older history.
        u.setGain(2, 0.5f);
        const fixture::Picture before = fixture::picture(m);
        // The spy is in place before the job starts, so the signal that marks the landed result
        // cannot be missed.
        QSignalSpy peaks(&m, &TrackModel::trackPeaksUpdated);
        QVERIFY(u.noiseReduce(0, 1, 12.0f, 6.0f));
        // The step is already on the stack here, before its result has arrived.
        QCOMPARE(u.undoText(), QStringLiteral("Noise Reduction"));
        QTRY_VERIFY_WITH_TIMEOUT(peaks.count() > 0, 20000);
        QCOMPARE(u.stack().count(), 2);
        const fixture::Picture after = fixture::picture(m);
        QVERIFY(!(after == before));
        u.undo();
        QVERIFY2(fixture::picture(m) == before, qPrintable(fixture::picture(m).diff(before)));
        u.redo();
        QVERIFY2(fixture::picture(m) == after, qPrintable(fixture::picture(m).diff(after)));
        u.undo();
        u.undo();
        // The second undo reaches the gain step. The fixture changes gain on track 1 only, so
        // track 2 returns to its default of 1.0.
        QCOMPARE(m.getTrackData(2).value("gain").toFloat(), 1.0f);
    }

    // Undone before the job ends: the late result changes nothing, and a
    // redo then gives that result.
    void lateNoiseResultAfterUndo()
    {
        TrackModel m;
        fixture::build(m);
        UndoManager u;
        u.setTrackModel(&m);
        QVERIFY(m.noiseProfileCapture(0, 0, 0, 0));
        const fixture::Picture before = fixture::picture(m);
        QVERIFY(u.noiseReduce(0, 1, 12.0f, 6.0f));
        u.undo(); // the result can only come in through the event loop
        // Created after the undo, so signals sent during the undo itself are not taken for the
        // late result.
        QSignalSpy peaks(&m, &TrackModel::trackPeaksUpdated);
        QTRY_VERIFY_WITH_TIMEOUT(peaks.count() > 0, 20000);
        // Lets anything still queued behind the peaks signal run before the document is compared.
        QTest::qWait(50);
        QVERIFY2(fixture::picture(m) == before, qPrintable(fixture::picture(m).diff(before)));
        QCOMPARE(u.stack().count(), 1);
        QVERIFY(u.canRedo());
        u.redo();
        // The result that arrived while the step was undone must have been kept, since redo has to
        // change the document now.
        QVERIFY(!(fixture::picture(m) == before));
        u.undo();
        QVERIFY(fixture::picture(m) == before);
    }

    // While a take is open its track takes no step, and no step is undone.
    void nothingWhileRecording()
    {
        TrackModel m;
        fixture::build(m);
        UndoManager u;
        u.setTrackModel(&m);
        QVERIFY(m.beginRecording(0, 200000, 48000, 2) >= 0);
        // Track 1 is not being recorded, so it still accepts an edit. This also leaves a step that
        // the undo below could wrongly take back.
        u.normalizeClipPeak(1, 0, -3.0);
        QCOMPARE(u.stack().count(), 1);
        const fixture::Picture during = fixture::picture(m, nullptr, false);
        u.undo();
        u.clearAudio(0);
        u.normalizeClipPeak(0, 0, -3.0);
        // Tracks 1 and 2 are free, but the command also covers track 0, so it is expected to do
        // nothing at all rather than process part of the document.
        u.dynamicNormalizeAllTracks(-20.0);
        QCOMPARE(u.truncateSilence(0, -60.0f, 0.1, 0.05), 0);
        QCOMPARE(u.stack().count(), 1);
        // The index is checked besides the count because an undone step stays on the stack: a
        // count of 1 alone would not show that undo was refused.
        QCOMPARE(u.stack().index(), 1);
        QVERIFY(fixture::picture(m, nullptr, false) == during);
    }
};

QTEST_MAIN(TestUndoAudio)
#include "tst_undoaudio.moc"
