#pragma once

#include "records/im/im_agent_records.h"
#include "records/im/im_member_records.h"
#include "records/im/im_message.h"
#include "records/im/im_system_records.h"
#include "state/room/room_chat_rows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of a room's message rows, without state: which form a row takes and which body
// its bubble holds, how the bubble is skinned and how wide it may grow, the keys its views
// carry, which actions it offers, the recall line, and the three decorations around it (the
// quote of a reply, the card of a forwarded bundle, the agent status lines under a message).
namespace vandrel {

// Mine, someone else's, or the one-line notice of a recalled message.
enum class RoomRowForm { own, other, recalled };
RoomRowForm roomRowForm(const RoomChatRow& row);

// What a bubble holds. The bodies whose views come with later work (markdown, link card,
// artifact card, voice, image, video, file card) are shown as labelled placeholders until then.
enum class RoomBodyKind {
    restricted,
    unsupported,
    mediaUnavailable,
    bundle,
    linkCard,
    inlineText,
    markdown,
    artifactCard,
    artifactSending,
    voice,
    image,
    video,
    fileCard,
};
QString roomBodyKindName(RoomBodyKind kind);

// The body of a row's bubble. `agent` holds for another sender whose role is agent.
RoomBodyKind roomBubbleBody(const RoomChatRow& row, bool agent);
// The body of a "file" message.
RoomBodyKind roomFileBody(const RoomChatRow& row);

// The icon and text of a media body that cannot be shown; empty for other bodies.
struct RoomUnavailableMedia {
    QString icon;
    QString text;
};
RoomUnavailableMedia roomUnavailableMediaOf(const RoomChatRow& row);

// Whether a bubble is drawn bare (no fill, no border) and its inset.
struct RoomBubbleSkin {
    bool bare = false;
    qreal insetX = 14;
    qreal insetY = 10;

    friend bool operator==(const RoomBubbleSkin&, const RoomBubbleSkin&) = default;
};
RoomBubbleSkin roomBubbleSkin(const RoomChatRow& row, bool mine, bool desktop);

// The widest a bubble may be in a window `windowWidth` wide.
qreal roomBubbleMaxWidth(qreal windowWidth, bool desktop, bool hasLink);

// The status line of my artifact on its way: the failure text, "发送失败" or "发送中".
QString roomArtifactSendingText(const RoomChatRow& row);

// The keys of a row's views.
QString roomMessageIdentityKey(const RoomChatRow& row);
QString roomSpacedRowKey(const RoomChatRow& row);
QString roomQuoteKey(const RoomChatRow& row);
QString roomBundleCardKey(const RoomChatRow& row);

// The actions a row offers.
// "重发": a failed send that a retry can still help.
bool roomRowOffersRetry(const RoomChatRow& row);
// The cancel of a file upload still on its way.
bool roomRowOffersCancel(const RoomChatRow& row);
// The sender's avatar opens the profile: an agent, or a person's "staff:" principal.
bool roomRowOffersProfile(const RoomChatRow& row);
// The quote jumps to the message it quotes.
bool roomRowOffersQuoteJump(const RoomChatRow& row);
// "重新编辑" under my recalled message whose text the room kept.
bool roomRowOffersReEdit(const RoomChatRow& row);

// The name line above someone else's bubble.
enum class RoomNameLine { none, agent, name };
RoomNameLine roomNameLine(const RoomChatRow& row, const QString& senderName, bool isGroup);

// The line shown in place of a recalled message, with the names as the page resolves them.
QString roomRecallText(const RoomChatRow& row, const QString& actorName, const QString& senderName);

// The row of `rows` that stands for the same message as `row` (by client id, else message id,
// else seq); none when there is none, or when that message has been recalled or withheld since.
std::optional<RoomChatRow> roomFreshRow(const QList<RoomChatRow>& rows, const RoomChatRow& row);

// The avatar address of the first member with `principal`, trimmed; none when blank.
std::optional<QString> roomAvatarOf(const QList<ImMember>& members, const QString& principal);

// The quote above a reply.
enum class RoomQuoteKind { restricted, recalled, text };
struct RoomQuote {
    RoomQuoteKind kind = RoomQuoteKind::text;
    QString text;

    friend bool operator==(const RoomQuote&, const RoomQuote&) = default;
};
RoomQuote roomQuoteOf(const ImReplyRef& reference);

// The card of a forwarded bundle: present for a "forward_bundle" row that is not withheld.
struct RoomBundleMeta {
    std::optional<qint64> count;
    // "name：summary", at most three.
    QStringList lines;
    // "<count> 条消息 · 点击查看", or the summary when the count is unknown.
    QString footer;

    friend bool operator==(const RoomBundleMeta&, const RoomBundleMeta&) = default;
};
inline const QString kRoomBundleTitle = QStringLiteral("聊天记录");
std::optional<RoomBundleMeta> roomBundleMetaOf(const RoomChatRow& row);
// The first run of digits in the bundle's preview text, as a number.
std::optional<qint64> roomBundleCountOf(const QString& text);

// One agent status line under a message.
struct RoomAgentLine {
    // "room-agent-presentation-<id>" or "room-invocation-status:<id>".
    QString key;
    QString text;
    bool spinner = false;
    // The invocation a "重试 Agent" retries; empty when none is offered.
    QString retryInvocationId;

    friend bool operator==(const RoomAgentLine&, const RoomAgentLine&) = default;
};
QString roomPresentationStatusText(const QString& state);
QString roomInvocationStatusText(const ImAgentInvocation& invocation);
// The lines under a message: its statuses that are not dismissed, then its invocations, each in
// list order; `canRetry` tells which invocations offer "重试 Agent".
QList<RoomAgentLine> roomAgentLines(const QList<ImAgentPresentationStatus>& statuses,
                                    const QList<ImAgentInvocation>& invocations, const QList<bool>& canRetry);

// What the page resolved for one row: the sender's name and avatar, the recall line with the
// names it knows, and the agent lines under the message.
struct RoomRowDecor {
    QString senderName;
    QString avatarUrl;
    QString recallText;
    QList<RoomAgentLine> agentLines;
    // A management event's sentence, collapsed (two names and "等 N 人") and with every name.
    QString managementText;
    QString managementFullText;

    friend bool operator==(const RoomRowDecor&, const RoomRowDecor&) = default;
};

} // namespace vandrel
