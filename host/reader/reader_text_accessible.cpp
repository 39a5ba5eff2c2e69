/*
 * Answers what assistive technology asks about the reader's text by passing each question on:
 * text, cursor and selection go to the area's model, places on the screen and scrolling to the
 * area itself. Offsets need no conversion, as both sides count the same characters of the rendered
 * text. The methods that read text use the model without a check and so need hasText() to hold,
 * while those for the selection and cursor cope with an area that has no model.
 */
#include "host/reader/reader_text_accessible.h"

#include "host/reader/reader_text_area.h"

#include <QQuickWindow>

namespace vandrel {

void installLargeTextReaderAccessibility()
{
    installReadOnlyTextFactory<LargeTextReaderTextArea, LargeTextReaderTextAccessible>();
}

LargeTextReaderTextAccessible::LargeTextReaderTextAccessible(LargeTextReaderTextArea* area)
    : ReadOnlyTextAccessible(area)
{
}

LargeTextReaderTextArea* LargeTextReaderTextAccessible::area() const
{
    return static_cast<LargeTextReaderTextArea*>(item());
}

QString LargeTextReaderTextAccessible::accessibleName() const { return area()->accessibleName(); }

bool LargeTextReaderTextAccessible::hasText() const { return area()->model() != nullptr; }

QString LargeTextReaderTextAccessible::wholeText() const { return area()->model()->text(); }

int LargeTextReaderTextAccessible::textLength() const { return area()->model()->characterCount(); }

QString LargeTextReaderTextAccessible::textBetween(int start, int end) const
{
    return area()->model()->textBetween(start, end);
}

// A block over 10 to 15 with a line feed at 15 gives {10, 16}. A block cut from the middle of a
// long line, or the last one, has no line feed after it and gives {10, 15}.
std::pair<int, int> LargeTextReaderTextAccessible::stretchAt(int offset,
                                                             QAccessible::TextBoundaryType type) const
{
    const LargeTextReaderTextModel* model = area()->model();
    const int count = model->characterCount();
    // A line or paragraph takes the line feed that ends it.
    const auto withLineFeed = [&](int end) {
        return end < count && model->text().at(end) == u'\n' ? end + 1 : end;
    };
    if (type == QAccessible::LineBoundary) {
        const std::pair<int, int> line = area()->lineAt(offset);
        return {line.first, withLineFeed(line.second)};
    }
    // A paragraph is a block; characters, words and sentences are found within the block (at
    // most a cut line long).
    const int block = model->blockAt(offset);
    return {model->blockStart(block), withLineFeed(model->blockEnd(block))};
}

std::optional<std::pair<int, int>> LargeTextReaderTextAccessible::selectedRange() const
{
    const LargeTextReaderTextModel* model = area()->model();
    if (!model || !model->hasSelection())
        return std::nullopt;
    return std::pair(model->selectionStart(), model->selectionEnd());
}

void LargeTextReaderTextAccessible::select(int start, int end)
{
    LargeTextReaderTextModel* model = area()->model();
    if (!model)
        return;
    model->select(start, end);
    area()->ensureVisible(model->cursorPosition());
}

void LargeTextReaderTextAccessible::clearSelection()
{
    // Setting the cursor where it stands, without extending, drops the selection and moves
    // nothing.
    if (LargeTextReaderTextModel* model = area()->model())
        model->setCursorPosition(model->cursorPosition(), false);
}

int LargeTextReaderTextAccessible::cursor() const
{
    const LargeTextReaderTextModel* model = area()->model();
    return model ? model->cursorPosition() : 0;
}

void LargeTextReaderTextAccessible::moveCursor(int position)
{
    LargeTextReaderTextModel* model = area()->model();
    if (!model)
        return;
    model->setCursorPosition(position, false);
    area()->ensureVisible(model->cursorPosition());
}

// The area knows only the caret's rectangle before a character. With carets at x 40 and 48 on one
// line the box spans 40 to 48; the last character of a line keeps the caret's width, and a block
// without an editor gives an empty box.
QRectF LargeTextReaderTextAccessible::characterBox(int offset) const
{
    QRectF at = area()->positionRectangle(offset);
    if (at.isNull())
        return {};
    // The character reaches to where the next one starts, when that is on the same line.
    const QRectF next = area()->positionRectangle(offset + 1);
    if (!next.isNull() && qFuzzyCompare(next.top(), at.top()) && next.left() > at.left())
        at.setRight(next.left());
    return at;
}

int LargeTextReaderTextAccessible::offsetAt(const QPointF& point) const { return area()->positionAt(point); }

void LargeTextReaderTextAccessible::scrollTo(int offset) { area()->ensureVisible(offset); }

bool LargeTextReaderTextAccessible::isShown() const
{
    // Hiding a window leaves its items' own visibility alone, so the window is asked as well.
    const LargeTextReaderTextArea* item = area();
    return item->isVisible() && item->window() && item->window()->isVisible();
}

} // namespace vandrel
