/*
 * Requests to switch, purge or suspend an identity become coroutines chained one behind another,
 * and each switch or purge carries the value m_generation had when it was made. After an await,
 * the running coroutine compares that number with the current one and leaves if they differ or the
 * controller is gone. A switch tears down the old workspace, binds the truth store, gathers seven
 * stores into m_held, replays the cached data and turns active near the end, just before the hub
 * link is built. A purge clears the same stores one by one and is backed by a marker file, so a
 * purge that stopped half-way can be finished from disk later.
 */
#include "state/devicehub/lumadeck_mode_controller.h"

#include "base/activity/activity_registry.h"
#include "base/app_paths.h"
#include "base/errors.h"
#include "base/platform/guarded_start.h"
#include "state/devicehub/offline_cache_store.h"
#include "state/devicehub/transcript_cache.h"
#include "state/devicehub/truth_store.h"
#include "state/filecache/im_file_cache.h"
#include "state/filecache/sent_image_store.h"

#include <QDir>
#include <QFile>

namespace vandrel {

namespace {

// The files and folders of a namespace that a purge deletes, beside its marker.
const char* const kPurgedNamespaceFolders[] = {"offline_cache", "sent_images", "im_files"};
// finishMarkedPurges deletes these by name without opening a store, so a file or folder missing
// from the two lists would survive a purge finished from disk.
const char* const kPurgedNamespaceFiles[] = {"device_selection.json", "agent_list_preferences.json",
                                             "hidden_directories.json", "dismissed.json"};

// The store is taken by value so that the coroutine frame owns a reference until cleanup() ends,
// even if the controller drops its held stores meanwhile.
template <typename T> QCoro::Task<> keepAliveDuring(std::shared_ptr<T> store) { co_await store->cleanup(); }

// A failed open becomes a null store instead of an exception; runApplyIdentity then carries on
// without offline snapshots or a disk tier for transcripts.
QCoro::Task<std::shared_ptr<OfflineCacheStore>> openOfflineStoreViaDocuments(PrincipalCacheNamespace ns)
{
    std::shared_ptr<OfflineCacheStore> opened;
    try {
        opened = co_await OfflineCacheStore::open(std::move(ns));
    } catch (...) {
        opened.reset();
    }
    co_return opened;
}

// SentImageStore::open is a plain call; the coroutine around it is there to fit the Opener type,
// and its exceptions turn into a null result.
QCoro::Task<std::shared_ptr<SentImageStore>> openSentImageStoreViaDocuments(PrincipalCacheNamespace ns)
{
    std::shared_ptr<SentImageStore> opened;
    try {
        opened = SentImageStore::open(ns);
    } catch (...) {
        opened.reset();
    }
    co_return opened;
}

// Its signature matches Factory<T>, so one instantiation per preference store can serve directly
// as the default factory.
template <typename T> std::shared_ptr<T> newPreferenceStore(const PrincipalCacheNamespace& ns)
{
    return std::make_shared<T>(ns);
}

} // namespace

// Named (not file-local) because a coroutine frame holds it.
namespace lumadeckmode {
// Finishing in the destructor covers a normal end, an early co_return and an exception alike.
// Without it, one failed request would leave the next one waiting on its flight.
struct QueueFinisher {
    std::shared_ptr<OfflineCacheFlight> flight;
    ~QueueFinisher() { flight->finish(); }
};
} // namespace lumadeckmode

// Opens the cache against the process-wide ActivityRegistry; any exception yields a null pointer,
// which callers must test.
QCoro::Task<std::shared_ptr<ImFileCache>>
openImFileCacheViaDocuments(PrincipalCacheNamespace principalNamespace)
{
    std::shared_ptr<ImFileCache> opened;
    try {
        opened = ImFileCache::open(ActivityRegistry::instance(), principalNamespace);
    } catch (...) {
        opened.reset();
    }
    co_return opened;
}

// Fills in each collaborator the caller left empty, so later code can call them without a check.
// createHubClient is the exception: it stays empty if not given and is tested before use.
LumadeckModeController::LumadeckModeController(LumadeckModeCollaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(collaborators))
{
    // The truth store is dereferenced without a null check everywhere else, so a missing one is
    // refused here.
    if (m_deps.truthStore == nullptr)
        throw ArgumentError(QStringLiteral("truthStore"), QStringLiteral("a truth store is required"));
    if (!m_deps.openOfflineStore)
        m_deps.openOfflineStore = openOfflineStoreViaDocuments;
    if (!m_deps.openSentImageStore)
        m_deps.openSentImageStore = openSentImageStoreViaDocuments;
    if (!m_deps.openImFileCache)
        m_deps.openImFileCache = openImFileCacheViaDocuments;
    if (!m_deps.createDeviceSelectionStore)
        m_deps.createDeviceSelectionStore = newPreferenceStore<DeviceSelectionStore>;
    if (!m_deps.createAgentListPreferencesStore)
        m_deps.createAgentListPreferencesStore = newPreferenceStore<AgentListPreferencesStore>;
    if (!m_deps.createDirectoryHistoryStore)
        m_deps.createDirectoryHistoryStore = newPreferenceStore<DirectoryHistoryStore>;
    if (!m_deps.createDismissedSessionStore)
        m_deps.createDismissedSessionStore = newPreferenceStore<DismissedSessionStore>;
    if (!m_deps.bindTranscriptCache)
        m_deps.bindTranscriptCache = [](const PrincipalCacheNamespace& ns) {
            TranscriptCache::bindShared(ns);
        };
    if (!m_deps.attachTranscriptDisk)
        m_deps.attachTranscriptDisk = [](OfflineCacheStore& store) {
            TranscriptCache::shared().attachDisk(&store);
        };
    if (!m_deps.unbindTranscriptCache)
        m_deps.unbindTranscriptCache = [] { TranscriptCache::unbindShared(); };
}

// Coroutines still suspended at this point notice the deletion through their QPointer and touch no
// member afterwards.
LumadeckModeController::~LumadeckModeController()
{
    if (m_client)
        m_client->close();
}

// Returns the held store if it belongs to this namespace. The result can be null even then,
// because a store that failed to open is held as null, so callers test it and open again.
template <typename T>
std::shared_ptr<T> LumadeckModeController::matching(const std::shared_ptr<T>& held,
                                                    const PrincipalCacheNamespace& principalNamespace) const
{
    return holdsStoresOf(principalNamespace) ? held : std::shared_ptr<T>();
}

bool LumadeckModeController::holdsStoresOf(const PrincipalCacheNamespace& principalNamespace) const
{
    return m_heldNamespace && *m_heldNamespace == principalNamespace;
}

// The namespace is reset together with the stores; otherwise holdsStoresOf would still claim
// ownership of empty pointers.
void LumadeckModeController::dropHeldStores()
{
    m_held = HeldStores{};
    m_heldNamespace.reset();
}

// The pointer is tested first because m_generation can't be read from a deleted controller. For
// example, a switch started as generation 5 is stale as soon as a purge raises the counter to 6.
bool LumadeckModeController::isStale(const QPointer<LumadeckModeController>& self, quint64 generation)
{
    return !self || self->m_generation != generation;
}

// Builds the check handed to the hub link. It captures values and a QPointer, so it can be called
// after the controller is gone and then returns false. It is stricter than isStale: the workspace
// must also be active and still on the same namespace.
LumadeckModeCollaborators::StillCurrent
LumadeckModeController::stillCurrentFor(quint64 generation, const PrincipalCacheNamespace& principalNamespace)
{
    const QPointer<LumadeckModeController> self(this);
    return [self, generation, principalNamespace] {
        return self && self->m_generation == generation && self->m_active && self->m_currentNamespace
               && *self->m_currentNamespace == principalNamespace;
    };
}

// Static, with the opener copied into the frame, so it can finish even if the controller is
// deleted during the open. A missing opener and a throwing one both give null.
template <typename T>
QCoro::Task<std::shared_ptr<T>>
LumadeckModeController::openQuietly(LumadeckModeCollaborators::Opener<T> opener,
                                    PrincipalCacheNamespace principalNamespace)
{
    std::shared_ptr<T> opened;
    if (!opener)
        co_return opened;
    try {
        opened = co_await opener(std::move(principalNamespace));
    } catch (...) {
        opened.reset();
    }
    co_return opened;
}

// The tail is swapped during the call itself, so requests run in the order they were made. With A,
// B and C queued, B waits for A's flight and C for B's.
QCoro::Task<> LumadeckModeController::enqueue(std::function<QCoro::Task<>()> task)
{
    auto mine = std::make_shared<OfflineCacheFlight>();
    std::shared_ptr<OfflineCacheFlight> previous = std::exchange(m_queueTail, mine);
    return runQueued(QPointer<LumadeckModeController>(this), std::move(previous), std::move(mine),
                     std::move(task));
}

// The parameters are held by value in the frame, which also keeps the task's captures alive while
// it runs. An exception from the task reaches whoever awaits this request, but does not block the
// next one.
QCoro::Task<> LumadeckModeController::runQueued(QPointer<LumadeckModeController> owner,
                                                std::shared_ptr<OfflineCacheFlight> previous,
                                                std::shared_ptr<OfflineCacheFlight> mine,
                                                std::function<QCoro::Task<>()> task)
{
    // Must be created before the first await, so that every way out of this coroutine releases the
    // request behind it.
    const lumadeckmode::QueueFinisher finisher{std::move(mine)};
    co_await OfflineCacheFlight::wait(std::move(previous));
    // The task is a member coroutine of the owner: it must not start on a deleted one.
    if (!owner)
        co_return;
    co_await task();
}

// The generation rises when the request is made, not when its turn comes, so an older switch or
// purge still running gives way early instead of finishing first.
QCoro::Task<> LumadeckModeController::applyIdentity(Me me, std::optional<HubConfig> hubConfig,
                                                    PrincipalCacheNamespace principalNamespace)
{
    const quint64 generation = ++m_generation;
    return enqueue([this, generation, me = std::move(me), hubConfig = std::move(hubConfig),
                    principalNamespace = std::move(principalNamespace)]() {
        return runApplyIdentity(generation, me, hubConfig, principalNamespace);
    });
}

// The marker is written before the purge is queued. If the program ends while the purge waits, or
// a newer request stops it, the marker is still on disk for finishMarkedPurges to find.
QCoro::Task<> LumadeckModeController::purgeAll(PrincipalCacheNamespace principalNamespace)
{
    const quint64 generation = ++m_generation;
    writePendingPurgeMarker(principalNamespace);
    return enqueue([this, generation, principalNamespace = std::move(principalNamespace)]() {
        return runPurgeAll(generation, principalNamespace);
    });
}

// Raising the generation stops older work, but the suspension itself takes no number: it has no
// await at which it could become stale.
QCoro::Task<> LumadeckModeController::suspend()
{
    ++m_generation;
    return enqueue([this]() { return runSuspend(); });
}

QCoro::Task<> LumadeckModeController::runSuspend()
{
    suspendRuntime();
    co_return;
}

// Leaves the generation alone, so it waits its turn without cancelling a switch or purge.
QCoro::Task<> LumadeckModeController::finishPendingPurges()
{
    return enqueue([this]() { return finishMarkedPurges(std::nullopt); });
}

// The order matters: old workspace down, marked purges finished, truth store bound, then either a
// purge or the stores, cached data and preferences. Each await is followed by a stale check before
// members are touched again.
QCoro::Task<> LumadeckModeController::runApplyIdentity(quint64 generation, Me me,
                                                       std::optional<HubConfig> hubConfig,
                                                       PrincipalCacheNamespace principalNamespace)
{
    const QPointer<LumadeckModeController> self(this);
    suspendRuntime();
    // Catches a request that was overtaken while queued, and one overtaken by a slot that reacted
    // to activeChanged(false) just above. The old workspace is down in either case.
    if (isStale(self, generation))
        co_return;
    // This namespace is left out because its own marker is dealt with below: either its data is
    // purged through the stores or the marker is removed.
    co_await finishMarkedPurges(principalNamespace);
    if (isStale(self, generation))
        co_return;
    bindTruthNamespace(principalNamespace);
    m_currentNamespace = principalNamespace;
    // Without the capability the workspace stays inactive, though the truth store and
    // m_currentNamespace remain set to this identity.
    if (!me.capabilities.lumadeck) {
        co_await purgeNamespace(principalNamespace, generation);
        co_return;
    }
    // The identity owns this namespace's data again: an unfinished purge of it is void.
    removePendingPurgeMarker(principalNamespace);

    // Applying the same identity again reuses the stores already held. Newly opened ones stay in
    // locals until all are ready, so a request that goes stale part-way leaves m_held as it was.
    std::shared_ptr<OfflineCacheStore> offline = matching(m_held.offline, principalNamespace);
    if (!offline)
        offline = co_await openQuietly(m_deps.openOfflineStore, principalNamespace);
    if (isStale(self, generation))
        co_return;
    std::shared_ptr<SentImageStore> sentImages = matching(m_held.sentImages, principalNamespace);
    if (!sentImages)
        sentImages = co_await openQuietly(m_deps.openSentImageStore, principalNamespace);
    if (isStale(self, generation))
        co_return;
    std::shared_ptr<ImFileCache> imFiles = matching(m_held.imFiles, principalNamespace);
    if (!imFiles)
        imFiles = co_await openQuietly(m_deps.openImFileCache, principalNamespace);
    if (isStale(self, generation))
        co_return;
    // From here to the assignment of m_held nothing is awaited, so no newer request can slip in
    // and no stale check is needed.
    std::shared_ptr<DeviceSelectionStore> selection = matching(m_held.selection, principalNamespace);
    if (!selection)
        selection = m_deps.createDeviceSelectionStore(principalNamespace);
    std::shared_ptr<AgentListPreferencesStore> agentList = matching(m_held.agentList, principalNamespace);
    if (!agentList)
        agentList = m_deps.createAgentListPreferencesStore(principalNamespace);
    std::shared_ptr<DirectoryHistoryStore> directoryHistory =
        matching(m_held.directoryHistory, principalNamespace);
    if (!directoryHistory)
        directoryHistory = m_deps.createDirectoryHistoryStore(principalNamespace);
    std::shared_ptr<DismissedSessionStore> dismissed = matching(m_held.dismissed, principalNamespace);
    if (!dismissed)
        dismissed = m_deps.createDismissedSessionStore(principalNamespace);
    // Published together with their namespace, which holdsStoresOf relies on. The first three may
    // be null when their open failed.
    m_held = HeldStores{offline, sentImages, imFiles, selection, agentList, directoryHistory, dismissed};
    m_heldNamespace = principalNamespace;

    // Loaded ahead of the other preferences because the truth store receives the dismissed
    // sessions before any cached snapshot is replayed into it.
    const PreferenceEntries dismissedEntries = co_await dismissed->load();
    if (isStale(self, generation))
        co_return;
    TruthStore& truth = *m_deps.truthStore;
    // The truth store gets a raw pointer, while ownership stays with m_held. If it is unbound or
    // refuses the store, the switch ends here with the workspace inactive.
    if (!truth.boundNamespace()
        || !truth.attachDismissedSessionStore(dismissed.get(), dismissedEntries, truth.namespaceLease()))
        co_return;
    // Binding precedes attaching the disk tier, since the default attach works on the shared cache
    // that was just bound.
    m_deps.bindTranscriptCache(principalNamespace);
    if (offline) {
        m_deps.attachTranscriptDisk(*offline);
        // Started without being awaited, so a slow cleanup does not delay the workspace.
        guardedStart(keepAliveDuring(offline), "lumadeck.offline-cleanup");
    }
    if (sentImages)
        guardedStart(keepAliveDuring(sentImages), "lumadeck.sent-images-cleanup");
    if (imFiles)
        guardedStart(keepAliveDuring(imFiles), "lumadeck.im-files-cleanup");

    // Without a hub configuration or an offline store nothing is replayed, and m_hasCachedDevices
    // keeps the false set by suspendRuntime.
    if (hubConfig && offline) {
        const QList<CachedSnapshot> snapshots = co_await offline->loadSnapshots();
        if (isStale(self, generation))
            co_return;
        for (const CachedSnapshot& snapshot : snapshots)
            truth.applyCachedSnapshot(snapshot.deviceId, snapshot.payload, snapshot.savedAt);
        // Taken from what the truth store now shows, not from the number of snapshots read.
        m_hasCachedDevices = !truth.observedDevices().isEmpty();
    }
    // Each preference is loaded into a local and checked before it is assigned, so a stale request
    // can't overwrite newer values or write to a deleted controller.
    std::optional<QString> selected = co_await selection->load();
    if (isStale(self, generation))
        co_return;
    m_selectedDeviceId = std::move(selected);
    AgentListPreferences preferences = co_await agentList->load();
    if (isStale(self, generation))
        co_return;
    m_agentListPreferences = std::move(preferences);
    PreferenceEntries hidden = co_await directoryHistory->load();
    if (isStale(self, generation))
        co_return;
    m_hiddenDirectories = std::move(hidden);
    // Slots of activeChanged(true) find the preferences and stores ready, but client() is still
    // null because the link is built afterwards.
    setActive(true);

    // Built after activation because the stillCurrentFor check is false while the workspace is
    // inactive.
    if (hubConfig && m_deps.createHubClient)
        m_client = m_deps.createHubClient(*hubConfig, stillCurrentFor(generation, principalNamespace));
}

// Binds the namespace first so that purgeNamespace ends by clearing a truth store bound to it,
// then leaves the controller with no current namespace whether the purge succeeded, stopped or
// threw.
QCoro::Task<> LumadeckModeController::runPurgeAll(quint64 generation,
                                                  PrincipalCacheNamespace principalNamespace)
{
    const QPointer<LumadeckModeController> self(this);
    suspendRuntime();
    bindTruthNamespace(principalNamespace);
    m_currentNamespace = principalNamespace;
    try {
        co_await purgeNamespace(principalNamespace, generation);
    } catch (...) {
        // The controller may have been deleted during the await, so its members are reset only if
        // it still exists. The marker stays on disk, as it is removed only at the end of a full
        // purge.
        if (self) {
            m_deps.truthStore->unbindNamespace();
            m_currentNamespace.reset();
        }
        throw;
    }
    if (!self)
        co_return;
    // Reached after a stopped purge too. A newer queued request is not disturbed, because it binds
    // its own namespace only after this one has ended.
    m_deps.truthStore->unbindNamespace();
    m_currentNamespace.reset();
}

// Clears through the stores, opening those not held, and returns true only if it got through every
// step. A false result means a newer request or the controller's deletion stopped it.
QCoro::Task<bool> LumadeckModeController::purgeNamespace(PrincipalCacheNamespace principalNamespace,
                                                         quint64 generation)
{
    const QPointer<LumadeckModeController> self(this);
    if (isStale(self, generation))
        co_return false;
    // From here on the namespace's stores are being cleared, so none is handed out again, even
    // when a newer request stops this purge half-way: a cleared file cache stays closed for good,
    // and the same identity signing in again meanwhile must get working stores.
    const HeldStores held = holdsStoresOf(principalNamespace) ? m_held : HeldStores{};
    // The copy in held must be taken before this drop, as it is what keeps the stores alive for
    // clearing.
    if (holdsStoresOf(principalNamespace))
        dropHeldStores();
    std::shared_ptr<OfflineCacheStore> offline = held.offline;
    if (!offline)
        offline = co_await openQuietly(m_deps.openOfflineStore, principalNamespace);
    // Checked after the open and again after the clear, since a newer request can arrive during
    // either one.
    if (isStale(self, generation))
        co_return false;
    if (offline)
        co_await offline->clearAll();
    if (isStale(self, generation))
        co_return false;
    std::shared_ptr<SentImageStore> sentImages = held.sentImages;
    if (!sentImages)
        sentImages = co_await openQuietly(m_deps.openSentImageStore, principalNamespace);
    if (isStale(self, generation))
        co_return false;
    if (sentImages)
        co_await sentImages->clearAll();
    if (isStale(self, generation))
        co_return false;
    std::shared_ptr<ImFileCache> imFiles = held.imFiles;
    if (!imFiles)
        imFiles = co_await openQuietly(m_deps.openImFileCache, principalNamespace);
    if (isStale(self, generation))
        co_return false;
    if (imFiles)
        co_await imFiles->clearAll();
    if (isStale(self, generation))
        co_return false;
    // A store not held is created just so that its clear() can delete the file; it is discarded
    // when this coroutine ends.
    std::shared_ptr<DeviceSelectionStore> selection = held.selection;
    if (!selection)
        selection = m_deps.createDeviceSelectionStore(principalNamespace);
    co_await selection->clear();
    if (isStale(self, generation))
        co_return false;
    std::shared_ptr<AgentListPreferencesStore> agentList = held.agentList;
    if (!agentList)
        agentList = m_deps.createAgentListPreferencesStore(principalNamespace);
    co_await agentList->clear();
    if (isStale(self, generation))
        co_return false;
    std::shared_ptr<DirectoryHistoryStore> history = held.directoryHistory;
    if (!history)
        history = m_deps.createDirectoryHistoryStore(principalNamespace);
    co_await history->clear();
    if (isStale(self, generation))
        co_return false;
    std::shared_ptr<DismissedSessionStore> dismissed = held.dismissed;
    if (!dismissed)
        dismissed = m_deps.createDismissedSessionStore(principalNamespace);
    co_await dismissed->clear();
    if (isStale(self, generation))
        co_return false;
    // The data in memory goes once the stores have been cleared, again without a stop between
    // these last steps.
    m_deps.truthStore->clear();
    resetSelections();
    // Comes last: a stop at any check above leaves an existing marker in place, so the purge can
    // be completed later.
    removePendingPurgeMarker(principalNamespace);
    co_return true;
}

// Removes files directly, treating each folder name under the cache root as a namespace id. It has
// no await, so once started it runs through without stale checks.
QCoro::Task<> LumadeckModeController::finishMarkedPurges(std::optional<PrincipalCacheNamespace> except)
{
    const QString documents = AppPaths::documents();
    if (documents.isEmpty())
        co_return;
    const QDir cacheRoot(documents + QStringLiteral("/principal_cache"));
    if (!cacheRoot.exists())
        co_return;
    const QString marker = QString::fromLatin1(kPendingPurgeMarker);
    for (const QString& id : cacheRoot.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (except && except->id() == id)
            continue;
        const QDir folder(cacheRoot.filePath(id));
        if (!folder.exists(marker))
            continue;
        // The stores of that namespace, still held after a stopped purge, go with its files.
        if (m_heldNamespace && m_heldNamespace->id() == id)
            dropHeldStores();
        // One failure does not end the pass. If sent_images can't be removed, im_files and the
        // four JSON files are still tried, but the marker stays and the next pass tries again.
        bool complete = true;
        for (const char* name : kPurgedNamespaceFolders) {
            QDir target(folder.filePath(QString::fromLatin1(name)));
            if (target.exists() && !target.removeRecursively())
                complete = false;
        }
        for (const char* name : kPurgedNamespaceFiles) {
            const QString path = folder.filePath(QString::fromLatin1(name));
            if (QFile::exists(path) && !QFile::remove(path))
                complete = false;
        }
        if (complete)
            QFile::remove(folder.filePath(marker));
    }
}

void LumadeckModeController::writePendingPurgeMarker(const PrincipalCacheNamespace& principalNamespace) const
{
    const QString documents = AppPaths::documents();
    if (documents.isEmpty())
        return;
    const QString folder = principalNamespace.directoryUnder(documents);
    // A namespace without a folder has nothing to purge.
    if (!QDir(folder).exists())
        return;
    QFile file(folder + QLatin1Char('/') + QString::fromLatin1(kPendingPurgeMarker));
    // Only the file's presence counts, so it is left empty. If it can't be created, the purge
    // still goes ahead without a marker.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.flush();
}

// A marker that does not exist is no error; the result of the removal is ignored.
void LumadeckModeController::removePendingPurgeMarker(const PrincipalCacheNamespace& principalNamespace) const
{
    const QString documents = AppPaths::documents();
    if (documents.isEmpty())
        return;
    QFile::remove(principalNamespace.directoryUnder(documents) + QLatin1Char('/')
                  + QString::fromLatin1(kPendingPurgeMarker));
}

// Closes the link before announcing inactivity and emptying the data. m_held is kept on purpose
// for reuse: the same identity coming back gets its stores without reopening them.
void LumadeckModeController::suspendRuntime()
{
    closeClient();
    setActive(false);
    // m_currentNamespace is not reset here, so two suspensions in a row both call the unbind,
    // which therefore has to bear repeated calls.
    if (m_currentNamespace)
        m_deps.unbindTranscriptCache();
    if (m_deps.truthStore->boundNamespace())
        m_deps.truthStore->clear();
    resetSelections();
}

// Leaves the truth store empty or freshly bound for this namespace. Bound to A, a request for A
// clears it and a request for B switches it; unbound, it is simply bound.
void LumadeckModeController::bindTruthNamespace(const PrincipalCacheNamespace& principalNamespace)
{
    TruthStore& truth = *m_deps.truthStore;
    if (!truth.boundNamespace())
        truth.bindNamespace(principalNamespace);
    else if (*truth.boundNamespace() == principalNamespace)
        truth.clear();
    else
        truth.switchNamespace(principalNamespace);
}

// Resets the values in memory only; the preference files are not touched.
void LumadeckModeController::resetSelections()
{
    m_selectedDeviceId.reset();
    m_agentListPreferences = AgentListPreferences{};
    m_hiddenDirectories.clear();
    m_hasCachedDevices = false;
}

// The flag changes before the signal, so a slot that calls isActive() sees the new value. Setting
// the same value twice emits once.
void LumadeckModeController::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged(active);
}

// Empties m_client at once, so client() returns null while the object itself lives on until the
// event loop deletes it. The active state does not change.
void LumadeckModeController::closeClient()
{
    if (!m_client)
        return;
    m_client->close();
    // Possibly called from inside one of the client's own callbacks.
    m_client.release()->deleteLater();
}

// Acts at once, outside the queue, and leaves the generation alone, so the stores and loaded data
// stay in place while the link pauses.
void LumadeckModeController::suspendHubForIdentityRefresh()
{
    if (m_active && m_client)
        m_client->suspendForIdentityRefresh();
}

// Resumes the paused link if the refreshed identity can still use it. False means nothing was
// resumed and the link was left as it was.
bool LumadeckModeController::resumeHubAfterIdentityRefresh(const Me& me,
                                                           const std::optional<HubConfig>& hubConfig,
                                                           const PrincipalCacheNamespace& principalNamespace)
{
    if (!m_active || !m_client || !m_currentNamespace || !(*m_currentNamespace == principalNamespace)
        || !me.capabilities.lumadeck || !hubConfig)
        return false;
    // These three fields decide whether the link still fits. The same hub and user with a
    // different clientId, for instance, gives false.
    const HubConfig& held = m_client->config();
    if (held.hubUrl != hubConfig->hubUrl || held.clientId != hubConfig->clientId
        || held.userId != hubConfig->userId)
        return false;
    m_client->resumeAfterIdentityRefresh();
    return true;
}

// Takes effect at once instead of queuing; the raised generation makes a running switch or purge
// stop at its next check. The held stores and the truth store are left as they are.
void LumadeckModeController::dispose()
{
    ++m_generation;
    closeClient();
    setActive(false);
    if (m_currentNamespace)
        m_deps.unbindTranscriptCache();
}

} // namespace vandrel
