#pragma once

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace vandrel::test {

// What a screen reader is told takes the focus in `window`: Qt Quick tells the focus as an item
// takes it, on that item when it is accessible, else on the nearest accessible item around it
// (a nameless scope taking the focus was told as the window's pane). The event itself is sent
// only where a platform reader listens, which a headless test has not; this is the item it
// names.
inline QQuickItem* accessibleFocusTarget(const QQuickWindow& window)
{
    for (QQuickItem* at = window.activeFocusItem(); at; at = at->parentItem()) {
        if (QAccessible::queryAccessibleInterface(at))
            return at;
    }
    return nullptr;
}

// That item by class, role and name, for a failure's message.
inline QString accessibleFocusText(const QQuickWindow& window)
{
    QQuickItem* told = accessibleFocusTarget(window);
    if (!told)
        return QStringLiteral("nothing");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(told);
    return QStringLiteral("%1 (role %2) \"%3\"")
        .arg(QString::fromLatin1(told->metaObject()->className()))
        .arg(int(face->role()))
        .arg(face->text(QAccessible::Name));
}

} // namespace vandrel::test
