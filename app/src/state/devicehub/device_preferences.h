#pragma once

// The small device-workspace preferences of one identity, each in a JSON file of the identity's
// namespace folder: the selected device, the agent list's display mode, the hidden directories
// and the dismissed sessions. They are only read and deleted here; a missing or broken file reads
// as the default, and a store once cleared reads as the default for good.

#include "base/json.h"
#include "records/devicehub/device_cache_records.h"
#include "records/identity/principal_cache_namespace.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vandrel {

class OfflineCacheFlight;

// What the four stores share: the file of the namespace, the one-time clear and its chain.
class DevicePreferenceFile {
public:
    DevicePreferenceFile(PrincipalCacheNamespace principalNamespace, QString fileName);
    virtual ~DevicePreferenceFile();
    DevicePreferenceFile(const DevicePreferenceFile&) = delete;
    DevicePreferenceFile& operator=(const DevicePreferenceFile&) = delete;

    const PrincipalCacheNamespace& principalNamespace() const { return m_namespace; }
    bool isCleared() const { return m_cleared; }
    // The file under the current documents folder; empty when there is none.
    QString file() const;
    // Deletes the file once; the store reads as the default from then on. Never fails.
    QCoro::Task<> clear();

protected:
    // The file's JSON object, or none (missing, unreadable, not an object, or cleared).
    std::optional<Json> readObject() const;
    // Waits for a clear queued before this call.
    QCoro::Task<> awaitChain();

private:
    PrincipalCacheNamespace m_namespace;
    QString m_fileName;
    std::shared_ptr<OfflineCacheFlight> m_chain;
    bool m_cleared = false;
};

class DeviceSelectionStore : public DevicePreferenceFile {
public:
    explicit DeviceSelectionStore(PrincipalCacheNamespace principalNamespace);
    QCoro::Task<std::optional<QString>> load();
};

class AgentListPreferencesStore : public DevicePreferenceFile {
public:
    explicit AgentListPreferencesStore(PrincipalCacheNamespace principalNamespace);
    QCoro::Task<AgentListPreferences> load();
};

class DirectoryHistoryStore : public DevicePreferenceFile {
public:
    explicit DirectoryHistoryStore(PrincipalCacheNamespace principalNamespace);
    QCoro::Task<PreferenceEntries> load();
};

class DismissedSessionStore : public DevicePreferenceFile {
public:
    explicit DismissedSessionStore(PrincipalCacheNamespace principalNamespace);
    QCoro::Task<PreferenceEntries> load();
};

} // namespace vandrel
