#pragma once

#include "records/im/im_message.h"
#include "ui/room/room_inline_text.h"

#include <QList>
#include <QString>

// How much of a message's text one row of the room lays out. Any member can send a text of a
// megabyte, tens of thousands of links or mentions, or thousands of an agent's bullets; laid
// out whole, one such row held the window for half a minute and took gigabytes. A row shows
// what a reader takes in there and offers the reader window ("放大阅读") for the whole text, so
// its work and memory stay the same whatever the message holds.
namespace vandrel {

// At most this many UTF-16 code units of a text, and this many lines: some 250 lines of a
// bubble at its widest, laid out in well under a tenth of a second.
inline constexpr qsizetype kRoomRowTextChars = 10000;
inline constexpr qsizetype kRoomRowTextLines = 100;
// An agent's markdown answer (cut at line ends) makes a block of views of its own for every
// line (a bullet, a heading, a paragraph), each some milliseconds to build: at most this many
// lines, about a screenful of the bubble, so the row is built within a few frames.
inline constexpr qsizetype kRoomRowMarkdownLines = 20;
// At most this many links and mentions. Each is a run of its own style that the text engine
// shapes apart, which costs far more than the plain text around it: within the bounds above,
// a row of a thousand of them held the window for two tenths of a second.
inline constexpr qsizetype kRoomRowTextSpans = 200;
// A link this long or longer that the bound would cut through is cut with it.
inline constexpr qsizetype kRoomRowLinkReach = 2048;

enum class RoomTextCutStyle {
    // Anywhere between two characters (a plain text reads on to its "…").
    anywhere,
    // At the end of a line where one ends in the latter half of the bound (markdown blocks
    // are lines: a cut inside one shows half of its markers).
    lineEnd,
};

// Which bound a row's part of a text ends at; none when the row shows it whole.
enum class RoomTextCutBound { none, chars, lines, spans };

struct RoomTextCut {
    qsizetype shown = 0;
    RoomTextCutBound bound = RoomTextCutBound::none;
};

// The part of `text` a row shows: the whole text when it keeps within every bound; otherwise
// what comes first of its first kRoomRowTextLines lines (kRoomRowMarkdownLines cut at line
// ends), kRoomRowTextChars code units and the
// text before its link or mention past kRoomRowTextSpans (the mentions are `mentions`, found
// as the row finds them). It never ends inside a surrogate pair, a mention, or a bare link,
// which the cut would make into another link.
// Given `shownRuns`, it takes the runs of the part shown (roomInlineRuns of it), found on the way.
RoomTextCut roomRowTextCutOf(const QString& text, RoomTextCutStyle style = RoomTextCutStyle::anywhere,
                             const QList<ImMention>& mentions = {},
                             QList<RoomInlineRun>* shownRuns = nullptr);

// The length of the part of `text` a row shows.
inline qsizetype roomRowShownLength(const QString& text, RoomTextCutStyle style = RoomTextCutStyle::anywhere,
                                    const QList<ImMention>& mentions = {})
{
    return roomRowTextCutOf(text, style, mentions).shown;
}

// Whether a row shows less than the whole of `text`.
inline bool roomRowTextCut(const QString& text, RoomTextCutStyle style = RoomTextCutStyle::anywhere,
                           const QList<ImMention>& mentions = {})
{
    return roomRowTextCutOf(text, style, mentions).bound != RoomTextCutBound::none;
}

} // namespace vandrel
