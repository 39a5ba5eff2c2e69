#pragma once

// The in-memory truth about the signed-in user's agent devices: one state per device, taken from
// the hub's projections (begin, one full snapshot per device, end: applied atomically) and, before
// the link is up, from the offline cache. It answers whether a device may be controlled or
// observed, presents sessions with their title overrides and finds the Praxen agent host. One
// store lives as long as the home page; it is bound to one identity namespace at a time.

#include "records/devicehub/device_snapshot.h"
#include "records/devicehub/hub_envelope.h"
#include "records/identity/principal_cache_namespace.h"
#include "state/devicehub/device_preferences.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

struct DeviceState {
    QString deviceId;
    QString label;
    // True for a live snapshot, false for a copy from the offline cache.
    bool online = false;
    bool controllable = false;
    bool claudeProviderLaunch = false;
    std::optional<UsageDTO> usage;
    std::optional<PiModelCatalogDTO> modelCatalogue;
    QList<SessionSnapshot> sessions;
    std::optional<QString> kind;
    std::optional<PraxenHostMeta> praxen;
    // When a cached copy was stored, in seconds since the epoch; none for live states.
    std::optional<qint64> savedAt;

    friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

// A permission to write into the store for one binding: void once the namespace was switched,
// cleared or unbound since it was taken.
struct TruthStoreNamespaceLease {
    PrincipalCacheNamespace principalNamespace;
    quint64 bindingToken = 0;
    quint64 generation = 0;

    friend bool operator==(const TruthStoreNamespaceLease&, const TruthStoreNamespaceLease&) = default;
};

class TruthStore : public QObject {
    Q_OBJECT
public:
    explicit TruthStore(QObject* parent = nullptr);

    TruthStoreNamespaceLease bindNamespace(const PrincipalCacheNamespace& principalNamespace);
    TruthStoreNamespaceLease switchNamespace(const PrincipalCacheNamespace& principalNamespace);
    void unbindNamespace();
    void clear();
    // Throws StateError while unbound.
    TruthStoreNamespaceLease namespaceLease() const;
    const std::optional<PrincipalCacheNamespace>& boundNamespace() const { return m_namespace; }

    bool attachDismissedSessionStore(DismissedSessionStore* store, const PreferenceEntries& entries,
                                     const TruthStoreNamespaceLease& lease);
    // Takes a projection frame or a full snapshot; false when the frame is not taken.
    bool applyFullSnapshot(const Envelope& envelope);
    void applyCachedSnapshot(const QString& deviceId, const Json& payload, qint64 savedAt);

    bool canControlDevice(const QString& deviceId) const;
    bool canObserveDevice(const QString& deviceId) const;
    QSet<QString> projectedDeviceIds() const;
    QList<DeviceState> observedDevices() const;
    std::optional<DeviceState> praxenHost() const;

    bool isLive() const { return m_live; }
    bool isProjectionOpen() const { return m_staged.has_value(); }
    qint64 revisionOf(const QString& deviceId) const { return m_revisions.value(deviceId); }
    const PreferenceEntries& dismissedEntries() const { return m_dismissedEntries; }
    DismissedSessionStore* dismissedSessionStore() const { return m_dismissedStore; }
    // Title overrides by key: namespace id, NUL, device id, NUL, session source, NUL, session id.
    void setTitleOverride(const QString& key, const QString& title);
    static QString titleOverrideKey(const QString& namespaceId, const QString& deviceId,
                                    const QString& source, const QString& sessionId);

Q_SIGNALS:
    void changed();

private:
    // Devices in insertion order.
    struct DeviceMap {
        QStringList order;
        QHash<QString, DeviceState> states;

        void put(const DeviceState& state);
        bool contains(const QString& id) const { return states.contains(id); }
        void clear();
    };
    struct StagedProjection {
        qint64 id = 0;
        DeviceMap devices;
        QHash<QString, qint64> revisions;
        QHash<QString, QString> titleOverrides;
    };

    void clearRam();
    bool accepts(const TruthStoreNamespaceLease& lease) const;
    void clearDeviceTitleOverrides(QHash<QString, QString>& overrides, const QString& deviceId) const;
    DeviceState presentDevice(const DeviceState& state) const;
    bool applyProjectionBegin(const Envelope& envelope);
    bool applySnapshotFrame(const Envelope& envelope);
    bool applyProjectionEnd(const Envelope& envelope);

    DeviceMap m_devices;
    QHash<QString, qint64> m_revisions;
    QHash<QString, QString> m_titleOverrides;
    std::optional<StagedProjection> m_staged;
    bool m_live = false;
    const quint64 m_bindingToken;
    std::optional<PrincipalCacheNamespace> m_namespace;
    quint64 m_generation = 0;
    DismissedSessionStore* m_dismissedStore = nullptr;
    PreferenceEntries m_dismissedEntries;
};

} // namespace vandrel
