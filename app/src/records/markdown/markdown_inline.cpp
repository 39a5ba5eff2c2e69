/*
 * Finds bold, code spans and links in a text with one forward scan, and derives the runs to draw,
 * the text without markers, the links to list and the places to cut a long paragraph from that one
 * list of matches. The matches come in text order, never overlap and never nest, and the code that
 * walks or binary searches them relies on this. Offsets count UTF-16 units of the string passed
 * in, so helpers that receive a slice also need its offset. Bare links come from a separate scan
 * of the stretches that the matches leave as text.
 */
#include "records/markdown/markdown_inline.h"

#include "records/im/im_links.h"

#include <QUrl>

#include <algorithm>

#include <utility>

namespace vandrel {

// Two equal descriptors must hash alike, so a field that equality ignores must not be mixed in
// here. The offsets keep two links to the same address in one text apart.
size_t qHash(const MarkdownLinkDescriptor& descriptor, size_t seed) noexcept
{
    return qHashMulti(seed, descriptor.scope, descriptor.start, descriptor.end,
                      static_cast<int>(descriptor.activation.kind), descriptor.activation.url);
}

namespace {

// The next position at or after a query where a predicate holds, for queries that never go
// backwards: each stretch of the text is looked at once, so a whole scan stays linear however
// many positions ask (a line of ten thousand unmatched "**" included).
template <typename Predicate> class MdForwardFinder {
public:
    MdForwardFinder(const QString& text, Predicate predicate)
        : m_text(text)
        , m_predicate(predicate)
    {
    }

    // The first position >= from where the predicate holds, or the text's length. A query
    // at or after the previous one reuses its answer while that answer still lies ahead.
    qsizetype from(qsizetype from)
    {
        // Nothing between the last query and its answer satisfied the predicate, so any query in
        // that range has the same answer. Asked at 2 and found at 9, a query at 5 returns 9
        // without reading, while one at 10 scans on from 10. A query before the last one would
        // still be right, but would read text again.
        if (m_asked >= 0 && from >= m_asked && m_found >= from)
            return m_found;
        qsizetype k = from;
        while (k < m_text.size() && !m_predicate(k))
            ++k;
        m_asked = from;
        m_found = k;
        return k;
    }

private:
    // Held by reference: the text must outlive the finder and stay unchanged, or the remembered
    // answer goes stale.
    const QString& m_text;
    Predicate m_predicate;
    qsizetype m_asked = -1;
    qsizetype m_found = -1;
};

template <typename Predicate> MdForwardFinder<Predicate> mdFinder(const QString& text, Predicate predicate)
{
    return MdForwardFinder<Predicate>(text, predicate);
}

} // namespace

// The leftmost opener that finds its close wins, and the scan goes on behind it, so markers inside
// a match stay literal: "**a `b**`" gives bold "a `b" and a leftover backtick. An opener without a
// close is plain text, not an error.
QList<MdInlineMatch> markdownInlineMatches(const QString& text)
{
    QList<MdInlineMatch> matches;
    const qsizetype n = text.size();
    const auto at = [&text](qsizetype k) { return text.at(k).unicode(); };
    // The queries to each finder never move back: p only grows, and the closing bracket from which
    // urlEnd is asked never moves back as p grows.
    auto doubleStar =
        mdFinder(text, [&](qsizetype k) { return k + 1 < n && at(k) == u'*' && at(k + 1) == u'*'; });
    auto terminator = mdFinder(text, [&](qsizetype k) { return isMdLineTerminator(at(k)); });
    auto backtick = mdFinder(text, [&](qsizetype k) { return at(k) == u'`'; });
    auto closeBracket = mdFinder(text, [&](qsizetype k) { return at(k) == u']'; });
    auto urlEnd = mdFinder(text, [&](qsizetype k) { return at(k) == u')' || isMdPatternSpace(at(k)); });

    qsizetype p = 0;
    while (p < n) {
        const char16_t c = at(p);
        // The close is sought from p + 3, which forces at least one character between the markers.
        // "****" therefore matches nothing, and "***a**" gives bold "*a".
        if (c == u'*' && p + 3 < n && at(p + 1) == u'*') {
            // The shortest run of at least one character that stays on its line.
            const qsizetype close = doubleStar.from(p + 3);
            if (close < n && terminator.from(p + 2) >= close) {
                matches.append(MdInlineMatch{.kind = MdInlineMatch::Kind::bold,
                                             .start = p,
                                             .end = close + 2,
                                             .visible = text.mid(p + 2, close - p - 2),
                                             .url = QString()});
                p = close + 2;
                continue;
            }
        } else if (c == u'`') {
            // An empty pair is no span, but its second backtick may open one: "``a`" matches from
            // position 1 with the text "a". Unlike bold, a code span may cross line ends.
            const qsizetype close = backtick.from(p + 1);
            if (close < n && close > p + 1) {
                matches.append(MdInlineMatch{.kind = MdInlineMatch::Kind::code,
                                             .start = p,
                                             .end = close + 1,
                                             .visible = text.mid(p + 1, close - p - 1),
                                             .url = QString()});
                p = close + 1;
                continue;
            }
        } else if (c == u'[') {
            // Only the nearest "]" counts, and "(" must follow it directly, so "[a [b](u)" is one
            // link labelled "a [b".
            const qsizetype close = closeBracket.from(p + 1);
            if (close < n && close > p + 1 && close + 1 < n && at(close + 1) == u'(') {
                const qsizetype urlStart = close + 2;
                // The address ends at the first ")", so "[a](x(y))" has the address "x(y" and
                // leaves a ")" as text. White space before that ")" makes it no link.
                const qsizetype stop = urlEnd.from(urlStart);
                if (stop < n && stop > urlStart && at(stop) == u')') {
                    matches.append(MdInlineMatch{.kind = MdInlineMatch::Kind::link,
                                                 .start = p,
                                                 .end = stop + 1,
                                                 .visible = text.mid(p + 1, close - p - 1),
                                                 .url = text.mid(urlStart, stop - urlStart)});
                    p = stop + 1;
                    continue;
                }
            }
        }
        // Only one character is passed after a failed opener, because the next one may open a
        // match of its own.
        ++p;
    }
    return matches;
}

namespace {

// `offset` is where `text` begins in the whole string, and turns the scanned ranges into positions
// there. Only link runs carry positions. The ranges must be in order and not overlap, since each
// plain run fills the gap since the last one.
void mdAppendPlain(QList<MdInlineRun>& runs, const QString& text, qsizetype offset, bool bold, bool linkify)
{
    if (text.isEmpty())
        return;
    const QList<ImInlineLinkRange> ranges = linkify ? scanImInlineLinks(text) : QList<ImInlineLinkRange>();
    qsizetype position = 0;
    for (const ImInlineLinkRange& range : ranges) {
        if (range.start > position)
            runs.append(MdInlineRun{.kind = MdInlineRun::Kind::plain,
                                    .text = text.mid(position, range.start - position),
                                    .bold = bold});
        runs.append(MdInlineRun{.kind = MdInlineRun::Kind::link,
                                .text = text.mid(range.start, range.end - range.start),
                                .bold = bold,
                                .start = offset + range.start,
                                .end = offset + range.end,
                                .activation = MarkdownLinkActivation{.url = range.presentation.text,
                                                                     .kind = MarkdownLinkKind::bare}});
        position = range.end;
    }
    if (position < text.size())
        runs.append(MdInlineRun{.kind = MdInlineRun::Kind::plain, .text = text.mid(position), .bold = bold});
}

} // namespace

// An explicit link's positions span its brackets and address, while a bare link's span just its
// own text. An explicit link becomes a link run whatever its scheme. Code is never scanned for
// bare links.
QList<MdInlineRun> markdownInlineRuns(const QString& text, bool linkifyBareUrls)
{
    QList<MdInlineRun> runs;
    qsizetype p = 0;
    for (const MdInlineMatch& match : markdownInlineMatches(text)) {
        mdAppendPlain(runs, text.mid(p, match.start - p), p, false, linkifyBareUrls);
        switch (match.kind) {
        case MdInlineMatch::Kind::bold:
            // The visible text starts after the opening "**". With bold at 10, a bare link at 4 in
            // its text starts at 16 in the whole.
            mdAppendPlain(runs, match.visible, match.start + 2, true, linkifyBareUrls);
            break;
        case MdInlineMatch::Kind::code:
            runs.append(MdInlineRun{.kind = MdInlineRun::Kind::code, .text = match.visible});
            break;
        case MdInlineMatch::Kind::link:
            runs.append(MdInlineRun{.kind = MdInlineRun::Kind::link,
                                    .text = match.visible,
                                    .start = match.start,
                                    .end = match.end,
                                    .activation = MarkdownLinkActivation{
                                        .url = match.url, .kind = MarkdownLinkKind::explicitLink}});
            break;
        }
        p = match.end;
    }
    mdAppendPlain(runs, text.mid(p), p, false, linkifyBareUrls);
    return runs;
}

// Drops the markers and the addresses of explicit links: "a **b** [c](u)" becomes "a b c". The
// result is never longer than the input, so the reserve is enough.
QString visibleMarkdownText(const QString& text)
{
    QString visible;
    visible.reserve(text.size());
    qsizetype p = 0;
    for (const MdInlineMatch& match : markdownInlineMatches(text)) {
        visible.append(QStringView(text).mid(p, match.start - p));
        visible.append(match.visible);
        p = match.end;
    }
    visible.append(QStringView(text).mid(p));
    return visible;
}

// An address without a scheme, such as a relative path, gives an empty scheme and is refused.
bool isHttpMarkdownUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {

void mdListBare(QList<MarkdownLinkActivation>& links, const QString& text)
{
    if (text.isEmpty())
        return;
    for (const ImInlineLinkRange& range : scanImInlineLinks(text))
        links.append(MarkdownLinkActivation{.url = range.presentation.text, .kind = MarkdownLinkKind::bare});
}

// Walks the matches as markdownInlineRuns does with bare links on, but leaves out code spans and
// explicit links that are not http or https. A change to what counts as a link there has to be
// made here too.
void mdListLinksOf(QList<MarkdownLinkActivation>& links, const QString& text)
{
    qsizetype p = 0;
    for (const MdInlineMatch& match : markdownInlineMatches(text)) {
        mdListBare(links, text.mid(p, match.start - p));
        if (match.kind == MdInlineMatch::Kind::bold)
            mdListBare(links, match.visible);
        else if (match.kind == MdInlineMatch::Kind::link && isHttpMarkdownUrl(match.url))
            links.append(MarkdownLinkActivation{.url = match.url, .kind = MarkdownLinkKind::explicitLink});
        p = match.end;
    }
    mdListBare(links, text.mid(p));
}

} // namespace

// Links are listed in text order, a table's header before its rows, with repeats kept. Fenced code
// blocks match none of the branches and so add nothing.
QList<MarkdownLinkActivation> markdownLinkActivations(const QString& text)
{
    QList<MarkdownLinkActivation> links;
    for (const MdBlock& block : parseMdBlocks(text)) {
        if (const auto* paragraph = std::get_if<MdParagraph>(&block)) {
            mdListLinksOf(links, paragraph->text);
        } else if (const auto* heading = std::get_if<MdHeading>(&block)) {
            mdListLinksOf(links, heading->text);
        } else if (const auto* table = std::get_if<MdTable>(&block)) {
            for (const QString& cell : table->header)
                mdListLinksOf(links, cell);
            for (const QStringList& row : table->rows) {
                for (const QString& cell : row)
                    mdListLinksOf(links, cell);
            }
        }
    }
    return links;
}

// An explicit http or https link is enough whatever `linkifyBareUrls` says; bare links count only
// when it is set.
bool containsInteractiveMarkdownLink(const QString& text, bool linkifyBareUrls)
{
    for (const MdInlineMatch& match : markdownInlineMatches(text)) {
        if (match.kind == MdInlineMatch::Kind::link && isHttpMarkdownUrl(match.url))
            return true;
    }
    return linkifyBareUrls && !scanImInlineLinks(text).isEmpty();
}

// The key depends on the text alone, so two bullets with the same text share one.
QString markdownQuickPromptActionKey(const QString& bulletText)
{
    return QStringLiteral("markdown-quick-prompt-") + bulletText;
}

QString markdownLinkKindName(MarkdownLinkKind kind)
{
    return kind == MarkdownLinkKind::bare ? QStringLiteral("bare") : QStringLiteral("explicit");
}

namespace {

// The inline match a cut at `k` would fall inside (start < k < end), if any.
const MdInlineMatch* mdMatchAcross(const QList<MdInlineMatch>& matches, qsizetype k)
{
    // The search finds the first match that starts after k. As matches are sorted and disjoint,
    // only the one before it can contain k. For a match from 4 to 9, cuts at 4 and 9 are clean and
    // 5 to 8 fall inside. The pointer returned is into the caller's list.
    auto after = std::upper_bound(matches.begin(), matches.end(), k,
                                  [](qsizetype at, const MdInlineMatch& match) { return at < match.start; });
    if (after == matches.begin())
        return nullptr;
    const MdInlineMatch& match = *(after - 1);
    return match.start < k && k < match.end ? &match : nullptr;
}

bool mdStartsLinkScheme(const QString& text, qsizetype k)
{
    const auto is = [&text, k](QLatin1StringView scheme) {
        return k + scheme.size() <= text.size()
               && QStringView(text).sliced(k, scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
    };
    return is(QLatin1StringView("http://")) || is(QLatin1StringView("https://"));
}

bool mdIsAsciiAlphanumeric(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Where a line longer than kMarkdownLineChars is cut near `at`, the limit: after a space in the
// last quarter before it; else before a bare link the limit would cut through (links end at
// white space); never inside an inline match that ends soon after. Cuts after `from` only.
qsizetype mdLineCut(const QString& text, const QList<MdInlineMatch>& matches, qsizetype from, qsizetype at)
{
    // The cut falls behind the space, which stays with the earlier piece.
    for (qsizetype k = at; k > at - kMarkdownLineChars / 4 && k > from + 1; --k) {
        if (text.at(k - 1) == u' ' && !mdMatchAcross(matches, k))
            return k;
    }
    qsizetype cut = at;
    qsizetype linkStart = -1;
    // Walks back through the unbroken run before the limit, at most 2048 characters. Each hit
    // overwrites the last, so the earliest scheme start wins. A link that starts at `from` itself
    // is not considered, as cutting there would leave an empty line.
    for (qsizetype k = at - 1; k > from && k >= at - 2048; --k) {
        const char16_t c = text.at(k).unicode();
        if (c < 32 || isMdTrimSpace(c))
            break;
        if (mdStartsLinkScheme(text, k) && !mdIsAsciiAlphanumeric(text.at(k - 1).unicode()))
            linkStart = k;
    }
    if (linkStart > from)
        cut = linkStart;
    // A match that ends 30 characters past the limit pulls the cut to its end. One that runs on
    // for more than another kMarkdownLineChars is cut through, which bounds the line.
    if (const MdInlineMatch* match = mdMatchAcross(matches, cut);
        match && match->end - at <= kMarkdownLineChars)
        cut = match->end;
    // A cut between the halves of a surrogate pair would break the character, so the whole pair
    // moves to the next piece.
    if (cut < text.size() && text.at(cut).isLowSurrogate())
        --cut;
    return cut;
}

} // namespace

// A piece ended at a line break leaves the "\n" out of both neighbours, while one ended inside a
// long line is followed directly by the next. The gap of one between two pieces is thus what tells
// the two cases apart.
QList<MarkdownTextPiece> markdownParagraphPieces(const QString& text)
{
    if (text.size() <= kMarkdownPieceChars)
        return {MarkdownTextPiece{.start = 0, .length = text.size()}};
    const QList<MdInlineMatch> matches = markdownInlineMatches(text);
    QList<MarkdownTextPiece> pieces;
    qsizetype pieceStart = 0;
    qsizetype lineStart = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) == u'\n') {
            // A break no inline match crosses ends a piece that holds enough; past the bound of
            // a line, any break does (a code span over thousands of lines is cut with it).
            const bool crossed = mdMatchAcross(matches, i) || mdMatchAcross(matches, i + 1);
            if (i - pieceStart >= kMarkdownPieceChars && (!crossed || i - pieceStart >= kMarkdownLineChars)) {
                pieces.append(MarkdownTextPiece{.start = pieceStart, .length = i - pieceStart});
                pieceStart = i + 1;
            }
            lineStart = i + 1;
            continue;
        }
        // After a cut inside a line, the remainder is measured as a new line from the cut.
        const qsizetype from = std::max(pieceStart, lineStart);
        if (i - from < kMarkdownLineChars)
            continue;
        const qsizetype cut = mdLineCut(text, matches, from, i);
        // An inline match running to the end keeps the rest together.
        if (cut >= n)
            break;
        // The piece may also hold the shorter lines before this one, since it runs from the
        // piece's start and not the line's.
        pieces.append(MarkdownTextPiece{.start = pieceStart, .length = cut - pieceStart});
        pieceStart = cut;
        // With i at 1000, a cut at 1030 resumes the loop at 1030 and a cut at 990 resumes it at
        // 1001. The characters from 990 to 1000 were already read and hold no line break.
        i = std::max(i, cut - 1);
    }
    // The rest is added whatever its length, so it is empty when the text ends with a break that
    // closed a piece.
    pieces.append(MarkdownTextPiece{.start = pieceStart, .length = n - pieceStart});
    return pieces;
}

} // namespace vandrel
