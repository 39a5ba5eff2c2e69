/*
 * Feeds a room's info panel from the chat controller and turns the panel's clicks into room
 * commands. Setters for the controller, page, title, group flag, column count, people access and
 * name resolver end in rebuild(), which refills the tile model and emits changed(); heading,
 * buttons and status lines are worked out from the controller when read. Leaving, disbanding,
 * removals and role changes first wait as one pending confirmation, and a yes starts a coroutine
 * that calls the controller. The profile card and member picker also run as coroutines, with an
 * open flag apiece to keep a second from starting. Since the panel can be destroyed or switched to
 * another room during an await, the coroutines hold QPointers and check them again on resuming.
 */
#include "ui/room/room_info_state.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/platform/guarded_start.h"
#include "records/identity/directory_records.h"
#include "ui/room/group_rename_editor_state.h"
#include "ui/room/room_member_logic.h"
#include "ui/room/room_page_state.h"
#include "ui/room/room_sender_profile.h"

#include <QRegularExpression>
#include <QVariantMap>

#include <utility>

namespace vandrel {

namespace {

const QString kInfoHeading = QStringLiteral("聊天信息");

// An agent is tappable whatever its principal looks like. Anyone else needs the six-character
// prefix "staff:" followed by something: "staff:42" passes, a bare "staff:" does not.
bool infoTileTappable(const RoomRosterMember& entry)
{
    const QString principal = entry.principal.trimmed();
    return (principal.startsWith(QLatin1String("staff:")) && principal.size() > 6) || entry.isAgent();
}

// Lets a failure code through only if it is an uppercase identifier of at most 64 characters, so
// free text is not passed on as a code: " NOT_FOUND " becomes "NOT_FOUND", while "not found"
// becomes "MEMBER_ADD_FAILED".
QString infoFailureCode(const QString& code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z][A-Z0-9_]{0,63}$"));
    const QString trimmed = code.trimmed();
    return pattern.match(trimmed).hasMatch() ? trimmed : QStringLiteral("MEMBER_ADD_FAILED");
}

// Every status line has these four keys, so a reader need not test for them. A batch line has
// empty text, and statusLines() adds its details under a fifth key, "rows".
QVariantMap infoStatusLine(const QString& text, bool failure, const QString& key, bool batch = false)
{
    return {{QStringLiteral("text"), text},
            {QStringLiteral("failure"), failure},
            {QStringLiteral("key"), key},
            {QStringLiteral("batch"), batch}};
}

// Principal, badge and agent fields keep their defaults here; kind is what tells an action tile
// from a member or a filler.
RoomMemberTile infoActionTile(const QString& kind, const QString& key, const QString& label)
{
    RoomMemberTile tile;
    tile.kind = kind;
    tile.key = key;
    tile.label = label;
    tile.tappable = true;
    tile.accessibleName = label;
    return tile;
}

// A free coroutine with by-value parameters, so the QPointer and the agent live in its own frame.
// Captures of a coroutine lambda would live in the lambda object, which may be destroyed while the
// call is suspended. A missing room throws instead of returning, because a plain return would read
// as a successful add.
QCoro::Task<> infoAddAgent(QPointer<RoomChatController> controller, ImAgent agent)
{
    if (!controller)
        throw StateError(QStringLiteral("room is gone"));
    co_await controller->addAgent(std::move(agent));
}

} // namespace

RoomPeopleAccess::RoomPeopleAccess(QObject* parent)
    : QObject(parent)
{
}

// Both functions are needed for a picker: with either one empty, as after the other constructor,
// makePicker() yields nothing and the add tiles stay hidden.
RoomPeopleAccess::RoomPeopleAccess(MakePicker makePicker, ShowPicker showPicker, QObject* parent)
    : QObject(parent)
    , m_makePicker(std::move(makePicker))
    , m_showPicker(std::move(showPicker))
{
}

// Either function may be empty. They are read when a profile opens, so a later change applies from
// the next profile on and needs no signal.
void RoomPeopleAccess::setDirectChats(StartDirectChat startDirectChat,
                                      PrepareAgentDirect prepareAgentDirectChat)
{
    m_startDirectChat = std::move(startDirectChat);
    m_prepareAgentDirectChat = std::move(prepareAgentDirectChat);
}

// Starts the chat without waiting for it, and does nothing when no starter has been set.
void RoomPeopleAccess::openDirectChat(const QString& principal) const
{
    if (m_startDirectChat)
        guardedStart(m_startDirectChat(principal), "room.direct-chat");
}

// Returns a picker only if it can be both built and shown and is able to search people; the other
// sources are optional, so callers that need agentList test it themselves. The tile checks call
// this too, so m_makePicker runs during rebuilds and not just when a picker opens.
std::optional<HomePeoplePicker> RoomPeopleAccess::makePicker() const
{
    if (!m_makePicker || !m_showPicker)
        return std::nullopt;
    std::optional<HomePeoplePicker> picker = m_makePicker();
    if (!picker || !picker->searchPeople)
        return std::nullopt;
    return picker;
}

// Submits the chosen people and maps the answer to a picker outcome. The shared memory outlives a
// single submission, which lets a repeat of the same selection go out under the request id of the
// earlier answer. A missing room or a missing response throws kAddRejected; an unfinished response
// returns an outcome with finalized left unset.
QCoro::Task<PersonPickerSubmissionOutcome> submitRoomMemberAdd(QPointer<RoomChatController> controller,
                                                               std::shared_ptr<RoomMemberAddMemory> memory,
                                                               QList<ImPersonOption> people)
{
    QStringList principals;
    principals.reserve(people.size());
    for (const ImPersonOption& person : people)
        principals.append(person.principal);
    // The id belongs to one exact list, order included. After an answer with id r1 for [A, B],
    // sending [A, B] again reuses r1, while [A, C] or [B, A] starts without an id.
    if (!memory->principals || *memory->principals != principals) {
        memory->principals = principals;
        memory->requestId.reset();
    }
    if (!controller)
        throw StateError(RoomInfoState::kAddRejected);
    const std::optional<ImBatchMutationResponse> response =
        co_await controller->addMembers(principals, memory->requestId);
    if (!response)
        throw StateError(RoomInfoState::kAddRejected);
    // Stored before the finalized check, because an unfinished answer is the one whose id a repeat
    // submission has to carry.
    memory->requestId = response->clientRequestId;
    PersonPickerSubmissionOutcome outcome;
    if (!response->isFinalized())
        co_return outcome;
    outcome.finalized = true;
    // Reached only for a finalized response; that is what the unchecked dereference of result
    // relies on.
    for (const ImBatchMutationFailedTarget& failed : response->result->failed) {
        // One malformed principal rejects the whole outcome, including failures already collected,
        // so the picker gets either a complete list or an exception.
        if (!isCanonicalStaffPrincipal(failed.principal))
            throw ArgumentError(QStringLiteral("principal"),
                                QStringLiteral("must be a canonical staff principal"));
        outcome.failures.append(
            PersonPickerSubmissionFailure::create(failed.principal, infoFailureCode(failed.code)));
    }
    co_return outcome;
}

RoomInfoState::RoomInfoState(QObject* parent)
    : QObject(parent)
    , m_tiles(new RoomMemberTileModel(this))
{
}

// QPointers to this object are cleared only when ~QObject runs, after this body, so the flag that
// callers test beside the pointer is lowered first.
RoomInfoState::~RoomInfoState() { m_shown = false; }

QObject* RoomInfoState::controllerObject() const { return m_controller; }

// qobject_cast gives null for an object of another type, so passing one detaches the current room
// just as null does.
void RoomInfoState::setControllerObject(QObject* controller)
{
    setController(qobject_cast<RoomChatController*>(controller));
}

// Moves the panel to another room. Whatever was opened for the old room is handled before the
// rebuild, so the first changed() after a switch already describes the new room alone.
void RoomInfoState::setController(RoomChatController* controller)
{
    if (m_controller == controller)
        return;
    // The member picker adds to the room it was opened for: another room under the panel
    // closes it, rather than leaving it to fail every "添加" it is asked for.
    if (m_pickerOpen && m_controller && m_people)
        m_people->dismissPicker();
    // Drops just this one connection by its handle; on a handle that is empty or already
    // disconnected the call has no effect.
    QObject::disconnect(m_controllerSubscription);
    m_controller = controller;
    if (m_controller)
        m_controllerSubscription =
            connect(m_controller, &RoomChatController::changed, this, &RoomInfoState::rebuild);
    // The pending question may name a member of the previous room, and runConfirmed() uses
    // whichever controller is set when the yes arrives, so keeping it would aim the command at the
    // wrong room.
    if (m_confirm) {
        m_confirm.reset();
        Q_EMIT confirmChanged();
    }
    rebuild();
}

RoomPageState* RoomInfoState::pageState() const { return m_pageState; }

// Tile labels can come from the page through nameOf(), hence the full rebuild.
void RoomInfoState::setPageState(RoomPageState* state)
{
    if (m_pageState == state)
        return;
    m_pageState = state;
    rebuild();
}

void RoomInfoState::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    rebuild();
}

void RoomInfoState::setIsGroup(bool isGroup)
{
    if (m_isGroup == isGroup)
        return;
    m_isGroup = isGroup;
    rebuild();
}

// Tiles do not depend on this flag, so changed() is enough. Pickers and profiles read it at the
// moment they open.
void RoomInfoState::setDesktopPanel(bool panel)
{
    if (m_desktopPanel == panel)
        return;
    m_desktopPanel = panel;
    Q_EMIT changed();
}

// buildTiles() takes the tile count modulo this value, so zero would divide by zero. Clamping
// before the comparison makes 0 or -3 a no-op when the value is already 1.
void RoomInfoState::setColumns(int columns)
{
    columns = std::max(1, columns);
    if (m_columns == columns)
        return;
    m_columns = columns;
    rebuild();
}

// The add tiles depend on what makePicker() offers, so a new access object can make them appear or
// vanish.
void RoomInfoState::setPeople(RoomPeopleAccess* people)
{
    if (m_people == people)
        return;
    m_people = people;
    rebuild();
}

// Hiding the panel drops an open question. While hidden, new questions and profiles are refused,
// and coroutines that resume leave the panel alone.
void RoomInfoState::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (!shown && m_confirm) {
        m_confirm.reset();
        Q_EMIT confirmChanged();
    }
    Q_EMIT changed();
}

// A std::function cannot be compared with another, so there is no early return for an unchanged
// resolver.
void RoomInfoState::setNameResolver(std::function<QString(const QString&, const QString&)> resolver)
{
    m_nameResolver = std::move(resolver);
    rebuild();
}

// The resolver wins over the page, and the page over the fallback. Only the last step handles a
// blank fallback, by showing the tail of the principal; the first two receive it unchanged.
QString RoomInfoState::nameOf(const QString& principal, const QString& fallback) const
{
    if (m_nameResolver)
        return m_nameResolver(principal, fallback);
    if (m_pageState)
        return m_pageState->nameOf(principal, fallback);
    return fallback.trimmed().isEmpty() ? principalTail(principal) : fallback;
}

// The one roster that tiles, counts and lookups share, so they agree on who is present. It prefers
// the management roster and uses the plain member list when that is empty. The result is built
// anew on each call, so a caller can keep it across controller changes.
QList<RoomRosterMember> RoomInfoState::liveRoster() const
{
    QList<RoomRosterMember> live;
    if (!m_controller)
        return live;
    QList<RoomRosterMember> source = m_controller->managementRoster();
    if (source.isEmpty()) {
        for (const ImMember& member : m_controller->members()) {
            RoomRosterMember entry = RoomRosterMember::fromMemberList(member);
            entry.displayName = nameOf(member.principal, member.shortLabel());
            // The plain list is not taken as a source of governance data: whatever
            // fromMemberList() filled in, these entries carry no group role and count as
            // ungoverned.
            entry.groupRole.reset();
            entry.governed = false;
            source.append(entry);
        }
    }
    for (RoomRosterMember& entry : source) {
        if (roomMemberLeft(entry))
            continue;
        // Entries from the plain list pass through nameOf() a second time, with the first result
        // as the fallback.
        entry.displayName = nameOf(entry.principal, entry.displayName);
        live.append(std::move(entry));
    }
    return live;
}

// Searches from the end, so with duplicates the last entry wins: if indexes 0 and 3 share a
// principal, index 3 is returned. The match is exact, without trimming, and the result is a copy
// that stays valid when the roster changes.
std::optional<RoomRosterMember> RoomInfoState::liveEntry(const QString& principal) const
{
    const QList<RoomRosterMember> live = liveRoster();
    for (qsizetype i = live.size() - 1; i >= 0; --i) {
        if (live[i].principal == principal)
            return live[i];
    }
    return std::nullopt;
}

// Empty until the group view has loaded, which callers treat as "not allowed". A value also proves
// that m_controller is set; showsAddAgent() and renameEnabled() dereference it on that ground.
std::optional<ImGroupCapabilities> RoomInfoState::capabilities() const
{
    if (!m_controller || !m_controller->groupViewLoaded() || !m_controller->groupView())
        return std::nullopt;
    return m_controller->groupView()->capabilities;
}

// Twelve people give "聊天信息(12)". With nobody known yet the number is left off, so no "(0)"
// appears.
QString RoomInfoState::heading() const
{
    const qsizetype count = liveRoster().size();
    return count == 0 ? kInfoHeading
                      : kInfoHeading + QStringLiteral("(") + QString::number(count) + QStringLiteral(")");
}

// Permission alone is not enough: without a usable picker the tile would open nothing. The picker
// test comes last, so the factory is not run for someone who may not add members.
bool RoomInfoState::showsAddMembers() const
{
    const std::optional<ImGroupCapabilities> caps = capabilities();
    return m_isGroup && caps && caps->canAddMembers && m_people && m_people->makePicker().has_value();
}

bool RoomInfoState::showsRemoveMembers() const
{
    const std::optional<ImGroupCapabilities> caps = capabilities();
    return m_isGroup && caps && caps->canRemoveMembers;
}

// Offered only while the room has no agent. The member list must have loaded first, because an
// agent missing from a partial list proves nothing. The right to add members covers agents as
// well.
bool RoomInfoState::showsAddAgent() const
{
    const std::optional<ImGroupCapabilities> caps = capabilities();
    if (!m_isGroup || !caps || !caps->canAddMembers || !m_controller->membersLoaded())
        return false;
    for (const RoomRosterMember& entry : liveRoster()) {
        if (entry.isAgent())
            return false;
    }
    if (!m_people)
        return false;
    const std::optional<HomePeoplePicker> picker = m_people->makePicker();
    return picker && picker->agentList;
}

// Lays the grid out in a fixed order: people, agents, action tiles, then fillers. Permission to
// remove agents is read once, before the tiles are made.
QList<RoomMemberTile> RoomInfoState::buildTiles() const
{
    QList<RoomMemberTile> tiles;
    const QList<RoomRosterMember> live = liveRoster();
    const bool removeAgents = m_isGroup && m_controller && m_controller->canRemoveAgents();
    auto tileOf = [&](const RoomRosterMember& entry) {
        RoomMemberTile tile;
        tile.kind = QStringLiteral("member");
        tile.key = QStringLiteral("room-member-") + entry.principal;
        tile.label = entry.displayName;
        tile.principal = entry.principal;
        tile.avatarUrl = entry.avatarUrl.value_or(QString());
        tile.isAgent = entry.isAgent();
        const RoomMemberBadge badge = roomMemberBadgeOf(entry);
        tile.badgeKind = roomMemberBadgeKindName(badge.kind);
        tile.badgeText = badge.text;
        tile.tappable = infoTileTappable(entry);
        tile.accessibleName =
            tile.tappable ? entry.displayName + QStringLiteral("，查看个人资料") : entry.displayName;
        // The room must allow removing agents and the entry must have a member record that passes
        // canMentionAgent(); requestRemoveAgent() makes the same test of the entry.
        tile.removeAgentShown = removeAgents && entry.member && entry.member->canMentionAgent();
        const std::optional<QString> agentId = entry.member ? entry.member->agentId() : std::nullopt;
        tile.removeAgentKey = QStringLiteral("room-agent-remove:") + agentId.value_or(QString());
        tile.removeAgentTip = QStringLiteral("移除 ") + entry.displayName;
        return tile;
    };
    // Two passes over the same list put agents after people while keeping the roster's order
    // within both groups.
    for (const RoomRosterMember& entry : live) {
        if (!entry.isAgent())
            tiles.append(tileOf(entry));
    }
    for (const RoomRosterMember& entry : live) {
        if (entry.isAgent())
            tiles.append(tileOf(entry));
    }
    if (showsAddMembers())
        tiles.append(infoActionTile(QStringLiteral("addMember"), QStringLiteral("room-member-add"),
                                    QStringLiteral("添加成员")));
    if (showsRemoveMembers())
        tiles.append(infoActionTile(QStringLiteral("removeMembers"), QStringLiteral("room-member-remove"),
                                    QStringLiteral("移出成员")));
    if (showsAddAgent())
        tiles.append(infoActionTile(QStringLiteral("addAgent"), QStringLiteral("room-agent-add"),
                                    QStringLiteral("添加 Agent")));
    // Blanks complete the last row, so the card behind the grid is one block.
    while (!tiles.isEmpty() && tiles.size() % m_columns != 0) {
        // With 5 columns and 7 tiles, 7 % 5 is 2, so fillers numbered 7, 8 and 9 bring the total
        // to 10. Using the current size keeps their keys distinct. An empty grid gets no fillers,
        // which membersPending() depends on.
        RoomMemberTile filler;
        filler.kind = QStringLiteral("filler");
        filler.key = QStringLiteral("room-tile-filler-") + QString::number(tiles.size());
        tiles.append(filler);
    }
    return tiles;
}

// Looks at the tile model as last built, not at the roster, so an action tile alone is enough to
// end the pending state.
bool RoomInfoState::membersPending() const { return m_tiles->rowCount() == 0; }

// The order is fixed: success prompt, command failure, batch details, roster error, agent error.
// Several can show at once, since the tests are independent.
QVariantList RoomInfoState::statusLines() const
{
    QVariantList lines;
    if (!m_controller)
        return lines;
    const QString prompt = m_controller->managementSuccessPrompt();
    if (!prompt.isEmpty())
        lines.append(infoStatusLine(prompt, false, QStringLiteral("room-success-prompt")));
    const RoomManagementCommandState& command = m_controller->managementCommand();
    // A message held in any other phase, such as a running command, is not shown as a failure.
    if ((command.phase == RoomManagementCommandPhase::partialFailure
         || command.phase == RoomManagementCommandPhase::failed)
        && command.message && !command.message->isEmpty())
        lines.append(infoStatusLine(*command.message, true, QStringLiteral("room-command-failure")));
    // Does not depend on the command's phase: a batch result with failed targets is enough.
    if (const QVariantList rows = batchFailures(); !rows.isEmpty()) {
        QVariantMap line =
            infoStatusLine(QString(), true, QStringLiteral("room-batch-failure-details"), true);
        line.insert(QStringLiteral("rows"), rows);
        lines.append(line);
    }
    if (m_controller->groupViewError() && !m_controller->groupViewError()->isEmpty())
        lines.append(
            infoStatusLine(*m_controller->groupViewError(), true, QStringLiteral("room-roster-error")));
    if (m_controller->agentError() && !m_controller->agentError()->isEmpty())
        lines.append(infoStatusLine(*m_controller->agentError(), true, QStringLiteral("room-agent-error")));
    return lines;
}

// Gives one row for each failed target of the last batch, named as in the roster where a name can
// be resolved and by the tail of the principal otherwise.
QVariantList RoomInfoState::batchFailures() const
{
    QVariantList rows;
    if (!m_controller)
        return rows;
    const RoomManagementCommandState& command = m_controller->managementCommand();
    if (!command.batchResult)
        return rows;
    for (const ImBatchMutationFailedTarget& failed : command.batchResult->failed) {
        // A blank message falls back to the raw code, so a row still says something about the
        // failure.
        const QString message = failed.message.trimmed().isEmpty() ? failed.code : failed.message;
        rows.append(
            QVariantMap{{QStringLiteral("name"), nameOf(failed.principal, principalTail(failed.principal))},
                        {QStringLiteral("message"), message}});
    }
    return rows;
}

// Shows "12 人" once both the group view and the member list are loaded, and "12 人（未完整）" until
// then, since the count may still grow.
QString RoomInfoState::allMembersValue() const
{
    const QString count = QString::number(liveRoster().size());
    const bool complete = m_controller && m_controller->groupViewLoaded() && m_controller->membersLoaded();
    return count + (complete ? QStringLiteral(" 人") : QStringLiteral(" 人（未完整）"));
}

// The room's own title wins over the one passed to setTitle(), unless it is blank. Trimming is
// only for the test; the title is returned as it stands.
QString RoomInfoState::groupNameValue() const
{
    if (m_controller && !m_controller->title().trimmed().isEmpty())
        return m_controller->title();
    return m_title;
}

// Goes false while a management command is running, so a rename is not offered on top of one.
bool RoomInfoState::renameEnabled() const
{
    const std::optional<ImGroupCapabilities> caps = capabilities();
    return m_isGroup && caps && caps->canRename && !m_controller->managementCommandRunning();
}

bool RoomInfoState::transferVisible() const
{
    const std::optional<ImGroupCapabilities> caps = capabilities();
    return m_isGroup && caps && caps->canTransferOwner;
}

// Disbanding takes precedence: someone who may both disband and leave is offered only "disband".
// An empty string means there is neither.
QString RoomInfoState::dangerAction() const
{
    const std::optional<ImGroupCapabilities> caps = capabilities();
    if (!m_isGroup || !caps)
        return QString();
    if (caps->canDisband)
        return QStringLiteral("disband");
    if (caps->canLeave)
        return QStringLiteral("leave");
    return QString();
}

// The model is filled before changed() is emitted, so a listener that reads membersPending() in
// response sees the new rows.
void RoomInfoState::rebuild()
{
    m_tiles->setItems(buildTiles());
    Q_EMIT changed();
}

// ---- Confirmations.

std::optional<RoomInfoState::ConfirmKind> RoomInfoState::confirmKind() const
{
    return m_confirm ? std::optional<ConfirmKind>(m_confirm->kind) : std::nullopt;
}

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a ConfirmKind is added. confirmText() and confirmYes() are built the same way and need the same
// new case.
QString RoomInfoState::confirmTitle() const
{
    if (!m_confirm)
        return QString();
    switch (m_confirm->kind) {
    case ConfirmKind::leave:
        return QStringLiteral("退出群聊？");
    case ConfirmKind::disband:
        return QStringLiteral("解散群聊？");
    case ConfirmKind::removeMember:
        return QStringLiteral("移出群聊？");
    case ConfirmKind::promote:
        return QStringLiteral("设为群管理员？");
    case ConfirmKind::demote:
        return QStringLiteral("取消群管理员？");
    case ConfirmKind::removeAgent:
        return QStringLiteral("移除 Agent？");
    }
    return QString();
}

// The name is the one stored when the question was raised, so the wording holds still even if the
// roster changes while it is open.
QString RoomInfoState::confirmText() const
{
    if (!m_confirm)
        return QString();
    const QString& name = m_confirm->name;
    switch (m_confirm->kind) {
    case ConfirmKind::leave:
        return QStringLiteral("退出后将无法继续发送或接收这个群聊的新消息。");
    case ConfirmKind::disband:
        return QStringLiteral("解散后，所有成员将无法继续发送消息，且该操作无法撤销。");
    case ConfirmKind::removeMember:
        return QStringLiteral("确认将 ") + name + QStringLiteral(" 移出群聊？");
    case ConfirmKind::promote:
        return QStringLiteral("设置后仅群主可取消。");
    case ConfirmKind::demote:
        return QStringLiteral("取消后，") + name + QStringLiteral(" 将成为普通成员。");
    case ConfirmKind::removeAgent:
        return QStringLiteral("将从本群移除 ") + name + QStringLiteral("。");
    }
    return QString();
}

QString RoomInfoState::confirmYes() const
{
    if (!m_confirm)
        return QString();
    switch (m_confirm->kind) {
    case ConfirmKind::leave:
        return QStringLiteral("退出群聊");
    case ConfirmKind::disband:
        return QStringLiteral("解散群聊");
    case ConfirmKind::removeMember:
        return QStringLiteral("移出");
    case ConfirmKind::promote:
        return QStringLiteral("确认设置");
    case ConfirmKind::demote:
        return QStringLiteral("确认取消");
    case ConfirmKind::removeAgent:
        return QStringLiteral("移除");
    }
    return QString();
}

bool RoomInfoState::confirmDanger() const { return m_confirm && m_confirm->kind == ConfirmKind::disband; }

// Only one question can be open. A request made while another is pending, while the panel is
// hidden or without a room is dropped, not queued.
void RoomInfoState::openConfirm(PendingConfirm confirm)
{
    if (!m_controller || !m_shown || m_confirm)
        return;
    m_confirm = std::move(confirm);
    Q_EMIT confirmChanged();
}

// Leaving and disbanding concern the room as a whole, so principal and name stay empty and
// runConfirmed() does not use the roster entry for them.
void RoomInfoState::requestLeave() { openConfirm({ConfirmKind::leave, {}, {}}); }

void RoomInfoState::requestDisband() { openConfirm({ConfirmKind::disband, {}, {}}); }

// Accepts "remove", "promote" and "demote", the words runMemberProfile() passes in; any other
// action does nothing.
void RoomInfoState::requestMemberAction(const QString& action, const QString& principal)
{
    const std::optional<RoomRosterMember> entry = liveEntry(principal);
    // Without a membership epoch there is nothing the service could check the change against.
    if (!entry || !entry->membershipEpoch)
        return;
    if (action == QLatin1String("remove"))
        openConfirm({ConfirmKind::removeMember, principal, entry->displayName});
    else if (action == QLatin1String("promote"))
        openConfirm({ConfirmKind::promote, principal, entry->displayName});
    else if (action == QLatin1String("demote"))
        openConfirm({ConfirmKind::demote, principal, entry->displayName});
}

// Tests the entry again instead of relying on the tile, because the roster may have changed since
// the tile was built.
void RoomInfoState::requestRemoveAgent(const QString& principal)
{
    const std::optional<RoomRosterMember> entry = liveEntry(principal);
    if (!entry || !entry->member || !entry->member->canMentionAgent())
        return;
    openConfirm({ConfirmKind::removeAgent, principal, entry->displayName});
}

void RoomInfoState::answerConfirm(bool yes)
{
    if (!m_confirm)
        return;
    // Copied and cleared before the signal goes out, so a listener finds no question pending and a
    // new one can be opened from there.
    const PendingConfirm confirm = *m_confirm;
    m_confirm.reset();
    Q_EMIT confirmChanged();
    // m_shown is tested after confirmChanged(), since a listener may hide the panel in response to
    // the signal.
    if (yes && m_shown)
        guardedStart(runConfirmed(QPointer<RoomInfoState>(this), confirm), "room info command");
}

// Takes its arguments by value, so the question and the QPointer survive in the coroutine frame
// even if the panel is destroyed during the controller call.
QCoro::Task<> RoomInfoState::runConfirmed(QPointer<RoomInfoState> self, PendingConfirm confirm)
{
    if (!self || !self->m_controller)
        co_return;
    // Held apart from self, so switching the panel to another room in the middle of a command does
    // not change which room the command belongs to.
    const QPointer<RoomChatController> controller = self->m_controller;
    // Looked up again by principal, so the epoch sent is the one current at the yes, not at the
    // request. If the member has gone in the meantime, the member cases below send nothing.
    const std::optional<RoomRosterMember> entry = self->liveEntry(confirm.principal);
    // The controller records a refusal or a failure in its command state, which the status
    // lines show; nothing more to do with the exception here.
    try {
        switch (confirm.kind) {
        case ConfirmKind::leave: {
            // The room ends for the user before the answer comes back, and the page closes the
            // panel (this state with it) as soon as it does: the page, which stays, hears of the
            // leave whatever became of the panel. When the room's own event of the leave came
            // first, the room stopped on it and the command answers nothing: the room's end
            // says the leave went through all the same.
            const QString roomId = controller->roomId();
            const QPointer<RoomPageState> page = self->m_pageState;
            const std::optional<ImMemberLeaveResult> result = co_await controller->leaveGroup();
            const bool left = result
                              || (controller && controller->terminal()
                                  && controller->terminal()->kind == QLatin1String("left"));
            if (!left)
                co_return;
            if (page)
                Q_EMIT page->groupLeft(roomId);
            if (!self || !self->m_shown)
                co_return;
            Q_EMIT self->left();
            // The handler of left() may already have destroyed the panel, so self is checked again
            // between the two signals.
            if (self)
                Q_EMIT self->closeRequested();
            co_return;
        }
        case ConfirmKind::disband: {
            const std::optional<ImRoomDisbandResult> result = co_await controller->disbandGroup();
            // Closing depends on an actual result. An empty one leaves the panel open, where the
            // status lines can still show why.
            if (!self || !self->m_shown || !result)
                co_return;
            Q_EMIT self->closeRequested();
            co_return;
        }
        case ConfirmKind::removeMember:
            if (entry && entry->membershipEpoch)
                co_await controller->removeMembers(
                    {ImBatchRemoveTarget{entry->principal, *entry->membershipEpoch}});
            co_return;
        case ConfirmKind::promote:
        case ConfirmKind::demote:
            if (entry && entry->membershipEpoch)
                co_await controller->setMemberRole(entry->principal, *entry->membershipEpoch,
                                                   confirm.kind == ConfirmKind::promote
                                                       ? QStringLiteral("admin")
                                                       : QStringLiteral("member"));
            co_return;
        case ConfirmKind::removeAgent:
            if (entry && entry->member && entry->member->canMentionAgent())
                co_await controller->removeAgent(*entry->member);
            co_return;
        }
    } catch (const std::exception&) {
    }
}

// ---- Members.

void RoomInfoState::prepareRenameEditor(GroupRenameEditorState* editor) const
{
    if (editor)
        editor->setRegistry(&ActivityRegistry::instance());
}

void RoomInfoState::setProfilePresenter(RoomMemberProfilePresenter* presenter)
{
    m_profilePresenter = presenter;
}

// An explicitly set presenter takes precedence over the page's. With neither, the result is null
// and openMemberProfile() does nothing.
RoomMemberProfilePresenter* RoomInfoState::profilePresenter() const
{
    if (m_profilePresenter)
        return m_profilePresenter;
    return m_pageState ? m_pageState->memberProfile() : nullptr;
}

// Gathers everything the profile card needs into one snapshot, so the card does not have to read
// the roster itself. Returns nothing for someone who has left or whose tile is not tappable.
std::optional<RoomMemberProfileInputs> RoomInfoState::memberProfileInputs(const QString& principal) const
{
    const std::optional<RoomRosterMember> found = liveEntry(principal);
    if (!found || !infoTileTappable(*found) || !m_controller)
        return std::nullopt;
    const RoomRosterMember& entry = *found;
    const std::optional<ImGroupCapabilities> caps = capabilities();
    const QString me = m_controller->myPrincipal().value_or(QString()).trimmed();
    const bool human = roomIsHumanPrincipal(entry.principal);
    const bool agent = entry.isAgent();
    const ImGroupMemberActions actions = entry.actions.value_or(ImGroupMemberActions{});
    const std::optional<HomePeoplePicker> picker = m_people ? m_people->makePicker() : std::nullopt;

    RoomMemberProfileInputs inputs;
    inputs.principal = entry.principal;
    inputs.displayName = entry.displayName;
    inputs.avatarUrl = entry.avatarUrl;
    // Other principals keep the default signature, even when the entry carries one.
    if (isCanonicalStaffPrincipal(entry.principal))
        inputs.signature = entry.signature;
    inputs.roleLabel = roomProfileRoleLabel(entry, true);
    inputs.desktop = m_desktopPanel;
    inputs.isAgent = agent;
    // Messaging is for humans other than the user. The avatar preview below also covers agents,
    // but requires the user's own principal to be known: with an empty one, messaging can still be
    // offered while the preview is not.
    inputs.canMessage = m_people && m_people->startDirectChat() && entry.principal != me && human;
    inputs.canPreviewAvatar = !me.isEmpty() && !entry.principal.trimmed().isEmpty()
                              && entry.principal.trimmed() != me && (human || agent);
    // The room-wide capability and the permission on this member must both agree. An entry without
    // actions uses a default-constructed set.
    inputs.canPromote = caps && caps->canPromoteAdmin && actions.canPromote;
    inputs.canDemote = caps && caps->canDemoteAdmin && actions.canDemote;
    inputs.canRemove = caps && caps->canRemoveMembers && actions.canRemove;
    // Also needs a known profile version; an agent without one gets no avatar controls.
    inputs.canManageAgentAvatar = agent && caps && caps->canManageAgentAvatar && entry.agentProfileVersion;
    inputs.agentAvatarCustomized = entry.agentAvatarCustomized.value_or(false);
    // Loader and prepare function are set together or not at all. A picker can only have come from
    // m_people, so that pointer needs no check of its own here.
    if (picker && picker->agentList && m_people->prepareAgentDirectChat()
        && roomAgentDirectRosterEligible(entry)) {
        inputs.listAgents = roomSharedAgentLoader(picker->agentList);
        inputs.prepareAgentDirectChat = m_people->prepareAgentDirectChat();
    }
    if (picker)
        inputs.searchPeople = picker->searchPeople;
    return inputs;
}

void RoomInfoState::openMemberProfile(const QString& principal)
{
    if (m_profileOpen || !m_shown || !profilePresenter())
        return;
    std::optional<RoomMemberProfileInputs> inputs = memberProfileInputs(principal);
    const std::optional<RoomRosterMember> entry = liveEntry(principal);
    if (!inputs || !entry)
        return;
    // Set before the start because a QCoro task runs at once up to its first suspension. If the
    // card finishes without suspending, runMemberProfile() clears the flag within this call, and
    // setting it afterwards would leave it stuck.
    m_profileOpen = true;
    guardedStart(runMemberProfile(QPointer<RoomInfoState>(this), *entry, std::move(*inputs)),
                 "room info member profile");
}

// Shows the card, waits for the user's choice and carries it out. Controller and people access are
// captured before the wait, so the choice can be compared with the room it was made in.
QCoro::Task<> RoomInfoState::runMemberProfile(QPointer<RoomInfoState> self, RoomRosterMember entry,
                                              RoomMemberProfileInputs inputs)
{
    const QPointer<RoomMemberProfilePresenter> presenter(self->profilePresenter());
    const QPointer<RoomChatController> controller(self->m_controller);
    const QPointer<RoomPeopleAccess> people(self->m_people);
    const QString principal = entry.principal;
    std::optional<RoomMemberProfileResult> result;
    if (presenter)
        result = co_await presenter->show(std::move(inputs));
    if (!self)
        co_return;
    // Cleared ahead of the checks below, so their early returns leave the next profile free to
    // open.
    self->m_profileOpen = false;
    // A choice made for a room the panel no longer shows is discarded, as it is when the panel was
    // hidden or the card gave no result.
    if (!self->m_shown || !result || self->m_controller != controller)
        co_return;
    if (result->prepared) {
        // The panel goes first, then the agent's room opens in its place.
        const std::function<QCoro::Task<bool>()> open = result->prepared->open;
        Q_EMIT self->closeRequested();
        // A zero-length sleep hands control back to the event loop, so the close can take effect
        // first. After it only locals are used, because self may be gone.
        co_await Clock::system().sleep(std::chrono::milliseconds(0));
        if (open)
            co_await open();
        co_return;
    }
    if (!result->action)
        co_return;
    switch (*result->action) {
    case RoomMemberProfileAction::message: {
        if (!people || !people->startDirectChat())
            co_return;
        // A copy, since the people access object may be destroyed once the panel closes and the
        // function is still needed after the sleep.
        const RoomPeopleAccess::StartDirectChat start = people->startDirectChat();
        // The panel closes before the direct chat replaces the room beside it.
        Q_EMIT self->closeRequested();
        co_await Clock::system().sleep(std::chrono::milliseconds(0));
        co_await start(principal);
        co_return;
    }
    case RoomMemberProfileAction::promote:
        // The card's choice only raises the confirmation question; the role changes after a yes in
        // answerConfirm(). The two cases below work the same way.
        self->requestMemberAction(QStringLiteral("promote"), principal);
        co_return;
    case RoomMemberProfileAction::demote:
        self->requestMemberAction(QStringLiteral("demote"), principal);
        co_return;
    case RoomMemberProfileAction::remove:
        self->requestMemberAction(QStringLiteral("remove"), principal);
        co_return;
    case RoomMemberProfileAction::changeAgentAvatar:
    case RoomMemberProfileAction::restoreAgentAvatar: {
        if (!self->m_pageState)
            co_return;
        RoomAgentAvatarScreen screen = self->m_pageState->agentAvatarScreen();
        screen.desktop = self->m_desktopPanel;
        // The predicate gets its own QPointer by value, because self lives in this coroutine's
        // frame and a reference to it could outlast the frame.
        const QPointer<RoomInfoState> shownState = self;
        const std::function<bool()> pageShown = screen.shown;
        // Narrows the page's own test: the screen counts as shown while the panel exists, is
        // visible and the page's predicate, if there is one, agrees.
        screen.shown = [shownState, pageShown] {
            return shownState && shownState->m_shown && (!pageShown || pageShown());
        };
        if (*result->action == RoomMemberProfileAction::changeAgentAvatar)
            co_await changeRoomAgentAvatar(controller, entry, std::move(screen));
        else
            co_await restoreRoomAgentAvatar(controller, entry, std::move(screen));
        co_return;
    }
    }
}

// ---- Agents.

SharedAgentPageLoader roomSharedAgentLoader(
    std::function<QCoro::Task<ImAgentPage>(std::optional<QString> cursor, qint64 limit, QString query)>
        agentList)
{
    // Reorders the arguments from (query, cursor, limit) to (cursor, limit, query) and widens the
    // limit to 64 bits. The function is captured by value, so the loader does not depend on the
    // picker it came from.
    return [agentList](QString query, std::optional<QString> cursor, int limit) {
        return agentList(std::move(cursor), limit, std::move(query));
    };
}

void RoomInfoState::addAgent()
{
    // An open page blocks a second one. Passing showsAddAgent() also means that m_people is set,
    // so the next line can use it directly.
    if (m_agentPage || !showsAddAgent())
        return;
    const std::optional<HomePeoplePicker> picker = m_people->makePicker();
    if (!picker || !picker->agentList)
        return;
    // Fixed when the page opens: agents go to this room, not to whichever one the panel shows
    // later.
    const QPointer<RoomChatController> controller = m_controller;
    // A refusal throws (the page shows it); nothing done, or the room gone, leaves it as it was.
    SharedAgentAddPage::AddAgent add = [controller](ImAgent agent) -> QCoro::Task<> {
        return infoAddAgent(controller, std::move(agent));
    };
    // Parented to this object, so the page is deleted with the panel even if it was not closed
    // before.
    m_agentPage = new AgentPickerPageModel(roomSharedAgentLoader(picker->agentList), std::move(add), this);
    connect(m_agentPage, &AgentPickerPageModel::closed, this, &RoomInfoState::closeAgentPage);
    Q_EMIT agentPageChanged();
}

void RoomInfoState::closeAgentPage()
{
    if (!m_agentPage)
        return;
    // The member is cleared before the signal, so listeners already see no page. Deletion is
    // deferred because this may be running inside the page's own closed signal, where deleting it
    // at once would destroy the sender.
    AgentPickerPageModel* page = std::exchange(m_agentPage, nullptr);
    Q_EMIT agentPageChanged();
    page->deleteLater();
}

PersonPickerOptions RoomInfoState::memberPickerOptions() const
{
    PersonPickerOptions options;
    options.mode = PersonPickerMode::managementAdd;
    // Those already in the group are marked by the picker itself; they are not sent to the
    // directory as exclusions, which would cap a large group's search. Only present members
    // count: someone who left may be invited again.
    for (const RoomRosterMember& entry : liveRoster())
        options.existingMembers.append(entry.principal);
    // Holds a search back until typing has paused for 300 ms, so not every keystroke starts one.
    options.searchDebounce = std::chrono::milliseconds(300);
    options.memberLimit = kMemberLimit;
    options.presentAsDialog = m_desktopPanel;
    return options;
}

// Each call creates a new memory, shared by all copies of the returned function. Repeats within
// one picker can therefore reuse a request id, while the next picker starts without one.
std::function<QCoro::Task<PersonPickerSubmissionOutcome>(QList<ImPersonOption>)>
RoomInfoState::memberSubmission() const
{
    auto memory = std::make_shared<RoomMemberAddMemory>();
    const QPointer<RoomChatController> controller = m_controller;
    return [controller, memory](QList<ImPersonOption> people) {
        return submitRoomMemberAdd(controller, memory, std::move(people));
    };
}

void RoomInfoState::addMembers()
{
    if (m_pickerOpen || !showsAddMembers())
        return;
    // Set before the start for the same reason as m_profileOpen. It stays set while the picker is
    // up, which is how setController() knows there is one to dismiss.
    m_pickerOpen = true;
    guardedStart(runMemberPicker(QPointer<RoomInfoState>(this)), "room info add members");
}

// Joins the picker's search sources with this room's submission function and waits until the
// picker is done. The picker is built again here, and if that fails now the flag is released and
// nothing opens.
QCoro::Task<> RoomInfoState::runMemberPicker(QPointer<RoomInfoState> self)
{
    const std::optional<HomePeoplePicker> picker =
        self->m_people ? self->m_people->makePicker() : std::nullopt;
    if (!picker) {
        self->m_pickerOpen = false;
        co_return;
    }
    PersonPickerSources sources;
    sources.searchPeople = picker->searchPeople;
    sources.browseRecentPeople = picker->browseRecentPeople;
    sources.searchDepartments = picker->searchDepartments;
    sources.resolveSelection = picker->resolveSelection;
    sources.submitMembers = self->memberSubmission();
    // Copied into the frame, so the function stays alive through the await even if the people
    // access object goes away.
    const RoomPeopleAccess::ShowPicker show = self->m_people->showPicker();
    try {
        co_await show(self->memberPickerOptions(), std::move(sources));
    } catch (...) {
        // A picker that failed to show must not leave "添加成员" dead for the panel's life.
        if (self)
            self->m_pickerOpen = false;
        // Only the flag is handled here; the error goes on to whatever started the coroutine.
        throw;
    }
    if (self)
        self->m_pickerOpen = false;
}

} // namespace vandrel
