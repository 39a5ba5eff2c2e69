/*
 * Decides what the menu of a room message offers, what text a message yields when copied or summed
 * up, and where the menu panel sits on the screen. The desktop and mobile builders put the same
 * row through shared eligibility checks and turn the outcome into an ordered list of entries. That
 * list then supplies the inputs for layout: its labels decide between one and two label lines, and
 * its size and that line count go into the geometry. Nothing is kept between calls, so each result
 * depends on the arguments alone.
 */
#include "ui/room/room_message_actions.h"

#include "records/im/im_file_records.h"
#include "records/im/im_message.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_text_bounds.h"

#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

RoomMessageMenuAction messageMenuEntry(const QString& id, const QString& label, const QString& icon,
                                       bool enabled = true)
{
    return RoomMessageMenuAction{
        .key = QStringLiteral("room-menu-") + id, .id = id, .label = label, .icon = icon, .enabled = enabled};
}

// The common gate for replying and forwarding: a row that is still unsent, restricted, recalled or
// lacking either msgId or seq gets neither.
bool messageMenuSentWithIds(const RoomChatRow& row)
{
    return row.state == RoomRowState::sent && !row.restricted && !row.recall && row.msgId && row.seq;
}

RoomMessageMenuAction messageMenuTranscriptEntry(bool expanded)
{
    return messageMenuEntry(room_action::voiceTranscript, roomVoiceTranscriptActionLabel(expanded),
                            expanded ? QStringLiteral("chevronUp") : QStringLiteral("transcript"));
}

RoomMessageMenuAction messageMenuRecallEntry(const RoomRecallMenuState& recall)
{
    // A recall already in flight keeps its entry but disables it, so the menu does not lose a row
    // while the request runs.
    return messageMenuEntry(room_action::recall, recall.label, QStringLiteral("undo"), !recall.inFlight);
}

} // namespace

QVariantMap RoomMessageMenuAction::toVariant() const
{
    return QVariantMap{{QStringLiteral("key"), key},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("icon"), icon},
                       {QStringLiteral("enabled"), enabled}};
}

bool roomCanReplyTo(const RoomChatRow& row) { return messageMenuSentWithIds(row); }

// Stricter than replying: the message type must also be text, file or agent, so a sent
// forward_bundle can be quoted but not forwarded.
bool roomCanForwardRow(const RoomChatRow& row)
{
    return messageMenuSentWithIds(row)
           && (row.msgType == QLatin1String("text") || row.msgType == QLatin1String("file")
               || row.msgType == QLatin1String("agent"));
}

bool roomCanOpenLargeTextReader(const RoomChatRow& row, bool embedded)
{
    if (!embedded || row.state != RoomRowState::sent || row.restricted || row.recall)
        return false;
    // A reply reads with its quote, which the reader would lose; but where the row shows only a
    // part of the text, the reader is the one place to read the rest.
    if (row.reply && !roomRowTextCut(row.text, RoomTextCutStyle::anywhere, row.mentions))
        return false;
    // An agent row counts as text only when agentText is set as well; a plain text row needs no
    // such flag.
    const bool textual =
        row.msgType == QLatin1String("text") || (row.msgType == QLatin1String("agent") && row.agentText);
    // No length threshold: a one-character text opens in the reader as well.
    return textual && !row.text.trimmed().isEmpty();
}

// `mine` wins over the name, which is then ignored. For another's message, the sender "A" gives
// "撤回A的消息", and an empty name falls back to wording without one.
QString roomRecallMenuLabel(bool mine, const QString& senderName)
{
    if (mine)
        return QStringLiteral("撤回");
    if (senderName.isEmpty())
        return QStringLiteral("撤回这条消息");
    return QStringLiteral("撤回") + senderName + QStringLiteral("的消息");
}

QString roomVoiceTranscriptActionLabel(bool expanded)
{
    return expanded ? QStringLiteral("收起文字") : QStringLiteral("转文字");
}

QList<RoomMessageMenuAction> roomDesktopMenuActions(const RoomChatRow& row,
                                                    const RoomMessageMenuInputs& inputs)
{
    QList<RoomMessageMenuAction> actions;
    // A recalled row gets an empty list. Any other row has at least the copy entry, which is added
    // without a condition.
    if (row.recall)
        return actions;
    // Worked out once because forward and multi-select depend on the same answer: both appear or
    // neither does.
    const bool forwardable = inputs.forwardingWired && roomCanForwardRow(row);
    if (inputs.voiceTranscriptOffered)
        actions.append(messageMenuTranscriptEntry(inputs.voiceTranscriptExpanded));
    actions.append(messageMenuEntry(room_action::copy, QStringLiteral("复制"), QStringLiteral("copy")));
    if (roomCanOpenLargeTextReader(row, inputs.embedded))
        actions.append(messageMenuEntry(room_action::largeTextReader, QStringLiteral("放大阅读"),
                                        QStringLiteral("expand")));
    if (inputs.hasFileCache && roomFileMenuMeta(row))
        actions.append(
            messageMenuEntry(room_action::open, QStringLiteral("打开"), QStringLiteral("openNew")));
    if (forwardable)
        actions.append(
            messageMenuEntry(room_action::forward, QStringLiteral("转发"), QStringLiteral("forward")));
    if (roomCanReplyTo(row))
        actions.append(messageMenuEntry(room_action::reply, QStringLiteral("引用"), QStringLiteral("quote")));
    if (forwardable)
        actions.append(
            messageMenuEntry(room_action::multiSelect, QStringLiteral("多选"), QStringLiteral("checklist")));
    if (inputs.recall)
        actions.append(messageMenuRecallEntry(*inputs.recall));
    return actions;
}

// Differs from the desktop list in more than order: it has no large-text reader entry, adds
// sharing beside opening a file, and places the transcript after multi-select instead of first.
QList<RoomMessageMenuAction> roomMobileMenuActions(const RoomChatRow& row,
                                                   const RoomMessageMenuInputs& inputs)
{
    QList<RoomMessageMenuAction> actions;
    if (row.recall)
        return actions;
    const bool forwardable = inputs.forwardingWired && roomCanForwardRow(row);
    actions.append(messageMenuEntry(room_action::copy, QStringLiteral("复制"), QStringLiteral("copy")));
    if (forwardable)
        actions.append(
            messageMenuEntry(room_action::forward, QStringLiteral("转发"), QStringLiteral("forward")));
    if (roomCanReplyTo(row))
        actions.append(messageMenuEntry(room_action::reply, QStringLiteral("回复"), QStringLiteral("reply")));
    if (forwardable)
        actions.append(
            messageMenuEntry(room_action::multiSelect, QStringLiteral("多选"), QStringLiteral("checklist")));
    if (inputs.voiceTranscriptOffered)
        actions.append(messageMenuTranscriptEntry(inputs.voiceTranscriptExpanded));
    // Opening and sharing stand under one condition, since both need the file cache and the row's
    // file details.
    if (inputs.hasFileCache && roomFileMenuMeta(row)) {
        actions.append(
            messageMenuEntry(room_action::open, QStringLiteral("用其他应用打开"), QStringLiteral("openNew")));
        actions.append(messageMenuEntry(room_action::share, QStringLiteral("分享"), QStringLiteral("share")));
    }
    if (inputs.recall)
        actions.append(messageMenuRecallEntry(*inputs.recall));
    return actions;
}

QString roomRowCopyText(const RoomChatRow& row)
{
    // Must come before the type checks: a restricted file or bundle yields the row's own text, not
    // its file name or bundle preview.
    if (row.restricted)
        return row.text;
    if (row.msgType == QLatin1String("forward_bundle"))
        return imForwardBundlePreviewText(row.text);
    if (row.msgType != QLatin1String("file"))
        return row.text;
    // An artifact's name takes precedence over fileMeta. With neither present the result is a null
    // string, so callers have to cope with having nothing to copy.
    if (row.artifact)
        return row.artifact->name;
    if (!row.fileMeta)
        return QString();
    if (row.fileMeta->isVoice())
        return roomVoiceCompactLabel(row.fileMeta->durationMs);
    return row.fileMeta->name;
}

// Follows the same order of checks as roomRowCopyText but differs for files: the name goes through
// the compact media summary, and a file row with neither artifact nor mediaKind gets a fixed
// placeholder instead of an empty string.
QString roomRowSummaryText(const RoomChatRow& row)
{
    if (row.restricted)
        return row.text;
    if (row.msgType == QLatin1String("forward_bundle"))
        return imForwardBundlePreviewText(row.text);
    if (row.msgType != QLatin1String("file"))
        return row.text;
    if (row.artifact)
        return imMediaCompactSummary(ImMediaPresentationKind::file, row.artifact->name);
    if (!row.mediaKind)
        return QStringLiteral("[不支持的消息]");
    return imMediaCompactSummary(*row.mediaKind, row.fileMeta ? row.fileMeta->name : QString());
}

int roomMessageMenuLabelLines(const QList<RoomMessageMenuAction>& actions)
{
    // Counts code points rather than UTF-16 units, so a character outside the basic plane counts
    // once. "放大阅读" has 4 and fits one line; "用其他应用打开" has 7, and that single label gives every
    // entry two lines.
    const bool longLabel =
        std::any_of(actions.cbegin(), actions.cend(),
                    [](const RoomMessageMenuAction& action) { return action.label.toUcs4().size() > 5; });
    return longLabel ? 2 : 1;
}

RoomMessageMenuGeometry roomMessageMenuGeometry(const QRectF& anchor, int count, int labelLines,
                                                const QSizeF& screen, const QMarginsF& insets,
                                                qreal labelLineHeight)
{
    const int n = std::max(count, 0);
    // Rounds up, so a partly filled last row still counts. A count of zero gives no rows, while
    // columns stays at least 1 to keep the width division below valid.
    const int rows = (n + kRoomMenuPanelColumns - 1) / kRoomMenuPanelColumns;
    const int columns = std::min(std::max(n, 1), kRoomMenuPanelColumns);

    RoomMessageMenuGeometry geometry;
    // The 20 is the 10 margin kept on both screen edges and the 12 is the panel's own extra width,
    // added back in panelWidth. On a screen 360 wide without insets, 328 is shared out; a single
    // column would get all of it and is held to 64.
    geometry.itemWidth = std::clamp((screen.width() - insets.left() - insets.right() - 20 - 12) / columns,
                                    qreal(32), qreal(64));
    geometry.itemHeight = labelLineHeight * labelLines + 47;
    // The entries' rows, the panel's margins, the lines between rows and the arrow.
    const qreal panelHeight = rows * geometry.itemHeight + 16 + std::max(rows - 1, 0) + 7;
    geometry.panelWidth = columns * geometry.itemWidth + 12;

    // The panel goes above the anchor by preference. With two rows of 61 high entries it is 122 +
    // 16 + 1 + 7 = 146 high, so an anchor top of 150 gives -4, which is above minTop, and the
    // panel flips below.
    qreal top = anchor.top() - 8 - panelHeight;
    const qreal minTop = insets.top() + 10;
    if (top < minTop) {
        geometry.below = true;
        top = anchor.bottom() + 8;
    }
    // std::clamp needs its lower bound not to exceed the upper one, hence the max with minTop. A
    // panel too tall for the screen is therefore pinned to minTop and runs over at the bottom.
    const qreal maxTop = std::max(minTop, screen.height() - insets.bottom() - 10 - panelHeight);
    geometry.top = std::clamp(top, minTop, maxTop);

    const qreal minLeft = insets.left() + 10;
    const qreal maxLeft = std::max(minLeft, screen.width() - insets.right() - 10 - geometry.panelWidth);
    // Centred on the anchor, then kept within the margins. The arrow is computed from this final
    // left, so it still points at the anchor after the panel was shifted.
    geometry.left = std::clamp(anchor.center().x() - geometry.panelWidth / 2, minLeft, maxLeft);

    // Keeps the arrow 19 away from the panel's ends. With left at 10 and an anchor centre at 20
    // the offset would be 10, and it is raised to 19.
    const qreal arrowMin = std::min(geometry.panelWidth / 2, qreal(19));
    const qreal arrowMax = std::max(geometry.panelWidth - 19, qreal(19));
    // The bounds can cross on a panel narrower than 38: the lower one holds.
    geometry.arrowX = std::max(arrowMin, std::min(anchor.center().x() - geometry.left, arrowMax));
    return geometry;
}

} // namespace vandrel
