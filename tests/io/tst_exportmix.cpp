/*
 * Runs whole exports and bare mixdowns over generated documents and compares samples, files and
 * signals with worked values, with a straight reference pass or with an earlier export of the same
 * document. Calls to the exporter block, yet signals, timers and queued calls are delivered
 * meanwhile, which is how several tests act in the middle of an export. Where edits, the history
 * and an export have to take turns, they are given the exporter's own job runner. What callbacks
 * see is kept in locals and checked once the export has returned.
 */
#include "AudioTestFiles.h"
#include "ChannelTones.h"
#include "EncoderGate.h"
#include "ExportFixture.h"
#include "ExportReference.h"
#include "JobRunner.h"
#include "MasterChain.h"
#include "TrackFxChain.h"
#include "UndoManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The cosine and sine of 45 degrees, about -3 dB: the gain of each side at centre pan. Expected
// values of centred tracks carry it as a factor.
constexpr float kHalf = 0.70710677f;

QList<float> constant(qint64 frames, float left, float right)
{
    // Separate levels for the two sides let a test notice swapped or blended channels.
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
    // Points QStandardPaths at its test locations, so that paths taken from it do not lead to the
    // user's own settings and data.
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
        // The pan angle is (pan + 1) x 45 degrees; left is scaled by its cosine and right by its
        // sine. Hard left gives 1 and 0, so the right channel of a stereo source is dropped and
        // not folded into the left.
        QTest::newRow("stereo hard left") << 2 << -1.0f << 1.0f << 0.5f << 0.0f;
        QTest::newRow("stereo hard right") << 2 << 1.0f << 1.0f << 0.0f << 0.25f;
        QTest::newRow("stereo gain") << 2 << 0.0f << 0.5f << 0.25f * kHalf << 0.125f * kHalf;
        QTest::newRow("mono centre") << 1 << 0.0f << 1.0f << 0.5f * kHalf << 0.5f * kHalf;
        // Half right is 67.5 degrees, or 0.375 pi: 0.5 x 0.383 = 0.191 on the left and 0.5 x 0.924
        // = 0.462 on the right.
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
        // The first, a middle and the last frame, so that a ramp or a gap at either end would show
        // as well.
        for (qint64 f : {0, 1500, 2999}) {
            QVERIFY2(std::fabs(out[2 * f] - left) < 1e-6f, qPrintable(QString::number(out[2 * f])));
            QVERIFY2(std::fabs(out[2 * f + 1] - right) < 1e-6f, qPrintable(QString::number(out[2 * f + 1])));
        }
    }

    // Which tracks are heard, with tracks of 0.1, 0.2 and 0.4 (sums tell).
    void audibility_data()
    {
        // The three levels add up differently for every subset of the tracks, so one sample tells
        // which were mixed: 0.5 can only be tracks 0 and 2.
        QTest::addColumn<QList<bool>>("muted");
        QTest::addColumn<QList<bool>>("solo");
        QTest::addColumn<float>("sum");
        QTest::newRow("all") << QList<bool>{0, 0, 0} << QList<bool>{0, 0, 0} << 0.7f;
        QTest::newRow("one muted") << QList<bool>{0, 1, 0} << QList<bool>{0, 0, 0} << 0.5f;
        QTest::newRow("one soloed") << QList<bool>{0, 0, 0} << QList<bool>{1, 0, 0} << 0.1f;
        QTest::newRow("soloed and muted") << QList<bool>{0, 1, 0} << QList<bool>{1, 0, 0} << 0.1f;
        // Solo does not lift a mute, and one solo shuts out the tracks without one, so nothing is
        // left to hear.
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
        // Silence from muted tracks is a mix like any other: the call succeeds and gives the full
        // length. Tracks that hold no audio make it fail instead, see failures().
        QVERIFY(fx.exporter.mixDown(out, rate, ch));
        QCOMPARE(out.size(), 4000);
        // Sample 1000 lies on the left and 3999 is the last one on the right. With all three
        // tracks both read 0.7 x 0.707, about 0.495.
        QVERIFY(std::fabs(out[1000] - sum * kHalf) < 1e-6f);
        QVERIFY(std::fabs(out[3999] - sum * kHalf) < 1e-6f);
    }

    void lengthAndClip()
    {
        ExportFixture fx;
        // At centre pan these levels become 1.06 and -2.12, both beyond full scale, so each side
        // has to be held at its limit.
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
        // Track 0 ends with sample 1999. The remaining 4000 frames belong to the muted track alone
        // and have to be exact zeros.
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
        // The import goes on after the call has returned; the appearance of its clip is the sign
        // that the source can be read.
        QTRY_COMPARE_WITH_TIMEOUT(fx.model.clipsOf(0).size(), 1, 20000);
        int rate = 0, channels = 0;
        const QList<float> source = fx.model.trackSourceSamples(0, 0, &rate, &channels);
        // The source keeps its six channels, as the fold is made on the way out, so the centre can
        // still be read from it as the reference level.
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
                // 1e-4 of full scale is -80 dB, which leaves room for rounding in the file and the
                // decoder.
                QVERIFY2(peak < 1e-4f, qPrintable(QString("side %1 peaks at %2").arg(side).arg(peak)));
                continue;
            }
            // Channel 2 of the six is the centre. The export lies about 6.02 dB below it, half
            // from the fold and half from the pan; taking off the pan's -3.01 dB leaves the fold's
            // -3.01 dB to compare.
            const double db = levelDb(exported.constData() + side, 2, source.constData() + 2, 6, N)
                              - 20.0 * std::log10(double(kHalf));
            QVERIFY2(std::fabs(db - 20.0 * std::log10(M_SQRT1_2)) < 0.05,
                     qPrintable(QString("side %1: %2 dB").arg(side).arg(db)));
        }
    }

    void failures()
    {
        // No model, a model without tracks and tracks without audio are told apart by their
        // messages. The texts are compared word for word, so rewording one in the exporter means
        // changing it here too.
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
        // The format is known to the caller even though the mix has failed.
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
        // The index of the one track to solo, or -1 to leave them all unsoloed.
        QTest::addColumn<int>("soloed");
        QTest::newRow("master duck onto a dry track") << true << 0 << 2 << -1;
        QTest::newRow("master duck onto a chained track") << true << 0 << 1 << -1;
        // In this row the track that keys the master duck is also the one it lowers. In the next
        // the key is no track index at all. The exporter and the reference have to treat both
        // cases alike.
        QTest::newRow("control equals target") << true << 1 << 1 << -1;
        QTest::newRow("negative control") << true << -1 << 2 << -1;
        QTest::newRow("master duck off") << false << 0 << 2 << -1;
        // Only track 1 is soloed. Track 0, which keys both the duck in track 1's chain and the
        // master duck of this row, is therefore not heard.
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
        // Track 3 is keyed by track 1, which is itself ducked under track 0, so the tracks hang
        // together through two links and not just one.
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
        // The reference reads the same model and engine after the mix has run, so the mix must
        // leave their settings as it found them.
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
        // The tracks' figures fit 5 + 60 x (i + 1) / 3, which gives 25, 45 and 65. Muting track 1
        // takes out its 45 and leaves track 2 at 65, so a figure goes by the place among all
        // tracks, not among the audible ones. The lists are compared whole and in order, the
        // repeated 65 included.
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
        // The file to compare with is made from the same fixture before anything is changed.
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("before.wav")));

        bool edited = false;
        // Starts as true, so the later check for a refusal cannot pass unless the second export
        // was really asked for.
        bool second = true;
        QString secondError;
        connect(&fx.exporter, &ExportManager::exportProgress, &fx.exporter, [&](int p) {
            // 25 is the figure of the first of three tracks, so the edits to tracks 1 and 2 land
            // before those tracks have been reported. The flag keeps a repeated report from making
            // them again.
            if (p != 25 || edited)
                return;
            edited = true;
            fx.model.clearAudio(1);
            fx.model.updateGain(2, 0.0f);
            second = fx.exporter.exportToWAV(dir.filePath("second.wav"));
            // Read at once, because the outer export leaves lastError empty when it succeeds and
            // the message would be gone by then.
            secondError = fx.exporter.lastError();
        });
        QSignalSpy finished(&fx.exporter, &ExportManager::exportFinished);
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("during.wav")));
        QVERIFY(edited);
        QVERIFY(!second);
        QCOMPARE(secondError, QStringLiteral("Ya hay una exportación en curso"));
        // A refused export sends no finished signal; the one counted here belongs to the outer
        // export.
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
        // The click sits at frame 120000, 2.5 seconds in, within the second of silence that
        // follows two seconds of tone.
        material[2 * 120'000] = material[2 * 120'000 + 1] = 0.9f;
        QTemporaryDir dir;
        {
            ExportFixture at;
            at.addTrack(material);
            // Without a job runner the repair is made inside the call, which returns a positive
            // result. With one, as further down, the call returns -1 and deClickDone follows when
            // the work is over.
            QVERIFY(at.model.deClickSelection(0, 0.0, 3.0, -30.0f, 0.5) > 0);
            QVERIFY(at.exporter.exportToWAV(dir.filePath("declicked.wav")));
        }
        ExportFixture fx;
        fx.addTrack(material);
        // The same material with its click left in. It must differ from the repaired file, or the
        // equality at the end would prove nothing.
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("clicky.wav")));
        // The model has to share the exporter's runner before the de-click starts: through it the
        // export learns of the work under way and takes its turn afterwards.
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
        // With neither, the exporter has no way to the engine's trim, and the samples keep their
        // 0.5.
        QTest::newRow("neither") << false << false << 0.5f;
    }
    void masterChainIsSharedWithPlayback()
    {
        QFETCH(bool, chainGiven);
        QFETCH(bool, engineGiven);
        QFETCH(float, expected);
        MasterChain master;
        // The chain is declared before the engine that works on it, so it is also destroyed after
        // it.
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

        // The effect is fetched by property name and has to be the very object in the chain.
        // Setting a copy would leave the exported level at 0.5.
        auto* trim = engine.property("trimGain").value<TrimGainEffect*>();
        QCOMPARE(trim, master.trimGain());
        trim->setEnabled(true);
        // 20 log10 0.5 is -6.02 dB, which takes the 0.5 on the left down to the expected 0.25.
        trim->setGainDb(20.0f * std::log10(0.5f));
        QCOMPARE(engine.activeMasterFxCount(), 1);

        QList<float> out;
        int rate = 0, ch = 0;
        QVERIFY(exporter.mixDown(out, rate, ch));
        QCOMPARE(out.size(), 8000);
        QVERIFY2(std::fabs(out[2000] - expected) < 1e-4f, qPrintable(QString::number(out[2000])));
    }

    // The window stays the user's while an export runs. With the mix held
    // part-way by its encoder, the user starts playback (whose output thread
    // runs the tracks' and the master's own effects) or records a take on a
    // track the export mixes, changes those effects, writes silence into
    // samples the export holds and makes an edit through the history; a long
    // operation is refused naming the export. The file is the export of the
    // document as it stood when the export started.
    void userGoesOnDuringTheExport_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::newRow("playing") << false;
        QTest::newRow("recording") << true;
    }
    void userGoesOnDuringTheExport()
    {
        QFETCH(bool, recording);
        constexpr qint64 kFrames = 40 * 48000;
        // The mix has 1,920,000 frames of two floats, 15,360,000 bytes, so the gate holds it after
        // 7,680,000 bytes, 20 seconds into the material.
        EncoderGate gate(kFrames / 2 * 2 * qint64(sizeof(float))); // half the mix
        QVERIFY(gate.ok());
        // The gate's folder goes first, so that its encoder is found before an installed one; the
        // old PATH follows, so that other programs can still be found.
        ScopedPath path(QFile::encodeName(gate.binDir()) + ':' + qgetenv("PATH"));
        ExportFixture fx;
        for (int i = 0; i < 3; ++i)
            fx.addTrack(bursts(kFrames, 0.25f + 0.1f * i));
        fx.model.trackFxChain(2)->compressor->setEnabled(true);
        fx.model.trackFxChain(1)->autoDuck->setEnabled(true);
        fx.model.trackFxChain(1)->autoDuck->setControlTrack(0);
        MasterChain* master = fx.engine.masterEffects();
        master->compressor()->setEnabled(true);
        master->autoDuck()->setEnabled(true);
        master->autoDuck()->setControlTrack(2);
        master->autoDuck()->setTargetTrack(0);
        QTemporaryDir dir;
        const QVariantMap flac{{QStringLiteral("format"), QStringLiteral("flac")}};
        // Opened before the call, which blocks until the file is done: nothing would open the gate
        // while this first export runs.
        gate.open();
        QVERIFY2(fx.exporter.exportWithOptions(dir.filePath("before.flac"), flac), qPrintable(fx.exporter.lastError()));

        JobRunner* runner = fx.exporter.jobRunner();
        // The exporter, the model and the history share one runner. That is what lets a long edit
        // be refused, by the name of the running job, while the export occupies it.
        fx.model.setJobRunner(runner);
        UndoManager undo;
        undo.setTrackModel(&fx.model);
        undo.setJobRunner(runner);
        QSignalSpy editRefused(&undo, &UndoManager::editRefused);
        QSignalSpy refused(runner, &JobRunner::refused);
        // Both are shared between this thread and the output thread. The flag asks the thread to
        // end, and the counter tells how many blocks it has handled.
        std::atomic<bool> done{false};
        std::atomic<int> heard{0};
        std::thread output;
        // Filled in by the callbacks and checked after the output thread is joined. A failing
        // QVERIFY returns from the function it stands in: within a lambda it would not stop the
        // test, and before the join it would destroy a running std::thread, which ends the
        // process. The -1 shows when the edits were never reached.
        struct
        {
            bool exporting = false, playing = false, stillExporting = false, outputRan = false;
            int editsRefused = -1;
        } seen;
        QTimer watch;
        // A default-built deadline counts as expired, so it has to be set before the first tick of
        // the timer. When its 20 seconds run out the gate opens even if no output was heard, and
        // the test fails instead of hanging.
        QDeadlineTimer outputDeadline;
        // The output thread has played a while beside the held export: the
        // encoder goes on.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (heard.load() < 20 && !outputDeadline.hasExpired())
                return;
            watch.stop();
            seen.outputRan = heard.load() >= 20;
            // Read before the gate opens, since afterwards the export could be over at any moment.
            seen.stillExporting = fx.exporter.isExporting();
            gate.open();
        });
        bool acted = false;
        connect(&fx.exporter, &ExportManager::exportProgress, this, [&](int p) {
            if (p != 0 || acted)
                return;
            acted = true;
            // Once the export's turn has come and its work runs.
            QTimer::singleShot(0, this, [&] {
                seen.exporting = fx.exporter.isExporting();
                if (recording) {
                    // Armed before recording starts, so that the take goes to track 0, one of
                    // those being exported.
                    fx.model.setArmed(0, true);
                    fx.engine.record();
                    seen.playing = fx.engine.isRecording();
                    // The input thread's blocks, a tone: some four seconds,
                    // which the take's ring holds however fast they come.
                    output = std::thread([&] {
                        const QList<float> block = tone(1024, 0.3f, 500.0);
                        // 200 blocks of 1024 frames are 204,800 frames, about 4.27 seconds. The
                        // length check at the end counts on all of them having gone in before done
                        // is set.
                        while (!done.load() && heard.load() < 200) {
                            fx.engine.onAudioInput(0, block.constData(), 1024);
                            heard.fetch_add(1);
                        }
                    });
                } else {
                    fx.engine.play();
                    seen.playing = fx.engine.isPlaying();
                    output = std::thread([&] {
                        std::vector<float> b(2 * 1024);
                        while (!done.load()) {
                            fx.engine.playbackMix(b.data(), 1024);
                            // Silent blocks do not count, so reaching 20 shows that the tracks'
                            // sound came through and not merely that the loop was turning.
                            if (std::any_of(b.begin(), b.end(), [](float v) { return v != 0.0f; }))
                                heard.fetch_add(1);
                        }
                    });
                }
                // These changes go to the live effects, among them some that were already enabled
                // when the export started. Any of them reaching the export would alter its samples
                // and show in the file comparison.
                fx.model.trackFxChain(2)->compressor->setRatio(12.0f);
                fx.model.trackFxChain(0)->trimGain->setEnabled(true);
                fx.model.trackFxChain(0)->trimGain->setGainDb(-12.0f);
                fx.model.trackFxChain(1)->autoDuck->setDuckAmountDb(-35.0f);
                master->limiter()->setEnabled(true);
                master->limiter()->setThresholdDb(-14.0f);
                master->autoDuck()->setDuckAmountDb(-30.0f);
                fx.model.clearRegion(1, 1.0, 35.0);
                undo.setGain(2, 0.3f);
                // Taken between the two edits made through the history: the gain change must have
                // been accepted, while the normalisation that follows is the long operation
                // expected to be refused.
                seen.editsRefused = int(editRefused.count());
                undo.normalizeTrack(2, -3.0);
                outputDeadline.setRemainingTime(20000);
                watch.start(10);
            });
        });
        const bool exported = fx.exporter.exportWithOptions(dir.filePath("during.flac"), flac);
        // The playback loop ends on this flag alone, so it has to be set before the join, or the
        // join would wait for good. Both come before the first check that could leave the
        // function.
        done = true;
        if (output.joinable())
            output.join();
        QVERIFY2(exported, qPrintable(fx.exporter.lastError()));
        QVERIFY(seen.exporting);
        QVERIFY(seen.playing);
        QVERIFY2(seen.outputRan, "the output played beside the export");
        QVERIFY2(seen.stillExporting, "what the user did landed while the export ran");
        QCOMPARE(seen.editsRefused, 0);
        QCOMPARE(refused.count(), 1);
        QVERIFY2(refused.at(0).at(0).toString().contains(QStringLiteral("«Exportando episodio…»")),
                 qPrintable(refused.at(0).at(0).toString()));
        const QByteArray before = readAll(dir.filePath("before.flac"));
        // Two files with next to nothing in them could also be equal, so the reference has to have
        // some substance first.
        QVERIFY(before.size() > 100'000);
        QVERIFY2(readAll(dir.filePath("during.flac")) == before, "the export is the document as it started");
        // What the user did stays done.
        QCOMPARE(fx.model.trackFxChain(2)->compressor->ratio(), 12.0f);
        QVERIFY(master->limiter()->isEnabled());
        QCOMPARE(fx.model.mixerSnapshot(2).gain, 0.3f);
        // Stopping ends the take, which the checks below then find as source 1 of track 0, with
        // 200 x 1024 x 2 = 409,600 samples.
        fx.engine.stop();
        if (recording) {
            // The take is on its track, after the source the export mixed.
            QCOMPARE(fx.model.trackSourceCount(0), 2);
            int rate = 0, channels = 0;
            QCOMPARE(fx.model.trackSourceSamples(0, 1, &rate, &channels).size(), qsizetype(200 * 1024 * 2));
        }
    }

    // The window's display of the running job shows the export's own
    // figure: from the start of its work, each report of the export is the
    // runner's progress of it.
    void progressReachesTheRunner()
    {
        ExportFixture fx;
        for (int i = 0; i < 3; ++i)
            fx.addTrack(tone(400'000, 0.1f));
        JobRunner* runner = fx.exporter.jobRunner();
        QList<int> reported;
        QList<double> shown;
        connect(&fx.exporter, &ExportManager::exportProgress, this, [&](int p) { reported << p; });
        connect(runner, &JobRunner::progressChanged, this, [&] {
            // Changes that come under another job's label or with a negative figure are left out,
            // so the first value kept is the 0 at the start of the export's work.
            if (runner->label() == QStringLiteral("Exportando episodio…") && runner->progress() >= 0.0)
                shown << runner->progress();
        });
        QTemporaryDir dir;
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("p.wav")));
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.first(), 0.0);
        // The runner holds a fraction where the export reports whole percent: 0.25 has to match a
        // reported 25.
        for (double v : std::as_const(shown))
            QVERIFY2(reported.contains(qRound(v * 100)), qPrintable(QString::number(v)));
        // The runner's last figure is 65, where the tracks are done. The 70, 78 and 100 that
        // progress() expects after it are not shown through the runner.
        QCOMPARE(qRound(shown.last() * 100), 65);
    }

    // An export renders from a quiet transport: playback stops as it starts.
    void playbackStopsBeforeTheMix()
    {
        ExportFixture fx;
        fx.addTrack(tone(48'000, 0.3f));
        fx.engine.play();
        // Without this check the last one would also pass if playback had never begun.
        QVERIFY(fx.engine.isPlaying());
        QTemporaryDir dir;
        QVERIFY(fx.exporter.exportToWAV(dir.filePath("x.wav")));
        QVERIFY(!fx.engine.isPlaying());
    }
};

QTEST_GUILESS_MAIN(TestExportMix)
#include "tst_exportmix.moc"
