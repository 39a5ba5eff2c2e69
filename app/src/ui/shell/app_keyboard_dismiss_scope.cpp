#include "ui/shell/app_keyboard_dismiss_scope.h"

#include "base/platform/guarded_start.h"

#include <QMouseEvent>
#include <QQuickWindow>

namespace vandrel {

AppKeyboardDismissScope::AppKeyboardDismissScope(QQuickItem* parent)
    : QQuickItem(parent)
{
}

AppKeyboardDismissScope::~AppKeyboardDismissScope() { watchWindow(nullptr); }

bool AppKeyboardDismissScope::isEditableText(const QQuickItem* item)
{
    if (!item || !(item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")))
        return false;
    return !item->property("readOnly").toBool();
}

void AppKeyboardDismissScope::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange)
        watchWindow(value.window);
    QQuickItem::itemChange(change, value);
}

void AppKeyboardDismissScope::watchWindow(QQuickWindow* window)
{
    if (m_watchedWindow == window)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    // The window's own filter sees every press, also those that a button or list below us
    // takes; a handler inside the tree would miss them.
    if (window)
        window->installEventFilter(this);
}

bool AppKeyboardDismissScope::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::MouseButtonPress) {
        const QPointF scenePosition = static_cast<QMouseEvent*>(event)->scenePosition();
        guardedCall([&] { dismissIfOutside(scenePosition); }, "ui.keyboard-dismiss");
    }
    return false;
}

void AppKeyboardDismissScope::dismissIfOutside(QPointF scenePosition)
{
    QQuickItem* focused = m_watchedWindow ? m_watchedWindow->activeFocusItem() : nullptr;
    if (!isEditableText(focused) || !isAncestorOf(focused))
        return;
    if (focused->contains(focused->mapFromScene(scenePosition)))
        return;
    focused->setFocus(false);
    // Inside a focus scope the field may keep active focus through its scope; hand it to
    // the scope item itself so the field is no longer the one editing.
    if (focused->hasActiveFocus())
        forceActiveFocus(Qt::MouseFocusReason);
}

} // namespace vandrel
