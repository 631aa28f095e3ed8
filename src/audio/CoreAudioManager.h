#pragma once

// The device layer on PipeWire, through AudioDeviceBackend (tests run it on the
// scripted backend); nothing here is Core Audio. The name is the one the rest
// of the program knows it by; the scene knows the object as PipeWireManager.

#include "AudioDeviceTypes.h"
#include "CoreAudioDevice.h"
#include "InputCycleLog.h"
#include "TrackInputRoute.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMutex>

#include <atomic>
#include <memory>
#include <vector>

class AudioDeviceBackend;
class AudioDeviceUnit;
class AudioEngine;
class AudioTrackSource;
class TrackModel;
class CoreAudioOutputsModel;

// The device layer: the list model of input devices (itself) with the list of
// output devices beside it, the one output unit that plays the engine's mix,
// and one input unit per device that an armed track records from.
class CoreAudioManager : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY devicesChanged)
    Q_PROPERTY(QString outputDeviceId READ outputDeviceId WRITE setOutputDeviceId NOTIFY outputDeviceChanged)
    Q_PROPERTY(bool running READ isActive NOTIFY runningChanged)
    Q_PROPERTY(QList<int> missingInputTracks READ missingInputTracks NOTIFY missingInputTracksChanged)
public:
    enum Roles { DeviceIdRole = 257, DeviceNameRole, DeviceDescriptionRole, IsInputRole, ChannelCountRole };

    // Where an absent input's silence is counted from when another input
    // ran on the same clock: that input's log, and the frames it had handed
    // on by the end of the absent one's last block.
    struct ClockReference
    {
        std::shared_ptr<const InputCycleLog> log;
        qint64 through = 0;
        qint64 credited = 0; // frames of silence the takes already got for the absence
    };

    // One open input device.
    struct InputDeviceConnection
    {
        CoreAudioManager* owner = nullptr;
        std::unique_ptr<AudioDeviceUnit> unit;
        QString deviceId;
        AudioDeviceHandle device = 0; // what the unit was opened on
        QString deviceUid;            // and that device's identifier then
        // Steady clock: just past the last frame delivered, by the device's
        // own timing where the unit tells it, else when that block came in.
        std::atomic<qint64> lastEndNs{0};
        // Set before the unit starts, then the input thread's: after an
        // absence, the time up to which the takes were already given silence.
        // The first block makes up the rest, up to its own first frame.
        qint64 resumeFromNs = 0;
        qint64 trimFrames = 0; // frames of the first blocks that overlap that silence
        // Set before the unit starts, then the input thread's: after an
        // absence, another input of the same clock that counts the silence,
        // until a block back names its cycle; and what the takes grew by
        // since the absence began (the silence given, the frames since).
        ClockReference clockRef;
        bool clockPending = false;
        qint64 grown = 0;
        // What this device hands on, for the inputs of its clock that return.
        std::shared_ptr<InputCycleLog> log = std::make_shared<InputCycleLog>();
        std::vector<AudioChannelBuffer> silenceList;
        std::vector<std::vector<float>> capture;  // one buffer per device channel
        std::vector<std::vector<float>> resample; // present only when resampling
        std::vector<AudioChannelBuffer> captureList;
        std::vector<AudioChannelBuffer> resampleList;
        int channelCount = 2;
        quint32 captureBytes = 16384;
        quint32 resampleBytes = 0;
        bool needsResample = false;
        double ratio = 1.0;
        double phase = 0.0;
        std::vector<float> lastSamples;
    };

    // Without a backend the layer talks to the PipeWire session.
    explicit CoreAudioManager(QObject* parent = nullptr, AudioDeviceBackend* backend = nullptr);
    ~CoreAudioManager() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    int deviceCount() const { return int(m_inputs.size()); }
    QString outputDeviceId() const { return m_outputDeviceId; }
    void setOutputDeviceId(const QString& id);
    CoreAudioOutputsModel* outputsModel() const { return m_outputs; }
    const QList<CoreAudioDevice>& inputDevices() const { return m_inputs; }

    void setAudioEngine(AudioEngine* engine);
    // The document, through its adapter; or any other track source (tests).
    void setTrackModel(TrackModel* model);
    void setTrackSource(AudioTrackSource* source);

    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE int deviceChannelCount(const QString& deviceId);
    Q_INVOKABLE bool start();
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE bool isActive() const { return m_running.load(); }

    // The routed tracks whose input device is not there (unplugged, or the
    // audio server gone), in index order. Each reopens by itself when a device
    // with the same identifier comes back, and a take in progress goes on
    // with the time it was away left silent.
    QList<int> missingInputTracks() const { return m_missingTracks; }
    Q_INVOKABLE bool isTrackInputMissing(int trackIndex) const { return m_missingTracks.contains(trackIndex); }

    int countDeviceChannels(AudioDeviceHandle device, AudioDirection direction);
    AudioDeviceHandle deviceIdForUid(const QString& uid, AudioDirection direction);
    static QString deviceListSignature(const QList<CoreAudioDevice>& rows);

    void connectPlaybackOutput();
    void disconnectPlaybackOutput();
    void processOutput(AudioBufferSet* io, quint32 frames);

    void connectTrackInput(int trackIndex);
    void disconnectTrackInput(int trackIndex);
    void processInput(const QString& deviceId, const AudioBufferSet* list, quint32 frames);

    // For tests and diagnostics.
    bool isOutputOpen();
    QHash<int, TrackInputRoute> routes();
    QStringList openInputDevices();

signals:
    void devicesChanged();
    void outputDeviceChanged();
    void runningChanged();
    void missingInputTracksChanged();
    void trackInputMissingChanged(int trackIndex, bool missing);

private slots:
    void onTrackArmed(int trackIndex, bool armed);
    void onTrackDeviceChanged(int trackIndex, const QString& deviceId);
    void onPlaybackStarted();
    void onPlaybackStopped();
    void onTracksRearranged();

private:
    static void onDevicesPropertyChanged(AudioHardwareEvent event, void* context);
    static int outputRenderCallback(void* context, AudioBufferSet* io, quint32 frames);
    static int inputRenderCallback(void* context, quint32 frames);
    void convertAndDeliver(InputDeviceConnection* conn, quint32 frames);
    void settleResume(InputDeviceConnection* conn, qint64 startNs);
    void settleByClock(InputDeviceConnection* conn, qint64 cycleNs, quint32 frames);
    void deliver(InputDeviceConnection* conn, AudioBufferSet* set, quint32 frames);
    void deliverSilence(InputDeviceConnection* conn, qint64 frames);

    enum class OpenResult { Opened, AlreadyOpen, NotFound, Failed };

    InputDeviceConnection* disconnectTrackInputInternal(int trackIndex);
    InputDeviceConnection* stopInputDeviceIfUnused(const QString& deviceId);
    OpenResult startInputDeviceIfNeeded(const QString& deviceId);
    void disposeInputConnection(InputDeviceConnection* conn, bool unused = true);
    bool deviceStillThere(AudioDeviceHandle device, const QString& uid, AudioDirection direction);
    void closeOutputUnit();
    void checkDevicesPresent();
    qint64 resumeTakesOn(const QString& deviceId, qint64 nowNs);
    void publishMissing();

    QList<CoreAudioDevice> m_inputs;
    QString m_outputDeviceId;
    CoreAudioOutputsModel* m_outputs = nullptr;
    std::atomic<AudioEngine*> m_engine{nullptr};
    std::atomic<AudioTrackSource*> m_source{nullptr};
    std::atomic<bool> m_running{false};
    QMutex m_deviceMutex;
    std::unique_ptr<AudioDeviceUnit> m_outputUnit;
    // GUI thread only: the device the output unit runs on, and whether the
    // transport wants it open (so a lost output comes back by itself).
    AudioDeviceHandle m_outputDevice = 0;
    QString m_outputDeviceUid;
    bool m_outputWanted = false;
    QHash<int, TrackInputRoute> m_routes;
    // The routes as the input threads read them: a copy the GUI thread
    // publishes whole whenever m_routes changes (with m_deviceMutex held),
    // so an input callback never waits for that mutex, which the GUI thread
    // holds at normal priority. Replaced copies are freed once no input call
    // is under way; until then they wait in m_retiredRoutes.
    struct InputRoute
    {
        QString deviceId;
        int track = 0;
        int channel = 0;
        int mode = 0;
    };
    using InputRouteTable = std::vector<InputRoute>;
    void publishInputRoutes();
    std::atomic<const InputRouteTable*> m_inputRoutes{nullptr};
    std::unique_ptr<InputRouteTable> m_inputRoutesOwner;
    std::vector<std::unique_ptr<InputRouteTable>> m_retiredRoutes;
    std::atomic<int> m_inputCallsInFlight{0};
    QHash<QString, InputDeviceConnection*> m_connections;
    QString m_inputSignature;
    QString m_outputSignature;
    // GUI thread only: the input devices (as routes name them) that are not
    // there, each with the steady-clock time from which its tracks' takes
    // lack audio; the tracks routed to them.
    QHash<QString, qint64> m_missingSince;
    // Of those, the ones whose absence another input of their clock counts
    // (only while the take that was running when they went runs on).
    QHash<QString, ClockReference> m_missingClock;
    QList<int> m_missingTracks;
    // When the current take began; written by the GUI thread, read by the
    // input threads too.
    std::atomic<qint64> m_recordStartNs{0};

    std::unique_ptr<AudioDeviceBackend> m_ownedBackend;
    AudioDeviceBackend* m_backend = nullptr;
};
