#pragma once

#include "AudioDeviceTypes.h"
#include "CoreAudioDevice.h"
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
public:
    enum Roles { DeviceIdRole = 257, DeviceNameRole, DeviceDescriptionRole, IsInputRole, ChannelCountRole };

    // One open input device.
    struct InputDeviceConnection
    {
        CoreAudioManager* owner = nullptr;
        std::unique_ptr<AudioDeviceUnit> unit;
        QString deviceId;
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

    InputDeviceConnection* disconnectTrackInputInternal(int trackIndex);
    InputDeviceConnection* stopInputDeviceIfUnused(const QString& deviceId);
    void startInputDeviceIfNeeded(const QString& deviceId);
    void disposeInputConnection(InputDeviceConnection* conn);

    QList<CoreAudioDevice> m_inputs;
    QString m_outputDeviceId;
    CoreAudioOutputsModel* m_outputs = nullptr;
    std::atomic<AudioEngine*> m_engine{nullptr};
    std::atomic<AudioTrackSource*> m_source{nullptr};
    std::atomic<bool> m_running{false};
    QMutex m_deviceMutex;
    std::unique_ptr<AudioDeviceUnit> m_outputUnit;
    QHash<int, TrackInputRoute> m_routes;
    QHash<QString, InputDeviceConnection*> m_connections;
    QString m_inputSignature;
    QString m_outputSignature;

    std::unique_ptr<AudioDeviceBackend> m_ownedBackend;
    AudioDeviceBackend* m_backend = nullptr;
};
