#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

// The emoji panel's fixed set and the editing rules of its keys.

// Recent emoji kept after a pick.
inline constexpr int kEmojiRecentsKept = 8;
// The built-in set: 96 faces and figures, 40 hands and gestures, 48 hearts, symbols and
// objects, in that order; the four hands and four symbols that have a text form carry U+FE0F.
inline constexpr int kBuiltinEmojiCount = 184;
const QStringList& builtinEmoji();

// `emoji` first, then `recents` without any copy of it, at most kEmojiRecentsKept.
QStringList pushRecentEmoji(const QStringList& recents, const QString& emoji);

// One edit of composer text, made in one step: [start, end) of the text is replaced by
// `text` and the caret collapses at `caret`.
struct ComposerTextReplacement {
    qsizetype start = 0;
    qsizetype end = 0;
    QString text;
    qsizetype caret = 0;

    friend bool operator==(const ComposerTextReplacement&, const ComposerTextReplacement&) = default;
};

// `emoji` over the selection [selectionStart, selectionEnd) (either order) of a text
// `textLength` long; at the end when either bound is negative.
ComposerTextReplacement emojiInsertion(qsizetype textLength, qsizetype selectionStart, qsizetype selectionEnd,
                                       const QString& emoji);

// The panel's backspace: a selected range goes whole; otherwise the last user-perceived
// character before the caret (the whole text's last one when either bound is negative): a
// family, a flag, an emoji with its skin tone or presentation selector goes at once. None when
// there is nothing before the caret.
std::optional<ComposerTextReplacement> backwardDeletion(const QString& text, qsizetype selectionStart,
                                                        qsizetype selectionEnd);

// A span of text, [start, end).
struct TextSpan {
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The user-perceived characters of [from, to) of `text` that are emoji to be drawn in colour:
// those holding the presentation selector U+FE0F, a code point of the emoji planes
// (U+1F000..U+1FAFF: faces, hands, hearts, flags, skin tones) or a character of the basic plane
// that is drawn as an emoji by default (☕, ⭐, ✅ …), in text order, neighbours merged.
QList<TextSpan> emojiSpans(const QString& text, qsizetype from, qsizetype to);

} // namespace vandrel
