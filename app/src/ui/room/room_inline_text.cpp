/*
 * Turns a message text into ordered runs of plain text, mentions and links, cuts those runs into
 * pieces and renders a piece as rich text. The offsets are half-open and count in the same text
 * throughout, so roomInlineRunsValue must get the runs that roomInlineRuns made from that very
 * text. Links are numbered through the whole text; the number goes from the run map into the
 * markup as the anchor, and RoomInlineTextFormat::link finds the run by it again. Nothing is
 * stored between calls.
 */
#include "ui/room/room_inline_text.h"

#include "records/im/im_links.h"
#include "state/composer/emoji_rules.h"
#include "ui/room/room_reply_logic.h"
#include "ui/style/theme.h"

#include <QColor>
#include <QVariantMap>

#include <algorithm>

namespace vandrel {

namespace {

const QString kInlineMentionColour = QStringLiteral("#c25e3f");
const QColor kInlineLinkColour(0x57, 0x6b, 0x95);
const QColor kInlinePressedToward(0x20, 0x20, 0x20);

QString roomInlineRunKindName(RoomInlineRunKind kind)
{
    switch (kind) {
    case RoomInlineRunKind::mention:
        return QStringLiteral("mention");
    case RoomInlineRunKind::link:
        return QStringLiteral("link");
    case RoomInlineRunKind::plain:
        break;
    }
    return QStringLiteral("plain");
}

// Escaped for rich text, line breaks kept as breaks.
QString roomInlineEscaped(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    // The breaks go in after escaping; the other way round, the angle brackets of the inserted tag
    // would be escaped and shown as text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return escaped;
}

QString roomInlineLinkColour(bool pressed)
{
    if (!pressed)
        return kInlineLinkColour.name();
    // Moves a channel 18% of the way to the darker colour; the added half makes the cut to int
    // round to the nearest value. Red goes from 87 towards 32: 87 - 9.9 + 0.5 = 77.6, so 77.
    const auto blend = [](int from, int to) { return int(from + (to - from) * 0.18 + 0.5); };
    return QColor(blend(kInlineLinkColour.red(), kInlinePressedToward.red()),
                  blend(kInlineLinkColour.green(), kInlinePressedToward.green()),
                  blend(kInlineLinkColour.blue(), kInlinePressedToward.blue()))
        .name();
}

} // namespace

QList<RoomInlineRun> roomInlineRuns(const QString& text, const QList<ImMention>& mentions)
{
    const QList<std::pair<qsizetype, qsizetype>> mentionRanges = mentionMatchRanges(text, mentions);
    QList<RoomInlineRun> items;
    // Both lists are in text order: merge them, dropping links that run into a mention.
    qsizetype m = 0;
    const QList<ImInlineLinkRange> links = scanImInlineLinks(text);
    // A cursor apart from m: m passes a mention once it starts at or before the link, while this
    // one waits until the mention ends, so a mention already appended still counts as overlapping.
    // With a mention at [0, 5) a link at [3, 20) is dropped; with one at [0, 3) both stay.
    qsizetype mentionCheck = 0;
    for (const ImInlineLinkRange& link : links) {
        while (mentionCheck < mentionRanges.size() && mentionRanges[mentionCheck].second <= link.start)
            ++mentionCheck;
        const bool overlaps =
            mentionCheck < mentionRanges.size() && mentionRanges[mentionCheck].first < link.end;
        while (m < mentionRanges.size() && mentionRanges[m].first <= link.start) {
            items.append({.kind = RoomInlineRunKind::mention,
                          .start = mentionRanges[m].first,
                          .end = mentionRanges[m].second});
            ++m;
        }
        if (!overlaps)
            items.append({.kind = RoomInlineRunKind::link,
                          .start = link.start,
                          .end = link.end,
                          .url = link.presentation.text});
    }
    for (; m < mentionRanges.size(); ++m)
        items.append({.kind = RoomInlineRunKind::mention,
                      .start = mentionRanges[m].first,
                      .end = mentionRanges[m].second});

    // Fills the gaps with plain runs; position is the end of the text covered so far. An item that
    // starts before it overlaps the previous one and is skipped. For "hi @Bo!" with a mention at
    // [3, 6) the result is plain [0, 3), mention [3, 6), plain [6, 7).
    QList<RoomInlineRun> runs;
    qsizetype position = 0;
    for (const RoomInlineRun& item : std::as_const(items)) {
        if (item.start < position)
            continue;
        if (item.start > position)
            runs.append({.kind = RoomInlineRunKind::plain, .start = position, .end = item.start});
        runs.append(item);
        position = item.end;
    }
    if (position < text.size())
        runs.append({.kind = RoomInlineRunKind::plain, .start = position, .end = text.size()});
    return runs;
}

namespace {

struct RoomInlinePieceBounds {
    qsizetype start = 0;
    qsizetype end = 0;
};

// Where the pieces of a text stand. `breakable(k)` says whether a piece may end at k (not
// inside a mention or a link); a line break a piece ends at belongs to neither piece.
template <typename Breakable>
QList<RoomInlinePieceBounds> roomInlinePieceBounds(const QString& text, Breakable breakable)
{
    QList<RoomInlinePieceBounds> pieces;
    const qsizetype n = text.size();
    qsizetype pieceStart = 0;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) == u'\n') {
            // Both sides of the break are tested, so that a mention or link holding it is not
            // split. A break at 1024 ends the piece [0, 1024) and the next one starts at 1025; a
            // break at 1023 comes too early and stays inside the piece.
            if (i - pieceStart >= kRoomInlinePieceChars && breakable(i) && breakable(i + 1)) {
                pieces.append({pieceStart, i});
                pieceStart = i + 1;
            }
            lineStart = i + 1;
            continue;
        }
        const qsizetype from = std::max(pieceStart, lineStart);
        // Inside a mention or link the cut waits for the run to end, so a piece can grow past the
        // limit. Cutting before a low surrogate would tear the two halves of a character apart.
        if (i - from < kRoomInlineLineChars || !breakable(i) || text.at(i).isLowSurrogate())
            continue;
        // After a space in the line's last quarter, where there is one.
        qsizetype cut = i;
        // For i = 4096 the cut lands between 3074 and 4096, and the space stays with the earlier
        // piece. The stretch from the cut to i needs no second scan, since it holds no line break
        // and is shorter than the limit.
        for (qsizetype k = i - 1; k > i - kRoomInlineLineChars / 4; --k) {
            if (text.at(k) == u' ' && breakable(k + 1)) {
                cut = k + 1;
                break;
            }
        }
        pieces.append({pieceStart, cut});
        pieceStart = cut;
    }
    // Nothing is added when the last cut fell on a line break that ends the text; an empty text
    // still gets one piece, [0, 0).
    if (pieceStart < n || pieces.isEmpty())
        pieces.append({pieceStart, n});
    return pieces;
}

QVariantMap roomInlineRunValue(const QString& text, const RoomInlineRun& run, qsizetype start, qsizetype end,
                               int link)
{
    QVariantMap value{
        {QStringLiteral("kind"), roomInlineRunKindName(run.kind)},
        {QStringLiteral("text"), text.mid(start, end - start)},
        {QStringLiteral("start"), int(start)},
        {QStringLiteral("end"), int(end)},
        {QStringLiteral("url"), run.url},
    };
    if (run.kind == RoomInlineRunKind::link)
        value.insert(QStringLiteral("link"), link);
    return value;
}

// Text for rich text: escaped, line breaks kept as breaks, and each emoji in the colour face,
// which the text engine would otherwise pass over for a monochrome one where an emoji has a
// text form.
QString roomInlineRichText(const QString& text)
{
    QString html;
    qsizetype at = 0;
    for (const TextSpan& emoji : emojiSpans(text, 0, text.size())) {
        html += roomInlineEscaped(text.mid(at, emoji.start - at));
        // The family name fills the literal before any message text is joined on, so message text
        // is not searched for placeholders.
        html += QStringLiteral("<span style=\"font-family:'%1'\">").arg(Theme::emojiFamily())
                + roomInlineEscaped(text.mid(emoji.start, emoji.end - emoji.start))
                + QStringLiteral("</span>");
        at = emoji.end;
    }
    html += roomInlineEscaped(text.mid(at));
    return html;
}

} // namespace

QVariantList roomInlineRunsValue(const QString& text, const QList<RoomInlineRun>& runs)
{
    QVariantList value;
    if (runs.isEmpty())
        return value;
    // The run holding each position, found walking from the last one asked for: the pieces are
    // cut going forwards, with a short look back for a space.
    qsizetype runAt = 0;
    const auto breakable = [&runs, &runAt, &text](qsizetype k) {
        if (k <= 0 || k >= text.size())
            return true;
        while (runAt > 0 && runs.at(runAt).start > k)
            --runAt;
        while (runAt + 1 < runs.size() && runs.at(runAt).end <= k)
            ++runAt;
        // A piece may start where a mention or link starts: for a link at [10, 30) position 10 is
        // allowed, 11 to 29 are not, and 30 already belongs to the next run.
        const RoomInlineRun& run = runs.at(runAt);
        return run.kind == RoomInlineRunKind::plain || k == run.start;
    };
    const QList<RoomInlinePieceBounds> pieces = roomInlinePieceBounds(text, breakable);
    qsizetype r = 0;
    int links = 0;
    for (const RoomInlinePieceBounds& piece : pieces) {
        QVariantList pieceRuns;
        const int firstLink = links;
        // r stays on a run that reaches past the piece, since a long plain run can supply text to
        // several pieces.
        while (r < runs.size() && runs.at(r).end <= piece.start)
            ++r;
        for (qsizetype k = r; k < runs.size() && runs.at(k).start < piece.end; ++k) {
            const RoomInlineRun& run = runs.at(k);
            const qsizetype start = std::max(run.start, piece.start);
            const qsizetype end = std::min(run.end, piece.end);
            if (end > start)
                pieceRuns.append(roomInlineRunValue(text, run, start, end, links));
            // A link lies in one piece whole; its index counts once.
            if (run.kind == RoomInlineRunKind::link && run.start >= piece.start)
                ++links;
        }
        // A link index belongs to this piece when it is at least firstLink and below firstLink +
        // linkCount.
        value.append(QVariantMap{{QStringLiteral("runs"), pieceRuns},
                                 {QStringLiteral("firstLink"), firstLink},
                                 {QStringLiteral("linkCount"), links - firstLink}});
    }
    return value;
}

QString roomInlineRunsHtml(const QVariantList& runs, int hovered, int pressed, bool interactive,
                           int linePixels)
{
    QString html = QStringLiteral("<div style=\"white-space:pre-wrap");
    if (linePixels > 0)
        html += QStringLiteral(";line-height:%1px").arg(linePixels);
    html += QStringLiteral("\">");
    for (const QVariant& entry : runs) {
        const QVariantMap run = entry.toMap();
        const QString kind = run.value(QStringLiteral("kind")).toString();
        const QString text = roomInlineRichText(run.value(QStringLiteral("text")).toString());
        if (kind == QLatin1String("mention")) {
            html += QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>")
                        .arg(kInlineMentionColour, text);
        } else if (kind == QLatin1String("link")) {
            const int index = run.value(QStringLiteral("link"), -1).toInt();
            const bool isPressed = interactive && index == pressed;
            const bool isHovered = interactive && index == hovered;
            const QString style = QStringLiteral("color:%1;text-decoration:%2")
                                      .arg(roomInlineLinkColour(isPressed),
                                           isHovered ? QStringLiteral("underline") : QStringLiteral("none"));
            // The anchor is the link's index and not its url, so link() has to look the url up in
            // the run maps.
            if (interactive)
                html += QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
                            .arg(QString::number(index), style, text);
            else
                html += QStringLiteral("<span style=\"%1\">%2</span>").arg(style, text);
        } else {
            html += text;
        }
    }
    html += QStringLiteral("</div>");
    return html;
}

// Indexes run through the whole text, so the runs must be those of the piece that holds the link;
// an anchor from another piece finds nothing.
QVariantMap RoomInlineTextFormat::link(const QVariantList& runs, const QString& anchor) const
{
    bool ok = false;
    const int wanted = anchor.toInt(&ok);
    // toInt yields 0 for an empty or non-numeric anchor, which would otherwise match the first
    // link.
    if (!ok)
        return {};
    for (const QVariant& entry : runs) {
        const QVariantMap run = entry.toMap();
        if (run.value(QStringLiteral("kind")).toString() == QLatin1String("link")
            && run.value(QStringLiteral("link"), -1).toInt() == wanted)
            return run;
    }
    return {};
}

} // namespace vandrel
