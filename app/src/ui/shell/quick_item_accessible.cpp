#include "ui/shell/quick_item_accessible.h"

#include "ui/shell/accessible_child_list.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace vandrel {

namespace {

// The item whose interface Qt Quick is being asked for by our own factory: the factory steps
// aside for it, so Qt's interface is made and ours can wrap it.
QObject* g_itemAccessibleBypass = nullptr;

// Qt's interface of one item (or window) with the corrections of the header. Qt's own interface stays in
// Qt's cache under an id of its own (the cache deletes it when the item goes, or this wrapper
// does): it is looked up by that id at every call, so a wrapper that outlives it at the end of
// the process answers as invalid instead of reaching freed memory.
class QuickItemAccessible final : public QAccessibleInterface {
public:
    // `item` is the item, or none for a window (whose interface lists the window's items).
    QuickItemAccessible(QObject* object, QQuickItem* item, QAccessibleInterface* qtInterface)
        : m_object(object)
        , m_item(item)
        , m_qtId(QAccessible::uniqueId(qtInterface))
    {
    }
    ~QuickItemAccessible() override { QAccessible::deleteAccessibleInterface(m_qtId); }

    bool isValid() const override
    {
        const QAccessibleInterface* qt = qtInterface();
        return m_object && qt && qt->isValid();
    }
    QObject* object() const override { return m_object; }
    QWindow* window() const override
    {
        const QAccessibleInterface* qt = qtInterface();
        return qt ? qt->window() : nullptr;
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        const QAccessibleInterface* qt = qtInterface();
        if (!qt)
            return {};
        auto related = qt->relations(match);
        for (auto& relation : related)
            relation.first = ours(relation.first);
        return related;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QAccessibleInterface* qt = qtInterface();
        return qt ? ours(qt->focusChild()) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QAccessibleInterface* qt = qtInterface();
        QAccessibleInterface* found = qt ? ours(qt->childAt(x, y)) : nullptr;
        if (found && found != this && hidden(found))
            return nullptr;
        return found;
    }
    QAccessibleInterface* parent() const override
    {
        const QAccessibleInterface* qt = qtInterface();
        return qt ? ours(qt->parent()) : nullptr;
    }
    QAccessibleInterface* child(int index) const override
    {
        AccessibleChildList* shown = shownChildren();
        return shown ? shown->at(index) : nullptr;
    }
    int childCount() const override
    {
        AccessibleChildList* shown = shownChildren();
        return shown ? shown->count() : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        AccessibleChildList* shown = shownChildren();
        return shown ? shown->indexOf(child) : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        const QAccessibleInterface* qt = qtInterface();
        return qt ? qt->text(t) : QString();
    }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (QAccessibleInterface* qt = qtInterface())
            qt->setText(t, text);
    }
    QRect rect() const override
    {
        const QAccessibleInterface* qt = qtInterface();
        return qt ? qt->rect() : QRect();
    }
    QAccessible::Role role() const override
    {
        const QAccessibleInterface* qt = qtInterface();
        return qt ? qt->role() : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        const QAccessibleInterface* qt = qtInterface();
        if (!qt)
            return {};
        QAccessible::State state = qt->state();
        if (m_item) {
            // isEnabled() is the item's effective state: a control inside a disabled row is
            // disabled.
            if (!m_item->isEnabled()) {
                state.disabled = true;
                state.focusable = false;
            }
            // Qt tells every focus scope around the focused control as focused too; a reader
            // following the focus would land on a panel. Only the control with the keyboard is
            // (or one a view marks itself, as a menu marks its current entry).
            if (m_item->hasActiveFocus() && m_item->window() && m_item->window()->activeFocusItem() != m_item)
                state.focused = false;
        }
        return state;
    }
    QColor foregroundColor() const override
    {
        const QAccessibleInterface* qt = qtInterface();
        return qt ? qt->foregroundColor() : QColor();
    }
    QColor backgroundColor() const override
    {
        const QAccessibleInterface* qt = qtInterface();
        return qt ? qt->backgroundColor() : QColor();
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        QAccessibleInterface* qt = qtInterface();
        return qt ? qt->interface_cast(type) : nullptr;
    }
    void virtual_hook(int id, void* data) override
    {
        if (QAccessibleInterface* qt = qtInterface())
            qt->virtual_hook(id, data);
    }

private:
    QAccessibleInterface* qtInterface() const { return QAccessible::accessibleInterface(m_qtId); }

    // Qt's interface answers itself where it means the item: the item's interface is this one.
    QAccessibleInterface* ours(QAccessibleInterface* face) const
    {
        return face && face == qtInterface() ? const_cast<QuickItemAccessible*>(this) : face;
    }

    bool hidden(const QAccessibleInterface* face) const
    {
        const auto* item = qobject_cast<const QQuickItem*>(face->object());
        return item && !itemShownBelow(item, m_item);
    }

    // The item whose nodes are this one's children: the item, or the window's content item.
    QQuickItem* childHolder() const
    {
        if (m_item)
            return m_item;
        auto* window = qobject_cast<QQuickWindow*>(m_object.data());
        return window ? window->contentItem() : nullptr;
    }

    AccessibleChildList* shownChildren() const
    {
        if (!m_object || !qtInterface())
            return nullptr;
        if (!m_shown) {
            QQuickItem* holder = childHolder();
            if (!holder)
                return nullptr;
            m_shown = std::make_unique<AccessibleChildList>(holder);
        }
        return m_shown.get();
    }

public:
    // What Qt's own interface lists, one index at a time, less the hidden.
    QList<QAccessibleInterface*> childrenAsQtLists() const
    {
        QList<QAccessibleInterface*> shown;
        const QAccessibleInterface* qt = qtInterface();
        if (!qt || !m_object || (m_item && itemExcludedFromAccessibility(m_item)))
            return shown;
        const int count = qt->childCount();
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface* face = qt->child(i);
            if (face && !hidden(face))
                shown.append(face);
        }
        return shown;
    }

private:
    QPointer<QObject> m_object;
    QPointer<QQuickItem> m_item;
    QAccessible::Id m_qtId = 0;
    mutable std::unique_ptr<AccessibleChildList> m_shown;
};

QAccessibleInterface* quickItemAccessibleFactory(const QString& className, QObject* object)
{
    // Asked once per class of the object's hierarchy, most derived first: only that first ask is
    // answered, so an item Qt gives no interface (one without Accessible properties) is not
    // looked at again for each base class.
    if (!object || object == g_itemAccessibleBypass
        || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item && !qobject_cast<QQuickWindow*>(object))
        return nullptr;
    QObject* const outer = g_itemAccessibleBypass;
    g_itemAccessibleBypass = object;
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(object);
    g_itemAccessibleBypass = outer;
    if (!qt || dynamic_cast<QuickItemAccessible*>(qt))
        return nullptr;
    return new QuickItemAccessible(object, item, qt);
}

} // namespace

void installQuickItemAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&quickItemAccessibleFactory);
}

QList<QAccessibleInterface*> quickItemAccessibleChildrenByQt(QAccessibleInterface* face)
{
    const auto* ours = dynamic_cast<const QuickItemAccessible*>(face);
    return ours ? ours->childrenAsQtLists() : QList<QAccessibleInterface*>();
}

} // namespace vandrel
