#pragma once

#include <QAccessibleObject>
#include <QPointer>

namespace vandrel {

class LargeTextReaderTextArea;

// The reader's text as assistive technology reads it: one read-only, multi-line text with the
// item's accessible name, the whole text and its cursor and selection through the text
// interface (the blocks the view makes are no part of the tree). Character places are known
// for the blocks on the screen; lines are the lines on the screen, a block's text elsewhere.
class LargeTextReaderTextAccessible final : public QAccessibleObject, public QAccessibleTextInterface {
public:
    explicit LargeTextReaderTextAccessible(LargeTextReaderTextArea* area);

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
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    LargeTextReaderTextArea* area() const;
    // The unit of `type` that `offset` lies in, as [start, end).
    std::pair<int, int> unitAt(int offset, QAccessible::TextBoundaryType type) const;
};

// Makes the reader's text area answer with the interface above. Once per process.
void installLargeTextReaderAccessibility();

} // namespace vandrel
