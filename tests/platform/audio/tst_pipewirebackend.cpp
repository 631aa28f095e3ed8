/*
 * Runs a real PipeWire backend through its listings, its change events and its output and input
 * units. The slots share one backend, which init() builds on first need and keeps, so later tests
 * reuse the same connection; the test without a server builds its own. Each unit is set up in one
 * order: device, format, callback, initialize, start. Its callbacks get a probe struct as context
 * and fill it while the test waits, which is why the probes use atomics or a mutex.
 */
#include "AudioDeviceUnit.h"
#include "PipeWireBackend.h"
#include "PipeWireTestSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

// Runs against the private PipeWire session that scripts/test.sh starts
// (scripts/services/pipewire.sh); without one every test skips.
namespace {

using namespace pwtest;

// Searches the current device list afresh on each call, so a test can poll it until a node appears
// or goes. The result 0 means not found.
AudioDeviceHandle findUid(PipeWireBackend& b, const QString& uid)
{
    for (AudioDeviceHandle h : b.devices()) {
        if (b.deviceUid(h) == uid)
            return h;
    }
    return 0;
}

// Counts events by kind. The counters are atomic so that a listener may run on another thread
// while the test reads them.
struct Events
{
    std::atomic<int> list{0};
    std::atomic<int> defaultOutput{0};
};

// One function serves both registrations and tells them apart by the event. Other kinds of event
// leave the counters alone.
void onEvent(AudioHardwareEvent e, void* ctx)
{
    auto* ev = static_cast<Events*>(ctx);
    if (e == AudioHardwareEvent::DeviceList)
        ++ev->list;
    else if (e == AudioHardwareEvent::DefaultOutput)
        ++ev->defaultOutput;
}

// What the render callback did, plus one knob the other way: the test sets sleepMs to stretch a
// callback, and inside is true for as long as that callback runs.
struct OutputProbe
{
    std::atomic<qint64> frames{0};
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<int> sleepMs{0};
};

// Raises inside first and lowers it last, so the counting and the sleep both fall between the two.
// A stop that returned in mid-callback would therefore find inside still set.
int renderSilence(void* ctx, AudioBufferSet* io, quint32 frames)
{
    auto* p = static_cast<OutputProbe*>(ctx);
    p->inside = true;
    std::memset(io->buffers[0].data, 0, io->buffers[0].bytes);
    p->frames += frames;
    ++p->calls;
    if (const int ms = p->sleepMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    p->inside = false;
    return 0;
}

// The unit pointer has to be set before the unit starts, because the callback pulls its samples
// through it. The mutex guards left alone; the scratch buffers are used by nothing but the
// callback.
struct InputProbe
{
    AudioDeviceUnit* unit = nullptr;
    std::mutex mutex;
    std::vector<float> left;
    std::vector<float> scratchL, scratchR;
};

int captureInput(void* ctx, quint32 frames)
{
    auto* p = static_cast<InputProbe*>(ctx);
    // The scratch buffers grow to the largest block seen and never shrink. They can be longer than
    // this block, so the copy below takes just the first frames samples.
    if (p->scratchL.size() < frames) {
        p->scratchL.resize(frames);
        p->scratchR.resize(frames);
    }
    // One mono float buffer per channel, with its size in bytes: a block of 256 frames gives 1024
    // bytes each.
    AudioChannelBuffer bufs[2] = {{1, frames * 4, p->scratchL.data()}, {1, frames * 4, p->scratchR.data()}};
    AudioBufferSet set{2, bufs};
    // The callback brings only a frame count; the samples are fetched here. If that fails nothing
    // is appended, so stale scratch data never reaches the recording.
    if (p->unit->render(frames, &set) == 0) {
        std::lock_guard lock(p->mutex);
        p->left.insert(p->left.end(), p->scratchL.begin(), p->scratchL.begin() + frames);
    }
    return 0;
}

} // namespace

class TestPipeWireBackend : public QObject
{
    Q_OBJECT
    std::unique_ptr<PipeWireBackend> b;

private slots:
    // The variable is needed only while the constructor connects. It is removed straight after, so
    // that the shared backend built by a later init() reaches the real server.
    void withoutAServerTheListsAreEmpty()
    {
        qputenv("PIPEWIRE_REMOTE", "rv-no-such-server");
        // Together these two lines ask for exactly one warning with this prefix: the first
        // swallows one and fails the test if it never comes, the second fails on whatever else is
        // warned.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[PipeWire\\] ")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        PipeWireBackend none;
        qunsetenv("PIPEWIRE_REMOTE");
        QVERIFY(!none.isConnected());
        QVERIFY(none.devices().isEmpty());
        QCOMPARE(none.defaultDevice(AudioDirection::Output), 0u);
        QVERIFY(!none.unitsAvailable());
        QVERIFY(!none.createUnit(AudioDirection::Output));
    }

    // Qt Test calls this before each test function, and a skip here skips that function only. The
    // test without a server leaves early because it needs neither the session nor the shared
    // backend.
    void init()
    {
        if (QTest::currentTestFunction() == QLatin1String("withoutAServerTheListsAreEmpty"))
            return;
        if (sinkName().isEmpty() || sourceName().isEmpty())
            QSKIP("no private PipeWire session (RV_PW_SINK/RV_PW_SOURCE unset); run through scripts/test.sh");
        if (!b)
            b = std::make_unique<PipeWireBackend>();
        if (!b->isConnected())
            QSKIP("PipeWire server not reachable");
    }

    void listsTheTestNodes()
    {
        const AudioDeviceHandle sink = findUid(*b, sinkName());
        const AudioDeviceHandle source = findUid(*b, sourceName());
        QVERIFY(sink != 0);
        QVERIFY(source != 0);
        QCOMPARE(b->deviceName(sink), QStringLiteral("ReziVarivo Test Sink"));
        QCOMPARE(b->deviceName(source), QStringLiteral("ReziVarivo Test Source"));
        QCOMPARE(b->deviceManufacturer(sink), QString()); // a null node has no device
        QCOMPARE(b->channelCount(sink, AudioDirection::Output), 2);
        QCOMPARE(b->channelCount(sink, AudioDirection::Input), 0);
        QCOMPARE(b->channelCount(source, AudioDirection::Input), 2);
        QCOMPARE(b->channelCount(source, AudioDirection::Output), 0);
        QCOMPARE(b->defaultDevice(AudioDirection::Output), sink);
        QCOMPARE(b->defaultDevice(AudioDirection::Input), source);
        double rate = 0;
        QVERIFY(b->nominalRate(sink, &rate));
        QCOMPARE(rate, 48000.0);
        // Handles are serials: a fresh connection sees the same ones.
        PipeWireBackend again;
        QCOMPARE(findUid(again, sinkName()), sink);
    }

    // The server and the session manager act in their own time, so each change made through a
    // command-line tool is polled for up to five seconds instead of being checked at once.
    void hotPlugAndDefaultChangeReachTheListeners()
    {
        Events ev;
        QVERIFY(b->addListener(AudioHardwareEvent::DeviceList, onEvent, &ev));
        QVERIFY(b->addListener(AudioHardwareEvent::DefaultOutput, onEvent, &ev));
        const QString name = QStringLiteral("rv-tst-hotplug");
        QProcess creator; // the node lives as long as this pw-cli runs
        creator.start(QStringLiteral("pw-cli"), {});
        QVERIFY(creator.waitForStarted());
        creator.write(QStringLiteral("create-node adapter { factory.name=support.null-audio-sink node.name=%1 "
                                     "node.description=Hotplug media.class=Audio/Sink audio.channels=1 "
                                     "audio.position=[ MONO ] }\n").arg(name).toUtf8());
        // Polling also keeps the event loop running, which QProcess uses to send the buffered
        // command to pw-cli.
        QTRY_VERIFY_WITH_TIMEOUT(findUid(*b, name) != 0, 5000);
        QVERIFY(ev.list.load() > 0);
        const AudioDeviceHandle h = findUid(*b, name);
        // Polled apart from the node itself, since the channel count may become known later than
        // the name.
        QTRY_COMPARE_WITH_TIMEOUT(b->channelCount(h, AudioDirection::Output), 1, 5000);

        // This key holds the wanted sink; the session manager derives the actual default from it,
        // and that is what the backend is asked for next.
        QVERIFY(run(QStringLiteral("pw-metadata"), {QStringLiteral("0"), QStringLiteral("default.configured.audio.sink"),
                                                    QStringLiteral("{ \"name\": \"%1\" }").arg(name),
                                                    QStringLiteral("Spa:String:JSON")}));
        QTRY_COMPARE_WITH_TIMEOUT(b->defaultDevice(AudioDirection::Output), h, 5000);
        QVERIFY(ev.defaultOutput.load() > 0);

        // Taken before the node goes, so that the events from its creation can't satisfy the check
        // after its removal.
        const int before = ev.list.load();
        creator.closeWriteChannel();
        creator.kill();
        creator.waitForFinished();
        QTRY_COMPARE_WITH_TIMEOUT(findUid(*b, name), 0u, 5000);
        QVERIFY(ev.list.load() > before);
        // Puts the session's own sink back as the default for whatever runs next. The exit status
        // is not looked at, as the wait below shows whether the change took hold.
        run(QStringLiteral("pw-metadata"), {QStringLiteral("0"), QStringLiteral("default.configured.audio.sink"),
                                            QStringLiteral("{ \"name\": \"%1\" }").arg(sinkName()),
                                            QStringLiteral("Spa:String:JSON")});
        QTRY_COMPARE_WITH_TIMEOUT(b->defaultDevice(AudioDirection::Output), findUid(*b, sinkName()), 5000);
        b->removeListener(AudioHardwareEvent::DeviceList, onEvent, &ev);
        b->removeListener(AudioHardwareEvent::DefaultOutput, onEvent, &ev);
    }

    void outputPullsAtTheDevicePaceAndStopsSynchronously()
    {
        OutputProbe probe;
        auto unit = b->createUnit(AudioDirection::Output);
        QVERIFY(unit);
        QVERIFY(unit->setDevice(findUid(*b, sinkName())));
        QVERIFY(unit->setFormat({48000, 2, true}));
        QVERIFY(unit->setRenderCallback(renderSilence, &probe));
        QVERIFY(unit->initialize());
        QVERIFY(unit->start());
        QTRY_VERIFY_WITH_TIMEOUT(probe.calls.load() > 0, 3000);
        // Counting begins after the first callback, so the start-up time doesn't lower the rate.
        // For example, 48128 frames in 1.002 s give about 48032 per second, well within the
        // limits.
        const qint64 f0 = probe.frames.load();
        QElapsedTimer t;
        t.start();
        QTest::qWait(1000);
        const double rate = double(probe.frames.load() - f0) / (double(t.nsecsElapsed()) * 1e-9);
        QVERIFY2(rate > 40000 && rate < 56000, qPrintable(QString::number(rate)));

        // With 15 ms spent in each callback, the poll can catch one in progress and call stop() in
        // the middle of it. stop() has to wait for that callback, or inside would still be true.
        probe.sleepMs = 15;
        QTRY_VERIFY_WITH_TIMEOUT(probe.inside.load(), 2000);
        unit->stop();
        QVERIFY(!probe.inside.load());
        // Read after stop(), so it must hold still for the next 100 ms. The restart below then has
        // to push the count past it.
        const int calls = probe.calls.load();
        QTest::qWait(100);
        QCOMPARE(probe.calls.load(), calls);
        // And it starts again.
        probe.sleepMs = 0;
        QVERIFY(unit->start());
        QTRY_VERIFY_WITH_TIMEOUT(probe.calls.load() > calls, 3000);
    }

    void inputReceivesAToneFromTheVirtualSource()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("tone.wav"));
        // 72000 frames at 48 kHz are 1.5 s of tone, enough for the quarter second skipped and the
        // half second judged below.
        QVERIFY(writeWav(wav, tone(72000, 1000, 0.5f)));
        InputProbe probe;
        auto unit = b->createUnit(AudioDirection::Input);
        probe.unit = unit.get();
        const AudioDeviceHandle source = findUid(*b, sourceName());
        double rate = 0;
        QVERIFY(b->nominalRate(source, &rate));
        QVERIFY(unit->setDevice(source));
        QVERIFY(unit->setFormat({rate, 2, false}));
        QVERIFY(unit->setInputCallback(captureInput, &probe));
        QVERIFY(unit->initialize());
        QVERIFY(unit->start());
        // Returns once the player has exited, so the whole tone has been sent before the unit is
        // stopped.
        QVERIFY(playIntoSource(wav, QStringLiteral("rv-tst-tone")));
        unit->stop();
        std::vector<float> got;
        {
            std::lock_guard lock(probe.mutex);
            got = probe.left;
        }
        // Find the loud part and count zero crossings over it: 1 kHz.
        float peak = 0;
        for (float v : got)
            peak = std::max(peak, std::fabs(v));
        QVERIFY2(peak > 0.3f && peak < 0.7f, qPrintable(QString::number(peak)));
        // Skips the silence recorded before the player was linked: the tone starts at the first
        // sample that reaches 0.1.
        qsizetype first = 0;
        while (first < qsizetype(got.size()) && std::fabs(got[size_t(first)]) < 0.1f)
            ++first;
        // The player is wired into the source while it already plays; count
        // from a quarter second into the tone, past that moment.
        first += 12000;
        const qsizetype span = 24000; // 0.5 s
        QVERIFY(first + span < qsizetype(got.size()));
        // A busy machine may make the graph skip a cycle now and then, which
        // leaves a short gap in what arrives: the tone is judged by the spacing
        // of its zero crossings, which a gap upsets only where it falls, rather
        // than by their number over the span.
        std::vector<qsizetype> crossings;
        // A crossing is a change of sign between neighbours, with zero counted as positive, so a
        // sample of exactly zero can't produce two crossings.
        for (qsizetype i = first + 1; i < first + span; ++i) {
            if ((got[size_t(i - 1)] < 0) != (got[size_t(i)] < 0))
                crossings.push_back(i);
        }
        // At 48000 Hz a 1 kHz tone changes sign every 24 samples, so the span of 24000 holds about
        // 1000 crossings.
        const double halfPeriod = rate / 2000.0;
        int regular = 0;
        // One sample of slack covers crossings that fall between two samples. With 1000 crossings
        // there are 999 distances, and at least 970 of them must fit.
        for (size_t k = 1; k < crossings.size(); ++k)
            regular += std::abs(double(crossings[k] - crossings[k - 1]) - halfPeriod) <= 1.0;
        const QString seen = QStringLiteral("%1 crossings, %2 a half period apart").arg(crossings.size()).arg(regular);
        QVERIFY2(crossings.size() > 800 && crossings.size() < 1020, qPrintable(seen));
        QVERIFY2(regular >= 0.97 * double(crossings.size() - 1), qPrintable(seen));
    }
};

QTEST_GUILESS_MAIN(TestPipeWireBackend)
#include "tst_pipewirebackend.moc"
