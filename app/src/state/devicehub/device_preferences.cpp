/*
 * Reads small JSON preference files kept per principal namespace under the documents directory,
 * and deletes them on clear(). The base class resolves the path and reads one JSON object; the
 * stores built on it add a file name and a decoder, and turn a missing object into none or a
 * default value. The deletion runs as a flight at the end of a chain, which loads of the agent
 * list and the dismissed sessions wait for. Loads of the device selection and the hidden
 * directories read without that wait.
 */
#include "state/devicehub/device_preferences.h"

#include "base/app_paths.h"
#include "base/platform/stored_file.h"
#include "records/json_input.h"
#include "state/devicehub/offline_cache_store.h"

#include <QDir>
#include <QFile>

namespace vandrel {

namespace {

// A preference file holds a few small members; anything far larger is not one.
constexpr qint64 kDevicePreferenceMaxBytes = 1024 * 1024;

} // namespace

DevicePreferenceFile::DevicePreferenceFile(PrincipalCacheNamespace principalNamespace, QString fileName)
    : m_namespace(std::move(principalNamespace))
    , m_fileName(std::move(fileName))
{
}

DevicePreferenceFile::~DevicePreferenceFile() = default;

QString DevicePreferenceFile::file() const
{
    const QString documents = AppPaths::documents();
    if (documents.isEmpty())
        return {};
    return m_namespace.directoryUnder(documents) + QLatin1Char('/') + m_fileName;
}

QCoro::Task<> DevicePreferenceFile::clear()
{
    if (!m_cleared) {
        // Set before the first wait, so reads give none from now on, even while the file still
        // exists.
        m_cleared = true;
        auto flight = std::make_shared<OfflineCacheFlight>();
        // This flight becomes the tail before the wait for the previous one, so later waiters wait
        // for the deletion too.
        std::shared_ptr<OfflineCacheFlight> previous = std::exchange(m_chain, flight);
        co_await OfflineCacheFlight::wait(previous);
        const QString path = file();
        if (!path.isEmpty() && QFile::exists(path))
            QFile::remove(path);
        flight->finish();
        co_return;
    }
    // A repeated clear deletes nothing itself; it waits for the flight at the end of the chain.
    co_await OfflineCacheFlight::wait(m_chain);
}

QCoro::Task<> DevicePreferenceFile::awaitChain() { co_await OfflineCacheFlight::wait(m_chain); }

std::optional<Json> DevicePreferenceFile::readObject() const
{
    if (m_cleared)
        return std::nullopt;
    const QString path = file();
    if (path.isEmpty())
        return std::nullopt;
    const StoredFileContent stored = readStoredFile(path, kDevicePreferenceMaxBytes);
    if (!stored.ok())
        return std::nullopt;
    std::optional<Json> json = parseOutsideJson(stored.bytes);
    // Valid JSON of another kind, such as an array, counts as nothing stored, so the decoders get
    // an object.
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

DeviceSelectionStore::DeviceSelectionStore(PrincipalCacheNamespace principalNamespace)
    : DevicePreferenceFile(std::move(principalNamespace), QStringLiteral("device_selection.json"))
{
}

QCoro::Task<std::optional<QString>> DeviceSelectionStore::load()
{
    const std::optional<Json> json = readObject();
    if (!json)
        co_return std::nullopt;
    co_return decodeDeviceSelection(*json);
}

AgentListPreferencesStore::AgentListPreferencesStore(PrincipalCacheNamespace principalNamespace)
    : DevicePreferenceFile(std::move(principalNamespace), QStringLiteral("agent_list_preferences.json"))
{
}

QCoro::Task<AgentListPreferences> AgentListPreferencesStore::load()
{
    if (isCleared())
        co_return AgentListPreferences{};
    // A clear() may come during this wait; readObject() checks the flag again and then gives none,
    // so the defaults are returned.
    co_await awaitChain();
    const std::optional<Json> json = readObject();
    co_return json ? AgentListPreferences::fromJson(*json) : AgentListPreferences{};
}

DirectoryHistoryStore::DirectoryHistoryStore(PrincipalCacheNamespace principalNamespace)
    : DevicePreferenceFile(std::move(principalNamespace), QStringLiteral("hidden_directories.json"))
{
}

QCoro::Task<PreferenceEntries> DirectoryHistoryStore::load()
{
    const std::optional<Json> json = readObject();
    co_return json ? decodeHiddenDirectories(*json) : PreferenceEntries{};
}

DismissedSessionStore::DismissedSessionStore(PrincipalCacheNamespace principalNamespace)
    : DevicePreferenceFile(std::move(principalNamespace), QStringLiteral("dismissed.json"))
{
}

QCoro::Task<PreferenceEntries> DismissedSessionStore::load()
{
    if (isCleared())
        co_return PreferenceEntries{};
    // The test above answers at once after a clear; this wait lets a deletion under way finish
    // before the file is read.
    co_await awaitChain();
    const std::optional<Json> json = readObject();
    co_return json ? decodeDismissedSessions(*json) : PreferenceEntries{};
}

} // namespace vandrel
