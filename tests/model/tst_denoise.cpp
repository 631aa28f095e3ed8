/*
 * Checks how a track model keeps denoised copies of its sources in step with the track's effect
 * chain. Sources go in with addSourceToTrack, switchOn changes the chain and turns the event loop
 * once, and the model then owns one worker object per running job. Tests that wait for a result
 * poll with the QTRY macros, which keep events running so that it can land on its source. Two
 * tests call the worker's static functions directly, without a model.
 */
#include "RNNoiseWorker.h"
#include "TrackFxChain.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QStandardPaths>
#include <QTest>

namespace {

// The same n and seed give the same samples, so a test can rebuild or compare its input. The
// unsigned arithmetic wraps at 32 bits by design, and x >> 9 leaves 23 bits, so the int is not
// negative; the samples run from -0.25 to just under 0.25. n counts floats, so stereo callers pass
// twice the frames.
QList<float> noisy(qsizetype n, quint32 seed)
{
    QList<float> v(n);
    quint32 x = seed;
    for (float& s : v) {
        x = x * 1664525u + 1013904223u;
        s = float(int(x >> 9) % 2000 - 1000) / 4000.0f;
    }
    return v;
}

bool hasCurrentCopy(const TrackModel& m, int track, int source)
{
    QMutexLocker lock(TrackModelProbe::mutex(m));
    return m.readTrack(track)->sources[source].denoisedCurrent();
}

// A job counts for as long as its worker object is a descendant of the model, so zero means that
// the workers are gone and not merely that a copy has landed.
int runningJobs(const TrackModel& m)
{
    return int(m.findChildren<RNNoiseWorker*>().size());
}

void switchOn(TrackModel& m, int track, float reduction)
{
    TrackFxChain* chain = m.trackFxChain(track);
    // Both settings are made before events run, so the check that starts the jobs already sees the
    // wanted reduction.
    chain->deNoiser->setReduction(reduction);
    chain->deNoiser->setEnabled(true);
    QCoreApplication::processEvents(); // the queued check starts the jobs
}

} // namespace

class TestDenoise : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void resampleLengths_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("same rate") << 48000 << 48000 << 1000 << 1000;
        QTest::newRow("44.1 up") << 44100 << 48000 << 44100 << 48000;
        QTest::newRow("rounds halves away") << 2 << 3 << 3 << 5; // 4.5 -> 5
        // 1000 * 44100 / 48000 is 918.75, which rounds to 919.
        QTest::newRow("down") << 48000 << 44100 << 1000 << 919;
    }
    // The input is a ramp whose value equals its index, so output k should read about k * from /
    // to. For 44100 to 48000 the middle output, 24000, should be near 22050.
    void resampleLengths()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, in);
        QFETCH(int, out);
        QList<float> x(in);
        for (int i = 0; i < in; ++i)
            x[i] = float(i);
        const QList<float> y = RNNoiseWorker::resampleMonoLinear(x, from, to);
        QCOMPARE(int(y.size()), out);
        if (from == to)
            QCOMPARE(y, x);
        else
            QVERIFY(qAbs(y[out / 2] - float(out / 2) * float(from) / float(to)) < 1.0f);
    }

    void copyKeepsTheSourceLength()
    {
        const QList<float> in = noisy(2 * 44100 + 2 * 37, 1); // a partial last frame
        const QList<float> out = RNNoiseWorker::denoise(in, 44100, 2);
        QCOMPARE(out.size(), in.size());
    }

    void copiesFollowTheChain()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, noisy(2 * 9600, 2), 48000, 2);
        m.addSourceToTrack(0, noisy(2 * 4800, 3), 48000, 2);
        m.addSourceToTrack(0, QList<float>(), 48000, 2); // nothing to denoise
        switchOn(m, 0, 0.5f);
        // Three sources but two jobs: the empty one gets none.
        QCOMPARE(runningJobs(m), 2);
        m.trackFxChain(0)->deNoiser->setReduction(0.6f); // a second change while running
        QCoreApplication::processEvents();
        QCOMPARE(runningJobs(m), 2);
        QTRY_VERIFY(hasCurrentCopy(m, 0, 0) && hasCurrentCopy(m, 0, 1));
        // The workers must be gone before the next step, or its count of zero could not tell a
        // skipped check from old jobs still ending.
        QTRY_COMPARE(runningJobs(m), 0);

        m.trackFxChain(0)->compressor->setEnabled(true); // any change re-checks
        QCoreApplication::processEvents();
        QCOMPARE(runningJobs(m), 0); // current copies cost nothing

        m.trackFxChain(0)->deNoiser->setEnabled(false);
        QCoreApplication::processEvents();
        QVERIFY(!hasCurrentCopy(m, 0, 0));
        QVERIFY(!m.readTrack(0)->sources[0].denoisedSamples);
    }

    // A source long enough to live in a mapping is copied for its job on the
    // pool thread, from the shared mapping: the copy it lands is the one of
    // the source's own samples.
    void aMappedSourceLandsItsOwnCopy()
    {
        TrackModel m;
        m.addTrack("A");
        const QList<float> in = noisy(TrackModel::kMapThresholdFloats + 2 * 4800, 4);
        // The model gets its own list, so in stays available for the comparison at the end.
        m.addSourceToTrack(0, QList<float>(in), 48000, 2);
        QVERIFY(m.readTrack(0)->sources[0].isMapped());
        switchOn(m, 0, 0.5f);
        QCOMPARE(runningJobs(m), 1);
        QTRY_VERIFY_WITH_TIMEOUT(hasCurrentCopy(m, 0, 0), 60000);
        QMutexLocker lock(TrackModelProbe::mutex(m));
        const auto copy = m.readTrack(0)->sources[0].denoisedSamples;
        QVERIFY(copy);
        // No reduction is passed here although the chain is set to 0.5: the stored copy is the
        // plain denoiser output.
        QVERIFY(*copy == RNNoiseWorker::denoise(in, 48000, 2));
    }

    void anOpenTakeIsLeftAlone()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, noisy(2 * 9600, 8), 48000, 2);
        // The take becomes source 1, next to the finished source 0, and stays open until
        // finishRecording at the end.
        m.beginRecording(0, 0, 48000, 2);
        const QList<float> block = noisy(2 * 4800, 9);
        m.writeSamplesAt(0, 0, block.constData(), 4800, 48000, 2);
        switchOn(m, 0, 1.0f);
        QCOMPARE(runningJobs(m), 1); // the finished source only
        QTRY_VERIFY(hasCurrentCopy(m, 0, 0));
        QTRY_COMPARE(runningJobs(m), 0);
        QVERIFY(!hasCurrentCopy(m, 0, 1));
        m.finishRecording(0);
    }

    void resultLandsOnItsOwnSource()
    {
        TrackModel m;
        m.addTrack("A");
        m.addTrack("B");
        m.addSourceToTrack(0, noisy(2 * 9600, 4), 48000, 2);
        m.addSourceToTrack(1, noisy(2 * 9600, 5), 48000, 2);
        switchOn(m, 0, 1.0f);
        QCOMPARE(runningJobs(m), 1);
        // After the move A is at index 1 and B at 0. The copy must follow A, and B, whose chain
        // was not switched on, must have none.
        QVERIFY(m.moveTrack(0, 1)); // before the result arrives
        QTRY_COMPARE(runningJobs(m), 0);
        QVERIFY(hasCurrentCopy(m, 1, 0));
        QVERIFY(!m.readTrack(0)->sources[0].denoisedSamples);
    }

    void resultForAReplacedSourceIsDropped()
    {
        TrackModel m;
        m.addTrack("A");
        m.addSourceToTrack(0, noisy(2 * 9600, 6), 48000, 2);
        // The saved state has to outlive n, which is destroyed when the lambda returns.
        const QVariant other = [] {
            TrackModel n;
            n.addTrack("X");
            n.addSourceToTrack(0, noisy(2 * 9600, 7), 48000, 2); // same length, other samples
            return n.saveTrackAudioState(0);
        }();
        switchOn(m, 0, 1.0f);
        QCOMPARE(runningJobs(m), 1);
        QVERIFY(m.restoreTrackAudioState(0, other));
        QTRY_COMPARE(runningJobs(m), 0);
        QVERIFY(!hasCurrentCopy(m, 0, 0));
    }
};

QTEST_GUILESS_MAIN(TestDenoise)
#include "tst_denoise.moc"
