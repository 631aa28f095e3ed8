#include "AudioTestFiles.h"
#include "ChannelTones.h"
#include "ExportFixture.h"
#include "ExportReference.h"
#include "JobRunner.h"
#include "MasterChain.h"
#include "TrackFxChain.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr float kHalf = 0.70710677f;

QList<float> constant(qint64 frames, float left, float right)
{
    QList<float> s(frames * 2);
    for (qint64 f = 0; f < frames; ++f) {
        s[2 * f] = left;
        s[2 * f + 1] = right;
    }
    return s;
}

} // namespace

class TestExportMix : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void panLaw_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<float>("pan");
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        // Sources: stereo 0.5 | 0.25, mono 0.5.
        QTest::newRow("stereo centre") << 2 << 0.0f << 1.0f << 0.5f * kHalf << 0.25f * kHalf;
        QTest::newRow("stereo hard left") << 2 << -1.0f << 1.0f << 0.5f << 0.0f;
        QTest::newRow("stereo hard right") << 2 << 1.0f << 1.0f << 0.0f << 0.25f;
        QTest::newRow("stereo gain") << 2 << 0.0f << 0.5f << 0.25f * kHalf << 0.125f * kHalf;
        QTest::newRow("mono centre") << 1 << 0.0f << 1.0f << 0.5f * kHalf << 0.5f * kHalf;
        QTest::newRow("mono half right") << 1 << 0.5f << 1.0f << 0.5f * std::cos(0.375f * float(M_PI))
                                         << 0.5f * std::sin(0.375f * float(M_PI));
    }
    void panLaw()
    {
        QFETCH(int, channels);
        QFETCH(float, pan);
        QFETCH(float, gain);
        QFETCH(float, left);
        QFETCH(float, right);
        ExportFixture fx;
        fx.addTrack(channels == 2 ? constant(3000, 0.5f, 0.25f) : QList<float>(3000, 0.5f), channels);
        fx.model.updatePan(0, pan);
        fx.model.updateGain(0, gain);
        QList<float> out;
        int rate = 0, ch = 0;
        QVERIFY(fx.exporter.mixDown(out, rate, ch));
        QCOMPARE(rate, 48000);
        QCOMPARE(ch, 2);
        QCOMPARE(out.size(), 6000);
        for (qint64 f : {0, 1500, 2999}) {
            QVERIFY2(std::fabs(out[2 * f] - left) < 1e-6f, qPrintable(QString::number(out[2 * f])));
            QVERIFY2(std::fabs(out[2 * f + 1] - right) < 1e-6f, qPrintable(QString::number(out[2 * f + 1])));
        }
    }

    // Which tracks are heard, with tracks of 0.1, 0.2 and 0.4 (sums tell).
    void audibility_data()
    {
        QTest::addColumn<QList<bool>>("muted");
        QTest::addColumn<QList<bool>>("solo");
        QTest::addColumn<float>("sum");
        QTest::newRow("all") << QList<bool>{0, 0, 0} << QList<bool>{0, 0, 0} << 0.7f;
        QTest::newRow("one muted") << QList<bool>{0, 1, 0} << QList<bool>{0, 0, 0} << 0.5f;
        QTest::newRow("one soloed") << QList<bool>{0, 0, 0} << QList<bool>{1, 0, 0} << 0.1f;
        QTest::newRow("soloed and muted") << QList<bool>{0, 1, 0} << QList<bool>{1, 0, 0} << 0.1f;
        QTest::newRow("muted and soloed silences all") << QList<bool>{0, 1, 0} << QList<bool>{0, 1, 0} << 0.0f;
        QTest::newRow("all muted is silence") << QList<bool>{1, 1, 1} << QList<bool>{0, 0, 0} << 0.0f;
    }
    void audibility()
    {
        QFETCH(QList<bool>, muted);
        QFETCH(QList<bool>, solo);
        QFETCH(float, sum);
        ExportFixture fx;
        const float v[3] = {0.1f, 0.2f, 0.4f};
        for (int i = 0; i < 3; ++i) {
            fx.addTrack(constant(2000, v[i], v[i]));
            if (muted[i])
                fx.model.toggleMute(i);
            if (solo[i])
                fx.model.toggleSolo(i);
        }
        QList<float> out;
        int rate = 0, ch = 0;
        QVERIFY(fx.exporter.mixDown(out, rate, ch));
        QCOMPARE(out.size(), 4000);
        QVERIFY(std::fabs(out[1000] - sum * kHalf) < 1e-6f);
        QVERIFY(std::fabs(out[3999] - sum * kHalf) < 1e-6f);
    }

    void lengthAndClip()
    {
        ExportFixture fx;
        fx.addTrack(constant(1000, 1.5f, -3.0f));
        fx.addTrack(constant(5000, 0.3f, 0.3f));
        fx.model.toggleMute(1); // muted, yet it sets the length
        QList<float> out;
        int rate = 0, ch = 0;
        QVERIFY(fx.exporter.mixDown(out, rate, ch));
        QCOMPARE(out.size(), 10000);
        QCOMPARE(out[0], 1.0f);
        QCOMPARE(out[1], -1.0f);
        QCOMPARE(out[1999], -1.0f);
        for (qsizetype k = 2000; k < out.size(); ++k)
            QCOMPARE(out[k], 0.0f);
    }

    // A 5.1 file in the episode is exported folded by the downmix (fronts
    // on their sides, the centre and the surrounds at -3 dB, no LFE), then
    // by the equal-power pan.
    void wideFileExportsFolded()
    {
        using namespace channeltones;
        constexpr int C = 6;
        constexpr qint64 N = kRate;
        QTemporaryDir dir;
        ExportFixture fx;
        fx.addTrack({});
        QVERIFY(importToneFile(fx.model, 0, dir.path(), C, N));
        const QString out = dir.filePath("episode.wav");
        QVERIFY2(fx.exporter.exportToWAV(out), qPrintable(fx.exporter.lastError()));
        QList<float> exported;
        QVERIFY(testaudio::ffmpegDecode(out, &exported, 2));
        QCOMPARE(exported.size(), 2 * N);
        for (int side = 0; side < 2; ++side) {
            const QString wrong = foldMismatch(exported.constData(), 2, side, 0, N, C, kHalf);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }

    // A 5.1 file whose dialogue is on the centre alone: the export carries
    // it on each side at -3 dB below the centre, on top of the centred
    // track's equal-power pan; what sits on the LFE alone is not exported.
    void fiveOneDialogueExports_data()
    {
        QTest::addColumn<bool>("dialogue");
        QTest::newRow("dialogue on the centre") << true;
        QTest::newRow("LFE alone") << false;
    }
    void fiveOneDialogueExports()
    {
        QFETCH(bool, dialogue);
        using namespace channeltones;
        constexpr qint64 N = 2 * kRate;
        QTemporaryDir dir;
        const QString file = writeFiveOne(dir.path(), QStringLiteral("wav"), dialogue, N);
        QVERIFY(!file.isEmpty());
        ExportFixture fx;
        fx.addTrack({});
        QVERIFY(fx.model.importAudioFile(0, file, 0.0));
        QTRY_COMPARE_WITH_TIMEOUT(fx.model.clipsOf(0).size(), 1, 20000);
        int rate = 0, channels = 0;
        const QList<float> source = fx.model.trackSourceSamples(0, 0, &rate, &channels);
        QCOMPARE(channels, 6);
        const QString out = dir.filePath("episode.wav");
        QVERIFY2(fx.exporter.exportToWAV(out), qPrintable(fx.exporter.lastError()));
        QList<float> exported;
        QVERIFY(testaudio::ffmpegDecode(out, &exported, 2));
        QCOMPARE(exported.size(), 2 * N);
        for (int side = 0; side < 2; ++side) {
            if (!dialogue) {
                float peak = 0.0f;
                for (qint64 f = 0; f < N; ++f)
                    peak = std::max(peak, std::fabs(exported[2 * f + side]));
                QVERIFY2(peak < 1e-4f, qPrintable(QString("side %1 peaks at %2").arg(side).arg(peak)));
                continue;
            }
            const double db = levelDb(exported.constData() + side, 2, source.constData() + 2, 6, N)
                              - 20.0 * std::log10(double(kHalf));
            QVERIFY2(std::fabs(db - 20.0 * std::log10(M_SQRT1_2)) < 0.05,
                     qPrintable(QString("side %1: %2 dB").arg(side).arg(db)));
        }
    }

    void failures()
    {
        ExportManager bare;
        QList<float> out;
        int rate = 0, ch = 0;
        QVERIFY(!bare.mixDown(out, rate, ch));
        QCOMPARE(bare.lastError(), QStringLiteral("Sin modelo de pistas"));

        ExportFixture fx;
        QVERIFY(!fx.exporter.mixDown(out, rate, ch));
        QCOMPARE(fx.exporter.lastError(), QStringLiteral("No hay pistas"));
        fx.addTrack({});
        fx.addTrack({});
        QVERIFY(!fx.exporter.mixDown(out, rate, ch));
        QCOMPARE(fx.exporter.lastError(), QStringLiteral("Ninguna pista contiene audio"));
        QCOMPARE(rate, 48000);
        QCOMPARE(ch, 2);
    }

    // The tracks' chains and auto-ducks and the master stages, run side by
    // side in stretches by the exporter, give what one straight pass gives.
    void chainsMatchStraightPass_data()
    {
        QTest::addColumn<bool>("masterDuck");
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("soloed");
        QTest::newRow("master duck onto a dry track") << true << 0 << 2 << -1;
        QTest::newRow("master duck onto a chained track") << true << 0 << 1 << -1;
        QTest::newRow("control equals target") << true << 1 << 1 << -1;
        QTest::newRow("negative control") << true << -1 << 2 << -1;
        QTest::newRow("master duck off") << false << 0 << 2 << -1;
        QTest::newRow("unsoloed key resets the ducks") << true << 0 << 1 << 1;
    }
    void chainsMatchStraightPass()
    {
        QFETCH(bool, masterDuck);
        QFETCH(int, control);
        QFETCH(int, target);
        QFETCH(int, soloed);
        ExportFixture fx;
        // Lengths cross the stretches at odd places, and end mid-block.
        fx.addTrack(bursts(200'000, 0.5f));
        fx.addTrack(tone(230'003, 0.3f, 110.0, 1), 1);
        fx.addTrack(tone(150'017, 0.2f, 660.0));
        fx.addTrack(bursts(70'001, 0.25f));
        TrackFxChain* c0 = fx.model.trackFxChain(0);
        c0->highPassFilter->setCutoffHz(120.0f);
        c0->highPassFilter->setEnabled(true);
        c0->compressor->setThresholdDb(-24.0f);
        c0->compressor->setRatio(4.0f);
        c0->compressor->setEnabled(true);
        c0->limiter->setEnabled(true);
        TrackFxChain* c1 = fx.model.trackFxChain(1);
        c1->autoDuck->setControlTrack(0);
        c1->autoDuck->setThresholdDb(-40.0f);
        c1->autoDuck->setEnabled(true);
        c1->equalizer->setLowGainDb(4.0f);
        c1->equalizer->setEnabled(true);
        TrackFxChain* c3 = fx.model.trackFxChain(3);
        c3->autoDuck->setControlTrack(1);
        c3->autoDuck->setEnabled(true); // the only effect of its chain
        fx.engine.compressor()->setEnabled(true);
        fx.engine.autoDuck()->setControlTrack(control);
        fx.engine.autoDuck()->setTargetTrack(target);
        fx.engine.autoDuck()->setThresholdDb(-40.0f);
        fx.engine.autoDuck()->setEnabled(masterDuck);
        if (soloed >= 0)
            fx.model.toggleSolo(soloed);

        QList<float> out;
        int rate = 0, ch = 0;
        QVERIFY(fx.exporter.mixDown(out, rate, ch));
        const QList<float> ref = referenceMix(fx.model, fx.engine);
        QCOMPARE(out.size(), ref.size());
        float worst = 0.0f;
        for (qsizetype k = 0; k < out.size(); ++k)
            worst = std::max(worst, std::fabs(out[k] - ref[k]));
        QVERIFY2(worst < 1e-5f, qPrintable(QString::number(worst)));
    }

    void progress_data()
    {
        QTest::addColumn<bool>("muteMiddle");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("three tracks") << false << QList<int>{0, 25, 45, 65, 65, 70, 78, 100};
        QTest::newRow("tracks 0 and 2") << true << QList<int>{0, 25, 65, 65, 70, 78, 100};
    }
    void progress()
    {
        QFETCH(bool, muteMiddle);
        ExportFixture fx;
        for (int i = 0; i < 3; ++i)
            fx.addTrack(tone(300'000, 0.1f));
        fx.model.trackFxChain(0)->compressor->setEnabled(true);
        if (muteMiddle)
            fx.model.toggleMute(1);
        QTemporaryDir dir;
        QSignalSpy progress(&fx.exporter, &ExportManager::exportProgress);
        QSignalSpy finished(&fx.exporter, &ExportManager::exportFinished);
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("p.wav")));
        QList<int> values;
        for (const QList<QVariant>& a : progress)
            values << a.at(0).toInt();
        QTEST(values, "values");
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(2).toString(), QString());
    }

    // What arrives in the export's local loop (a queued edit, a timer, a
    // programmatic second export) cannot change what is being exported.
    void nothingChangesDuringTheExport()
    {
        ExportFixture fx;
        for (int i = 0; i < 3; ++i)
            fx.addTrack(bursts(400'000, 0.2f + 0.1f * i));
        fx.model.trackFxChain(2)->compressor->setEnabled(true);
        QTemporaryDir dir;
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("before.wav")));

        bool edited = false;
        bool second = true;
        QString secondError;
        connect(&fx.exporter, &ExportManager::exportProgress, &fx.exporter, [&](int p) {
            if (p != 25 || edited)
                return;
            edited = true;
            fx.model.clearAudio(1);
            fx.model.updateGain(2, 0.0f);
            second = fx.exporter.exportToWAV(dir.filePath("second.wav"));
            secondError = fx.exporter.lastError();
        });
        QSignalSpy finished(&fx.exporter, &ExportManager::exportFinished);
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("during.wav")));
        QVERIFY(edited);
        QVERIFY(!second);
        QCOMPARE(secondError, QStringLiteral("Ya hay una exportación en curso"));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(fx.exporter.lastError(), QString());
        QVERIFY(!QFileInfo::exists(dir.filePath("second.wav")));
        QCOMPARE(readAll(dir.filePath("during.wav")), readAll(dir.filePath("before.wav")));
        // The edits themselves went through.
        QCOMPARE(fx.model.trackFrameCount(1), qint64(0));
    }

    // An export asked for while a de-click works on a track waits for it
    // and exports what the de-click left: the file the same as one exported
    // after a de-click made at once.
    void exportWaitsForTheEditUnderWay()
    {
        QList<float> material = tone(96'000, 0.3f);
        material.append(constant(48'000, 0.0f, 0.0f));
        material[2 * 120'000] = material[2 * 120'000 + 1] = 0.9f;
        QTemporaryDir dir;
        {
            ExportFixture at;
            at.addTrack(material);
            QVERIFY(at.model.deClickSelection(0, 0.0, 3.0, -30.0f, 0.5) > 0);
            QVERIFY(at.exporter.exportToWAV(dir.filePath("declicked.wav")));
        }
        ExportFixture fx;
        fx.addTrack(material);
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("clicky.wav")));
        fx.model.setJobRunner(fx.exporter.jobRunner());
        QStringList order;
        connect(&fx.model, &TrackModel::deClickDone, this, [&order] { order << "declicked"; });
        connect(&fx.exporter, &ExportManager::exportFinished, this, [&order] { order << "exported"; });
        QSignalSpy refused(fx.exporter.jobRunner(), &JobRunner::refused);
        QCOMPARE(fx.model.deClickSelection(0, 0.0, 3.0, -30.0f, 0.5), -1);
        QVERIFY2(fx.exporter.exportToWAV(dir.filePath("waited.wav")), qPrintable(fx.exporter.lastError()));
        QCOMPARE(order, (QStringList{"declicked", "exported"}));
        QCOMPARE(refused.count(), 0);
        QVERIFY(readAll(dir.filePath("declicked.wav")) != readAll(dir.filePath("clicky.wav")));
        QCOMPARE(readAll(dir.filePath("waited.wav")), readAll(dir.filePath("declicked.wav")));
    }

    // Listening and exporting end in one master chain: a setting made the
    // way the scene makes it, through the engine's property, is what the
    // exported mix gets, whichever way the exporter was handed the chain.
    void masterChainIsSharedWithPlayback_data()
    {
        QTest::addColumn<bool>("chainGiven");
        QTest::addColumn<bool>("engineGiven");
        QTest::addColumn<float>("expected");
        QTest::newRow("chain, as start-up") << true << false << 0.25f;
        QTest::newRow("engine alone") << false << true << 0.25f;
        QTest::newRow("chain and engine") << true << true << 0.25f;
        QTest::newRow("neither") << false << false << 0.5f;
    }
    void masterChainIsSharedWithPlayback()
    {
        QFETCH(bool, chainGiven);
        QFETCH(bool, engineGiven);
        QFETCH(float, expected);
        MasterChain master;
        AudioEngine engine(&master);
        TrackModel model;
        engine.setTrackModel(&model);
        ExportManager exporter;
        exporter.setTrackModel(&model);
        if (chainGiven)
            exporter.setMasterChain(&master);
        if (engineGiven)
            exporter.setAudioEngine(&engine);
        model.addTrack(QStringLiteral("T"));
        const QList<float> samples = constant(4000, 0.5f, 0.5f);
        model.addClipRaw(0, model.addSourceToTrack(0, samples, 48000, 2), 0, 0, 4000);
        model.updatePan(0, -1.0f); // equal power, hard left: 0.5 on the left

        auto* trim = engine.property("trimGain").value<TrimGainEffect*>();
        QCOMPARE(trim, master.trimGain());
        trim->setEnabled(true);
        trim->setGainDb(20.0f * std::log10(0.5f));
        QCOMPARE(engine.activeMasterFxCount(), 1);

        QList<float> out;
        int rate = 0, ch = 0;
        QVERIFY(exporter.mixDown(out, rate, ch));
        QCOMPARE(out.size(), 8000);
        QVERIFY2(std::fabs(out[2000] - expected) < 1e-4f, qPrintable(QString::number(out[2000])));
    }

    // Playback runs the same effect objects on the output thread.
    void playbackStopsBeforeTheMix()
    {
        ExportFixture fx;
        fx.addTrack(tone(48'000, 0.3f));
        fx.engine.play();
        QVERIFY(fx.engine.isPlaying());
        QTemporaryDir dir;
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("x.wav")));
        QVERIFY(!fx.engine.isPlaying());
    }
};

QTEST_GUILESS_MAIN(TestExportMix)
#include "tst_exportmix.moc"
