#pragma once

// What assistive technology reads of an item that shows a long read-only text in pieces of its
// own (the artifact's plain text, the large-text reader): one read-only, multi-line text with
// the item's name, the whole text, its cursor and its selection through the text interface, and
// no children, since the pieces come and go as the view scrolls. The library's ui layer and the
// host both show such a text, so this folder is built apart from the layer and includes nothing
// of the application: each side gives only where its text and selection live and where its
// characters stand.

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>

class QQuickItem;

namespace vandrel {

class ReadOnlyTextAccessible : public QAccessibleObject, public QAccessibleTextInterface {
public:
    explicit ReadOnlyTextAccessible(QQuickItem* item);

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    // One selection at most: adding one replaces it.
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

protected:
    QQuickItem* item() const;
    // `local` (in the item's coordinates) on the screen.
    QRect globalRect(const QRectF& local) const;

    virtual QString accessibleName() const = 0;
    // False while the item has no text to show (none given yet); the text calls then answer
    // nothing.
    virtual bool hasText() const = 0;
    // The whole text, shared rather than copied.
    virtual QString wholeText() const = 0;
    virtual int textLength() const = 0;
    virtual QString textBetween(int start, int end) const = 0;
    // The stretch [start, end) of the unit of `type` (a line, a paragraph) that `offset` lies
    // in, the line feed that ends it included; for characters, words and sentences, the
    // stretch within which their boundaries are looked for.
    virtual std::pair<int, int> stretchAt(int offset, QAccessible::TextBoundaryType type) const = 0;

    // The selection as [start, end), none when nothing is selected.
    virtual std::optional<std::pair<int, int>> selectedRange() const = 0;
    virtual void select(int start, int end) = 0;
    virtual void clearSelection() = 0;
    virtual int cursor() const = 0;
    virtual void moveCursor(int position) = 0;

    // Where a character stands in the item, when it is on the screen; a null rectangle when it
    // is not, or when the item does not tell.
    virtual QRectF characterBox(int) const { return {}; }
    // The character at a point inside the item, or -1.
    virtual int offsetAt(const QPointF&) const { return -1; }
    virtual void scrollTo(int) {}
    virtual bool isShown() const;

private:
    // The unit of `type` that `offset` lies in, as [start, end).
    std::pair<int, int> unitAt(int offset, QAccessible::TextBoundaryType type) const;
};

// The factory that answers an `Item` with a `Face` over it. Asked for each class of an object's
// hierarchy, most derived first: answered at the first only.
template <typename Item, typename Face>
QAccessibleInterface* readOnlyTextFactory(const QString& className, QObject* object)
{
    auto* item = qobject_cast<Item*>(object);
    if (!item || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new Face(item);
}

// Installs that factory, once per process.
template <typename Item, typename Face> void installReadOnlyTextFactory()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&readOnlyTextFactory<Item, Face>); });
}

} // namespace vandrel
