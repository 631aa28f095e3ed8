#include "CoreAudioManager.h"

#include "AudioDeviceBackend.h"
#include "AudioDeviceUnit.h"
#include "AudioEngine.h"
#include "AudioTrackSource.h"
#include "TrackModelSource.h"
#include "TrackSourceLink.h"
#include "CoreAudioOutputsModel.h"
#include "MacPermissions.h"
#include "PipeWireBackend.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QMutexLocker>
#include <QVarLengthArray>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kChunk = 1024;
constexpr quint32 kMaxConvertFrames = 8192;
std::atomic<int> g_renderErrors{0};
// What a connection hands on for the time its device was away; only read.
float g_silence[kChunk] = {};
// A block time further than this from when the block came in is not the
// device's clock but a fault of the unit's report, and is not used.
constexpr qint64 kBlockTimeSlackNs = 5'000'000'000;

QString orDefault(const QString& id)
{
    return id.isEmpty() ? QStringLiteral("default") : id;
}

// A track routed to the row of the system default input stores "default":
// unlike an empty id (no choice yet), it is kept when the track is armed.
bool meansSystemDefault(const QString& id)
{
    return id.isEmpty() || id == QLatin1String("default");
}

QStringList channelNames(int count)
{
    QStringList names;
    for (int c = 1; c <= count; ++c)
        names << QCoreApplication::translate("CoreAudioManager", "Canal %1").arg(c);
    return names;
}

bool fuzzyEqual(double a, double b)
{
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Frames at the engine's rate in a span of the steady clock, to the nearest.
qint64 framesIn(qint64 ns)
{
    const qint64 whole = ns / 1'000'000'000 * AudioEngine::kSampleRate;
    const qint64 rest = ns % 1'000'000'000;
    return whole + (rest * AudioEngine::kSampleRate + (rest >= 0 ? 500'000'000 : -500'000'000)) / 1'000'000'000;
}

} // namespace

CoreAudioManager::CoreAudioManager(QObject* parent, AudioDeviceBackend* backend)
    : QAbstractListModel(parent), m_outputs(new CoreAudioOutputsModel(this))
{
    if (!backend) {
        m_ownedBackend = std::make_unique<PipeWireBackend>();
        backend = m_ownedBackend.get();
    }
    m_backend = backend;
    m_backend->addListener(AudioHardwareEvent::DeviceList, onDevicesPropertyChanged, this);
    m_backend->addListener(AudioHardwareEvent::DefaultInput, onDevicesPropertyChanged, this);
    m_backend->addListener(AudioHardwareEvent::DefaultOutput, onDevicesPropertyChanged, this);
    // The default rows' texts are made here in the language of the moment.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

CoreAudioManager::~CoreAudioManager()
{
    m_backend->removeListener(AudioHardwareEvent::DeviceList, onDevicesPropertyChanged, this);
    m_backend->removeListener(AudioHardwareEvent::DefaultInput, onDevicesPropertyChanged, this);
    m_backend->removeListener(AudioHardwareEvent::DefaultOutput, onDevicesPropertyChanged, this);
    stopAll();
    delete m_outputs;
    m_outputs = nullptr;
}

// ---------------------------------------------------------------- the lists

int CoreAudioManager::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_inputs.size());
}

QVariant CoreAudioManager::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_inputs.size())
        return QVariant();
    const CoreAudioDevice& d = m_inputs.at(index.row());
    switch (role) {
    case DeviceIdRole: return d.deviceId;
    case DeviceNameRole: return d.deviceName;
    case Qt::DisplayRole:
    case DeviceDescriptionRole: return d.deviceDescription;
    case IsInputRole: return d.isInput;
    case ChannelCountRole: return d.channelCount;
    default: return QVariant();
    }
}

bool CoreAudioManager::eventFilter(QObject* watched, QEvent* event)
{
    // Before the first reading there is nothing shown to translate.
    if (event->type() == QEvent::LanguageChange && watched == QCoreApplication::instance() && !m_inputs.isEmpty())
        refreshDevices();
    return QAbstractListModel::eventFilter(watched, event);
}

QHash<int, QByteArray> CoreAudioManager::roleNames() const
{
    return {{DeviceIdRole, "deviceId"},
            {DeviceNameRole, "deviceName"},
            {DeviceDescriptionRole, "deviceDescription"},
            {IsInputRole, "isInput"},
            {ChannelCountRole, "channelCount"}};
}

int CoreAudioManager::countDeviceChannels(AudioDeviceHandle device, AudioDirection direction)
{
    if (device == 0)
        return 0;
    return std::max(0, m_backend->channelCount(device, direction));
}

AudioDeviceHandle CoreAudioManager::deviceIdForUid(const QString& uid, AudioDirection direction)
{
    if (uid.isEmpty() || (direction == AudioDirection::Input && meansSystemDefault(uid)))
        return m_backend->defaultDevice(direction);
    for (AudioDeviceHandle h : m_backend->devices()) {
        if (m_backend->deviceUid(h) == uid && countDeviceChannels(h, direction) >= 1)
            return h;
    }
    return 0;
}

QString CoreAudioManager::deviceListSignature(const QList<CoreAudioDevice>& rows)
{
    QStringList parts;
    for (const CoreAudioDevice& d : rows)
        parts << d.deviceId + QLatin1Char(':') + QString::number(d.channelCount);
    parts.sort();
    return parts.join(QLatin1Char('|'));
}

int CoreAudioManager::deviceChannelCount(const QString& deviceId)
{
    if (!meansSystemDefault(deviceId)) {
        for (const CoreAudioDevice& d : std::as_const(m_inputs)) {
            if (d.deviceId == deviceId)
                return d.channelCount;
        }
        return 0;
    }
    const AudioDeviceHandle def = m_backend->defaultDevice(AudioDirection::Input);
    return def ? countDeviceChannels(def, AudioDirection::Input) : 2;
}

void CoreAudioManager::refreshDevices()
{
    auto defaultRow = [this](AudioDirection dir) {
        const bool input = dir == AudioDirection::Input;
        const AudioDeviceHandle def = m_backend->defaultDevice(dir);
        const QString name = def ? m_backend->deviceName(def) : QString();
        CoreAudioDevice row;
        row.deviceName = input ? QStringLiteral("default-input") : QStringLiteral("default-output");
        if (input)
            row.deviceDescription = name.isEmpty() ? tr("Entrada por defecto") : tr("Entrada por defecto (%1)").arg(name);
        else
            row.deviceDescription = name.isEmpty() ? tr("Salida por defecto") : tr("Salida por defecto (%1)").arg(name);
        row.isInput = input;
        row.channelCount = def ? countDeviceChannels(def, dir) : 2;
        row.channelNames = channelNames(row.channelCount);
        return row;
    };
    QList<CoreAudioDevice> inputs{defaultRow(AudioDirection::Input)};
    QList<CoreAudioDevice> outputs{defaultRow(AudioDirection::Output)};

    for (AudioDeviceHandle h : m_backend->devices()) {
        const QString uid = m_backend->deviceUid(h);
        if (uid.isEmpty())
            continue;
        // A device that names itself nothing would be a blank, unchoosable
        // row in the input lists: its identifier stands in.
        const QString given = m_backend->deviceName(h);
        const QString name = given.isEmpty() ? uid : given;
        const QString maker = m_backend->deviceManufacturer(h);
        const QString description =
            (!maker.isEmpty() && !name.startsWith(maker)) ? maker + QStringLiteral(" - ") + name : name;
        const int nIn = countDeviceChannels(h, AudioDirection::Input);
        const int nOut = countDeviceChannels(h, AudioDirection::Output);
        if (nIn >= 1)
            inputs.append({uid, name, description, true, channelNames(nIn), nIn});
        if (nOut >= 1)
            outputs.append({uid, name, description, false, channelNames(nOut), nOut});
    }

    const QString inSig = deviceListSignature(inputs);
    const QString outSig = deviceListSignature(outputs);
    if (inSig != m_inputSignature || outSig != m_outputSignature) {
        m_inputSignature = inSig;
        m_outputSignature = outSig;
        beginResetModel();
        m_inputs = inputs;
        endResetModel();
        m_outputs->setDevices(outputs);
        qDebug().noquote() << "[CoreAudio] Dispositivos de entrada actualizados (" << inputs.size() << ")";
        qDebug().noquote() << "[CoreAudio] Dispositivos de salida actualizados (" << outputs.size() << ")";
        emit devicesChanged();
    } else {
        // The same devices may read otherwise: another language, or a new
        // system default behind the default rows. Changed in place, so the
        // lists keep their current rows.
        for (qsizetype i = 0; i < m_inputs.size() && i < inputs.size(); ++i) {
            if (m_inputs[i].deviceId == inputs[i].deviceId && m_inputs[i].deviceName == inputs[i].deviceName
                && m_inputs[i].deviceDescription == inputs[i].deviceDescription && m_inputs[i].channelNames == inputs[i].channelNames)
                continue;
            m_inputs[i] = inputs[i];
            emit dataChanged(index(int(i)), index(int(i)));
        }
        m_outputs->updateDevices(outputs);
    }
    // Even when the lists read the same, an open device may be another one
    // by now (unplugged and back, the server restarted).
    checkDevicesPresent();
}

void CoreAudioManager::onDevicesPropertyChanged(AudioHardwareEvent, void* context)
{
    // A thread of the backend: only hand the work to the GUI thread.
    QMetaObject::invokeMethod(static_cast<CoreAudioManager*>(context), "refreshDevices", Qt::QueuedConnection);
}

// ----------------------------------------------------------------- wiring

void CoreAudioManager::setAudioEngine(AudioEngine* engine)
{
    AudioEngine* old = m_engine.load();
    if (old == engine)
        return;
    if (old)
        disconnect(old, nullptr, this, nullptr);
    m_engine.store(engine);
    if (!engine)
        return;
    connect(engine, &AudioEngine::playbackStarted, this, &CoreAudioManager::onPlaybackStarted);
    connect(engine, &AudioEngine::playbackStopped, this, &CoreAudioManager::onPlaybackStopped);
    connect(engine, &AudioEngine::recordingStarted, this, &CoreAudioManager::onPlaybackStarted);
    connect(engine, &AudioEngine::recordingStarted, this, [this] {
        m_recordStartNs.store(steadyNs());
        // An absence that began before this take is counted from its start,
        // by the steady clock: no other input's count says where that was.
        m_missingClock.clear();
    });
    connect(engine, &AudioEngine::recordingStopped, this, [this] { disconnectPlaybackOutput(); });
    connect(engine, &QObject::destroyed, this, [this, engine] {
        AudioEngine* expected = engine;
        m_engine.compare_exchange_strong(expected, nullptr);
    });
}

void CoreAudioManager::setTrackModel(TrackModel* model)
{
    setTrackSource(TrackModelSource::forModel(model));
}

void CoreAudioManager::setTrackSource(AudioTrackSource* source)
{
    if (!relinkTrackSource(m_source, source, this))
        return;
    connect(source, &AudioTrackSource::trackArmedChanged, this, &CoreAudioManager::onTrackArmed);
    connect(source, &AudioTrackSource::trackDeviceChanged, this, &CoreAudioManager::onTrackDeviceChanged);
    connect(source, &AudioTrackSource::tracksRearranged, this, &CoreAudioManager::onTracksRearranged);
}

// --------------------------------------------------------------- lifecycle

bool CoreAudioManager::start()
{
    if (m_running.load())
        return true;
    m_running.store(true);
    emit runningChanged();
    qDebug().noquote() << "[CoreAudio] Inicializando backend...";
    refreshDevices();
    connectPlaybackOutput();
    if (AudioTrackSource* src = m_source.load()) {
        for (int i : src->armedTrackIndices())
            connectTrackInput(i);
    }
    qDebug().noquote() << "[CoreAudio] Backend activo";
    return true;
}

void CoreAudioManager::stopAll()
{
    if (!m_running.load())
        return;
    m_running.store(false);
    emit runningChanged();
    disconnectPlaybackOutput();
    QList<InputDeviceConnection*> taken;
    {
        QMutexLocker lock(&m_deviceMutex);
        taken = m_connections.values();
        m_connections.clear();
        m_routes.clear();
        publishInputRoutes();
    }
    for (InputDeviceConnection* c : std::as_const(taken))
        disposeInputConnection(c);
    m_missingSince.clear();
    m_missingClock.clear();
    publishMissing();
    qDebug().noquote() << "[CoreAudio] Backend detenido";
}

void CoreAudioManager::setOutputDeviceId(const QString& id)
{
    if (id == m_outputDeviceId)
        return;
    m_outputDeviceId = id;
    emit outputDeviceChanged();
    if (m_running.load()) {
        disconnectPlaybackOutput();
        connectPlaybackOutput();
    }
}

void CoreAudioManager::onPlaybackStarted()
{
    connectPlaybackOutput();
}

void CoreAudioManager::onPlaybackStopped()
{
    disconnectPlaybackOutput();
}

// ---------------------------------------------------------------- output

void CoreAudioManager::connectPlaybackOutput()
{
    if (!m_running.load())
        return;
    m_outputWanted = true;
    // The unit is made and started without the device mutex: the input
    // threads take it for every block, and a take must not stall while the
    // output opens at record start. Only the GUI thread opens and closes the
    // output, so nobody can slip in between the check and the store.
    {
        QMutexLocker lock(&m_deviceMutex);
        if (m_outputUnit)
            return;
    }
    AudioDeviceHandle device = deviceIdForUid(m_outputDeviceId, AudioDirection::Output);
    if (device == 0)
        device = m_backend->defaultDevice(AudioDirection::Output);
    if (device == 0) {
        qWarning().noquote() << "[CoreAudio] No se pudo encontrar un dispositivo de salida";
        return;
    }
    if (!m_backend->unitsAvailable()) {
        qWarning().noquote() << "[CoreAudio] No se pudo encontrar el componente AUHAL de CoreAudio";
        return;
    }
    std::unique_ptr<AudioDeviceUnit> unit = m_backend->createUnit(AudioDirection::Output);
    if (!unit) {
        qWarning().noquote() << "[CoreAudio] Error al crear la instancia de AudioUnit para la salida";
        return;
    }
    if (!unit->setDevice(device)) {
        qWarning().noquote() << "[CoreAudio] Error al asignar el dispositivo de salida al AudioUnit";
        return;
    }
    int channels = countDeviceChannels(device, AudioDirection::Output);
    if (channels <= 0)
        channels = 2;
    if (!unit->setFormat({48000.0, channels, true})) {
        qWarning().noquote() << "[CoreAudio] Error al configurar el formato del AudioUnit de salida";
        return;
    }
    if (!unit->setRenderCallback(outputRenderCallback, this)) {
        qWarning().noquote() << "[CoreAudio] Error al configurar el callback de salida";
        return;
    }
    if (!unit->initialize()) {
        qWarning().noquote() << "[CoreAudio] Error al inicializar el AudioUnit de salida";
        return;
    }
    if (!unit->start()) {
        qWarning().noquote() << "[CoreAudio] Error al arrancar el AudioUnit de salida";
        unit->uninitialize();
        return;
    }
    {
        QMutexLocker lock(&m_deviceMutex);
        m_outputUnit = std::move(unit);
    }
    m_outputDevice = device;
    m_outputDeviceUid = m_backend->deviceUid(device);
    qDebug().noquote() << "[CoreAudio] Dispositivo de salida arrancado con éxito:" << orDefault(m_outputDeviceId);
}

void CoreAudioManager::disconnectPlaybackOutput()
{
    m_outputWanted = false;
    closeOutputUnit();
}

void CoreAudioManager::closeOutputUnit()
{
    m_outputDevice = 0;
    m_outputDeviceUid.clear();
    std::unique_ptr<AudioDeviceUnit> unit;
    {
        QMutexLocker lock(&m_deviceMutex);
        unit = std::move(m_outputUnit);
    }
    if (!unit)
        return;
    unit->stop();
    unit->uninitialize();
    unit.reset();
    qDebug().noquote() << "[CoreAudio] Dispositivo de salida detenido";
}

int CoreAudioManager::outputRenderCallback(void* context, AudioBufferSet* io, quint32 frames)
{
    static_cast<CoreAudioManager*>(context)->processOutput(io, frames);
    return 0;
}

void CoreAudioManager::processOutput(AudioBufferSet* io, quint32 frames)
{
    if (!io || io->count < 1 || !io->buffers || !io->buffers[0].data)
        return;
    auto* dst = static_cast<float*>(io->buffers[0].data);
    const int channels = std::max(1, io->buffers[0].channels);
    AudioEngine* engine = m_engine.load();
    if (!engine || engine->state() != AudioEngine::Playing) {
        std::fill(dst, dst + size_t(frames) * size_t(channels), 0.0f);
        return;
    }
    if (frames == 0)
        return;
    float mix[2 * kChunk];
    quint32 done = 0;
    while (done < frames) {
        const int n = int(std::min<quint32>(kChunk, frames - done));
        engine->playbackMix(mix, n);
        float* o = dst + size_t(done) * size_t(channels);
        if (channels == 2) {
            std::copy(mix, mix + 2 * n, o);
        } else if (channels == 1) {
            for (int k = 0; k < n; ++k)
                o[k] = (mix[2 * k] + mix[2 * k + 1]) * 0.5f;
        } else {
            for (int k = 0; k < n; ++k) {
                float* f = o + size_t(k) * size_t(channels);
                f[0] = mix[2 * k];
                f[1] = mix[2 * k + 1];
                std::fill(f + 2, f + channels, 0.0f);
            }
        }
        done += quint32(n);
    }
}

// ----------------------------------------------------------------- inputs

void CoreAudioManager::onTrackArmed(int trackIndex, bool armed)
{
    if (armed) {
        MacPermissions::requestMicrophoneAccess();
        if (AudioTrackSource* src = m_source.load()) {
            const QVariantMap data = src->trackData(trackIndex);
            if (data.value(QStringLiteral("inputDevice")).toString().isEmpty()) {
                for (const CoreAudioDevice& row : std::as_const(m_inputs)) {
                    if (!row.deviceId.isEmpty() && !row.channelNames.isEmpty()) {
                        src->updateInputDevice(trackIndex, row.deviceId, row.deviceName);
                        break;
                    }
                }
            }
        }
        connectTrackInput(trackIndex);
    } else {
        disconnectTrackInput(trackIndex);
    }
    if (AudioEngine* engine = m_engine.load())
        engine->checkMonitoring();
}

void CoreAudioManager::onTrackDeviceChanged(int trackIndex, const QString&)
{
    AudioTrackSource* src = m_source.load();
    if (src && src->armedTrackIndices().contains(trackIndex))
        connectTrackInput(trackIndex);
}

void CoreAudioManager::onTracksRearranged()
{
    // Routes are keyed by track index; after a move, a removal or a new
    // document they are rebuilt from the armed tracks as they are now, so a
    // device's input never lands on another track. The new routes go in
    // before the stale ones go out, so a device that is still in use stays
    // open instead of being closed and opened again.
    AudioTrackSource* src = m_source.load();
    const QList<int> armed = src ? src->armedTrackIndices() : QList<int>();
    QList<int> stale;
    {
        QMutexLocker lock(&m_deviceMutex);
        for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
            if (!armed.contains(it.key()))
                stale.append(it.key());
        }
    }
    for (int t : armed)
        connectTrackInput(t);
    for (int t : std::as_const(stale))
        disconnectTrackInput(t);
    // Removing the last armed track is a disarm: the meter timer follows.
    if (AudioEngine* engine = m_engine.load())
        engine->checkMonitoring();
}

void CoreAudioManager::connectTrackInput(int trackIndex)
{
    AudioTrackSource* src = m_source.load();
    if (!src)
        return;
    const QVariantMap data = src->trackData(trackIndex);
    if (data.isEmpty())
        return;
    const QString dev = data.value(QStringLiteral("inputDevice")).toString();
    const int mode = data.value(QStringLiteral("inputMode"), 0).toInt();
    int k = data.value(QStringLiteral("inputChannelIndex"), 0).toInt();
    if (k < 1)
        k = 0;
    const char* modeText = mode != 0 ? "(Mono)" : "(Estéreo)";
    InputDeviceConnection* old = nullptr;
    bool running = false;
    {
        QMutexLocker lock(&m_deviceMutex);
        auto it = m_routes.find(trackIndex);
        if (it != m_routes.end() && it->deviceId == dev) {
            *it = {dev, mode, k};
            publishInputRoutes();
            qDebug().noquote() << "[CoreAudio] Pista" << trackIndex << "reconfigurada (mismo dispositivo)"
                               << orDefault(dev) << "canal" << k << modeText;
            lock.unlock();
            publishMissing();
            return;
        }
        old = disconnectTrackInputInternal(trackIndex);
        m_routes.insert(trackIndex, {dev, mode, k});
        publishInputRoutes();
        running = m_running.load();
        qDebug().noquote() << "[CoreAudio] Pista" << trackIndex << "conectada al dispositivo" << orDefault(dev)
                           << "canal" << k << modeText;
    }
    if (running)
        startInputDeviceIfNeeded(dev);
    if (old)
        disposeInputConnection(old);
    publishMissing();
}

void CoreAudioManager::disconnectTrackInput(int trackIndex)
{
    InputDeviceConnection* conn = nullptr;
    {
        QMutexLocker lock(&m_deviceMutex);
        conn = disconnectTrackInputInternal(trackIndex);
    }
    if (conn)
        disposeInputConnection(conn);
    if (AudioTrackSource* src = m_source.load())
        src->silenceTrackLevel(trackIndex);
    publishMissing();
}

CoreAudioManager::InputDeviceConnection* CoreAudioManager::disconnectTrackInputInternal(int trackIndex)
{
    auto it = m_routes.find(trackIndex);
    if (it == m_routes.end())
        return nullptr;
    const QString deviceId = it->deviceId;
    m_routes.erase(it);
    publishInputRoutes();
    InputDeviceConnection* conn = stopInputDeviceIfUnused(deviceId);
    qDebug().noquote() << "[CoreAudio] Pista" << trackIndex << "desconectada";
    return conn;
}

CoreAudioManager::InputDeviceConnection* CoreAudioManager::stopInputDeviceIfUnused(const QString& deviceId)
{
    for (const TrackInputRoute& r : std::as_const(m_routes)) {
        if (r.deviceId == deviceId)
            return nullptr;
    }
    return m_connections.take(deviceId);
}

CoreAudioManager::OpenResult CoreAudioManager::startInputDeviceIfNeeded(const QString& deviceId)
{
    {
        QMutexLocker lock(&m_deviceMutex);
        if (m_connections.contains(deviceId))
            return OpenResult::AlreadyOpen;
    }
    AudioDeviceHandle device = deviceIdForUid(deviceId, AudioDirection::Input);
    // A device that went away while its tracks were routed to it is waited
    // for, never stood in for: another microphone would record into those
    // takes without anyone noticing.
    if (device == 0 && !m_missingSince.contains(deviceId))
        device = m_backend->defaultDevice(AudioDirection::Input);
    if (device == 0) {
        qWarning().noquote() << "[CoreAudio] No se pudo encontrar un dispositivo de entrada para el ID:" << deviceId;
        if (!m_missingSince.contains(deviceId))
            m_missingSince.insert(deviceId, steadyNs());
        return OpenResult::NotFound;
    }
    if (!m_backend->unitsAvailable()) {
        qWarning().noquote() << "[CoreAudio] No se pudo encontrar el componente AUHAL de CoreAudio";
        return OpenResult::Failed;
    }
    std::unique_ptr<AudioDeviceUnit> unit = m_backend->createUnit(AudioDirection::Input);
    if (!unit) {
        qWarning().noquote() << "[CoreAudio] Error al crear la instancia de AudioUnit para la entrada";
        return OpenResult::Failed;
    }
    if (!unit->setDevice(device)) {
        qWarning().noquote() << "[CoreAudio] Error al asignar el dispositivo de entrada al AudioUnit";
        return OpenResult::Failed;
    }
    int channels = countDeviceChannels(device, AudioDirection::Input);
    double rate = 0;
    if (m_backend->nominalRate(device, &rate) && rate > 0) {
        qDebug().noquote() << "[CoreAudio] Frecuencia de muestreo nominal nativa detectada:" << rate << "Hz";
    } else {
        qWarning().noquote() << "[CoreAudio] No se pudo obtener la frecuencia de muestreo del dispositivo, usando 48000 Hz";
        rate = 48000.0;
    }
    if (channels < 1)
        channels = 2;
    if (!unit->setFormat({rate, channels, false})) {
        qWarning().noquote() << "[CoreAudio] Error al configurar el formato del stream del AudioUnit de entrada";
        return OpenResult::Failed;
    }
    auto conn = std::make_unique<InputDeviceConnection>();
    conn->owner = this;
    conn->deviceId = deviceId;
    conn->device = device;
    conn->deviceUid = m_backend->deviceUid(device);
    conn->channelCount = channels;
    conn->needsResample = !fuzzyEqual(rate, 48000.0);
    conn->ratio = rate / 48000.0;
    conn->lastSamples.assign(size_t(channels), 0.0f);
    conn->capture.assign(size_t(channels), std::vector<float>(conn->captureBytes / sizeof(float)));
    conn->captureList.resize(size_t(channels));
    if (conn->needsResample) {
        conn->resampleBytes = 16384;
        conn->resample.assign(size_t(channels), std::vector<float>(conn->resampleBytes / sizeof(float)));
        conn->resampleList.resize(size_t(channels));
    }
    conn->silenceList.assign(size_t(channels), AudioChannelBuffer{1, quint32(sizeof g_silence), g_silence});
    if (!unit->setInputCallback(inputRenderCallback, conn.get())) {
        qWarning().noquote() << "[CoreAudio] Error al registrar callback de entrada";
        return OpenResult::Failed;
    }
    if (!unit->initialize()) {
        qWarning().noquote() << "[CoreAudio] Error al inicializar AudioUnit de entrada";
        return OpenResult::Failed;
    }
    conn->unit = std::move(unit);
    // Back from an absence: the takes get the time since up to now as
    // silence at once, and the first block what remains up to its own first
    // frame, which only it can tell: opening the stream and the first block
    // take a good part of a second on a busy server.
    if (m_missingSince.contains(deviceId)) {
        conn->resumeFromNs = resumeTakesOn(deviceId, steadyNs());
        conn->clockRef = m_missingClock.value(deviceId);
        conn->clockPending = conn->resumeFromNs != 0 && conn->clockRef.log;
        conn->grown = conn->clockRef.credited;
    }
    if (!conn->unit->start()) {
        qWarning().noquote() << "[CoreAudio] Error al arrancar AudioUnit de entrada";
        conn->unit->uninitialize();
        return OpenResult::Failed;
    }
    {
        QMutexLocker lock(&m_deviceMutex);
        m_connections.insert(deviceId, conn.release());
    }
    m_missingSince.remove(deviceId);
    m_missingClock.remove(deviceId);
    qDebug().noquote() << "[CoreAudio] Dispositivo de entrada arrancado con éxito:" << orDefault(deviceId);
    return OpenResult::Opened;
}

void CoreAudioManager::disposeInputConnection(InputDeviceConnection* conn, bool unused)
{
    if (!conn)
        return;
    if (conn->unit) {
        conn->unit->stop();
        conn->unit->uninitialize();
        conn->unit.reset();
    }
    const QString id = conn->deviceId;
    delete conn;
    if (unused)
        qDebug().noquote() << "[CoreAudio] Dispositivo de entrada detenido por falta de uso:" << orDefault(id);
}

int CoreAudioManager::inputRenderCallback(void* context, quint32 frames)
{
    auto* conn = static_cast<InputDeviceConnection*>(context);
    if (!conn || !conn->owner || !conn->unit)
        return 0;
    conn->owner->convertAndDeliver(conn, frames);
    return 0;
}

void CoreAudioManager::convertAndDeliver(InputDeviceConnection* conn, quint32 frames)
{
    const qint64 arrived = steadyNs();
    qint64 startNs = conn->unit->blockStartNs();
    if (startNs != 0 && std::abs(startNs - arrived) > kBlockTimeSlackNs)
        startNs = 0;
    qint64 cycleNs = conn->unit->blockCycleNs();
    if (cycleNs != 0 && std::abs(cycleNs - arrived) > kBlockTimeSlackNs)
        cycleNs = 0;
    const int C = conn->channelCount;
    if (4ull * frames > conn->captureBytes) {
        // Rare: a block larger than any before; grow to twice the need.
        conn->captureBytes = 8 * frames;
        for (auto& b : conn->capture)
            b.resize(conn->captureBytes / sizeof(float));
    }
    for (int c = 0; c < C; ++c)
        conn->captureList[size_t(c)] = {1, 4 * frames, conn->capture[size_t(c)].data()};
    AudioBufferSet captureSet{C, conn->captureList.data()};
    const int err = conn->unit->render(frames, &captureSet);
    if (err != 0) {
        if (g_renderErrors.fetch_add(1) <= 99)
            qDebug().noquote() << "[CoreAudio Callback] AudioUnitRender error:" << err;
        return;
    }
    const double deviceRate = conn->ratio * AudioEngine::kSampleRate;
    conn->lastEndNs.store(startNs != 0 ? startNs + qint64(double(frames) * 1e9 / deviceRate) : arrived,
                          std::memory_order_relaxed);
    if (conn->resumeFromNs != 0)
        settleResume(conn, startNs);
    if (conn->clockPending) {
        if (cycleNs != 0)
            settleByClock(conn, cycleNs, frames);
        else if (conn->grown - conn->clockRef.credited > AudioEngine::kSampleRate)
            conn->clockPending = false; // a second back and still no cycle named: the steady clock's count stands
    }
    if (!conn->needsResample) {
        deliver(conn, &captureSet, frames);
        conn->log->record(cycleNs, frames);
        return;
    }
    qint64 delivered = 0;
    // Longer blocks than the conversion scratch are converted piece by
    // piece, carrying the phase and the last sample, so nothing is dropped.
    quint32 offset = 0;
    while (offset < frames) {
        const quint32 m = std::min(frames - offset, kMaxConvertFrames);
        const quint32 need = quint32(std::ceil(double(m) / conn->ratio)) * 4 + 8;
        if (conn->resampleBytes < need) {
            conn->resampleBytes = 2 * need;
            for (auto& b : conn->resample)
                b.resize(conn->resampleBytes / sizeof(float));
        }
        quint32 n = 0;
        double h = 0;
        for (int c = 0; c < C; ++c) {
            float x[kMaxConvertFrames + 1];
            x[0] = conn->lastSamples[size_t(c)];
            std::copy_n(conn->capture[size_t(c)].data() + offset, m, x + 1);
            float* out = conn->resample[size_t(c)].data();
            h = conn->phase;
            n = 0;
            while (quint32(std::floor(h)) < m) {
                const auto i = quint32(std::floor(h));
                const auto f = float(h - double(i));
                out[n++] = x[i + 1] * f + x[i] * (1.0f - f);
                h += conn->ratio;
            }
            conn->lastSamples[size_t(c)] = x[m];
        }
        conn->phase = h - double(m);
        for (int c = 0; c < C; ++c)
            conn->resampleList[size_t(c)] = {1, 4 * n, conn->resample[size_t(c)].data()};
        AudioBufferSet resampled{C, conn->resampleList.data()};
        deliver(conn, &resampled, n);
        delivered += n;
        offset += m;
    }
    conn->log->record(cycleNs, delivered);
}

// The first block after an absence, on the input thread. Its takes were
// given silence up to a moment on the GUI thread; what lies between that and
// the block's own first frame is added here, before the block, or, when the
// block began earlier, that much of its start is left out, so the take stays
// frame for frame with its source. A unit that cannot tell its block's time
// leaves the silence as it was given.
void CoreAudioManager::settleResume(InputDeviceConnection* conn, qint64 startNs)
{
    // A take begun after the silence was given starts its count there.
    const qint64 from = std::max(conn->resumeFromNs, m_recordStartNs.load(std::memory_order_relaxed));
    conn->resumeFromNs = 0;
    AudioEngine* engine = m_engine.load();
    if (!engine || !engine->isRecording()) {
        conn->clockPending = false;
        return;
    }
    if (startNs == 0)
        return;
    const qint64 frames = framesIn(startNs - from);
    if (frames > 0)
        deliverSilence(conn, frames);
    else
        conn->trimFrames = -frames;
}

// The first block back that names its cycle, when another input ran on the
// same clock all along: the frames that clock ran meanwhile are what the
// other input's takes got, and so what this one's get, to the frame. A clock
// whose cycles come faster or slower for a while, or that runs a cycle twice
// (a server that hands its graph to another driver as a device goes), keeps
// its takes in step with each other only by its own count: the steady clock
// says otherwise by as much.
void CoreAudioManager::settleByClock(InputDeviceConnection* conn, qint64 cycleNs, quint32 frames)
{
    conn->clockPending = false;
    const double deviceRate = conn->ratio * AudioEngine::kSampleRate;
    qint64 ranBefore = 0;
    if (!conn->clockRef.log->framesBefore(cycleNs, qint64(double(frames) * 1e9 / deviceRate), &ranBefore)
        || ranBefore < conn->clockRef.through)
        return;
    // What the takes grew by since the absence began, the frames still to be
    // left out of this block on.
    const qint64 grown = conn->grown - conn->trimFrames;
    qint64 owed = ranBefore - conn->clockRef.through - grown;
    if (owed < 0) {
        conn->trimFrames -= owed;
        return;
    }
    const qint64 untrim = std::min(conn->trimFrames, owed);
    conn->trimFrames -= untrim;
    deliverSilence(conn, owed - untrim);
}

void CoreAudioManager::deliver(InputDeviceConnection* conn, AudioBufferSet* set, quint32 frames)
{
    if (conn->trimFrames > 0) {
        const quint32 skip = quint32(std::min<qint64>(conn->trimFrames, frames));
        conn->trimFrames -= skip;
        if (skip == frames)
            return;
        for (int c = 0; c < set->count; ++c) {
            AudioChannelBuffer& b = set->buffers[c];
            if (b.data)
                b.data = static_cast<float*>(b.data) + skip;
            b.bytes = b.bytes > 4 * skip ? b.bytes - 4 * skip : 0;
        }
        frames -= skip;
    }
    conn->grown += frames;
    processInput(conn->deviceId, set, frames);
}

void CoreAudioManager::deliverSilence(InputDeviceConnection* conn, qint64 frames)
{
    AudioBufferSet set{int(conn->silenceList.size()), conn->silenceList.data()};
    conn->grown += std::max<qint64>(frames, 0);
    while (frames > 0) {
        const auto n = quint32(std::min<qint64>(frames, kChunk));
        processInput(conn->deviceId, &set, n);
        frames -= n;
    }
}

void CoreAudioManager::publishInputRoutes()
{
    auto table = std::make_unique<InputRouteTable>();
    table->reserve(size_t(m_routes.size()));
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it)
        table->push_back({it->deviceId, it.key(), it->inputChannelIndex, it->inputMode});
    m_inputRoutes.store(table.get());
    if (m_inputRoutesOwner)
        m_retiredRoutes.push_back(std::move(m_inputRoutesOwner));
    m_inputRoutesOwner = std::move(table);
    // A call that starts from now on reads the new table: with none under
    // way, no one holds an old one.
    if (m_inputCallsInFlight.load() == 0)
        m_retiredRoutes.clear();
}

void CoreAudioManager::processInput(const QString& deviceId, const AudioBufferSet* list, quint32 frames)
{
    AudioEngine* engine = m_engine.load();
    if (!engine || !m_source.load() || !list)
        return;
    struct Target
    {
        int track;
        int k;
        int mode;
    };
    QVarLengthArray<Target, 8> targets;
    m_inputCallsInFlight.fetch_add(1);
    if (const InputRouteTable* routes = m_inputRoutes.load()) {
        for (const InputRoute& r : *routes) {
            if (r.deviceId == deviceId)
                targets.append({r.track, r.channel, r.mode});
        }
    }
    m_inputCallsInFlight.fetch_sub(1);
    const int B = list->count;
    for (const Target& t : targets) {
        const int i = (t.k >= 0 && t.k < B) ? t.k : 0;
        if (B < 1)
            continue;
        const auto* left = static_cast<const float*>(list->buffers[i].data);
        const auto* right = (t.mode != 0 || i + 1 >= B) ? left : static_cast<const float*>(list->buffers[i + 1].data);
        if (!left)
            continue;
        if (!right)
            right = left;
        float scratch[2 * kChunk];
        quint32 done = 0;
        while (done < frames) {
            const int n = int(std::min<quint32>(kChunk, frames - done));
            for (int f = 0; f < n; ++f) {
                scratch[2 * f] = left[done + quint32(f)];
                scratch[2 * f + 1] = right[done + quint32(f)];
            }
            engine->onAudioInput(t.track, scratch, n);
            done += quint32(n);
        }
    }
}

// ------------------------------------------------------- devices that go

bool CoreAudioManager::deviceStillThere(AudioDeviceHandle device, const QString& uid, AudioDirection direction)
{
    // Handles may be reused by a backend; the identifier tells a new device
    // behind an old handle.
    return device != 0 && m_backend->devices().contains(device) && m_backend->deviceUid(device) == uid
           && countDeviceChannels(device, direction) >= 1;
}

// GUI thread, after every look at the device lists.
void CoreAudioManager::checkDevicesPresent()
{
    if (!m_running.load())
        return;
    const qint64 now = steadyNs();

    // Inputs whose device is gone: their units are closed and their tracks
    // wait for it. Only the GUI thread changes the connections, so they can
    // be looked at outside the mutex and taken out under it.
    QList<InputDeviceConnection*> open;
    {
        QMutexLocker lock(&m_deviceMutex);
        open = m_connections.values();
    }
    QList<InputDeviceConnection*> lost;
    // A server restarted while the GUI thread was busy may hand out the old
    // handles again; the unit knows its stream died with the old server.
    for (InputDeviceConnection* c : std::as_const(open)) {
        if (c->unit->isLost() || !deviceStillThere(c->device, c->deviceUid, AudioDirection::Input))
            lost.append(c);
    }
    QList<int> silenced;
    if (!lost.isEmpty()) {
        QMutexLocker lock(&m_deviceMutex);
        for (InputDeviceConnection* c : std::as_const(lost)) {
            m_connections.remove(c->deviceId);
            for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
                if (it->deviceId == c->deviceId)
                    silenced.append(it.key());
            }
        }
    }
    AudioEngine* engine = m_engine.load();
    for (InputDeviceConnection* c : std::as_const(lost)) {
        const qint64 last = c->lastEndNs.load(std::memory_order_relaxed);
        m_missingSince.insert(c->deviceId, last > 0 ? last : now);
        // Another input that was handed its block of the same cycle of the
        // same clock as this one's last will count the absence.
        m_missingClock.remove(c->deviceId);
        InputCycleLog::Block lastBlock;
        if (engine && engine->isRecording() && c->log->newest(&lastBlock)) {
            for (InputDeviceConnection* o : std::as_const(open)) {
                InputCycleLog::Block same;
                if (lost.contains(o) || !o->log->find(lastBlock.cycleNs, &same))
                    continue;
                // Frames this one handed on after its last timed block, if
                // any, came later still.
                m_missingClock.insert(c->deviceId, {o->log, same.through() + c->log->total() - lastBlock.through(), 0});
                break;
            }
        }
        qWarning().noquote() << "[CoreAudio] Se ha perdido el dispositivo de entrada:" << orDefault(c->deviceId);
        disposeInputConnection(c, false);
    }
    if (AudioTrackSource* src = m_source.load()) {
        for (int t : std::as_const(silenced))
            src->silenceTrackLevel(t);
    }

    // Missing inputs whose device is back: reopened, their takes moved on by
    // the time they were away (startInputDeviceIfNeeded).
    const QStringList missing = m_missingSince.keys();
    for (const QString& id : missing) {
        const AudioDeviceHandle h = id.isEmpty() ? m_backend->defaultDevice(AudioDirection::Input)
                                                 : deviceIdForUid(id, AudioDirection::Input);
        if (h == 0)
            continue;
        bool routed = false;
        {
            QMutexLocker lock(&m_deviceMutex);
            for (const TrackInputRoute& r : std::as_const(m_routes))
                routed = routed || r.deviceId == id;
        }
        if (!routed)
            continue;
        if (startInputDeviceIfNeeded(id) == OpenResult::Opened)
            qDebug().noquote() << "[CoreAudio] Dispositivo de entrada recuperado:" << orDefault(id);
    }
    publishMissing();

    // The output: closed when its device went, reopened when the transport
    // wants it (on the chosen device, or the default while that is away).
    if (m_outputDevice != 0) {
        bool lostUnit = false;
        {
            QMutexLocker lock(&m_deviceMutex);
            lostUnit = m_outputUnit && m_outputUnit->isLost();
        }
        bool reopen = lostUnit || !deviceStillThere(m_outputDevice, m_outputDeviceUid, AudioDirection::Output);
        if (reopen)
            qWarning().noquote() << "[CoreAudio] Se ha perdido el dispositivo de salida:" << orDefault(m_outputDeviceUid);
        else if (!m_outputDeviceId.isEmpty() && m_outputDeviceUid != m_outputDeviceId)
            reopen = deviceIdForUid(m_outputDeviceId, AudioDirection::Output) != 0;
        if (reopen)
            closeOutputUnit();
    }
    if (m_outputWanted && !isOutputOpen())
        connectPlaybackOutput();
}

// The tracks on this device get the time since their audio stopped (or since
// the take began, when it began later) as silence, and the clock for any
// later gap starts where that silence ends, which is returned; 0 when no take
// runs.
qint64 CoreAudioManager::resumeTakesOn(const QString& deviceId, qint64 nowNs)
{
    const qint64 since = std::max(m_missingSince.value(deviceId, nowNs), m_recordStartNs.load());
    AudioEngine* engine = m_engine.load();
    if (!engine || !engine->isRecording()) {
        m_missingSince.insert(deviceId, nowNs);
        m_missingClock.remove(deviceId);
        return 0;
    }
    // Whole frames only; the credit ends at the last of them, so what is
    // left over is not lost but counted by the next block or gap.
    const qint64 gap = nowNs > since ? (nowNs - since) * AudioEngine::kSampleRate / 1000000000 : 0;
    const qint64 credited = since + gap * 1000000000 / AudioEngine::kSampleRate;
    auto ref = m_missingClock.find(deviceId);
    if (ref != m_missingClock.end())
        ref->credited += gap;
    m_missingSince.insert(deviceId, credited);
    if (gap > 0) {
        QList<int> tracks;
        {
            QMutexLocker lock(&m_deviceMutex);
            for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
                if (it->deviceId == deviceId)
                    tracks.append(it.key());
            }
        }
        for (int t : std::as_const(tracks))
            engine->resumeTakeAfterGap(t, gap);
    }
    return credited;
}

void CoreAudioManager::publishMissing()
{
    QList<int> now;
    QHash<int, QString> ids;
    QStringList unused = m_missingSince.keys();
    {
        QMutexLocker lock(&m_deviceMutex);
        for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
            if (m_missingSince.contains(it->deviceId)) {
                now.append(it.key());
                ids.insert(it.key(), it->deviceId);
                unused.removeAll(it->deviceId);
            }
        }
    }
    // A device no route names any more is not waited for.
    for (const QString& id : std::as_const(unused)) {
        m_missingSince.remove(id);
        m_missingClock.remove(id);
    }
    std::sort(now.begin(), now.end());
    if (now == m_missingTracks)
        return;
    const QList<int> before = m_missingTracks;
    m_missingTracks = now;
    for (int t : std::as_const(now)) {
        if (!before.contains(t)) {
            qWarning().noquote() << "[CoreAudio] Pista" << t << "sin entrada: falta el dispositivo"
                                 << orDefault(ids.value(t));
            emit trackInputMissingChanged(t, true);
        }
    }
    for (int t : before) {
        if (!now.contains(t))
            emit trackInputMissingChanged(t, false);
    }
    emit missingInputTracksChanged();
}

// ------------------------------------------------------------- diagnostics

bool CoreAudioManager::isOutputOpen()
{
    QMutexLocker lock(&m_deviceMutex);
    return bool(m_outputUnit);
}

QHash<int, TrackInputRoute> CoreAudioManager::routes()
{
    QMutexLocker lock(&m_deviceMutex);
    return m_routes;
}

QStringList CoreAudioManager::openInputDevices()
{
    QMutexLocker lock(&m_deviceMutex);
    QStringList ids = m_connections.keys();
    ids.sort();
    return ids;
}
