/*
 * Shows a text in one reusable window, builds its content on a worker thread and wipes it when the
 * window closes. `show` makes or reuses the window, starts the build through `replaceText` and
 * presents at once; the content follows in `textBuilt`. `m_generation` ties the two together: a
 * new text or a wipe raises it, and a result carrying an older number is dropped. Closing goes
 * through `eventFilter`, which wipes and hides the window instead of destroying it.
 */
#include "host/reader/reader_window_controller.h"

#include "host/reader/reader_geometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <mutex>

void qml_register_types_VandrelHost();

namespace vandrel {

namespace {

const QUrl kReaderView(QStringLiteral("qrc:/qt/qml/VandrelHost/qml/ReaderWindow.qml"));

std::vector<QRect> screenAreas()
{
    std::vector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(screen->availableGeometry());
    return areas;
}

} // namespace

LargeTextReaderWindowController::LargeTextReaderWindowController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // Only the dependencies the caller left empty get a default, so each can be replaced on its
    // own.
    if (!m_dependencies.windowFactory) {
        m_dependencies.windowFactory = [](LargeTextReaderWindowController& controller, QRect frame) {
            return controller.makeViewWindow(frame);
        };
    }
    if (!m_dependencies.visibleFrames)
        m_dependencies.visibleFrames = &screenAreas;
    if (!m_dependencies.presenter) {
        m_dependencies.presenter = [](QQuickWindow& window) {
            window.show();
            window.raise();
            window.requestActivate();
        };
    }
    // One text is made at a time; one made for a text shown since drops.
    m_builder.setMaxThreadCount(1);
    // The watcher reports in its own thread, so `textBuilt` changes `m_text` there and the worker
    // never touches the model.
    connect(&m_build, &QFutureWatcherBase::finished, this, &LargeTextReaderWindowController::textBuilt);
}

// The window before the engine its view came from.
LargeTextReaderWindowController::~LargeTextReaderWindowController() { m_window.reset(); }

bool LargeTextReaderWindowController::onUiThread() const
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool LargeTextReaderWindowController::show(const QString& text, const std::optional<QRect>& anchor)
{
    // Checked before the text is replaced, so a `show` that fails here leaves the earlier text as
    // it was.
    if (!onUiThread() || !ensureWindow(anchor) || !m_window)
        return false;
    // A window left on a screen that has gone comes back into the anchor's area.
    if (const std::optional<QRect> moved = LargeTextReaderGeometry::keptOnScreen(
            m_window->geometry(), m_dependencies.visibleFrames(), anchor))
        m_window->setGeometry(*moved);
    replaceText(text);
    // Takes away the minimized bit alone; a maximized window stays maximized.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    // Noted before the presenter activates the reader, after which the focus window could be the
    // reader itself. If the reader already has the focus, the window noted earlier stays.
    if (QWindow* focused = QGuiApplication::focusWindow(); focused && focused != m_window.get())
        m_returnFocusTo = focused;
    m_dependencies.presenter(*m_window);
    Q_EMIT presented();
    return true;
}

bool LargeTextReaderWindowController::ensureWindow(const std::optional<QRect>& anchor)
{
    if (m_window)
        return true;
    // Without an anchor the first visible frame serves; with neither, no window is made.
    std::optional<QRect> area = anchor;
    if (!area) {
        const std::vector<QRect> frames = m_dependencies.visibleFrames();
        if (!frames.empty())
            area = frames.front();
    }
    if (!area)
        return false;
    const QRect frame = m_retainedFrame ? LargeTextReaderGeometry::fittedFrame(*m_retainedFrame, *area)
                                        : LargeTextReaderGeometry::firstFrame(*area);
    // The factory hands over ownership: the window is either deleted below, when it lacks the text
    // area, or held by `m_window`.
    QQuickWindow* window = m_dependencies.windowFactory(*this, frame);
    if (!window)
        return false;
    // The view's text area is what the reader is for.
    if (!window->findChild<QQuickItem*>(QStringLiteral("reader-text"))) {
        delete window;
        return false;
    }
    m_window.reset(window);
    window->setTitle(kTitle);
    window->setMinimumSize(
        QSize(LargeTextReaderGeometry::kMinimumWidth, LargeTextReaderGeometry::kMinimumHeight));
    window->setColor(LargeTextReaderPalette::background);
    window->setGeometry(frame);
    // Every way of closing it wipes it.
    window->installEventFilter(this);
    return true;
}

QQuickWindow* LargeTextReaderWindowController::makeViewWindow(QRect frame)
{
    // Registration happens once per process, however many controllers there are, and before the
    // component that needs the types is loaded.
    static std::once_flag registered;
    std::call_once(registered, [] { qml_register_types_VandrelHost(); });
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    QQmlComponent component(m_engine.get(), kReaderView);
    // Initial properties are set before creation completes, so the view has its controller and
    // frame when its completion handlers run.
    QObject* object =
        component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(this)},
                                               {QStringLiteral("x"), frame.x()},
                                               {QStringLiteral("y"), frame.y()},
                                               {QStringLiteral("width"), frame.width()},
                                               {QStringLiteral("height"), frame.height()}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        for (const QQmlError& error : component.errors())
            qWarning().noquote() << "reader view:" << error.toString();
        delete object;
        return nullptr;
    }
    // `m_window` will own the window, so the engine's garbage collector must not destroy it.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    return window;
}

void LargeTextReaderWindowController::replaceText(const QString& text)
{
    // Raised first, so a build still running for the previous text no longer matches when it
    // finishes.
    ++m_generation;
    m_text.clear();
    m_building = true;
    // `QPromise` can only be moved, while the pool's function object must be copyable, hence the
    // shared pointer.
    auto promise = std::make_shared<QPromise<Built>>();
    m_build.setFuture(promise->future());
    promise->start();
    // The task captures its text and generation by value and not `this`, so later changes to the
    // controller don't reach it.
    m_builder.start([promise, text, generation = m_generation] {
        promise->addResult(Built{generation, LargeTextReaderTextModel::build(text, kLineChars)});
        promise->finish();
    });
    // Emitted here with the text empty and the build under way, and again from `textBuilt` when
    // the content is in.
    Q_EMIT textReplaced();
}

void LargeTextReaderWindowController::textBuilt()
{
    const QFuture<Built> future = m_build.future();
    // `result()` needs a result to be there; an empty future, as set after a wipe, has none.
    if (!m_building || future.resultCount() == 0)
        return;
    Built built = future.result();
    // If `m_generation` went from 4 to 5 during a build, the result marked 4 is dropped and
    // `m_building` stays true for the build marked 5.
    if (built.generation != m_generation)
        return;
    m_building = false;
    // Lets go of the watcher's hold on the result, so the text isn't kept there beside the model's
    // copy.
    m_build.setFuture(QFuture<Built>());
    m_text.setContent(std::move(built.content));
    Q_EMIT textReplaced();
}

void LargeTextReaderWindowController::setFontSize(int size)
{
    // Clamped before the comparison, so asking for more at the maximum emits nothing.
    size = std::clamp(size, kMinimumFontSize, kMaximumFontSize);
    if (size == m_fontSize)
        return;
    // The view restyles the blocks it shows; it keeps the selection and the scroll offset.
    m_fontSize = size;
    Q_EMIT fontSizeChanged();
}

QString LargeTextReaderWindowController::fontSizeText() const
{
    return QString::number(m_fontSize) + QStringLiteral(" px");
}

QString LargeTextReaderWindowController::fontSizeAccessibleName() const
{
    return QStringLiteral("当前字号 ") + fontSizeText();
}

void LargeTextReaderWindowController::clearSensitiveContent()
{
    // Taken before the reset, but signalled only after the text is gone, so listeners find the
    // wiped state.
    const bool sizeChanged = m_fontSize != kDefaultFontSize;
    m_fontSize = kDefaultFontSize;
    // A running build isn't interrupted; the raised number makes `textBuilt` ignore what it
    // delivers.
    ++m_generation;
    m_building = false;
    m_build.setFuture(QFuture<Built>());
    m_text.clear();
    if (sizeChanged)
        Q_EMIT fontSizeChanged();
    Q_EMIT contentCleared();
}

bool LargeTextReaderWindowController::clearAndClose()
{
    if (!onUiThread())
        return false;
    if (!m_window) {
        clearSensitiveContent();
        return true;
    }
    m_retainedFrame = m_window->geometry();
    // Wiped here without relying on `close()` to bring a close event. When one comes,
    // `windowClosing` wipes again, so `contentCleared` can be emitted twice.
    clearSensitiveContent();
    m_window->close();
    return true;
}

void LargeTextReaderWindowController::windowClosing()
{
    if (!m_window)
        return;
    m_retainedFrame = m_window->geometry();
    clearSensitiveContent();
}

// A close only hides the window: it keeps its place for the next text, as it keeps its view.
// The window that had the keyboard before gets it back, when the reader had it.
bool LargeTextReaderWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window.get())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Close) {
        // Read before `hide()`, which takes the focus away.
        const bool hadFocus = m_window->isActive() || QGuiApplication::focusWindow() == m_window.get();
        windowClosing();
        // Ignoring the event and returning true keeps the window from handling the close itself,
        // so the same object serves the next `show`.
        event->ignore();
        m_window->hide();
        if (hadFocus && m_returnFocusTo && m_returnFocusTo->isVisible())
            m_returnFocusTo->requestActivate();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Escape closes; with a modifier the key goes on to the window. `close()`
        // comes back to this filter as a close event, so it wipes the same way.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            m_window->close();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

qreal LargeTextReaderWindowController::horizontalInset(qreal width) const
{
    return LargeTextReaderGeometry::horizontalInset(width);
}

// The vertical inset also follows from the width, not the height.
qreal LargeTextReaderWindowController::verticalInset(qreal width) const
{
    return LargeTextReaderGeometry::verticalInset(width);
}

qreal LargeTextReaderWindowController::clampedScroll(qreal offset, qreal contentHeight,
                                                     qreal viewHeight) const
{
    return LargeTextReaderGeometry::clampedScroll(offset, contentHeight, viewHeight);
}

} // namespace vandrel

#include "moc_reader_window_controller.cpp"
