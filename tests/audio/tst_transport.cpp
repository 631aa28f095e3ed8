/*
 * Checks an audio engine's transport, meters, displayed time and master settings by calling it
 * directly and standing in for the code that would drive it. A fake track source supplies the
 * material, playbackMix() is called by hand to play the part of the audio output, and the update
 * slot is invoked by name in place of a timer tick. Meters and displayed time therefore need a
 * fixed order: play, mix a block, then tick, since the tick publishes what the mix left behind.
 * Signal order is compared as a list of names gathered while one action runs.
 */
#include "AudioEngine.h"
#include "FakeTrackSource.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Records the order of the engine's signals.
QStringList recordSignals(AudioEngine& e, const std::function<void()>& action)
{
    QStringList order;
    QList<QMetaObject::Connection> conns;
    conns << QObject::connect(&e, &AudioEngine::totalTimeChanged, [&] { order << "totalTime"; });
    conns << QObject::connect(&e, &AudioEngine::stateChanged, [&] { order << "state"; });
    conns << QObject::connect(&e, &AudioEngine::playbackStarted, [&] { order << "playbackStarted"; });
    conns << QObject::connect(&e, &AudioEngine::playbackStopped, [&] { order << "playbackStopped"; });
    conns << QObject::connect(&e, &AudioEngine::levelsChanged, [&] { order << "levels"; });
    conns << QObject::connect(&e, &AudioEngine::timeChanged, [&] { order << "time"; });
    conns << QObject::connect(&e, &AudioEngine::recordingStarted, [&] { order << "recordingStarted"; });
    conns << QObject::connect(&e, &AudioEngine::recordingStopped, [&] { order << "recordingStopped"; });
    action();
    // The lambdas hold a reference to the local list, so they must be disconnected before it goes
    // out of scope; a later signal from the same engine would otherwise write to a dead object.
    for (auto& c : conns)
        QObject::disconnect(c);
    return order;
}

} // namespace

// Every test function builds its own engine, and data-driven ones build a new one per row, so
// expectations such as "same as before" are measured against the defaults of a fresh engine.
class TestTransport : public QObject
{
    Q_OBJECT
private slots:
    void seek_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<double>("published");
        QTest::newRow("negative") << -3.0 << qint64(0) << 0.0;
        // 1.00001 s is 48000.48 frames at 48 kHz: the playhead takes 48000, while the published
        // time keeps the fraction.
        QTest::newRow("fraction truncates the frame, not the time") << 1.00001 << qint64(48000) << 1.00001;
        // 3600 * 48000 = 172800000. The engine has no tracks here, so this also shows that a seek
        // is not limited to the length of the material.
        QTest::newRow("beyond every track") << 3600.0 << qint64(172800000) << 3600.0;
    }
    void seek()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, frame);
        QFETCH(double, published);
        AudioEngine e;
        QSignalSpy time(&e, &AudioEngine::timeChanged);
        e.seekTime(seconds);
        QCOMPARE(e.playheadFrame(), frame);
        QCOMPARE(e.currentTime(), published);
        // One signal is expected in the negative row as well, where the request ends up at frame
        // 0.
        QCOMPARE(time.count(), 1);
    }

    void loopRegion_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<qint64>("loopStart");
        QTest::addColumn<qint64>("loopEnd");
        // In frames at 48 kHz: 1.5 * 48000 = 72000 and 2.25 * 48000 = 108000.
        QTest::newRow("set") << 1.5 << 2.25 << qint64(72000) << qint64(108000);
        QTest::newRow("empty clears") << 5.0 << 5.0 << qint64(-1) << qint64(-1);
        QTest::newRow("reversed clears") << 2.0 << 1.0 << qint64(-1) << qint64(-1);
        QTest::newRow("negative clears") << -1.0 << 1.0 << qint64(-1) << qint64(-1);
    }
    void loopRegion()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        AudioEngine e;
        // A valid region goes in first (frames 24000 to 36000), so that -1 in the clearing rows
        // proves a region was removed and not that none had been set.
        e.setLoopRegion(0.5, 0.75);
        e.setLoopRegion(start, end);
        QTEST(e.loopStartFrame(), "loopStart");
        QTEST(e.loopEndFrame(), "loopEnd");
    }

    void playbackRateClamps_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<float>("stored");
        QTest::addColumn<int>("signals");
        QTest::newRow("too slow") << 0.1f << 0.5f << 1;
        QTest::newRow("too fast") << 5.0f << 3.0f << 1;
        QTest::newRow("in range") << 1.25f << 1.25f << 1;
        QTest::newRow("same as before") << 1.0f << 1.0f << 0;
        // QTest compares floats with a tolerance that would accept 1.000001 as 1, so the signal
        // count of 0 is what really tells this row apart.
        QTest::newRow("within float noise of 1") << 1.000001f << 1.0f << 0;
    }
    void playbackRateClamps()
    {
        QFETCH(float, rate);
        AudioEngine e;
        QSignalSpy spy(&e, &AudioEngine::playbackRateChanged);
        e.setPlaybackRate(rate);
        QTEST(e.playbackRate(), "stored");
        QTEST(int(spy.count()), "signals");
    }

    void playStartsFromZeroAtTheEndAndReturnsOnStop()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(48000, 0.1f, 0.1f));
        AudioEngine e;
        e.setTrackSource(&doc);
        e.seekTime(1.0); // exactly the end
        QStringList order = recordSignals(e, [&] { e.play(); });
        // The playhead jumps from 48000 back to 0 here, yet timeChanged is not among the signals.
        QCOMPARE(order, QStringList({"totalTime", "state", "playbackStarted"}));
        QCOMPARE(e.playheadFrame(), qint64(0));
        QCOMPARE(e.totalTime(), 1.0);

        // The stop() that follows must leave the playhead at 0.25, because the next play() takes
        // its return point from there.
        e.seekTime(0.25);
        e.stop();
        e.setReturnPlayheadOnStop(true);
        e.play();
        // Seeking during playback does not move the return point: stop() goes back to 0.25 s,
        // frame 12000, where play() began, and not to 0.75.
        e.seekTime(0.75);
        order = recordSignals(e, [&] { e.stop(); });
        QCOMPARE(order, QStringList({"time", "playbackStopped", "levels", "state"}));
        QCOMPARE(e.playheadFrame(), qint64(12000));
        QCOMPARE(e.currentTime(), 0.25);
        QCOMPARE(recordSignals(e, [&] { e.stop(); }), QStringList()); // already stopped
    }

    void recordSignalOrders()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(48000, 0.1f, 0.1f));
        doc.tracks[0].armed = true;
        AudioEngine e;
        e.setTrackSource(&doc);
        e.play();
        // Recording from playback first goes through a full stop, hence two state signals: one for
        // leaving playback, one for entering recording.
        QCOMPARE(recordSignals(e, [&] { e.record(); }),
                 QStringList({"playbackStopped", "levels", "state", "state", "recordingStarted"}));
        QCOMPARE(recordSignals(e, [&] { e.record(); }), QStringList()); // already recording
        QCOMPARE(recordSignals(e, [&] { e.play(); }), QStringList());
        // The new length and position are announced before recordingStopped, so a slot connected
        // to that signal runs after both. The playbackStopped signal is absent, since a take was
        // ended.
        QCOMPARE(recordSignals(e, [&] { e.stop(); }),
                 QStringList({"totalTime", "time", "recordingStopped", "levels", "state"}));
    }

    void playWithoutMaterialStaysStopped()
    {
        FakeTrackSource doc;
        doc.addTrack();
        AudioEngine e;
        e.setTrackSource(&doc);
        // QTest fails the function if this exact text is not logged, so the message is part of
        // what is checked.
        QTest::ignoreMessage(QtDebugMsg, "[AudioEngine] Nada que reproducir (pistas vacías)");
        QCOMPARE(recordSignals(e, [&] { e.play(); }), QStringList({"totalTime"}));
        QCOMPARE(e.state(), AudioEngine::Stopped);
    }

    void tickMetersRiseAtOnceAndDecay_data()
    {
        QTest::addColumn<QList<float>>("peaks"); // per tick, < 0 means none pending
        QTest::addColumn<QList<float>>("levels");
        // A tick without a new peak keeps 0.85 of the level: 0.8 * 0.85 = 0.68, then 0.68 * 0.85 =
        // 0.578.
        QTest::newRow("rise then decay") << QList<float>{0.8f, -1, -1} << QList<float>{0.8f, 0.68f, 0.578f};
        // A peak below the current level is mixed in by the remaining 0.15: 0.8 * 0.85 + 0.4 *
        // 0.15 = 0.74.
        QTest::newRow("smaller peak blends") << QList<float>{0.8f, 0.4f} << QList<float>{0.8f, 0.74f};
    }
    void tickMetersRiseAtOnceAndDecay()
    {
        QFETCH(QList<float>, peaks);
        QFETCH(QList<float>, levels);
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(480000, 0, 0));
        doc.addTrack(FakeTrackSource::constant(480000, 0, 0));
        AudioEngine e;
        e.setTrackSource(&doc);
        e.play();
        for (int i = 0; i < peaks.size(); ++i) {
            if (peaks[i] >= 0) {
                // The right channel gets half the left, so swapped or merged channels would fail
                // the checks below.
                doc.tracks[0].clip = FakeTrackSource::constant(480000, peaks[i], peaks[i] / 2);
                doc.publish();
                // Mixing before the read-ahead has caught up with the published clip could meter
                // the old material.
                QVERIFY(e.waitForReadAhead(10000));
                float buf[2 * 64];
                e.playbackMix(buf, 64);
            }
            // Engine and test share a thread, so the slot runs before invokeMethod returns and the
            // levels can be read straight away.
            QMetaObject::invokeMethod(&e, "onUpdateTimer");
            QVERIFY(std::fabs(e.masterLeftLevel() - levels[i]) < 1e-5f);
            QVERIFY(std::fabs(e.masterRightLevel() - levels[i] / 2) < 1e-5f);
        }
    }

    void displayedTimeNeverPassesWhatWasMixed()
    {
        FakeTrackSource doc;
        doc.addTrack(FakeTrackSource::constant(480000, 0.1f, 0.1f));
        AudioEngine e;
        e.setTrackSource(&doc);
        e.play();
        float buf[2 * 1024];
        e.playbackMix(buf, 1024); // clock: 0 .. 1024
        QMetaObject::invokeMethod(&e, "onUpdateTimer");
        const double first = e.currentTime();
        // The block lasts 1024 / 48000 s, about 21 ms. After 5 ms the time is still moving inside
        // it; the 30 ms wait below outlasts it, and the time must halt at the block's end.
        QTest::qWait(5);
        QMetaObject::invokeMethod(&e, "onUpdateTimer");
        QVERIFY(e.currentTime() > first);
        QTest::qWait(30);
        QMetaObject::invokeMethod(&e, "onUpdateTimer");
        QCOMPARE(e.currentTime(), 1024.0 / 48000.0);

        // A seek while playing shows at once, though the last block's stamp
        // says otherwise; the next block's stamp takes over from there.
        e.seekTime(2.0);
        QMetaObject::invokeMethod(&e, "onUpdateTimer");
        QCOMPARE(e.currentTime(), 2.0);
        e.playbackMix(buf, 1024);
        QTest::qWait(30);
        QMetaObject::invokeMethod(&e, "onUpdateTimer");
        // The block mixed after the seek starts at 2.0 s, frame 96000, so its end is the new
        // limit.
        QCOMPARE(e.currentTime(), (96000.0 + 1024.0) / 48000.0);
    }

    void masterSettingsAndTheirSignals_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("stored");
        QTest::addColumn<int>("comp");
        QTest::addColumn<int>("limiter");
        QTest::newRow("ratio clamps and still signals") << "ratio" << 0.5f << 1.0f << 1 << 0;
        QTest::newRow("attack clamps") << "attack" << 0.0f << 0.1f << 1 << 0;
        QTest::newRow("release clamps") << "release" << 0.2f << 1.0f << 1 << 0;
        QTest::newRow("threshold unclamped") << "compThreshold" << -90.0f << -90.0f << 1 << 0;
        // A fresh engine already holds -1 here, so nothing changes and nothing is signalled.
        QTest::newRow("limiter same value is silent") << "limiterThreshold" << -1.0f << -1.0f << 0 << 0;
        QTest::newRow("limiter new value") << "limiterThreshold" << -3.0f << -3.0f << 0 << 1;
    }
    void masterSettingsAndTheirSignals()
    {
        QFETCH(QString, setter);
        QFETCH(float, value);
        QFETCH(float, stored);
        AudioEngine e;
        QSignalSpy comp(&e, &AudioEngine::compChanged);
        QSignalSpy lim(&e, &AudioEngine::limiterChanged);
        QSignalSpy master(&e, &AudioEngine::masterFxChanged);
        // No row expects 0, so a setter name that matches none of the branches fails the
        // comparison.
        float got = 0;
        if (setter == "ratio") { e.setCompRatio(value); got = e.compRatio(); }
        if (setter == "attack") { e.setCompAttackMs(value); got = e.compAttackMs(); }
        if (setter == "release") { e.setCompReleaseMs(value); got = e.compReleaseMs(); }
        if (setter == "compThreshold") { e.setCompThresholdDb(value); got = e.compThresholdDb(); }
        if (setter == "limiterThreshold") { e.setLimiterThresholdDb(value); got = e.limiterThresholdDb(); }
        QCOMPARE(got, stored);
        QTEST(int(comp.count()), "comp");
        QTEST(int(lim.count()), "limiter");
        // Each change is announced once more through the general signal, whichever of the two
        // specific ones it raised.
        QCOMPARE(int(master.count()), comp.count() + lim.count());
    }

    void masterChainIsSeventeenDisabledEffectsInOrder()
    {
        AudioEngine e;
        QCOMPARE(e.masterChain.size(), 17);
        QCOMPARE(e.masterChain.first(), static_cast<MasterEffect*>(e.trimGain()));
        QCOMPARE(e.masterChain.at(13), static_cast<MasterEffect*>(e.autoDuck()));
        QCOMPARE(e.masterChain.last(), static_cast<MasterEffect*>(e.limiter()));
        QCOMPARE(e.activeMasterFxCount(), 0);
        QSignalSpy fx(&e, &AudioEngine::masterFxChanged);
        e.setLimiterEnabled(true);
        // Enabling twice must signal once, which also sets the count of 1 that the NaN check
        // relies on.
        e.setLimiterEnabled(true);
        QCOMPARE(fx.count(), 1);
        QCOMPARE(e.activeMasterFxCount(), 1);
        const float before = e.limiter()->thresholdDb();
        e.setLimiterThresholdDb(std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(fx.count(), 1); // NaN is refused: the value stays, nothing is signalled
        QCOMPARE(e.limiter()->thresholdDb(), before);
    }

    void monitoringTimerFollowsArmedTracks()
    {
        FakeTrackSource doc;
        doc.addTrack();
        AudioEngine e;
        e.setTrackSource(&doc);
        doc.tracks[0].armed = true;
        e.checkMonitoring();
        QVERIFY(e.isMonitoring() && e.isTimerActive());
        doc.tracks[0].armed = false;
        // A level left over from monitoring has to be cleared on disarming; with the timer
        // stopped, no later tick would bring it down.
        doc.tracks[0].levelL = 0.5f;
        e.checkMonitoring();
        QVERIFY(!e.isMonitoring() && !e.isTimerActive());
        QCOMPARE(doc.tracks[0].levelL, 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
