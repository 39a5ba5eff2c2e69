#pragma once

#include "records/artifact/artifact_records.h"
#include "records/artifact/artifact_transfer_snapshots.h"
#include "state/filecache/im_file_cache_access.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ArtifactPreviewController;
class ImFileDesktop;
class ImVoiceMessageApi;
class RoomChatController;

// What the file card of a managed artifact in a room message shows.
struct ManagedArtifactCard {
    // "artifact-file-card-" followed by the artifact id.
    QString key;
    ArtifactDescriptorV1 descriptor;
    // Only while this artifact is the one selected for preview.
    std::optional<ArtifactPreviewSnapshot> preview;
    ArtifactDownloadSnapshot download;
    bool previewable = false;
    bool downloadable = false;

    friend bool operator==(const ManagedArtifactCard&, const ManagedArtifactCard&) = default;
};

// The key of an artifact's file card.
QString artifactFileCardKey(const QString& artifactId);

// What a room screen needs besides its room controller: the identity's IM file cache (only while
// the device workspace holds one) and, where the service lets the room's managed files be read,
// the artifact preview of the room with its file cards, preview and download. Made by the home
// page with the room's controller and owned by it (a child), so it goes when the room closes.
class HomeRoomResources final : public QObject {
    Q_OBJECT
public:
    static inline const QString kDownloadFailedNotice = QStringLiteral("下载失败，请检查权限或网络后重试");
    static inline const QString kSavedNotice = QStringLiteral("文件已保存");
    static inline const QString kNotSavedNotice = QStringLiteral("未保存文件");
    static constexpr std::chrono::milliseconds kNoticeDuration{4000};

    using ShowNotice = std::function<void(const QString& text, std::chrono::milliseconds duration)>;

    // Takes `preview` (may be null); `desktop` offers the save panel.
    HomeRoomResources(RoomChatController* controller, std::optional<ImFileCacheAccess> fileCache,
                      std::unique_ptr<ArtifactPreviewController> preview,
                      std::shared_ptr<ImFileDesktop> desktop, ShowNotice showNotice);
    ~HomeRoomResources() override;

    // The resources of a room controller the home page made; null for any other.
    static HomeRoomResources* of(const RoomChatController* controller);

    const std::optional<ImFileCacheAccess>& fileCache() const { return m_fileCache; }
    ArtifactPreviewController* previewController() const { return m_preview.get(); }
    // What the room's file cards and voice bubbles use besides the cache: the desktop's file
    // actions, and the service's transcripts and listen reports of voice messages.
    const std::shared_ptr<ImFileDesktop>& fileDesktop() const { return m_desktop; }
    void setVoiceApi(std::shared_ptr<ImVoiceMessageApi> api) { m_voiceApi = std::move(api); }
    const std::shared_ptr<ImVoiceMessageApi>& voiceApi() const { return m_voiceApi; }
    // The host's reader window for a message's text: true when it showed the text. Unset where
    // the home page has no reader.
    using ShowLargeText = std::function<QCoro::Task<bool>(QString text)>;
    void setLargeTextReader(ShowLargeText show) { m_showLargeText = std::move(show); }
    const ShowLargeText& largeTextReader() const { return m_showLargeText; }

    // The card of `descriptor`; none without a preview controller, where no card is offered.
    std::optional<ManagedArtifactCard> managedArtifactCard(const ArtifactDescriptorV1& descriptor) const;
    // Selects the artifact and prepares its preview (the preview page shows the controller's
    // state); nothing without a preview controller.
    QCoro::Task<> openManagedArtifact(ArtifactDescriptorV1 descriptor);
    // The preview page closed: the preview ends unless another artifact was selected meanwhile.
    void closeManagedArtifact(const QString& artifactId);
    // Downloads the original and offers to save it, with the notice of how that went.
    QCoro::Task<> downloadManagedArtifact(ArtifactDescriptorV1 descriptor);

Q_SIGNALS:
    // A card's state may have changed.
    void changed();

private:
    std::optional<ImFileCacheAccess> m_fileCache;
    std::unique_ptr<ArtifactPreviewController> m_preview;
    std::shared_ptr<ImFileDesktop> m_desktop;
    ShowNotice m_showNotice;
    std::shared_ptr<ImVoiceMessageApi> m_voiceApi;
    ShowLargeText m_showLargeText;
};

} // namespace vandrel
