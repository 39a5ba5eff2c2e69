/*
 * Keeps a text with inline images consistent: each image is one placeholder character, and the nth
 * placeholder belongs to the nth attachment. After an edit, locateTextChange finds what changed,
 * and realignAttachments uses that, with the text from before the edit, to drop the attachments
 * whose placeholders went. splitInlineSegments finally turns text, attachments and mentions into
 * an ordered list of text and image segments.
 */
#include "state/composer/inline_document.h"

#include <algorithm>

namespace vandrel {

namespace {

QString mentionWritten(const ImMention& mention)
{
    return QLatin1Char('@') + mention.display.value_or(QString());
}

// Appends the text segment of [from, to) of `text`, when it holds more than white space.
void flushInlineText(std::vector<InlineSegment>& segments, const QString& text, qsizetype from, qsizetype to,
                     const QList<MentionSpan>& mentions)
{
    if (from >= to)
        return;
    const QString raw = text.mid(from, to - from);
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return;
    // trimmed() does not say how much it took from the front, so that is counted here to shift the
    // mentions. In " hi @Bo " the mention at [4, 7) moves to [3, 6) of "hi @Bo".
    qsizetype lead = 0;
    while (lead < raw.size() && raw.at(lead).isSpace())
        ++lead;
    QList<MentionSpan> rebased;
    for (const MentionSpan& span : mentions) {
        if (span.start < from || span.end > to)
            continue;
        rebased << MentionSpan{
            .start = span.start - from - lead, .end = span.end - from - lead, .mention = span.mention};
    }
    // The offset is where the run starts, before its leading white space was trimmed.
    segments.emplace_back(
        InlineTextSegment{.text = trimmed, .offset = from, .mentions = collectMentions(rebased, trimmed)});
}

} // namespace

QList<qsizetype> placeholderIndexes(const QString& text)
{
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == kInlinePlaceholder)
            indexes << i;
    }
    return indexes;
}

QString insertPlaceholderAt(const QString& text, qsizetype start, qsizetype end)
{
    const qsizetype from = std::clamp<qsizetype>(start, 0, text.size());
    const qsizetype to = std::clamp<qsizetype>(end, from, text.size());
    return text.left(from) + kInlinePlaceholder + text.mid(to);
}

QString withoutPlaceholders(QString text)
{
    text.remove(kInlinePlaceholder);
    return text;
}

TextChange locateTextChange(const QString& before, const QString& after, qsizetype caretAfter)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // Limited to what the prefix left over, so no character is counted on both sides and neither
    // length below turns negative.
    while (suffix < shorter - prefix
           && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    const qsizetype removed = before.size() - prefix - suffix;
    const qsizetype inserted = after.size() - prefix - suffix;
    if (removed == 0 && inserted == 0)
        return TextChange{.start = prefix};
    // The change may sit further left by as many characters as the text just before it repeats
    // at its end: "a", then "ab" + "b" typed as "abb" reads the same whether the first or the
    // second b is new.
    qsizetype earliest = prefix;
    while (earliest > 0 && before.at(earliest - 1 + removed) == after.at(earliest - 1 + inserted))
        --earliest;
    // The caret normally sits right after the inserted text, so it picks among the equal
    // positions. With two adjacent placeholders and one deleted, caret 0 gives start 0 and caret 1
    // gives start 1, which decides the attachment that goes.
    const qsizetype start = std::clamp(caretAfter - inserted, earliest, prefix);
    return TextChange{.start = start, .removed = removed, .inserted = inserted};
}

// `before` must be the text the change was located in. Placeholders that the edit inserted get no
// attachment here.
std::vector<InlineAttachment> realignAttachments(const std::vector<InlineAttachment>& attachments,
                                                 const QString& before, const TextChange& change)
{
    std::vector<InlineAttachment> kept;
    kept.reserve(attachments.size());
    const qsizetype end = change.start + change.removed;
    std::size_t ordinal = 0;
    for (qsizetype i = 0; i < before.size() && ordinal < attachments.size(); ++i) {
        if (before.at(i) != kInlinePlaceholder)
            continue;
        if (i < change.start || i >= end)
            kept.push_back(attachments[ordinal]);
        // Counts removed placeholders too, or later ones would take the wrong attachment.
        ++ordinal;
    }
    // Attachments beyond the last placeholder were bound to nothing; an edit does not take them.
    for (; ordinal < attachments.size(); ++ordinal)
        kept.push_back(attachments[ordinal]);
    return kept;
}

QList<ImMention> collectMentions(const QList<MentionSpan>& spans, const QString& text)
{
    QList<ImMention> mentions;
    for (const MentionSpan& span : spans) {
        if (span.start < 0 || span.end > text.size() || span.end < span.start)
            continue;
        // A mention counts only while its span still reads exactly "@" plus the display name; an
        // edit inside it drops it.
        if (QStringView(text).mid(span.start, span.end - span.start) == mentionWritten(span.mention))
            mentions << span.mention;
    }
    return mentions;
}

std::vector<InlineSegment> splitInlineSegments(const QString& text,
                                               const std::vector<InlineAttachment>& attachments,
                                               const QList<MentionSpan>& mentions)
{
    std::vector<InlineSegment> segments;
    qsizetype runStart = 0;
    std::size_t image = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != kInlinePlaceholder)
            continue;
        flushInlineText(segments, text, runStart, i, mentions);
        // A placeholder without an attachment gives no image segment but still separates the text
        // around it.
        if (image < attachments.size())
            segments.emplace_back(InlineImageSegment{.attachment = attachments[image], .offset = i});
        runStart = i + 1;
        ++image;
    }
    // The text after the last placeholder has nothing behind it to trigger the flush in the loop.
    flushInlineText(segments, text, runStart, text.size(), mentions);
    return segments;
}

} // namespace vandrel
