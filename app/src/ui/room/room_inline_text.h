#pragma once

#include "records/im/im_message.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// A plain room message's text as the bubble draws it: the @-mentions of the message marked, the
// bare http and https links made tappable, everything else as written.
namespace vandrel {

enum class RoomInlineRunKind { plain, mention, link };

struct RoomInlineRun {
    RoomInlineRunKind kind = RoomInlineRunKind::plain;
    qsizetype start = 0;
    qsizetype end = 0;
    // The link as the scanner presents it; links only.
    QString url;

    friend bool operator==(const RoomInlineRun&, const RoomInlineRun&) = default;
};

// The runs of `text` in order, covering it whole. A link that overlaps a mention is no link;
// where a mention and a link start together the mention goes first. Empty for an empty text.
QList<RoomInlineRun> roomInlineRuns(const QString& text, const QList<ImMention>& mentions);

// The runs as the list model hands them to the view: maps of kind ("plain", "mention", "link"),
// text, start, end and url.
QVariantList roomInlineRunsValue(const QString& text, const QList<RoomInlineRun>& runs);

// The rich text of the runs for a Text item: mentions in the accent colour and weight 600,
// links in link blue (darker while pressed, underlined while hovered) with the link's index
// as its anchor; every text escaped. `hovered` and `pressed` are link indexes, -1 for none.
// Links keep their colour without `interactive` but never underline.
QString roomInlineRunsHtml(const QVariantList& runs, int hovered, int pressed, bool interactive);

// What the message text view asks of the runs.
class RoomInlineTextFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString html(const QVariantList& runs, int hovered, int pressed, bool interactive) const
    {
        return roomInlineRunsHtml(runs, hovered, pressed, interactive);
    }
    // The run of the link with anchor `anchor`; an empty map when there is none.
    Q_INVOKABLE QVariantMap link(const QVariantList& runs, const QString& anchor) const;
};

} // namespace vandrel
