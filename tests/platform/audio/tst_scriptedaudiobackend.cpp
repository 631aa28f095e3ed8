/*
 * Drives an audio backend whose devices, failures, input signal and timing are all set by the
 * test, so no sound hardware is needed. Devices are declared first and units are then opened on
 * them. In most tests sound moves only when the test pumps it: an output pump calls the render
 * callback and keeps what it wrote, an input pump calls the input callback, which fetches its
 * samples with render(). The last test leaves the pace to the realtime driver instead.
 */
#include "AudioDeviceUnit.h"
#include "ScriptedAudioBackend.h"

#include <QTest>

#include <atomic>
#include <thread>

using Call = ScriptedAudioBackend::Call;

namespace {

// Derives the name from the handle, so handle 3 is called "Dev 3". A direction with 0 channels is
// one the device doesn't offer.
ScriptedAudioBackend::Device device(AudioDeviceHandle h, const char* uid, int in, int out, double rate = 48000)
{
    ScriptedAudioBackend::Device d;
    d.handle = h;
    d.uid = QString::fromLatin1(uid);
    d.name = QStringLiteral("Dev %1").arg(h);
    d.manufacturer = QStringLiteral("Maker");
    d.inputChannels = in;
    d.outputChannels = out;
    d.rate = rate;
    return d;
}

// Remembers the thread it was made on, so it has to be created on the test's thread. Once foreign
// is set nothing clears it: a single call from elsewhere is enough.
struct Listened
{
    std::atomic<int> calls{0};
    std::atomic<bool> foreign{false};
    std::thread::id main = std::this_thread::get_id();
};

void listener(AudioHardwareEvent, void* ctx)
{
    auto* l = static_cast<Listened*>(ctx);
    ++l->calls;
    if (std::this_thread::get_id() != l->main)
        l->foreign = true;
}

// Writes a ramp that counts samples, not frames, and starts again at 0 on each call. The context
// is the bare call counter.
int renderRamp(void* ctx, AudioBufferSet* io, quint32 frames)
{
    auto* counter = static_cast<std::atomic<int>*>(ctx);
    const int ch = io->buffers[0].channels;
    auto* out = static_cast<float*>(io->buffers[0].data);
    for (quint32 i = 0; i < frames * quint32(ch); ++i)
        out[i] = float(i);
    ++*counter;
    return 0;
}

// Holds one list of samples per channel. The test must fill in unit and channels before starting
// the unit, since the callback relies on both.
struct Capture
{
    AudioDeviceUnit* unit = nullptr;
    int channels = 0;
    QList<QVector<float>> got;
    int errors = 0;
};

int captureInput(void* ctx, quint32 frames)
{
    auto* c = static_cast<Capture*>(ctx);
    QVector<QVector<float>> bufs(c->channels, QVector<float>(int(frames)));
    QVarLengthArray<AudioChannelBuffer, 8> list;
    // The channel vectors begin as shared copies of one vector. Calling the non-const data()
    // detaches each, so every channel gets memory of its own to be filled.
    for (auto& b : bufs)
        list.append(AudioChannelBuffer{1, frames * 4, b.data()});
    AudioBufferSet set{int(list.size()), list.data()};
    // A failed render is counted and its block dropped, yet the callback still returns 0, so later
    // blocks go on arriving.
    if (c->unit->render(frames, &set) != 0) {
        ++c->errors;
        return 0;
    }
    for (int ch = 0; ch < c->channels; ++ch) {
        if (c->got.size() <= ch)
            c->got.append(QVector<float>());
        c->got[ch] += bufs[ch];
    }
    return 0;
}

// Runs the whole set-up and stops at the first step that fails; the unit is then destroyed and the
// caller gets null. The counter is handed over by address and must outlive the unit.
std::unique_ptr<AudioDeviceUnit> openOutput(ScriptedAudioBackend& b, AudioDeviceHandle dev, int channels,
                                            std::atomic<int>* counter)
{
    auto u = b.createUnit(AudioDirection::Output);
    if (!u || !u->setDevice(dev) || !u->setFormat({48000, channels, true})
        || !u->setRenderCallback(renderRamp, counter) || !u->initialize() || !u->start())
        return nullptr;
    return u;
}

} // namespace

class TestScriptedAudioBackend : public QObject
{
    Q_OBJECT
private slots:
    void declaredDevicesAnswerQueries()
    {
        ScriptedAudioBackend b;
        auto d2 = device(7, "mic", 4, 0, 44100);
        // Makes the rate query fail although a rate of 44100 was declared.
        d2.rateReadable = false;
        b.setDevices({device(3, "spk", 0, 8), d2});
        b.setDefault(AudioDirection::Output, 3);
        QCOMPARE(b.devices(), QList<AudioDeviceHandle>({3, 7}));
        QCOMPARE(b.defaultDevice(AudioDirection::Output), 3u);
        QCOMPARE(b.defaultDevice(AudioDirection::Input), 0u);
        QCOMPARE(b.deviceUid(7), QStringLiteral("mic"));
        QCOMPARE(b.channelCount(3, AudioDirection::Output), 8);
        QCOMPARE(b.channelCount(3, AudioDirection::Input), 0);
        // An unknown handle is answered with 0 channels or an empty name, not with an error.
        QCOMPARE(b.channelCount(99, AudioDirection::Input), 0);
        QCOMPARE(b.deviceName(99), QString());
        double rate = 0;
        QVERIFY(!b.nominalRate(7, &rate));
        QVERIFY(b.nominalRate(3, &rate));
        QCOMPARE(rate, 48000.0);
    }

    void listenersFireOnAForeignThreadUntilRemoved()
    {
        ScriptedAudioBackend b;
        Listened l;
        QVERIFY(b.addListener(AudioHardwareEvent::DeviceList, listener, &l));
        b.fireFromForeignThread(AudioHardwareEvent::DefaultInput);
        QCOMPARE(l.calls.load(), 0);
        // Three calls are expected as soon as this returns, with no wait, so it has to come back
        // only after the listeners have run.
        b.fireFromForeignThread(AudioHardwareEvent::DeviceList, 3);
        QCOMPARE(l.calls.load(), 3);
        QVERIFY(l.foreign.load());
        b.removeListener(AudioHardwareEvent::DeviceList, listener, &l);
        b.fireFromForeignThread(AudioHardwareEvent::DeviceList);
        QCOMPARE(l.calls.load(), 3);
    }

    // One row for each step of opening a unit. The step travels as an int and is cast back in the
    // test.
    void injectedFailuresHitOnce_data()
    {
        QTest::addColumn<int>("call");
        QTest::newRow("find component") << int(Call::FindComponent);
        QTest::newRow("create") << int(Call::CreateUnit);
        QTest::newRow("set device") << int(Call::SetDevice);
        QTest::newRow("set format") << int(Call::SetFormat);
        QTest::newRow("set callback") << int(Call::SetCallback);
        QTest::newRow("initialize") << int(Call::Initialize);
        QTest::newRow("start") << int(Call::Start);
    }
    void injectedFailuresHitOnce()
    {
        QFETCH(int, call);
        ScriptedAudioBackend b;
        b.setDevices({device(1, "out", 0, 2)});
        std::atomic<int> counter{0};
        b.failCall(Call(call), 1);
        // An injected failure may show up in the availability query or in the opening; either way
        // first is false. The second attempt takes the same route and must succeed, which shows
        // that the failure was used up.
        const bool first = b.unitsAvailable() && openOutput(b, 1, 2, &counter) != nullptr;
        QVERIFY(!first);
        QVERIFY(b.unitsAvailable());
        auto unit = openOutput(b, 1, 2, &counter);
        QVERIFY(unit);
        QCOMPARE(b.units().last().running, true);
    }

    void outputsCaptureWhatWasRendered()
    {
        ScriptedAudioBackend b;
        b.setDevices({device(1, "out", 0, 3)});
        std::atomic<int> counter{0};
        auto unit = openOutput(b, 1, 3, &counter);
        QVERIFY(unit);
        QCOMPARE(b.pumpOutput(4), 1);
        // Four frames of three channels make twelve interleaved samples, so the ramp runs from 0
        // to 11.
        QCOMPARE(b.captured(1), QVector<float>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        unit->stop();
        QCOMPARE(b.pumpOutput(4), 0);
        unit.reset();
        QVERIFY(b.units().isEmpty());
    }

    void inputsDeliverTheGivenSignalThroughRender()
    {
        ScriptedAudioBackend b;
        b.setDevices({device(5, "in", 2, 0, 44100)});
        // The value encodes both channel and position: channel 1 at frame 5 gives 1005, so a
        // swapped channel or a lost frame shows in the numbers.
        b.setInputSignal(5, [](int ch, qint64 n) { return float(ch * 1000 + n); });
        Capture cap;
        auto unit = b.createUnit(AudioDirection::Input);
        cap.unit = unit.get();
        cap.channels = 2;
        QVERIFY(unit->setDevice(5));
        QVERIFY(unit->setFormat({44100, 2, false}));
        QVERIFY(unit->setInputCallback(captureInput, &cap));
        QVERIFY(unit->initialize());
        QVERIFY(unit->start());
        b.pumpInput(5, 3);
        // The failed block still uses up frames 3 and 4 of the signal, so the next one begins at 5
        // and each channel ends with a gap after its third sample.
        b.failCall(Call::Render, 1);
        b.pumpInput(5, 2); // dropped: render fails
        b.pumpInput(5, 2);
        QCOMPARE(cap.errors, 1);
        QCOMPARE(cap.got.value(0), QVector<float>({0, 1, 2, 5, 6}));
        QCOMPARE(cap.got.value(1), QVector<float>({1000, 1001, 1002, 1005, 1006}));
        // The buffer has no memory behind it, so render() must refuse before writing to it.
        AudioChannelBuffer buf{1, 16, nullptr};
        AudioBufferSet set{1, &buf};
        QVERIFY(unit->render(1, &set) != 0); // outside the callback
    }

    void realtimeDriverPacesAndStopIsSynchronous()
    {
        ScriptedAudioBackend b;
        b.setDevices({device(1, "out", 0, 2)});
        b.setCapturing(false);
        std::atomic<int> counter{0};
        auto unit = openOutput(b, 1, 2, &counter);
        // 480 frames at 48 kHz last 10 ms, so 200 ms should bring about 20 calls; 10 to 30 are
        // accepted to allow for uneven scheduling.
        b.startRealtime(480); // 10 ms blocks
        QTest::qWait(200);
        unit->stop();
        const int atStop = counter.load();
        QVERIFY2(atStop >= 10 && atStop <= 30, qPrintable(QString::number(atStop)));
        // Five block lengths, long enough for a callback that outlived stop() to show up in the
        // counter.
        QTest::qWait(50);
        QCOMPARE(counter.load(), atStop);
        b.stopRealtime();
    }
};

QTEST_GUILESS_MAIN(TestScriptedAudioBackend)
#include "tst_scriptedaudiobackend.moc"
