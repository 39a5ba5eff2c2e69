#include "host/main_window.h"

#include "host/app_delegate.h"
#include "host/image_paste_key.h"
#include "host/platform_services.h"
#include "host/window_geometry.h"

#include "app_entry.h"
#include "channels/channel_hub.h"
#include "channels/method_channel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QStandardPaths>

#include <cstdio>

namespace vandrel {

namespace {

// The start-up benchmark times the program by this line; only printed when it asks.
void printFirstFrameMarker()
{
    std::fputs("vandrel: first frame\n", stdout);
    std::fflush(stdout);
}

} // namespace

MainWindow::MainWindow(AppDelegate* delegate, WindowFrameStore frameStore)
    : m_delegate(delegate)
    , m_frameStore(std::move(frameStore))
    , m_hub(std::make_unique<channels::ChannelHub>())
{
    setFlags(flags() | Qt::Window);
    // Printed straight from the render thread, so a busy UI thread cannot delay it.
    if (qEnvironmentVariableIntValue("VANDREL_REPORT_FIRST_FRAME") == 1)
        connect(this, &QQuickWindow::frameSwapped, this, &printFirstFrameMarker,
                Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::rememberFrame);
    // Qt quits by asking every window to close first and gives up when one refuses; we
    // refuse ordinary closes, so we have to know when a close is part of quitting.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // Qt's own dialogs keep the part they draw as a child of the window. Destroyed with it while a
    // screen reader listens, that part's items announce themselves shown again on their way out
    // and Qt 6.4 falls over one already gone. They stay for the rest of the process instead, out
    // of the window's object tree; their items leave the scene with it, hidden.
    static QObjectList* const keptToTheEnd = new QObjectList;
    const QObjectList mine = children();
    for (QObject* child : mine) {
        if (child->inherits("QQuickPopup")) {
            child->setParent(nullptr);
            keptToTheEnd->append(child);
        }
    }
}

channels::BinaryMessenger& MainWindow::hostMessenger() { return m_hub->hostEnd(); }

void MainWindow::load()
{
    if (m_loaded)
        return;
    m_loaded = true;

    // 1. The content: the application library runs in this window from now on.
    const VandrelEngineHandle handle{this, &m_hub->libraryEnd(),
                                     m_sceneGraphNote.isEmpty() ? nullptr : m_sceneGraphNote.constData()};
    vandrelAppMain(&handle);

    // 2. The platform services, into the start-up notes.
    PlatformServices::noteAtStartup();

    // 3. The delegate's channels; without our delegate there is nobody to hold them.
    if (m_delegate) {
        m_delegate->installPushChannel(hostMessenger());
        m_delegate->installDesktopStatusChannel(hostMessenger());
        m_delegate->installLargeTextReaderChannel(hostMessenger());
        m_delegate->installUpdateChannel(hostMessenger());
    }

    // 4. The window's own channel.
    installDesktopClipboardPasteChannel(hostMessenger());

    // 6. The size as loaded or restored.
    if (const std::optional<QRect> restored = m_frameStore.load()) {
        bool onScreen = false;
        for (QScreen* s : QGuiApplication::screens())
            onScreen = onScreen || s->availableGeometry().intersects(*restored);
        if (onScreen)
            setGeometry(*restored);
        else
            resize(restored->size());
    }
    const QSize noted = size();

    // 7.
    setMinimumSize(window_geometry::kMinimumContentSize);
    m_restorable = true;

    // 8. The title shows in the window manager's frame, which holds the window buttons.
    setTitle(kTitle);
    setColor(kBackground);

    // 9. A size below the minimum becomes the default, centred.
    if (const std::optional<QSize> size = window_geometry::initialContentSize(noted)) {
        resize(*size);
        if (QScreen* s = screen()) {
            QRect frame(QPoint(), *size);
            frame.moveCenter(s->availableGeometry().center());
            setPosition(frame.topLeft());
        }
    }
}

void MainWindow::installDesktopClipboardPasteChannel(channels::BinaryMessenger& messenger)
{
    m_desktopClipboardPasteChannel =
        std::make_unique<channels::MethodChannel>(messenger, kClipboardPasteChannelName);
    const QPointer<MainWindow> self(this);
    m_desktopClipboardPasteChannel->setMethodCallHandler(
        [self](channels::MethodCall call) { return answerClipboardPasteCall(self, std::move(call)); });
}

QCoro::Task<channels::MethodResult> MainWindow::answerClipboardPasteCall(QPointer<MainWindow> self,
                                                                         channels::MethodCall call)
{
    if (call.method() != QLatin1String("setComposerFocused"))
        co_return channels::MethodResult::notImplemented();
    const channels::ChannelValue& focused = call.arguments().value(QStringLiteral("focused"));
    if (!focused.isBool())
        co_return channels::MethodResult::error(QStringLiteral("invalid_composer_focus"),
                                                QStringLiteral("focused must be a boolean"));
    if (self)
        self->m_imComposerFocused = focused.toBool();
    co_return channels::MethodResult::success();
}

bool MainWindow::isImagePaste(const QKeyEvent& event) const
{
    return isImagePasteShortcut(event.isAutoRepeat(), m_imComposerFocused, event.modifiers(), event.key(),
                                [] {
                                    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                                    return data && data->hasImage();
                                });
}

bool MainWindow::event(QEvent* event)
{
    // The shortcut check comes first: claimed there, no shortcut of the views takes the keys.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isImagePaste(*key)) {
            key->accept();
            if (event->type() == QEvent::KeyPress) {
                qInfo("[desktop_clipboard] image paste shortcut focused=true");
                if (m_desktopClipboardPasteChannel) {
                    try {
                        m_desktopClipboardPasteChannel->notify(QStringLiteral("pasteImageRequested"));
                    } catch (const std::exception&) {
                        // A call without arguments always encodes; nothing may escape into Qt.
                    }
                }
            }
            return true;
        }
    }
    return QQuickWindow::event(event);
}

void MainWindow::performClose()
{
    rememberFrame();
    hide();
}

void MainWindow::bringToFront()
{
    if (windowStates() & Qt::WindowMinimized)
        setWindowStates(windowStates() & ~Qt::WindowMinimized);
    show();
    raise();
    requestActivate();
}

void MainWindow::rememberFrame()
{
    if (!m_restorable
        || (windowStates() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        return;
    m_frameStore.save(geometry());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit) {
        m_quitting = true;
        // If another window stops the quit, the next close is an ordinary one again.
        QMetaObject::invokeMethod(
            this, [this] { m_quitting = false; }, Qt::QueuedConnection);
    }
    return QQuickWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_quitting) {
        rememberFrame();
        QQuickWindow::closeEvent(event);
        return;
    }
    // Closing hides the window; the library and its channels go on running.
    event->ignore();
    performClose();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    rememberFrame();
    QQuickWindow::hideEvent(event);
}

} // namespace vandrel

// Compiled here so each class links on its own; tests take only the parts they use.
#include "moc_main_window.cpp"
