#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace vandrel::channels {
class BinaryMessenger;
class ChannelHub;
class MethodChannel;
} // namespace vandrel::channels

namespace vandrel {

class AppDelegate;
class TitleBarButton;
class WindowResizeHandle;

// Remembers where the main window was and how big, so the next start restores it.
class WindowFrameStore {
public:
    // The default file: "window.ini" in the host's configuration folder.
    WindowFrameStore();
    explicit WindowFrameStore(QString filePath);

    const QString& filePath() const { return m_filePath; }

    // None when nothing usable was saved.
    std::optional<QRect> load() const;
    void save(const QRect& frame) const;

private:
    QString m_filePath;
};

// The main window: frameless, with its own title bar (three small window buttons, a band
// where a double click zooms and the background drags the window), the application
// library's views as its content, and the host ends of the channels. Closing it only hides
// it; the library keeps running. Lives as long as the process.
class MainWindow : public QQuickWindow {
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("VandrelAI");
    static inline const QColor kBackground = QColor(252, 252, 252);

    // `delegate` may be none (or another kind of delegate): its install steps are then skipped.
    explicit MainWindow(AppDelegate* delegate = nullptr, WindowFrameStore frameStore = {});
    ~MainWindow() override;

    // The window-load step: runs the application library in this window, notes the platform
    // services, installs the channels and sets the window up. Call once, before showing it.
    void load();

    // Moves and shrinks the title-bar buttons; queued by load() to run after it.
    void layoutWindowControls();
    // Maximised <-> normal.
    void toggleZoom();
    // The window's close action: hides the window, nothing else.
    void performClose();
    // Restores a minimised window, shows, raises and activates it.
    void bringToFront();

    void installDesktopClipboardPasteChannel(channels::BinaryMessenger& messenger);

    // The messenger the channels' host ends use.
    channels::BinaryMessenger& hostMessenger();

    bool imComposerFocused() const { return m_imComposerFocused; }
    channels::MethodChannel* desktopClipboardPasteChannel() const
    {
        return m_desktopClipboardPasteChannel.get();
    }
    // The title-bar buttons in the order close, minimise, zoom.
    const std::array<TitleBarButton*, 3>& titleBarButtons() const { return m_buttons; }
    // Frames of the title-bar buttons in content coordinates.
    std::vector<QRectF> titleBarButtonFrames() const;
    bool isLoaded() const { return m_loaded; }

Q_SIGNALS:
    // A press on the title band's free background started moving the window.
    void systemMoveStarted();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildTitleBar();
    void updateResizeHandles();
    void rememberFrame();
    bool handleDoubleClick(QMouseEvent* event);
    void handlePress(QMouseEvent* event);
    void handleMove(QMouseEvent* event);

    QPointer<AppDelegate> m_delegate;
    WindowFrameStore m_frameStore;
    std::unique_ptr<channels::ChannelHub> m_hub;
    std::unique_ptr<channels::MethodChannel> m_desktopClipboardPasteChannel;
    bool m_imComposerFocused = false;
    bool m_loaded = false;
    bool m_restorable = false;
    // Set while the application is quitting: then a close request really closes.
    bool m_quitting = false;

    QQuickItem* m_overlay = nullptr;
    std::array<TitleBarButton*, 3> m_buttons{};
    std::vector<WindowResizeHandle*> m_resizeHandles;
    int m_hoveredButtons = 0;
    std::optional<QPointF> m_dragPressPosition;
};

} // namespace vandrel
