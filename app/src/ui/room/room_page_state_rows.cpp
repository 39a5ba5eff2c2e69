// The room page's rows, header and row actions: the names and avatars the rows show, what the
// header says, and the actions a row offers, relayed to the room controller.
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_errors.h"
#include "state/room/management_event_text.h"
#include "state/room/room_chat_controller.h"
#include "ui/room/room_info_state.h"
#include "ui/room/room_page_state.h"

#include <QHash>
#include <QPointer>

#include <memory>

namespace vandrel {

// Decorates the room's rows from a snapshot of names, avatars and agent statuses, and keeps the
// list model in step with the controller. syncRows() replaces the snapshot, passes on row changes
// since the last synced revision, then refreshes the decor of rows that have a view. A reply or an
// agent retry looks its target up again in the controller's current state before acting. A missing
// controller mostly yields empty values or no action, so the page can exist without a room.
RoomNameSources RoomPageState::nameSources() const
{
    RoomNameSources sources;
    sources.lookupName = m_nameLookup;
    sources.isGroup = m_isGroup;
    sources.title = m_roomTitle;
    if (m_controller) {
        sources.memberNames = roomMemberNames(m_controller->members());
        // Someone no longer listed keeps the name the room knew them by, not their number.
        const QHash<QString, QString>& seen = m_controller->namesSeen();
        for (auto name = seen.cbegin(); name != seen.cend(); ++name) {
            // The listed name wins and a remembered one only fills a gap: someone listed as "Ann"
            // and remembered as "Anna" stays "Ann".
            if (!sources.memberNames.contains(name.key()))
                sources.memberNames.insert(name.key(), name.value());
        }
        sources.myPrincipal = m_controller->myPrincipal();
    }
    return sources;
}

QString RoomPageState::displayTitle() const
{
    return roomDisplayTitle(m_isGroup, m_controller ? m_controller->title() : QString(), m_roomTitle);
}

void RoomPageState::startReply(const QString& identityKey)
{
    if (m_disposed)
        return;
    // The drawn row can lag behind the room, so it is matched to the controller's current row
    // first. If either lookup fails, no reply starts.
    const std::optional<RoomChatRow> drawn = m_links->drawnRow(identityKey);
    const std::optional<RoomChatRow> fresh = drawn ? freshRow(*drawn) : std::nullopt;
    if (!fresh)
        return;
    composer()->startReply(*fresh, nameOf(fresh->senderPrincipal.value_or(QString())));
}

// Gathers all name sources again on each call, merging the member and remembered names. Work done
// for every row goes through RoomDecorContext instead, which gathers them once.
QString RoomPageState::nameOf(const QString& principal, const QString& fallback) const
{
    return roomNameOf(nameSources(), principal, fallback);
}

QString RoomPageState::recallActorNameOf(const ImRecallInfo& recall) const
{
    return nameOf(recall.actorPrincipal, recall.actorDisplay);
}

std::optional<QString> RoomPageState::avatarOf(const QString& principal) const
{
    return m_controller ? roomAvatarOf(m_controller->members(), principal) : std::nullopt;
}

std::optional<RoomChatRow> RoomPageState::freshRow(const RoomChatRow& row) const
{
    return m_controller ? roomFreshRow(m_controller->rows(), row) : std::nullopt;
}

std::optional<RoomSenderProfile> RoomPageState::senderProfileOf(const RoomChatRow& row) const
{
    // Returning here lets the rest of the method dereference the controller without further
    // checks.
    if (!m_controller)
        return std::nullopt;
    RoomSenderProfileInputs inputs;
    inputs.managementRoster = m_controller->managementRoster();
    inputs.rosterMembers = m_controller->rosterMembers();
    const RoomNameSources sources = nameSources();
    // The lambda owns a copy of the sources, so lookups neither rebuild the maps nor depend on the
    // page still being there.
    inputs.nameOf = [sources](const QString& principal, const QString& fallback) {
        return roomNameOf(sources, principal, fallback);
    };
    inputs.myPrincipal = m_controller->myPrincipal();
    inputs.isGroup = m_isGroup;
    inputs.desktop = m_embedded;
    // The order matters: the group view is tested for presence before its capabilities are read. A
    // view that is not loaded counts as no permission.
    inputs.canManageAgentAvatar = m_controller->groupViewLoaded() && m_controller->groupView()
                                  && m_controller->groupView()->capabilities.canManageAgentAvatar;
    inputs.canStartDirectChat = m_people && m_people->startDirectChat();
    inputs.avatarUrl = avatarOf(row.senderPrincipal.value_or(QString()).trimmed()).value_or(QString());
    return roomSenderProfileOf(row, inputs);
}

namespace {

// What the decor of every row of one state of the room is resolved against, gathered once per
// change of the room whatever the row count; the names are looked up as rows ask for them.
struct RoomDecorContext {
    RoomNameSources sources;
    QHash<QString, QString> avatars;
    QHash<qint64, QList<ImAgentPresentationStatus>> statuses;
    std::optional<QString> myPrincipal;
    // The model keeps the decorator between syncs, during which the controller may be destroyed.
    // The guarded pointer then turns null and decorate() returns an empty decor.
    QPointer<RoomChatController> controller;
    // Cache of names resolved without a fallback, filled on first use. It is dropped with the
    // whole context, so a changed name shows up once syncRows() installs a new decorator.
    QHash<QString, QString> names;

    QString nameFor(const QString& principal, const QString& fallback)
    {
        // A name resolved with a fallback bypasses the cache, which is keyed by principal alone.
        // Stored there, the display text recorded in one recalled row could appear on other rows
        // of the same principal.
        if (!fallback.isEmpty())
            return roomNameOf(sources, principal, fallback);
        const auto known = names.constFind(principal);
        if (known != names.cend())
            return known.value();
        return names.insert(principal, roomNameOf(sources, principal)).value();
    }

    // A management event gets its two texts and nothing else. Other rows get the sender first,
    // then the recall text, then agent lines if there are any.
    RoomRowDecor decorate(const RoomChatRow& row)
    {
        RoomRowDecor decor;
        if (!controller)
            return decor;
        if (row.isManagementEvent()) {
            // Whether the user acted or was among the targets is read against the room's own
            // principal.
            decor.managementText = managementEventText(*row.managementEvent, false, myPrincipal);
            decor.managementFullText = managementEventText(*row.managementEvent, true, myPrincipal);
            return decor;
        }
        const QString sender = row.senderPrincipal.value_or(QString());
        decor.senderName = nameFor(sender, row.recall ? row.recall->senderDisplay : QString());
        decor.avatarUrl = avatars.value(sender);
        if (row.recall) {
            // Needs decor.senderName, so the sender must be resolved before this point.
            decor.recallText = roomRecallText(
                row, nameFor(row.recall->actorPrincipal, row.recall->actorDisplay), decor.senderName);
        }
        const QList<ImAgentInvocation> invocations = controller->invocationsFor(row.msgId);
        // Statuses are keyed by the seq of the triggering message, so a row that has no seq yet
        // gets none. Invocations are looked up by message id instead.
        const QList<ImAgentPresentationStatus> rowStatuses =
            row.seq ? statuses.value(*row.seq) : QList<ImAgentPresentationStatus>();
        if (invocations.isEmpty() && rowStatuses.isEmpty())
            return decor;
        // Runs parallel to invocations, one flag for each at the same index. Three invocations of
        // which only the second passes both checks give false, true, false; skipping an entry
        // would shift the later flags onto the wrong lines.
        QList<bool> canRetry;
        for (const ImAgentInvocation& invocation : invocations)
            canRetry.append(invocation.canRetry() && controller->canRetryInvocation(invocation));
        decor.agentLines = roomAgentLines(rowStatuses, invocations, canRetry);
        return decor;
    }
};

} // namespace

RoomMessageListModel::Decorator RoomPageState::decorator() const
{
    // Shared ownership keeps the context alive as long as the decorator, and copies of the
    // function use the same name cache. Without a controller the context stays empty and each row
    // gets a default decor.
    auto context = std::make_shared<RoomDecorContext>();
    if (m_controller) {
        context->sources = nameSources();
        context->avatars = roomMemberAvatars(m_controller->members());
        for (const RoomAgentPresentationGroup& group : m_controller->presentations()) {
            // The first group for a trigger wins: if two groups carry seq 40, the statuses of the
            // second are ignored.
            if (!context->statuses.contains(group.triggerSeq))
                context->statuses.insert(group.triggerSeq, group.statuses);
        }
        context->myPrincipal = m_controller->myPrincipal();
        context->controller = m_controller;
    }
    return [context](const RoomChatRow& row) { return context->decorate(row); };
}

QList<int> RoomPageState::builtModelRows() const
{
    QList<int> built;
    for (auto it = m_rowViews.cbegin(); it != m_rowViews.cend(); ++it) {
        // A view may already be gone while its entry remains, and a seq may have left the model;
        // both are skipped.
        if (it.value()) {
            if (const int row = m_rows->modelRowOfSeq(it.key()); row >= 0)
                built.append(row);
        }
    }
    // The rows after the messages (pending sends, the terminal row) report no seq.
    const qsizetype messages = m_controller ? m_controller->messageRowCount() : 0;
    // Model rows count from the newest end, so these come first: 53 rows with 50 messages add rows
    // 0, 1 and 2. They are added whether or not a view exists for them.
    for (int row = 0; row < m_rows->count() - messages; ++row)
        built.append(row);
    return built;
}

void RoomPageState::syncRows()
{
    if (!m_controller) {
        m_rows->syncRows({}, 0, std::nullopt);
        // Forgetting the revision makes the next sync with a controller a full one, rather than a
        // change measured from a revision of the earlier rows.
        m_syncedRowsRevision.reset();
        return;
    }
    // Names, avatars and agent lines may have changed with anything of the room: each row's are
    // resolved again when its view reads them, and at once for the rows on screen.
    m_rows->setDecorator(decorator());
    // Three outcomes: no value means there is no known change to apply and the rows are synced
    // without one; an empty change skips the row sync; any other change is handed over along with
    // the rows.
    const std::optional<RoomRowsChange> change =
        m_syncedRowsRevision ? m_controller->rowsChangeSince(*m_syncedRowsRevision) : std::nullopt;
    if (!change || !change->isEmpty())
        m_rows->syncRows(m_controller->rows(), m_controller->messageRowCount(), change);
    // Recorded after the rows are handed over, so the next change is measured from what the model
    // now holds.
    m_syncedRowsRevision = m_controller->rowsRevision();
    // Has to follow the row sync, because builtModelRows() reads positions from the updated model.
    // It also runs when no row changed, since a new name or avatar alone alters the decor.
    m_rows->refreshDecors(builtModelRows());
}

QString RoomPageState::headerTitle() const
{
    const qsizetype count = m_controller ? m_controller->rosterMembers().size() : 0;
    return roomHeaderTitle(displayTitle(), m_isGroup, count, m_embedded);
}

QString RoomPageState::headerSignature() const
{
    if (!m_controller)
        return QString();
    return roomHeaderSignature(m_isGroup, hasTerminal(), fatal(), m_controller->directPeerPrincipal(),
                               m_controller->directPeerSignature())
        .value_or(QString());
}

QString RoomPageState::terminalText() const
{
    // Both dereferences rely on hasTerminal() being true only while there is a controller with a
    // terminal.
    return hasTerminal() ? roomTerminalText(m_controller->terminal()->kind) : QString();
}

void RoomPageState::openInfo()
{
    // The signal goes out only on a real change, so opening twice notifies once. closeInfo() does
    // not ask for a controller, so the information page can still be closed after the room has
    // ended.
    if (!m_controller || hasTerminal() || m_infoOpen)
        return;
    m_infoOpen = true;
    Q_EMIT infoOpenChanged();
}

void RoomPageState::closeInfo()
{
    if (!m_infoOpen)
        return;
    m_infoOpen = false;
    Q_EMIT infoOpenChanged();
}

qreal RoomPageState::bubbleMaxWidth(qreal windowWidth, bool hasLink) const
{
    return roomBubbleMaxWidth(windowWidth, m_embedded, hasLink);
}

void RoomPageState::retrySend(const QString& clientMsgId)
{
    if (m_controller && !clientMsgId.isEmpty())
        m_controller->retry(clientMsgId);
}

void RoomPageState::cancelUpload(const QString& clientMsgId)
{
    if (m_controller && !clientMsgId.isEmpty())
        m_controller->cancelFileSend(clientMsgId);
}

void RoomPageState::reEdit(const QVariant& messageId) { composer()->reEdit(messageId); }

void RoomPageState::retryInvocation(const QVariant& triggerMsgId, const QString& invocationId)
{
    bool ok = false;
    // A value that does not convert leaves ok false; without that check it would be looked up as
    // message 0.
    const qint64 msgId = triggerMsgId.toLongLong(&ok);
    if (!ok || !m_controller)
        return;
    for (const ImAgentInvocation& invocation : m_controller->invocationsFor(msgId)) {
        if (invocation.invocationId == invocationId) {
            guardedStart(runInvocationRetry(invocation), "room-page.retry-invocation");
            return;
        }
    }
}

// The invocation is taken by value because the coroutine outlives the caller's loop and the list
// it iterates.
QCoro::Task<> RoomPageState::runInvocationRetry(ImAgentInvocation invocation)
{
    // Not tested for null here: retryInvocation() has just checked the controller, and the task
    // runs straight away up to its first suspension. Nothing after the await touches the page,
    // which may be gone by then.
    QPointer<RoomChatController> controller = m_controller;
    try {
        co_await controller->retryInvocation(std::move(invocation));
    } catch (const std::exception& error) {
        // The room shows the refusal in its error banner; the line stays as it was.
        Log::w(QStringLiteral("im"), QStringLiteral("agent retry refused (%1)").arg(errorTypeName(error)));
    }
}

} // namespace vandrel
