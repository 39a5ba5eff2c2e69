#include "fuzz_support.h"
#include "records/markdown/markdown_blocks.h"
#include "records/markdown/markdown_inline.h"
#include "records/markdown/markdown_layout.h"

#include <algorithm>

using namespace vandrel;

namespace {

// The runs of one block or cell text: link offsets lie inside the text and an explicit link's
// source is its bracketed label and parenthesised target; a bare link's source is its text.
void fuzzCheckRuns(const QString& text, bool linkify)
{
    const QString visible = visibleMarkdownText(text);
    if (visible.size() > text.size())
        __builtin_trap();
    for (const MdInlineRun& run : markdownInlineRuns(text, linkify)) {
        if (run.kind != MdInlineRun::Kind::link)
            continue;
        if (run.start < 0 || run.end > text.size() || run.start >= run.end)
            __builtin_trap();
        const QStringView source = QStringView(text).sliced(run.start, run.end - run.start);
        if (run.activation.kind == MarkdownLinkKind::bare && source != run.text)
            __builtin_trap();
        if (run.activation.kind == MarkdownLinkKind::explicitLink
            && (!source.startsWith(u'[') || !source.endsWith(u')') || !source.contains(run.activation.url)))
            __builtin_trap();
    }
}

// The pieces a paragraph is shown in cover it, in order, with a line break or nothing between
// two, none much longer than the bounds; where no inline match crosses a cut, their links are
// the paragraph's links.
void fuzzCheckPieces(const QString& text)
{
    const QList<MarkdownTextPiece> pieces = markdownParagraphPieces(text);
    const QList<MdInlineMatch> matches = markdownInlineMatches(text);
    qsizetype next = 0;
    qsizetype links = 0;
    bool crossed = false;
    for (const MarkdownTextPiece& piece : pieces) {
        if (piece.length < 0 || piece.start + piece.length > text.size())
            __builtin_trap();
        if (piece.start != next && !(piece.start == next + 1 && text.at(next) == u'\n'))
            __builtin_trap();
        if (piece.length > 3 * kMarkdownLineChars + 1)
            __builtin_trap();
        for (const MdInlineMatch& match : matches)
            crossed = crossed || (match.start < piece.start && piece.start < match.end);
        next = piece.start + piece.length;
        for (const MdInlineRun& run : markdownInlineRuns(text.sliced(piece.start, piece.length), false))
            links += run.kind == MdInlineRun::Kind::link ? 1 : 0;
    }
    if (next != text.size())
        __builtin_trap();
    qsizetype wholeLinks = 0;
    for (const MdInlineRun& run : markdownInlineRuns(text, false))
        wholeLinks += run.kind == MdInlineRun::Kind::link ? 1 : 0;
    if (!crossed && links != wholeLinks)
        __builtin_trap();
}

} // namespace

// Markdown-lite over a message's or an answer's text, as the views and the room's link checks
// read it. Whatever the text: the blocks keep their shape (headings of level 1 to 6, tables with
// one alignment per header cell and rows of exactly that many cells), the same text gives the
// same blocks, link runs point into their text, and every listed explicit link is http(s). The
// large seeds (megabyte lines of markers, wide rows, open fences) show any work beyond linear.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    const QList<MdBlock> blocks = parseMdBlocks(text);
    if (layoutMdBlocks(blocks).size() != blocks.size())
        __builtin_trap();
    for (const MdBlock& block : blocks) {
        if (const auto* heading = std::get_if<MdHeading>(&block)) {
            if (heading->level < 1 || heading->level > 6)
                __builtin_trap();
            fuzzCheckRuns(heading->text, true);
        } else if (const auto* paragraph = std::get_if<MdParagraph>(&block)) {
            if (!paragraph->bullet && mdTrimmed(paragraph->text).isEmpty())
                __builtin_trap();
            fuzzCheckRuns(paragraph->text, true);
            fuzzCheckPieces(paragraph->text);
        } else if (const auto* table = std::get_if<MdTable>(&block)) {
            if (table->header.isEmpty() || table->aligns.size() != table->header.size())
                __builtin_trap();
            for (const QString& cell : table->header)
                fuzzCheckRuns(cell, false);
            for (const QStringList& row : table->rows) {
                if (row.size() != table->header.size())
                    __builtin_trap();
                for (const QString& cell : row)
                    fuzzCheckRuns(cell, true);
            }
        }
    }
    for (const MarkdownLinkActivation& link : markdownLinkActivations(text)) {
        if (link.kind == MarkdownLinkKind::explicitLink && !isHttpMarkdownUrl(link.url))
            __builtin_trap();
    }
    // Small inputs are parsed twice: the same text must give the same blocks.
    if (size < 4096 && parseMdBlocks(text) != blocks)
        __builtin_trap();
    // And grown in pieces, as an answer streams in, at cuts the input's own bytes choose: after
    // each piece the blocks are those of the whole text so far.
    if (size < 4096 && !text.isEmpty()) {
        MdBlockParser parser;
        qsizetype cut = 0;
        for (qsizetype k = 0; cut < text.size(); ++k) {
            cut = std::min(text.size(), cut + 1 + qsizetype(data[size_t(k) % size] % 17));
            const QString sofar = text.first(cut);
            if (parser.parse(sofar) != parseMdBlocks(sofar))
                __builtin_trap();
        }
        if (parser.blocks() != blocks)
            __builtin_trap();
    }
    return 0;
}
