/*
 * Holds the current state of each device and swaps in a new set only when a hub projection is
 * complete. A begin frame opens a staging area, snapshot frames fill it, and the end frame with
 * the same id replaces devices, revisions and title overrides together; a snapshot outside a
 * projection applies at once. Cached snapshots only fill in devices that are not there yet.
 * Binding, switching, unbinding and clearing wipe this state and raise a generation number, which
 * voids leases handed out earlier. Readers get copies with title overrides applied.
 */
#include "state/devicehub/truth_store.h"

#include "base/errors.h"
#include "base/log/log.h"

#include <atomic>

namespace vandrel {

namespace {

const QString kTruthStoreTag = QStringLiteral("store");

quint64 nextTruthBindingToken()
{
    // The first token is 1, so a default lease, whose token is 0, matches no store. The counter is
    // atomic because it is shared by all stores of the process.
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// The projection id of a begin or end frame: an integer on a frame of no single device.
std::optional<qint64> truthProjectionIdOf(const Envelope& envelope)
{
    if (!envelope.deviceId.isEmpty())
        return std::nullopt;
    const Json* id = envelope.payloadField("projection_id");
    if (id == nullptr || !id->is_number_integer())
        return std::nullopt;
    return id->get<qint64>();
}

// A cached copy (live false) is neither online nor controllable, whatever its payload says, so
// stale data cannot grant control of a device.
DeviceState truthStateOf(const FullSnapshotPayload& payload, bool live, std::optional<qint64> savedAt)
{
    return DeviceState{
        .deviceId = payload.device.deviceId,
        .label = payload.device.label,
        .online = live,
        .controllable = live && payload.device.controllable,
        .claudeProviderLaunch = live && payload.device.claudeProviderLaunch,
        .usage = payload.usage,
        .modelCatalogue = payload.piModels,
        .sessions = payload.sessions,
        .kind = payload.device.kind,
        .praxen = payload.device.praxen,
        .savedAt = savedAt,
    };
}

} // namespace

void TruthStore::DeviceMap::put(const DeviceState& state)
{
    // A device put again keeps its place in the order; only a new id is appended, which keeps
    // order free of duplicates.
    if (!states.contains(state.deviceId))
        order.append(state.deviceId);
    states.insert(state.deviceId, state);
}

void TruthStore::DeviceMap::clear()
{
    order.clear();
    states.clear();
}

TruthStore::TruthStore(QObject* parent)
    : QObject(parent)
    , m_bindingToken(nextTruthBindingToken())
{
}

// Leaves the namespace and the generation alone and sends no signal: each caller raises the
// generation and emits changed itself. Dropping the staged projection means that an end frame
// arriving later finds nothing to commit and is refused.
void TruthStore::clearRam()
{
    m_devices.clear();
    m_revisions.clear();
    m_titleOverrides.clear();
    m_staged.reset();
    m_live = false;
    m_dismissedEntries.clear();
    m_dismissedStore = nullptr;
}

TruthStoreNamespaceLease TruthStore::bindNamespace(const PrincipalCacheNamespace& principalNamespace)
{
    if (m_namespace) {
        // Binding the same namespace again is harmless: the data stays and the lease carries the
        // current generation, so earlier leases remain valid too.
        if (*m_namespace == principalNamespace)
            return namespaceLease();
        throw StateError(QStringLiteral("TruthStore already bound to ") + m_namespace->toString()
                         + QStringLiteral("; use switchNamespace"));
    }
    clearRam();
    m_namespace = principalNamespace;
    ++m_generation;
    Q_EMIT changed();
    return namespaceLease();
}

TruthStoreNamespaceLease TruthStore::switchNamespace(const PrincipalCacheNamespace& principalNamespace)
{
    // Switching to the namespace already bound changes nothing and sends no signal; otherwise the
    // old identity's data is wiped before the new namespace is set.
    if (!m_namespace || !(*m_namespace == principalNamespace)) {
        clearRam();
        m_namespace = principalNamespace;
        ++m_generation;
        Q_EMIT changed();
    }
    return namespaceLease();
}

void TruthStore::unbindNamespace()
{
    clearRam();
    m_namespace.reset();
    ++m_generation;
    Q_EMIT changed();
}

void TruthStore::clear()
{
    // The namespace stays bound, but the raised generation voids leases taken before, so a writer
    // has to fetch a new one.
    clearRam();
    ++m_generation;
    Q_EMIT changed();
}

TruthStoreNamespaceLease TruthStore::namespaceLease() const
{
    if (!m_namespace)
        throw StateError(QStringLiteral("TruthStore must bindNamespace before local writes"));
    return TruthStoreNamespaceLease{*m_namespace, m_bindingToken, m_generation};
}

bool TruthStore::accepts(const TruthStoreNamespaceLease& lease) const
{
    // The token ties the lease to this store object and the generation to one binding of it. After
    // a switch from A to B and back to A the namespace matches again, yet the generation is two
    // higher and the old lease is refused.
    return lease.bindingToken == m_bindingToken && lease.generation == m_generation && m_namespace
           && *m_namespace == lease.principalNamespace;
}

bool TruthStore::attachDismissedSessionStore(DismissedSessionStore* store, const PreferenceEntries& entries,
                                             const TruthStoreNamespaceLease& lease)
{
    // An asynchronous load may finish after the user has changed; the lease check then drops its
    // entries instead of showing them under another identity.
    if (store == nullptr || !accepts(lease) || !(store->principalNamespace() == lease.principalNamespace))
        return false;
    m_dismissedEntries = entries;
    m_dismissedStore = store;
    Q_EMIT changed();
    return true;
}

bool TruthStore::applyFullSnapshot(const Envelope& envelope)
{
    if (envelope.kind == QLatin1String(hubkind::kProjectionBegin))
        return applyProjectionBegin(envelope);
    if (envelope.kind == QLatin1String(hubkind::kFullSnapshot))
        return applySnapshotFrame(envelope);
    if (envelope.kind == QLatin1String(hubkind::kProjectionEnd))
        return applyProjectionEnd(envelope);
    return false;
}

bool TruthStore::applyProjectionBegin(const Envelope& envelope)
{
    const std::optional<qint64> id = truthProjectionIdOf(envelope);
    if (!id || *id <= 0)
        return false;
    m_live = true;
    // Devices start empty, so whatever the projection does not name will disappear at its end,
    // while revisions and overrides continue from the current values. A second begin discards a
    // projection still open.
    m_staged = StagedProjection{
        .id = *id, .devices = {}, .revisions = m_revisions, .titleOverrides = m_titleOverrides};
    // The visible devices have not changed, but canControlDevice and canObserveDevice answer false
    // from here until the end frame.
    Q_EMIT changed();
    return true;
}

bool TruthStore::applySnapshotFrame(const Envelope& envelope)
{
    if (!envelope.payload || envelope.deviceId.isEmpty())
        return false;
    std::optional<FullSnapshotPayload> payload;
    try {
        payload = FullSnapshotPayload::fromJson(*envelope.payload);
    } catch (const FormatError&) {
        return false;
    }
    // The envelope and its payload must name the same device, or one device's state would be
    // stored on the word of another's frame.
    if (payload->device.deviceId != envelope.deviceId)
        return false;
    m_live = true;
    const DeviceState state = truthStateOf(*payload, true, std::nullopt);
    // Inside a projection the frame touches only the staged copy and sends no signal, so listeners
    // never see half of a projection.
    if (m_staged) {
        m_staged->devices.put(state);
        // A device without a revision starts from 0, so its first snapshot makes it 1.
        m_staged->revisions[state.deviceId] += 1;
        // A fresh snapshot brings its own titles, so the local overrides of that device are
        // dropped.
        clearDeviceTitleOverrides(m_staged->titleOverrides, state.deviceId);
        return true;
    }
    m_devices.put(state);
    m_revisions[state.deviceId] += 1;
    clearDeviceTitleOverrides(m_titleOverrides, state.deviceId);
    Log::d(kTruthStoreTag,
           QStringLiteral("snapshot dev=%1 sessions=%2").arg(state.deviceId).arg(state.sessions.size()));
    Q_EMIT changed();
    return true;
}

bool TruthStore::applyProjectionEnd(const Envelope& envelope)
{
    const std::optional<qint64> id = truthProjectionIdOf(envelope);
    // An end frame without an open projection, or with another id, is refused and leaves any
    // staged data in place.
    if (!id || !m_staged || *id != m_staged->id)
        return false;
    // Devices missing from the projection are about to vanish. Their revision still rises, for
    // example from 4 to 5, so that a holder of the old number can tell that something changed.
    for (const QString& deviceId : std::as_const(m_devices.order)) {
        if (m_staged->devices.contains(deviceId))
            continue;
        m_staged->revisions[deviceId] = m_revisions.value(deviceId) + 1;
        clearDeviceTitleOverrides(m_staged->titleOverrides, deviceId);
    }
    m_devices = std::move(m_staged->devices);
    m_revisions = std::move(m_staged->revisions);
    m_titleOverrides = std::move(m_staged->titleOverrides);
    m_staged.reset();
    Q_EMIT changed();
    return true;
}

void TruthStore::applyCachedSnapshot(const QString& deviceId, const Json& payload, qint64 savedAt)
{
    std::optional<FullSnapshotPayload> decoded;
    try {
        decoded = FullSnapshotPayload::fromJson(payload);
    } catch (const FormatError& error) {
        Log::w(kTruthStoreTag, QStringLiteral("skip corrupt cached snapshot dev=") + deviceId
                                   + QStringLiteral(": ") + error.message());
        return;
    }
    // A device already present wins over the cache, so a late cache read cannot overwrite a live
    // state. Neither the revision nor the live flag is touched here.
    if (deviceId.isEmpty() || decoded->device.deviceId != deviceId || m_devices.contains(deviceId))
        return;
    m_devices.put(truthStateOf(*decoded, false, savedAt));
    Q_EMIT changed();
}

bool TruthStore::canControlDevice(const QString& deviceId) const
{
    if (m_staged)
        return false;
    const auto it = m_devices.states.constFind(deviceId);
    return it != m_devices.states.cend() && it->controllable;
}

bool TruthStore::canObserveDevice(const QString& deviceId) const
{
    return !m_staged && m_live && m_devices.contains(deviceId);
}

QSet<QString> TruthStore::projectedDeviceIds() const
{
    return QSet<QString>(m_devices.order.begin(), m_devices.order.end());
}

QString TruthStore::titleOverrideKey(const QString& namespaceId, const QString& deviceId,
                                     const QString& source, const QString& sessionId)
{
    // The separator keeps the parts apart: without it, device "ab" with source "c" would give the
    // same key as device "a" with source "bc".
    const QChar nul(0);
    return namespaceId + nul + deviceId + nul + source + nul + sessionId;
}

void TruthStore::setTitleOverride(const QString& key, const QString& title)
{
    m_titleOverrides.insert(key, title);
    Q_EMIT changed();
}

void TruthStore::clearDeviceTitleOverrides(QHash<QString, QString>& overrides, const QString& deviceId) const
{
    if (!m_namespace)
        return;
    // The closing NUL belongs to the prefix: without it, clearing device "d1" would also clear the
    // overrides of "d10".
    const QString prefix = m_namespace->id() + QChar(0) + deviceId + QChar(0);
    overrides.removeIf(
        [&](const QHash<QString, QString>::iterator& it) { return it.key().startsWith(prefix); });
}

DeviceState TruthStore::presentDevice(const DeviceState& state) const
{
    // Titles are replaced in a copy; the stored state keeps the subjects as received, so they show
    // again once an override is cleared.
    DeviceState presented = state;
    if (!m_namespace)
        return presented;
    for (SessionSnapshot& session : presented.sessions) {
        const auto title = m_titleOverrides.constFind(
            titleOverrideKey(m_namespace->id(), state.deviceId, session.source, session.sessionId));
        if (title != m_titleOverrides.cend())
            session.subject = *title;
    }
    return presented;
}

// While a projection is open this still lists the previous devices, since the staged ones are kept
// apart until the end frame.
QList<DeviceState> TruthStore::observedDevices() const
{
    QList<DeviceState> devices;
    for (const QString& id : m_devices.order)
        devices.append(presentDevice(m_devices.states.value(id)));
    return devices;
}

// Answers the first suitable host in insertion order. Copies from the offline cache are never
// controllable, so they are passed over.
std::optional<DeviceState> TruthStore::praxenHost() const
{
    std::optional<QString> first;
    for (const QString& id : m_devices.order) {
        // In a const method QHash's operator[] returns a value, not a reference into the hash;
        // binding it to a const reference keeps that temporary alive for this pass of the loop.
        const DeviceState& state = m_devices.states[id];
        if (state.kind != QStringLiteral("praxen_host") || !state.controllable)
            continue;
        if (state.online)
            return presentDevice(state);
        if (!first)
            first = id;
    }
    if (first)
        return presentDevice(m_devices.states.value(*first));
    return std::nullopt;
}

} // namespace vandrel
