#include "ui/room/room_inline_text.h"

#include "records/im/im_links.h"
#include "ui/room/room_reply_logic.h"

#include <QColor>
#include <QVariantMap>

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
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return escaped;
}

QString roomInlineLinkColour(bool pressed)
{
    if (!pressed)
        return kInlineLinkColour.name();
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

QVariantList roomInlineRunsValue(const QString& text, const QList<RoomInlineRun>& runs)
{
    QVariantList value;
    value.reserve(runs.size());
    for (const RoomInlineRun& run : runs) {
        value.append(QVariantMap{
            {QStringLiteral("kind"), roomInlineRunKindName(run.kind)},
            {QStringLiteral("text"), text.mid(run.start, run.end - run.start)},
            {QStringLiteral("start"), int(run.start)},
            {QStringLiteral("end"), int(run.end)},
            {QStringLiteral("url"), run.url},
        });
    }
    return value;
}

QString roomInlineRunsHtml(const QVariantList& runs, int hovered, int pressed, bool interactive)
{
    QString html;
    int linkIndex = 0;
    for (const QVariant& entry : runs) {
        const QVariantMap run = entry.toMap();
        const QString kind = run.value(QStringLiteral("kind")).toString();
        const QString text = roomInlineEscaped(run.value(QStringLiteral("text")).toString());
        if (kind == QLatin1String("mention")) {
            html += QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>")
                        .arg(kInlineMentionColour, text);
        } else if (kind == QLatin1String("link")) {
            const int index = linkIndex++;
            const bool isPressed = interactive && index == pressed;
            const bool isHovered = interactive && index == hovered;
            const QString style = QStringLiteral("color:%1;text-decoration:%2")
                                      .arg(roomInlineLinkColour(isPressed),
                                           isHovered ? QStringLiteral("underline") : QStringLiteral("none"));
            if (interactive)
                html += QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
                            .arg(QString::number(index), style, text);
            else
                html += QStringLiteral("<span style=\"%1\">%2</span>").arg(style, text);
        } else {
            html += text;
        }
    }
    return html;
}

QVariantMap RoomInlineTextFormat::link(const QVariantList& runs, const QString& anchor) const
{
    bool ok = false;
    const int wanted = anchor.toInt(&ok);
    if (!ok)
        return {};
    int linkIndex = 0;
    for (const QVariant& entry : runs) {
        const QVariantMap run = entry.toMap();
        if (run.value(QStringLiteral("kind")).toString() != QLatin1String("link"))
            continue;
        if (linkIndex++ == wanted)
            return run;
    }
    return {};
}

} // namespace vandrel
