/*
 * Answers each question about the window and the application from Qt's live state, and gathers the
 * application state signal, two window signals and the window's expose events into the single
 * changed() signal.
 */
#include "ui/messaging/qt_window_activity_source.h"

#include <QEvent>
#include <QGuiApplication>

namespace vandrel {

QtWindowActivitySource::QtWindowActivitySource(QWindow* window, QObject* parent)
    : WindowActivitySource(parent)
    , m_window(window)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &WindowActivitySource::changed);
    if (window) {
        connect(window, &QWindow::activeChanged, this, &WindowActivitySource::changed);
        connect(window, &QWindow::visibilityChanged, this, &WindowActivitySource::changed);
        // Exposure has no signal of its own; the window's expose events say when it changes.
        window->installEventFilter(this);
    }
}

bool QtWindowActivitySource::applicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool QtWindowActivitySource::windowVisible() const
{
    // A destroyed window empties the QPointer, so it reads as not visible instead of being
    // dereferenced.
    if (!m_window || !m_window->isExposed())
        return false;
    const QWindow::Visibility visibility = m_window->visibility();
    return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

bool QtWindowActivitySource::windowFocused() const { return m_window && m_window->isActive(); }

bool QtWindowActivitySource::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Expose)
        Q_EMIT changed();
    // The expose event is only observed here; the base class's answer decides whether it goes on
    // to the window.
    return WindowActivitySource::eventFilter(watched, event);
}

} // namespace vandrel
