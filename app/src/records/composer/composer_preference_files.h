#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace vandrel {

// The two small preference files of the room composer in the documents directory: the height
// the user gave the desktop card and the emoji used last. Whatever stands in such a file
// (another program's text, a half-written file, a value from a newer version) reads as no
// preference.

// --- composer_height.json: {"desktop_card_height":240.0} -------------------------------------

inline constexpr double kComposerHeightMinStored = 96;
inline constexpr double kComposerHeightMaxStored = 2000;

// The stored height: only from an object whose "desktop_card_height" is a number (integer or
// real) within 96..2000.
std::optional<double> decodeComposerHeightFile(const QByteArray& bytes);
// The file's text for `height`, written as a real (240 as 240.0). The range applies only when
// reading, so a height outside it is written as given and reads back as none.
QByteArray encodeComposerHeightFile(double height);

// --- emoji_recents.json: {"recents":["👍","😀"]} ---------------------------------------------

// The composer keeps eight; a file may hold more (an older or newer version's list), but not
// without bound.
inline constexpr int kEmojiRecentsMaxRead = 64;

// The strings of the "recents" array that are not empty, in file order, at most
// kEmojiRecentsMaxRead; empty when the top level is not an object or "recents" not an array.
QStringList decodeEmojiRecentsFile(const QByteArray& bytes);
QByteArray encodeEmojiRecentsFile(const QStringList& recents);

} // namespace vandrel
