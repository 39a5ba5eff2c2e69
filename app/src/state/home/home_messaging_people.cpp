// People of the messaging session: the company directory's search and the recent direct chats
// as the people picker's sources, the names they teach the session's directory, and the new
// conversations the user starts with a person, an agent or a group.

#include "state/home/home_messaging_session.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/shared_flight.h"
#include "net/identity/quorlin_identity_api.h"
#include "net/im/im_client.h"
#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/messaging/im_directory_store.h"
#include "state/roomlist/im_store.h"

#include <QRandomGenerator>

#include <vector>

namespace vandrel {

namespace {

// A missing or blank name falls back to a label with the staff id: a name of spaces with staffId
// 42 gives "员工 42".
QString directoryPersonName(const DirectoryPerson& person)
{
    const QString name = person.name.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("员工 ") + QString::number(person.staffId) : name;
}

// The form the messaging service uses for a colleague: staffId 42 becomes "staff:42".
QString staffPrincipalOf(const DirectoryPerson& person)
{
    return QStringLiteral("staff:") + QString::number(person.staffId);
}

QByteArray groupRequestRandomBytes()
{
    // The bytes may start uninitialized because generate() writes all 16 of them from the system's
    // generator.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// What one browse action of the recent people holds for its whole life: the one look-up.
struct RecentPeopleBrowse {
    // Calls that overlap join this one look-up instead of starting their own.
    SharedFlight<QList<ImPersonOption>> flight;
    std::optional<QList<ImPersonOption>> people;
    // Kept like a result: later calls of the same browse action get this error again without
    // another look-up.
    std::exception_ptr failure;
};

QCoro::Task<ImPeoplePage> emptyPeoplePage() { co_return ImPeoplePage{}; }

// The request id of a group being created: the same title and people keep the id of the first
// try, so the service sees a retry as the same request.
struct GroupRequestMemo {
    QString title;
    // Compared in order, so the same people in another order count as a new request.
    QStringList principals;
    QString requestId;
};

// Owns all its arguments and needs no wiring object, so a group being created is not tied to the
// page. A blank room id becomes a StateError, so the caller does not have to test for one.
QCoro::Task<QString> createHumanGroup(std::shared_ptr<ImClient> client, QString requestId,
                                      QStringList principals, QString title)
{
    const ImCreatedRoom created =
        co_await client->roomCreateHumanGroup(std::move(requestId), std::move(principals), std::move(title));
    const QString roomId = created.roomId.trimmed();
    if (roomId.isEmpty())
        throw StateError(QStringLiteral("group.create returned no room id"));
    co_return roomId;
}

} // namespace

// Null without a stored session. The access is built from the session stored at the time of the
// call and does not follow a later change.
std::shared_ptr<QuorlinIdentityApi> HomeMessagingWiring::directoryAccess() const
{
    const HomeIdentityMembers* identity = m_sources.identity;
    if (!identity || !identity->storedSession)
        return nullptr;
    if (m_sources.makeDirectoryAccess)
        return m_sources.makeDirectoryAccess(*identity->storedSession);
    return std::make_shared<QuorlinIdentityApi>(identity->storedSession->appSession,
                                                identity->storedSession->identityApiUrl);
}

// Builds the picker's options and the directory's names in one pass. The directory learns the
// names in the background, so the options are returned without waiting for it, and a missing
// directory costs only the names.
QList<ImPersonOption> HomeMessagingWiring::rememberImPeople(const QList<DirectoryPerson>& rows)
{
    QList<ImPersonOption> options;
    QList<std::pair<QString, QString>> names;
    for (const DirectoryPerson& row : rows) {
        const QString principal = staffPrincipalOf(row);
        const QString name = directoryPersonName(row);
        names.append({principal, name});
        options.append(ImPersonOption{.principal = principal,
                                      .name = name,
                                      .departmentLabel = row.departmentName.value_or(QString()),
                                      .avatarUrl = std::nullopt});
    }
    if (m_directory)
        guardedStart(m_directory->remember(std::move(names)), "home.im-directory-remember");
    return options;
}

// The shared pointer in the frame keeps the API alive until the search ends. If the wiring is gone
// by then, the rows are dropped and the result is empty.
QCoro::Task<QList<ImPersonOption>>
HomeMessagingWiring::searchImPeople(std::shared_ptr<QuorlinIdentityApi> directory, QString query)
{
    const QPointer<HomeMessagingWiring> self(this);
    const QList<DirectoryPerson> rows = co_await directory->directorySearch(std::move(query));
    if (!self)
        co_return QList<ImPersonOption>();
    co_return self->rememberImPeople(rows);
}

// A failure is logged and returned as no peer, so one room that cannot be read does not fail the
// whole list of recent people.
QCoro::Task<std::optional<QString>> HomeMessagingWiring::lookUpRecentPeer(std::shared_ptr<ImClient> client,
                                                                          QString roomId, QString self)
{
    try {
        const QList<ImMember> members = co_await client->memberList(roomId);
        co_return activeHumanDirectPeer(members, self);
    } catch (...) {
        Log::w(kLogTag, QStringLiteral("recent peer fallback failed room_id=") + roomId
                            + QStringLiteral(" error=") + exceptionTypeName(std::current_exception()));
    }
    co_return std::nullopt;
}

// Takes the recent direct chats from the store and asks the service for the members of those rooms
// whose peer the store does not know. The peers found are then given to the store's people list. A
// change of store or client at any wait ends it with an empty list.
QCoro::Task<QList<ImPersonOption>> HomeMessagingWiring::recentImPeople(QPointer<ImStore> store,
                                                                       std::shared_ptr<ImClient> client)
{
    const QPointer<HomeMessagingWiring> self(this);
    // Asked before the store is used again after a wait, because the store may have been destroyed
    // or replaced in the meantime.
    const auto unchanged = [&]() {
        return self && store && client && self->m_store == store && self->m_client == client;
    };
    if (!unchanged())
        co_return QList<ImPersonOption>();
    QList<RecentDirectChatCandidate> unnamed;
    for (const RecentDirectChatCandidate& candidate :
         recentDirectChatCandidates(*store, kRecentPeopleLimit)) {
        if (!candidate.peerPrincipal)
            unnamed.append(candidate);
    }
    QHash<QString, QString> peers;
    // Limits how many requests run at once. If kRecentPeerBatch were 4, ten unnamed rooms would be
    // asked as 4, 4 and 2.
    for (qsizetype start = 0; start < unnamed.size(); start += kRecentPeerBatch) {
        if (!unchanged())
            co_return QList<ImPersonOption>();
        const QString selfPrincipal = store->selfPrincipal();
        // The rooms of one batch are asked at the same time; the next batch waits for all of them.
        std::vector<std::pair<QString, QCoro::Task<std::optional<QString>>>> batch;
        // A QCoro task starts when it is created, so filling the vector already sends the
        // requests. The loop below only collects the answers.
        for (qsizetype i = start; i < std::min(start + kRecentPeerBatch, unnamed.size()); ++i)
            batch.emplace_back(unnamed[i].roomId, lookUpRecentPeer(client, unnamed[i].roomId, selfPrincipal));
        for (auto& [roomId, lookUp] : batch) {
            const std::optional<QString> peer = co_await std::move(lookUp);
            // A room whose look-up gave nothing gets no entry, and recentDirectChatPeople() has to
            // do without its peer.
            if (peer)
                peers.insert(roomId, *peer);
        }
    }
    // The last batch may have waited as well, and the store is read once more below.
    if (!unchanged())
        co_return QList<ImPersonOption>();
    const QList<RecentChatPerson> people = recentDirectChatPeople(*store, peers);
    if (self->m_directory && !people.isEmpty()) {
        QList<std::pair<QString, QString>> names;
        for (const RecentChatPerson& person : people)
            names.append({person.principal, person.displayName});
        guardedStart(self->m_directory->remember(std::move(names)), "home.im-directory-remember");
    }
    QList<ImPersonOption> options;
    for (const RecentChatPerson& person : people)
        options.append(ImPersonOption{.principal = person.principal,
                                      .name = person.displayName,
                                      .departmentLabel = QString(),
                                      .avatarUrl = person.avatarUrl});
    co_return options;
}

namespace {

// The first call looks the people up, and later calls cut their page from the list kept in the
// browse state. The state is shared, so it lives as long as any call that still uses it.
QCoro::Task<ImPeoplePage> browseRecentPeople(QPointer<HomeMessagingWiring> owner,
                                             std::shared_ptr<RecentPeopleBrowse> browse,
                                             std::shared_ptr<ImClient> client, QPointer<ImStore> store,
                                             qint64 epoch, int limit)
{
    if (!browse->people && !browse->failure) {
        try {
            browse->people = co_await browse->flight.run([owner, store, client]() {
                // Takes its own copies of the pointers, and gives an empty list if the wiring is
                // gone when the look-up starts.
                if (!owner)
                    return readyTask(QList<ImPersonOption>());
                return owner->recentImPeople(store, client);
            });
        } catch (...) {
            browse->failure = std::current_exception();
        }
    }
    if (browse->failure)
        std::rethrow_exception(browse->failure);
    // Tested after the look-up, so people of an earlier session are not shown once the identity,
    // client or store has changed.
    if (!owner || !owner->isSessionOf(client, store, epoch))
        co_return ImPeoplePage{};
    ImPeoplePage page;
    // A negative limit is raised to 0 because mid() takes a length of -1 as the whole rest of the
    // list. With 12 people, a limit of 5 gives the first five and a limit of -1 gives none.
    page.items = browse->people->mid(0, std::max(limit, 0));
    co_return page;
}

} // namespace

std::function<QCoro::Task<ImPeoplePage>(std::optional<QString> cursor, int limit)>
HomeMessagingWiring::makeBrowseRecentPeople(std::shared_ptr<ImClient> client, QPointer<ImStore> store,
                                            qint64 epoch)
{
    const QPointer<HomeMessagingWiring> self(this);
    // Made once per returned function and shared by its copies: a new picker looks the people up
    // afresh, while the calls of one picker use the same list.
    auto browse = std::make_shared<RecentPeopleBrowse>();
    return [self, browse, client, store, epoch](std::optional<QString> cursor,
                                                int limit) -> QCoro::Task<ImPeoplePage> {
        // Everything comes in the first page.
        if (cursor)
            return emptyPeoplePage();
        return browseRecentPeople(self, browse, client, store, epoch, limit);
    };
}

// Does not ask whether the page is mounted; callers that touch the page test that themselves.
bool HomeMessagingWiring::isSessionOf(const std::shared_ptr<ImClient>& client, const ImStore* store,
                                      qint64 epoch) const
{
    return identityEpoch() == epoch && client && m_client == client && store && m_store == store;
}

QCoro::Task<> HomeMessagingWiring::startDirectChatWithPrincipal(QString principal)
{
    // Only one direct chat opens at a time, so a second click during the request is ignored and
    // does not open a room twice.
    if (m_directChatOpening)
        co_return;
    const QString target = principal.trimmed();
    const std::optional<QString> me = selfPrincipal();
    // Left silently without a session, for the user's own principal and for anything that is not a
    // staff principal.
    if (!m_client || !m_store || !me || target == *me || !isCanonicalStaffPrincipal(target))
        co_return;
    // The session is recorded before the request and handed on with the room id, so
    // openEnsuredImRoom() has the values the chat was started with to compare against.
    const qint64 epoch = identityEpoch();
    const QPointer<DesktopImWorkspaceController> workspace = m_workspace;
    const std::shared_ptr<ImClient> client = m_client;
    const QPointer<ImStore> store = m_store;
    const QPointer<HomeMessagingWiring> self(this);
    m_directChatOpening = true;
    try {
        const QString roomId = co_await ensureDirectRoom(client, target);
        if (self)
            co_await self->openEnsuredImRoom(client, workspace, epoch, roomId, store);
    } catch (...) {
        Log::w(kLogTag,
               QStringLiteral("direct chat failed exception=") + exceptionTypeName(std::current_exception()));
        // The notice appears only if the page still shows the session that asked; a failure after
        // a sign-out is just logged.
        if (self && self->mounted() && self->identityEpoch() == epoch && self->m_client == client)
            self->notice(kDirectChatFailedNotice);
    }
    // The catch above lets nothing through, so this is reached after success and failure alike.
    // Otherwise one failed try would block direct chats for good.
    if (self)
        self->m_directChatOpening = false;
}

QCoro::Task<QString> HomeMessagingWiring::ensureDirectRoom(std::shared_ptr<ImClient> client,
                                                           QString principal)
{
    // Only a colleague's own principal opens a direct room: anything else never reaches the service.
    if (!isCanonicalStaffPrincipal(principal))
        throw ArgumentError(QStringLiteral("principal"), QStringLiteral("must be a staff principal"));
    const ImDirectRoom room = co_await client->directEnsure(std::move(principal));
    // Trimmed before the test, so an id of spaces counts as missing too.
    const QString roomId = room.roomId.trimmed();
    if (roomId.isEmpty())
        throw StateError(QStringLiteral("direct.ensure returned no room id"));
    co_return roomId;
}

// Unlike ensureDirectRoom(), it does not test the id it is given before it asks the service. The
// room id is held to the same rule and must not be blank.
QCoro::Task<QString> HomeMessagingWiring::ensureAgentRoom(std::shared_ptr<ImClient> client, QString agentId)
{
    const ImAgentDirectResult ensured = co_await client->agentDirectEnsure(std::move(agentId));
    const QString roomId = ensured.room.roomId.trimmed();
    if (roomId.isEmpty())
        throw StateError(QStringLiteral("agent.direct.ensure returned no room id"));
    co_return roomId;
}

QString HomeMessagingWiring::mintGroupRequestId() const
{
    QByteArray bytes = m_sources.randomBytes ? m_sources.randomBytes() : groupRequestRandomBytes();
    // Caps a given source at 16 bytes, which makes 32 hex digits; the bytes 00 and ff become
    // "00ff". A source that gives fewer bytes gives a shorter id.
    bytes = bytes.left(16);
    return QString::fromLatin1(bytes.toHex());
}

// Static, with both ways to open a room passed in, so it needs no session of its own. The
// functions are taken by value and stay alive in the frame while one of them runs.
QCoro::Task<QString> HomeMessagingWiring::startResolvedHumanConversation(
    std::function<QCoro::Task<QString>(QString title, QStringList principals)> createGroup,
    std::function<QCoro::Task<QString>(QString principal)> ensureDirect, QList<ImPersonOption> people,
    QString title)
{
    // Both ends are refused: an empty selection, and one person more than the limit. As this is a
    // coroutine, the error reaches the caller through the task.
    if (people.isEmpty() || people.size() > kMaxConversationPeople)
        throw ArgumentError(QStringLiteral("members"), QStringLiteral("must contain 1..50 people"));
    QStringList principals;
    for (const ImPersonOption& person : people)
        principals.append(person.principal);
    // One person means a direct room, and the title is then not used. From two people on, a group
    // is created.
    if (principals.size() == 1) {
        const QString roomId = co_await ensureDirect(principals.front());
        co_return roomId;
    }
    const QString roomId = co_await createGroup(std::move(title), std::move(principals));
    co_return roomId;
}

// Gathers all the picker needs for the present session, or returns nothing if the directory,
// client, store or own principal is missing. The callbacks share ownership of client and directory
// but hold the wiring only weakly, so the picker does not keep the wiring alive and still works
// when it is gone.
std::optional<HomePeoplePicker> HomeMessagingWiring::makePeoplePicker(PersonPickerMode mode)
{
    const std::optional<QString> me = selfPrincipal();
    const std::shared_ptr<QuorlinIdentityApi> directory = directoryAccess();
    if (!directory || !m_client || !m_store || !me)
        return std::nullopt;
    const std::shared_ptr<ImClient> client = m_client;
    const QPointer<HomeMessagingWiring> self(this);

    HomePeoplePicker picker;
    picker.mode = mode;
    picker.asDialog = m_workspace != nullptr;
    // The user is left out of the choice, as a conversation with oneself is refused elsewhere too.
    picker.excludedPrincipals = {*me};
    picker.browseRecentPeople = makeBrowseRecentPeople(client, m_store, identityEpoch());
    picker.searchPeople = [self, directory](QString query) -> QCoro::Task<QList<ImPersonOption>> {
        if (!self)
            return readyTask(QList<ImPersonOption>());
        return self->searchImPeople(directory, std::move(query));
    };
    picker.searchDepartments = [directory](DirectoryDepartmentSearchRequest request) {
        return directory->departmentSearch(std::move(request));
    };
    picker.resolveSelection = [directory](DirectorySelectionRequest request) {
        return directory->selectionResolve(std::move(request));
    };
    picker.agentList = [client](std::optional<QString> cursor, qint64 limit, QString query) {
        return client->agentList(std::move(cursor), limit, std::move(query));
    };
    picker.chatWithPerson = [client](ImPersonOption person) {
        return ensureDirectRoom(client, person.principal);
    };
    picker.chatWithAgent = [client](ImAgent agent) { return ensureAgentRoom(client, agent.agentId); };

    // Shared, because createGroup is copied into the confirm callback and every copy has to see
    // the same memo. A memo held by value would be copied along and could mint a second id for a
    // retry.
    auto memo = std::make_shared<std::optional<GroupRequestMemo>>();
    std::function<QCoro::Task<QString>(QString, QStringList)> createGroup =
        [self, client, memo](QString title, QStringList principals) -> QCoro::Task<QString> {
        // Confirming "Team" with staff:1 and staff:2 twice sends the same id both times. Adding
        // staff:3 or changing the title mints a new one.
        if (!*memo || (*memo)->title != title || (*memo)->principals != principals) {
            const QString requestId = self ? self->mintGroupRequestId() : QString();
            *memo = GroupRequestMemo{.title = title, .principals = principals, .requestId = requestId};
        }
        // The memo took its own copies above, so title and principals can be moved from here.
        return createHumanGroup(client, (*memo)->requestId, std::move(principals), std::move(title));
    };
    std::function<QCoro::Task<QString>(QString)> ensureDirect = [client](QString principal) {
        return ensureDirectRoom(client, std::move(principal));
    };
    // Ties the choice between direct room and group to this client and memo, and hands the picker
    // a single function that ends in a room id.
    picker.confirm = [createGroup, ensureDirect](QString title, QList<ImPersonOption> people) {
        return startResolvedHumanConversation(createGroup, ensureDirect, std::move(people), std::move(title));
    };
    return picker;
}

QCoro::Task<> HomeMessagingWiring::composeHumanConversation(PersonPickerMode mode)
{
    std::optional<HomePeoplePicker> picker = makePeoplePicker(mode);
    if (!picker || !m_sources.showPersonPicker)
        co_return;
    // Recorded before the picker opens: it can stay open through a sign-out, and a room created
    // for the earlier session must not open in the next.
    const qint64 epoch = identityEpoch();
    const QPointer<DesktopImWorkspaceController> workspace = m_workspace;
    const std::shared_ptr<ImClient> client = m_client;
    const QPointer<ImStore> store = m_store;
    const QPointer<HomeMessagingWiring> self(this);
    // Copied into the frame, so the function survives the wiring being destroyed while the picker
    // is open.
    const std::function<QCoro::Task<std::optional<QString>>(HomePeoplePicker)> show =
        m_sources.showPersonPicker;
    const std::optional<QString> roomId = co_await show(std::move(*picker));
    // No room id means that the picker ended without a conversation, and nothing is reported. A
    // room from an earlier session is not opened either.
    if (!roomId || !self || !self->mounted() || !self->isSessionOf(client, store, epoch))
        co_return;
    co_await self->openEnsuredImRoom(client, workspace, epoch, *roomId, store);
}

} // namespace vandrel
