#include "host/main_window.h"

#include "host/app_delegate.h"
#include "host/platform_services.h"
#include "host/window_decorations.h"
#include "host/window_geometry.h"

#include "app_entry.h"
#include "channels/channel_hub.h"
#include "channels/method_channel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyleHints>

#include <cstdio>

namespace vandrel {

namespace {

// Where AppKit puts its standard buttons before our layout moves them: 20 apart, near the
// top-left corner.
constexpr qreal kButtonStartX = 7;
constexpr qreal kButtonSpacing = 20;
constexpr qreal kButtonStartY = 3;
// How far into the window an edge can be grabbed to resize it.
constexpr qreal kResizeBorder = 5;
constexpr qreal kResizeCorner = 10;
// Above everything the library shows.
constexpr qreal kOverlayZ = 1e6;
// The frame store's key in its settings file.
const QString kFrameKey = QStringLiteral("mainWindow/frame");

// The start-up benchmark times the program by this line; only printed when it asks.
void printFirstFrameMarker()
{
    std::fputs("vandrel: first frame\n", stdout);
    std::fflush(stdout);
}

} // namespace

WindowFrameStore::WindowFrameStore()
    : WindowFrameStore(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                       + QStringLiteral("/window.ini"))
{
}

WindowFrameStore::WindowFrameStore(QString filePath)
    : m_filePath(std::move(filePath))
{
}

std::optional<QRect> WindowFrameStore::load() const
{
    const QSettings settings(m_filePath, QSettings::IniFormat);
    const QRect frame = settings.value(kFrameKey).toRect();
    if (!frame.isValid())
        return std::nullopt;
    return frame;
}

void WindowFrameStore::save(const QRect& frame) const
{
    if (!frame.isValid())
        return;
    // QSettings writes through a temporary file and renames it into place.
    QSettings settings(m_filePath, QSettings::IniFormat);
    settings.setValue(kFrameKey, frame);
    settings.sync();
}

MainWindow::MainWindow(AppDelegate* delegate, WindowFrameStore frameStore)
    : m_delegate(delegate)
    , m_frameStore(std::move(frameStore))
    , m_hub(std::make_unique<channels::ChannelHub>())
{
    setFlags(flags() | Qt::Window | Qt::FramelessWindowHint);
    buildTitleBar();
    // Printed straight from the render thread, so a busy UI thread cannot delay it.
    if (qEnvironmentVariableIntValue("VANDREL_REPORT_FIRST_FRAME") == 1)
        connect(this, &QQuickWindow::frameSwapped, this, &printFirstFrameMarker,
                Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::rememberFrame);
    // Qt quits by asking every window to close first and gives up when one refuses; we
    // refuse ordinary closes, so we have to know when a close is part of quitting.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() = default;

channels::BinaryMessenger& MainWindow::hostMessenger() { return m_hub->hostEnd(); }

void MainWindow::buildTitleBar()
{
    QQuickItem* content = contentItem();
    m_overlay = new QQuickItem(content);
    m_overlay->setZ(kOverlayZ);
    const auto fit = [this, content] {
        m_overlay->setSize(content->size());
        updateResizeHandles();
    };
    connect(content, &QQuickItem::widthChanged, this, fit);
    connect(content, &QQuickItem::heightChanged, this, fit);

    const TitleBarButton::Kind kinds[] = {TitleBarButton::Kind::close, TitleBarButton::Kind::minimise,
                                          TitleBarButton::Kind::zoom};
    for (int i = 0; i < 3; ++i) {
        auto* button = new TitleBarButton(kinds[i], m_overlay);
        button->setPosition(QPointF(kButtonStartX + i * kButtonSpacing, kButtonStartY));
        connect(button, &TitleBarButton::hoveredChanged, this, [this](bool hovered) {
            m_hoveredButtons = qMax(0, m_hoveredButtons + (hovered ? 1 : -1));
            for (TitleBarButton* b : m_buttons)
                b->setGlyphsShown(m_hoveredButtons > 0);
        });
        m_buttons[i] = button;
    }
    connect(m_buttons[0], &TitleBarButton::clicked, this, &MainWindow::performClose);
    connect(m_buttons[1], &TitleBarButton::clicked, this, &QWindow::showMinimized);
    connect(m_buttons[2], &TitleBarButton::clicked, this, &MainWindow::toggleZoom);

    const Qt::Edges edges[] = {Qt::LeftEdge,
                               Qt::RightEdge,
                               Qt::TopEdge,
                               Qt::BottomEdge,
                               Qt::TopEdge | Qt::LeftEdge,
                               Qt::TopEdge | Qt::RightEdge,
                               Qt::BottomEdge | Qt::LeftEdge,
                               Qt::BottomEdge | Qt::RightEdge};
    for (Qt::Edges e : edges)
        m_resizeHandles.push_back(new WindowResizeHandle(e, m_overlay));
    updateResizeHandles();
}

void MainWindow::updateResizeHandles()
{
    const qreal w = m_overlay ? m_overlay->width() : 0;
    const qreal h = m_overlay ? m_overlay->height() : 0;
    // A maximised or full-screen window has no edges to drag.
    const bool resizable = !(windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    for (WindowResizeHandle* handle : m_resizeHandles) {
        const Qt::Edges e = handle->edges();
        const bool corner = (e & (Qt::LeftEdge | Qt::RightEdge)) && (e & (Qt::TopEdge | Qt::BottomEdge));
        QRectF r;
        if (corner) {
            r.setSize(QSizeF(kResizeCorner, kResizeCorner));
            r.moveLeft(e & Qt::LeftEdge ? 0 : w - kResizeCorner);
            r.moveTop(e & Qt::TopEdge ? 0 : h - kResizeCorner);
        } else if (e & (Qt::LeftEdge | Qt::RightEdge)) {
            r = QRectF(e & Qt::LeftEdge ? 0 : w - kResizeBorder, kResizeCorner, kResizeBorder,
                       qMax<qreal>(0, h - 2 * kResizeCorner));
        } else {
            r = QRectF(kResizeCorner, e & Qt::TopEdge ? 0 : h - kResizeBorder,
                       qMax<qreal>(0, w - 2 * kResizeCorner), kResizeBorder);
        }
        handle->setPosition(r.topLeft());
        handle->setSize(r.size());
        handle->setVisible(resizable);
    }
}

void MainWindow::load()
{
    if (m_loaded)
        return;
    m_loaded = true;

    // 1. The content: the application library runs in this window from now on.
    const VandrelEngineHandle handle{this, &m_hub->libraryEnd()};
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

    // 8.
    setTitle(kTitle);
    setColor(kBackground);

    // 9. After this turn, so the buttons are laid out once the window has settled; the
    //    queued call is dropped if the window is gone by then.
    QMetaObject::invokeMethod(this, &MainWindow::layoutWindowControls, Qt::QueuedConnection);

    // 10.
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
    // Filled in with the clipboard-paste channel's host end.
    Q_UNUSED(messenger);
}

std::vector<QRectF> MainWindow::titleBarButtonFrames() const
{
    std::vector<QRectF> frames;
    for (TitleBarButton* button : m_buttons) {
        if (button && button->parentItem())
            frames.push_back(button->parentItem()->mapRectToItem(contentItem(),
                                                                 QRectF(button->position(), button->size())));
    }
    return frames;
}

void MainWindow::layoutWindowControls()
{
    std::vector<window_geometry::TitleBarButtonFrame> frames;
    for (TitleBarButton* button : m_buttons)
        frames.push_back({QRectF(button->position(), button->size()), button->parentItem() != nullptr});
    const auto placements = window_geometry::layoutTitleBarButtons(frames);
    for (std::size_t i = 0; i < placements.size(); ++i) {
        if (!placements[i])
            continue;
        m_buttons[i]->setPosition(placements[i]->origin);
        m_buttons[i]->setScale(placements[i]->scale);
    }
}

void MainWindow::toggleZoom()
{
    if (windowStates() & Qt::WindowMaximized)
        showNormal();
    else
        showMaximized();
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

bool MainWindow::handleDoubleClick(QMouseEvent* event)
{
    window_geometry::TitleBandClick click;
    click.button = event->button();
    click.clickCount = 2;
    if (QQuickItem* content = contentItem()) {
        click.contentSize = content->size();
        click.position = content->mapFromScene(event->scenePosition());
    }
    click.buttonFrames = titleBarButtonFrames();
    if (!window_geometry::isCustomTitlebarZoomDoubleClick(click))
        return false;
    m_dragPressPosition.reset();
    event->accept();
    toggleZoom();
    return true;
}

void MainWindow::handlePress(QMouseEvent* event)
{
    m_dragPressPosition.reset();
    // Only a press that nothing in the views took: the title band's free background. An item
    // that took the press holds its grab; the acceptance flag alone is not kept once a popup
    // overlay has seen the press.
    const bool taken = event->isAccepted()
                       || (event->pointCount() > 0 && event->exclusiveGrabber(event->point(0)) != nullptr);
    if (event->button() != Qt::LeftButton || taken || !contentItem())
        return;
    const QPointF p = contentItem()->mapFromScene(event->scenePosition());
    if (window_geometry::isTitleBarDragPoint(p, contentItem()->size()))
        m_dragPressPosition = event->scenePosition();
}

void MainWindow::handleMove(QMouseEvent* event)
{
    if (!m_dragPressPosition)
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        m_dragPressPosition.reset();
        return;
    }
    // Moving only once the pointer really moves keeps double clicks in the band working:
    // a window manager that takes over the pointer at the press would swallow the second.
    const QPointF delta = event->scenePosition() - *m_dragPressPosition;
    if (delta.manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
        return;
    m_dragPressPosition.reset();
    Q_EMIT systemMoveStarted();
    startSystemMove();
}

bool MainWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (handleDoubleClick(static_cast<QMouseEvent*>(event)))
            return true;
        break;
    case QEvent::MouseButtonPress: {
        const bool result = QQuickWindow::event(event);
        handlePress(static_cast<QMouseEvent*>(event));
        return result;
    }
    case QEvent::MouseMove: {
        const bool result = QQuickWindow::event(event);
        handleMove(static_cast<QMouseEvent*>(event));
        return result;
    }
    case QEvent::MouseButtonRelease:
        m_dragPressPosition.reset();
        break;
    case QEvent::WindowStateChange:
        updateResizeHandles();
        break;
    default:
        break;
    }
    return QQuickWindow::event(event);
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
