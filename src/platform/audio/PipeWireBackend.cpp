/*
 * Keeps a local copy of a PipeWire server's audio nodes, ports, devices and metadata, and answers
 * the device queries from it. Registry and proxy events on the loop thread fill the tables; two
 * sync round trips mark the first enumeration as complete, and from then on changes reach the
 * listeners. When the connection breaks, a timer tears everything down and reconnects with growing
 * delays. Queries take the mutex alone, while the core, the proxies and the unit list need the
 * loop lock. Listeners are called with the mutex released, so they can query the backend.
 */
#include "PipeWireBackend.h"

#include "PipeWireUnit.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <sys/resource.h>

namespace {

// The context of the program's streams. The client configuration that loads
// the realtime module puts the data thread, on which every stream's blocks
// are handed over, at realtime priority where the system allows it (directly
// or through RTKit): at normal priority a busy machine leaves it waiting
// for a core for hundreds of milliseconds, longer than the server keeps a
// capture block, and the take loses what the device delivered. Where that
// configuration is missing the default one serves, at normal priority.
pw_context* newStreamContext(pw_loop* loop)
{
    // The module also renices the thread that loads it, here the GUI
    // thread, and every thread it starts later would inherit that.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    // A nice value of -1 is valid and looks like the error return, so errno, cleared beforehand,
    // tells the two apart.
    const bool knownNice = errno == 0;
    pw_context* context =
        pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    // Done before looking at the result, so the nice value is put back even when no context came
    // of it.
    if (knownNice)
        setpriority(PRIO_PROCESS, 0, nice);
    if (context)
        return context;
    qWarning().noquote() << "[PipeWire] Sin la configuración de tiempo real del cliente; los flujos van a prioridad "
                            "normal";
    return pw_context_new(loop, nullptr, 0);
}

// A missing dictionary or key gives an empty string, which callers that convert to a number then
// see as 0.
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

// A prefix match, so a subclass such as "Audio/Source/Virtual" counts too. A duplex node passes
// both tests; a program's own stream, of class "Stream/Output/Audio", passes neither and onGlobal
// leaves it out.
bool classHasInput(const QString& mediaClass)
{
    return mediaClass.startsWith(QLatin1String("Audio/Source")) || mediaClass.startsWith(QLatin1String("Audio/Duplex"));
}

// The default is stored as a JSON object: {"name":"abc"} gives abc. Null, broken JSON or an object
// without a name gives an empty string, which defaultDevice() takes as "no default".
QString nameFromDefaultValue(const char* value)
{
    if (!value)
        return QString();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(value));
    if (doc.isObject())
        return doc.object().value(QLatin1String("name")).toString();
    return QString();
}

// Takes the list with or without brackets and commas: "[ FL, FR ]" becomes " FL  FR " and splits
// into FL and FR, the empty pieces being skipped.
QStringList parsePositions(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char('[')).remove(QLatin1Char(']')).replace(QLatin1Char(','), QLatin1Char(' '));
    return t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// Nodes, devices and metadata are allocated one by one and held by pointer, because PipeWire keeps
// the address of each as callback data and links its hook into the proxy's listener list. Moving
// one would leave both dangling.
struct PipeWireBackend::Private
{
    struct Node
    {
        uint32_t id = 0;
        // The handle given to callers. The map is keyed by the global id instead, so a handle is
        // looked up by scanning.
        AudioDeviceHandle serial = 0;
        QString name;
        QString description;
        QString mediaClass;
        uint32_t deviceId = SPA_ID_INVALID;
        int infoChannels = 0;
        // 0 when the node names no rate of its own; nominalRate() then falls back on clockRate.
        double infoRate = 0;
        QStringList positions;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
        Private* owner = nullptr;
    };
    // Kept just to count a node's channels. The direction is the node's own: a sink's playback
    // ports are inputs, so output is false for them.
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
        // True for the "default" metadata, which names the default sink and source; false for
        // "settings", which carries the graph's rate.
        bool isDefault = false;
    };

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    // The remote named when the backend was made; later reconnections go to
    // the same server even when the environment has changed since.
    QByteArray remoteName;
    // Everything below up to the mutex is touched on the loop thread, or
    // with the loop locked.
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    // The sequence number of the sync being waited for; onCoreDone drops replies that carry
    // another one.
    int syncSeq = -1;
    int syncRound = 0; // 1 and 2 while the first enumeration of a connection runs
    spa_source* retryTimer = nullptr;
    int retryMs = kFirstRetryMs;
    bool constructed = false; // the constructor reports the first connection itself
    QList<PipeWireUnit*> units; // live units, so a lost server can take their streams
    QList<Metadata*> metadata;

    // Read by the GUI thread, written on the loop thread.
    mutable std::mutex mutex;
    bool connected = false;
    bool ready = false; // enumeration of this connection done; events before it are not reported
    QMap<uint32_t, Node*> nodes; // by global id
    QHash<uint32_t, Port> ports;
    QHash<uint32_t, Device*> deviceObjects;
    QString defaultSinkName;
    QString defaultSourceName;
    double clockRate = 0;

    AudioListenerSet listeners;

    static constexpr int kFirstRetryMs = 100;
    static constexpr int kLongestRetryMs = 2000;

    bool isReady() const
    {
        std::lock_guard lock(mutex);
        return ready;
    }

    // Not to be called with the mutex held: isReady() locks it, and it isn't recursive. The lock
    // is free again before the listeners run. Events during enumeration are dropped here, since
    // enumerated() announces the finished state as a whole.
    void fire(AudioHardwareEvent e)
    {
        if (isReady())
            listeners.fire(e);
    }

    // The caller holds the mutex and must keep it while using the result: the loop thread takes a
    // node out of the map under the mutex and deletes it right after. Handle 0 finds nothing.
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

    bool connectCore();
    void teardownCore();
    void scheduleRetry(int ms);
    void enumerated();
};

namespace {

using P = PipeWireBackend::Private;

// Runs on the loop thread when a bound node sends its info. Details the registry announcement may
// lack, such as channel count and positions, are filled in here, which is why the enumeration
// waits for a second sync round.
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
        // Listeners hear of a new channel count or description. A new rate or channel layout is
        // stored without an event and seen by the next query.
        changed = ch != node->infoChannels || (!desc.isEmpty() && desc != node->description);
        node->infoChannels = ch;
        node->infoRate = rate;
        node->positions = pos;
        // Info without a description keeps the one taken from the registry.
        if (!desc.isEmpty())
            node->description = desc;
    }
    if (changed)
        d->fire(AudioHardwareEvent::DeviceList);
}

const pw_node_events kNodeEvents = {PW_VERSION_NODE_EVENTS, onNodeInfo, nullptr};

// Stores the vendor that deviceManufacturer() reaches through a node's device id. Info that
// repeats the known vendor fires nothing.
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
    // Properties can be attached to any object; the defaults and the clock rate are those attached
    // to the core.
    if (subject != PW_ID_CORE)
        return 0;
    if (!md->isDefault) {
        if (key && std::strcmp(key, "clock.rate") == 0) {
            std::lock_guard lock(d->mutex);
            d->clockRate = value ? QByteArray(value).toDouble() : 0;
        }
        return 0;
    }
    // A null key has to be caught before strcmp sees it: in both tests below "all" short-circuits
    // the comparison. Both names then become empty, and an event follows for each that wasn't
    // empty before.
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
    // The flags carry the result out of the locked block, because fire() takes the same mutex.
    // Setting the same default again changes nothing and so fires nothing.
    if (sinkChanged)
        d->fire(AudioHardwareEvent::DefaultOutput);
    if (sourceChanged)
        d->fire(AudioHardwareEvent::DefaultInput);
    return 0;
}

const pw_metadata_events kMetadataEvents = {PW_VERSION_METADATA_EVENTS, onMetadataProperty};

// Runs on the loop thread for each object the server already has, once the registry listener is
// attached, and later for each new one. Types and media classes that aren't handled are ignored.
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
        // A node without a device behind it, such as a virtual sink, has no such property. The
        // invalid id keeps that apart from a real device with id 0.
        node->deviceId = dev.isEmpty() ? SPA_ID_INVALID : dev.toUInt();
        node->proxy = static_cast<pw_proxy*>(
            pw_registry_bind(d->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        // If the bind fails, the node is still listed with what the registry told; its channels
        // are then known from its ports alone.
        if (node->proxy)
            pw_proxy_add_object_listener(node->proxy, &node->listener, &kNodeEvents, node);
        {
            // The node is completed before it enters the map, so a query on the GUI thread can't
            // see it half filled.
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
            // Each port changes what channelCount() returns, so a listed node's port counts as a
            // device change. Ports of other nodes are stored silently; if a port comes before its
            // node, inserting the node fires the event.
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
        // No event here: a device object isn't listed itself, and onDeviceInfo reports a vendor
        // that differs from the one stored.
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

// Expects a node already out of the map, with the loop locked or its thread stopped. The hook goes
// first, so destroying the proxy can't call back into a node about to be deleted.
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

// The server gives just the id, not the type, so each table is asked. An id belongs to one global
// at a time, so at most one of them has it.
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
            // When the node went first, its ports follow without further events; the node's own
            // removal was already reported.
            portOfNode = d->nodes.contains(it->nodeId);
            d->ports.erase(it);
        }
    }
    // Destroyed after the mutex is released. By now no query can find the object, as it left its
    // table under the lock.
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
    // Lets through just the reply to the latest sync while an enumeration runs; syncRound goes 1,
    // 2 and back to 0.
    if (id != PW_ID_CORE || seq != d->syncSeq || d->syncRound == 0)
        return;
    // First round: every global; second: the info of the proxies bound in
    // the first and the metadata values.
    if (d->syncRound == 1) {
        // The proxies bound during round one have sent their requests by now, and the server
        // answers in order, so the reply to this sync comes after their first info.
        d->syncRound = 2;
        d->syncSeq = pw_core_sync(d->core, PW_ID_CORE, d->syncSeq);
        return;
    }
    d->syncRound = 0;
    d->enumerated();
}

void onCoreError(void* data, uint32_t id, int seq, int res, const char* message)
{
    Q_UNUSED(seq);
    P* d = static_cast<P*>(data);
    // Errors on single objects, and core errors other than a broken pipe, leave the connection as
    // it is.
    if (id != PW_ID_CORE || res != -EPIPE)
        return;
    // The server went away: forget every device so the layer shows none,
    // and come back when the server does. The dead connection is torn down
    // from the timer, not from inside its own event.
    bool wasReady = false;
    {
        std::lock_guard lock(d->mutex);
        // One broken connection can raise several errors. The first clears the flag, and the rest
        // stop here without a second round of events.
        if (!d->connected)
            return;
        wasReady = d->ready;
        d->connected = false;
        d->ready = false;
        d->defaultSinkName.clear();
        d->defaultSourceName.clear();
    }
    if (wasReady)
        qWarning().noquote() << "[PipeWire] Conexión con el servidor perdida:" << message;
    // Wakes a thread waiting on the loop, such as the constructor, so it checks its condition
    // again.
    pw_thread_loop_signal(d->loop, false);
    d->scheduleRetry(1);
    // Calls the listener set directly, since fire() would drop these events now that ready is
    // false. A connection lost before it was ready had nothing announced, so nothing is withdrawn.
    if (wasReady) {
        d->listeners.fire(AudioHardwareEvent::DeviceList);
        d->listeners.fire(AudioHardwareEvent::DefaultInput);
        d->listeners.fire(AudioHardwareEvent::DefaultOutput);
    }
}

// Filled by field name, so the table doesn't hang on the order of the callbacks in the struct;
// those not set stay null.
pw_core_events makeCoreEvents()
{
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = onCoreDone;
    e.error = onCoreError;
    return e;
}

const pw_core_events kCoreEvents = makeCoreEvents();

void onRetryTimer(void* data, uint64_t expirations)
{
    Q_UNUSED(expirations);
    P* d = static_cast<P*>(data);
    // Must come first: while the dead core is still set, connectCore() would return true at once
    // and never reconnect.
    d->teardownCore();
    if (d->connectCore())
        return;
    // Back off, so a server that stays away costs a connection attempt every
    // couple of seconds and nothing more.
    d->scheduleRetry(d->retryMs);
    // Repeated failures wait 100, 200, 400, 800 and 1600 ms, then 2000 each time, as 3200 is over
    // the limit. A completed enumeration sets the delay back to 100.
    d->retryMs = std::min(d->retryMs * 2, P::kLongestRetryMs);
}

} // namespace

// With the loop locked (or its thread not running).
bool PipeWireBackend::Private::connectCore()
{
    if (core)
        return true;
    pw_properties* props = remoteName.isEmpty()
                               ? nullptr
                               : pw_properties_new(PW_KEY_REMOTE_NAME, remoteName.constData(), nullptr);
    // The context takes over the properties even when connecting fails, so they aren't freed here.
    // Null means the default server.
    core = pw_context_connect(context, props, 0);
    if (!core)
        return false;
    // The hook may still hold links from an earlier connection, so it is cleared before it is
    // attached again.
    spa_zero(coreListener);
    pw_core_add_listener(core, &coreListener, &kCoreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    spa_zero(registryListener);
    pw_registry_add_listener(registry, &registryListener, &kRegistryEvents, this);
    {
        std::lock_guard lock(mutex);
        connected = true;
        ready = false;
    }
    // The sync is queued behind the registry request, so its reply marks the end of the existing
    // globals. No reply can be handled before both fields are set, as the loop is locked, stopped
    // or running this very call.
    syncRound = 1;
    syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
    return true;
}

// With the loop locked (or its thread not running). Everything bound on the
// connection goes, streams first, so nothing is left pointing at the old
// core.
void PipeWireBackend::Private::teardownCore()
{
    for (PipeWireUnit* u : std::as_const(units))
        u->serverGone();
    for (Metadata* md : std::as_const(metadata)) {
        if (md->proxy) {
            spa_hook_remove(&md->listener);
            pw_proxy_destroy(md->proxy);
        }
        delete md;
    }
    metadata.clear();
    // The tables are swapped out under the mutex, so queries see an empty system at once, and the
    // proxies are destroyed afterwards without holding up the GUI thread.
    QMap<uint32_t, Node*> oldNodes;
    QHash<uint32_t, Device*> oldDevices;
    {
        std::lock_guard lock(mutex);
        oldNodes.swap(nodes);
        oldDevices.swap(deviceObjects);
        ports.clear();
        defaultSinkName.clear();
        defaultSourceName.clear();
        clockRate = 0;
        connected = false;
        ready = false;
    }
    for (Node* n : std::as_const(oldNodes))
        destroyNode(n);
    for (Device* dev : std::as_const(oldDevices))
        destroyDevice(dev);
    // The registry is itself a proxy on the core, so it has to go before the core is disconnected.
    if (registry) {
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        registry = nullptr;
    }
    if (core) {
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
        core = nullptr;
    }
    // With no round running, onCoreDone ignores replies until connectCore() starts the next
    // enumeration.
    syncRound = 0;
}

void PipeWireBackend::Private::scheduleRetry(int ms)
{
    if (!retryTimer)
        return;
    // Splits milliseconds into seconds and nanoseconds: 1600 becomes 1 s and 600000000 ns. The
    // time is relative and without an interval, so the timer fires once, and a new call replaces a
    // pending one.
    timespec value{ms / 1000, long(ms % 1000) * 1000000L};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), retryTimer, &value, nullptr, false);
}

// The first enumeration of a connection is complete: from now on the lists
// are the server's, and a reconnection tells the listeners so.
void PipeWireBackend::Private::enumerated()
{
    {
        std::lock_guard lock(mutex);
        ready = true;
    }
    retryMs = kFirstRetryMs;
    // Ends the constructor's wait at the first connection. In that case no listener is called,
    // because the constructor's caller reads the finished lists itself.
    pw_thread_loop_signal(loop, false);
    if (!constructed)
        return;
    qDebug().noquote() << "[PipeWire] Conectado de nuevo al servidor";
    listeners.fire(AudioHardwareEvent::DeviceList);
    listeners.fire(AudioHardwareEvent::DefaultInput);
    listeners.fire(AudioHardwareEvent::DefaultOutput);
}

// Blocks until the first enumeration is done or its time is up, so devices can normally be listed
// right after construction. Without a server the object is still usable: queries give empty
// results and createUnit() gives null.
PipeWireBackend::PipeWireBackend() : d(std::make_unique<Private>())
{
    pw_init(nullptr, nullptr);
    d->remoteName = qgetenv("PIPEWIRE_REMOTE");
    d->loop = pw_thread_loop_new("rv-pipewire", nullptr);
    if (!d->loop) {
        qWarning().noquote() << "[PipeWire] No se pudo crear el hilo de PipeWire; sin dispositivos de audio";
        return;
    }
    d->context = newStreamContext(pw_thread_loop_get_loop(d->loop));
    if (d->context)
        d->retryTimer = pw_loop_add_timer(pw_thread_loop_get_loop(d->loop), onRetryTimer, d.get());
    // The context and the timer are made before the loop thread starts, so they need no lock. From
    // the start on, everything on the loop does.
    if (!d->context || !d->retryTimer || pw_thread_loop_start(d->loop) != 0) {
        qWarning().noquote() << "[PipeWire] No se pudo iniciar PipeWire; sin dispositivos de audio";
        return;
    }
    pw_thread_loop_lock(d->loop);
    if (!d->connectCore()) {
        // The program may start before the audio server; keep trying.
        d->scheduleRetry(d->retryMs);
        // Set before unlocking, so the first connection the timer makes is already announced to
        // the listeners.
        d->constructed = true;
        pw_thread_loop_unlock(d->loop);
        qWarning().noquote() << "[PipeWire] No responde ningún servidor PipeWire; sin dispositivos de audio";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    // The wait gives up the loop lock, which lets the loop thread handle the replies. It returns
    // on a signal or after one second, so the condition is checked each time, and the whole wait
    // can pass the deadline by up to about a second. A core gone null means a reconnection failed,
    // and waiting ends early.
    while (d->core && !d->isReady() && std::chrono::steady_clock::now() < deadline)
        pw_thread_loop_timed_wait(d->loop, 1);
    // Read under the same lock as the next line, so an enumeration that completes later finds
    // constructed set and is announced.
    const bool ready = d->isReady();
    d->constructed = true; // from now on every (re)connection reaches the listeners
    pw_thread_loop_unlock(d->loop);
    if (!ready)
        qWarning().noquote() << "[PipeWire] El servidor PipeWire no contestó; sin dispositivos de audio";
}

PipeWireBackend::~PipeWireBackend()
{
    // Called without the loop lock, since it joins the loop thread, which may need that lock to
    // finish.
    if (d->loop)
        pw_thread_loop_stop(d->loop);
    // With the loop thread gone nothing runs any more; tear down in order.
    d->teardownCore();
    // The timer and the context both live on the loop, so the loop is destroyed last. Each is
    // checked, as the constructor may have stopped halfway.
    if (d->retryTimer)
        pw_loop_destroy_source(pw_thread_loop_get_loop(d->loop), d->retryTimer);
    if (d->context)
        pw_context_destroy(d->context);
    if (d->loop)
        pw_thread_loop_destroy(d->loop);
}

bool PipeWireBackend::isConnected() const
{
    std::lock_guard lock(d->mutex);
    // Connected alone isn't enough: during enumeration the tables are still incomplete.
    return d->connected && d->ready;
}

QList<AudioDeviceHandle> PipeWireBackend::devices()
{
    std::lock_guard lock(d->mutex);
    QList<AudioDeviceHandle> out;
    if (!d->connected || !d->ready)
        return out;
    for (const P::Node* n : std::as_const(d->nodes))
        out.append(n->serial);
    // The map is in the order of global ids, which the server hands out again after a removal.
    // Serials keep growing, so sorting by them lists devices in the order they appeared.
    std::sort(out.begin(), out.end());
    return out;
}

AudioDeviceHandle PipeWireBackend::defaultDevice(AudioDirection direction)
{
    std::lock_guard lock(d->mutex);
    if (!d->connected || !d->ready)
        return 0;
    const QString& want = direction == AudioDirection::Input ? d->defaultSourceName : d->defaultSinkName;
    if (want.isEmpty())
        return 0;
    // The metadata names the default by node name, and that node may not be listed yet or may be
    // gone; the answer is then 0. The class test keeps a sink's name from matching as an input.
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
    // Goes from the node to its device object to the vendor. Each step may be missing, and the
    // result is then empty.
    if (!n || n->deviceId == SPA_ID_INVALID)
        return QString();
    const P::Device* dev = d->deviceObjects.value(n->deviceId);
    return dev ? dev->vendor : QString();
}

QString PipeWireBackend::deviceUid(AudioDeviceHandle device)
{
    std::lock_guard lock(d->mutex);
    const P::Node* n = d->nodeBySerialLocked(device);
    // The node name serves as the lasting id; the handle is a number the running server assigned.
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
    // With two ports known and a stated count of 8 the answer is 2; with no ports yet it is 8. The
    // count may climb while ports appear, with a DeviceList event for each.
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
    // Neither the node nor the settings metadata has given a rate. The caller's variable is left
    // untouched.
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
    // Waits for a running fire to finish, so it must not be called from inside a listener.
    d->listeners.remove(event, listener, context);
}

bool PipeWireBackend::unitsAvailable()
{
    return isConnected();
}

std::unique_ptr<AudioDeviceUnit> PipeWireBackend::createUnit(AudioDirection direction)
{
    // Also null while a connection is still being enumerated.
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
    // Null without a connection, and replaced on each reconnection. Use it with the loop locked
    // and don't keep it after unlocking.
    return d->core;
}

void PipeWireBackend::registerUnit(PipeWireUnit* unit)
{
    // Call with the loop locked, as teardownCore() walks this list on the loop thread. The check
    // keeps a unit from being told twice that the server is gone.
    if (!d->units.contains(unit))
        d->units.append(unit);
}

void PipeWireBackend::unregisterUnit(PipeWireUnit* unit)
{
    // Also with the loop locked, and before the unit is deleted, because teardownCore() calls the
    // units through these plain pointers. A unit not in the list is no error.
    d->units.removeAll(unit);
}

// Either out-parameter may be null, and on false neither is written. The values are copied under
// the mutex, so they stay valid when the node disappears; the positions are empty until the node's
// info has arrived.
bool PipeWireBackend::nodeFor(AudioDeviceHandle device, QString* nodeName, QStringList* positions)
{
    std::lock_guard lock(d->mutex);
    const P::Node* n = d->nodeBySerialLocked(device);
    if (!n || !d->connected || !d->ready)
        return false;
    if (nodeName)
        *nodeName = n->name;
    if (positions)
        *positions = n->positions;
    return true;
}
