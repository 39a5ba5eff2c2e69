/*
 * Answers accessibility queries about a long read-only text by turning them into the few hooks
 * that a subclass supplies for its text, selection, cursor and geometry. Queries check item(), and
 * those for text also hasText(), so that one arriving after the item is gone or before it has text
 * gets an empty answer. The calls for the unit at, before and after an offset all rest on
 * unitAt(), which gets a stretch from the subclass and looks for finer boundaries only inside it.
 * Screen positions are worked out through the item's window, so without a window there are none.
 */
#include "ui/accessibility/read_only_text_accessible.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vandrel {

ReadOnlyTextAccessible::ReadOnlyTextAccessible(QQuickItem* item)
    : QAccessibleObject(item)
{
}

// Null once the item has been destroyed, as an interface can outlive its object. The cast holds
// because the constructor takes nothing but a QQuickItem.
QQuickItem* ReadOnlyTextAccessible::item() const { return static_cast<QQuickItem*>(object()); }

QRect ReadOnlyTextAccessible::globalRect(const QRectF& local) const
{
    const QQuickItem* shown = item();
    if (!shown || !shown->window())
        return {};
    const QRectF scene = shown->mapRectToScene(local);
    // Only the corner is mapped to the screen; the size is that of the scene rectangle, which
    // already includes the item's scaling.
    return QRect(shown->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

bool ReadOnlyTextAccessible::isValid() const { return QAccessibleObject::isValid() && item(); }

QWindow* ReadOnlyTextAccessible::window() const { return item() ? item()->window() : nullptr; }

QAccessibleInterface* ReadOnlyTextAccessible::parent() const
{
    QQuickItem* shown = item();
    if (!shown)
        return nullptr;
    // The nearest item above that has an interface of its own; the window's above its content.
    for (QQuickItem* above = shown->parentItem(); above; above = above->parentItem()) {
        if (shown->window() && above == shown->window()->contentItem())
            break;
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(above))
            return face;
    }
    return shown->window() ? QAccessible::queryAccessibleInterface(shown->window()) : nullptr;
}

QString ReadOnlyTextAccessible::text(QAccessible::Text type) const
{
    // Only the name is given here. The content is read through the text interface, and other kinds
    // of text are empty.
    return type == QAccessible::Name && item() ? accessibleName() : QString();
}

QRect ReadOnlyTextAccessible::rect() const
{
    const QQuickItem* shown = item();
    return shown ? globalRect(QRectF(0, 0, shown->width(), shown->height())) : QRect();
}

// Needs a live item; state() checks that before it calls this.
bool ReadOnlyTextAccessible::isShown() const { return item()->isVisible(); }

QAccessible::State ReadOnlyTextAccessible::state() const
{
    QAccessible::State state;
    const QQuickItem* shown = item();
    if (!shown)
        return state;
    state.focusable = true;
    state.focused = shown->hasActiveFocus();
    // The role is EditableText, so this flag is what says that the text cannot be changed.
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    state.invisible = !isShown();
    return state;
}

void* ReadOnlyTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The pointer is returned untyped, so it has to be cast to the text interface first: that is
    // the second base class, and a bare `this` would point at the first.
    return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
}

void ReadOnlyTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // Index 0 is the only selection there can be; for another index both offsets stay 0.
    if (selectionIndex != 0 || !item())
        return;
    if (const std::optional<std::pair<int, int>> chosen = selectedRange()) {
        *startOffset = chosen->first;
        *endOffset = chosen->second;
    }
}

int ReadOnlyTextAccessible::selectionCount() const { return item() && selectedRange() ? 1 : 0; }

void ReadOnlyTextAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void ReadOnlyTextAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0 && item())
        clearSelection();
}

void ReadOnlyTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0 && item())
        select(startOffset, endOffset);
}

int ReadOnlyTextAccessible::cursorPosition() const { return item() ? cursor() : 0; }

void ReadOnlyTextAccessible::setCursorPosition(int position)
{
    if (item())
        moveCursor(position);
}

QString ReadOnlyTextAccessible::text(int startOffset, int endOffset) const
{
    if (!item() || !hasText())
        return {};
    // A negative end means the end of the text: with 12 characters, text(5, -1) asks for 5 to 12.
    // Other values reach textBetween() unchecked.
    if (endOffset < 0)
        endOffset = textLength();
    return textBetween(startOffset, endOffset);
}

int ReadOnlyTextAccessible::characterCount() const { return item() && hasText() ? textLength() : 0; }

// The whole text for NoBoundary, the subclass's stretch for lines and paragraphs, and a boundary
// search inside a stretch for the rest, so that a long text is not searched as a whole.
std::pair<int, int> ReadOnlyTextAccessible::unitAt(int offset, QAccessible::TextBoundaryType type) const
{
    const int count = textLength();
    // The count itself is allowed, being the cursor position behind the last character.
    offset = std::clamp(offset, 0, count);
    switch (type) {
    case QAccessible::NoBoundary:
        return {0, count};
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        return stretchAt(offset, type);
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        break;
    }
    const auto [from, to] = stretchAt(offset, type);
    // Behind the last character of the stretch there is no unit, so an empty one is given;
    // textAfterOffset() recognises it by its equal ends.
    if (offset >= to)
        return {offset, offset};
    // The finder keeps a view of the characters, not a copy, and the string from wholeText() is
    // gone after this statement. The subclass must therefore go on holding the same data, which it
    // does when it returns its text shared.
    QTextBoundaryFinder finder(type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                               : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                   : QTextBoundaryFinder::Sentence,
                               QStringView(wholeText()).sliced(from, to - from));
    // The finder counts from the start of the stretch. For the word at offset 18 in a stretch [10,
    // 21) holding "hello world", the position is 8, the boundary before it 6 and the next one 11,
    // which gives {16, 21}.
    finder.setPosition(offset - from);
    qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    if (start < 0)
        start = 0;
    finder.setPosition(start);
    qsizetype end = finder.toNextBoundary();
    // A negative result means that no boundary follows, so the unit runs to the end of the
    // stretch.
    if (end < 0)
        end = to - from;
    return {from + int(start), from + int(end)};
}

QString ReadOnlyTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                                             int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (!item() || !hasText())
        return {};
    const std::pair<int, int> unit = unitAt(offset, type);
    *startOffset = unit.first;
    *endOffset = unit.second;
    return text(unit.first, unit.second);
}

QString ReadOnlyTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                                 int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (!item() || !hasText())
        return {};
    const std::pair<int, int> unit = unitAt(offset, type);
    if (unit.first <= 0)
        return {};
    // The character just before the unit picks the one wanted. After the word {16, 21} of "hello
    // world" this asks at 15 and gives the space {15, 16}, since the gaps between words are units
    // too.
    return textAtOffset(unit.first - 1, type, startOffset, endOffset);
}

QString ReadOnlyTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                                int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (!item() || !hasText())
        return {};
    const std::pair<int, int> unit = unitAt(offset, type);
    // An empty unit has to stop here, as its end is the offset already asked about.
    if (unit.second >= characterCount() || unit.second <= unit.first)
        return {};
    return textAtOffset(unit.second, type, startOffset, endOffset);
}

QRect ReadOnlyTextAccessible::characterRect(int offset) const
{
    // This offset names a character, so the end of the text, though valid for a cursor, has no
    // rectangle.
    if (!item() || !hasText() || offset < 0 || offset >= textLength())
        return {};
    const QRectF box = characterBox(offset);
    return box.isNull() ? QRect() : globalRect(box);
}

int ReadOnlyTextAccessible::offsetAtPoint(const QPoint& point) const
{
    const QQuickItem* shown = item();
    if (!shown || !shown->window())
        return -1;
    // The way of globalRect() backwards: screen, window, item. A point outside the item is turned
    // down before the subclass is asked.
    const QPointF local = shown->mapFromScene(shown->window()->mapFromGlobal(point));
    if (!shown->contains(local))
        return -1;
    return offsetAt(local);
}

void ReadOnlyTextAccessible::scrollToSubstring(int startIndex, int)
{
    if (item())
        scrollTo(startIndex);
}

QString ReadOnlyTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // No attributes of its own: the whole text is one run of them.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

} // namespace vandrel
