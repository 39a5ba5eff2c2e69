#pragma once

#include "host/window_frame_store.h"

#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class QKeyEvent;

namespace vandrel::channels {
class BinaryMessenger;
class ChannelHub;
class MethodCall;
class MethodChannel;
class MethodResult;
} // namespace vandrel::channels

namespace vandrel {

class AppDelegate;

// The main window: the application library's views as its content and the host ends of the
// channels. The window manager draws its frame (title, buttons, resizing, snapping, the
// desktop's theme), so the content starts below it and draws no window buttons of its own.
// Closing it only hides it; the library keeps running. Lives as long as the process.
class MainWindow : public QQuickWindow {
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("VandrelAI");
    static inline const QColor kBackground = QColor(252, 252, 252);

    // `delegate` may be none (or another kind of delegate): its install steps are then skipped.
    explicit MainWindow(AppDelegate* delegate = nullptr, WindowFrameStore frameStore = {});
    ~MainWindow() override;

    // Which scene graph the host chose for this window and why, for the library's start log.
    // Set before load().
    void setSceneGraphNote(const QString& note) { m_sceneGraphNote = note.toUtf8(); }

    // The window-load step: runs the application library in this window, notes the platform
    // services, installs the channels and sets the window up. Call once, before showing it.
    void load();

    // The window's close action: hides the window, nothing else.
    void performClose();
    // Restores a minimised window, shows, raises and activates it.
    void bringToFront();

    // The clipboard-paste channel: the library reports with "setComposerFocused" whether one of
    // its composers has the focus; while one has, Ctrl+V with an image on the clipboard goes to
    // it as "pasteImageRequested" and no further. Everything else (text paste included) takes
    // the normal path.
    void installDesktopClipboardPasteChannel(channels::BinaryMessenger& messenger);

    // The messenger the channels' host ends use.
    channels::BinaryMessenger& hostMessenger();

    bool imComposerFocused() const { return m_imComposerFocused; }
    channels::MethodChannel* desktopClipboardPasteChannel() const
    {
        return m_desktopClipboardPasteChannel.get();
    }
    bool isLoaded() const { return m_loaded; }

    static inline const QString kClipboardPasteChannelName =
        QStringLiteral("com.norvane.vandrel/desktop_clipboard_paste");

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rememberFrame();
    // Ctrl+V with an image on the clipboard while a composer of the library has the focus.
    bool isImagePaste(const QKeyEvent& event) const;
    static QCoro::Task<channels::MethodResult> answerClipboardPasteCall(QPointer<MainWindow> self,
                                                                        channels::MethodCall call);

    QPointer<AppDelegate> m_delegate;
    WindowFrameStore m_frameStore;
    std::unique_ptr<channels::ChannelHub> m_hub;
    std::unique_ptr<channels::MethodChannel> m_desktopClipboardPasteChannel;
    QByteArray m_sceneGraphNote;
    bool m_imComposerFocused = false;
    bool m_loaded = false;
    bool m_restorable = false;
    // Set while the application is quitting: then a close request really closes.
    bool m_quitting = false;
};

} // namespace vandrel
