#pragma once

#include "records/im/im_message.h"
#include "state/room/inline_segments.h"

#include <QList>
#include <QString>

#include <vector>

namespace vandrel {

// The rules of a composer document: its text holds one U+FFFC per inline image, and beside the
// text an ordered list of attachments; the k-th attachment belongs to the k-th placeholder in
// text order. All positions are UTF-16 indexes into the text.

inline constexpr QChar kInlinePlaceholder = QChar(0xFFFC);
// Images in one message.
inline constexpr int kInlineImageLimit = 9;

// A mention token of the room screen inside the composer text: [start, end) and the mention
// it stands for, written as "@" and the mention's display name.
struct MentionSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    ImMention mention;

    friend bool operator==(const MentionSpan&, const MentionSpan&) = default;
};

// The ascending indexes of U+FFFC in `text`.
QList<qsizetype> placeholderIndexes(const QString& text);
// `text` with [start, end) replaced by one placeholder (both clamped to the text).
QString insertPlaceholderAt(const QString& text, qsizetype start, qsizetype end);
// `text` without any placeholder.
QString withoutPlaceholders(QString text);

// What one edit did to a text: it replaced [start, start + removed) of the text before with
// [start, start + inserted) of the text after.
struct TextChange {
    qsizetype start = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;

    bool isEmpty() const { return removed == 0 && inserted == 0; }
    friend bool operator==(const TextChange&, const TextChange&) = default;
};

// The change that turned `before` into `after`, found from the texts themselves: everything
// both share at the start and at the end is unchanged. Where that leaves a choice (deleting
// one of two equal neighbours, typing a letter beside its twin), the change is the one whose
// inserted text ends at `caretAfter`, the caret after the edit: a backspace, a forward delete,
// a cut, a paste and an input method's commit all leave the caret there.
TextChange locateTextChange(const QString& before, const QString& after, qsizetype caretAfter);

// The attachments that stay bound after the edit `change` of `before`: those whose
// placeholders lay in the replaced range go, whatever the caret and however many the edit
// took; the others keep their order. The input list is left as it is.
std::vector<InlineAttachment> realignAttachments(const std::vector<InlineAttachment>& attachments,
                                                 const QString& before, const TextChange& change);

// The mentions of `spans`, in span order, whose span lies within `text` and still reads "@"
// and the mention's display name there.
QList<ImMention> collectMentions(const QList<MentionSpan>& spans, const QString& text);

// The segments a composer document is sent as, in text order: each run of text between
// placeholders, trimmed, with the mentions that still read as written inside it (none for a
// run that is blank), and each placeholder that has an attachment as an image segment.
std::vector<InlineSegment> splitInlineSegments(const QString& text,
                                               const std::vector<InlineAttachment>& attachments,
                                               const QList<MentionSpan>& mentions);

} // namespace vandrel
