#include "ui/shell/focus_chain.h"

#include <QQuickWindow>

#include <memory>

namespace vandrel {

namespace {

const char* const kFocusChainInstalled = "vandrelFocusChainInstalled";

bool itemIsInside(const QQuickItem* item, const QQuickItem* holder)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at == holder)
            return true;
    }
    return false;
}

// The focus left `previous` for `now`: every list or grid view around `previous` that `now` is
// not inside lets go of the row it remembered.
void forgetLeftViews(QQuickItem* previous, QQuickItem* now)
{
    for (QQuickItem* at = previous ? previous->parentItem() : nullptr; at; at = at->parentItem()) {
        if (!at->inherits("QQuickItemView") || itemIsInside(now, at) || at->hasActiveFocus())
            continue;
        if (QQuickItem* remembered = at->scopedFocusItem())
            remembered->setFocus(false);
    }
}

} // namespace

void FocusChain::placeLast(QQuickItem* item) const
{
    if (!item || !item->parentItem())
        return;
    const QList<QQuickItem*> siblings = item->parentItem()->childItems();
    if (!siblings.isEmpty() && siblings.last() != item)
        item->stackAfter(siblings.last());
}

void FocusChain::placeBefore(QQuickItem* item, QQuickItem* sibling) const
{
    if (item && sibling && item != sibling && item->parentItem()
        && item->parentItem() == sibling->parentItem())
        item->stackBefore(sibling);
}

void FocusChain::installOn(QQuickWindow* window)
{
    if (!window || window->property(kFocusChainInstalled).toBool())
        return;
    window->setProperty(kFocusChainInstalled, true);
    auto previous = std::make_shared<QPointer<QQuickItem>>(window->activeFocusItem());
    QObject::connect(window, &QQuickWindow::activeFocusItemChanged, window, [window, previous]() {
        QPointer<QQuickItem> now = window->activeFocusItem();
        QPointer<QQuickItem> left = *previous;
        *previous = now;
        if (!left || left == now)
            return;
        // After the focus change has settled: the views are not touched while it runs.
        QMetaObject::invokeMethod(
            window,
            [left, now]() {
                if (left)
                    forgetLeftViews(left, now);
            },
            Qt::QueuedConnection);
    });
}

} // namespace vandrel
