#pragma once

#include "host/reader/reader_markdown.h"

#include <QAbstractListModel>
#include <QtQmlIntegration>

class QTextDocument;

namespace vandrel {

// The text the reader shows, held once: the rendered text, its style runs and the blocks the
// view shows it in (lines, long ones cut), as a list model of the blocks, of which the view makes
// only those on the screen. And the selection over it, which spans blocks: an anchor and a
// cursor, both positions of the rendered text, so what is selected and copied is the text as
// rendered, whatever blocks it crosses and wherever the view cut a line.
class LargeTextReaderTextModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the reader makes its text")
    Q_PROPERTY(int characterCount READ characterCount NOTIFY contentChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition NOTIFY selectionChanged)

public:
    enum Role { BlockStartRole = Qt::UserRole + 1, BlockEndRole };

    // What a text comes to before the view shows it: rendered, cut into blocks.
    struct Content {
        LargeTextReaderRenderedMarkdown rendered;
        QList<LargeTextReaderViewBlock> blocks;
    };
    // Pure, for any thread; linear in the text.
    static Content build(const QString& text, qsizetype maxLineChars);

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A new text; nothing selected, the cursor at its start.
    void setContent(Content content);
    // Lets the text, its runs and its blocks go.
    void clear();

    bool isEmpty() const { return m_content.rendered.text.isEmpty(); }
    const QString& text() const { return m_content.rendered.text; }
    const QList<LargeTextReaderMarkdownStyleRun>& runs() const { return m_content.rendered.runs; }
    int characterCount() const { return int(m_content.rendered.text.size()); }
    int blockCount() const { return int(m_content.blocks.size()); }
    // Where a block starts, and where it ends (before the line feed that ends its line, if any).
    int blockStart(int block) const;
    int blockEnd(int block) const;
    // The block a position stands in: the last that starts at it or before.
    int blockAt(int position) const;
    // Fills a block's document with its characters, styled at `baseSize`.
    void fillBlock(QTextDocument& document, int block, int baseSize) const;
    // The text between two positions (clamped to the text).
    QString textBetween(int start, int end) const;

    int anchorPosition() const { return m_anchor; }
    int cursorPosition() const { return m_cursor; }
    int selectionStart() const { return std::min(m_anchor, m_cursor); }
    int selectionEnd() const { return std::max(m_anchor, m_cursor); }
    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const { return textBetween(selectionStart(), selectionEnd()); }
    // Moves the cursor to `position` (clamped, never between the halves of a surrogate pair);
    // the anchor follows unless kept.
    void setCursorPosition(int position, bool keepAnchor);
    void select(int anchor, int cursor);
    void selectAll() { select(0, characterCount()); }

Q_SIGNALS:
    void contentChanged();
    void selectionChanged();

private:
    int clampedPosition(int position) const;

    Content m_content;
    int m_anchor = 0;
    int m_cursor = 0;
};

} // namespace vandrel
