#pragma once

#include "records/markdown/markdown_blocks.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace vandrel {

// Inline formatting of markdown-lite: inside a paragraph, heading or table cell,
// "**bold**", "`code`" and "[label](url)" are read left to right without overlap (at one
// position bold before code before link), as the pattern
//   \*\*(.+?)\*\*|`([^`]+)`|\[([^\]]+)\]\(([^)\s]+)\)
// would find them; nothing nests. The scan is hand-written and linear: a text of thousands
// of unmatched markers costs no more than its length.

enum class MarkdownLinkKind { explicitLink, bare };

// A link as the text writes it; what a tap hands on.
struct MarkdownLinkActivation {
    QString url;
    MarkdownLinkKind kind = MarkdownLinkKind::explicitLink;

    friend bool operator==(const MarkdownLinkActivation&, const MarkdownLinkActivation&) = default;
};

// One link at one place of one rendering: `scope` is "block:<index>" (a table cell adds
// ":table:<row>:<column>", the header row being -1), `start` and `end` the UTF-16 offsets of
// the link's source in that scope's text.
struct MarkdownLinkDescriptor {
    QString scope;
    qsizetype start = 0;
    qsizetype end = 0;
    MarkdownLinkActivation activation;

    friend bool operator==(const MarkdownLinkDescriptor&, const MarkdownLinkDescriptor&) = default;
};

size_t qHash(const MarkdownLinkDescriptor& descriptor, size_t seed = 0) noexcept;

// One run of an inline text: plain (bold or not), a code span, or a link (bold only when a
// bare link was found inside bold text). Links carry their source offsets and activation.
struct MdInlineRun {
    enum class Kind { plain, code, link };
    Kind kind = Kind::plain;
    QString text;
    bool bold = false;
    qsizetype start = 0;
    qsizetype end = 0;
    MarkdownLinkActivation activation;

    friend bool operator==(const MdInlineRun&, const MdInlineRun&) = default;
};

// One match of the inline pattern.
struct MdInlineMatch {
    enum class Kind { bold, code, link };
    Kind kind = Kind::bold;
    qsizetype start = 0;
    qsizetype end = 0;
    // The bold text, the code text or the link's label.
    QString visible;
    QString url;
};

// Every match of the inline pattern in `text`, in order.
QList<MdInlineMatch> markdownInlineMatches(const QString& text);

// The runs of one block or cell text. With `linkifyBareUrls`, http(s) addresses in plain and
// bold text become bare links (by the IM link scanner); explicit links are links whatever
// their scheme (whether one reacts is the view's choice).
QList<MdInlineRun> markdownInlineRuns(const QString& text, bool linkifyBareUrls);

// The text as it shows: every match replaced by its bold text, code text or label.
QString visibleMarkdownText(const QString& text);

// Every link of a whole text, in text order: bare links of paragraphs, bullets, headings and
// table cells, and explicit links whose URL is http or https; code is skipped. Independent of
// any view's options, so a tapped link can always be checked against its message.
QList<MarkdownLinkActivation> markdownLinkActivations(const QString& text);

// Whether `url` parses with the scheme http or https (in any case).
bool isHttpMarkdownUrl(const QString& url);

// Whether a table cell holds a link a tap can open: an explicit http(s) link, or, with
// `linkifyBareUrls`, a bare link.
bool containsInteractiveMarkdownLink(const QString& text, bool linkifyBareUrls);

// The view key of a quick-prompt bullet's button.
QString markdownQuickPromptActionKey(const QString& bulletText);

QString markdownLinkKindName(MarkdownLinkKind kind);

// One piece of a paragraph's text: `length` code units from `start`.
struct MarkdownTextPiece {
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const MarkdownTextPiece&, const MarkdownTextPiece&) = default;
};

// A paragraph is shown in pieces of about this many code units, so that a long one, an answer
// growing as it streams above all, is laid out again a piece at a time.
inline constexpr qsizetype kMarkdownPieceChars = 1024;
// No piece holds more of one line than this: a line of a megabyte is as many pieces, each laid
// out in a moment.
inline constexpr qsizetype kMarkdownLineChars = 4096;

// The pieces a paragraph (or a bullet, a heading, a code body) shows in: cut at line breaks
// (which fall between the pieces) once a piece holds kMarkdownPieceChars, but not inside an
// inline match, so each piece's inline runs are the paragraph's runs there; and a line longer
// than kMarkdownLineChars cut within it, after a space in its last quarter where there is one,
// else before a bare link the cut would run through (no break falls between those pieces). Only
// a match longer than a line's bound (a code span over thousands of lines) is cut through: no
// piece holds more than 3 × kMarkdownLineChars. A shorter text is one
// piece. Pieces depend only on the text up to their end and the matches crossing it, so a text
// that grows keeps its earlier pieces.
QList<MarkdownTextPiece> markdownParagraphPieces(const QString& text);

} // namespace vandrel
