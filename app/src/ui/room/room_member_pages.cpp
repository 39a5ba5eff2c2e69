/*
 * Turns a room's roster into the rows of three pages: a searchable list of the members, a batch
 * removal and an ownership transfer. Each page listens to its controller's changed signal and
 * rebuilds its rows from the current roster, so a selection is kept apart as principals and
 * matched to the rows anew. The two command pages go through toggle, submit and answerConfirm,
 * then a coroutine that awaits the controller. The submitting, confirmation and shown flags of
 * their common base decide which of these steps may go on.
 */
#include "ui/room/room_member_pages.h"

#include "base/platform/guarded_start.h"
#include "ui/room/room_info_state.h"
#include "ui/room/room_member_logic.h"

#include <utility>

namespace vandrel {

namespace {

// Fills what the roster entry alone can tell; section, tick and trailing text keep their defaults
// for the caller to set. The prefix separates the pages' keys: staff:7 becomes
// remove-member:staff:7 on the removal page.
RoomMemberRow pagesRowOf(const RoomRosterMember& entry, const QString& keyPrefix)
{
    RoomMemberRow row;
    row.key = keyPrefix + entry.principal;
    row.principal = entry.principal;
    row.name = roomMemberDisplayLabel(entry);
    row.avatarUrl = entry.avatarUrl.value_or(QString());
    row.isAgent = entry.isAgent();
    const RoomMemberBadge badge = roomMemberBadgeOf(entry);
    row.badgeKind = roomMemberBadgeKindName(badge.kind);
    row.badgeText = badge.text;
    return row;
}

} // namespace

// ---- All members.

AllRoomMembersState::AllRoomMembersState(QObject* parent)
    : QObject(parent)
    , m_rows(new RoomMemberRowModel(this))
{
}

// An object of another type casts to null and counts as no controller.
void AllRoomMembersState::setControllerObject(QObject* controller)
{
    auto* room = qobject_cast<RoomChatController*>(controller);
    if (m_controller == room)
        return;
    // Without this, a controller that was replaced but still lives would keep rebuilding the page.
    // On the first call the connection is empty and nothing happens.
    QObject::disconnect(m_subscription);
    m_controller = room;
    if (m_controller)
        m_subscription =
            connect(m_controller, &RoomChatController::changed, this, &AllRoomMembersState::rebuild);
    // Runs without a controller too, so that the rows then come from the handed-in members.
    rebuild();
}

void AllRoomMembersState::setInfo(RoomInfoState* info)
{
    if (m_info == info)
        return;
    m_info = info;
    // The members of the moment the page opened; later changes come through the controller.
    m_handedIn = info ? info->allMembersSnapshot() : QList<RoomRosterMember>();
    rebuild();
}

// Sets the fallback list directly, without a panel. The rows do not follow it while the
// controller's roster has someone present, as members() prefers the roster.
void AllRoomMembersState::setMembers(const QList<RoomRosterMember>& members)
{
    m_handedIn = members;
    rebuild();
}

void AllRoomMembersState::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    rebuild();
}

// The source of both rows and title. A roster of 3 with 1 member gone gives 2; if all 3 are gone,
// or there is no controller, the handed-in list is returned as it stands.
QList<RoomRosterMember> AllRoomMembersState::members() const
{
    QList<RoomRosterMember> present;
    if (m_controller) {
        for (const RoomRosterMember& entry : m_controller->managementRoster()) {
            if (!roomMemberLeft(entry))
                present.append(entry);
        }
    }
    return present.isEmpty() ? m_handedIn : present;
}

QString AllRoomMembersState::title() const
{
    // Counts before the query applies: with 12 members and a query that matches 2, the title still
    // says 12.
    return QStringLiteral("全部群成员（") + QString::number(members().size()) + QStringLiteral("）");
}

// groupRoomMembers does the filtering and ordering; this flattens its sections into one list in
// which each row carries its section's title. Sections of 1, 2 and 4 members give 7 rows.
void AllRoomMembersState::rebuild()
{
    QList<RoomMemberRow> rows;
    for (const RoomMemberSection& section : groupRoomMembers(members(), m_query)) {
        for (const RoomRosterMember& entry : section.members) {
            RoomMemberRow row = pagesRowOf(entry, QStringLiteral("all-member:"));
            row.name = entry.displayName;
            row.section = section.title;
            rows.append(row);
        }
    }
    // The rows go in before the signal, so that a listener reading empty sees the new count.
    m_rows->setItems(rows);
    Q_EMIT changed();
}

// ---- What the command pages share.

RoomMemberCommandPage::RoomMemberCommandPage(QObject* parent)
    : QObject(parent)
    , m_rows(new RoomMemberRowModel(this))
{
}

// Works like the setter of the all-members page, but the rebuild reaches the subclass through
// buildRows. A subclass's selection is left as it was.
void RoomMemberCommandPage::setControllerObject(QObject* controller)
{
    auto* room = qobject_cast<RoomChatController*>(controller);
    if (m_controller == room)
        return;
    QObject::disconnect(m_subscription);
    m_controller = room;
    if (m_controller)
        m_subscription =
            connect(m_controller, &RoomChatController::changed, this, &RoomMemberCommandPage::rebuild);
    rebuild();
}

// Hiding the page closes an open question, so a later answerConfirm returns at its first check. A
// command already sent is not cancelled; its coroutine sees the flag after the wait and stops
// there.
void RoomMemberCommandPage::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (!shown)
        m_confirmOpen = false;
    Q_EMIT changed();
}

// Joins this page's own step with the controller's running command, so a command started elsewhere
// blocks the page as well.
bool RoomMemberCommandPage::busy() const
{
    return m_submitting || (m_controller && m_controller->managementCommandRunning());
}

QString RoomMemberCommandPage::statusText() const
{
    if (!m_controller)
        return QString();
    return m_controller->managementCommand().message.value_or(QString());
}

// buildRows is pure virtual here, so this must not be called from the base constructor; the rows
// stay empty until the first rebuild.
void RoomMemberCommandPage::rebuild()
{
    m_rows->setItems(buildRows());
    Q_EMIT changed();
}

// Walks from the back, so the later of two entries with the same principal wins. The result is a
// copy and outlives a change of the roster.
std::optional<RoomRosterMember> RoomMemberCommandPage::rosterEntry(const QString& principal) const
{
    if (!m_controller)
        return std::nullopt;
    const QList<RoomRosterMember>& roster = m_controller->managementRoster();
    for (qsizetype i = roster.size() - 1; i >= 0; --i) {
        if (roster[i].principal == principal)
            return roster[i];
    }
    return std::nullopt;
}

// The texts are written before the one signal, so a view that sees the question open reads its new
// title and text.
void RoomMemberCommandPage::openConfirm(const QString& title, const QString& text)
{
    m_confirmTitle = title;
    m_confirmText = text;
    m_confirmOpen = true;
    Q_EMIT changed();
}

void RoomMemberCommandPage::closeConfirm()
{
    m_confirmOpen = false;
    Q_EMIT changed();
}

// ---- Removal.

RemoveRoomMembersState::RemoveRoomMembersState(QObject* parent)
    : RoomMemberCommandPage(parent)
{
}

// Takes governed members whether or not they can be removed; buildRows shows the others disabled
// instead of hiding them.
QList<RoomRosterMember> RemoveRoomMembersState::candidates() const
{
    QList<RoomRosterMember> governed;
    if (m_controller) {
        for (const RoomRosterMember& entry : m_controller->managementRoster()) {
            if (entry.governed)
                governed.append(entry);
        }
    }
    return sortRoomMembers(governed);
}

// The epoch is required because a removal target is made of principal and epoch. An entry without
// actions counts as not removable.
bool RemoveRoomMembersState::selectable(const RoomRosterMember& entry) const
{
    return !busy() && entry.actions && entry.actions->canRemove && entry.membershipEpoch.has_value();
}

QList<RoomMemberRow> RemoveRoomMembersState::buildRows() const
{
    QList<RoomMemberRow> rows;
    for (const RoomRosterMember& entry : candidates()) {
        RoomMemberRow row = pagesRowOf(entry, QStringLiteral("remove-member:"));
        row.checkable = true;
        row.enabled = selectable(entry);
        // While the page is busy the rows are disabled and lose their ticks, but m_selected is
        // kept, so a rebuild after the command fails brings the ticks back.
        row.checked = row.enabled && m_selected.contains(entry.principal);
        if (!row.enabled)
            row.trailing = entry.isOwner()   ? QStringLiteral("群主")
                           : entry.isAdmin() ? QStringLiteral("管理员")
                                             : QString();
        rows.append(row);
    }
    return rows;
}

QString RemoveRoomMembersState::summary() const
{
    return QStringLiteral("已选 ") + QString::number(m_selected.size()) + QStringLiteral(" 人");
}

bool RemoveRoomMembersState::canSubmit() const { return !busy() && !m_selected.isEmpty(); }

// The member is looked up again, because the row that was clicked may be older than the roster.
// Toggling a, b and then a leaves just b selected.
void RemoveRoomMembersState::toggle(const QString& principal)
{
    const std::optional<RoomRosterMember> entry = rosterEntry(principal);
    if (!entry || !entry->governed || !selectable(*entry))
        return;
    if (m_selected.contains(principal))
        m_selected.removeAll(principal);
    else
        m_selected.append(principal);
    rebuild();
}

// Sends nothing yet: it asks the question, and answerConfirm starts the removal.
void RemoveRoomMembersState::submit()
{
    if (m_submitting || m_selected.isEmpty() || busy() || m_confirmOpen)
        return;
    // Raised before the question opens, so busy() makes toggle refuse and the number in the
    // question keeps matching the selection.
    m_submitting = true;
    openConfirm(QStringLiteral("移出群成员"), QStringLiteral("确定将已选 ")
                                                  + QString::number(m_selected.size())
                                                  + QStringLiteral(" 人移出群聊吗？"));
    // openConfirm announces the dialog but leaves the rows alone; this disables them.
    rebuild();
}

// The first answer closes the question, so a second one, such as a dismissal after a button,
// returns at once.
void RemoveRoomMembersState::answerConfirm(bool yes)
{
    if (!m_confirmOpen)
        return;
    closeConfirm();
    if (!m_shown)
        return;
    if (!yes) {
        // Takes back the flag raised in submit. The selection stays, and the user can go on from
        // it.
        m_submitting = false;
        rebuild();
        return;
    }
    QList<ImBatchRemoveTarget> targets;
    for (const QString& principal : m_selected) {
        const std::optional<RoomRosterMember> entry = rosterEntry(principal);
        // Someone who changed meanwhile (now an administrator, another epoch) is left out.
        if (!entry || !entry->actions || !entry->actions->canRemove || !entry->membershipEpoch)
            continue;
        // The epoch is read from the roster at this moment, not remembered from the tick. With 3
        // selected and 1 no longer removable, 2 targets go out.
        targets.append(ImBatchRemoveTarget{principal, *entry->membershipEpoch});
    }
    // With no target left the page becomes usable again, and no empty batch is sent.
    if (targets.isEmpty()) {
        m_submitting = false;
        rebuild();
        return;
    }
    guardedStart(runRemoval(QPointer<RemoveRoomMembersState>(this), std::move(targets)), "remove members");
}

// Static and given a QPointer, because the page can be destroyed while the command runs. After the
// wait, self has to be tested before a member is touched.
QCoro::Task<> RemoveRoomMembersState::runRemoval(QPointer<RemoveRoomMembersState> self,
                                                 QList<ImBatchRemoveTarget> targets)
{
    const QPointer<RoomChatController> controller = self->m_controller;
    if (!controller) {
        self->m_submitting = false;
        self->rebuild();
        co_return;
    }
    bool answered = false;
    bool failed = false;
    try {
        // A reply without a value is a refusal and an exception is a failure; the two flags keep
        // them apart for the steps below.
        answered = (co_await controller->removeMembers(std::move(targets))).has_value();
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self || !self->m_shown)
        co_return;
    if (answered) {
        Q_EMIT self->done();
        co_return;
    }
    // A refusal keeps the page disabled with the controller's message; a failure lets the user
    // submit the same selection again.
    if (failed) {
        self->m_submitting = false;
        self->rebuild();
    }
}

// ---- Transfer.

TransferOwnerState::TransferOwnerState(QObject* parent)
    : RoomMemberCommandPage(parent)
{
}

// Leaves out members with a leave sequence and the caller, who cannot be their own successor.
// Without a group view the caller is unknown, and nobody is left out on that ground.
QList<RoomRosterMember> TransferOwnerState::candidates() const
{
    QList<RoomRosterMember> governed;
    if (!m_controller)
        return governed;
    const std::optional<QString> caller =
        m_controller->groupView() ? std::optional<QString>(m_controller->groupView()->caller.principal)
                                  : std::nullopt;
    for (const RoomRosterMember& entry : m_controller->managementRoster()) {
        if (entry.governed && !entry.leaveSeq && (!caller || entry.principal != *caller))
            governed.append(entry);
    }
    return sortRoomMembers(governed);
}

QList<RoomMemberRow> TransferOwnerState::buildRows() const
{
    QList<RoomMemberRow> rows;
    const bool isBusy = busy();
    for (const RoomRosterMember& entry : candidates()) {
        RoomMemberRow row = pagesRowOf(entry, QStringLiteral("transfer-owner:"));
        row.checkable = true;
        row.enabled = !isBusy;
        // An empty optional equals no principal, so nothing is ticked before the first choice.
        row.checked = !isBusy && m_selectedPrincipal == entry.principal;
        rows.append(row);
    }
    return rows;
}

QString TransferOwnerState::summary() const
{
    return m_selectedPrincipal ? QStringLiteral("已选择新群主") : QStringLiteral("请选择一名新群主");
}

bool TransferOwnerState::canSubmit() const { return !busy() && m_selectedPrincipal.has_value(); }

// Works like a radio button in spite of its name: another principal replaces the choice, and the
// same one again keeps it.
void TransferOwnerState::toggle(const QString& principal)
{
    if (busy())
        return;
    m_selectedPrincipal = principal;
    rebuild();
}

void TransferOwnerState::submit()
{
    if (m_submitting || !m_selectedPrincipal || busy() || m_confirmOpen)
        return;
    const std::optional<RoomRosterMember> entry = rosterEntry(*m_selectedPrincipal);
    // answerConfirm reads the epoch of the pending entry without a test of its own and relies on
    // this check.
    if (!entry || !entry->membershipEpoch)
        return;
    // A copy of the person the question names. The rows stay usable while it is open, so the
    // selection may move on, yet a yes still goes to this principal and epoch.
    m_pending = entry;
    const QString name = entry->displayName.trimmed().isEmpty() ? principalTail(entry->principal)
                                                                : entry->displayName.trimmed();
    openConfirm(QStringLiteral("转让群主给 ") + name + QStringLiteral("？"),
                QStringLiteral("转让成功后，") + name + QStringLiteral(" 将成为新群主，你将成为群管理员。"));
}

void TransferOwnerState::answerConfirm(bool yes)
{
    if (!m_confirmOpen)
        return;
    closeConfirm();
    // Read and cleared in one step, so a no leaves nothing pending either.
    const std::optional<RoomRosterMember> pending = std::exchange(m_pending, std::nullopt);
    if (!yes || !m_shown || !pending)
        return;
    // Raised only after a yes, unlike in the removal, so a no has no flag to take back.
    m_submitting = true;
    rebuild();
    guardedStart(
        runTransfer(QPointer<TransferOwnerState>(this), pending->principal, *pending->membershipEpoch),
        "transfer owner");
}

// Follows the same course as runRemoval. The principal is taken by value, since the coroutine
// needs its own copy across the wait.
QCoro::Task<> TransferOwnerState::runTransfer(QPointer<TransferOwnerState> self, QString principal,
                                              qint64 epoch)
{
    const QPointer<RoomChatController> controller = self->m_controller;
    if (!controller) {
        self->m_submitting = false;
        self->rebuild();
        co_return;
    }
    bool answered = false;
    bool failed = false;
    try {
        answered = (co_await controller->transferOwner(principal, epoch)).has_value();
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self || !self->m_shown)
        co_return;
    if (answered) {
        Q_EMIT self->done();
        co_return;
    }
    // An exception frees the page for another try with the same choice. After a refusal the flag
    // stays up and the rows stay disabled.
    if (failed) {
        self->m_submitting = false;
        self->rebuild();
    }
}

} // namespace vandrel
