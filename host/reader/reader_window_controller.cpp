#include "host/reader/reader_window_controller.h"

#include "host/reader/reader_geometry.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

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
}

// The window before the engine its view came from.
LargeTextReaderWindowController::~LargeTextReaderWindowController() { m_window.reset(); }

bool LargeTextReaderWindowController::onUiThread() const
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool LargeTextReaderWindowController::show(const QString& text, const std::optional<QRect>& anchor)
{
    if (!onUiThread() || !ensureWindow(anchor) || !m_window || !m_document)
        return false;
    // A window left on a screen that has gone comes back into the anchor's area.
    if (const std::optional<QRect> moved = LargeTextReaderGeometry::keptOnScreen(
            m_window->geometry(), m_dependencies.visibleFrames(), anchor))
        m_window->setGeometry(*moved);
    replaceText(text);
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_dependencies.presenter(*m_window);
    Q_EMIT presented();
    return true;
}

bool LargeTextReaderWindowController::ensureWindow(const std::optional<QRect>& anchor)
{
    if (m_window)
        return true;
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
    QQuickWindow* window = m_dependencies.windowFactory(*this, frame);
    if (!window)
        return false;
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
    static std::once_flag registered;
    std::call_once(registered, [] { qml_register_types_VandrelHost(); });
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    QQmlComponent component(m_engine.get(), kReaderView);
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
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    return window;
}

void LargeTextReaderWindowController::attachTextDocument(QQuickTextDocument* document)
{
    m_document = document ? document->textDocument() : nullptr;
    // Nothing the reader shows may be brought back once it is gone.
    if (m_document)
        m_document->setUndoRedoEnabled(false);
}

void LargeTextReaderWindowController::replaceText(const QString& text)
{
    if (!m_document)
        return;
    ++m_fillGeneration;
    m_view = LargeTextReaderMarkdownRenderer::viewTextOf(LargeTextReaderMarkdownRenderer::render(text),
                                                         kLineChars);
    m_runs = m_view.runs;
    m_filled = 0;
    m_document->setPlainText(QString());
    fillNext();
    Q_EMIT textReplaced();
}

void LargeTextReaderWindowController::fillNext()
{
    if (!m_document || filled())
        return;
    qsizetype end = std::min(m_view.text.size(), m_filled + kFillChars);
    // A part ends after a line where one ends in its last quarter, never inside a surrogate pair.
    if (end < m_view.text.size()) {
        const qsizetype lineEnd = m_view.text.lastIndexOf(u'\n', end - 1);
        if (lineEnd >= end - kFillChars / 4)
            end = lineEnd + 1;
        else if (m_view.text.at(end).isLowSurrogate())
            --end;
    }
    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(m_view.text.sliced(m_filled, end - m_filled));
    LargeTextReaderMarkdownRenderer::applyStyles(*m_document, m_runs, m_fontSize, m_filled, end);
    m_filled = end;
    m_document->clearUndoRedoStacks();
    if (filled())
        return;
    const quint64 generation = m_fillGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_fillGeneration)
            fillNext();
    });
}

void LargeTextReaderWindowController::setFontSize(int size)
{
    size = std::clamp(size, kMinimumFontSize, kMaximumFontSize);
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    // The same runs at the new size; the view keeps its selection and scroll offset.
    if (m_document && !m_runs.isEmpty())
        LargeTextReaderMarkdownRenderer::applyStyles(*m_document, m_runs, m_fontSize);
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
    const bool sizeChanged = m_fontSize != kDefaultFontSize;
    m_fontSize = kDefaultFontSize;
    m_runs.clear();
    ++m_fillGeneration;
    m_view = {};
    m_filled = 0;
    if (m_document) {
        m_document->clearUndoRedoStacks();
        m_document->setPlainText(QString());
        m_document->clearUndoRedoStacks();
    }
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
bool LargeTextReaderWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        windowClosing();
        event->ignore();
        m_window->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void LargeTextReaderWindowController::copyPlainText(int start, int end) const
{
    if (!m_document)
        return;
    // Only a range that lies within the text; an empty one leaves the clipboard as it was. The
    // lines the view cut a long line into are one line again.
    if (start < 0 || end <= start || end > m_filled)
        return;
    QGuiApplication::clipboard()->setText(LargeTextReaderMarkdownRenderer::sourceTextOf(m_view, start, end));
}

qreal LargeTextReaderWindowController::horizontalInset(qreal width) const
{
    return LargeTextReaderGeometry::horizontalInset(width);
}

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
