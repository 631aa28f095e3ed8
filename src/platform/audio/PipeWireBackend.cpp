#include "PipeWireBackend.h"

#include "PipeWireUnit.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <cstring>

namespace {

QString prop(const spa_dict* props, const char* key)
{
    const char* v = props ? spa_dict_lookup(props, key) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

// Each direction a media class offers.
bool classHasOutput(const QString& mediaClass)
{
    return mediaClass.startsWith(QLatin1String("Audio/Sink")) || mediaClass.startsWith(QLatin1String("Audio/Duplex"));
}

bool classHasInput(const QString& mediaClass)
{
    return mediaClass.startsWith(QLatin1String("Audio/Source")) || mediaClass.startsWith(QLatin1String("Audio/Duplex"));
}

QString nameFromDefaultValue(const char* value)
{
    if (!value)
        return QString();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(value));
    if (doc.isObject())
        return doc.object().value(QLatin1String("name")).toString();
    return QString();
}

QStringList parsePositions(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char('[')).remove(QLatin1Char(']')).replace(QLatin1Char(','), QLatin1Char(' '));
    return t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

struct PipeWireBackend::Private
{
    struct Node
    {
        uint32_t id = 0;
        AudioDeviceHandle serial = 0;
        QString name;
        QString description;
        QString mediaClass;
        uint32_t deviceId = SPA_ID_INVALID;
        int infoChannels = 0;
        double infoRate = 0;
        QStringList positions;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        Private* owner = nullptr;
    };
    struct Port
    {
        uint32_t nodeId = 0;
        bool output = false;
    };
    struct Device
    {
        uint32_t id = 0;
        QString vendor;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        Private* owner = nullptr;
    };
    struct Metadata
    {
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        Private* owner = nullptr;
        bool isDefault = false;
    };

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    int syncSeq = -1;
    bool synced = false;
    bool connected = false;
    bool ready = false; // initial enumeration done; events before it are not reported

    // Read by the GUI thread, written on the loop thread.
    mutable std::mutex mutex;
    QMap<uint32_t, Node*> nodes; // by global id
    QHash<uint32_t, Port> ports;
    QHash<uint32_t, Device*> deviceObjects;
    QList<Metadata*> metadata;
    QString defaultSinkName;
    QString defaultSourceName;
    double clockRate = 0;

    AudioListenerSet listeners;

    void fire(AudioHardwareEvent e)
    {
        if (ready)
            listeners.fire(e);
    }

    const Node* nodeBySerialLocked(AudioDeviceHandle serial) const
    {
        for (const Node* n : nodes) {
            if (n->serial == serial && serial != 0)
                return n;
        }
        return nullptr;
    }

    int portCountLocked(uint32_t nodeId, bool output) const
    {
        int n = 0;
        for (const Port& p : ports) {
            if (p.nodeId == nodeId && p.output == output)
                ++n;
        }
        return n;
    }

    void waitSync()
    {
        // Called with the loop locked; the loop thread signals on "done".
        synced = false;
        syncSeq = pw_core_sync(core, PW_ID_CORE, syncSeq);
        while (!synced && connected) {
            if (pw_thread_loop_timed_wait(loop, 2) != 0)
                break;
        }
    }
};

namespace {

using P = PipeWireBackend::Private;

void onNodeInfo(void* data, const pw_node_info* info)
{
    auto* node = static_cast<P::Node*>(data);
    if (!info || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS))
        return;
    P* d = node->owner;
    bool changed = false;
    {
        std::lock_guard lock(d->mutex);
        const int ch = prop(info->props, "audio.channels").toInt();
        const double rate = prop(info->props, "audio.rate").toDouble();
        const QStringList pos = parsePositions(prop(info->props, "audio.position"));
        const QString desc = prop(info->props, PW_KEY_NODE_DESCRIPTION);
        changed = ch != node->infoChannels || (!desc.isEmpty() && desc != node->description);
        node->infoChannels = ch;
        node->infoRate = rate;
        node->positions = pos;
        if (!desc.isEmpty())
            node->description = desc;
    }
    if (changed)
        d->fire(AudioHardwareEvent::DeviceList);
}

const pw_node_events kNodeEvents = {PW_VERSION_NODE_EVENTS, onNodeInfo, nullptr};

void onDeviceInfo(void* data, const pw_device_info* info)
{
    auto* dev = static_cast<P::Device*>(data);
    if (!info || !(info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS))
        return;
    P* d = dev->owner;
    bool changed = false;
    {
        std::lock_guard lock(d->mutex);
        const QString vendor = prop(info->props, "device.vendor.name");
        changed = vendor != dev->vendor;
        dev->vendor = vendor;
    }
    if (changed)
        d->fire(AudioHardwareEvent::DeviceList);
}

const pw_device_events kDeviceEvents = {PW_VERSION_DEVICE_EVENTS, onDeviceInfo, nullptr};

int onMetadataProperty(void* data, uint32_t subject, const char* key, const char* type, const char* value)
{
    Q_UNUSED(type);
    auto* md = static_cast<P::Metadata*>(data);
    P* d = md->owner;
    if (subject != PW_ID_CORE)
        return 0;
    if (!md->isDefault) {
        if (key && std::strcmp(key, "clock.rate") == 0) {
            std::lock_guard lock(d->mutex);
            d->clockRate = value ? QByteArray(value).toDouble() : 0;
        }
        return 0;
    }
    const bool all = key == nullptr; // the whole metadata was cleared
    bool sinkChanged = false;
    bool sourceChanged = false;
    {
        std::lock_guard lock(d->mutex);
        if (all || std::strcmp(key, "default.audio.sink") == 0) {
            const QString name = nameFromDefaultValue(all ? nullptr : value);
            sinkChanged = name != d->defaultSinkName;
            d->defaultSinkName = name;
        }
        if (all || std::strcmp(key, "default.audio.source") == 0) {
            const QString name = nameFromDefaultValue(all ? nullptr : value);
            sourceChanged = name != d->defaultSourceName;
            d->defaultSourceName = name;
        }
    }
    if (sinkChanged)
        d->fire(AudioHardwareEvent::DefaultOutput);
    if (sourceChanged)
        d->fire(AudioHardwareEvent::DefaultInput);
    return 0;
}

const pw_metadata_events kMetadataEvents = {PW_VERSION_METADATA_EVENTS, onMetadataProperty};

void onGlobal(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
              const spa_dict* props)
{
    Q_UNUSED(permissions);
    Q_UNUSED(version);
    P* d = static_cast<P*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const QString mediaClass = prop(props, PW_KEY_MEDIA_CLASS);
        if (!classHasInput(mediaClass) && !classHasOutput(mediaClass))
            return;
        auto* node = new P::Node;
        node->owner = d;
        node->id = id;
        node->serial = AudioDeviceHandle(prop(props, PW_KEY_OBJECT_SERIAL).toULongLong());
        if (node->serial == 0)
            node->serial = id; // servers older than object serials
        node->name = prop(props, PW_KEY_NODE_NAME);
        node->description = prop(props, PW_KEY_NODE_DESCRIPTION);
        node->mediaClass = mediaClass;
        const QString dev = prop(props, PW_KEY_DEVICE_ID);
        node->deviceId = dev.isEmpty() ? SPA_ID_INVALID : dev.toUInt();
        node->proxy = static_cast<pw_proxy*>(
            pw_registry_bind(d->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        if (node->proxy)
            pw_proxy_add_object_listener(node->proxy, &node->listener, &kNodeEvents, node);
        {
            std::lock_guard lock(d->mutex);
            d->nodes.insert(id, node);
        }
        d->fire(AudioHardwareEvent::DeviceList);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        P::Port port;
        port.nodeId = prop(props, PW_KEY_NODE_ID).toUInt();
        port.output = prop(props, PW_KEY_PORT_DIRECTION) == QLatin1String("out");
        bool known = false;
        {
            std::lock_guard lock(d->mutex);
            d->ports.insert(id, port);
            known = d->nodes.contains(port.nodeId);
        }
        if (known)
            d->fire(AudioHardwareEvent::DeviceList);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Device) == 0) {
        auto* dev = new P::Device;
        dev->owner = d;
        dev->id = id;
        dev->vendor = prop(props, "device.vendor.name");
        dev->proxy = static_cast<pw_proxy*>(
            pw_registry_bind(d->registry, id, PW_TYPE_INTERFACE_Device, PW_VERSION_DEVICE, 0));
        if (dev->proxy)
            pw_proxy_add_object_listener(dev->proxy, &dev->listener, &kDeviceEvents, dev);
        std::lock_guard lock(d->mutex);
        d->deviceObjects.insert(id, dev);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
        const QString name = prop(props, PW_KEY_METADATA_NAME);
        if (name != QLatin1String("default") && name != QLatin1String("settings"))
            return;
        auto* md = new P::Metadata;
        md->owner = d;
        md->isDefault = name == QLatin1String("default");
        md->proxy = static_cast<pw_proxy*>(
            pw_registry_bind(d->registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (md->proxy)
            pw_proxy_add_object_listener(md->proxy, &md->listener, &kMetadataEvents, md);
        d->metadata.append(md);
    }
}

void destroyNode(P::Node* n)
{
    if (n->proxy) {
        spa_hook_remove(&n->listener);
        pw_proxy_destroy(n->proxy);
    }
    delete n;
}

void destroyDevice(P::Device* dev)
{
    if (dev->proxy) {
        spa_hook_remove(&dev->listener);
        pw_proxy_destroy(dev->proxy);
    }
    delete dev;
}

void onGlobalRemove(void* data, uint32_t id)
{
    P* d = static_cast<P*>(data);
    P::Node* node = nullptr;
    P::Device* dev = nullptr;
    bool portOfNode = false;
    {
        std::lock_guard lock(d->mutex);
        node = d->nodes.take(id);
        dev = d->deviceObjects.take(id);
        auto it = d->ports.find(id);
        if (it != d->ports.end()) {
            portOfNode = d->nodes.contains(it->nodeId);
            d->ports.erase(it);
        }
    }
    if (node)
        destroyNode(node);
    if (dev)
        destroyDevice(dev);
    if (node || portOfNode || dev)
        d->fire(AudioHardwareEvent::DeviceList);
}

const pw_registry_events kRegistryEvents = {PW_VERSION_REGISTRY_EVENTS, onGlobal, onGlobalRemove};

void onCoreDone(void* data, uint32_t id, int seq)
{
    P* d = static_cast<P*>(data);
    if (id == PW_ID_CORE && seq == d->syncSeq) {
        d->synced = true;
        pw_thread_loop_signal(d->loop, false);
    }
}

void onCoreError(void* data, uint32_t id, int seq, int res, const char* message)
{
    Q_UNUSED(seq);
    P* d = static_cast<P*>(data);
    if (id != PW_ID_CORE || res != -EPIPE)
        return;
    // The server went away: forget every device so the layer shows none.
    qWarning().noquote() << "[PipeWire] Conexión con el servidor perdida:" << message;
    bool had = false;
    {
        std::lock_guard lock(d->mutex);
        had = !d->nodes.isEmpty();
        d->connected = false;
        d->defaultSinkName.clear();
        d->defaultSourceName.clear();
    }
    pw_thread_loop_signal(d->loop, false);
    if (had) {
        d->fire(AudioHardwareEvent::DeviceList);
        d->fire(AudioHardwareEvent::DefaultInput);
        d->fire(AudioHardwareEvent::DefaultOutput);
    }
}

pw_core_events makeCoreEvents()
{
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = onCoreDone;
    e.error = onCoreError;
    return e;
}

const pw_core_events kCoreEvents = makeCoreEvents();

} // namespace

PipeWireBackend::PipeWireBackend() : d(std::make_unique<Private>())
{
    pw_init(nullptr, nullptr);
    d->loop = pw_thread_loop_new("rv-pipewire", nullptr);
    if (!d->loop) {
        qWarning().noquote() << "[PipeWire] No se pudo crear el hilo de PipeWire; sin dispositivos de audio";
        return;
    }
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    if (!d->context || pw_thread_loop_start(d->loop) != 0) {
        qWarning().noquote() << "[PipeWire] No se pudo iniciar PipeWire; sin dispositivos de audio";
        return;
    }
    pw_thread_loop_lock(d->loop);
    d->core = pw_context_connect(d->context, nullptr, 0);
    if (!d->core) {
        pw_thread_loop_unlock(d->loop);
        qWarning().noquote() << "[PipeWire] No responde ningún servidor PipeWire; sin dispositivos de audio";
        return;
    }
    d->connected = true;
    pw_core_add_listener(d->core, &d->coreListener, &kCoreEvents, d.get());
    d->registry = pw_core_get_registry(d->core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(d->registry, &d->registryListener, &kRegistryEvents, d.get());
    // First round: every global; second: the info of the proxies bound in
    // the first and the metadata values.
    d->waitSync();
    d->waitSync();
    d->ready = true;
    const bool connected = d->connected;
    pw_thread_loop_unlock(d->loop);
    if (!connected)
        qWarning().noquote() << "[PipeWire] El servidor PipeWire no contestó; sin dispositivos de audio";
}

PipeWireBackend::~PipeWireBackend()
{
    if (d->loop)
        pw_thread_loop_stop(d->loop);
    // With the loop thread gone nothing runs any more; tear down in order.
    for (P::Metadata* md : std::as_const(d->metadata)) {
        if (md->proxy) {
            spa_hook_remove(&md->listener);
            pw_proxy_destroy(md->proxy);
        }
        delete md;
    }
    for (P::Node* n : std::as_const(d->nodes))
        destroyNode(n);
    for (P::Device* dev : std::as_const(d->deviceObjects))
        destroyDevice(dev);
    if (d->registry) {
        spa_hook_remove(&d->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(d->registry));
    }
    if (d->core) {
        spa_hook_remove(&d->coreListener);
        pw_core_disconnect(d->core);
    }
    if (d->context)
        pw_context_destroy(d->context);
    if (d->loop)
        pw_thread_loop_destroy(d->loop);
}

bool PipeWireBackend::isConnected() const
{
    std::lock_guard lock(d->mutex);
    return d->connected;
}

QList<AudioDeviceHandle> PipeWireBackend::devices()
{
    std::lock_guard lock(d->mutex);
    QList<AudioDeviceHandle> out;
    if (!d->connected)
        return out;
    for (const P::Node* n : std::as_const(d->nodes))
        out.append(n->serial);
    std::sort(out.begin(), out.end());
    return out;
}

AudioDeviceHandle PipeWireBackend::defaultDevice(AudioDirection direction)
{
    std::lock_guard lock(d->mutex);
    if (!d->connected)
        return 0;
    const QString& want = direction == AudioDirection::Input ? d->defaultSourceName : d->defaultSinkName;
    if (want.isEmpty())
        return 0;
    for (const P::Node* n : std::as_const(d->nodes)) {
        const bool fits = direction == AudioDirection::Input ? classHasInput(n->mediaClass)
                                                             : classHasOutput(n->mediaClass);
        if (fits && n->name == want)
            return n->serial;
    }
    return 0;
}

QString PipeWireBackend::deviceName(AudioDeviceHandle device)
{
    std::lock_guard lock(d->mutex);
    const P::Node* n = d->nodeBySerialLocked(device);
    return n ? n->description : QString();
}

QString PipeWireBackend::deviceManufacturer(AudioDeviceHandle device)
{
    std::lock_guard lock(d->mutex);
    const P::Node* n = d->nodeBySerialLocked(device);
    if (!n || n->deviceId == SPA_ID_INVALID)
        return QString();
    const P::Device* dev = d->deviceObjects.value(n->deviceId);
    return dev ? dev->vendor : QString();
}

QString PipeWireBackend::deviceUid(AudioDeviceHandle device)
{
    std::lock_guard lock(d->mutex);
    const P::Node* n = d->nodeBySerialLocked(device);
    return n ? n->name : QString();
}

int PipeWireBackend::channelCount(AudioDeviceHandle device, AudioDirection direction)
{
    std::lock_guard lock(d->mutex);
    const P::Node* n = d->nodeBySerialLocked(device);
    if (!n)
        return 0;
    const bool input = direction == AudioDirection::Input;
    if (input ? !classHasInput(n->mediaClass) : !classHasOutput(n->mediaClass))
        return 0;
    // A sink takes its channels on input ports, a source gives them on output
    // ports; before the session manager has made the ports, the node's own
    // channel count stands in.
    const int ports = d->portCountLocked(n->id, input);
    return ports > 0 ? ports : qMax(0, n->infoChannels);
}

bool PipeWireBackend::nominalRate(AudioDeviceHandle device, double* rate)
{
    std::lock_guard lock(d->mutex);
    const P::Node* n = d->nodeBySerialLocked(device);
    if (!n || !rate)
        return false;
    // A node fixed to a rate says so; the others run at the graph's rate.
    const double r = n->infoRate > 0 ? n->infoRate : d->clockRate;
    if (r <= 0)
        return false;
    *rate = r;
    return true;
}

bool PipeWireBackend::addListener(AudioHardwareEvent event, AudioHardwareListener listener, void* context)
{
    return d->listeners.add(event, listener, context);
}

void PipeWireBackend::removeListener(AudioHardwareEvent event, AudioHardwareListener listener, void* context)
{
    d->listeners.remove(event, listener, context);
}

bool PipeWireBackend::unitsAvailable()
{
    return isConnected();
}

std::unique_ptr<AudioDeviceUnit> PipeWireBackend::createUnit(AudioDirection direction)
{
    if (!isConnected())
        return nullptr;
    return std::make_unique<PipeWireUnit>(this, direction);
}

pw_thread_loop* PipeWireBackend::threadLoop() const
{
    return d->loop;
}

pw_core* PipeWireBackend::core() const
{
    return d->core;
}

bool PipeWireBackend::nodeFor(AudioDeviceHandle device, QString* nodeName, QStringList* positions)
{
    std::lock_guard lock(d->mutex);
    const P::Node* n = d->nodeBySerialLocked(device);
    if (!n || !d->connected)
        return false;
    if (nodeName)
        *nodeName = n->name;
    if (positions)
        *positions = n->positions;
    return true;
}
