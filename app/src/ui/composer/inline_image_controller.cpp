/*
 * Keeps a text document and an ordered list of image attachments in step: an image is one
 * placeholder character in the text, and the nth placeholder stands for the nth attachment. The
 * controller's own edits run with m_ownEdit set and update the list themselves; other edits arrive
 * through contentsChanged and are compared with m_lastSynced in syncAfterEdit(). An edit that
 * loses an image also clears the undo history, since an undo would bring back a placeholder
 * without its attachment. Thumbnails are decoded on a thread pool and cached by identity. The
 * draft can move between editors, and the controller's own document holds it while there is none.
 */
#include "ui/composer/inline_image_controller.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"
#include "state/composer/chat_composer_rules.h"
#include "state/composer/emoji_rules.h"
#include "ui/style/theme.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

// Thumbnails are decoded at twice their drawn size, so they stay sharp on a 2x screen.
constexpr int kThumbnailScale = 2;
// In logical pixels, like the other thumbnail sizes; drawing code multiplies it by
// kThumbnailScale.
constexpr qreal kThumbnailRadius = 4;

QColor thumbnailNeutralFill() { return QColor(0xEE, 0xEC, 0xE9); }

// Size of the picture box in image pixels, without the side margins. The decoder and the frame
// both take it from here, so the decoded picture fits the frame exactly.
QSize thumbnailPixelSize(double aspectRatio)
{
    return QSize(InlineImageController::thumbnailWidth(aspectRatio) * kThumbnailScale,
                 InlineImageController::kThumbnailHeight * kThumbnailScale);
}

// The image drawn for a placeholder: the box with transparent margins at both sides.
QImage framedThumbnail(const QImage& content, QSize box)
{
    const int margin = InlineImageController::kThumbnailMargin * kThumbnailScale;
    // The added width matches the width that replaceRange() gives the image format, so the layout
    // does not stretch the picture.
    QImage framed(box.width() + 2 * margin, box.height(), QImage::Format_ARGB32_Premultiplied);
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(margin, 0, box.width(), box.height()), kThumbnailRadius * kThumbnailScale,
                           kThumbnailRadius * kThumbnailScale);
    // The clip rounds the corners of the neutral fill and of the picture alike.
    painter.setClipPath(rounded);
    painter.fillRect(QRect(margin, 0, box.width(), box.height()), thumbnailNeutralFill());
    // A null picture leaves the plain neutral box, which is what shows until decoding has
    // finished.
    if (!content.isNull())
        painter.drawImage(QPoint(margin, 0), content);
    return framed;
}

// A neutral box with a small picture crossed out: the file could not be decoded.
QImage brokenThumbnail(QSize box)
{
    QImage glyph(box, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(thumbnailNeutralFill());
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(QColor(0x9A, 0x9A, 0x9A), 1.5 * kThumbnailScale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The glyph is 14 logical pixels wide, 28 in the image; in a box 100 pixels wide it starts at
    // (100 - 28) / 2 = 36.
    const qreal side = 14.0 * kThumbnailScale;
    const QRectF frame((box.width() - side) / 2, (box.height() - side) / 2, side, side);
    painter.drawRoundedRect(frame, 2 * kThumbnailScale, 2 * kThumbnailScale);
    painter.drawLine(frame.bottomLeft() + QPointF(side * 0.2, -side * 0.25),
                     frame.center() + QPointF(0, side * 0.1));
    painter.drawLine(frame.topLeft(), frame.bottomRight());
    return glyph;
}

// Decodes the file scaled to cover `box` (the centre kept); a null image when it cannot.
QImage decodeCoverThumbnail(const QString& path, QSize box)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is asked for without decoding the picture. A file that cannot be read, or whose
    // format does not report a size, ends here, and the caller draws the broken picture instead.
    QSize source = reader.size();
    if (!source.isValid() || source.isEmpty())
        return {};
    // size() describes the pixels as stored, so a photo to be turned by a quarter is shown with
    // its sides swapped. The 270 degree value contains the 90 degree bit, so this test finds both
    // turns.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        source.transpose();
    // The larger factor makes the picture cover the box: 400 x 300 into 200 x 100 gives max(0.5,
    // 0.33) = 0.5, so 200 x 150, and the crop below takes 25 rows off the top and the bottom.
    const qreal scale = std::max(qreal(box.width()) / source.width(), qreal(box.height()) / source.height());
    // Rounding up keeps the picture from ending a pixel short of the box, which would leave a
    // transparent edge after the crop.
    const QSize scaled(std::max(1, int(std::ceil(source.width() * scale))),
                       std::max(1, int(std::ceil(source.height() * scale))));
    // Scaling while reading keeps a large photo from being decoded whole where the reader can.
    if (!(reader.transformation() & QImageIOHandler::TransformationRotate90))
        reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Needed for quarter-turned pictures, which were read at full size because the reader applies
    // a scaled size before it turns them, and for readers that return another size than the one
    // asked for.
    if (image.size() != scaled)
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect centre((image.width() - box.width()) / 2, (image.height() - box.height()) / 2, box.width(),
                       box.height());
    return image.copy(centre).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The size of the text is itself a valid result: it is the caret position after the last
// character.
qsizetype clampedTo(qsizetype value, const QString& text)
{
    return std::clamp<qsizetype>(value, 0, text.size());
}

} // namespace

InlineImageController::InlineImageController(QObject* parent)
    : QObject(parent)
{
    // With no editor this connects the controller's own document, so text can be held and edited
    // before a field exists.
    setEditor(nullptr);
}

InlineImageController::~InlineImageController()
{
    // The connected slots use members, which are destroyed before QObject's own destructor would
    // drop these connections.
    for (const QMetaObject::Connection& connection : m_editorConnections)
        disconnect(connection);
}

QTextDocument* InlineImageController::document() const
{
    return m_connectedDocument ? m_connectedDocument.data() : const_cast<QTextDocument*>(&m_ownDocument);
}

void InlineImageController::setEditor(QQuickItem* editor)
{
    // A null editor is not skipped: the constructor and the destroyed handler below rely on it to
    // connect the own document.
    if (editor && editor == m_editor)
        return;
    // Has to be read before the members change, because document() answers from
    // m_connectedDocument.
    QTextDocument* previous = document();
    // The selection goes with the document, so the next field goes on where this one stood.
    if (m_editor) {
        m_fallbackStart = selectionStart();
        m_fallbackEnd = selectionEnd();
    }
    for (const QMetaObject::Connection& connection : m_editorConnections)
        disconnect(connection);
    m_editorConnections.clear();
    QTextDocument* next = &m_ownDocument;
    if (editor) {
        // An item whose textDocument property yields no document is treated as no editor, and the
        // own document is used.
        auto* quickDocument = editor->property("textDocument").value<QQuickTextDocument*>();
        if (quickDocument && quickDocument->textDocument())
            next = quickDocument->textDocument();
        else
            editor = nullptr;
    }
    m_editor = editor;
    // Determined before adoptDocument(), which empties the previous document.
    const bool carried = next != previous && !previous->isEmpty();
    if (next != previous)
        adoptDocument(previous, next);
    // Null stands for the own document, which document() then returns.
    m_connectedDocument = next == &m_ownDocument ? nullptr : next;
    m_editorConnections.push_back(
        connect(next, &QTextDocument::contentsChanged, this, &InlineImageController::onContentsChanged));
    if (m_editor) {
        // The editor is known only as a QQuickItem, so its signals are connected by name and
        // passed straight on as this controller's signals.
        m_editorConnections.push_back(
            connect(m_editor, SIGNAL(inputMethodComposingChanged()), this, SIGNAL(composingChanged())));
        m_editorConnections.push_back(
            connect(m_editor, SIGNAL(cursorPositionChanged()), this, SIGNAL(cursorChanged())));
        m_editorConnections.push_back(
            connect(m_editor, SIGNAL(selectionStartChanged()), this, SIGNAL(cursorChanged())));
        m_editorConnections.push_back(
            connect(m_editor, SIGNAL(selectionEndChanged()), this, SIGNAL(cursorChanged())));
        // The editor goes before this controller when its view does.
        m_editorConnections.push_back(connect(m_editor, &QObject::destroyed, this, [this] {
            // Both are cleared first, so that setEditor() neither reads the selection of an item
            // being destroyed nor takes text out of its document.
            m_connectedDocument = nullptr;
            m_editor = nullptr;
            setEditor(nullptr);
        }));
    }
    // The line height is a format of the document's blocks, so it has to be applied again after a
    // switch.
    if (m_minimumLineHeight > 0)
        setMinimumLineHeight(m_minimumLineHeight);
    // A field taking over a draft shows it with the selection it had, the caret after it when
    // there was none.
    if (m_editor && carried) {
        // The remembered selection is used only if it lies within the text: 3 to 5 in a text of 10
        // is restored, while one that ends at 12 puts the caret at 10.
        const qsizetype length = text().size();
        const bool kept = m_fallbackStart >= 0 && m_fallbackEnd >= m_fallbackStart && m_fallbackEnd <= length;
        select(kept ? m_fallbackStart : length, kept ? m_fallbackEnd : length);
    }
    Q_EMIT editorChanged();
    Q_EMIT composingChanged();
    Q_EMIT cursorChanged();
}

// Moves the text with its images from one document to another: a field that is built anew
// (another form of the composer) goes on with the draft as it was.
void InlineImageController::adoptDocument(QTextDocument* from, QTextDocument* to)
{
    if (!from || !to)
        return;
    const bool carry = !from->isEmpty();
    const QTextDocumentFragment content = carry ? QTextDocumentFragment(from) : QTextDocumentFragment();
    m_ownEdit = true;
    // The thumbnails are registered under their names before the text that refers to those names
    // arrives.
    for (const InlineAttachment& attachment : m_attachments)
        addThumbnail(to, attachment);
    QTextCursor cursor(to);
    // Whatever the new document held is discarded, even when there is no draft to put in its
    // place.
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    if (carry)
        cursor.insertFragment(content);
    // Otherwise an undo in the new field would take the carried draft out again.
    to->clearUndoRedoStacks();
    // The field left behind shows nothing of the draft any more.
    QTextCursor left(from);
    left.select(QTextCursor::Document);
    left.removeSelectedText();
    from->clearUndoRedoStacks();
    m_ownEdit = false;
    // The document taken over is the one the next edit is measured against; text() still reads
    // the one left behind until the caller switches over.
    m_lastSynced = to->toPlainText();
}

QString InlineImageController::text() const { return document()->toPlainText(); }

bool InlineImageController::composing() const
{
    return m_editor && m_editor->property("inputMethodComposing").toBool();
}

qreal InlineImageController::desktopCursorHeight() const
{
    return desktopComposerCursorHeight(text(), selectionStart(), selectionEnd());
}

qsizetype InlineImageController::selectionStart() const
{
    // Without an editor select() stores the pair as given, so it can be reversed: after select(5,
    // 2) the start reads as 2 and the end as 5.
    if (!m_editor)
        return std::min(m_fallbackStart, m_fallbackEnd);
    return m_editor->property("selectionStart").toInt();
}

qsizetype InlineImageController::selectionEnd() const
{
    if (!m_editor)
        return std::max(m_fallbackStart, m_fallbackEnd);
    return m_editor->property("selectionEnd").toInt();
}

void InlineImageController::select(qsizetype start, qsizetype end)
{
    if (!m_editor) {
        m_fallbackStart = start;
        m_fallbackEnd = end;
        Q_EMIT cursorChanged();
        return;
    }
    const QString current = text();
    // The editor only gets positions inside its text: 12 in a text of 10 becomes 10.
    QMetaObject::invokeMethod(m_editor, "select", Q_ARG(int, int(clampedTo(start, current))),
                              Q_ARG(int, int(clampedTo(end, current))));
}

void InlineImageController::setCaret(qsizetype position)
{
    if (!m_editor) {
        // A caret is an empty selection, so both ends take the same position.
        m_fallbackStart = m_fallbackEnd = position;
        Q_EMIT cursorChanged();
        return;
    }
    m_editor->setProperty("cursorPosition", int(position));
}

// The input method's composition goes into the text as it stands before an edit of ours, as
// a commit would put it there.
void InlineImageController::commitComposition()
{
    if (!composing())
        return;
    // The platform's input method commits into the item that has the focus, which is ours
    // only while the editor holds it.
    if (QGuiApplication::focusObject() == m_editor)
        QGuiApplication::inputMethod()->commit();
    if (!composing())
        return;
    // No platform input method took the commit (a test's, or none at all): commit the editor's
    // composition to it directly.
    const QString preedit = m_editor->property("preeditText").toString();
    // The event carries no new preedit text, which ends the composition, while its commit string
    // puts the same characters into the text for good.
    QInputMethodEvent commit;
    commit.setCommitString(preedit);
    QCoreApplication::sendEvent(m_editor, &commit);
}

bool InlineImageController::insertAttachmentAtCursor(InlineAttachment attachment)
{
    // Checked before the commit, so a refused image leaves a running composition alone.
    if (isFull())
        return false;
    commitComposition();
    // Read after the commit, which can change both the text and the caret.
    qsizetype start = selectionStart();
    qsizetype end = selectionEnd();
    const QString current = text();
    // A negative position means that no caret is known; the image then goes to the end of the
    // text.
    if (start < 0 || end < 0)
        start = end = current.size();
    replaceRange(clampedTo(start, current), clampedTo(end, current), QString(kInlinePlaceholder),
                 &attachment);
    return true;
}

std::optional<InlineAttachment> InlineImageController::removeAttachmentAt(int ordinal)
{
    const QString current = text();
    const QList<qsizetype> placeholders = placeholderIndexes(current);
    // The ordinal has to exist both in the list and in the text before either is indexed with it.
    if (ordinal < 0 || ordinal >= attachmentCount() || ordinal >= placeholders.size())
        return std::nullopt;
    const qsizetype at = placeholders.at(ordinal);
    // Read before the removal, which moves the editor's caret by itself.
    const qsizetype base = m_editor ? m_editor->property("cursorPosition").toInt() : selectionEnd();
    InlineAttachment removed = m_attachments.at(std::size_t(ordinal));
    m_ownEdit = true;
    QTextCursor cursor(document());
    cursor.setPosition(int(at));
    cursor.setPosition(int(at + 1), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    document()->clearUndoRedoStacks();
    m_ownEdit = false;
    m_attachments.erase(m_attachments.begin() + ordinal);
    // decodeThumbnail() looks for this entry after its wait, so erasing it also discards the
    // result of a decode that is still running.
    m_thumbnailUrls.erase(removed.identity);
    m_thumbnails.erase(removed.identity);
    m_lastSynced = text();
    // A caret behind the image moves one to the left: with the image at 2, a caret at 5 goes to 4,
    // while one at 2 stays.
    setCaret(std::clamp<qsizetype>(base > at ? base - 1 : base, 0, m_lastSynced.size()));
    Q_EMIT attachmentsChanged();
    Q_EMIT textChanged();
    Q_EMIT cursorChanged();
    // The image goes to the caller as the return value; attachmentsDropped is not emitted for it.
    return removed;
}

// Brings the list in line with an edit the controller did not make. `cursor` is the caret after
// that edit, and the result holds the images whose placeholders went with it.
std::vector<InlineAttachment> InlineImageController::syncAfterEdit(qsizetype cursor)
{
    QString current = text();
    // Changes of format alone also raise contentsChanged; they leave the text equal and end here.
    if (current == m_lastSynced)
        return {};
    // The two texts alone do not tell where an a typed into aaa went in, so the caret is passed
    // along with them.
    TextChange change = locateTextChange(m_lastSynced, current, cursor);
    // Only our own insertions place images: a placeholder typed, pasted, committed by the
    // input method or brought back by undo would take the image of the next one.
    qsizetype foreign = 0;
    for (qsizetype i = change.start; i < change.start + change.inserted; ++i) {
        if (current.at(i) == kInlinePlaceholder)
            ++foreign;
    }
    if (foreign > 0) {
        // Pasting a placeholder followed by xy gives inserted = 3 and foreign = 1. After the strip
        // inserted is 2, and the change describes the text as it now stands.
        stripPlaceholders(change.start, change.start + change.inserted);
        current = text();
        change.inserted -= foreign;
    }
    if (change.inserted > 0)
        formatEmoji(change.start, change.start + change.inserted, true);
    // Realigning needs the text from before the edit, so m_lastSynced is replaced only afterwards.
    std::vector<InlineAttachment> kept = realignAttachments(m_attachments, m_lastSynced, change);
    std::vector<InlineAttachment> dropped;
    for (const InlineAttachment& attachment : m_attachments) {
        const bool stays =
            std::any_of(kept.cbegin(), kept.cend(), [&attachment](const InlineAttachment& other) {
                return other.identity == attachment.identity;
            });
        if (!stays)
            dropped.push_back(attachment);
    }
    m_attachments = std::move(kept);
    m_lastSynced = current;
    // Stripped placeholders count here too, because an undo could put them back into the text.
    if (foreign > 0 || !dropped.empty())
        document()->clearUndoRedoStacks();
    // The list and m_lastSynced agree with the text from here on, so handlers of these signals
    // find a consistent state.
    if (!dropped.empty())
        Q_EMIT attachmentsChanged();
    Q_EMIT textChanged();
    Q_EMIT cursorChanged();
    announceDropped(dropped);
    return dropped;
}

void InlineImageController::stripPlaceholders(qsizetype from, qsizetype to)
{
    m_ownEdit = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // Runs from the end to the start, so a removal does not shift the positions still to be
    // visited.
    for (qsizetype i = to - 1; i >= from; --i) {
        if (document()->characterAt(int(i)) != kInlinePlaceholder)
            continue;
        cursor.setPosition(int(i));
        cursor.setPosition(int(i + 1), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // The document reports its change when the block ends, so the block has to end while m_ownEdit
    // is still set.
    cursor.endEditBlock();
    m_ownEdit = false;
}

// Gives the emoji between `from` and `to` the colour font and takes that font away from other text
// there. With `joinPreviousEdit` the change becomes part of the last undo step instead of one of
// its own.
void InlineImageController::formatEmoji(qsizetype from, qsizetype to, bool joinPreviousEdit)
{
    QTextDocument* doc = document();
    const QString current = text();
    const QList<TextSpan> emoji = emojiSpans(current, from, to);
    QTextCharFormat colour;
    colour.setFontFamilies(QStringList{Theme::emojiFamily()});
    const auto familiesAt = [doc](qsizetype position) {
        QTextCursor probe(doc);
        // A cursor without a selection reports the format of the character before it, so the probe
        // stands one position further on.
        probe.setPosition(int(position + 1));
        return probe.charFormat().fontFamilies().toStringList();
    };
    const QStringList colourFamilies{Theme::emojiFamily()};
    // What to change: the emoji that are not in the colour face yet, and the text next to them
    // that took the face over from them (typed right after an emoji).
    std::vector<std::pair<TextSpan, bool>> changes;
    // `at` marks the end of what has been checked. With an emoji at 2 to 4 in a range of 0 to 6,
    // the inner loop checks 0 and 1 as plain text, then the emoji is checked, and the loop after
    // it takes 4 and 5.
    qsizetype at = std::clamp<qsizetype>(from, 0, current.size());
    const qsizetype end = std::clamp<qsizetype>(to, at, current.size());
    for (const TextSpan& span : emoji) {
        for (qsizetype i = at; i < span.start; ++i) {
            // A placeholder is passed over because its format describes its image.
            if (current.at(i) != kInlinePlaceholder && familiesAt(i) == colourFamilies)
                changes.push_back({TextSpan{.start = i, .end = i + 1}, false});
        }
        // An emoji can take several UTF-16 units; looking at the first and the last also finds one
        // that is only partly in the colour font.
        if (familiesAt(span.start) != colourFamilies || familiesAt(span.end - 1) != colourFamilies)
            changes.push_back({span, true});
        at = span.end;
    }
    for (qsizetype i = at; i < end; ++i) {
        if (current.at(i) != kInlinePlaceholder && familiesAt(i) == colourFamilies)
            changes.push_back({TextSpan{.start = i, .end = i + 1}, false});
    }
    // Leaving before an edit block is opened adds nothing to the undo history.
    if (changes.empty())
        return;
    // replaceRange() calls this with the flag already set, so the former value is restored at the
    // end and not simply false.
    const bool wasOwn = m_ownEdit;
    m_ownEdit = true;
    QTextCursor cursor(doc);
    // Part of the edit that brought the text in: one undo step takes both back.
    if (joinPreviousEdit)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    for (const auto& [span, isEmoji] : changes) {
        cursor.setPosition(int(span.start));
        cursor.setPosition(int(span.end), QTextCursor::KeepAnchor);
        if (isEmoji) {
            cursor.mergeCharFormat(colour);
        } else {
            // Merging a format cannot take a property away, so the whole format is read, stripped
            // of its font families and set again. The text then follows the document's default
            // font.
            QTextCharFormat plain = cursor.charFormat();
            plain.clearProperty(QTextFormat::FontFamilies);
            cursor.setCharFormat(plain);
        }
    }
    cursor.endEditBlock();
    m_ownEdit = wasOwn;
}

void InlineImageController::announceDropped(std::vector<InlineAttachment> dropped)
{
    if (dropped.empty())
        return;
    // The callers have already updated the list and sent their other signals, so a handler of
    // attachmentsDropped sees the finished state.
    for (const InlineAttachment& attachment : dropped) {
        m_thumbnailUrls.erase(attachment.identity);
        m_thumbnails.erase(attachment.identity);
    }
    Q_EMIT attachmentsDropped(dropped);
}

// Empties text and list without emitting attachmentsDropped. A caller that still needs the images
// has to take them before this call.
void InlineImageController::clear()
{
    m_ownEdit = true;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    document()->clearUndoRedoStacks();
    m_ownEdit = false;
    m_attachments.clear();
    m_thumbnailUrls.clear();
    m_thumbnails.clear();
    m_lastSynced.clear();
    setCaret(0);
    Q_EMIT attachmentsChanged();
    Q_EMIT textChanged();
    Q_EMIT cursorChanged();
}

void InlineImageController::insertEmoji(const QString& emoji)
{
    if (emoji.isEmpty())
        return;
    commitComposition();
    const QString current = text();
    const ComposerTextReplacement edit =
        emojiInsertion(current.size(), selectionStart(), selectionEnd(), emoji);
    // Only an image insertion may bring in a placeholder; one inside plain text would have no
    // attachment of its own.
    replaceRange(edit.start, edit.end, withoutPlaceholders(edit.text), nullptr);
}

bool InlineImageController::deleteBackward()
{
    commitComposition();
    const QString current = text();
    // An empty result means that there is nothing to delete; the text stays as it is and the
    // caller gets false.
    const std::optional<ComposerTextReplacement> edit =
        backwardDeletion(current, selectionStart(), selectionEnd());
    if (!edit)
        return false;
    replaceRange(edit->start, edit->end, QString(), nullptr);
    return true;
}

void InlineImageController::insertLineBreak()
{
    commitComposition();
    const QString current = text();
    // A line break is placed by the same rule as an emoji, with a newline as the inserted text.
    const ComposerTextReplacement edit =
        emojiInsertion(current.size(), selectionStart(), selectionEnd(), QStringLiteral("\n"));
    replaceRange(edit.start, edit.end, edit.text, nullptr);
}

void InlineImageController::replaceText(const QString& replacement)
{
    QString clean = replacement;
    // The edit spans the whole text, so no old placeholder remains, and any in the new text are
    // taken out because no image belongs to them.
    clean.remove(kInlinePlaceholder);
    replaceRange(0, text().size(), clean, nullptr);
}

// The common path of the controller's insertions and replacements: the new list is worked out from
// the old text, then the document is edited, and the signals follow last. The positions must lie
// within the text with start <= end. For an image, `replacement` is the single placeholder; it is
// used for its length, while the document gets an image format.
void InlineImageController::replaceRange(qsizetype start, qsizetype end, const QString& replacement,
                                         const InlineAttachment* image)
{
    const QString before = text();
    const TextChange change{.start = start, .removed = end - start, .inserted = replacement.size()};
    std::vector<InlineAttachment> kept = realignAttachments(m_attachments, before, change);
    std::vector<InlineAttachment> dropped;
    for (const InlineAttachment& attachment : m_attachments) {
        if (std::none_of(kept.cbegin(), kept.cend(), [&attachment](const InlineAttachment& other) {
                return other.identity == attachment.identity;
            }))
            dropped.push_back(attachment);
    }
    if (image) {
        // The place in the list is the number of placeholders before `start`: with images at 1 and
        // 6, an insertion at 4 counts one, so the new image becomes the second.
        const qsizetype ordinal =
            std::clamp<qsizetype>(placeholderIndexes(before.left(start)).size(), 0, qsizetype(kept.size()));
        kept.insert(kept.begin() + ordinal, *image);
    }
    m_ownEdit = true;
    QTextDocument* doc = document();
    QTextCursor cursor(doc);
    // An undo of the edit puts the caret back where the edit block began: the selection's end.
    cursor.setPosition(int(end));
    cursor.beginEditBlock();
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (image) {
        // The resource has to be there under its name before the layout meets a format that refers
        // to it.
        addThumbnail(doc, *image);
        QTextImageFormat format;
        format.setName(thumbnailUrl(*image).toString());
        // In logical pixels, with the transparent margins that framedThumbnail() draws at both
        // sides.
        format.setWidth(thumbnailWidth(image->aspectRatio) + 2 * kThumbnailMargin);
        format.setHeight(kThumbnailHeight);
        // Adds one character to the text, the same length that `change` was computed with.
        cursor.insertImage(format);
    } else if (!replacement.isEmpty()) {
        // The empty format keeps the new text from taking over the format of an image or emoji
        // before it.
        cursor.insertText(replacement, QTextCharFormat());
    }
    cursor.endEditBlock();
    if (!image && !replacement.isEmpty())
        formatEmoji(start, start + replacement.size(), true);
    if (!dropped.empty())
        doc->clearUndoRedoStacks();
    m_ownEdit = false;
    m_attachments = std::move(kept);
    m_lastSynced = text();
    // The caret goes behind the new text: replacing 3 to 5 by four characters puts it at 7.
    setCaret(start + replacement.size());
    if (image || !dropped.empty())
        Q_EMIT attachmentsChanged();
    Q_EMIT textChanged();
    Q_EMIT cursorChanged();
    announceDropped(std::move(dropped));
}

void InlineImageController::replaceTextRange(qsizetype start, qsizetype end, const QString& text)
{
    const qsizetype length = this->text().size();
    start = std::clamp<qsizetype>(start, 0, length);
    // Clamped against the start, so a reversed range becomes empty: 6 to 2 turns into 6 to 6, a
    // plain insertion.
    end = std::clamp<qsizetype>(end, start, length);
    replaceRange(start, end, withoutPlaceholders(text), nullptr);
}

void InlineImageController::onContentsChanged()
{
    // An own edit updates the list itself, and an image it places would be stripped as a foreign
    // placeholder in syncAfterEdit().
    if (m_ownEdit)
        return;
    // Without an editor there is no caret to ask, so the end of the text stands in for it.
    const qsizetype caret = m_editor ? m_editor->property("cursorPosition").toInt() : text().size();
    syncAfterEdit(caret);
}

int InlineImageController::attachmentAt(qreal x, qreal y) const
{
    if (!m_editor)
        return -1;
    const QString current = text();
    int position = -1;
    QMetaObject::invokeMethod(m_editor, "positionAt", Q_RETURN_ARG(int, position), Q_ARG(qreal, x),
                              Q_ARG(qreal, y));
    const auto rectangleAt = [this](int at) {
        QRectF rect;
        QMetaObject::invokeMethod(m_editor, "positionToRectangle", Q_RETURN_ARG(QRectF, rect),
                                  Q_ARG(int, at));
        return rect;
    };
    // positionAt() gives the caret position nearest to the point, so a hit on the left half of an
    // image finds it at `position` and one on the right half at `position - 1`.
    for (const int candidate : {position - 1, position}) {
        if (candidate < 0 || candidate >= current.size() || current.at(candidate) != kInlinePlaceholder)
            continue;
        // The caret rectangles before and after the placeholder mark the left and right edges of
        // its image.
        const QRectF left = rectangleAt(candidate);
        const QRectF right = rectangleAt(candidate + 1);
        const qreal top = std::min(left.top(), right.top());
        const qreal bottom = std::max(left.bottom(), right.bottom());
        // Different tops mean that the second rectangle is already on another line, so the two do
        // not enclose the image. The + 1 is there because qFuzzyCompare() does not work for values
        // at zero. Hits on the transparent margins do not count.
        if (qFuzzyCompare(left.top() + 1, right.top() + 1) && x >= left.left() + kThumbnailMargin
            && x < right.left() - kThumbnailMargin && y >= top && y < bottom) {
            // Placeholders before this one give its place in the list; one beyond the end of the
            // list counts as no image.
            const int ordinal = int(placeholderIndexes(current.left(candidate)).size());
            return ordinal < attachmentCount() ? ordinal : -1;
        }
    }
    return -1;
}

// Returns true when the point hit an image and a signal was sent, so the caller can tell such a
// tap from one on the text.
bool InlineImageController::tapAt(qreal x, qreal y, bool secondary)
{
    const int ordinal = attachmentAt(x, y);
    if (ordinal < 0)
        return false;
    if (secondary)
        Q_EMIT attachmentSecondaryTapped(ordinal);
    else
        Q_EMIT attachmentTapped(ordinal);
    return true;
}

qreal InlineImageController::textMiddleBelowLineTop(int position, qreal lineTop) const
{
    Q_UNUSED(lineTop);
    QTextDocument* doc = document();
    if (position < 0 || position > doc->characterCount())
        return -1;
    const QTextBlock block = doc->findBlock(position);
    const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
    if (!layout)
        return -1;
    // The layout counts from the start of its block, not from the start of the document.
    const QTextLine line = layout->lineForTextPosition(position - block.position());
    if (!line.isValid())
        return -1;
    QTextCursor cursor(doc);
    cursor.setPosition(position);
    // With a line ascent of 20 and a font with ascent 14 and descent 4, the middle lies 20 - (14 -
    // 4) / 2 = 15 below the line's top.
    const QFontMetricsF metrics(cursor.charFormat().font());
    // The line's baseline, less half of the font's height above it.
    return line.ascent() - (metrics.ascent() - metrics.descent()) / 2;
}

void InlineImageController::setMinimumLineHeight(qreal height)
{
    // Kept so that setEditor() can apply it to the next document.
    m_minimumLineHeight = height;
    QTextDocument* doc = document();
    QTextBlockFormat format;
    // A minimum lets a line with taller content, such as a thumbnail, still grow.
    format.setLineHeight(height, QTextBlockFormat::MinimumHeight);
    const bool wasOwn = m_ownEdit;
    m_ownEdit = true;
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    m_ownEdit = wasOwn;
}

int InlineImageController::thumbnailWidth(double aspectRatio)
{
    // A ratio that is NaN, infinite, zero or negative is replaced by 1.6, so the clamp and the
    // rounding get a usable number.
    const double ratio = std::isfinite(aspectRatio) && aspectRatio > 0 ? aspectRatio : 1.6;
    return int(std::lround(
        std::clamp(ratio * kThumbnailHeight, double(kThumbnailMinWidth), double(kThumbnailMaxWidth))));
}

QUrl InlineImageController::thumbnailUrl(const InlineAttachment& attachment)
{
    // The URL stays the same while the entry exists, because image formats already in the text
    // refer to it by name.
    auto found = m_thumbnailUrls.find(attachment.identity);
    if (found != m_thumbnailUrls.end())
        return found->second;
    // The number moves on with every new entry, so an image placed later does not pick up the
    // resource of an earlier one.
    const QUrl url(QStringLiteral("inline-thumb:%1").arg(m_nextThumbnail++));
    m_thumbnailUrls.emplace(attachment.identity, url);
    return url;
}

// Registers the picture to draw for an attachment: the decoded one if it is cached, otherwise the
// neutral box, with a decode started that replaces it later.
void InlineImageController::addThumbnail(QTextDocument* doc, const InlineAttachment& attachment)
{
    const QUrl url = thumbnailUrl(attachment);
    const QSize box = thumbnailPixelSize(attachment.aspectRatio);
    const auto decoded = m_thumbnails.find(attachment.identity);
    QImage shown = framedThumbnail(decoded != m_thumbnails.end() ? decoded->second : QImage(), box);
    // Tells Qt that the image has two pixels for each logical one, so it is drawn at its logical
    // size.
    shown.setDevicePixelRatio(kThumbnailScale);
    doc->addResource(QTextDocument::ImageResource, url, shown);
    if (decoded == m_thumbnails.end())
        guardedStart(decodeThumbnail(attachment), "composer.thumbnail");
}

// Takes the attachment by value, because the coroutine goes on after the caller's reference may
// have ended.
QCoro::Task<> InlineImageController::decodeThumbnail(InlineAttachment attachment)
{
    QPointer<InlineImageController> self(this);
    const QSize box = thumbnailPixelSize(attachment.aspectRatio);
    // The work on the pool thread captures the path and the size but not `this`, since the
    // controller can go away while it runs.
    QCoro::Task<QImage> decode = runOnThreadPool([path = attachment.file.path, box] {
        QImage content = decodeCoverThumbnail(path, box);
        return content.isNull() ? brokenThumbnail(box) : content;
    });
    const QImage content = co_await std::move(decode);
    if (!self)
        co_return;
    // An image that left meanwhile is not drawn any more.
    if (m_thumbnailUrls.find(attachment.identity) == m_thumbnailUrls.end())
        co_return;
    // A broken picture is cached like a decoded one, so a file that failed is not decoded again
    // while its entry stays.
    m_thumbnails[attachment.identity] = content;
    QImage shown = framedThumbnail(content, box);
    shown.setDevicePixelRatio(kThumbnailScale);
    // Asked for after the wait, because the draft can have moved to another document meanwhile.
    QTextDocument* doc = document();
    doc->addResource(QTextDocument::ImageResource, m_thumbnailUrls[attachment.identity], shown);
    // The place in the list is looked up now and not before the wait, as edits can have shifted
    // it.
    const auto found = std::find_if(
        m_attachments.cbegin(), m_attachments.cend(),
        [&attachment](const InlineAttachment& placed) { return placed.identity == attachment.identity; });
    const QList<qsizetype> placeholders = placeholderIndexes(text());
    const qsizetype ordinal = found - m_attachments.cbegin();
    if (found == m_attachments.cend() || ordinal >= placeholders.size())
        co_return;
    // The placeholder is laid out and drawn again with the decoded picture. Neither is an edit:
    // the undo history and the text stay as they are. The editor rebuilds what it drew for a
    // range only when the document reports that range changed.
    const int at = int(placeholders.at(ordinal));
    doc->markContentsDirty(at, 1);
    // Reports one character removed and one added at the same place, which stands for the
    // placeholder replaced by itself.
    QMetaObject::invokeMethod(doc, "contentsChange", Q_ARG(int, at), Q_ARG(int, 1), Q_ARG(int, 1));
}

} // namespace vandrel
