/*
 * Ties a room's artifact preview, file cards and downloads to the lifetime of its room controller.
 * The object is a named child of that controller, and `of` finds it again by that name, so no
 * separate registry is needed. Cards are put together afresh on request from the descriptor and
 * the preview controller, whose change signal is passed on as this object's own. The download is
 * the one path with two waits, the transfer and then the save panel, and the room may close during
 * either.
 */
#include "state/home/home_room_resources.h"

#include "state/artifact/artifact_preview_controller.h"
#include "state/filecache/im_file_actions.h"
#include "state/room/room_chat_controller.h"

namespace vandrel {

QString artifactFileCardKey(const QString& artifactId)
{
    return QStringLiteral("artifact-file-card-") + artifactId;
}

HomeRoomResources::HomeRoomResources(RoomChatController* controller,
                                     std::optional<ImFileCacheAccess> fileCache,
                                     std::unique_ptr<ArtifactPreviewController> preview,
                                     std::shared_ptr<ImFileDesktop> desktop, ShowNotice showNotice)
    : QObject(controller)
    , m_fileCache(std::move(fileCache))
    , m_preview(std::move(preview))
    , m_desktop(std::move(desktop))
    , m_showNotice(std::move(showNotice))
{
    // The lookup key of `of`: the two literals must stay equal, or `of` answers null for every
    // controller.
    setObjectName(QStringLiteral("home-room-resources"));
    if (m_preview)
        connect(m_preview.get(), &ArtifactPreviewController::changed, this, &HomeRoomResources::changed);
}

HomeRoomResources::~HomeRoomResources()
{
    // Runs in the destructor's body, while `m_preview` still exists; the member itself is
    // destroyed only afterwards.
    if (m_preview)
        m_preview->dispose();
}

HomeRoomResources* HomeRoomResources::of(const RoomChatController* controller)
{
    if (!controller)
        return nullptr;
    return controller->findChild<HomeRoomResources*>(QStringLiteral("home-room-resources"),
                                                     Qt::FindDirectChildrenOnly);
}

std::optional<ManagedArtifactCard>
HomeRoomResources::managedArtifactCard(const ArtifactDescriptorV1& descriptor) const
{
    if (!m_preview)
        return std::nullopt;
    // Download state is read by artifact id, so each card has its own, while the preview belongs
    // to the selected artifact alone. With "a1" selected, the card of "a2" gets the key
    // "artifact-file-card-a2" and its own download state, but no preview.
    ManagedArtifactCard card{.key = artifactFileCardKey(descriptor.artifactId),
                             .descriptor = descriptor,
                             .preview = std::nullopt,
                             .download = m_preview->downloadSnapshotOf(descriptor.artifactId),
                             .previewable = descriptor.canPreview(),
                             .downloadable = descriptor.canDownload()};
    const std::optional<ArtifactDescriptorV1>& selected = m_preview->selected();
    if (selected && selected->artifactId == descriptor.artifactId)
        card.preview = m_preview->selectedPreviewSnapshot();
    return card;
}

QCoro::Task<> HomeRoomResources::openManagedArtifact(ArtifactDescriptorV1 descriptor)
{
    if (!m_preview || !descriptor.canPreview())
        co_return;
    co_await m_preview->openPreview(std::move(descriptor));
}

void HomeRoomResources::closeManagedArtifact(const QString& artifactId)
{
    if (!m_preview)
        return;
    const std::optional<ArtifactDescriptorV1>& selected = m_preview->selected();
    if (selected && selected->artifactId == artifactId)
        m_preview->closePreview();
}

QCoro::Task<> HomeRoomResources::downloadManagedArtifact(ArtifactDescriptorV1 descriptor)
{
    if (!m_preview || !descriptor.canDownload())
        co_return;
    const QPointer<HomeRoomResources> self(this);
    // The descriptor is passed without a move because its mime type and name are needed again for
    // the save panel.
    const ArtifactTransferOutcome outcome = co_await m_preview->downloadOriginal(descriptor);
    if (!self)
        co_return;
    if (!outcome.localPath) {
        // A full disk is not the network's doing; the notice says which it was.
        if (m_showNotice)
            m_showNotice(outcome.storageFault
                             ? storageFaultText(*outcome.storageFault) + QStringLiteral("，文件未能下载")
                             : kDownloadFailedNotice,
                         kNoticeDuration);
        co_return;
    }
    // The server's name is only a suggestion: the save panel offers its base name alone, never
    // a path of folders or a step out of one.
    std::shared_ptr<ImFileDesktop> desktop = m_desktop;
    // The local pointer keeps the desktop alive while the panel is open, even if this object goes
    // with its room. Without a desktop this stays false and the notice says that nothing was
    // saved.
    bool saved = false;
    if (desktop)
        saved = co_await saveImFile(*desktop, *outcome.localPath, descriptor.mime, descriptor.name);
    // `self` is tested first, so `m_showNotice` is not read from a destroyed object; a room closed
    // during the save gets no notice.
    if (self && m_showNotice)
        m_showNotice(saved ? kSavedNotice : kNotSavedNotice, kNoticeDuration);
}

} // namespace vandrel
