/*
 * Carries a room's draft from the input controller to the room and decides afterwards what
 * survives. A send splits the text, images and mention spans into segments, hands them over with
 * the reply and the upload record, and waits; the outcome then either empties the draft or leaves
 * it for another attempt. Because the session may be disposed, deleted or edited during that wait,
 * the set of files in flight settles who deletes an image: clean-ups skip those files and the send
 * deals with them on its return. The preview selection and the desktop height are kept here too,
 * each guarded against late answers.
 */
#include "ui/room/room_composer_session.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "state/composer/chat_composer_rules.h"
#include "state/composer/inline_document.h"
#include "state/room/room_chat_controller.h"

#include <QFile>
#include <QFileInfo>
#include <QQuickItem>

#include <utility>

namespace vandrel {

namespace {

const QString kRoomCaptureLogTag = QStringLiteral("im_capture");

// The notice of a send that did not go out.
QString roomSendFailureText(const ImInlineSendOutcome& outcome)
{
    const QString message = outcome.message.value_or(QString());
    if (!outcome.failedImageOrdinal)
        return message.isEmpty() ? RoomComposerSession::kSendFailedText : message;
    return QStringLiteral("第 ") + QString::number(*outcome.failedImageOrdinal)
           + QStringLiteral(" 张图发送失败：")
           + (message.isEmpty() ? RoomComposerSession::kImageRetryText : message);
}

} // namespace

void discardRoomDraftFile(const QString& path)
{
    // A file already gone is not a failure, so a second clean-up of the same path logs nothing.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.remove()) {
        // The file error's kind names the failure; its text could carry the path.
        Log::w(kRoomCaptureLogTag,
               QStringLiteral("discard staged screenshot failed (QFileDevice::FileError %1)")
                   .arg(int(file.error())));
    }
}

RoomComposerSession::RoomComposerSession(std::function<void(const QString&)> showNotice,
                                         std::unique_ptr<ComposerHeightStore> heights, QObject* parent)
    : QObject(parent)
    , m_showNotice(std::move(showNotice))
    , m_heights(std::move(heights))
    , m_input(new InlineImageController(this))
{
    connect(m_input, &InlineImageController::attachmentsDropped, this,
            guarded([this](const std::vector<InlineAttachment>& dropped) { onAttachmentsDropped(dropped); },
                    "room-composer.dropped"));
    connect(m_input, &InlineImageController::textChanged, this,
            guarded([this] { onInputChanged(); }, "room-composer.mentions"));
    // A tap on a thumbnail shows the image; the selection waits for the preview to close.
    connect(m_input, &InlineImageController::attachmentTapped, this,
            guarded(
                [this](int ordinal) {
                    const std::vector<InlineAttachment>& images = m_input->attachments();
                    // The ordinal comes with the signal and is checked against the present list
                    // before it is used as an index.
                    if (ordinal < 0 || std::size_t(ordinal) >= images.size())
                        return;
                    m_previewSelection = std::pair(m_input->selectionStart(), m_input->selectionEnd());
                    Q_EMIT inlineImagePreviewRequested(
                        QUrl::fromLocalFile(images[std::size_t(ordinal)].file.path));
                },
                "room-composer.preview-image"));
    // A secondary tap on a thumbnail takes the image out; its file goes with it.
    connect(m_input, &InlineImageController::attachmentSecondaryTapped, this,
            guarded(
                [this](int ordinal) {
                    // The images of a running send stay in the draft, so that a failed send finds
                    // it whole.
                    if (m_sending)
                        return;
                    if (const std::optional<InlineAttachment> removed = m_input->removeAttachmentAt(ordinal))
                        forget(*removed);
                },
                "room-composer.remove-image"));
}

// The input controller is a child object, deleted only later by QObject's destructor, so dispose
// can still read its attachments here.
RoomComposerSession::~RoomComposerSession() { dispose(); }

void RoomComposerSession::setImageDropBusy(bool busy)
{
    if (busy == m_imageDropBusy)
        return;
    m_imageDropBusy = busy;
    Q_EMIT stateChanged();
}

// A busy image drop blocks sending even when an override is set; the override replaces only the
// checks on the controller.
bool RoomComposerSession::sendEnabled() const
{
    if (m_imageDropBusy)
        return false;
    if (m_sendOverride)
        return true;
    return m_controller && m_controller->connected() && !m_controller->isFatal();
}

QVariant RoomComposerSession::desktopHeight() const
{
    return m_desktopHeight ? QVariant(*m_desktopHeight) : QVariant();
}

// A null controller leaves m_roomId as it is, so the draft waits for its room to come back. For
// another room the order matters: the text is emptied first, then the mentions are reset to match
// the emptied field. Text written before the first room has no owner yet and is kept.
void RoomComposerSession::setController(RoomChatController* controller)
{
    if (controller == m_controller)
        return;
    m_controller = controller;
    hideMentionPanel();
    if (controller && controller->roomId() != m_roomId) {
        // What was written for one room is never sent to another.
        if (!m_roomId.isEmpty()) {
            discardDraft(false);
            cancelReply();
            resetMentions();
        }
        m_roomId = controller->roomId();
    }
    Q_EMIT stateChanged();
}

void RoomComposerSession::setNoticeSink(std::function<void(const QString&)> showNotice)
{
    m_showNotice = std::move(showNotice);
}

void RoomComposerSession::showNotice(const QString& text) const
{
    if (m_showNotice)
        m_showNotice(text);
}

bool RoomComposerSession::hasContent() const
{
    return m_sending || !m_input->text().isEmpty() || m_input->attachmentCount() > 0 || m_reply.has_value();
}

bool RoomComposerSession::hasDraft() const { return composerHasDraft(m_input->text(), 0); }

void RoomComposerSession::leavePage()
{
    hideMentionPanel();
    setImageDropBusy(false);
    // A preview that closes after the page has gone then finds no selection to restore.
    m_previewSelection.reset();
    m_showNotice = nullptr;
    // Taken while the field still stands (its own end takes it first where it goes first): a
    // field that goes takes its document with it.
    if (m_input->editor())
        m_input->setEditor(nullptr);
}

void RoomComposerSession::setInlineSendForTesting(InlineSend send)
{
    m_sendOverride = std::move(send);
    Q_EMIT stateChanged();
}

void RoomComposerSession::roomChanged() { Q_EMIT stateChanged(); }

// Runs once, whether called by the page or by the destructor. Files in flight are left alone;
// sendDraft sees m_disposed, or a null pointer, when it resumes and deletes them.
void RoomComposerSession::dispose()
{
    if (m_disposed)
        return;
    discardDraft(true);
    m_disposed = true;
}

void RoomComposerSession::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    Q_EMIT stateChanged();
}

void RoomComposerSession::send() { guardedStart(sendDraft(), "room-composer.send"); }

// What is needed after the wait is copied into locals first, because `this` may be gone by then;
// past the co_await the session is reached only through `self`.
QCoro::Task<> RoomComposerSession::sendDraft()
{
    if (m_disposed || m_sending || m_imageDropBusy || (!m_controller && !m_sendOverride))
        co_return;
    std::vector<InlineSegment> segments =
        splitInlineSegments(m_input->text(), m_input->attachments(), m_spans);
    // A reply alone is not enough: a draft without segments sends nothing.
    if (segments.empty())
        co_return;
    const qsizetype selectionStart = m_input->selectionStart();
    const qsizetype selectionEnd = m_input->selectionEnd();
    QStringList files;
    // The paths are gathered now because the segments are moved into the send below.
    for (const InlineSegment& segment : segments) {
        if (const auto* image = std::get_if<InlineImageSegment>(&segment))
            files.append(image->attachment.file.path);
    }

    QPointer<RoomComposerSession> self(this);
    // Shared ownership keeps the upload record alive for the send even if the session is deleted
    // meanwhile.
    const std::shared_ptr<InlineUploadedImages> uploaded = m_uploaded;
    const std::optional<ImReplyDraft> reply = m_reply;
    hideMentionPanel();
    setSending(true);
    // Marked before the send starts, so no clean-up can delete a file the send has yet to read.
    for (const QString& path : std::as_const(files))
        m_inFlight.insert(path);

    ImInlineSendOutcome outcome;
    try {
        QCoro::Task<ImInlineSendOutcome> sending =
            m_sendOverride ? m_sendOverride(std::move(segments), reply, uploaded)
                           : m_controller->sendInlineSegments(std::move(segments), reply, uploaded);
        outcome = co_await std::move(sending);
    } catch (...) {
        // A thrown error leaves the draft untouched and only frees the composer for another try;
        // the error then goes on to the caller.
        if (self) {
            for (const QString& path : std::as_const(files))
                self->m_inFlight.remove(path);
            self->setSending(false);
        }
        throw;
    }
    if (!self || self->m_disposed) {
        // Nobody holds the draft any more: this send's files are its own to delete.
        if (self) {
            for (const QString& path : std::as_const(files))
                self->m_inFlight.remove(path);
            // Set directly instead of through setSending, so a disposed session emits no
            // stateChanged.
            self->m_sending = false;
        }
        for (const QString& path : std::as_const(files))
            discardRoomDraftFile(path);
        co_return;
    }
    // From here the files belong to the draft again, and taking an image out deletes its file as
    // usual.
    for (const QString& path : std::as_const(files))
        self->m_inFlight.remove(path);
    self->setSending(false);

    if (!outcome.sent) {
        // The draft stays as it is, with what was uploaded, so sending again only uploads the
        // rest. That holds for an image the room could not send after its upload, too.
        self->showNotice(roomSendFailureText(outcome));
        self->restoreSelection(selectionStart, selectionEnd);
        co_return;
    }
    for (const QString& path : std::as_const(files))
        discardRoomDraftFile(path);
    self->m_uploaded->clear();
    self->m_input->clear();
    self->resetMentions();
    // A reply to another message, begun while this one was being sent, is kept.
    if (self->m_reply == reply)
        self->cancelReply();
}

void RoomComposerSession::inlineImagePreviewClosed()
{
    // The exchange empties the stored selection, so a second close does nothing.
    const std::optional<std::pair<qsizetype, qsizetype>> selection =
        std::exchange(m_previewSelection, std::nullopt);
    if (m_disposed || !selection)
        return;
    restoreSelection(selection->first, selection->second);
}

// The field takes the focus even if the selection no longer fits. A selection from 4 to 9 is
// skipped once the text is only 6 long, since the text may have changed in the meantime.
void RoomComposerSession::restoreSelection(qsizetype start, qsizetype end)
{
    QQuickItem* editor = m_input->editor();
    if (!editor)
        return;
    editor->forceActiveFocus();
    const qsizetype length = m_input->text().size();
    if (start >= 0 && end >= start && end <= length)
        m_input->select(start, end);
}

void RoomComposerSession::onAttachmentsDropped(const std::vector<InlineAttachment>& attachments)
{
    for (const InlineAttachment& attachment : attachments)
        forget(attachment);
}

// The upload record goes with the image in either case, but a file in flight is left to the send
// that reads it.
void RoomComposerSession::forget(const InlineAttachment& attachment)
{
    m_uploaded->erase(attachment.identity);
    if (!m_inFlight.contains(attachment.file.path))
        discardRoomDraftFile(attachment.file.path);
}

void RoomComposerSession::discardDraft(bool disposing)
{
    // The files are deleted before the clear below, which empties the list they are read from.
    for (const InlineAttachment& attachment : m_input->attachments()) {
        if (!m_inFlight.contains(attachment.file.path))
            discardRoomDraftFile(attachment.file.path);
    }
    m_uploaded->clear();
    if (!disposing)
        m_input->clear();
}

// Refused while a send runs, as that send still needs the draft this would replace. An id that is
// not a number, or a message with no kept text, leaves the draft alone.
void RoomComposerSession::reEdit(const QVariant& messageId)
{
    bool ok = false;
    const qint64 id = messageId.toLongLong(&ok);
    if (!ok || !m_controller || m_sending)
        return;
    const std::optional<QString> text = m_controller->reEditDraftOf(id);
    if (!text)
        return;
    // The images the draft held leave with the text they stood in (attachmentsDropped).
    m_input->replaceText(*text);
    // Old spans would point into text that is gone, so they are dropped; names in the restored
    // text are plain text, not mentions.
    resetMentions();
    cancelReply();
    m_controller->clearReEditDraft(id);
    if (QQuickItem* editor = m_input->editor())
        editor->forceActiveFocus();
}

// The counter goes up first, even for an unchanged height, so that a load still under way gives
// way to this choice.
void RoomComposerSession::chooseDesktopHeight(const QVariant& height)
{
    ++m_heightChoices;
    bool ok = false;
    const double value = height.toDouble(&ok);
    const std::optional<double> chosen =
        height.isValid() && !height.isNull() && ok ? std::optional(value) : std::nullopt;
    if (chosen != m_desktopHeight) {
        m_desktopHeight = chosen;
        Q_EMIT desktopHeightChanged();
    }
    if (!m_heights)
        return;
    if (chosen)
        guardedStart(m_heights->save(*chosen), "room-composer.save-height");
    else
        guardedStart(m_heights->clear(), "room-composer.clear-height");
}

QCoro::Task<> RoomComposerSession::loadDesktopHeight()
{
    if (!m_heights)
        co_return;
    QPointer<RoomComposerSession> self(this);
    const quint64 choices = m_heightChoices;
    const std::optional<double> stored = co_await m_heights->load();
    // If the counter was 0 when the load began and a drag made it 1, the stored height is dropped.
    // The same goes for a missing value or a session that has ended.
    if (!self || self->m_disposed || !stored || self->m_heightChoices != choices)
        co_return;
    self->m_desktopHeight = stored;
    Q_EMIT self->desktopHeightChanged();
}

} // namespace vandrel
