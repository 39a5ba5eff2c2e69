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

// A text's runs are shown in pieces, each a text item of its own, so that the pointer over a
// link lays out again the piece that holds it and not the whole text: a piece ends at a line
// break once it holds kRoomInlinePieceChars (the break falls between the pieces), and a line
// longer than kRoomInlineLineChars is cut in pieces too, after a space where one stands in its
// last quarter. No piece ends inside a mention or a link.
inline constexpr qsizetype kRoomInlinePieceChars = 1024;
inline constexpr qsizetype kRoomInlineLineChars = 4096;

// The runs as the list model hands them to the view, in pieces: a list of maps of "runs" (maps
// of kind ("plain", "mention", "link"), text, start, end, url and, for a link, its index "link"
// in the whole text), "firstLink" and "linkCount".
QVariantList roomInlineRunsValue(const QString& text, const QList<RoomInlineRun>& runs);

// The rich text of one piece's runs for a Text item: white space kept as it stands, lines
// `linePixels` apart (0: the face's own spacing), emoji in the colour face, mentions in the
// accent colour and weight 600, links in link blue (darker while pressed, underlined while
// hovered) with the link's index as its anchor; every text escaped. `hovered` and `pressed`
// are link indexes, -1 for none. Links keep their colour without `interactive` but never
// underline.
QString roomInlineRunsHtml(const QVariantList& runs, int hovered, int pressed, bool interactive,
                           int linePixels = 0);

// What the message text view asks of the runs.
class RoomInlineTextFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString html(const QVariantList& runs, int hovered, int pressed, bool interactive,
                             int linePixels) const
    {
        return roomInlineRunsHtml(runs, hovered, pressed, interactive, linePixels);
    }
    // The run of the link with anchor `anchor` among a piece's runs; an empty map when there
    // is none.
    Q_INVOKABLE QVariantMap link(const QVariantList& runs, const QString& anchor) const;
};

} // namespace vandrel
