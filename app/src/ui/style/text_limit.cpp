/*
 * Counts and cuts strings by code point although QString indexes UTF-16 units, so a surrogate pair
 * takes one place and is kept whole. For an edit, the old and new texts are matched from both
 * ends, and what lies between is the insertion, the part to shorten. No state is kept between
 * calls.
 */
#include "ui/style/text_limit.h"

#include <algorithm>

namespace vandrel {

namespace {

// The UTF-16 length of the first `count` code points of `text`.
qsizetype textLimitUnitsOf(QStringView text, qsizetype count)
{
    qsizetype units = 0;
    for (qsizetype taken = 0; taken < count && units < text.size(); ++taken) {
        const bool pair = units + 1 < text.size() && text.at(units).isHighSurrogate()
                          && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units;
}

} // namespace

int TextLimit::codePoints(const QString& text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString TextLimit::cut(const QString& text, int limit)
{
    return text.left(textLimitUnitsOf(text, std::max(0, limit)));
}

QVariantMap TextLimit::fit(const QString& previous, const QString& next, int limit)
{
    limit = std::max(0, limit);
    if (codePoints(next) <= limit)
        return {{QStringLiteral("text"), next}, {QStringLiteral("cursor"), -1}};
    // What the edit kept of the text before it at both ends, never half of a pair.
    const qsizetype shortest = std::min(previous.size(), next.size());
    qsizetype prefix = 0;
    while (prefix < shortest && previous.at(prefix) == next.at(prefix))
        ++prefix;
    // Two emoji can share a high surrogate and differ in the low one; stepping back leaves the
    // whole pair to the middle.
    if (prefix > 0 && next.at(prefix - 1).isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    // The bound keeps the ends from overlapping: from "aa" to "aaa" the prefix takes 2, so the
    // suffix stays 0.
    while (suffix < shortest - prefix
           && previous.at(previous.size() - 1 - suffix) == next.at(next.size() - 1 - suffix))
        ++suffix;
    if (suffix > 0 && next.at(next.size() - suffix).isLowSurrogate())
        --suffix;
    const QString head = next.left(prefix);
    const QString tail = next.right(suffix);
    const int kept = codePoints(head) + codePoints(tail);
    if (kept > limit) {
        const QString start = cut(next, limit);
        return {{QStringLiteral("text"), start}, {QStringLiteral("cursor"), int(start.size())}};
    }
    // With limit 5, "abcd" edited to "abXYZcd" keeps 4, so only "X" fits: "abXcd", cursor 3,
    // counted in UTF-16 units.
    const QString inserted = cut(next.mid(prefix, next.size() - prefix - suffix), limit - kept);
    return {{QStringLiteral("text"), head + inserted + tail},
            {QStringLiteral("cursor"), int(head.size() + inserted.size())}};
}

} // namespace vandrel
