#pragma once

#include "records/im/im_file_picker.h"
#include "records/im/local_file.h"
#include "state/composer/draft_image_files.h"
#include "state/filecache/im_file_cache_access.h"
#include "ui/room/room_composer_session.h"
#include "ui/room/room_image_drag.h"
#include "ui/room/room_media_context.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ComposerKeyEvent;
class ImScreenCapturer;
class RoomChatController;
class TransientNotice;
class VoiceMessageController;
struct VoiceMessageRecording;

// What the image paste reads of the system clipboard: the image as encoded bytes (empty when
// it holds none) and the local files it names. Either may throw; a failure counts as nothing.
struct RoomClipboardSource {
    std::function<QByteArray()> imageBytes;
    std::function<QStringList()> filePaths;

    // The application's clipboard.
    static RoomClipboardSource system();
};

// Every way a file or an image enters a room from its page. Images that are pasted or
// captured become inline images of the draft, always as files of the application's own (they
// are deleted whenever they do not end up in the composer); files dropped on the page or picked,
// and voice recordings, are queued at once as file messages on the room's controller.
//
// Each flow runs on the UI thread, one at a time of its kind (paste, capture), and checks after
// every wait that the page is still there and, where it matters, still shows the room it
// started for; a flow that finds it stale deletes what it made and ends without a notice.
// The page's voice recorder belongs here too: a recording remembers the room it was started
// in, and one handed over for another room, or after the page went, is deleted unsent.
class RoomAttachments : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Inputs from the page.
    // The RoomChatController shown (typed as an object, as the page gives it).
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY inputsChanged)
    Q_PROPERTY(vandrel::RoomComposerSession* composer READ composer WRITE setComposer NOTIFY inputsChanged)
    // The room's display title, for the drop overlay.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY inputsChanged)
    // The composer's text field has the keyboard focus (reported to the host's paste).
    Q_PROPERTY(bool composerFocused READ composerFocused WRITE setComposerFocused NOTIFY inputsChanged)
    // The mention panel takes Ctrl+V's text; no image paste while it shows.
    Q_PROPERTY(bool mentionPanelOpen READ mentionPanelOpen WRITE setMentionPanelOpen NOTIFY inputsChanged)
    // The page records voice messages (where the machine can).
    Q_PROPERTY(bool offersVoice READ offersVoice WRITE setOffersVoice NOTIFY inputsChanged)
    // An item of the page's window, for the file dialog.
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY inputsChanged)
    // The AppLifecycleAdapter of the page: a window hidden, minimised or left for another
    // program cancels a recording.
    Q_PROPERTY(QObject* lifecycle READ lifecycle WRITE setLifecycle NOTIFY inputsChanged)

    // What the page shows.
    Q_PROPERTY(bool dropHover READ dropHover NOTIFY stateChanged)
    Q_PROPERTY(QString dropTitle READ dropTitle NOTIFY inputsChanged)
    Q_PROPERTY(bool pasteBusy READ pasteBusy NOTIFY stateChanged)
    Q_PROPERTY(bool capturing READ capturing NOTIFY stateChanged)
    // The page's VoiceMessageController (none where this machine cannot record voice).
    Q_PROPERTY(QObject* voiceRecorder READ voiceRecorderObject NOTIFY voiceRecorderChanged)
    // The page's media context (the room's file cache) and whether messages are being selected,
    // for room images dragged into the composer.
    Q_PROPERTY(vandrel::RoomMediaContext* media READ media WRITE setMedia NOTIFY inputsChanged)
    Q_PROPERTY(bool selecting READ selecting WRITE setSelecting NOTIFY inputsChanged)
    // The composer's hint while a room image hovers over it: "", "accept", "reject" or "busy".
    Q_PROPERTY(QString imageDropHint READ imageDropHint NOTIFY stateChanged)
    Q_PROPERTY(bool imageDropBusy READ imageDropBusy NOTIFY stateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The notice reports a failure (drawn red).
    Q_PROPERTY(bool noticeError READ noticeError NOTIFY noticeChanged)

public:
    static inline const QString kFullNotice = QStringLiteral("一条消息最多 9 张图片，请分多条发送");
    static inline const QString kPasteFailedNotice = QStringLiteral("图片读取失败，请重试");
    static inline const QString kVoiceFailedNotice = QStringLiteral("录音失败，请重试");
    static inline const QString kDefaultDropTitle = QStringLiteral("本会话");
    static constexpr qsizetype kImageLimit = 9;
    static constexpr double kDefaultAspect = 1.6;

    explicit RoomAttachments(QObject* parent = nullptr);
    ~RoomAttachments() override;

    RoomChatController* controller() const { return m_controller; }
    QObject* controllerObject() const;
    void setControllerObject(QObject* controller);
    void setController(RoomChatController* controller);
    RoomComposerSession* composer() const { return m_composer; }
    void setComposer(RoomComposerSession* composer);
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    bool composerFocused() const { return m_composerFocused; }
    void setComposerFocused(bool focused);
    bool mentionPanelOpen() const { return m_mentionPanelOpen; }
    void setMentionPanelOpen(bool open);
    QQuickItem* context() const { return m_context; }
    bool offersVoice() const { return m_offersVoice; }
    void setOffersVoice(bool offers);
    void setContext(QQuickItem* context);
    QObject* lifecycle() const { return m_lifecycle; }
    void setLifecycle(QObject* lifecycle);

    RoomMediaContext* media() const { return m_media; }
    void setMedia(RoomMediaContext* media);
    bool selecting() const { return m_selecting; }
    void setSelecting(bool selecting);
    QString imageDropHint() const;
    bool imageDropBusy() const { return m_imageDropToken != 0; }

    bool dropHover() const { return m_dropHover; }
    QString dropTitle() const;
    bool pasteBusy() const { return m_pasteBusy; }
    bool capturing() const { return m_capturing; }
    VoiceMessageController* voiceRecorder() const;
    QObject* voiceRecorderObject() const;
    QString notice() const;
    bool noticeError() const { return m_noticeError; }

    // Test seams: where the clipboard, the file panel, the screenshot, the recorder and the
    // image files come from.
    void setClipboardSource(RoomClipboardSource source);
    void setFilePanel(ImOpenFilesPanel panel);
    void setScreenCapturer(std::unique_ptr<ImScreenCapturer> capturer);
    void setVoiceRecorder(std::unique_ptr<VoiceMessageController> recorder);
    void setDraftImageSettings(DraftImageFileSettings settings);

    // The composer's paste command: an image on the clipboard goes into the draft; otherwise
    // pasteTextRequested asks the field to paste the text.
    Q_INVOKABLE void paste();
    // The composer's key hook: Ctrl+V and Shift+Insert paste through paste(); Escape while
    // recording cancels the recording. True (and the event accepted) when taken.
    Q_INVOKABLE bool keyPreview(vandrel::ComposerKeyEvent* event);
    // The page's drop target.
    Q_INVOKABLE void dragEntered();
    Q_INVOKABLE void dragExited();
    Q_INVOKABLE void drop(const QList<QUrl>& urls);
    // A room image dragged over the composer (its RoomImageDragRef as a map), away, dropped.
    Q_INVOKABLE bool canAcceptRoomImageDrop(const QVariantMap& ref) const;
    Q_INVOKABLE void roomImageDragEntered(const QVariantMap& ref);
    Q_INVOKABLE void roomImageDragExited();
    Q_INVOKABLE void dropRoomImage(const QVariantMap& ref);
    // The composer's attach and screenshot buttons.
    Q_INVOKABLE void pickFiles();
    Q_INVOKABLE void captureScreenshot();
    // A recording the composer stopped.
    Q_INVOKABLE void queueVoiceRecording(const QString& path, qint64 durationMs);
    // The page goes: the recording is cancelled, nothing is shown any more and flows still
    // running delete what they made.
    Q_INVOKABLE void dispose();

    // True when the paste was taken (an image staged or a notice shown); false when the
    // clipboard holds no usable image and the text should be pasted.
    QCoro::Task<bool> handlePasteIntent();
    // Puts an image file of the application's own into the draft at the caret; the file is
    // deleted when it does not get there. `stillValid` is asked again after every wait.
    QCoro::Task<bool> stageOwnedDraftImage(LocalFile file, std::function<bool()> stillValid = {});
    QCoro::Task<> handleDrop(QList<QUrl> urls);
    // The image of `ref` while it may still be added: the page shown on the desktop, nothing
    // selected or sending, the room usable and still the one of `ref`, the row a sent image
    // message, and (when given) the same file as when the drop began.
    std::optional<ImFileMeta> freshRoomImage(const RoomImageDragRef& ref,
                                             const std::optional<QString>& expectedFingerprint) const;
    QCoro::Task<> acceptRoomImageDrop(RoomImageDragRef ref);
    QCoro::Task<> addRoomImage(RoomImageDragRef ref, ImFileMeta meta, ImFileCacheAccess cache);
    QCoro::Task<> enqueueGatedFiles(QList<LocalFile> files);
    QCoro::Task<> pickDesktopFiles();
    QCoro::Task<> captureDesktopScreenshot();
    void queueRecording(const VoiceMessageRecording& recording);
    // Queues one file message, showing the controller's refusal.
    bool queueFileWithFeedback(const LocalFile& file);
    // The notice hook of the recorder.
    void showVoiceNotice(const QString& text);

    // The room a running recording was started in (tests).
    RoomChatController* recordingRoom() const { return m_recordingRoom; }

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();
    void voiceRecorderChanged();
    void noticeChanged();
    // No image was taken: the field pastes the clipboard's text as it would by itself.
    void pasteTextRequested();
    // A dragged room image went into the draft: the composer takes the focus.
    void composerFocusRequested();

private:
    bool connectedRoom() const;
    bool usableRoom() const;
    bool composerFull() const;
    void showNotice(const QString& text, bool error = false);
    void setPasteBusy(bool busy);
    void setCapturing(bool capturing);
    void setImageDropToken(quint64 token);
    void onVoicePhase();
    void bindPasteBridge();
    void reportPasteFocus();
    void ensureVoiceRecorder();
    void dropRecorder();
    ImScreenCapturer& screenCapturer();
    QCoro::Task<> runPaste();
    QCoro::Task<> runVoiceCancel(QPointer<VoiceMessageController> recorder);

    QPointer<RoomChatController> m_controller;
    QPointer<RoomComposerSession> m_composer;
    QPointer<RoomMediaContext> m_media;
    bool m_selecting = false;
    // The drop holding the busy mark; 0 when none runs. Only that drop clears it.
    quint64 m_imageDropToken = 0;
    quint64 m_lastImageDropToken = 0;
    // A room image hovers over the composer; the "full" notice was shown during this hover.
    std::optional<RoomImageDragRef> m_imageDragHover;
    bool m_fullNoticeShownThisHover = false;
    QPointer<QQuickItem> m_context;
    QPointer<QObject> m_lifecycle;
    QMetaObject::Connection m_lifecycleSubscription;
    QString m_title;
    bool m_composerFocused = false;
    bool m_mentionPanelOpen = false;
    bool m_offersVoice = false;
    bool m_dropHover = false;
    bool m_pasteBusy = false;
    bool m_capturing = false;
    bool m_disposed = false;
    bool m_noticeError = false;
    quint64 m_noticesShown = 0;
    bool m_pasteBound = false;
    TransientNotice* m_notice = nullptr;
    RoomClipboardSource m_clipboard;
    ImOpenFilesPanel m_filePanel;
    std::unique_ptr<ImScreenCapturer> m_capturer;
    std::unique_ptr<VoiceMessageController> m_recorder;
    bool m_recorderMade = false;
    QPointer<RoomChatController> m_recordingRoom;
    DraftImageFileSettings m_draftSettings;
};

// The width over the height of the image at `path`, read from its header on the thread pool;
// none when it cannot be read or has no area.
QCoro::Task<std::optional<double>> resolveRoomImageAspect(QString path);

} // namespace vandrel
