/*
 * Lets one item handle keyboard, pointer, selection and scrolling for a text that is shown as many
 * separate block editors inside a view. The model holds the text, cursor and selection; m_editors
 * maps a block to its editor item, and attachBlock and detachBlock keep it in step with what the
 * view has made. Input becomes a position in the whole text, goes to the model, and returns
 * through selectionChanged, which gives each editor its share of the selection. Editors count from
 * their block's start, so blockStart is added or subtracted at each crossing. A block the view has
 * not made has no editor until madeEditorOf scrolls to it.
 */
#include "host/reader/reader_text_area.h"

#include "host/reader/reader_text_accessible.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vandrel {

namespace {

// How far around a position the boundaries of characters and words are looked for.
constexpr int kBoundarySpan = 512;
// The ListView's "Contain" placement: the least scroll that shows the whole item, or its top.
constexpr int kListContain = 4;
// In milliseconds, so a drag held outside the area scrolls about 33 times a second.
constexpr int kAutoScrollInterval = 30;

// Both the source and the device are checked, so an event that counts as unsynthesized but comes
// from a touch screen is still refused. An event without a device passes as a mouse's.
bool fromMouse(const QMouseEvent& event)
{
    return event.source() == Qt::MouseEventNotSynthesized
           && (!event.device() || event.device()->type() == QInputDevice::DeviceType::Mouse);
}

// The call goes by name through the meta-object, so the editor only has to offer a method of that
// name. If the call fails the rectangle stays null, which the callers read as "no place known".
QRectF editorRectangle(QQuickItem* editor, int local)
{
    QRectF rect;
    QMetaObject::invokeMethod(editor, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, local));
    return rect;
}

int editorPosition(QQuickItem* editor, QPointF point)
{
    int position = 0;
    QMetaObject::invokeMethod(editor, "positionAt", Q_RETURN_ARG(int, position), Q_ARG(qreal, point.x()),
                              Q_ARG(qreal, point.y()));
    return position;
}

} // namespace

LargeTextReaderTextArea::LargeTextReaderTextArea(QQuickItem* parent)
    : QQuickItem(parent)
{
    installLargeTextReaderAccessibility();
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    // Presses land on the editors and the view, which are in front of this item; the filter lets
    // childMouseEventFilter see them first.
    setFiltersChildMouseEvents(true);
#if QT_CONFIG(cursor)
    setCursor(Qt::IBeamCursor);
#endif
    m_autoScroll.setInterval(kAutoScrollInterval);
    connect(&m_autoScroll, &QTimer::timeout, this, &LargeTextReaderTextArea::autoScroll);
}

LargeTextReaderTextArea::~LargeTextReaderTextArea() = default;

void LargeTextReaderTextArea::setModel(LargeTextReaderTextModel* model)
{
    if (model == m_model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    // The editors were filled from the old model and their block numbers mean nothing in the new
    // one, so the map starts empty and fills again through attachBlock.
    m_model = model;
    m_editors.clear();
    if (m_model) {
        // This has to happen before the reset, not after: the view makes new editors once the
        // model is reset, and a later clear would throw those away.
        connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_editors.clear(); });
        connect(m_model, &LargeTextReaderTextModel::contentChanged, this,
                &LargeTextReaderTextArea::contentChanged);
        connect(m_model, &LargeTextReaderTextModel::selectionChanged, this,
                &LargeTextReaderTextArea::selectionChanged);
    }
    Q_EMIT modelChanged();
}

void LargeTextReaderTextArea::setView(QQuickItem* view)
{
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

void LargeTextReaderTextArea::setFontSize(int size)
{
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    // Only blocks that have an editor are filled again; one attached later takes the new size from
    // m_fontSize in fill(). Entries whose editor has been destroyed are skipped.
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        if (it.value())
            fill(it.key(), it.value());
    }
    Q_EMIT fontSizeChanged();
}

void LargeTextReaderTextArea::setAccessibleName(const QString& name)
{
    if (name == m_accessibleName)
        return;
    m_accessibleName = name;
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    Q_EMIT accessibleNameChanged();
}

void LargeTextReaderTextArea::attachBlock(int block, QQuickItem* editor)
{
    if (!editor || !m_model || block < 0 || block >= m_model->rowCount())
        return;
    m_editors.insert(block, editor);
    fill(block, editor);
}

void LargeTextReaderTextArea::detachBlock(int block, QQuickItem* editor)
{
    // The view may attach a new editor for a block before the old one detaches. The entry then
    // belongs to the new one and stays; it goes only if it holds this editor or one already
    // destroyed.
    const auto it = m_editors.find(block);
    if (it != m_editors.end() && (!it.value() || it.value() == editor))
        m_editors.erase(it);
}

QQuickItem* LargeTextReaderTextArea::editorOf(int block) const { return m_editors.value(block); }

// Finding an editor this way can scroll the view, so places measured before the call may be stale
// after it. The forced layout makes the view create the block's item at once, and the last lookup
// succeeds only if that item has attached itself by then. The result can still be null.
QQuickItem* LargeTextReaderTextArea::madeEditorOf(int block)
{
    if (QQuickItem* editor = editorOf(block))
        return editor;
    if (!m_view || !m_model || block < 0 || block >= m_model->rowCount())
        return nullptr;
    QMetaObject::invokeMethod(m_view, "positionViewAtIndex", Q_ARG(int, block), Q_ARG(int, kListContain));
    QMetaObject::invokeMethod(m_view, "forceLayout");
    return editorOf(block);
}

// Takes a null editor too, so callers can pass on what a lookup gave without checking it.
QTextDocument* LargeTextReaderTextArea::documentOf(QQuickItem* editor) const
{
    auto* document = editor ? editor->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    return document ? document->textDocument() : nullptr;
}

void LargeTextReaderTextArea::fill(int block, QQuickItem* editor) const
{
    QTextDocument* document = documentOf(editor);
    if (!document || !m_model)
        return;
    // Nothing the reader shows may be brought back once it is gone.
    document->setUndoRedoEnabled(false);
    m_model->fillBlock(*document, block, m_fontSize);
    // An empty line is as high as its style makes it, which the text item does not measure.
    const qreal lineHeight =
        document->isEmpty() ? document->documentLayout()->blockBoundingRect(document->firstBlock()).height()
                            : 0;
    editor->setProperty("emptyLineHeight", lineHeight);
    // This comes last because the selection's positions only fit once the new text is in the
    // document.
    showSelectionIn(block, editor);
}

void LargeTextReaderTextArea::showSelectionIn(int block, QQuickItem* editor) const
{
    if (!m_model || !editor)
        return;
    const int start = m_model->blockStart(block);
    const int length = m_model->blockEnd(block) - start;
    // Cuts a position in the whole text down to this block. For a block over 100 to 150, a
    // selection from 80 to 120 becomes 0 to 20, and one from 200 to 220 becomes 50 to 50, which
    // selects nothing here.
    const auto local = [&](int position) { return std::clamp(position - start, 0, length); };
    const int cursor = m_model->cursorPosition();
    const bool cursorHere = m_model->blockAt(cursor) == block;
    // The text item's own cursor end stands where the cursor is: the selection's other end may
    // lie in another block.
    if (cursorHere)
        QMetaObject::invokeMethod(editor, "select", Q_ARG(int, local(m_model->anchorPosition())),
                                  Q_ARG(int, local(cursor)));
    else
        QMetaObject::invokeMethod(editor, "select", Q_ARG(int, local(m_model->selectionStart())),
                                  Q_ARG(int, local(m_model->selectionEnd())));
    // Only the block that holds the cursor gets a caret; -1 tells the other editors to show none.
    editor->setProperty("caretPosition", cursorHere ? local(cursor) : -1);
}

void LargeTextReaderTextArea::showSelection()
{
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        if (it.value())
            showSelectionIn(it.key(), it.value());
    }
}

// Runs for a change from any source, so the keyboard, pointer and accessibility paths only have to
// set the model and never touch the editors' selection themselves.
void LargeTextReaderTextArea::selectionChanged()
{
    showSelection();
    if (!m_model || !QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent cursorEvent(this, m_model->cursorPosition());
    QAccessible::updateAccessibility(&cursorEvent);
    QAccessibleTextSelectionEvent selectionEvent(this, m_model->selectionStart(), m_model->selectionEnd());
    QAccessible::updateAccessibility(&selectionEvent);
}

// The blocks of the text before went as the model was reset; those of the new one may be made.
void LargeTextReaderTextArea::contentChanged()
{
    // The kept column and a running drag refer to the text before. Left alone, the timer's next
    // tick would extend a selection in the new text.
    m_goalX.reset();
    m_dragging = false;
    m_autoScroll.stop();
}

void LargeTextReaderTextArea::copySelection() const
{
    if (!m_model || !m_model->hasSelection())
        return;
    QGuiApplication::clipboard()->setText(m_model->selectedText());
}

// The point is in this item's coordinates. The answer is -1 without a model or a visible editor,
// so callers must check before using it as a position.
int LargeTextReaderTextArea::positionAt(QPointF point) const
{
    if (!m_model)
        return -1;
    // The block under the point, or the nearest on the screen.
    QQuickItem* nearest = nullptr;
    int nearestBlock = -1;
    qreal nearestDistance = 0;
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it) {
        QQuickItem* editor = it.value();
        if (!editor || !editor->isVisible())
            continue;
        const QRectF area = editor->mapRectToItem(this, QRectF(0, 0, editor->width(), editor->height()));
        // The bottom edge counts as outside, so where two blocks touch the lower one wins. For a
        // block from y 20 to 40, a point at 39 has distance 0, one at 40 has 1 and one at 15 has
        // 5.
        const qreal distance = point.y() < area.top()       ? area.top() - point.y()
                               : point.y() >= area.bottom() ? point.y() - area.bottom() + 1
                                                            : 0;
        if (!nearest || distance < nearestDistance) {
            nearest = editor;
            nearestBlock = it.key();
            nearestDistance = distance;
        }
    }
    if (!nearest)
        return -1;
    QPointF local = nearest->mapFromItem(this, point);
    // A point above or below the block is pulled to its nearest edge, so it still picks a
    // character by its x, which a drag outside the text relies on.
    local.setY(std::clamp(local.y(), 0.0, std::max(0.0, nearest->height() - 1)));
    const int start = m_model->blockStart(nearestBlock);
    const int length = m_model->blockEnd(nearestBlock) - start;
    return start + std::clamp(editorPosition(nearest, local), 0, length);
}

// Never scrolls: a block without an editor gives a null rectangle, so a caller that needs a place
// calls ensureVisible first. In the result a negative top means above the visible area.
QRectF LargeTextReaderTextArea::positionRectangle(int position) const
{
    if (!m_model)
        return {};
    const int block = m_model->blockAt(position);
    QQuickItem* editor = editorOf(block);
    if (!editor)
        return {};
    const QRectF rect = editorRectangle(editor, position - m_model->blockStart(block));
    return editor->mapRectToItem(this, rect);
}

// The returned line refers to the layout inside the editor's document, so use it before that
// document is filled again or the editor goes away.
std::optional<QTextLine> LargeTextReaderTextArea::textLineAt(QQuickItem* editor, int local) const
{
    QTextDocument* document = documentOf(editor);
    if (!document)
        return std::nullopt;
    const QTextBlock block = document->firstBlock();
    // Asking for the block's place lays it out when it is not yet.
    document->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return std::nullopt;
    // A position that no line claims falls to the last line.
    const QTextLine line = layout->lineForTextPosition(local);
    return line.isValid() ? line : layout->lineAt(layout->lineCount() - 1);
}

std::pair<int, int> LargeTextReaderTextArea::lineAt(int position) const
{
    if (!m_model)
        return {0, 0};
    const int block = m_model->blockAt(position);
    const int start = m_model->blockStart(block);
    // A wrapped line that starts at 30 and is 25 long, in a block starting at 200, gives {230,
    // 255}. Without an editor there are no wrapped lines to ask, and the whole block stands in.
    if (const std::optional<QTextLine> line = textLineAt(editorOf(block), position - start))
        return {start + line->textStart(), start + line->textStart() + line->textLength()};
    return {start, m_model->blockEnd(block)};
}

// Steps by grapheme, so a surrogate pair or a letter with combining marks is crossed in one move.
// The model must be set.
int LargeTextReaderTextArea::characterMove(int position, bool forward) const
{
    const int count = m_model->characterCount();
    if ((forward && position >= count) || (!forward && position <= 0))
        return position;
    // Searching only a window keeps the cost of a key press independent of the text's length. From
    // position 1000 in a long text the window is 488 to 1512, and the finder starts at 512 in it.
    const int from = std::max(0, position - kBoundarySpan);
    const int to = std::min(count, position + kBoundarySpan);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(m_model->text()).sliced(from, to - from));
    finder.setPosition(position - from);
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    return next < 0 ? position + (forward ? 1 : -1) : from + int(next);
}

int LargeTextReaderTextArea::wordMove(int position, bool forward) const
{
    const int count = m_model->characterCount();
    const int from = std::max(0, position - kBoundarySpan);
    const int to = std::min(count, position + kBoundarySpan);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word,
                               QStringView(m_model->text()).sliced(from, to - from));
    finder.setPosition(position - from);
    // To the start of the next word, or of this one (or the previous) going back.
    for (qsizetype at = forward ? finder.toNextBoundary() : finder.toPreviousBoundary(); at >= 0;
         at = forward ? finder.toNextBoundary() : finder.toPreviousBoundary()) {
        // Boundaries that only end a word are passed over. In "one two", going forward from 1
        // skips the boundary at 3 and stops at 4; going back from 4 skips 3 and stops at 0.
        if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            return from + int(at);
    }
    // With no word start in the window the move goes to its edge, at most 512 characters away,
    // which near either end is the end of the text itself.
    return forward ? to : from;
}

int LargeTextReaderTextArea::verticalMove(int position, int lines)
{
    const int block = m_model->blockAt(position);
    QQuickItem* editor = madeEditorOf(block);
    const int start = m_model->blockStart(block);
    const std::optional<QTextLine> line = textLineAt(editor, position - start);
    if (!line)
        return position;
    // The x of the first vertical move is kept for the ones that follow, so passing through a
    // short line does not lose the column. Other handled keys, a press and new content reset it.
    if (!m_goalX)
        m_goalX = line->cursorToX(position - start);
    // The line found above proves that the editor, its document and its layout exist, so none of
    // them is checked again.
    const QTextLayout* layout = documentOf(editor)->firstBlock().layout();
    const int target = line->lineNumber() + lines;
    if (target >= 0 && target < layout->lineCount())
        return start + layout->lineAt(target).xToCursor(*m_goalX);
    // Past the block's first or last line: into the next block, or to the text's end.
    const int next = block + (lines < 0 ? -1 : 1);
    if (next < 0)
        return 0;
    if (next >= m_model->rowCount())
        return m_model->characterCount();
    // This may scroll the view and take the first block's editor away, so nothing below uses its
    // line or layout; the x is already in m_goalX.
    QQuickItem* nextEditor = madeEditorOf(next);
    const int nextStart = m_model->blockStart(next);
    // Going up enters the next block at its last line, found by its end position; going down
    // enters at its first, found by 0.
    const std::optional<QTextLine> nextLine =
        textLineAt(nextEditor, lines < 0 ? m_model->blockEnd(next) - nextStart : 0);
    return nextLine ? nextStart + nextLine->xToCursor(*m_goalX) : nextStart;
}

int LargeTextReaderTextArea::pageMove(int position, bool down)
{
    // The cursor must be on the screen first: its point there is kept, and after the scroll the
    // text under that same point becomes the new position.
    ensureVisible(position);
    const QRectF at = positionRectangle(position);
    const QPointF point(at.isNull() ? 0 : at.center().x(),
                        at.isNull() ? height() / 2 : std::clamp(at.center().y(), 0.0, height() - 1));
    // A page leaves about two lines of overlap: 600 high with a 20 high line scrolls 560. Half the
    // height is the least, so 100 high with a 40 high line scrolls 50, not 20.
    const qreal page = std::max(height() - 2 * std::max<qreal>(at.height(), 1), height() / 2);
    // setContentY limits the scroll, so comparing with this value shows whether the view moved at
    // all. A last page cut short still counts as a move.
    const qreal before = contentY();
    setContentY(before + (down ? page : -page));
    // At the text's ends the page has nowhere to go: the cursor goes to the end.
    if (contentY() == before)
        return down ? m_model->characterCount() : 0;
    const int moved = positionAt(point);
    return moved < 0 ? position : moved;
}

qreal LargeTextReaderTextArea::contentY() const { return m_view ? m_view->property("contentY").toReal() : 0; }

void LargeTextReaderTextArea::setContentY(qreal y)
{
    if (!m_view)
        return;
    // The view's margins (the text's own above and below it) are part of what it scrolls over.
    const qreal top = m_view->property("originY").toReal() - m_view->property("topMargin").toReal();
    const qreal bottom = m_view->property("originY").toReal() + m_view->property("contentHeight").toReal()
                         + m_view->property("bottomMargin").toReal() - m_view->height();
    // With originY 0, margins of 12, a content height of 1000 and a view 400 high, y is held
    // between -12 and 612. For a content height of 200 the bottom would be -188, above the top;
    // the inner max then pins the text to its top.
    m_view->setProperty("contentY", std::clamp(y, top, std::max(top, bottom)));
    // Makes the blocks scrolled into view attach now, as pageMove and autoScroll ask positionAt
    // right after this.
    QMetaObject::invokeMethod(m_view, "forceLayout");
}

// The view's own placing leaves its margins out.
void LargeTextReaderTextArea::scrollToStart()
{
    if (!m_view)
        return;
    QMetaObject::invokeMethod(m_view, "positionViewAtBeginning");
    // The lowest number is cut to the top bound, which includes the margin.
    setContentY(std::numeric_limits<qreal>::lowest());
}

void LargeTextReaderTextArea::scrollToEnd()
{
    if (!m_view)
        return;
    // The view only estimates the height of rows it has not made. Going to the end first makes the
    // last ones, so the bound used next fits them.
    QMetaObject::invokeMethod(m_view, "positionViewAtEnd");
    setContentY(std::numeric_limits<qreal>::max());
}

void LargeTextReaderTextArea::ensureVisible(int position)
{
    // Making the editor may already scroll the block in; the rest only corrects for the position's
    // own line, as a block can be taller than the view.
    if (!m_model || !madeEditorOf(m_model->blockAt(position)))
        return;
    const QRectF rect = positionRectangle(position);
    if (rect.isNull())
        return;
    // Scrolls as little as needed. With a height of 400, a rectangle from 390 to 420 moves by 20;
    // one from 100 to 600 moves by 100, not 200, so that its top stays in view.
    if (rect.top() < 0)
        setContentY(contentY() + rect.top());
    else if (rect.bottom() > height())
        setContentY(contentY() + std::min(rect.bottom() - height(), rect.top()));
}

// Each movement key only works out a target; the cursor is set and shown in one place at the end.
// Copy and select all return earlier and so do not scroll.
void LargeTextReaderTextArea::keyPressEvent(QKeyEvent* event)
{
    if (!m_model) {
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_model->selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool byWord = event->modifiers() & Qt::ControlModifier;
    const int cursor = m_model->cursorPosition();
    const bool vertical = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down
                          || event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    if (!vertical)
        m_goalX.reset();
    int target = cursor;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool forward = event->key() == Qt::Key_Right;
        // Without Shift, a selection gives way to its end on that side.
        if (!extend && !byWord && m_model->hasSelection())
            target = forward ? m_model->selectionEnd() : m_model->selectionStart();
        else
            target = byWord ? wordMove(cursor, forward) : characterMove(cursor, forward);
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        target = verticalMove(cursor, event->key() == Qt::Key_Up ? -1 : 1);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        target = pageMove(cursor, event->key() == Qt::Key_PageDown);
        break;
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool home = event->key() == Qt::Key_Home;
        if (byWord) {
            // The text's ends show with the margin before and after them.
            target = home ? 0 : m_model->characterCount();
            if (home)
                scrollToStart();
            else
                scrollToEnd();
        } else {
            // lineAt knows wrapped lines only for a block with an editor, so the cursor's block is
            // brought in first; otherwise Home and End would go to the ends of the whole block.
            ensureVisible(cursor);
            const std::pair<int, int> line = lineAt(cursor);
            target = home ? line.first : line.second;
        }
        break;
    }
    default:
        // Left unaccepted, so other keys go on to the items around this one.
        event->ignore();
        return;
    }
    m_model->setCursorPosition(target, extend);
    ensureVisible(m_model->cursorPosition());
}

void LargeTextReaderTextArea::pressAt(QPointF point, Qt::KeyboardModifiers modifiers)
{
    if (!hasActiveFocus())
        forceActiveFocus(Qt::MouseFocusReason);
    m_goalX.reset();
    const int position = positionAt(point);
    if (position < 0 || !m_model)
        return;
    m_model->setCursorPosition(position, modifiers & Qt::ShiftModifier);
    // Set only once a position was found, so a press with no text to hit starts no drag.
    m_dragging = true;
    m_dragPoint = point;
}

void LargeTextReaderTextArea::dragTo(QPointF point)
{
    if (!m_dragging || !m_model)
        return;
    m_dragPoint = point;
    // Outside the view the view scrolls towards the pointer while it stays there.
    if (point.y() < 0 || point.y() >= height()) {
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
    const int position = positionAt(point);
    if (position >= 0)
        m_model->setCursorPosition(position, true);
}

void LargeTextReaderTextArea::autoScroll()
{
    if (!m_dragging) {
        m_autoScroll.stop();
        return;
    }
    // How far outside the pointer is: at a height of 400, y 400 gives 1 and y -10 gives -10. Each
    // tick scrolls by that many pixels, up to half the height.
    const qreal beyond = m_dragPoint.y() < 0 ? m_dragPoint.y() : m_dragPoint.y() - height() + 1;
    if (beyond == 0) {
        m_autoScroll.stop();
        return;
    }
    // Faster the farther out the pointer is.
    setContentY(contentY() + std::clamp(beyond, -height() / 2, height() / 2));
    // The text has moved under a pointer that may be still, so its position is looked up afresh
    // and the selection grows without a mouse move.
    const int position = positionAt(m_dragPoint);
    if (position >= 0)
        m_model->setCursorPosition(position, true);
}

void LargeTextReaderTextArea::release()
{
    m_dragging = false;
    m_autoScroll.stop();
    // Where the desktop has a selection clipboard, what the pointer selected goes there.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_model && m_model->hasSelection() && clipboard->supportsSelection())
        clipboard->setText(m_model->selectedText(), QClipboard::Selection);
}

void LargeTextReaderTextArea::selectWordAt(QPointF point)
{
    const int position = positionAt(point);
    if (position < 0 || !m_model)
        return;
    const int count = m_model->characterCount();
    const int from = std::max(0, position - kBoundarySpan);
    const int to = std::min(count, position + kBoundarySpan);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word,
                               QStringView(m_model->text()).sliced(from, to - from));
    finder.setPosition(position - from);
    // A point on a boundary starts there, otherwise at the boundary before. In "one two", position
    // 5 selects 4 to 7 and position 3 selects the space.
    qsizetype start = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    finder.setPosition(start < 0 ? 0 : start);
    qsizetype end = finder.toNextBoundary();
    if (start < 0)
        start = 0;
    // No boundary follows at the end of the text, so the end falls on the window's edge and the
    // selection there is empty.
    if (end < 0)
        end = to - from;
    m_model->select(from + int(start), from + int(end));
    // The press before the double click may have begun a drag; ending it keeps a small move before
    // the release from changing the selected word.
    m_dragging = false;
}

// These handlers get what reaches the item itself: presses beside the blocks, and the moves and
// release after the filter has grabbed the pointer.
void LargeTextReaderTextArea::mousePressEvent(QMouseEvent* event)
{
    pressAt(event->position(), event->modifiers());
    event->accept();
}

void LargeTextReaderTextArea::mouseMoveEvent(QMouseEvent* event) { dragTo(event->position()); }

void LargeTextReaderTextArea::mouseReleaseEvent(QMouseEvent*) { release(); }

void LargeTextReaderTextArea::mouseDoubleClickEvent(QMouseEvent* event) { selectWordAt(event->position()); }

// Once the grab is gone no release may follow, and without this the timer would go on scrolling
// and selecting.
void LargeTextReaderTextArea::mouseUngrabEvent()
{
    m_dragging = false;
    m_autoScroll.stop();
}

// The pointer over the blocks selects text: the view under it would take a drag for a flick.
// Touch still flicks.
bool LargeTextReaderTextArea::childMouseEventFilter(QQuickItem* item, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        break;
    default:
        return QQuickItem::childMouseEventFilter(item, event);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Returning false passes the event on to the block and the view, which is how touch keeps
    // flicking.
    if (!fromMouse(*mouse))
        return false;
    // The event's own position is relative to the child it was meant for, so the point is taken
    // from the scene.
    const QPointF point = mapFromScene(mouse->scenePosition());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        pressAt(point, mouse->modifiers());
        // With the grab, the moves and the release come here even when the pointer leaves the
        // block or the area.
        mouse->setExclusiveGrabber(mouse->point(0), this);
        return true;
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton)
            return false;
        selectWordAt(point);
        return true;
    case QEvent::MouseMove:
        if (!m_dragging)
            return false;
        dragTo(point);
        return true;
    // Only a release gets here, as the first switch has sent the other types away.
    default:
        if (!m_dragging)
            return false;
        release();
        return true;
    }
}

} // namespace vandrel

#include "moc_reader_text_area.cpp"
