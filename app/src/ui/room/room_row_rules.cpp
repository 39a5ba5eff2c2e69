#include "ui/room/room_row_rules.h"

#include "state/room/room_chat_types.h"

#include <algorithm>

namespace vandrel {

namespace {

const QLatin1String kRoomFileType("file");
const QLatin1String kRoomBundleType("forward_bundle");

bool roomIsBundle(const RoomChatRow& row) { return row.msgType == kRoomBundleType && !row.restricted; }

} // namespace

RoomRowForm roomRowForm(const RoomChatRow& row)
{
    if (row.recall)
        return RoomRowForm::recalled;
    return row.mine ? RoomRowForm::own : RoomRowForm::other;
}

QString roomBodyKindName(RoomBodyKind kind)
{
    switch (kind) {
    case RoomBodyKind::restricted:
        return QStringLiteral("restricted");
    case RoomBodyKind::unsupported:
        return QStringLiteral("unsupported");
    case RoomBodyKind::mediaUnavailable:
        return QStringLiteral("mediaUnavailable");
    case RoomBodyKind::bundle:
        return QStringLiteral("bundle");
    case RoomBodyKind::linkCard:
        return QStringLiteral("linkCard");
    case RoomBodyKind::inlineText:
        return QStringLiteral("inlineText");
    case RoomBodyKind::markdown:
        return QStringLiteral("markdown");
    case RoomBodyKind::artifactCard:
        return QStringLiteral("artifactCard");
    case RoomBodyKind::artifactSending:
        return QStringLiteral("artifactSending");
    case RoomBodyKind::voice:
        return QStringLiteral("voice");
    case RoomBodyKind::image:
        return QStringLiteral("image");
    case RoomBodyKind::video:
        return QStringLiteral("video");
    case RoomBodyKind::fileCard:
        return QStringLiteral("fileCard");
    }
    return QString();
}

RoomBodyKind roomBubbleBody(const RoomChatRow& row, bool agent)
{
    if (row.restricted)
        return RoomBodyKind::restricted;
    if (row.msgType == kRoomFileType)
        return roomFileBody(row);
    if (roomIsBundle(row))
        return RoomBodyKind::bundle;
    if (row.link)
        return RoomBodyKind::linkCard;
    if (!row.mentions.isEmpty())
        return RoomBodyKind::inlineText;
    return agent ? RoomBodyKind::markdown : RoomBodyKind::inlineText;
}

RoomBodyKind roomFileBody(const RoomChatRow& row)
{
    if (row.artifact)
        return row.filePhase ? RoomBodyKind::artifactSending : RoomBodyKind::artifactCard;
    if (!row.mediaKind)
        return RoomBodyKind::unsupported;
    switch (*row.mediaKind) {
    case ImMediaPresentationKind::voice:
        return row.fileMeta && row.fileMeta->isVoice() ? RoomBodyKind::voice : RoomBodyKind::mediaUnavailable;
    case ImMediaPresentationKind::image:
        return row.fileMeta && row.fileMeta->mime.startsWith(QLatin1String("image/"))
                   ? RoomBodyKind::image
                   : RoomBodyKind::mediaUnavailable;
    case ImMediaPresentationKind::video:
        return RoomBodyKind::video;
    case ImMediaPresentationKind::file:
        return row.fileMeta ? RoomBodyKind::fileCard : RoomBodyKind::mediaUnavailable;
    }
    return RoomBodyKind::unsupported;
}

RoomUnavailableMedia roomUnavailableMediaOf(const RoomChatRow& row)
{
    if (roomBubbleBody(row, false) != RoomBodyKind::mediaUnavailable || !row.mediaKind)
        return {};
    switch (*row.mediaKind) {
    case ImMediaPresentationKind::voice:
        return {QStringLiteral("micOff"), QStringLiteral("语音暂时无法播放")};
    case ImMediaPresentationKind::image:
        return {QStringLiteral("imageOff"), QStringLiteral("图片暂时无法显示")};
    case ImMediaPresentationKind::file:
        return {QStringLiteral("file"), QStringLiteral("文件暂时不可用")};
    case ImMediaPresentationKind::video:
        break;
    }
    return {};
}

RoomBubbleSkin roomBubbleSkin(const RoomChatRow& row, bool mine, bool desktop)
{
    const RoomBubbleSkin standard =
        desktop || mine ? RoomBubbleSkin{false, 14, 10} : RoomBubbleSkin{false, 13, 9};
    const RoomBubbleSkin framed{false, 5, 5};
    const RoomBubbleSkin bare{true, 0, 0};
    if (roomIsBundle(row))
        return framed;
    if (row.link)
        return row.reply ? framed : bare;
    if (row.msgType != kRoomFileType || row.restricted || !row.mediaKind)
        return standard;
    switch (*row.mediaKind) {
    case ImMediaPresentationKind::voice:
        return bare;
    case ImMediaPresentationKind::image:
    case ImMediaPresentationKind::video:
        return row.reply ? standard : bare;
    case ImMediaPresentationKind::file:
        return framed;
    }
    return standard;
}

qreal roomBubbleMaxWidth(qreal windowWidth, bool desktop, bool hasLink)
{
    if (hasLink)
        return std::clamp<qreal>(windowWidth - 98, 220, 420);
    if (!desktop)
        return windowWidth - 98;
    return std::min<qreal>(0.68 * windowWidth, 560);
}

QString roomArtifactSendingText(const RoomChatRow& row)
{
    if (row.failureText && !row.failureText->isEmpty())
        return *row.failureText;
    return row.state == RoomRowState::failed ? QStringLiteral("发送失败") : QStringLiteral("发送中");
}

QString roomMessageIdentityKey(const RoomChatRow& row)
{
    const QString prefix = QStringLiteral("room-message-identity:");
    if (row.clientMsgId)
        return prefix + QStringLiteral("client:") + *row.clientMsgId;
    if (row.msgId)
        return prefix + QStringLiteral("msg:") + QString::number(*row.msgId);
    return prefix + QStringLiteral("seq:") + (row.seq ? QString::number(*row.seq) : QString());
}

QString roomSpacedRowKey(const RoomChatRow& row)
{
    if (row.seq)
        return QStringLiteral("room-msg-") + QString::number(*row.seq);
    return QStringLiteral("room-pending-") + row.clientMsgId.value_or(QString());
}

QString roomQuoteKey(const RoomChatRow& row)
{
    if (row.seq)
        return QStringLiteral("room-quote-") + QString::number(*row.seq);
    return QStringLiteral("room-quote-pending-") + row.clientMsgId.value_or(QString());
}

QString roomBundleCardKey(const RoomChatRow& row)
{
    return row.seq ? QStringLiteral("room-bundle-card-") + QString::number(*row.seq) : QString();
}

bool roomRowOffersRetry(const RoomChatRow& row)
{
    return row.state == RoomRowState::failed && row.filePhase != ImFileSendPhase::ambiguous
           && !row.permanentFailure && row.clientMsgId.has_value();
}

bool roomRowOffersCancel(const RoomChatRow& row)
{
    return row.state == RoomRowState::pending && row.filePhase.has_value() && row.clientMsgId.has_value();
}

bool roomRowOffersProfile(const RoomChatRow& row)
{
    if (row.roleKind == RoleKind::agent)
        return true;
    const QString principal = row.senderPrincipal.value_or(QString());
    return principal.startsWith(QLatin1String("staff:")) && principal.size() > 6;
}

bool roomRowOffersQuoteJump(const RoomChatRow& row) { return row.reply && row.reply->roomSeq > 0; }

bool roomRowOffersReEdit(const RoomChatRow& row) { return row.hasReEditDraft && row.msgId.has_value(); }

RoomNameLine roomNameLine(const RoomChatRow& row, const QString& senderName, bool isGroup)
{
    if (senderName.isEmpty())
        return RoomNameLine::none;
    if (row.roleKind == RoleKind::agent)
        return RoomNameLine::agent;
    return isGroup ? RoomNameLine::name : RoomNameLine::none;
}

QString roomRecallText(const RoomChatRow& row, const QString& actorName, const QString& senderName)
{
    if (!row.recall)
        return QString();
    return imRecallPlaceholderText(actorName, row.recalledByMe,
                                   row.recall->actorPrincipal != row.senderPrincipal.value_or(QString()),
                                   senderName);
}

std::optional<RoomChatRow> roomFreshRow(const QList<RoomChatRow>& rows, const RoomChatRow& row)
{
    const auto matches = [&row](const RoomChatRow& candidate) {
        if (row.clientMsgId)
            return candidate.clientMsgId == row.clientMsgId;
        if (row.msgId)
            return candidate.msgId == row.msgId;
        return row.seq.has_value() && candidate.seq == row.seq;
    };
    const auto found = std::find_if(rows.cbegin(), rows.cend(), matches);
    if (found == rows.cend() || found->recall || found->restricted)
        return std::nullopt;
    return *found;
}

std::optional<QString> roomAvatarOf(const QList<ImMember>& members, const QString& principal)
{
    if (principal.isEmpty())
        return std::nullopt;
    for (const ImMember& member : members) {
        if (member.principal != principal)
            continue;
        const QString url = member.avatarUrl.value_or(QString()).trimmed();
        return url.isEmpty() ? std::nullopt : std::optional<QString>(url);
    }
    return std::nullopt;
}

RoomQuote roomQuoteOf(const ImReplyRef& reference)
{
    if (reference.excerptRestricted)
        return {RoomQuoteKind::restricted, QStringLiteral("不可见的消息")};
    if (reference.excerptRecalled)
        return {RoomQuoteKind::recalled, QStringLiteral("引用内容已撤回")};
    QString name = reference.senderDisplay.trimmed();
    if (name.isEmpty())
        name = principalTail(reference.senderPrincipal);
    return {RoomQuoteKind::text,
            name.isEmpty() ? reference.excerpt : name + QStringLiteral(": ") + reference.excerpt};
}

std::optional<qint64> roomBundleCountOf(const QString& text)
{
    const QString preview = imForwardBundlePreviewText(text);
    qsizetype start = 0;
    while (start < preview.size() && !(preview.at(start) >= u'0' && preview.at(start) <= u'9'))
        ++start;
    if (start == preview.size())
        return std::nullopt;
    qsizetype end = start;
    while (end < preview.size() && preview.at(end) >= u'0' && preview.at(end) <= u'9')
        ++end;
    bool ok = false;
    const qint64 count = preview.mid(start, end - start).toLongLong(&ok);
    return ok ? std::optional<qint64>(count) : std::nullopt;
}

std::optional<RoomBundleMeta> roomBundleMetaOf(const RoomChatRow& row)
{
    if (!roomIsBundle(row))
        return std::nullopt;
    RoomBundleMeta meta;
    meta.count = roomBundleCountOf(row.text);
    for (const ImBundlePreview& preview : row.bundlePreview) {
        if (meta.lines.size() == ImBundlePreview::kMaxPreviews)
            break;
        meta.lines.append(preview.senderDisplayName + QStringLiteral("：") + preview.summary);
    }
    meta.footer = meta.count ? QString::number(*meta.count) + QStringLiteral(" 条消息 · 点击查看")
                             : imForwardBundlePreviewText(row.text);
    return meta;
}

QString roomPresentationStatusText(const QString& state)
{
    if (state == ImAgentPresentationStatus::kThinking)
        return QStringLiteral("Agent 正在思考");
    if (state == ImAgentPresentationStatus::kDone)
        return QStringLiteral("Agent 已完成");
    if (state == ImAgentPresentationStatus::kFailed)
        return QStringLiteral("Agent 处理失败");
    return QString();
}

QString roomInvocationStatusText(const ImAgentInvocation& invocation)
{
    switch (invocation.statusKind()) {
    case ImAgentInvocationStatusKind::queued: {
        const QString reason = invocation.waitReason.value_or(QString());
        if (reason == QLatin1String("observation_gap"))
            return QStringLiteral("等待上下文同步");
        if (reason == QLatin1String("runtime_offline"))
            return QStringLiteral("等待 Agent 上线");
        if (reason == QLatin1String("single_active"))
            return QStringLiteral("等待前一项处理完成");
        return QStringLiteral("等待 Agent 处理");
    }
    case ImAgentInvocationStatusKind::running:
        return QStringLiteral("Agent 正在处理");
    case ImAgentInvocationStatusKind::succeeded:
        return QStringLiteral("Agent 已回复");
    case ImAgentInvocationStatusKind::failed:
        if (invocation.failureCode == QLatin1String("RATE_LIMITED"))
            return invocation.retryAfterAt ? QStringLiteral("请求过于频繁，可稍后重试")
                                           : QStringLiteral("请求过于频繁");
        return QStringLiteral("Agent 处理失败");
    case ImAgentInvocationStatusKind::cancelled:
        return QStringLiteral("Agent 处理已取消");
    case ImAgentInvocationStatusKind::unknown:
        break;
    }
    if (invocation.status.trimmed().isEmpty())
        return QStringLiteral("Agent 状态未知");
    return QStringLiteral("Agent 状态：") + invocation.status;
}

QList<RoomAgentLine> roomAgentLines(const QList<ImAgentPresentationStatus>& statuses,
                                    const QList<ImAgentInvocation>& invocations, const QList<bool>& canRetry)
{
    QList<RoomAgentLine> lines;
    for (const ImAgentPresentationStatus& status : statuses) {
        if (status.dismissed)
            continue;
        lines.append(RoomAgentLine{.key = QStringLiteral("room-agent-presentation-") + status.invocationId,
                                   .text = roomPresentationStatusText(status.state),
                                   .spinner = status.state == ImAgentPresentationStatus::kThinking});
    }
    for (qsizetype i = 0; i < invocations.size(); ++i) {
        const ImAgentInvocation& invocation = invocations.at(i);
        const ImAgentInvocationStatusKind kind = invocation.statusKind();
        lines.append(RoomAgentLine{.key = QStringLiteral("room-invocation-status:") + invocation.invocationId,
                                   .text = roomInvocationStatusText(invocation),
                                   .spinner = kind == ImAgentInvocationStatusKind::queued
                                              || kind == ImAgentInvocationStatusKind::running,
                                   .retryInvocationId = i < canRetry.size() && canRetry.at(i)
                                                            ? invocation.invocationId
                                                            : QString()});
    }
    return lines;
}

} // namespace vandrel
