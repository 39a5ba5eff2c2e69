#pragma once

#include "records/im/im_file_records.h"
#include "records/im/im_message.h"
#include "state/filecache/im_file_cache_access.h"
#include "state/room/room_chat_rows.h"
#include "ui/artifact/mpv_artifact_player.h"
#include "ui/room/room_voice_playback.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ImFileDesktop;
class RoomChatController;
class RoomMessageListModel;

// What the media bodies of one room page share: the identity's file cache and the desktop's
// file actions, the voice players' factory, and the page's voice state of the room it shows
// (which voices were heard here, which transcripts are open, fetched, on their way or failed).
// The room page owns it and tells it which room it shows; a switch of room forgets the voice
// state and stops the voice that plays.
class RoomMediaContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A room page's media context belongs to its page")
    Q_PROPERTY(bool hasFileCache READ hasFileCache NOTIFY fileCacheChanged)
    // The page's side of dragging its images into the composer: it sits in the desktop shell,
    // nothing is selected, sending or being added. The page keeps it current.
    Q_PROPERTY(bool imageDragOffered READ imageDragOffered WRITE setImageDragOffered NOTIFY imageDragChanged)
    // The page's notice as it stands, for the image preview and the video player to show over
    // their veil, which hides the page's own while they are open. The page keeps it current.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool noticeError READ noticeError NOTIFY noticeChanged)
    // Whether an open preview or player shows the notice now: the page then hides its own,
    // which would show through their veil as a second copy.
    Q_PROPERTY(bool noticeShownOver READ noticeShownOver NOTIFY noticeShownOverChanged)

public:
    using FetchTranscript = std::function<QCoro::Task<std::optional<ImVoiceTranscript>>(qint64 messageId)>;
    // Completes once the service confirmed the listen; fails otherwise.
    using MarkListened = std::function<QCoro::Task<>(qint64 messageId)>;

    explicit RoomMediaContext(QObject* parent = nullptr);
    ~RoomMediaContext() override;

    // Inputs.
    void setFileCache(std::optional<ImFileCacheAccess> cache);
    const std::optional<ImFileCacheAccess>& fileCache() const { return m_fileCache; }
    bool hasFileCache() const { return m_fileCache.has_value() && m_fileCache->cache() != nullptr; }
    void setFileDesktop(std::shared_ptr<ImFileDesktop> desktop) { m_desktop = std::move(desktop); }
    void setVoiceService(FetchTranscript fetchTranscript, MarkListened markListened);
    void setPlaybackFactory(RoomVoicePlaybackFactory factory) { m_playbackFactory = std::move(factory); }
    std::unique_ptr<RoomVoicePlayback> makePlayback() const;
    // The video cards' and the video player's players: libmpv's unless a test gives others.
    using VideoPlayerFactory = std::function<std::unique_ptr<ArtifactMediaPlayer>(const MpvPlayerSettings&)>;
    void setVideoPlayerFactory(VideoPlayerFactory factory) { m_videoPlayerFactory = std::move(factory); }
    std::unique_ptr<ArtifactMediaPlayer> makeVideoPlayer(const MpvPlayerSettings& settings) const;
    // Whether the media runtime can play; the process-wide availability unless a test decides.
    void setMediaRuntimeAvailableForTesting(std::optional<bool> available) { m_runtimeOverride = available; }
    bool mediaRuntimeAvailable() const;
    // The room shown and the page's rows; a new room forgets the voice state.
    void setRoom(RoomChatController* controller, const RoomMessageListModel* rows);
    // The video player's "下载" and "用系统打开": the file through the cache, then the save
    // panel or the system's application. False when there is no file cache.
    bool hasVideoFileActions() const { return hasFileCache() && m_desktop != nullptr; }
    QCoro::Task<> saveVideo(ImFileMeta meta);
    QCoro::Task<> openVideoExternally(ImFileMeta meta);
    // The room's rows changed: the voice state of recalled messages goes.
    void roomChanged();
    // The video player's "转发": the page says whether a row may be forwarded now and forwards
    // it (the room picker opens); without them the player offers no forwarding.
    using CanForwardRow = std::function<bool(const RoomChatRow& row)>;
    using ForwardRow = std::function<void(const RoomChatRow& row)>;
    void setForwarding(CanForwardRow canForward, ForwardRow forward);
    bool offersForwardOfSeq(qint64 seq) const;
    void forwardSeq(qint64 seq);

    // The file of a message: the cached copy, else downloaded; none when neither works.
    QCoro::Task<std::optional<QString>> obtainLocalFile(ImFileMeta meta) const;
    // Opens a local file through the desktop (a file that could run is only revealed).
    QCoro::Task<> openLocalFile(QString path, QString mime) const;
    // The image bubble's save: the file through the cache, then the desktop's save panel.
    Q_INVOKABLE void saveFile(const QVariantMap& meta);
    // Where the saves of the image preview's "保存" and the video player's "下载" tell how they
    // went, as the room's other file saves do: "文件已保存", "未保存文件" when the panel was
    // cancelled, "下载失败，请检查权限或网络后重试" (an error) when the file did not come.
    using ShowNotice = std::function<void(const QString& text, bool error)>;
    void setShowNotice(ShowNotice show) { m_showNotice = std::move(show); }
    QString notice() const { return m_notice; }
    bool noticeError() const { return m_noticeError; }
    void setPageNotice(const QString& text, bool error);
    bool noticeShownOver() const { return !m_noticeLayers.isEmpty(); }
    // A preview or player says whether it stands open showing the notice; one destroyed while
    // open counts no more.
    Q_INVOKABLE void setNoticeLayer(QObject* layer, bool shown);

    bool imageDragOffered() const { return m_imageDragOffered; }
    void setImageDragOffered(bool offered);
    // The drag reference of the image of `seq` (a RoomImageDragRef as a map), empty where the
    // page, the room or the row does not allow the drag.
    Q_INVOKABLE QVariantMap imageDragRefOf(qint64 seq) const;

    // The page's voice state.
    std::optional<RoomChatRow> rowOfSeq(qint64 seq) const;
    bool canFetchVoiceTranscript(const RoomChatRow& row) const;
    std::optional<ImVoiceTranscript> voiceTranscriptFor(const RoomChatRow& row) const;
    bool voiceNeedsLocalListen(const RoomChatRow& row) const;
    bool transcriptExpanded(qint64 key) const { return m_expanded.contains(key); }
    bool transcriptFetching(qint64 key) const { return m_inFlight.contains(key); }
    bool transcriptFailed(qint64 key) const { return m_failed.contains(key); }
    void markVoiceListened(const RoomChatRow& row);
    QCoro::Task<> toggleVoiceTranscript(RoomChatRow row);
    QCoro::Task<> requestVoiceTranscript(RoomChatRow row, qint64 key, bool force);
    // The message action that opens or closes a voice's transcript, by the row's seq.
    Q_INVOKABLE void toggleVoiceTranscriptOfSeq(qint64 seq);
    // Whether the message actions offer the transcript for the row of `seq`.
    Q_INVOKABLE bool offersVoiceTranscript(qint64 seq) const;
    int transcriptFetches() const { return m_fetches; }

    // Stops the voice that plays anywhere in the program (the room page calls it when the
    // application leaves the foreground, the page goes inactive, switches rooms or closes).
    static void stopActiveVoice();

Q_SIGNALS:
    void fileCacheChanged();
    void imageDragChanged();
    void noticeChanged();
    void noticeShownOverChanged();
    // Some voice state changed: the bubbles look again.
    void voiceStateChanged();

private:
    void clearVoiceState();
    bool currentRoom(quint64 generation) const;
    bool isRecalled(const RoomChatRow& row) const;
    QCoro::Task<> reportListened(qint64 messageId);
    QCoro::Task<> saveFileNow(ImFileMeta meta);

    std::optional<ImFileCacheAccess> m_fileCache;
    std::shared_ptr<ImFileDesktop> m_desktop;
    FetchTranscript m_fetchTranscript;
    MarkListened m_markListened;
    RoomVoicePlaybackFactory m_playbackFactory;
    VideoPlayerFactory m_videoPlayerFactory;
    ShowNotice m_showNotice;
    QString m_notice;
    bool m_noticeError = false;
    QSet<QObject*> m_noticeLayers;
    CanForwardRow m_canForward;
    ForwardRow m_forward;
    std::optional<bool> m_runtimeOverride;
    bool m_imageDragOffered = false;
    QPointer<RoomChatController> m_room;
    // Raised by every change of room: a fetch of the room before stores nothing.
    quint64 m_roomGeneration = 0;
    QPointer<const QObject> m_rowsObject;
    const RoomMessageListModel* m_rows = nullptr;
    bool m_disposed = false;

    QSet<qint64> m_listenedHere;
    QSet<qint64> m_expanded;
    QHash<qint64, ImVoiceTranscript> m_fetched;
    QSet<qint64> m_requested;
    QSet<qint64> m_inFlight;
    QSet<qint64> m_failed;
    int m_fetches = 0;
};

} // namespace vandrel
