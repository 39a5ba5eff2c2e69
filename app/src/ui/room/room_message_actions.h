#pragma once

#include "state/room/room_chat_rows.h"

#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <optional>

// What a message row offers when the user opens its actions, without state: which actions, in
// which order and under which labels, for the desktop context menu and for the touch panel that
// opens over a long-pressed bubble; what "复制" puts on the clipboard and the one-line summary of
// a row; and where the touch panel stands on the screen.
namespace vandrel {

namespace room_action {
inline const QString voiceTranscript = QStringLiteral("voice-transcript");
inline const QString copy = QStringLiteral("copy");
inline const QString largeTextReader = QStringLiteral("large-text-reader");
inline const QString open = QStringLiteral("open");
inline const QString share = QStringLiteral("share");
inline const QString forward = QStringLiteral("forward");
inline const QString reply = QStringLiteral("reply");
inline const QString multiSelect = QStringLiteral("multi-select");
inline const QString recall = QStringLiteral("recall");
} // namespace room_action

// One entry of a message's menu. `icon` names a glyph of RoomMessageMenuIcon.qml.
struct RoomMessageMenuAction {
    // "room-menu-" followed by the id.
    QString key;
    QString id;
    QString label;
    QString icon;
    bool enabled = true;

    QVariantMap toVariant() const;
    friend bool operator==(const RoomMessageMenuAction&, const RoomMessageMenuAction&) = default;
};

// The recall entry of a row: its label, and whether a recall of the message is on its way (the
// entry then shows but does not react).
struct RoomRecallMenuState {
    QString label;
    bool inFlight = false;

    friend bool operator==(const RoomRecallMenuState&, const RoomRecallMenuState&) = default;
};

// What the menus need besides the row.
struct RoomMessageMenuInputs {
    // The desktop page (its menu offers the large-text reader).
    bool embedded = true;
    // Single forwarding and multi-selection are wired to the page.
    bool forwardingWired = false;
    // The page can reach the identity's file cache.
    bool hasFileCache = false;
    // The voice transcript action applies to the row, and the row's transcript shows.
    bool voiceTranscriptOffered = false;
    bool voiceTranscriptExpanded = false;
    // None where the row offers no recall.
    std::optional<RoomRecallMenuState> recall;
};

// The availability rules.
bool roomCanReplyTo(const RoomChatRow& row);
bool roomCanForwardRow(const RoomChatRow& row);
bool roomCanOpenLargeTextReader(const RoomChatRow& row, bool embedded);
// "撤回" for my own message; "撤回" + name + "的消息" for someone else's, "撤回这条消息" without a name.
QString roomRecallMenuLabel(bool mine, const QString& senderName);
QString roomVoiceTranscriptActionLabel(bool expanded);

// The entries of the desktop context menu and of the touch panel, in their order; empty for a
// recalled row, which opens no menu.
QList<RoomMessageMenuAction> roomDesktopMenuActions(const RoomChatRow& row,
                                                    const RoomMessageMenuInputs& inputs);
QList<RoomMessageMenuAction> roomMobileMenuActions(const RoomChatRow& row,
                                                   const RoomMessageMenuInputs& inputs);

// What "复制" puts on the clipboard, and the one-line summary of a row.
QString roomRowCopyText(const RoomChatRow& row);
QString roomRowSummaryText(const RoomChatRow& row);

// Where the touch panel stands: `left` and `top` on the screen (the arrow included), the sizes of
// the panel and its entries, whether it sits below the bubble, and the arrow tip's x from the
// panel's left edge.
struct RoomMessageMenuGeometry {
    qreal left = 0;
    qreal top = 0;
    qreal panelWidth = 0;
    qreal itemWidth = 0;
    qreal itemHeight = 0;
    bool below = false;
    qreal arrowX = 0;

    friend bool operator==(const RoomMessageMenuGeometry&, const RoomMessageMenuGeometry&) = default;
};

inline constexpr int kRoomMenuPanelColumns = 5;
// 2 when any label is longer than 5 characters, else 1.
int roomMessageMenuLabelLines(const QList<RoomMessageMenuAction>& actions);
// The panel's placement for a bubble at `anchor` (screen coordinates) on a `screen` with the safe
// `insets`, for `count` entries whose labels take `labelLines` lines of `labelLineHeight`.
RoomMessageMenuGeometry roomMessageMenuGeometry(const QRectF& anchor, int count, int labelLines,
                                                const QSizeF& screen, const QMarginsF& insets,
                                                qreal labelLineHeight);

} // namespace vandrel
