// The room page's message actions: the entries of a message's menu as the row stands, and the
// dispatcher that runs the chosen one once the menu has closed (copy, the reader window, opening
// a file, recall, reply, the transcript of a voice message, forwarding and multi-selection).
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_errors.h"
#include "state/home/home_room_resources.h"
#include "state/room/room_chat_controller.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_message_clipboard.h"
#include "ui/room/room_page_state.h"

namespace vandrel {

// A row counts as recalled by its own flag or by the controller's record for its message id, so a
// row drawn before the recall arrived is still caught. With no controller or no id, the row's flag
// alone decides.
bool RoomPageState::rowIsRecalled(const RoomChatRow& row) const
{
    return row.recall || (m_controller && row.msgId && m_controller->isMessageRecalled(*row.msgId));
}

// Null means the menu gets no recall entry. A row that can be recalled but has no message id is
// reported as not in flight.
std::optional<RoomRecallMenuState> RoomPageState::recallMenuStateOf(const RoomChatRow& row) const
{
    if (!m_controller || !m_controller->canRecallRow(row))
        return std::nullopt;
    return RoomRecallMenuState{
        .label = roomRecallMenuLabel(row.mine, nameOf(row.senderPrincipal.value_or(QString()))),
        .inFlight = row.msgId && m_controller->isRecallInFlight(*row.msgId)};
}

RoomMessageMenuInputs RoomPageState::menuInputsOf(const RoomChatRow& row) const
{
    RoomMessageMenuInputs inputs;
    inputs.embedded = m_embedded;
    inputs.forwardingWired = forwardingWired();
    inputs.hasFileCache = m_media->hasFileCache();
    // Whether the transcript is expanded is looked up only when one is offered. A row without a
    // transcript key counts as collapsed.
    if (row.seq && m_media->offersVoiceTranscript(*row.seq)) {
        inputs.voiceTranscriptOffered = true;
        const std::optional<qint64> key = roomVoiceTranscriptKey(row);
        inputs.voiceTranscriptExpanded = key && m_media->transcriptExpanded(*key);
    }
    inputs.recall = recallMenuStateOf(row);
    return inputs;
}

// A recalled row yields an empty list before any menu inputs are gathered.
QList<RoomMessageMenuAction> RoomPageState::desktopMenuActionsOf(const RoomChatRow& row) const
{
    if (rowIsRecalled(row))
        return {};
    return roomDesktopMenuActions(row, menuInputsOf(row));
}

QList<RoomMessageMenuAction> RoomPageState::mobileMenuActionsOf(const RoomChatRow& row) const
{
    if (rowIsRecalled(row))
        return {};
    return roomMobileMenuActions(row, menuInputsOf(row));
}

// The row is looked up by its key on each call, so a key that is no longer drawn gives an empty
// list, as do management events and a running multi-selection.
QVariantList RoomPageState::messageMenuActions(const QString& identityKey) const
{
    QVariantList entries;
    if (m_disposed || m_multiSelecting)
        return entries;
    const std::optional<RoomChatRow> drawn = m_links->drawnRow(identityKey);
    if (!drawn || drawn->isManagementEvent())
        return entries;
    for (const RoomMessageMenuAction& action : desktopMenuActionsOf(*drawn))
        entries.append(action.toVariant());
    return entries;
}

void RoomPageState::handleMessageAction(const QString& identityKey, const QString& actionId)
{
    if (m_disposed || actionId.isEmpty())
        return;
    const std::optional<RoomChatRow> drawn = m_links->drawnRow(identityKey);
    if (!drawn)
        return;
    // A message recalled while its menu was open only takes the recall, which the controller
    // completes at once.
    if (actionId == room_action::recall) {
        // This branch has to stay ahead of the recalled test below, which would otherwise drop the
        // action.
        guardedStart(recallRow(*drawn), "room-page.recall");
        return;
    }
    if (rowIsRecalled(*drawn))
        return;
    // The other actions act on the message as it stands now.
    const std::optional<RoomChatRow> row = freshRow(*drawn);
    // When no current version of the message is found, the action is dropped without a notice.
    if (!row)
        return;
    // Reply is handed the key, while forwarding, opening and the reader are handed the fresh row.
    if (actionId == room_action::reply) {
        startReply(identityKey);
    } else if (actionId == room_action::forward) {
        m_forwarding->forwardSingle(*row);
    } else if (actionId == room_action::multiSelect) {
        // Selection mode starts with this message already chosen, so it needs a sequence number as
        // well as forwarding.
        if (row->seq && forwardingWired())
            m_selection->enterWithSeqs({*row->seq});
    } else if (actionId == room_action::voiceTranscript) {
        if (row->seq)
            m_media->toggleVoiceTranscriptOfSeq(*row->seq);
    } else if (actionId == room_action::copy) {
        copyRow(identityKey, *row);
    } else if (actionId == room_action::largeTextReader) {
        guardedStart(openLargeTextReaderOf(*row), "room-page.large-text-reader");
    } else if (actionId == room_action::open) {
        guardedStart(openFileOf(*row), "room-page.open-file");
    }
    // "share" has no system share sheet here; any other id does nothing.
}

void RoomPageState::copyRow(const QString& identityKey, const RoomChatRow& row)
{
    // The order matters: a row with a link is copied as a card even if its media kind is image,
    // and text is what remains for the others.
    if (row.link) {
        m_links->copyCard(identityKey);
        return;
    }
    if (row.mediaKind == ImMediaPresentationKind::image) {
        guardedStart(copyImageOf(row), "room-page.copy-image");
        return;
    }
    // A plain copy says nothing, whether it worked or not.
    const QString text = roomRowCopyText(row);
    // A writer set on the page takes the place of the system clipboard.
    if (m_writeText)
        m_writeText(text);
    else
        writeRoomTextToSystemClipboard(text);
}

// The row is taken by value because the caller's copy is gone once this coroutine suspends; the
// other coroutines here do the same.
QCoro::Task<> RoomPageState::copyImageOf(RoomChatRow row)
{
    // The page can be destroyed during an await, so this pointer is tested after each one before a
    // member is touched.
    const QPointer<RoomPageState> self(this);
    const std::optional<ImFileMeta> meta = roomFileMenuMeta(row);
    std::optional<QString> path;
    if (meta && m_media->hasFileCache())
        path = co_await m_media->obtainLocalFile(*meta);
    if (!self || self->m_disposed)
        co_return;
    // Missing metadata, no cache and a failed fetch all leave the path empty and end in the same
    // notice as a failed clipboard write.
    if (path && co_await writeRoomImageToClipboard(*path))
        co_return;
    if (self && !self->m_disposed)
        self->showNotice(kCopyImageFailedNotice);
}

QCoro::Task<> RoomPageState::openFileOf(RoomChatRow row)
{
    const QPointer<RoomPageState> self(this);
    const std::optional<ImFileMeta> meta = roomFileMenuMeta(row);
    // Unlike the image copy, opening gives up here without a notice.
    if (!meta || !m_media->hasFileCache())
        co_return;
    const std::optional<QString> path = co_await m_media->obtainLocalFile(*meta);
    // The cache is tested again because it may have gone while the file was being fetched.
    if (!self || self->m_disposed || !path || !self->m_media->hasFileCache())
        co_return;
    // A file of a type that could run is only revealed in the file manager.
    co_await self->m_media->openLocalFile(*path, meta->mime);
}

QCoro::Task<> RoomPageState::openLargeTextReaderOf(RoomChatRow row)
{
    const QPointer<RoomPageState> self(this);
    // The callable is held in a local, so it stays alive while awaited even if the page goes away.
    // The page's own callable wins over the one from the controller's resources.
    ShowLargeText show = m_showLargeText;
    if (!show && m_controller) {
        if (const HomeRoomResources* resources = HomeRoomResources::of(m_controller))
            show = resources->largeTextReader();
    }
    // An empty string means the reader was shown. A missing callable or a false result sets a
    // fixed name, and an exception sets its type name, so all failures share the path below.
    QString failure;
    try {
        const bool shown = show ? co_await show(row.text) : false;
        if (!shown)
            failure = QStringLiteral("LargeTextReaderUnavailable");
    } catch (...) {
        // The exception ends here, and only its type reaches the log, not its message.
        failure = exceptionTypeName(std::current_exception());
    }
    if (failure.isEmpty() || !self || self->m_disposed)
        co_return;
    Log::w(QStringLiteral("desktop_large_text_reader"),
           QStringLiteral("platform=linux action=show exception=") + failure);
    self->showNotice(kReaderFailedNotice);
}

QCoro::Task<> RoomPageState::recallRow(RoomChatRow row)
{
    const QPointer<RoomPageState> self(this);
    // The controller is tracked apart from the page, since either may be gone when the recall
    // returns.
    const QPointer<RoomChatController> controller = m_controller;
    // An id of 0 is present but below 1, so it is refused like a missing one. The in-flight test
    // keeps a second click from sending the same recall twice.
    if (!controller || !row.msgId || *row.msgId < 1 || controller->isRecallInFlight(*row.msgId))
        co_return;
    // No confirmation: the entry recalls at once.
    const bool recalled = co_await controller->recallMessage(*row.msgId);
    if (recalled || !self || self->m_disposed || !controller)
        co_return;
    const std::optional<QString> error = controller->recallError();
    // A recall that fails without leaving an error text ends silently.
    if (!error)
        co_return;
    // The text is already held in a local, so clearing it on the controller first does not lose
    // the notice and leaves no stale error behind.
    controller->clearRecallError();
    self->showNotice(*error, true);
}

} // namespace vandrel
