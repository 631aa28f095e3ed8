/*
 * Checks the engine's mixing rules with constant or ramp tracks, whose expected output can be
 * worked out by hand. The tests mostly drive playbackMix directly on the test thread, with a fake
 * document in place of the track model, so a chunk is mixed exactly when a test asks for it. Mixer
 * values are changed on the fake's tracks and take effect at the next chunk, while clip changes
 * wait for a publish. What the engine does on its timer, such as stopping at the end, needs the
 * event loop and is waited for.
 */
#include "AllocationCounter.h"
#include "AudioEngine.h"
#include "AudioTestFiles.h"
#include "ChannelTones.h"
#include "FakeTrackSource.h"
#include "TrackModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <semaphore>
#include <thread>

namespace {

// Ten seconds at 48 kHz, long enough that tests which are not about the end never reach it.
constexpr qint64 kLong = 10 * 48000;

std::vector<float> mix(AudioEngine& e, int frames)
{
    // 99 lies outside the clipped range of -1 to 1, so a sample the engine failed to write stands
    // out, even where silence is expected.
    std::vector<float> out(size_t(frames) * 2, 99.0f);
    e.playbackMix(out.data(), frames);
    return out;
}

// Holds the output thread's first look at the plan of a chunk until the test
// lets it go, so the test can act on the GUI thread while the output thread
// is in the middle of a mix.
class GatedSource : public FakeTrackSource
{
public:
    mutable std::binary_semaphore inside{0};
    mutable std::binary_semaphore release{0};
    mutable std::atomic<bool> gate{false};
    const PlanPublisher& planPublisher() const override
    {
        // The exchange makes the gate work once: only the first call after it is set is held.
        // Later calls pass, including any made from the test thread while the output thread waits.
        if (gate.exchange(false)) {
            inside.release();
            release.acquire();
        }
        return FakeTrackSource::planPublisher();
    }
};

} // namespace

class TestPlaybackMix : public QObject
{
    Q_OBJECT
private slots:
    void panLawAndGain_data()
    {
        QTest::addColumn<float>("pan");
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::newRow("centre keeps unity") << 0.0f << 1.0f << 0.5f << 0.5f;
        QTest::newRow("full left") << -1.0f << 1.0f << 0.5f << 0.0f;
        QTest::newRow("full right") << 1.0f << 1.0f << 0.0f << 0.5f;
        // Panning lowers only the far side: at -0.5 the left stays at 0.5 and the right becomes
        // 0.5 * 0.5 = 0.25.
        QTest::newRow("half left") << -0.5f << 1.0f << 0.5f << 0.25f;
        QTest::newRow("gain") << 0.0f << 0.5f << 0.25f << 0.25f;
    }
    void panLawAndGain()
    {
        QFETCH(float, pan);
        QFETCH(float, gain);
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(kLong, 0.5f, 0.5f));
        doc.tracks[0].pan = pan;
        doc.tracks[0].gain = gain;
        AudioEngine e;
        e.setTrackSource(&doc);
        e.play();
        const auto out = mix(e, 256);
        QTEST(out[0], "left");
        QTEST(out[1], "right");
        // Index 510 is the left side of frame 255, the last of the chunk, so the gain is seen to
        // hold throughout.
        QTEST(out[510], "left");
    }

    // The test document is read as the track document is: what the output
    // plays is its last published plan, rendered ahead by the reader, never
    // its tracks as they are; the mixer values are live.
    void theFakeDocumentPlaysWhatItPublished()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(kLong, 0.5f, 0.5f));
        AudioEngine e;
        e.setTrackSource(&doc);
        e.play();
        QCOMPARE(mix(e, 256)[0], 0.5f);
        // Shows that the samples came through the read-ahead store.
        QVERIFY(e.readAheadMemoryBytes() > 0);
        doc.tracks[0].clip = FakeTrackSource::constant(kLong, 0.25f, 0.25f);
        QCOMPARE(mix(e, 256)[0], 0.5f); // not published yet
        doc.tracks[0].gain = 0.5f;
        QCOMPARE(mix(e, 256)[0], 0.25f); // the gain is live
        doc.publish();
        // The reader renders the new plan in its own time; mixing before it is done could miss
        // frames, which the last check would count.
        QVERIFY(e.waitForReadAhead(10000));
        // The new clip and the live gain together: 0.25 * 0.5 = 0.125.
        QCOMPARE(mix(e, 256)[0], 0.125f);
        QCOMPARE(e.readAheadStats().missedFrames, 0);
    }

    void soloMuteAndArmedWhileRecording()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(kLong, 0.1f, 0.1f));
        doc.addTrack(FakeTrackSource::constant(kLong, 0.2f, 0.2f));
        doc.addTrack(FakeTrackSource::constant(kLong, 0.4f, 0.4f));
        AudioEngine e;
        e.setTrackSource(&doc);
        e.play();
        // 0.1 + 0.2 + 0.4 has no exact float sum, hence the tolerance.
        QVERIFY(std::fabs(mix(e, 64)[0] - 0.7f) < 1e-6f);
        doc.tracks[1].solo = true;
        // A planted level, so that the zero found after the chunk must have been written by the
        // mix.
        doc.tracks[0].levelL = 0.9f;
        QCOMPARE(mix(e, 64)[0], 0.2f);
        QCOMPARE(doc.tracks[0].levelL, 0.0f); // silenced by the solo
        // The only soloed track is now muted. Its solo still holds the others back, and mute wins
        // over solo, so nothing is left to hear.
        doc.tracks[1].muted = true;
        QCOMPARE(mix(e, 64)[0], 0.0f);
    }

    void varispeedAdvanceAndRead_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<qint64>("advance");
        QTest::newRow("1.5") << 1.5f << qint64(1536);
        // 1024 * 0.7 is 716.8 source frames, and the playhead moves on by 717.
        QTest::newRow("0.7 rounds up") << 0.7f << qint64(717);
        QTest::newRow("unity") << 1.0f << qint64(1024);
    }
    void varispeedAdvanceAndRead()
    {
        QFETCH(float, rate);
        QFETCH(qint64, advance);
        // A ramp: sample n holds n / 1e5, so interpolation is exact.
        QVector<float> ramp(kLong * 2);
        for (qint64 n = 0; n < kLong; ++n)
            ramp[2 * n] = ramp[2 * n + 1] = float(n) / 1e5f;
        FakeTrackSource doc;
        doc.addTrack(ramp);
        AudioEngine e;
        e.setTrackSource(&doc);
        e.setPlaybackRate(rate);
        // One second in, the ramp stands at 48000 / 1e5 = 0.48, and the fastest row reaches only
        // about 0.495, so the output clip does not touch it.
        e.seekTime(1.0);
        e.play();
        const auto out = mix(e, 1024);
        QCOMPARE(e.playheadFrame(), 48000 + advance);
        for (int k : {0, 1, 100, 1023}) {
            // At rate 1.5 output frame 1 lies at source frame 48001.5, halfway between two
            // samples, so 0.480015 is expected.
            const double want = (48000.0 + double(k) * double(rate)) / 1e5;
            QVERIFY2(std::fabs(out[size_t(2 * k)] - want) < 1e-4, qPrintable(QString::number(k)));
        }
    }

    void loopWrapsAfterTheChunkThatReachesTheEnd()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(kLong, 0.1f, 0.1f));
        AudioEngine e;
        e.setTrackSource(&doc);
        e.setLoopRegion(1.0, 2.0);
        // Starts at frame 95900, so the loop end at 96000 falls 100 frames into a chunk of 1024.
        e.seekTime(2.0 - 100.0 / 48000.0);
        e.play();
        const auto out = mix(e, 1024);
        QCOMPARE(out[2047], 0.1f); // mixed straight through the loop end
        // The playhead goes to the loop start itself; the 924 frames mixed past the end are not
        // carried over.
        QCOMPARE(e.playheadFrame(), qint64(48000));
    }

    void hardClipAndMasterPeak()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(kLong, 0.8f, -0.8f));
        doc.addTrack(FakeTrackSource::constant(kLong, 0.8f, -0.8f));
        AudioEngine e;
        e.setTrackSource(&doc);
        e.play();
        const auto out = mix(e, 128);
        // The sum is 1.6 on the left and -1.6 on the right, clipped to 1 and -1.
        QCOMPARE(out[0], 1.0f);
        QCOMPARE(out[1], -1.0f);
        // Runs the engine's tick by hand, so the peaks reach the level properties without waiting
        // for the timer.
        QMetaObject::invokeMethod(&e, "onUpdateTimer");
        QCOMPARE(e.masterLeftLevel(), 1.0f);
        // The right side is at -1, so the peak is taken as a magnitude.
        QCOMPARE(e.masterRightLevel(), 1.0f);
        // A track's level is its own, measured before the sum and the clip.
        QCOMPARE(doc.tracks[0].levelL, 0.8f);
    }

    void endOfPlaybackStopsByItselfAndMutingMovesTheEnd()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(2048, 0.1f, 0.1f));
        doc.addTrack(FakeTrackSource::constant(1024, 0.1f, 0.1f));
        AudioEngine e;
        e.setTrackSource(&doc);
        QSignalSpy stopped(&e, &AudioEngine::playbackStopped);
        e.play();
        // Muted after play has begun: the end moves from 2048 to 1024, the length of the track
        // still heard, so a single chunk reaches it.
        doc.tracks[0].muted = true;
        mix(e, 1024);
        // The mix itself does not stop the engine; the event loop has to run before the signal
        // arrives.
        QTRY_COMPARE(stopped.count(), 1);
        QCOMPARE(e.state(), AudioEngine::Stopped);

        // Only muted tracks: runs on in silence.
        doc.tracks[1].muted = true;
        e.seekTime(0);
        e.play();
        // Four chunks are 4096 frames, past the end of both tracks.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(mix(e, 1024)[0], 0.0f);
        // Gives the event loop time to deliver a stop, if one had been asked for.
        QTest::qWait(10);
        QCOMPARE(e.state(), AudioEngine::Playing);
    }

    void aStopDuringAChunkKeepsThePlayheadItSet()
    {
        GatedSource doc;
        doc.addTrack(FakeTrackSource::constant(kLong, 0.1f, 0.1f));
        AudioEngine e;
        e.setTrackSource(&doc);
        // Stop now takes the playhead back to where play began, frame 48000.
        e.setReturnPlayheadOnStop(true);
        e.seekTime(1.0);
        e.play();
        // Moves the playhead to 49024, so that returning to 48000 can be told from never having
        // moved.
        mix(e, 1024);
        doc.gate = true;
        std::thread output([&] { mix(e, 1024); });
        // From here the output thread is known to be inside the chunk, held at the plan, so the
        // stop below falls in the middle of it.
        doc.inside.acquire();
        e.stop();
        doc.release.release();
        output.join();
        // The held chunk began at 49024. Had it stored its own advance when it finished, the
        // playhead would stand at 50048 instead of where the stop put it.
        QCOMPARE(e.playheadFrame(), qint64(48000));
    }

    void nothingHappensForEmptyChunksOrWhileStopped()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(kLong, 0.5f, 0.5f));
        AudioEngine e;
        e.setTrackSource(&doc);
        e.playbackMix(nullptr, 64);
        // Sevens mark the buffer: a chunk of zero frames must leave them as they are.
        float none[2] = {7, 7};
        e.playbackMix(none, 0);
        QCOMPARE(none[0], 7.0f);
        QCOMPARE(mix(e, 16)[0], 0.0f); // stopped: silence, playhead kept
        QCOMPARE(e.playheadFrame(), qint64(0));
    }

    void trackChainRunsWithItsDuckKeyedByAnotherTrack()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(kLong, 0.5f, 0.5f));
        doc.addTrack(FakeTrackSource::constant(kLong, 0.5f, 0.5f)); // the voice that keys
        AutoDuckEffect* duck = doc.tracks[0].chain->autoDuck;
        duck->setEnabled(true);
        duck->setControlTrack(1);
        doc.tracks[1].muted = true; // the key is muted: no ducking
        AudioEngine e;
        e.setTrackSource(&doc);
        e.play();
        for (int i = 0; i < 20; ++i)
            mix(e, 1024);
        // Index 2046 is the left side of the chunk's last frame. The bed is still at full level,
        // and the muted voice adds nothing.
        QCOMPARE(mix(e, 1024)[2046], 0.5f);
        doc.tracks[1].muted = false;
        // The key is read ahead of the mixer gain, so a voice at gain 0 still ducks the bed, and
        // the output holds the bed alone.
        doc.tracks[1].gain = 0.0f; // keys, but adds nothing to the mix
        // 60 chunks are 61440 frames, over a second, which lets the duck settle before it is
        // measured.
        for (int i = 0; i < 60; ++i)
            mix(e, 1024);
        const float ducked = mix(e, 1024)[2046];
        // Twelve dB down is a factor of about 0.251, so the bed falls from 0.5 to about 0.126.
        QVERIFY2(std::fabs(ducked - 0.5f * std::pow(10.0f, -12.0f / 20.0f)) < 0.01f, qPrintable(QString::number(ducked)));
    }

    void masterDuckLowersTheTargetAsItIsInTheMix_data()
    {
        QTest::addColumn<float>("targetGain");
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("target");
        QTest::addColumn<float>("expected");
        const float duck = std::pow(10.0f, -12.0f / 20.0f);
        // Track 0: bed at 0.4 (target); track 1: voice at 0.2 (control).
        QTest::newRow("ducks the bed") << 1.0f << 1 << 0 << 0.2f + 0.4f * duck;
        // Ducking the bed as read from its clips, rather than as mixed, would take away sound that
        // was never in the sum.
        QTest::newRow("bed at gain 0 contributes nothing to duck") << 0.0f << 1 << 0 << 0.2f;
        // A duck needs two different tracks, so this row and the next leave the plain sum, 0.4 +
        // 0.2.
        QTest::newRow("control equals target: off") << 1.0f << 0 << 0 << 0.6f;
        QTest::newRow("no control: off") << 1.0f << -1 << 0 << 0.6f;
    }
    void masterDuckLowersTheTargetAsItIsInTheMix()
    {
        QFETCH(float, targetGain);
        QFETCH(int, control);
        QFETCH(int, target);
        QFETCH(float, expected);
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(kLong, 0.4f, 0.4f));
        doc.addTrack(FakeTrackSource::constant(kLong, 0.2f, 0.2f));
        doc.tracks[0].gain = targetGain;
        AudioEngine e;
        e.setTrackSource(&doc);
        e.autoDuck()->setEnabled(true);
        e.autoDuck()->setControlTrack(control);
        e.autoDuck()->setTargetTrack(target);
        e.play();
        for (int i = 0; i < 80; ++i)
            mix(e, 1024);
        const float got = mix(e, 1024)[2046];
        QVERIFY2(std::fabs(got - expected) < 0.01f, qPrintable(QString::number(got)));
    }

    // A 5.1 file plays folded by the downmix: its fronts on their sides, the
    // centre (dialogue) and the surrounds at -3 dB, the LFE left out. Six
    // tones at 0.5 fold past full scale, so the track plays at half gain,
    // under the output's clip.
    void wideFilePlaysFolded()
    {
        using namespace channeltones;
        constexpr int C = 6;
        constexpr int N = kRate;
        // Declared before the model and the engine, so it is destroyed after them and the imported
        // file outlasts whatever uses it.
        QTemporaryDir dir;
        TrackModel model;
        model.addTrack(QStringLiteral("5.1"));
        QVERIFY(importToneFile(model, 0, dir.path(), C, N));
        // One side folds to 0.5 * (1 + 0.707 + 0.707), about 1.21 at its highest; at half gain
        // that is about 0.6, clear of the clip.
        model.updateGain(0, 0.5f);
        AudioEngine e;
        e.setTrackModel(&model);
        e.play();
        std::vector<float> heard;
        // Mixes whole chunks until enough is collected, so the last one may run over; only the
        // first N frames are compared.
        while (heard.size() < size_t(2 * N)) {
            const auto out = mix(e, 1000);
            heard.insert(heard.end(), out.begin(), out.end());
        }
        for (int side = 0; side < 2; ++side) {
            const QString wrong = foldMismatch(heard.data(), 2, side, 0, N, C, 0.5);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        e.stop();
    }

    void steadyStateAllocatesNothingWithEveryEffectOn();
};

void TestPlaybackMix::steadyStateAllocatesNothingWithEveryEffectOn()
{
    FakeTrackSource doc;
    for (int t = 0; t < 3; ++t)
        doc.addTrack(FakeTrackSource::constant(kLong, 0.3f, -0.2f));
    AudioEngine e;
    e.setTrackSource(&doc);
    for (int t = 0; t < 3; ++t) {
        for (MasterEffect* fx : doc.tracks[t].chain->effects())
            fx->setEnabled(fx != doc.tracks[t].chain->deNoiser);
        doc.tracks[t].chain->autoDuck->setControlTrack((t + 1) % 3);
    }
    for (MasterEffect* fx : e.masterChain)
        fx->setEnabled(fx != e.deNoiser());
    e.autoDuck()->setControlTrack(0);
    e.autoDuck()->setTargetTrack(2);
    // Set before the warm-up, because the rate decides how many source frames a chunk reads and so
    // how large the buffers have to grow.
    e.setPlaybackRate(1.3f);
    e.play();
    std::vector<float> out(2048);
    e.playbackMix(out.data(), 1024); // warm-up grows the scratch buffers
    {
        // Counting ends with this scope, so what the checks below allocate themselves is left out.
        CountAllocations counting;
        for (int i = 0; i < 50; ++i)
            e.playbackMix(out.data(), 1024);
    }
    QCOMPARE(countedAllocations(), 0L);

    // Nor does the block that reaches the end: the stop it causes is the
    // tick's, on the GUI thread.
    QSignalSpy stopped(&e, &AudioEngine::playbackStopped);
    // At rate 1.3 a chunk moves 1332 frames, so from 3072 frames before the end the third chunk
    // reaches it and the fourth runs wholly past it. Both fall inside the counted scope.
    e.seekTime(double(kLong - 3 * 1024) / 48000.0);
    {
        CountAllocations counting;
        for (int i = 0; i < 4; ++i)
            e.playbackMix(out.data(), 1024);
    }
    QCOMPARE(countedAllocations(), 0L);
    QTRY_COMPARE(stopped.count(), 1);
}

QTEST_GUILESS_MAIN(TestPlaybackMix)
#include "tst_playbackmix.moc"
