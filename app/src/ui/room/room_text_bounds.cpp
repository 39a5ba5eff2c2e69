#include "ui/room/room_text_bounds.h"

#include "ui/room/room_inline_text.h"

#include <algorithm>

namespace vandrel {

namespace {

// The runs of text.first(end) from those of a longer part of the text: the same, but for a
// link cut through, which the shorter text makes into another link (finding a text's mentions
// among thousands costs more than the rest of the cut, so they are found once).
QList<RoomInlineRun> runsWithin(const QString& text, const QList<ImMention>& mentions,
                                const QList<RoomInlineRun>& runs, qsizetype end)
{
    QList<RoomInlineRun> within;
    for (const RoomInlineRun& run : runs) {
        if (run.start >= end)
            break;
        if (run.end > end) {
            if (run.kind != RoomInlineRunKind::plain)
                return roomInlineRuns(text.first(end), mentions);
            within.append({.kind = RoomInlineRunKind::plain, .start = run.start, .end = end});
            break;
        }
        within.append(run);
    }
    return within;
}

} // namespace

RoomTextCut roomRowTextCutOf(const QString& text, RoomTextCutStyle style, const QList<ImMention>& mentions,
                             QList<RoomInlineRun>* shownRuns)
{
    const qsizetype size = text.size();
    RoomTextCut cut{.shown = std::min(size, kRoomRowTextChars), .bound = RoomTextCutBound::chars};
    const qsizetype maxLines = style == RoomTextCutStyle::lineEnd ? kRoomRowMarkdownLines : kRoomRowTextLines;
    qsizetype lines = 1;
    for (qsizetype at = 0; at < cut.shown; ++at) {
        if (text.at(at) == u'\n' && ++lines > maxLines) {
            cut = {.shown = at, .bound = RoomTextCutBound::lines};
            break;
        }
    }
    if (cut.shown >= size)
        cut = {.shown = size, .bound = RoomTextCutBound::none};
    qsizetype& end = cut.shown;
    if (end > 0 && end < size && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    // The links and mentions as the row finds them, looked for a link's reach past the bound so
    // that one the bound cuts through is found whole. Cut through, a link would become another
    // one and a mention plain text: it goes whole to the part not shown. A link that starts a
    // reach or more before the bound is too long to matter and stays cut.
    const qsizetype window = std::min(size, end + kRoomRowLinkReach);
    qsizetype spans = 0;
    const QList<RoomInlineRun> runs = roomInlineRuns(text.first(window), mentions);
    for (const RoomInlineRun& run : runs) {
        if (run.kind == RoomInlineRunKind::plain)
            continue;
        if (run.start >= end)
            break;
        if (++spans > kRoomRowTextSpans) {
            cut = {.shown = run.start, .bound = RoomTextCutBound::spans};
            break;
        }
        if (run.end > end) {
            if (run.start > 0
                && (run.kind == RoomInlineRunKind::mention || end - run.start < kRoomRowLinkReach))
                end = run.start;
            break;
        }
    }
    if (cut.bound != RoomTextCutBound::none && style == RoomTextCutStyle::lineEnd && text.at(end) != u'\n') {
        const qsizetype lineBreak = text.lastIndexOf(u'\n', end - 1);
        if (lineBreak >= end / 2)
            end = lineBreak;
    }
    if (shownRuns)
        *shownRuns = runsWithin(text, mentions, runs, end);
    return cut;
}

} // namespace vandrel
