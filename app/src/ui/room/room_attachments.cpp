/*
 * Brings pasted, dropped, picked, captured and recorded files into the open room. Pictures from
 * the clipboard and the screen become draft files that are placed in the composer at the cursor,
 * while dropped and picked files and voice recordings are handed straight to the room's controller
 * for sending. The longer steps are coroutines: after a wait they check that this object is still
 * there and not disposed, and a draft file that can no longer be placed is discarded. Outcomes the
 * user must know of go through one timed notice.
 */
#include "ui/room/room_attachments.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"
#include "records/im/attachment_rules.h"
#include "state/composer/attachment_picking.h"
#include "state/composer/voice_message_controller.h"
#include "state/desktop/desktop_bridges.h"
#include "state/room/room_chat_controller.h"
#include "state/room/transient_notice.h"
#include "ui/composer/composer_key_event.h"
#include "ui/composer/qt_voice_recorder.h"
#include "ui/composer/screen_capturer.h"
#include "ui/filedialog/desktop_file_dialog.h"
#include "ui/room/room_composer_session.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>

#include <chrono>
#include <utility>

namespace vandrel {

namespace {

const QString kAttachClipboardTag = QStringLiteral("im_clipboard");
const QString kAttachCaptureTag = QStringLiteral("im_capture");
const QString kAttachVoiceTag = QStringLiteral("im_voice");
constexpr std::chrono::milliseconds kAttachNoticeDuration{4000};
constexpr qint64 kAttachVoiceLimitMs = 60000;

QString attachErrorType(std::exception_ptr error) { return exceptionTypeName(std::move(error)); }

QString attachLastSegment(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// A dropped or pasted local file as the page sends it: the user's own, never deleted.
std::optional<LocalFile> attachDroppedFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return std::nullopt;
    const QString name = attachLastSegment(path);
    return LocalFile{.path = path, .name = name, .size = info.size(), .mime = mimeOfName(name)};
}

// Gives the clipboard's picture as encoded bytes, or an empty array when there is none: first one
// of the listed formats unchanged, then the decoded image written out as PNG.
QByteArray attachClipboardImageBytes()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    // The encoded picture as the source put it, when it offers one of the formats we send.
    for (const char* format : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"}) {
        // The list is in order of preference: a source that offers both PNG and JPEG gives the
        // PNG. A format that is offered but yields no bytes is passed over for the next one.
        const QString mime = QString::fromLatin1(format);
        if (data->hasFormat(mime)) {
            QByteArray bytes = data->data(mime);
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    if (!data->hasImage())
        return {};
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

QStringList attachClipboardFilePaths()
{
    QStringList paths;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return paths;
    // The URLs may include web links; only those naming local files have a path to read from.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

RoomClipboardSource RoomClipboardSource::system()
{
    return RoomClipboardSource{.imageBytes = attachClipboardImageBytes,
                               .filePaths = attachClipboardFilePaths};
}

// Gives width divided by height, 1.5 for a picture of 1200 by 800, or nothing when the size cannot
// be read. A failure does not stop the attachment: stageOwnedDraftImage() then uses the default
// aspect.
QCoro::Task<std::optional<double>> resolveRoomImageAspect(QString path)
{
    try {
        // Only the header is read: the size without decoding the picture.
        const QSize size = co_await runOnThreadPool([path]() {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            return reader.size();
        });
        // QImageReader reports an unreadable size as -1 by -1; the check also keeps a zero height
        // out of the division.
        if (size.width() < 1 || size.height() <= 0)
            co_return std::nullopt;
        co_return double(size.width()) / double(size.height());
    } catch (...) {
        Log::w(kAttachCaptureTag,
               QStringLiteral("resolve aspect failed (%1)").arg(attachErrorType(std::current_exception())));
        co_return std::nullopt;
    }
}

RoomAttachments::RoomAttachments(QObject* parent)
    : QObject(parent)
    , m_notice(new TransientNotice(kAttachNoticeDuration, this))
    , m_clipboard(RoomClipboardSource::system())
{
    connect(m_notice, &TransientNotice::changed, this, &RoomAttachments::noticeChanged);
    bindPasteBridge();
}

RoomAttachments::~RoomAttachments() { dispose(); }

// May be called ahead of the destructor, whose own call then returns at once. Coroutines still
// waiting find the flag set when they resume and drop their results.
void RoomAttachments::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_recordingRoom = nullptr;
    dropRecorder();
    if (m_pasteBound) {
        // The bridge is shared and does not belong to this object, so the handler bound in the
        // constructor has to be taken out again.
        DesktopClipboardPasteBridge::shared().unbind(this);
        m_pasteBound = false;
    }
    m_notice->dispose();
}

QObject* RoomAttachments::controllerObject() const { return m_controller; }

void RoomAttachments::setControllerObject(QObject* controller)
{
    setController(qobject_cast<RoomChatController*>(controller));
}

void RoomAttachments::setController(RoomChatController* controller)
{
    if (controller == m_controller)
        return;
    const bool hadRoom = m_controller != nullptr;
    m_controller = controller;
    // A recording belongs to the room it began in: another room cancels it.
    m_recordingRoom = nullptr;
    // With the recording room cleared, queueRecording() already drops whatever an interrupted
    // recording still delivers; this call tells the recorder itself. Setting the first room
    // cancels nothing.
    if (hadRoom && m_recorder)
        guardedStart(runVoiceCancel(m_recorder.get()), "room.voice-cancel");
    Q_EMIT inputsChanged();
}

void RoomAttachments::setComposer(RoomComposerSession* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    Q_EMIT inputsChanged();
}

void RoomAttachments::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT inputsChanged();
}

void RoomAttachments::setComposerFocused(bool focused)
{
    if (focused == m_composerFocused)
        return;
    m_composerFocused = focused;
    // Called after the field is stored, since the report passes on the field's value.
    reportPasteFocus();
    Q_EMIT inputsChanged();
}

void RoomAttachments::setMentionPanelOpen(bool open)
{
    if (open == m_mentionPanelOpen)
        return;
    m_mentionPanelOpen = open;
    Q_EMIT inputsChanged();
}

void RoomAttachments::setContext(QQuickItem* context)
{
    if (context == m_context)
        return;
    m_context = context;
    Q_EMIT inputsChanged();
}

void RoomAttachments::setOffersVoice(bool offers)
{
    if (offers == m_offersVoice)
        return;
    m_offersVoice = offers;
    // The recorder is made at the first offer and kept when the offer is withdrawn.
    // voiceRecorderObject() gives null in the meantime, which is why the recorder's signal is sent
    // in both directions.
    if (offers)
        ensureVoiceRecorder();
    Q_EMIT inputsChanged();
    Q_EMIT voiceRecorderChanged();
}

QString RoomAttachments::dropTitle() const
{
    // A title made only of blanks counts as none and gives the default text.
    const QString trimmed = m_title.trimmed();
    return trimmed.isEmpty() ? kDefaultDropTitle : trimmed;
}

VoiceMessageController* RoomAttachments::voiceRecorder() const { return m_recorder.get(); }

QObject* RoomAttachments::voiceRecorderObject() const { return m_offersVoice ? m_recorder.get() : nullptr; }

QString RoomAttachments::notice() const { return m_notice->text(); }

void RoomAttachments::setClipboardSource(RoomClipboardSource source) { m_clipboard = std::move(source); }

void RoomAttachments::setFilePanel(ImOpenFilesPanel panel) { m_filePanel = std::move(panel); }

void RoomAttachments::setScreenCapturer(std::unique_ptr<ImScreenCapturer> capturer)
{
    m_capturer = std::move(capturer);
}

// Takes ownership of the recorder after letting the previous one go, and routes its phases,
// finished recordings and notices to this object.
void RoomAttachments::setVoiceRecorder(std::unique_ptr<VoiceMessageController> recorder)
{
    dropRecorder();
    // Set even for a null recorder, so that ensureVoiceRecorder() does not put the default one in
    // its place.
    m_recorderMade = true;
    m_recorder = std::move(recorder);
    if (m_recorder) {
        connect(m_recorder.get(), &VoiceMessageController::phaseChanged, this,
                &RoomAttachments::onVoicePhase);
        connect(m_recorder.get(), &VoiceMessageController::recordingReady, this,
                [this](const VoiceMessageRecording& recording) { queueRecording(recording); });
        connect(m_recorder.get(), &VoiceMessageController::notice, this, &RoomAttachments::showVoiceNotice);
    }
    Q_EMIT voiceRecorderChanged();
}

void RoomAttachments::setDraftImageSettings(DraftImageFileSettings settings)
{
    m_draftSettings = std::move(settings);
}

void RoomAttachments::ensureVoiceRecorder()
{
    // A recorder made after dispose() would miss its own orderly end, because a second dispose()
    // returns at once.
    if (m_recorderMade || m_disposed)
        return;
    m_recorderMade = true;
    setVoiceRecorder(makeRoomVoiceMessageController());
}

void RoomAttachments::dropRecorder()
{
    if (!m_recorder)
        return;
    // Disconnected first, so that signals the recorder sends while it is being disposed no longer
    // reach this object.
    disconnect(m_recorder.get(), nullptr, this, nullptr);
    m_recorder->dispose();
    // The recorder's own cancel may still be running: it goes with the event loop.
    m_recorder.release()->deleteLater();
}

bool RoomAttachments::connectedRoom() const
{
    return m_controller && m_controller->connected() && !m_controller->isFatal();
}

// Asks for no connection: a picture can be pasted into the composer while offline, whereas
// dropping, picking and capturing go by connectedRoom().
bool RoomAttachments::usableRoom() const { return m_controller && !m_controller->isFatal(); }

// Without a composer this is false; stageOwnedDraftImage() checks for the composer on its own
// before it asks.
bool RoomAttachments::composerFull() const
{
    return m_composer && m_composer->input()->attachmentCount() >= kImageLimit;
}

void RoomAttachments::showNotice(const QString& text, bool error)
{
    if (m_disposed)
        return;
    // Stored before the text is shown, so that a handler of the notice's change reads the flag
    // that belongs to it.
    m_noticeError = error;
    // The count lets handlePasteIntent() find out whether a failed staging has already given the
    // user a reason.
    ++m_noticesShown;
    m_notice->show(text);
}

void RoomAttachments::setPasteBusy(bool busy)
{
    if (busy == m_pasteBusy)
        return;
    m_pasteBusy = busy;
    Q_EMIT stateChanged();
}

void RoomAttachments::setCapturing(bool capturing)
{
    if (capturing == m_capturing)
        return;
    m_capturing = capturing;
    Q_EMIT stateChanged();
}

// ---- paste

void RoomAttachments::bindPasteBridge()
{
    // Captured weakly, because the shared bridge holds the handler. A paste made while the focus
    // is outside this composer is left alone.
    QPointer<RoomAttachments> self(this);
    DesktopClipboardPasteBridge::shared().bind(this, [self]() -> QCoro::Task<> {
        if (self && self->m_composerFocused)
            co_await self->handlePasteIntent();
    });
    m_pasteBound = true;
}

void RoomAttachments::reportPasteFocus()
{
    if (m_pasteBound)
        DesktopClipboardPasteBridge::shared().setComposerFocused(this, m_composerFocused);
}

void RoomAttachments::paste() { guardedStart(runPaste(), "room.paste"); }

// Tries the clipboard as a picture and otherwise asks for the ordinary text paste. An exception
// counts as not taken, so that the text still gets its turn.
QCoro::Task<> RoomAttachments::runPaste()
{
    QPointer<RoomAttachments> self(this);
    bool taken = false;
    try {
        taken = co_await handlePasteIntent();
    } catch (...) {
        taken = false;
    }
    if (self && !self->m_disposed && !taken)
        Q_EMIT self->pasteTextRequested();
}

// True means the key was used here and has been marked as accepted; false leaves the event
// untouched for other handlers.
bool RoomAttachments::keyPreview(ComposerKeyEvent* event)
{
    if (!event || event->phase() != QLatin1String("down"))
        return false;
    const auto modifiers = Qt::KeyboardModifiers(event->modifiers());
    // Only these four modifiers count: the keypad flag Qt adds to some keys does not spoil the
    // match, while Ctrl+Shift+V is not taken for Ctrl+V.
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    // Escape is used up only during a recording; at other times it falls through to the paste
    // check and returns false.
    if (event->key() == Qt::Key_Escape && m_recorder && m_recorder->isRecording()) {
        // Cleared before the cancel starts, so that a recording delivered all the same finds no
        // room and is discarded.
        m_recordingRoom = nullptr;
        guardedStart(runVoiceCancel(m_recorder.get()), "room.voice-cancel");
        event->setAccepted(true);
        return true;
    }
    const bool pasteKey = (event->key() == Qt::Key_V && relevant == Qt::ControlModifier)
                          || (event->key() == Qt::Key_Insert && relevant == Qt::ShiftModifier);
    if (!pasteKey)
        return false;
    // Accepted before anything is known of the clipboard, since the answer may come only after a
    // wait. If there is no picture, runPaste() asks for the text paste in place of the key used up
    // here.
    event->setAccepted(true);
    paste();
    return true;
}

// Tells whether the paste has been dealt with. True also covers a picture that was too large or
// whose room has changed, where no text paste may follow; false hands the clipboard on to the text
// paste. An open mention panel, an unusable room or a paste still running gives false at once.
QCoro::Task<bool> RoomAttachments::handlePasteIntent()
{
    if (m_disposed || m_mentionPanelOpen || !usableRoom() || m_pasteBusy)
        co_return false;
    QPointer<RoomAttachments> self(this);
    // Remembered before the first wait: a picture pasted in one room must not land in the composer
    // after a switch to another.
    QPointer<RoomChatController> room = m_controller;
    Log::d(kAttachClipboardTag, QStringLiteral("paste requested connected=%1").arg(connectedRoom()));
    setPasteBusy(true);
    std::optional<LocalFile> file;
    bool tooLarge = false;
    try {
        QByteArray bytes;
        try {
            // A source without this function counts as an empty clipboard. A read that throws is
            // only logged, so that the file paths below are still tried.
            bytes = m_clipboard.imageBytes ? m_clipboard.imageBytes() : QByteArray();
        } catch (...) {
            Log::w(kAttachClipboardTag,
                   QStringLiteral("image read failed (%1)").arg(attachErrorType(std::current_exception())));
        }
        if (!bytes.isEmpty()) {
            Log::d(kAttachClipboardTag, QStringLiteral("image bytes read size=%1").arg(bytes.size()));
            try {
                file = co_await writeImClipboardImageBytes(std::move(bytes), m_draftSettings);
            } catch (const ImClipboardImageTooLargeException&) {
                tooLarge = true;
            }
        }
        // The paths are a second choice, for a clipboard without usable picture bytes. A picture
        // that was too large ends the search, and the user gets the notice for it.
        if (!file && !tooLarge && self) {
            QStringList paths;
            try {
                paths = m_clipboard.filePaths ? m_clipboard.filePaths() : QStringList();
            } catch (...) {
                Log::w(kAttachClipboardTag, QStringLiteral("file URL read failed (%1)")
                                                .arg(attachErrorType(std::current_exception())));
            }
            // A local copy, because the loop may go on after a wait during which this object was
            // destroyed.
            const DraftImageFileSettings settings = m_draftSettings;
            // The first path that can be copied as an image wins, so one paste places one picture.
            // A too large image stops the loop, and other failures move on to the next path.
            for (const QString& path : std::as_const(paths)) {
                const ImDraftImageCopyResult copy = co_await copyImImageToOwnedDraft(path, settings);
                if (copy.status == ImDraftImageCopyStatus::tooLarge) {
                    tooLarge = true;
                    break;
                }
                if (copy.status == ImDraftImageCopyStatus::copied && copy.file) {
                    file = copy.file;
                    break;
                }
            }
        }
        // With this object gone nobody else knows of the new draft file, so it is discarded here;
        // the locals are still valid, as they live in the coroutine's frame.
        if (!self) {
            if (file)
                discardRoomDraftFile(file->path);
            co_return true;
        }
        if (tooLarge) {
            showNotice(kImFileTooLargeText);
            setPasteBusy(false);
            co_return true;
        }
        if (!file) {
            Log::d(kAttachClipboardTag, QStringLiteral("no supported image in clipboard"));
            setPasteBusy(false);
            co_return false;
        }
        if (m_disposed || !room || room != m_controller) {
            discardRoomDraftFile(file->path);
            setPasteBusy(false);
            co_return true;
        }
        const quint64 noticesBefore = m_noticesShown;
        // From here on the staging step answers for the draft file and has discarded it whenever
        // it returns false.
        const bool staged = co_await stageOwnedDraftImage(*file);
        if (!self)
            co_return true;
        Log::d(kAttachClipboardTag, QStringLiteral("image staged connected=%1").arg(connectedRoom()));
        // A paste that could not be staged and said nothing would leave the user without an
        // answer, the text paste having been skipped: say so.
        if (!staged && !m_disposed && room == m_controller && m_noticesShown == noticesBefore)
            showNotice(kPasteFailedNotice, true);
        setPasteBusy(false);
        co_return true;
    } catch (...) {
        Log::w(kAttachClipboardTag,
               QStringLiteral("paste failed (%1)").arg(attachErrorType(std::current_exception())));
        if (file)
            discardRoomDraftFile(file->path);
        if (self)
            self->setPasteBusy(false);
        // Once a draft file was made the clipboard did hold a picture, so the text paste is
        // skipped even though the picture was lost; before that point the text may still follow.
        co_return file.has_value();
    }
}

// Places a draft image in the composer at the cursor and takes over the file: each path that
// returns false discards it first. The optional stillValid is asked both before and after the
// wait, for callers with a condition of their own.
QCoro::Task<bool> RoomAttachments::stageOwnedDraftImage(LocalFile file, std::function<bool()> stillValid)
{
    const ImFilePickResult gated = gateImFiles({file});
    if (!gated.rejected.isEmpty()) {
        discardRoomDraftFile(file.path);
        showNotice(kImFileTooLargeText);
        co_return false;
    }
    if (gated.accepted.isEmpty() || m_disposed || !m_composer || (stillValid && !stillValid())) {
        discardRoomDraftFile(file.path);
        co_return false;
    }
    if (composerFull()) {
        discardRoomDraftFile(file.path);
        showNotice(kFullNotice);
        co_return false;
    }
    QPointer<RoomAttachments> self(this);
    const std::optional<double> aspect = co_await resolveRoomImageAspect(file.path);
    if (!self || self->m_disposed || !self->m_composer || (stillValid && !stillValid())) {
        discardRoomDraftFile(file.path);
        co_return false;
    }
    // Asked a second time, because another picture may have taken the last place while the header
    // was being read.
    if (composerFull()) {
        discardRoomDraftFile(file.path);
        showNotice(kFullNotice);
        co_return false;
    }
    // Kept aside, because the file is moved into the attachment below and a refused insert still
    // needs the path.
    const QString path = file.path;
    if (!m_composer->input()->insertAttachmentAtCursor(
            InlineAttachment::of(std::move(file), aspect.value_or(kDefaultAspect)))) {
        discardRoomDraftFile(path);
        co_return false;
    }
    co_return true;
}

// ---- page drop

void RoomAttachments::dragEntered()
{
    if (m_dropHover || m_disposed)
        return;
    m_dropHover = true;
    Q_EMIT stateChanged();
}

void RoomAttachments::dragExited()
{
    if (!m_dropHover)
        return;
    m_dropHover = false;
    Q_EMIT stateChanged();
}

void RoomAttachments::drop(const QList<QUrl>& urls) { guardedStart(handleDrop(urls), "room.drop"); }

QCoro::Task<> RoomAttachments::handleDrop(QList<QUrl> urls)
{
    // Done ahead of the checks, so that the hover state ends even when the room cannot take the
    // files.
    dragExited();
    if (!connectedRoom())
        co_return;
    QStringList paths;
    for (const QUrl& url : std::as_const(urls)) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    QPointer<RoomAttachments> self(this);
    // Folders and files whose length cannot be read are left out; the look-ups touch the disk.
    QList<LocalFile> files = co_await runOnThreadPool([paths]() {
        QList<LocalFile> found;
        for (const QString& path : paths) {
            if (std::optional<LocalFile> file = attachDroppedFile(path))
                found.append(*file);
        }
        return found;
    });
    if (!self || self->m_disposed)
        co_return;
    co_await enqueueGatedFiles(std::move(files));
}

// Sends the files that pass the gate and shows a single notice for the rejected ones, however many
// there are. In a mixed drop the accepted files still go out.
QCoro::Task<> RoomAttachments::enqueueGatedFiles(QList<LocalFile> files)
{
    if (files.isEmpty())
        co_return;
    const ImFilePickResult gated = gateImFiles(files);
    if (!gated.rejected.isEmpty())
        showNotice(kImFileTooLargeText);
    for (const LocalFile& file : gated.accepted)
        queueFileWithFeedback(file);
}

// Hands one file to the room and returns whether it was taken. After a refusal the room's own
// error text is shown, if it has one; without a room nothing is shown.
bool RoomAttachments::queueFileWithFeedback(const LocalFile& file)
{
    if (!m_controller)
        return false;
    if (m_controller->sendFile(file))
        return true;
    if (const std::optional<QString>& error = m_controller->fileError(); error && !error->isEmpty())
        showNotice(*error, true);
    return false;
}

// ---- picker

void RoomAttachments::pickFiles() { guardedStart(pickDesktopFiles(), "room.pick-files"); }

QCoro::Task<> RoomAttachments::pickDesktopFiles()
{
    if (!connectedRoom())
        co_return;
    QPointer<RoomAttachments> self(this);
    // A panel given through setFilePanel() takes the place of the desktop's dialog, which is built
    // with the context item.
    const ImOpenFilesPanel panel = m_filePanel ? m_filePanel : desktopOpenFilesPanel(m_context);
    // Shared, so that the callback handed to the picking step keeps the picker alive for as long
    // as the step holds it.
    const auto picker = std::make_shared<ImSystemFilePicker>(panel);
    // Both callbacks hold this object weakly, because the dialog may stay open longer than the
    // object lives.
    AttachFeedback feedback{.viewAlive = [self]() { return self && !self->m_disposed; },
                            .notice =
                                [self](const AttachNotice& notice) {
                                    if (self)
                                        self->showNotice(notice.text, notice.error);
                                }};
    const QList<LocalFile> files =
        co_await pickImFilesWithFeedback([picker]() { return picker->pickFiles(); }, std::move(feedback));
    if (!self || self->m_disposed)
        co_return;
    for (const LocalFile& file : files)
        self->queueFileWithFeedback(file);
}

// ---- screenshot

ImScreenCapturer& RoomAttachments::screenCapturer()
{
    // Made at the first capture, unless setScreenCapturer() has supplied one before.
    if (!m_capturer)
        m_capturer = std::make_unique<PortalScreenCapturer>();
    return *m_capturer;
}

void RoomAttachments::captureScreenshot() { guardedStart(captureDesktopScreenshot(), "room.screenshot"); }

QCoro::Task<> RoomAttachments::captureDesktopScreenshot()
{
    // The capturing flag also serves as a lock: a second request made while the first still waits
    // for the user ends here.
    if (!connectedRoom() || m_capturing || m_disposed)
        co_return;
    setCapturing(true);
    QPointer<RoomAttachments> self(this);
    ImScreenCaptureResult result;
    try {
        result = co_await screenCapturer().captureRegion();
    } catch (...) {
        // Cleared before the exception goes on, or the lock would stay set and no further capture
        // could start.
        if (self)
            self->setCapturing(false);
        throw;
    }
    // A picture that arrives after the view was closed has no composer to go to, so its file is
    // discarded.
    if (!self || self->m_disposed) {
        if (result.file)
            discardRoomDraftFile(result.file->path);
        if (self)
            self->setCapturing(false);
        co_return;
    }
    try {
        switch (result.status) {
        case ImScreenCaptureStatus::captured:
            if (result.file)
                co_await stageOwnedDraftImage(*result.file);
            break;
        // Cancelling was the user's own doing and needs no notice.
        case ImScreenCaptureStatus::cancelled:
            break;
        case ImScreenCaptureStatus::permissionDenied:
            co_await screenCapturer().openScreenRecordingSettings();
            // Opening the settings was a wait of its own, so this object has to be checked again
            // before the notice.
            if (self)
                self->showNotice(kScreenCapturePermissionNotice, true);
            break;
        case ImScreenCaptureStatus::failed:
            showNotice(kScreenCaptureFailedNotice, true);
            break;
        }
    } catch (...) {
        if (self)
            self->setCapturing(false);
        throw;
    }
    if (self)
        self->setCapturing(false);
}

// ---- voice

void RoomAttachments::onVoicePhase()
{
    // Notes the room in which a recording begins. The later phases leave the note alone, because
    // queueRecording() still needs it when the finished file arrives.
    if (m_recorder && m_recorder->isRecording())
        m_recordingRoom = m_controller;
}

// Static and given a weak pointer, so that the cancel does not depend on this object; the recorder
// may outlive it until the event loop deletes it.
QCoro::Task<> RoomAttachments::runVoiceCancel(QPointer<VoiceMessageController> recorder)
{
    if (recorder)
        co_await recorder->cancel();
}

// Takes the same way as the recorder's own signal and so also needs a noted recording room,
// without which the file is discarded.
void RoomAttachments::queueVoiceRecording(const QString& path, qint64 durationMs)
{
    queueRecording(VoiceMessageRecording{.path = path, .durationMs = durationMs});
}

void RoomAttachments::queueRecording(const VoiceMessageRecording& recording)
{
    const QPointer<RoomChatController> room = m_recordingRoom;
    // Used up by one delivery: a second file without a new recording in between finds no room and
    // is discarded.
    m_recordingRoom = nullptr;
    if (m_disposed || !room || room != m_controller) {
        discardRoomDraftFile(recording.path);
        return;
    }
    const QFileInfo info(recording.path);
    // A missing file leaves nothing to discard, so this case only logs and shows the notice.
    if (!info.exists()) {
        Log::w(kAttachVoiceTag, QStringLiteral("recording size read failed (missing file)"));
        showVoiceNotice(kVoiceFailedNotice);
        return;
    }
    const qint64 size = info.size();
    const QString name = attachLastSegment(recording.path);
    // Passes only a non-empty .m4a of 1 to 60000 ms: a recording of 60000 ms is sent, while one of
    // 60001 ms is discarded with the failure notice.
    const bool accepted = name.endsWith(QLatin1String(".m4a"), Qt::CaseInsensitive) && size > 0
                          && recording.durationMs >= 1 && recording.durationMs <= kAttachVoiceLimitMs;
    if (!accepted) {
        discardRoomDraftFile(recording.path);
        showVoiceNotice(kVoiceFailedNotice);
        return;
    }
    // Marked as an owned source, unlike a dropped file, which stays the user's.
    queueFileWithFeedback(LocalFile{.path = recording.path,
                                    .name = name,
                                    .size = size,
                                    .mime = QStringLiteral("audio/mp4"),
                                    .kind = LocalFile::kVoiceKind,
                                    .durationMs = recording.durationMs,
                                    .ownedSource = true});
}

// Two texts of the recorder are shown as they are, the missing permission and the too short
// recording; anything else is replaced by the general failure notice.
void RoomAttachments::showVoiceNotice(const QString& text)
{
    const bool known =
        text == VoiceMessageController::kPermissionNotice || text == VoiceMessageController::kTooShortNotice;
    showNotice(known ? text : kVoiceFailedNotice, true);
}

} // namespace vandrel
