// Room images dragged from the room's history into its composer.
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "records/im/attachment_rules.h"
#include "records/im/im_file_picker.h"
#include "state/composer/draft_image_files.h"
#include "state/filecache/im_file_cache_access.h"
#include "state/room/room_chat_controller.h"
#include "ui/room/room_attachments.h"
#include "ui/room/room_media_context.h"
#include "ui/room/room_media_rules.h"

namespace vandrel {

namespace {

const QString kImageDropTag = QStringLiteral("im_drag");
const QString kImageDropDownloadFailed = QStringLiteral("图片下载失败，请重试");
const QString kImageDropUnsupported = QStringLiteral("暂不支持拖入该图片格式");
const QString kImageDropUnreadable = QStringLiteral("图片读取失败，请重试");

QString imageDropErrorType(std::exception_ptr error) { return exceptionTypeName(std::move(error)); }

} // namespace

void RoomAttachments::setMedia(RoomMediaContext* media)
{
    if (media == m_media)
        return;
    // A drop already running keeps the cache access it was started with, but its later freshness
    // checks read the context set here; a null one makes them fail and ends the drop silently.
    m_media = media;
    Q_EMIT inputsChanged();
}

void RoomAttachments::setSelecting(bool selecting)
{
    if (selecting == m_selecting)
        return;
    // Turning selection on while a drop is running makes its next freshness check fail, so the
    // image is not added.
    m_selecting = selecting;
    Q_EMIT inputsChanged();
}

// Zero means idle. The composer's busy flag follows the token, and an unchanged token returns
// early, so neither the composer nor the page is told twice.
void RoomAttachments::setImageDropToken(quint64 token)
{
    if (token == m_imageDropToken)
        return;
    m_imageDropToken = token;
    if (m_composer)
        m_composer->setImageDropBusy(token != 0);
    Q_EMIT stateChanged();
}

std::optional<ImFileMeta>
RoomAttachments::freshRoomImage(const RoomImageDragRef& ref,
                                const std::optional<QString>& expectedFingerprint) const
{
    if (m_disposed || !m_context || m_selecting || !m_controller || m_controller->isFatal() || !m_media
        || !m_media->hasFileCache())
        return std::nullopt;
    if (m_composer && m_composer->sending())
        return std::nullopt;
    if (ref.roomId != m_controller->roomId())
        return std::nullopt;
    // One look per drop or hover, over the rows the room holds.
    for (const RoomChatRow& row : m_controller->rows()) {
        // The first row with the wanted seq decides the result; later rows are not looked at.
        if (row.seq != ref.seq)
            continue;
        std::optional<ImFileMeta> meta = roomDraggableImageMeta(row);
        // Without an expected fingerprint, as during a hover, whatever file the row holds now is
        // accepted. With one, a row whose file has changed counts as gone.
        if (meta && expectedFingerprint && roomFileMetaFingerprint(*meta) != *expectedFingerprint)
            return std::nullopt;
        return meta;
    }
    return std::nullopt;
}

bool RoomAttachments::canAcceptRoomImageDrop(const QVariantMap& ref) const
{
    const std::optional<RoomImageDragRef> parsed = RoomImageDragRef::fromVariant(ref);
    return parsed && !imageDropBusy() && !composerFull() && freshRoomImage(*parsed, std::nullopt).has_value();
}

QString RoomAttachments::imageDropHint() const
{
    if (imageDropBusy())
        return QStringLiteral("busy");
    if (!m_imageDragHover)
        return QString();
    // This must come before the accept test: canAcceptRoomImageDrop is also false for a full
    // composer, so the hint would be empty instead of "reject".
    if (composerFull() && freshRoomImage(*m_imageDragHover, std::nullopt))
        return QStringLiteral("reject");
    return canAcceptRoomImageDrop(m_imageDragHover->toVariant()) ? QStringLiteral("accept") : QString();
}

void RoomAttachments::roomImageDragEntered(const QVariantMap& ref)
{
    const std::optional<RoomImageDragRef> parsed = RoomImageDragRef::fromVariant(ref);
    if (!parsed || m_disposed)
        return;
    // The reference is kept even when the image cannot be taken now, because imageDropHint judges
    // it anew on each read.
    m_imageDragHover = parsed;
    // Over a full composer an image that would otherwise be taken says why, once per hover.
    if (!m_fullNoticeShownThisHover && !imageDropBusy() && composerFull()
        && freshRoomImage(*parsed, std::nullopt)) {
        m_fullNoticeShownThisHover = true;
        showNotice(kFullNotice);
    }
    Q_EMIT stateChanged();
}

void RoomAttachments::roomImageDragExited()
{
    m_imageDragHover.reset();
    m_fullNoticeShownThisHover = false;
    Q_EMIT stateChanged();
}

void RoomAttachments::dropRoomImage(const QVariantMap& ref)
{
    // The hover ends before the reference is parsed, so a malformed drop clears the hint too.
    m_imageDragHover.reset();
    m_fullNoticeShownThisHover = false;
    Q_EMIT stateChanged();
    if (const std::optional<RoomImageDragRef> parsed = RoomImageDragRef::fromVariant(ref))
        guardedStart(acceptRoomImageDrop(*parsed), "room-attachments.image-drop");
}

QCoro::Task<> RoomAttachments::acceptRoomImageDrop(RoomImageDragRef ref)
{
    // No wait lies between this test and setting the token, so a second drop on the UI thread
    // finds the mark already taken.
    if (imageDropBusy() || m_disposed)
        co_return;
    if (composerFull()) {
        showNotice(kFullNotice);
        co_return;
    }
    if (!m_media || !m_media->fileCache())
        co_return;
    const std::optional<ImFileMeta> meta = freshRoomImage(ref, std::nullopt);
    if (!meta)
        co_return;
    const QPointer<RoomAttachments> self(this);
    // Incrementing first gives the first drop token 1, which keeps 0 free to mean idle.
    const quint64 token = ++m_lastImageDropToken;
    setImageDropToken(token);
    try {
        co_await addRoomImage(ref, *meta, *m_media->fileCache());
    } catch (...) {
        Log::w(kImageDropTag,
               QStringLiteral("action=stage exception=") + imageDropErrorType(std::current_exception()));
        if (self)
            self->showNotice(kImageDropUnreadable, true);
    }
    // If drop 1 resumes while the mark holds 2, the tokens differ and the mark stays with drop 2.
    if (self && self->m_imageDropToken == token)
        self->setImageDropToken(0);
}

QCoro::Task<> RoomAttachments::addRoomImage(RoomImageDragRef ref, ImFileMeta meta, ImFileCacheAccess cache)
{
    // Taken before the first wait, so every later check compares against the file as it was when
    // dropped.
    const QString fingerprint = roomFileMetaFingerprint(meta);
    const QPointer<RoomAttachments> self(this);
    // A true answer also proves this object still exists, which the direct member calls after each
    // check rely on.
    const auto fresh = [self, ref, fingerprint] {
        return self && self->freshRoomImage(ref, fingerprint).has_value();
    };
    std::optional<QString> path;
    try {
        path = co_await cache.localPathOf(meta);
    } catch (...) {
        // A failed lookup is not final: path stays empty and the download below is tried.
        Log::w(kImageDropTag, QStringLiteral("action=local_lookup exception=")
                                  + imageDropErrorType(std::current_exception()));
    }
    // A message recalled or changed meanwhile is dropped without a word.
    if (!fresh())
        co_return;
    if (!path) {
        try {
            path = co_await cache.download(meta);
        } catch (...) {
            Log::w(kImageDropTag, QStringLiteral("action=download exception=")
                                      + imageDropErrorType(std::current_exception()));
        }
        if (!fresh())
            co_return;
    }
    if (!path || path->trimmed().isEmpty()) {
        showNotice(kImageDropDownloadFailed, true);
        co_return;
    }
    const ImDraftImageCopyResult result = co_await copyImImageToOwnedDraft(*path, m_draftSettings);
    if (!fresh()) {
        // The copy may exist although the drop has gone stale. It has not been handed to
        // stageOwnedDraftImage yet, so it must be deleted here.
        if (result.file)
            discardRoomDraftFile(result.file->path);
        co_return;
    }
    switch (result.status) {
    case ImDraftImageCopyStatus::unsupported:
        showNotice(kImageDropUnsupported, true);
        co_return;
    case ImDraftImageCopyStatus::tooLarge:
        // Shown without the error flag, unlike the other refusals here, so it is not drawn red.
        showNotice(kImFileTooLargeText);
        co_return;
    case ImDraftImageCopyStatus::unreadable:
        showNotice(kImageDropUnreadable, true);
        co_return;
    case ImDraftImageCopyStatus::copied:
        break;
    }
    // A copied status without a file is treated as unreadable, since the file is dereferenced
    // below.
    if (!result.file) {
        showNotice(kImageDropUnreadable, true);
        co_return;
    }
    // From here stageOwnedDraftImage is responsible for the file and deletes it if it does not
    // reach the draft, so no cleanup follows.
    const bool taken = co_await stageOwnedDraftImage(*result.file, fresh);
    // The image is already in the draft, so only the page's existence matters for moving the
    // focus, not whether the row is still fresh.
    if (taken && self && !self->m_disposed)
        Q_EMIT self->composerFocusRequested();
}

} // namespace vandrel
