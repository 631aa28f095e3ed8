#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "DiskPressure.h"
#include "PipeWireBackend.h"
#include "Sanitizers.h"
#include "TakeWitness.h"
#include "TrackModel.h"
#include "TrackModelProbe.h"

#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

// Takes from virtual sources of the private PipeWire session of
// scripts/test.sh, each compared frame for frame with pw-record of its source
// at the same time: whatever the GUI thread does and however busy the machine
// is, a take keeps every frame the server delivered. Skipped without a
// session.
using namespace takewitness;

namespace {

// Generous: a loaded machine delivers its seconds late.
constexpr int kHoldDeadlineMs = 60000;

constexpr int kWaitMs = 20000;

struct Takes
{
    TrackModel model;
    AudioEngine engine;
    CoreAudioManager mgr;
    std::vector<std::unique_ptr<CountedSource>> sources;
    QList<int> tracks; // the armed tracks, one source each

    explicit Takes(PipeWireBackend* backend) : mgr(nullptr, backend)
    {
        engine.setTrackModel(&model);
        mgr.setTrackModel(&model);
        mgr.setAudioEngine(&engine);
    }
    ~Takes()
    {
        engine.stop();
        mgr.stopAll();
    }

    bool start(const QString& folder, const QString& tag, int seconds)
    {
        for (int i = 0; i < tracks.size(); ++i) {
            sources.push_back(std::make_unique<CountedSource>(
                QStringLiteral("rv-tst-%1-%2-%3").arg(tag).arg(i).arg(QCoreApplication::applicationPid()), folder,
                seconds));
            if (!sources.back()->start())
                return false;
        }
        for (int i = 0; i < tracks.size(); ++i) {
            const QString name = sources[size_t(i)]->name();
            if (!QTest::qWaitFor([&] { return mgr.deviceChannelCount(name) == 2; }, kWaitMs))
                return false;
            model.updateInputDevice(tracks[i], name, name);
        }
        if (!mgr.start())
            return false;
        for (int t : std::as_const(tracks))
            model.setArmed(t, true);
        // Each input already delivers its counter.
        return QTest::qWaitFor(
            [&] {
                return std::all_of(tracks.begin(), tracks.end(), [&](int t) { return model.getTrackLevelLeft(t) > 0; });
            },
            kWaitMs);
    }

    // Every take against its witness; the witnesses end here.
    QList<Verdict> verdicts()
    {
        QList<Verdict> out;
        for (int i = 0; i < tracks.size(); ++i) {
            sources[size_t(i)]->stopWitness();
            int rate = 0, channels = 0;
            const int t = tracks[i];
            out << compare(model.trackSourceSamples(t, model.trackSourceCount(t) - 1, &rate, &channels),
                           sources[size_t(i)]->witness());
        }
        return out;
    }
};

QString gaps(const Count& c)
{
    QStringList out;
    for (const auto& g : c.gaps)
        out << QStringLiteral("%1+%2").arg(g.first).arg(g.second);
    return out.join(QLatin1Char(' '));
}

QString describe(const Verdict& v)
{
    return QStringLiteral("gaps [%1] witness gaps [%2]; ").arg(gaps(v.take), gaps(v.witness)) + QStringLiteral("take kept %1 (from %2 to %3), missing %4, repeated %5, foreign %6; witness kept %7, "
                          "missing %8, repeated %9, foreign %10; %11 frames of the witness not in the take (%12 more where the "
                          "witness glitched)")
        .arg(v.take.kept)
        .arg(v.take.first)
        .arg(v.take.last)
        .arg(v.take.missing)
        .arg(v.take.repeated)
        .arg(v.take.foreign)
        .arg(v.witness.kept)
        .arg(v.witness.missing)
        .arg(v.witness.repeated)
        .arg(v.witness.foreign)
        .arg(v.lostBeyondWitness())
        .arg(v.lostNearWitnessGlitches);
}

} // namespace

class TestTakesUnderLoad : public QObject
{
    Q_OBJECT
    std::unique_ptr<PipeWireBackend> backend;
    QTemporaryDir dir;

    // One round of eight takes of 20 s with one spinning process per core,
    // each take against its witness.
    void busyTakes(const QString& tag, QList<Verdict>* verdicts)
    {
        Takes rig(backend.get());
        for (int i = 0; i < 8; ++i) {
            rig.model.addTrack(QStringLiteral("Voz %1").arg(i + 1));
            rig.tracks << i;
        }
        QVERIFY(rig.start(dir.path(), tag, 40));
        BusyCores busy(std::max(1, QThread::idealThreadCount()));
        QVERIFY(busy.count() > 0);
        rig.engine.record();
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine.samplesRecorded() >= 20 * 48000, 3 * kHoldDeadlineMs);
        rig.engine.stop();
        busy.stop();
        *verdicts = rig.verdicts();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        if (pwtest::sinkName().isEmpty())
            QSKIP("no private PipeWire session (RV_PW_SINK unset); run through scripts/test.sh");
        backend = std::make_unique<PipeWireBackend>();
        if (!backend->isConnected())
            QSKIP("PipeWire server not reachable");
    }

    // The GUI thread holds the document for seconds at a time, as a long
    // edit of another track does, twice during the take.
    void takesKeepEveryFrameWhileTheDocumentIsHeld()
    {
        Takes rig(backend.get());
        rig.model.addTrack(QStringLiteral("Editada"));
        const int src = rig.model.addSourceToTrack(0, pwtest::tone(60 * 48000, 220, 0.2f), 48000, 2);
        rig.model.addClipRaw(0, src, 0, 0, 60 * 48000);
        for (int i = 1; i <= 3; ++i) {
            rig.model.addTrack(QStringLiteral("Voz %1").arg(i));
            rig.tracks << i;
        }
        QVERIFY(rig.start(dir.path(), QStringLiteral("held"), 40));
        rig.engine.record();
        // A second of each take before, between and after two holds of the
        // document, each held until the input has delivered three seconds
        // past it (an input that waited for the lock never would).
        const auto recordedPast = [&rig](qint64 frames) {
            const qint64 target = rig.engine.samplesRecorded() + frames;
            return [&rig, target] { return rig.engine.samplesRecorded() >= target; };
        };
        for (int hold = 0; hold < 2; ++hold) {
            const auto second = recordedPast(48000);
            QTRY_VERIFY_WITH_TIMEOUT(second(), kHoldDeadlineMs);
            const auto held = recordedPast(3 * 48000);
            TrackModelProbe::mutex(rig.model)->lock();
            QElapsedTimer deadline;
            deadline.start();
            while (!held() && deadline.elapsed() < kHoldDeadlineMs)
                QThread::yieldCurrentThread();
            TrackModelProbe::mutex(rig.model)->unlock();
            QVERIFY2(held(), "the input stopped while the document was held");
        }
        const auto last = recordedPast(48000);
        QTRY_VERIFY_WITH_TIMEOUT(last(), kHoldDeadlineMs);
        rig.engine.stop();
        // The takes ran under the sanitizer's checks; what they kept is a
        // real-time figure of the instrumented input path, several times
        // slower than the program's, beside an uninstrumented witness.
        RV_SKIP_UNDER_SANITIZER("its verdicts compare real-time capture by instrumented code with an uninstrumented witness");
        const QList<Verdict> verdicts = rig.verdicts();
        for (const Verdict& v : verdicts) {
            // The take spans both holds.
            QVERIFY2(v.take.kept > 8 * 48000, qPrintable(describe(v)));
            QVERIFY2(v.witness.kept > 0, qPrintable(describe(v)));
            QVERIFY2(v.lostBeyondWitness() == 0 && v.repeatedBeyondWitness() == 0, qPrintable(describe(v)));
        }
    }

    // Eight takes of 20 s with one spinning process per core: the input
    // keeps what pw-record keeps of the same source.
    void eightTakesKeepWhatTheWitnessKeepsWithEveryCoreBusy()
    {
        QList<Verdict> verdicts;
        busyTakes(QStringLiteral("busy"), &verdicts);
        if (QTest::currentTestFailed())
            return;
        // The takes ran under the sanitizer's checks; what they kept is a
        // real-time figure of the instrumented input path, several times
        // slower than the program's, beside an uninstrumented witness.
        RV_SKIP_UNDER_SANITIZER("its verdicts compare real-time capture by instrumented code with an uninstrumented witness");
        const auto kept = [](const Verdict& v) {
            return v.take.kept > 10 * 48000 && v.lostBeyondWitness() == 0 && v.repeatedBeyondWitness() == 0;
        };
        // A spell of the server's own trouble on a shared machine can fall on
        // one of its clients and spare another for a while, so a round that
        // lost frames beside a witness that kept them is taken once more, and
        // the second counts. An input that loses frames of its own, by
        // waiting or by a ring too small, loses them in every round.
        if (!std::all_of(verdicts.begin(), verdicts.end(), kept)) {
            for (const Verdict& v : std::as_const(verdicts)) {
                if (!kept(v))
                    qInfo("first round: %s", qPrintable(describe(v)));
            }
            busyTakes(QStringLiteral("busy-again"), &verdicts);
            if (QTest::currentTestFailed())
                return;
        }
        for (const Verdict& v : std::as_const(verdicts)) {
            QVERIFY2(v.take.kept > 10 * 48000, qPrintable(describe(v)));
            QVERIFY2(v.lostBeyondWitness() == 0 && v.repeatedBeyondWitness() == 0, qPrintable(describe(v)));
        }
    }

    // Eight takes while a file of gigabytes is written beside them, as a
    // save or a backup writes one, and the page cache of it and of the takes'
    // recovery copies (the takes' own buffers are memory with no file
    // behind) is dropped again and again: the input threads never wait for
    // the disk (not one major page fault while they record), and the takes
    // keep every frame their witnesses keep.
    void eightTakesNeverWaitForABusyDisk()
    {
        Takes rig(backend.get());
        for (int i = 0; i < 8; ++i) {
            rig.model.addTrack(QStringLiteral("Voz %1").arg(i + 1));
            rig.tracks << i;
        }
        QVERIFY(rig.start(dir.path(), QStringLiteral("disk"), 100));
        const QString recovery =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recovery");
        rig.engine.setRecordingFaultCounting(true);
        rig.engine.record();
        DiskPressure disk(dir.filePath(QStringLiteral("busy.raw")), qint64(3) << 30, {recovery});
        // Until the file is written (at most a minute of take on a slow
        // disk), and ten seconds of take at least.
        const qint64 least = 10 * 48000, most = 60 * 48000;
        QTRY_VERIFY_WITH_TIMEOUT((disk.done() || rig.engine.samplesRecorded() >= most)
                                     && rig.engine.samplesRecorded() >= least,
                                 2 * kHoldDeadlineMs);
        rig.engine.stop();
        const qint64 written = disk.written();
        const int drops = disk.drops();
        disk.stop();
        const AudioEngine::RecordingFaults f = rig.engine.recordingFaults();
        rig.engine.setRecordingFaultCounting(false);
        qInfo("%s", qPrintable(QStringLiteral("%1 MB written beside the takes, the cache dropped %2 times; input "
                                              "threads: %3 major and %4 minor page faults in %5 blocks; keeper: %6 "
                                              "major, %7 minor, longest pass %8 ms")
                                   .arg(written >> 20)
                                   .arg(drops)
                                   .arg(f.inputMajor)
                                   .arg(f.inputMinor)
                                   .arg(f.inputBlocks)
                                   .arg(f.keeperMajor)
                                   .arg(f.keeperMinor)
                                   .arg(double(f.keeperLongestPassNs) / 1e6, 0, 'f', 1)));
        QVERIFY(!disk.failed());
        QVERIFY(f.inputBlocks > 0);
        QCOMPARE(f.inputMajor, 0);
        RV_SKIP_UNDER_SANITIZER("its verdicts compare real-time capture by instrumented code with an uninstrumented witness");
        const QList<Verdict> verdicts = rig.verdicts();
        for (const Verdict& v : verdicts) {
            QVERIFY2(v.take.kept >= least / 2, qPrintable(describe(v)));
            QVERIFY2(v.lostBeyondWitness() == 0 && v.repeatedBeyondWitness() == 0, qPrintable(describe(v)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTakesUnderLoad)
#include "tst_takesunderload.moc"
