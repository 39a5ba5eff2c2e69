#include "records/markdown/markdown_inline.h"

#include "records/im/im_links.h"

#include <QUrl>

#include <utility>

namespace vandrel {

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

QList<MdInlineMatch> markdownInlineMatches(const QString& text)
{
    QList<MdInlineMatch> matches;
    const qsizetype n = text.size();
    const auto at = [&text](qsizetype k) { return text.at(k).unicode(); };
    auto doubleStar =
        mdFinder(text, [&](qsizetype k) { return k + 1 < n && at(k) == u'*' && at(k + 1) == u'*'; });
    auto terminator = mdFinder(text, [&](qsizetype k) { return isMdLineTerminator(at(k)); });
    auto backtick = mdFinder(text, [&](qsizetype k) { return at(k) == u'`'; });
    auto closeBracket = mdFinder(text, [&](qsizetype k) { return at(k) == u']'; });
    auto urlEnd = mdFinder(text, [&](qsizetype k) { return at(k) == u')' || isMdPatternSpace(at(k)); });

    qsizetype p = 0;
    while (p < n) {
        const char16_t c = at(p);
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
            const qsizetype close = closeBracket.from(p + 1);
            if (close < n && close > p + 1 && close + 1 < n && at(close + 1) == u'(') {
                const qsizetype urlStart = close + 2;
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
        ++p;
    }
    return matches;
}

namespace {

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

QList<MdInlineRun> markdownInlineRuns(const QString& text, bool linkifyBareUrls)
{
    QList<MdInlineRun> runs;
    qsizetype p = 0;
    for (const MdInlineMatch& match : markdownInlineMatches(text)) {
        mdAppendPlain(runs, text.mid(p, match.start - p), p, false, linkifyBareUrls);
        switch (match.kind) {
        case MdInlineMatch::Kind::bold:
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

bool containsInteractiveMarkdownLink(const QString& text, bool linkifyBareUrls)
{
    for (const MdInlineMatch& match : markdownInlineMatches(text)) {
        if (match.kind == MdInlineMatch::Kind::link && isHttpMarkdownUrl(match.url))
            return true;
    }
    return linkifyBareUrls && !scanImInlineLinks(text).isEmpty();
}

QString markdownQuickPromptActionKey(const QString& bulletText)
{
    return QStringLiteral("markdown-quick-prompt-") + bulletText;
}

QString markdownLinkKindName(MarkdownLinkKind kind)
{
    return kind == MarkdownLinkKind::bare ? QStringLiteral("bare") : QStringLiteral("explicit");
}

QList<MarkdownTextPiece> markdownParagraphPieces(const QString& text)
{
    if (text.size() <= kMarkdownPieceChars)
        return {MarkdownTextPiece{.start = 0, .length = text.size()}};
    const QList<MdInlineMatch> matches = markdownInlineMatches(text);
    QList<MarkdownTextPiece> pieces;
    qsizetype pieceStart = 0;
    qsizetype match = 0;
    qsizetype lineBreak = text.indexOf(u'\n', pieceStart + kMarkdownPieceChars);
    while (lineBreak >= 0) {
        // Matches come in text order and do not overlap: skip those that end before the break.
        while (match < matches.size() && matches.at(match).end <= lineBreak)
            ++match;
        const bool inside = match < matches.size() && matches.at(match).start < lineBreak;
        if (inside) {
            lineBreak = text.indexOf(u'\n', matches.at(match).end);
            continue;
        }
        pieces.append(MarkdownTextPiece{.start = pieceStart, .length = lineBreak - pieceStart});
        pieceStart = lineBreak + 1;
        lineBreak = text.indexOf(u'\n', pieceStart + kMarkdownPieceChars);
    }
    pieces.append(MarkdownTextPiece{.start = pieceStart, .length = text.size() - pieceStart});
    return pieces;
}

} // namespace vandrel
