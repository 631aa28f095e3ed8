#include "AllocationCounter.h"
#include "AudioEngine.h"
#include "CoreAudioManager.h"
#include "CoreAudioOutputsModel.h"
#include "FakeTrackSource.h"
#include "ScriptedAudioBackend.h"
#include "ScriptedMicrophonePermission.h"
#include "TakeWitness.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <cmath>
#include <thread>

using Dev = ScriptedAudioBackend::Device;
using Call = ScriptedAudioBackend::Call;

namespace {

Dev dev(AudioDeviceHandle h, const QString& uid, const QString& name, const QString& maker, int in, int out,
        double rate = 48000)
{
    Dev d;
    d.handle = h;
    d.uid = uid;
    d.name = name;
    d.manufacturer = maker;
    d.inputChannels = in;
    d.outputChannels = out;
    d.rate = rate;
    return d;
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The witness's frame counter from frame `first` of a device on.
ScriptedAudioBackend::Signal counterFrom(qint64 first)
{
    return [first](int channel, qint64 n) {
        const qint64 v = first + n;
        return float(channel == 0 ? v % takewitness::kStep + 1 : v / takewitness::kStep + 1) / 32768.0f;
    };
}

QStringList column(const QAbstractItemModel& m, int role)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.data(m.index(r, 0), role).toString();
    return out;
}

// A studio: built-in speakers (default out), a built-in mic (default in), a
// four-channel interface at 44.1 kHz, an output-only monitor box.
struct Rig
{
    ScriptedAudioBackend backend;
    FakeTrackSource doc;
    AudioEngine engine;
    CoreAudioManager mgr{nullptr, &backend};

    Rig()
    {
        backend.setDevices({dev(10, "spk", "Altavoces", "Acme", 0, 2), dev(11, "mic", "Micrófono", "", 1, 0),
                            dev(12, "iface", "Quad 4", "Focus", 4, 4, 44100), dev(13, "mon", "Monitor 8", "", 0, 8)});
        backend.setDefault(AudioDirection::Output, 10);
        backend.setDefault(AudioDirection::Input, 11);
        mgr.setAudioEngine(&engine);
        mgr.setTrackSource(&doc);
        engine.setTrackSource(&doc);
    }
    QList<ScriptedAudioBackend::UnitInfo> units(AudioDirection d) const
    {
        QList<ScriptedAudioBackend::UnitInfo> out;
        for (const auto& u : backend.units())
            if (u.direction == d)
                out << u;
        return out;
    }
};

} // namespace

class TestCoreAudioManager : public QObject
{
    Q_OBJECT
private slots:
    void init() { QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false")); }

    void deviceRowsAndTheirTexts()
    {
        Rig rig;
        rig.backend.setDevices({
            dev(10, "spk", "Altavoces", "Acme", 0, 2), dev(11, "mic", "Micrófono", "", 1, 0),
            dev(12, "iface", "Focus Quad", "Focus", 2, 2), dev(14, "agg", "focus box", "Focus", 2, 2),
            dev(15, "", "Sin ID", "X", 2, 2), dev(16, "rv-nameless", "", "", 1, 0)});
        rig.mgr.refreshDevices();
        const auto& outs = *rig.mgr.outputsModel();
        QCOMPARE(column(rig.mgr, CoreAudioManager::DeviceIdRole), QStringList({"", "mic", "iface", "agg", "rv-nameless"}));
        QCOMPARE(column(rig.mgr, Qt::DisplayRole),
                 QStringList({"Entrada por defecto (Micrófono)", "Micrófono", "Focus Quad", "Focus - focus box",
                              "rv-nameless"}));
        QCOMPARE(column(rig.mgr, CoreAudioManager::DeviceNameRole).first(), QStringLiteral("default-input"));
        QCOMPARE(column(outs, CoreAudioOutputsModel::DeviceIdRole), QStringList({"", "spk", "iface", "agg"}));
        QCOMPARE(column(outs, CoreAudioOutputsModel::DeviceDescriptionRole).at(1), QStringLiteral("Acme - Altavoces"));
        QCOMPARE(rig.mgr.data(rig.mgr.index(1), CoreAudioManager::IsInputRole).toBool(), true);
        QCOMPARE(outs.data(outs.index(3), CoreAudioOutputsModel::ChannelCountRole).toInt(), 2);
        QVERIFY(!rig.mgr.data(rig.mgr.index(9), CoreAudioManager::DeviceIdRole).isValid());
        QVERIFY(!rig.mgr.data(rig.mgr.index(1), 300).isValid());
        QCOMPARE(rig.mgr.inputDevices().at(1).channelNames, QStringList({"Canal 1"}));
    }

    void withoutDevicesOnlyTheDefaultRowsWithTwoChannels()
    {
        Rig rig;
        rig.backend.setDevices({});
        rig.backend.setDefault(AudioDirection::Output, 0);
        rig.backend.setDefault(AudioDirection::Input, 0);
        rig.mgr.refreshDevices();
        QCOMPARE(column(rig.mgr, Qt::DisplayRole), QStringList({"Entrada por defecto"}));
        QCOMPARE(column(*rig.mgr.outputsModel(), Qt::DisplayRole), QStringList({"Salida por defecto"}));
        QCOMPARE(rig.mgr.inputDevices().first().channelCount, 2);
        QCOMPARE(rig.mgr.deviceChannelCount(QString()), 2);
    }

    void deviceChannelCount_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("count");
        QTest::newRow("input device") << "iface" << 4;
        QTest::newRow("output-only device") << "spk" << 0;
        QTest::newRow("unknown") << "ghost" << 0;
        QTest::newRow("default input") << "" << 1;
        QTest::newRow("default input chosen") << "default" << 1;
    }
    void deviceChannelCount()
    {
        QFETCH(QString, id);
        Rig rig;
        rig.mgr.refreshDevices();
        QTEST(rig.mgr.deviceChannelCount(id), "count");
    }

    void onlyAChangedSignatureResetsTheLists()
    {
        Rig rig;
        rig.backend.setDevices({dev(10, "spk", "Altavoces", "Acme", 0, 2), dev(11, "mic", "Micrófono", "", 1, 0),
                                dev(12, "iface", "Quad 4", "Focus", 4, 4, 44100), dev(13, "mon", "Monitor 8", "", 0, 8),
                                dev(19, "mic2", "Otro mic", "", 1, 0)});
        rig.mgr.start();
        QSignalSpy changed(&rig.mgr, &CoreAudioManager::devicesChanged);
        QSignalSpy reset(&rig.mgr, &QAbstractItemModel::modelReset);
        QSignalSpy rowChanged(&rig.mgr, &QAbstractItemModel::dataChanged);
        // The default moves to another mono mic: same set, same counts. The
        // default row is renamed in place, without a reset.
        rig.backend.setDefault(AudioDirection::Input, 19);
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DefaultInput);
        QTRY_COMPARE(rowChanged.count(), 1);
        QCOMPARE(rowChanged.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(rig.mgr.inputDevices().first().deviceDescription, QStringLiteral("Entrada por defecto (Otro mic)"));
        // Unplugging the interface: a burst of notifications, one change.
        rig.backend.setDevices({dev(10, "spk", "Altavoces", "Acme", 0, 2), dev(11, "mic", "Micrófono", "", 1, 0),
                                dev(13, "mon", "Monitor 8", "", 0, 8)});
        rig.backend.setDefault(AudioDirection::Input, 11);
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DeviceList, 3);
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DefaultInput);
        QTRY_COMPARE(changed.count(), 1);
        QTest::qWait(20);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(column(rig.mgr, CoreAudioManager::DeviceIdRole), QStringList({"", "mic"}));
    }

    void listenersAreRemovedWithTheManager()
    {
        ScriptedAudioBackend backend;
        {
            CoreAudioManager mgr(nullptr, &backend);
            QCOMPARE(backend.listenerCount(), 3);
        }
        QCOMPARE(backend.listenerCount(), 0);
    }

    void outputUnitFollowsTheTransport()
    {
        Rig rig;
        rig.doc.addTrack(FakeTrackSource::constant(480000, 0.5f, 0.5f));
        QSignalSpy running(&rig.mgr, &CoreAudioManager::runningChanged);
        QVERIFY(rig.mgr.start());
        QVERIFY(rig.mgr.start());
        QCOMPARE(running.count(), 1);
        QCOMPARE(rig.units(AudioDirection::Output).size(), 1);
        QCOMPARE(rig.units(AudioDirection::Output).first().format.channels, 2);
        rig.backend.pumpOutput(64);
        QCOMPARE(rig.backend.captured(10).value(0), 0.0f); // silent until playback

        rig.engine.play();
        rig.engine.stop();
        QVERIFY(!rig.mgr.isOutputOpen());
        rig.engine.play();
        QVERIFY(rig.mgr.isOutputOpen());
        rig.backend.clearCaptured();
        rig.backend.pumpOutput(64);
        QCOMPARE(rig.backend.captured(10).value(0), 0.5f);
        rig.engine.stop();

        rig.doc.tracks[0].armed = true;
        rig.engine.record();
        QVERIFY(rig.mgr.isOutputOpen());
        rig.backend.clearCaptured();
        rig.backend.pumpOutput(64);
        QCOMPARE(rig.backend.captured(10).value(0), 0.0f); // silence while recording
        rig.engine.stop();
        QVERIFY(!rig.mgr.isOutputOpen());

        QSignalSpy outChanged(&rig.mgr, &CoreAudioManager::outputDeviceChanged);
        rig.mgr.setOutputDeviceId(QString());
        QCOMPARE(outChanged.count(), 0);
        rig.mgr.setOutputDeviceId(QStringLiteral("mon"));
        QCOMPARE(outChanged.count(), 1);
        QCOMPARE(rig.units(AudioDirection::Output).size(), 1);
        QCOMPARE(rig.units(AudioDirection::Output).first().device, 13u);

        rig.mgr.stopAll();
        rig.mgr.stopAll();
        QCOMPARE(running.count(), 2);
        QVERIFY(rig.backend.units().isEmpty());
    }

    void unknownOutputFallsBackToTheDefault()
    {
        Rig rig;
        rig.mgr.setOutputDeviceId(QStringLiteral("unplugged-yesterday"));
        rig.mgr.start();
        QCOMPARE(rig.units(AudioDirection::Output).value(0).device, 10u);
    }

    void unknownInputFallsBackToTheDefault()
    {
        Rig rig;
        rig.doc.addTrack();
        rig.doc.tracks[0].device = QStringLiteral("unplugged-mic");
        rig.mgr.start();
        rig.doc.arm(0, true);
        QCOMPARE(rig.mgr.openInputDevices(), QStringList({"unplugged-mic"}));
        QCOMPARE(rig.units(AudioDirection::Input).value(0).device, 11u);
    }

    // "default" is the choice of the system's default input: arming keeps it
    // (only a track without any choice gets the first real device), and the
    // unit follows whatever device the system names as its default.
    void theChosenDefaultInputStaysTheSystemDefault()
    {
        Rig rig;
        rig.doc.addTrack();
        rig.doc.tracks[0].device = QStringLiteral("default");
        rig.mgr.start();
        rig.doc.arm(0, true);
        QCOMPARE(rig.doc.tracks[0].device, QStringLiteral("default"));
        QCOMPARE(rig.units(AudioDirection::Input).value(0).device, 11u);

        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
        rig.backend.setDevices({dev(10, "spk", "Altavoces", "Acme", 0, 2),
                                dev(12, "iface", "Quad 4", "Focus", 4, 4, 44100)});
        rig.backend.setDefault(AudioDirection::Input, 12);
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DeviceList);
        QTRY_COMPARE(rig.units(AudioDirection::Input).value(0).device, 12u);
        QCOMPARE(rig.doc.tracks[0].device, QStringLiteral("default"));
    }

    void outputChannelMapping_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QList<float>>("frame");
        QTest::newRow("stereo") << "spk" << QList<float>{0.6f, 0.2f};
        QTest::newRow("mono averages") << "mono" << QList<float>{0.4f};
        QTest::newRow("three channels") << "tri" << QList<float>{0.6f, 0.2f, 0.0f};
        QTest::newRow("eight channels") << "mon" << QList<float>{0.6f, 0.2f, 0, 0, 0, 0, 0, 0};
    }
    void outputChannelMapping()
    {
        QFETCH(QString, device);
        QFETCH(QList<float>, frame);
        Rig rig;
        rig.backend.setDevices({dev(10, "spk", "A", "", 0, 2), dev(13, "mon", "M", "", 0, 8),
                                dev(16, "mono", "O", "", 0, 1), dev(17, "tri", "T", "", 0, 3)});
        rig.doc.addTrack(FakeTrackSource::constant(480000, 0.6f, 0.2f));
        rig.mgr.setOutputDeviceId(device);
        rig.mgr.start();
        rig.engine.play();
        const AudioDeviceHandle h = rig.units(AudioDirection::Output).first().device;
        rig.backend.pumpOutput(4096);
        const QVector<float> got = rig.backend.captured(h);
        QCOMPARE(got.size(), 4096 * frame.size());
        for (int c = 0; c < frame.size(); ++c) {
            QCOMPARE(got[c], frame[c]);
            QCOMPARE(got[4095 * frame.size() + c], frame[c]);
        }
        QCOMPARE(rig.engine.playheadFrame(), qint64(4096)); // four 1024-frame mixes
    }

    void outputSetUpFailuresAreLoggedAndRetried_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("warning");
        QTest::newRow("component") << int(Call::FindComponent) << "[CoreAudio] No se pudo encontrar el componente AUHAL de CoreAudio";
        QTest::newRow("instance") << int(Call::CreateUnit) << "[CoreAudio] Error al crear la instancia de AudioUnit para la salida";
        QTest::newRow("device") << int(Call::SetDevice) << "[CoreAudio] Error al asignar el dispositivo de salida al AudioUnit";
        QTest::newRow("format") << int(Call::SetFormat) << "[CoreAudio] Error al configurar el formato del AudioUnit de salida";
        QTest::newRow("callback") << int(Call::SetCallback) << "[CoreAudio] Error al configurar el callback de salida";
        QTest::newRow("initialise") << int(Call::Initialize) << "[CoreAudio] Error al inicializar el AudioUnit de salida";
        QTest::newRow("start") << int(Call::Start) << "[CoreAudio] Error al arrancar el AudioUnit de salida";
    }
    void outputSetUpFailuresAreLoggedAndRetried()
    {
        QFETCH(int, call);
        QFETCH(QString, warning);
        Rig rig;
        rig.doc.addTrack(FakeTrackSource::constant(480000, 0.5f, 0.5f));
        rig.backend.failCall(Call(call), 1);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        rig.mgr.start();
        QVERIFY(!rig.mgr.isOutputOpen());
        QVERIFY(rig.backend.units().isEmpty());
        rig.engine.play();
        QVERIFY(rig.mgr.isOutputOpen());
    }

    void inputRoutesPickTheirChannels_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("channel");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        // The interface's channel c carries the constant (c + 1) / 10.
        QTest::newRow("stereo from the third") << 0 << 2 << 0.3f << 0.4f;
        QTest::newRow("mono fourth on both sides") << 1 << 3 << 0.4f << 0.4f;
        QTest::newRow("stereo on the last channel") << 0 << 3 << 0.4f << 0.4f;
        QTest::newRow("beyond the device reads the first") << 0 << 7 << 0.1f << 0.2f;
        QTest::newRow("negative is the first") << 1 << -2 << 0.1f << 0.1f;
    }
    void inputRoutesPickTheirChannels()
    {
        QFETCH(int, mode);
        QFETCH(int, channel);
        QFETCH(float, left);
        QFETCH(float, right);
        Rig rig;
        rig.backend.setDevices({dev(10, "spk", "A", "", 0, 2), dev(18, "quad", "Q", "", 4, 0)});
        rig.backend.setInputSignal(18, [](int c, qint64) { return float(c + 1) / 10.0f; });
        rig.doc.addTrack();
        rig.doc.tracks[0].device = QStringLiteral("quad");
        rig.doc.tracks[0].mode = mode;
        rig.doc.tracks[0].channel = channel;
        rig.mgr.start();
        rig.doc.arm(0, true);
        rig.engine.record();
        rig.backend.pumpInput(18, 2000);
        rig.engine.stop();
        const QVector<float>& take = rig.doc.tracks[0].take;
        QCOMPARE(take.size(), 4000);
        QCOMPARE(take[0], left);
        QCOMPARE(take[1], right);
        QCOMPARE(take[3999], right);
    }

    void resampledInputIsContinuousAndWhole_data()
    {
        QTest::addColumn<int>("block");
        QTest::newRow("512-frame blocks") << 512;
        QTest::newRow("blocks longer than the scratch") << 20000;
    }
    void resampledInputIsContinuousAndWhole()
    {
        QFETCH(int, block);
        Rig rig;
        // A ramp at 44.1 kHz: converted, it must stay a straight line.
        rig.backend.setInputSignal(12, [](int, qint64 n) { return float(n) * 1e-6f; });
        rig.doc.addTrack();
        rig.doc.tracks[0].device = QStringLiteral("iface");
        rig.mgr.start();
        rig.doc.arm(0, true);
        rig.engine.record();
        const int blocks = 441000 / block / 10 + 1;
        QList<qint64> perBlock;
        for (int i = 0; i < blocks; ++i) {
            const qint64 before = rig.engine.samplesRecorded();
            rig.backend.pumpInput(12, quint32(block));
            perBlock << rig.engine.samplesRecorded() - before;
        }
        rig.engine.stop();
        const QVector<float>& take = rig.doc.tracks[0].take;
        const qint64 in = qint64(blocks) * block;
        const qint64 out = take.size() / 2;
        QVERIFY2(std::llabs(out - qint64(std::llround(double(in) / 0.91875))) <= 1, qPrintable(QString::number(out)));
        if (block == 512) {
            for (qint64 n : perBlock)
                QVERIFY2(n == 557 || n == 558, qPrintable(QString::number(n)));
        }
        // Output frame j sits at input position (j - 1) * 0.91875 after the
        // one-sample lead-in of the first block.
        for (qint64 j = 1; j < out; j += 97) {
            const double want = double(j - 1) * 0.91875 * 1e-6;
            QVERIFY2(std::fabs(take[2 * j] - want) < 1e-6, qPrintable(QString::number(j)));
        }
    }

    void oneUnitPerDeviceAndClosedWhenUnused()
    {
        Rig rig;
        rig.doc.addTrack();
        rig.doc.addTrack();
        rig.doc.tracks[0].device = rig.doc.tracks[1].device = QStringLiteral("iface");
        rig.doc.tracks[1].channel = 2;
        rig.mgr.start();
        rig.doc.arm(0, true);
        rig.doc.arm(1, true);
        QCOMPARE(rig.units(AudioDirection::Input).size(), 1);
        QCOMPARE(rig.units(AudioDirection::Input).first().format.sampleRate, 44100.0);
        QCOMPARE(rig.units(AudioDirection::Input).first().format.interleaved, false);
        // A channel change on the same device only replaces the route.
        const int created = rig.backend.unitsCreated();
        rig.doc.tracks[1].channel = 3;
        emit rig.doc.trackDeviceChanged(1, QStringLiteral("iface"));
        QCOMPARE(rig.backend.unitsCreated(), created);
        QCOMPARE(rig.mgr.routes().value(1).inputChannelIndex, 3);
        rig.doc.arm(0, false);
        QCOMPARE(rig.units(AudioDirection::Input).size(), 1);
        QLoggingCategory::setFilterRules(QString());
        QTest::ignoreMessage(QtDebugMsg, "[CoreAudio] Dispositivo de entrada detenido por falta de uso: iface");
        QTest::ignoreMessage(QtDebugMsg, "[CoreAudio] Pista 1 desconectada");
        rig.doc.arm(1, false);
        QCOMPARE(rig.units(AudioDirection::Input).size(), 0);
    }

    void armingWithoutADeviceTakesTheFirstRealOneEvenWhenDenied()
    {
        ScriptedMicrophonePermission denied(MicrophonePermission::Status::Denied, false);
        Rig rig;
        rig.doc.addTrack();
        rig.mgr.start();
        QTest::ignoreMessage(QtWarningMsg,
                             "[MacPermissions] Permiso de microfono DENEGADO o RESTRINGIDO en Ajustes del Sistema.");
        rig.doc.arm(0, true);
        QCOMPARE(denied.requestCount(), 0); // nothing to ask: the answer is known
        QCOMPARE(rig.doc.tracks[0].device, QStringLiteral("mic"));
        QCOMPARE(rig.mgr.openInputDevices(), QStringList({"mic"}));
        QVERIFY(rig.engine.isMonitoring());
    }

    void routesFollowTheirTracksWhenTracksMove()
    {
        Rig rig;
        rig.doc.addTrack();
        rig.doc.addTrack();
        rig.doc.addTrack();
        rig.doc.tracks[0].device = QStringLiteral("mic");
        rig.doc.tracks[2].device = QStringLiteral("iface");
        rig.mgr.start();
        rig.doc.arm(0, true);
        rig.doc.arm(2, true);
        const int opened = rig.backend.unitsCreated();
        // Move track 0 to the end: B, C, A.
        rig.doc.tracks.move(0, 2);
        emit rig.doc.tracksRearranged();
        const auto routes = rig.mgr.routes();
        QCOMPARE(routes.keys().size(), 2);
        QCOMPARE(routes.value(1).deviceId, QStringLiteral("iface"));
        QCOMPARE(routes.value(2).deviceId, QStringLiteral("mic"));
        QCOMPARE(rig.backend.unitsCreated(), opened); // both devices stayed open
        // Remove the iface track: only the mic stays open.
        rig.doc.tracks.removeAt(1);
        emit rig.doc.tracksRearranged();
        QCOMPARE(rig.mgr.routes().keys(), QList<int>({1}));
        QCOMPARE(rig.mgr.openInputDevices(), QStringList({"mic"}));
        QVERIFY(rig.engine.isMonitoring());
        // Remove the last armed track: nothing open, the meter timer stops.
        rig.doc.tracks.removeAt(1);
        emit rig.doc.tracksRearranged();
        QVERIFY(rig.mgr.routes().isEmpty());
        QVERIFY(rig.mgr.openInputDevices().isEmpty());
        QVERIFY(!rig.engine.isMonitoring());
    }

    void inputFailuresLeaveTheRouteAndRetryOnRearm_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("warning");
        QTest::newRow("device") << int(Call::SetDevice) << "[CoreAudio] Error al asignar el dispositivo de entrada al AudioUnit";
        QTest::newRow("format") << int(Call::SetFormat) << "[CoreAudio] Error al configurar el formato del stream del AudioUnit de entrada";
        QTest::newRow("callback") << int(Call::SetCallback) << "[CoreAudio] Error al registrar callback de entrada";
        QTest::newRow("start") << int(Call::Start) << "[CoreAudio] Error al arrancar AudioUnit de entrada";
    }
    void inputFailuresLeaveTheRouteAndRetryOnRearm()
    {
        QFETCH(int, call);
        QFETCH(QString, warning);
        Rig rig;
        rig.doc.addTrack();
        rig.doc.tracks[0].device = QStringLiteral("mic");
        rig.mgr.start();
        rig.backend.failCall(Call(call), 1);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        rig.doc.arm(0, true);
        QVERIFY(rig.mgr.routes().contains(0));
        QVERIFY(rig.mgr.openInputDevices().isEmpty());
        rig.doc.arm(0, false);
        rig.doc.arm(0, true);
        QCOMPARE(rig.mgr.openInputDevices(), QStringList({"mic"}));
    }

    void renderErrorsDropTheBlock()
    {
        Rig rig;
        rig.doc.addTrack();
        rig.doc.tracks[0].device = QStringLiteral("mic");
        rig.backend.setInputSignal(11, [](int, qint64) { return 0.5f; });
        rig.mgr.start();
        rig.doc.arm(0, true);
        rig.engine.record();
        rig.backend.failCall(Call::Render, 1);
        rig.backend.pumpInput(11, 256);
        rig.backend.pumpInput(11, 256);
        rig.engine.stop();
        QCOMPARE(rig.doc.tracks[0].take.size(), 512);
    }

    void anUnpluggedInputIsWaitedForAndItsTakeGoesOnInPlace_data()
    {
        QTest::addColumn<bool>("recordFirst");
        QTest::newRow("unplugged mid-take") << true;
        QTest::newRow("take begun while unplugged") << false;
    }
    void anUnpluggedInputIsWaitedForAndItsTakeGoesOnInPlace()
    {
        QFETCH(bool, recordFirst);
        Rig rig;
        rig.backend.setInputSignal(11, [](int, qint64) { return 0.5f; });
        rig.doc.addTrack();
        rig.doc.addTrack();
        rig.doc.tracks[0].device = rig.doc.tracks[1].device = QStringLiteral("mic");
        rig.mgr.start();
        rig.doc.arm(0, true);
        QSignalSpy changed(&rig.mgr, &CoreAudioManager::trackInputMissingChanged);
        QElapsedTimer clock;
        clock.start();
        // [from, to]: when the audio missing from the take begins, bounded.
        qint64 from = 0, to = 0;
        qint64 before = 0;
        if (recordFirst) {
            rig.engine.record();
            rig.backend.pumpInput(11, 2400);
            // The take's keeper hands the block to the document; read under
            // the document's lock, since the keeper writes it meanwhile.
            const auto takeFloats = [&] {
                std::lock_guard<std::recursive_mutex> lock(rig.doc.mutex);
                return rig.doc.tracks[0].take.size();
            };
            QTRY_COMPARE(takeFloats(), 2 * 2400);
            // The next block stays queued: the document is busy on another
            // thread when it comes in.
            std::atomic<bool> held{false}, release{false};
            std::thread busy([&] {
                rig.doc.mutex.lock();
                held = true;
                while (!release)
                    std::this_thread::yield();
                rig.doc.mutex.unlock();
            });
            while (!held)
                std::this_thread::yield();
            from = clock.nsecsElapsed();
            rig.backend.pumpInput(11, 2400);
            to = clock.nsecsElapsed();
            QCOMPARE(rig.doc.tracks[0].take.size(), 2 * 2400);
            release = true;
            busy.join();
            before = 4800;
        } else {
            rig.backend.pumpInput(11, 2400); // only metered
        }
        QVERIFY(rig.doc.tracks[0].levelL > 0);

        // Unplugged; the interface is the default input now, and must not
        // stand in for the mic, not even for a track armed meanwhile.
        rig.backend.setDevices({dev(10, "spk", "Altavoces", "Acme", 0, 2),
                                dev(12, "iface", "Quad 4", "Focus", 4, 4, 44100)});
        rig.backend.setDefault(AudioDirection::Input, 12);
        QTest::ignoreMessage(QtWarningMsg, "[CoreAudio] Se ha perdido el dispositivo de entrada: mic");
        QTest::ignoreMessage(QtWarningMsg, "[CoreAudio] Pista 0 sin entrada: falta el dispositivo mic");
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DeviceList);
        QTRY_COMPARE(rig.mgr.missingInputTracks(), QList<int>({0}));
        QVERIFY(rig.mgr.isTrackInputMissing(0));
        QCOMPARE(rig.doc.tracks[0].levelL, 0.0f);
        QTest::ignoreMessage(QtWarningMsg, "[CoreAudio] No se pudo encontrar un dispositivo de entrada para el ID: mic");
        QTest::ignoreMessage(QtWarningMsg, "[CoreAudio] Pista 1 sin entrada: falta el dispositivo mic");
        rig.doc.arm(1, true);
        QCOMPARE(rig.mgr.missingInputTracks(), QList<int>({0, 1}));
        QVERIFY(rig.units(AudioDirection::Input).isEmpty());
        if (!recordFirst) {
            from = clock.nsecsElapsed();
            rig.engine.record();
            to = clock.nsecsElapsed();
        }
        // An absence the clocks can tell from a block's worth, ended by the
        // clock: that time is what the test measures.
        {
            QElapsedTimer away;
            away.start();
            QTRY_VERIFY_WITH_TIMEOUT(away.elapsed() >= 150, 30000);
        }

        // Back, under a handle of its own: both tracks reopen on it.
        rig.backend.setDevices({dev(10, "spk", "Altavoces", "Acme", 0, 2),
                                dev(12, "iface", "Quad 4", "Focus", 4, 4, 44100), dev(21, "mic", "Micrófono", "", 1, 0)});
        rig.backend.setInputSignal(21, [](int, qint64) { return 0.25f; });
        const qint64 backFrom = clock.nsecsElapsed();
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DeviceList);
        QTRY_VERIFY(rig.mgr.missingInputTracks().isEmpty());
        const qint64 backTo = clock.nsecsElapsed();
        QCOMPARE(rig.mgr.openInputDevices(), QStringList({"mic"}));
        QCOMPARE(rig.units(AudioDirection::Input).size(), 1);
        QCOMPARE(rig.units(AudioDirection::Input).first().device, 21u);
        QCOMPARE(changed.count(), 4);
        QCOMPARE(changed.at(2).at(1).toBool(), false);
        rig.backend.pumpInput(21, 2400);
        rig.engine.stop();

        // What came before, the time away as silence, what came after.
        const QVector<float>& take = rig.doc.tracks[0].take;
        const qint64 gap = take.size() / 2 - before - 2400;
        QVERIFY2(gap >= (backFrom - to) * 48 / 1000000 - 1 && gap <= (backTo - from) * 48 / 1000000 + 1,
                 qPrintable(QStringLiteral("gap %1 frames").arg(gap)));
        QVERIFY(gap >= 150 * 48);
        for (qint64 f = 0; f < take.size() / 2; ++f) {
            const float want = f < before ? 0.5f : f < before + gap ? 0.0f : 0.25f;
            if (take[2 * f] != want || take[2 * f + 1] != want)
                QFAIL(qPrintable(QStringLiteral("frame %1: %2, want %3").arg(f).arg(take[2 * f]).arg(want)));
        }
        QCOMPARE(rig.engine.playheadFrame(), qint64(take.size() / 2));
        // Armed after record(), track 1 is metered only; armed before, it
        // resumes with track 0.
        QCOMPARE(rig.doc.tracks[1].take, recordFirst ? QVector<float>() : take);
    }

    // A device that tells when each block began: the silence given for its
    // absence is what it did not deliver, to the frame, whatever its block
    // and however long after it was seen back its first block began, or how
    // much before (a stream that held a block back).
    void aReturningInputsSilenceIsWhatItsDeviceDidNotDeliver_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("firstBlockMs"); // after the device was seen back; negative: before
        QTest::newRow("256-frame blocks") << 256 << 40;
        QTest::newRow("2048-frame blocks, a slow reopening") << 2048 << 113;
        QTest::newRow("4096-frame blocks") << 4096 << 60;
        QTest::newRow("first blocks begun before it was seen back") << 256 << -30;
    }
    void aReturningInputsSilenceIsWhatItsDeviceDidNotDeliver()
    {
        QFETCH(int, block);
        QFETCH(int, firstBlockMs);
        Rig rig;
        // A stereo microphone: the counter takes both channels.
        rig.backend.setDevices({dev(10, "spk", "Altavoces", "Acme", 0, 2), dev(11, "mic", "Micrófono", "", 2, 0)});
        rig.doc.addTrack();
        rig.doc.tracks[0].device = QStringLiteral("mic");
        rig.backend.setInputSignal(11, counterFrom(0));
        rig.mgr.start();
        rig.doc.arm(0, true);
        rig.engine.record();
        const auto span = [](qint64 frames) { return frames * 1000000000 / 48000; };
        // Half a second of the device, each block timed as just taken.
        const int before = (24000 + block - 1) / block;
        const qint64 firstNs = steadyNs() - span(qint64(before) * block);
        for (int k = 0; k < before; ++k)
            rig.backend.pumpInput(11, quint32(block), firstNs + span(qint64(k) * block));

        QTest::ignoreMessage(QtWarningMsg, "[CoreAudio] Se ha perdido el dispositivo de entrada: mic");
        QTest::ignoreMessage(QtWarningMsg, "[CoreAudio] Pista 0 sin entrada: falta el dispositivo mic");
        rig.backend.setDevices({dev(10, "spk", "Altavoces", "Acme", 0, 2)});
        rig.backend.setDefault(AudioDirection::Input, 0);
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DeviceList);
        QTRY_COMPARE(rig.mgr.missingInputTracks(), QList<int>({0}));
        // An absence the clocks can tell from a block's worth, ended by the
        // clock: that time is what the test measures.
        {
            QElapsedTimer away;
            away.start();
            QTRY_VERIFY_WITH_TIMEOUT(away.elapsed() >= 150, 30000);
        }

        rig.backend.setDevices({dev(10, "spk", "Altavoces", "Acme", 0, 2), dev(21, "mic", "Micrófono", "", 2, 0)});
        const qint64 backFrom = steadyNs();
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DeviceList);
        QTRY_VERIFY(rig.mgr.missingInputTracks().isEmpty());
        const qint64 backTo = steadyNs();
        // The device ran on meanwhile: its first block back holds the frame
        // of the moment that block began.
        const qint64 againNs = (firstBlockMs > 0 ? backTo : backFrom) + qint64(firstBlockMs) * 1000000;
        const qint64 again = (againNs - firstNs) * 48000 / 1000000000;
        rig.backend.setInputSignal(21, counterFrom(again));
        const int after = std::max(2, 9600 / block);
        for (int k = 0; k < after; ++k)
            rig.backend.pumpInput(21, quint32(block), firstNs + span(again + qint64(k) * block));
        rig.engine.stop();

        // Every frame of the take is silence or the device's frame of the
        // same number; the frames after the gap run to the end of the last block.
        const QVector<float>& take = rig.doc.tracks[0].take;
        qint64 counted = 0;
        for (qint64 f = 0; f < take.size() / 2; ++f) {
            const qint64 v = takewitness::counterAt(take[2 * f], take[2 * f + 1]);
            if (v < 0 && (take[2 * f] != 0.0f || take[2 * f + 1] != 0.0f))
                QFAIL(qPrintable(QStringLiteral("frame %1 is neither silence nor the counter").arg(f)));
            if (v >= 0 && std::abs(v - f) > 1)
                QFAIL(qPrintable(QStringLiteral("take frame %1 holds device frame %2").arg(f).arg(v)));
            counted += v >= 0 ? 1 : 0;
        }
        QVERIFY(std::abs(take.size() / 2 - (again + qint64(after) * block)) <= 1);
        // Only what overlaps the silence given when it was seen back is left out.
        const qint64 overlap = firstBlockMs < 0 ? (backTo - againNs) * 48000 / 1000000000 + 1 : 0;
        QVERIFY2(counted >= qint64(before + after) * block - overlap,
                 qPrintable(QStringLiteral("%1 frames of the device in the take").arg(counted)));
    }

    // Two devices on one clock, as the sources of one audio server's graph
    // are: while one is away the clock stumbles (cycles come quicker for a
    // while, or the one that stayed is handed a cycle twice, as a server does
    // when it hands its graph to another driver), so its cycles and the
    // steady clock part. The one that comes back goes on frame for frame with
    // the one that stayed, whose takes counted the clock's own frames.
    void aReturningInputStaysInStepWithTheInputsOfItsClock_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("quickCycles"); // at half the spacing, while it is away
        QTest::addColumn<bool>("twice");      // the last cycle both had is run again for the one that stayed
        QTest::addColumn<bool>("otherFirst"); // in the first cycle back, the one that stayed is handed its block first
        QTest::addColumn<bool>("heldOver");   // the first block back is one held over from the cycle before
        QTest::newRow("cycles quicker for a while") << 2048 << 3 << false << true << false;
        QTest::newRow("a cycle run twice, the returning block first") << 2048 << 0 << true << false << false;
        QTest::newRow("256-frame blocks, both") << 256 << 8 << true << true << false;
        QTest::newRow("the first block back held over") << 2048 << 3 << true << false << true;
    }
    void aReturningInputStaysInStepWithTheInputsOfItsClock()
    {
        QFETCH(int, block);
        QFETCH(int, quickCycles);
        QFETCH(bool, twice);
        QFETCH(bool, otherFirst);
        QFETCH(bool, heldOver);
        Rig rig;
        const Dev spk = dev(10, "spk", "Altavoces", "Acme", 0, 2), room = dev(12, "room", "Sala", "", 2, 0);
        rig.backend.setDevices({spk, dev(11, "mic", "Micrófono", "", 2, 0), room});
        for (int t = 0; t < 2; ++t)
            rig.doc.addTrack();
        rig.doc.tracks[0].device = QStringLiteral("mic");
        rig.doc.tracks[1].device = QStringLiteral("room");
        // Both count the clock's frames: a take's frame and the counter in it
        // are the same on either track while they are in step.
        rig.backend.setInputSignal(11, counterFrom(0));
        rig.backend.setInputSignal(12, counterFrom(0));
        rig.mgr.start();
        rig.doc.arm(0, true);
        rig.doc.arm(1, true);
        rig.engine.record();

        // The clock: each cycle hands on a block that ended when it began.
        const qint64 span = qint64(block) * 1000000000 / 48000;
        const int before = (24000 + block - 1) / block;
        qint64 cycle = steadyNs() - qint64(before - 1) * span;
        qint64 roomFrames = 0;
        const auto pumpRoom = [&](qint64 at) {
            rig.backend.pumpInput(12, quint32(block), at - span, at);
            roomFrames += block;
        };
        for (int k = 0; k < before; ++k, cycle += span) {
            rig.backend.pumpInput(11, quint32(block), cycle - span, cycle);
            pumpRoom(cycle);
        }
        const qint64 lastShared = cycle - span;

        QTest::ignoreMessage(QtWarningMsg, "[CoreAudio] Se ha perdido el dispositivo de entrada: mic");
        QTest::ignoreMessage(QtWarningMsg, "[CoreAudio] Pista 0 sin entrada: falta el dispositivo mic");
        rig.backend.setDevices({spk, room});
        rig.backend.setDefault(AudioDirection::Input, 0);
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DeviceList);
        QTRY_COMPARE(rig.mgr.missingInputTracks(), QList<int>({0}));
        if (twice)
            pumpRoom(lastShared);
        for (int k = 0; k < quickCycles; ++k, cycle += span / 2)
            pumpRoom(cycle);
        // Away for longer than a block's worth, ended by the clock.
        {
            QElapsedTimer away;
            away.start();
            QTRY_VERIFY_WITH_TIMEOUT(away.elapsed() >= 150, 30000);
        }
        for (; cycle <= steadyNs(); cycle += span)
            pumpRoom(cycle);

        rig.backend.setDevices({spk, room, dev(21, "mic", "Micrófono", "", 2, 0)});
        rig.backend.fireFromForeignThread(AudioHardwareEvent::DeviceList);
        QTRY_VERIFY(rig.mgr.missingInputTracks().isEmpty());
        // The cycles that ran while it opened, then the first one back.
        for (; cycle <= steadyNs(); cycle += span)
            pumpRoom(cycle);
        rig.backend.setInputSignal(21, counterFrom(roomFrames - (heldOver ? block : 0)));
        if (heldOver)
            rig.backend.pumpInput(21, quint32(block), cycle - 2 * span, 0);
        if (otherFirst)
            pumpRoom(cycle);
        rig.backend.pumpInput(21, quint32(block), cycle - span, cycle);
        if (!otherFirst)
            pumpRoom(cycle);
        const int after = std::max(2, 9600 / block);
        for (int k = 1; k < after; ++k) {
            cycle += span;
            rig.backend.pumpInput(21, quint32(block), cycle - span, cycle);
            pumpRoom(cycle);
        }
        rig.engine.stop();

        // The take of the one that came back is silence or, frame for frame,
        // the same counter as the other's; it kept every frame it was handed.
        const QVector<float>& mic = rig.doc.tracks[0].take;
        const QVector<float>& other = rig.doc.tracks[1].take;
        QCOMPARE(other.size() / 2, roomFrames);
        QCOMPARE(mic.size(), other.size());
        qint64 kept = 0;
        for (qint64 f = 0; f < mic.size() / 2; ++f) {
            const qint64 v = takewitness::counterAt(mic[2 * f], mic[2 * f + 1]);
            if (v < 0) {
                if (mic[2 * f] != 0.0f || mic[2 * f + 1] != 0.0f)
                    QFAIL(qPrintable(QStringLiteral("frame %1 is neither silence nor the counter").arg(f)));
                continue;
            }
            if (v != f)
                QFAIL(qPrintable(QStringLiteral("take frame %1 holds frame %2 of the clock").arg(f).arg(v)));
            ++kept;
        }
        // Of a block held over, what overlaps the silence given by the steady
        // clock when it came is left out; the next block sets the count right.
        const qint64 whole = qint64(before + after) * block;
        if (heldOver)
            QVERIFY2(kept >= whole && kept <= whole + block, qPrintable(QString::number(kept)));
        else
            QCOMPARE(kept, whole);
    }

    void aLostOutputComesBackOnItsOwn()
    {
        Rig rig;
        const QList<Dev> all = {dev(10, "spk", "Altavoces", "Acme", 0, 2), dev(11, "mic", "Micrófono", "", 1, 0),
                                dev(23, "mon", "Monitor 8", "", 0, 8)};
        auto replug = [&](const QList<Dev>& devices, AudioDeviceHandle defaultOut) {
            rig.backend.setDevices(devices);
            rig.backend.setDefault(AudioDirection::Output, defaultOut);
            rig.backend.fireFromForeignThread(AudioHardwareEvent::DeviceList);
            QCoreApplication::processEvents();
        };
        auto outputOn = [&] {
            const auto u = rig.units(AudioDirection::Output);
            return u.size() == 1 && u.first().running ? u.first().device : 0u;
        };
        rig.doc.addTrack(FakeTrackSource::constant(480000, 0.5f, 0.5f));
        rig.mgr.setOutputDeviceId(QStringLiteral("mon"));
        rig.mgr.start();
        QCOMPARE(outputOn(), 13u);
        rig.engine.play();

        // The chosen box goes: the default plays meanwhile; it comes back
        // under another handle: the output returns to it.
        replug({all.at(0), all.at(1)}, 10);
        QCOMPARE(outputOn(), 10u);
        replug(all, 10);
        QCOMPARE(outputOn(), 23u);
        // Every output gone, as when the server is away: closed until one is
        // back, then open again.
        replug({all.at(1)}, 0);
        QVERIFY(!rig.mgr.isOutputOpen());
        QVERIFY(rig.units(AudioDirection::Output).isEmpty());
        replug(all, 10);
        QCOMPARE(outputOn(), 23u);
        rig.backend.pumpOutput(64);
        QCOMPARE(rig.backend.captured(23).value(0), 0.5f);

        // Once the transport has closed it, a device coming back opens nothing.
        rig.engine.stop();
        replug({all.at(1)}, 0);
        replug(all, 10);
        QVERIFY(!rig.mgr.isOutputOpen());
    }

    void inputPathAllocatesNothingInSteadyState();
};

namespace {
// Keeps no samples, so only the input path itself can allocate.
class CountingDoc : public FakeTrackSource
{
public:
    std::atomic<qint64> written{0};
    void writeSamplesAt(int, qint64, const float*, int frames, int, int) override { written += frames; }
};
} // namespace

void TestCoreAudioManager::inputPathAllocatesNothingInSteadyState()
{
    // A 44.1 kHz device, so the conversion runs too.
    ScriptedAudioBackend backend;
    backend.setDevices({dev(12, "iface", "Quad 4", "Focus", 4, 4, 44100)});
    backend.setDefault(AudioDirection::Input, 12);
    backend.setInputSignal(12, [](int c, qint64 f) { return 0.01f * float(c + 1) * float(f % 50); });
    CountingDoc doc;
    doc.addTrack();
    doc.tracks[0].device = QStringLiteral("iface");
    AudioEngine engine;
    CoreAudioManager mgr(nullptr, &backend);
    mgr.setAudioEngine(&engine);
    mgr.setTrackSource(&doc);
    engine.setTrackSource(&doc);
    mgr.start();
    doc.arm(0, true);
    engine.record();
    for (int i = 0; i < 4; ++i)
        backend.pumpInput(12, 512); // warm-up
    {
        CountAllocations counting;
        for (int i = 0; i < 50; ++i)
            backend.pumpInput(12, 512);
    }
    QCOMPARE(countedAllocations(), 0L);
    engine.stop();
    QVERIFY(doc.written.load() > 50 * 512);
}

QTEST_GUILESS_MAIN(TestCoreAudioManager)
#include "tst_coreaudiomanager.moc"
