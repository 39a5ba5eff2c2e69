#include "host/reader/reader_text_accessible.h"

#include "host/reader/reader_text_area.h"

#include <QQuickWindow>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <mutex>

namespace vandrel {

namespace {

QAccessibleInterface* readerTextFactory(const QString& className, QObject* object)
{
    // Asked for each class of the object's hierarchy, most derived first: answered at the first.
    auto* area = qobject_cast<LargeTextReaderTextArea*>(object);
    if (!area || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new LargeTextReaderTextAccessible(area);
}

// The item's rectangle on the screen.
QRect globalRect(const QQuickItem& item, const QRectF& local)
{
    if (!item.window())
        return {};
    const QRectF scene = item.mapRectToScene(local);
    return QRect(item.window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

} // namespace

void installLargeTextReaderAccessibility()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&readerTextFactory); });
}

LargeTextReaderTextAccessible::LargeTextReaderTextAccessible(LargeTextReaderTextArea* area)
    : QAccessibleObject(area)
{
}

LargeTextReaderTextArea* LargeTextReaderTextAccessible::area() const
{
    return static_cast<LargeTextReaderTextArea*>(object());
}

bool LargeTextReaderTextAccessible::isValid() const { return QAccessibleObject::isValid() && area(); }

QWindow* LargeTextReaderTextAccessible::window() const { return area() ? area()->window() : nullptr; }

QAccessibleInterface* LargeTextReaderTextAccessible::parent() const
{
    LargeTextReaderTextArea* item = area();
    if (!item)
        return nullptr;
    // The nearest item above that has an interface of its own; the window's above its content.
    for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
        if (item->window() && above == item->window()->contentItem())
            break;
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(above))
            return face;
    }
    return item->window() ? QAccessible::queryAccessibleInterface(item->window()) : nullptr;
}

QString LargeTextReaderTextAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name && area())
        return area()->accessibleName();
    return {};
}

QRect LargeTextReaderTextAccessible::rect() const
{
    const LargeTextReaderTextArea* item = area();
    return item ? globalRect(*item, QRectF(0, 0, item->width(), item->height())) : QRect();
}

QAccessible::State LargeTextReaderTextAccessible::state() const
{
    QAccessible::State state;
    const LargeTextReaderTextArea* item = area();
    if (!item)
        return state;
    state.focusable = true;
    state.focused = item->hasActiveFocus();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    // A closed reader only hides its window: its text is no longer on the screen either.
    state.invisible = !item->isVisible() || !item->window() || !item->window()->isVisible();
    return state;
}

void* LargeTextReaderTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return nullptr;
}

void LargeTextReaderTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const LargeTextReaderTextModel* model = area() ? area()->model() : nullptr;
    if (selectionIndex != 0 || !model || !model->hasSelection())
        return;
    *startOffset = model->selectionStart();
    *endOffset = model->selectionEnd();
}

int LargeTextReaderTextAccessible::selectionCount() const
{
    const LargeTextReaderTextModel* model = area() ? area()->model() : nullptr;
    return model && model->hasSelection() ? 1 : 0;
}

// One selection at most: adding one replaces it.
void LargeTextReaderTextAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LargeTextReaderTextAccessible::removeSelection(int selectionIndex)
{
    LargeTextReaderTextModel* model = area() ? area()->model() : nullptr;
    if (selectionIndex == 0 && model)
        model->setCursorPosition(model->cursorPosition(), false);
}

void LargeTextReaderTextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    LargeTextReaderTextModel* model = area() ? area()->model() : nullptr;
    if (selectionIndex != 0 || !model)
        return;
    model->select(startOffset, endOffset);
    area()->ensureVisible(model->cursorPosition());
}

int LargeTextReaderTextAccessible::cursorPosition() const
{
    const LargeTextReaderTextModel* model = area() ? area()->model() : nullptr;
    return model ? model->cursorPosition() : 0;
}

void LargeTextReaderTextAccessible::setCursorPosition(int position)
{
    LargeTextReaderTextModel* model = area() ? area()->model() : nullptr;
    if (!model)
        return;
    model->setCursorPosition(position, false);
    area()->ensureVisible(model->cursorPosition());
}

QString LargeTextReaderTextAccessible::text(int startOffset, int endOffset) const
{
    const LargeTextReaderTextModel* model = area() ? area()->model() : nullptr;
    if (!model)
        return {};
    if (endOffset < 0)
        endOffset = model->characterCount();
    return model->textBetween(startOffset, endOffset);
}

int LargeTextReaderTextAccessible::characterCount() const
{
    const LargeTextReaderTextModel* model = area() ? area()->model() : nullptr;
    return model ? model->characterCount() : 0;
}

std::pair<int, int> LargeTextReaderTextAccessible::unitAt(int offset,
                                                          QAccessible::TextBoundaryType type) const
{
    const LargeTextReaderTextModel* model = area()->model();
    const int count = model->characterCount();
    offset = std::clamp(offset, 0, count);
    const int block = model->blockAt(offset);
    const int blockStart = model->blockStart(block);
    const int blockEnd = model->blockEnd(block);
    // A line or paragraph takes the line feed that ends it.
    const auto withLineFeed = [&](int end) {
        return end < count && model->text().at(end) == u'\n' ? end + 1 : end;
    };
    switch (type) {
    case QAccessible::NoBoundary:
        return {0, count};
    case QAccessible::LineBoundary: {
        const std::pair<int, int> line = area()->lineAt(offset);
        return {line.first, withLineFeed(line.second)};
    }
    case QAccessible::ParagraphBoundary:
        return {blockStart, withLineFeed(blockEnd)};
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        break;
    }
    // Characters, words and sentences within the block (at most a cut line long).
    const QTextBoundaryFinder::BoundaryType finderType =
        type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
        : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                            : QTextBoundaryFinder::Sentence;
    const int end = withLineFeed(blockEnd);
    if (offset >= end)
        return {offset, offset};
    QTextBoundaryFinder finder(finderType, QStringView(model->text()).sliced(blockStart, end - blockStart));
    finder.setPosition(offset - blockStart);
    qsizetype from = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    if (from < 0)
        from = 0;
    finder.setPosition(from);
    qsizetype to = finder.toNextBoundary();
    if (to < 0)
        to = end - blockStart;
    return {blockStart + int(from), blockStart + int(to)};
}

QString LargeTextReaderTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                    int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (!area() || !area()->model())
        return {};
    const std::pair<int, int> unit = unitAt(offset, boundaryType);
    *startOffset = unit.first;
    *endOffset = unit.second;
    return text(unit.first, unit.second);
}

QString LargeTextReaderTextAccessible::textBeforeOffset(int offset,
                                                        QAccessible::TextBoundaryType boundaryType,
                                                        int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (!area() || !area()->model())
        return {};
    const std::pair<int, int> unit = unitAt(offset, boundaryType);
    if (unit.first <= 0)
        return {};
    return textAtOffset(unit.first - 1, boundaryType, startOffset, endOffset);
}

QString LargeTextReaderTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                       int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    if (!area() || !area()->model())
        return {};
    const std::pair<int, int> unit = unitAt(offset, boundaryType);
    if (unit.second >= characterCount() || unit.second <= unit.first)
        return {};
    return textAtOffset(unit.second, boundaryType, startOffset, endOffset);
}

QRect LargeTextReaderTextAccessible::characterRect(int offset) const
{
    const LargeTextReaderTextArea* item = area();
    if (!item || !item->model() || offset < 0 || offset >= item->model()->characterCount())
        return {};
    QRectF at = item->positionRectangle(offset);
    if (at.isNull())
        return {};
    // The character reaches to where the next one starts, when that is on the same line.
    const QRectF next = item->positionRectangle(offset + 1);
    if (!next.isNull() && qFuzzyCompare(next.top(), at.top()) && next.left() > at.left())
        at.setRight(next.left());
    return globalRect(*item, at);
}

int LargeTextReaderTextAccessible::offsetAtPoint(const QPoint& point) const
{
    const LargeTextReaderTextArea* item = area();
    if (!item || !item->window())
        return -1;
    const QPointF local = item->mapFromScene(item->window()->mapFromGlobal(point));
    if (!item->contains(local))
        return -1;
    return item->positionAt(local);
}

void LargeTextReaderTextAccessible::scrollToSubstring(int startIndex, int)
{
    if (area())
        area()->ensureVisible(startIndex);
}

QString LargeTextReaderTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // No attributes of its own: the whole text is one run of them.
    *startOffset = 0;
    *endOffset = characterCount();
    Q_UNUSED(offset);
    return {};
}

} // namespace vandrel
