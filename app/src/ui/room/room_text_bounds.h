#pragma once

#include <QString>

// How much of a message's text one row of the room lays out. Any member can send a text of a
// megabyte, tens of thousands of links or thousands of an agent's bullets; laid out whole, one
// such row held the window for half a minute and took gigabytes. A row shows what a reader
// takes in there and offers the reader window ("放大阅读") for the whole text, so its work and
// memory stay the same whatever the message holds.
namespace vandrel {

// At most this many UTF-16 code units of a text, and this many lines: some 250 lines of a
// bubble at its widest, laid out in well under a tenth of a second.
inline constexpr qsizetype kRoomRowTextChars = 10000;
inline constexpr qsizetype kRoomRowTextLines = 100;
// A link this long or longer that the bound would cut through is cut with it.
inline constexpr qsizetype kRoomRowLinkReach = 2048;

enum class RoomTextCutStyle {
    // Anywhere between two characters (a plain text reads on to its "…").
    anywhere,
    // At the end of a line where one ends in the latter half of the bound (markdown blocks
    // are lines: a cut inside one shows half of its markers).
    lineEnd,
};

// The length of the part of `text` a row shows: the whole text when it keeps within both
// bounds; otherwise its first kRoomRowTextLines lines, at most kRoomRowTextChars code units,
// never ending inside a surrogate pair nor inside a bare link, which the cut would make into
// another link.
qsizetype roomRowShownLength(const QString& text, RoomTextCutStyle style = RoomTextCutStyle::anywhere);

// Whether a row shows less than the whole of `text`.
inline bool roomRowTextCut(const QString& text, RoomTextCutStyle style = RoomTextCutStyle::anywhere)
{
    return roomRowShownLength(text, style) < text.size();
}

} // namespace vandrel
