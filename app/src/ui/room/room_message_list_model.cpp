#include "ui/room/room_message_list_model.h"

#include "state/room/room_chat_types.h"
#include "state/roomlist/chat_time_labels.h"
#include "ui/room/room_inline_text.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_message_actions.h"
#include "ui/room/room_text_bounds.h"

#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

bool roomListTimestampAbove(qint64 previousTime, qint64 time)
{
    return shouldShowChatTimestamp(previousTime, time);
}

// The roles derived from a row's fields and its decor: any change of either may change them.
const QList<int> kRoomMessageRowRoles = {
    RoomMessageListModel::IdentityKeyRole,     RoomMessageListModel::RowFormRole,
    RoomMessageListModel::BodyKindRole,        RoomMessageListModel::BubbleBareRole,
    RoomMessageListModel::BubbleInsetXRole,    RoomMessageListModel::BubbleInsetYRole,
    RoomMessageListModel::BodyLabelRole,       RoomMessageListModel::BodyDetailRole,
    RoomMessageListModel::UnavailableIconRole, RoomMessageListModel::UnavailableTextRole,
    RoomMessageListModel::SenderNameRole,      RoomMessageListModel::AvatarUrlRole,
    RoomMessageListModel::AgentSenderRole,     RoomMessageListModel::NameLineRole,
    RoomMessageListModel::RetryOfferedRole,    RoomMessageListModel::CancelOfferedRole,
    RoomMessageListModel::ProfileOfferedRole,  RoomMessageListModel::ReEditOfferedRole,
    RoomMessageListModel::QuoteKindRole,       RoomMessageListModel::QuoteTextRole,
    RoomMessageListModel::QuoteKeyRole,        RoomMessageListModel::QuoteJumpOfferedRole,
    RoomMessageListModel::ReplySeqRole,        RoomMessageListModel::BundleKeyRole,
    RoomMessageListModel::BundleLinesRole,     RoomMessageListModel::BundleFooterRole,
    RoomMessageListModel::AgentLinesRole,      RoomChatRowModel::RecallTextRole,
    RoomMessageListModel::HasLinkRole,         RoomMessageListModel::LinkTextRole,
    RoomMessageListModel::LinkHostRole,        RoomMessageListModel::InlineRunsRole,
    RoomMessageListModel::MediaBodyRole,       RoomMessageListModel::ArtifactIdRole,
    RoomMessageListModel::ManagementTextRole,  RoomMessageListModel::ManagementFullTextRole,
};
// The roles of the part of its text a row shows; they follow the same changes.
const QList<int> kRoomMessageTextRoles = {
    RoomMessageListModel::ShownTextRole,
    RoomMessageListModel::TextCutRole,
    RoomMessageListModel::ReaderOfferedRole,
};

bool roomAgentSender(const RoomChatRow& row) { return !row.mine && row.roleKind == RoleKind::agent; }

// An agent's markdown is cut at a line's end; a plain text anywhere.
RoomTextCutStyle roomRowCutStyle(const RoomChatRow& row)
{
    return roomBubbleBody(row, roomAgentSender(row)) == RoomBodyKind::markdown ? RoomTextCutStyle::lineEnd
                                                                               : RoomTextCutStyle::anywhere;
}

QString roomRowFormName(RoomRowForm form)
{
    switch (form) {
    case RoomRowForm::own:
        return QStringLiteral("own");
    case RoomRowForm::other:
        return QStringLiteral("other");
    case RoomRowForm::recalled:
        return QStringLiteral("recalled");
    }
    return QString();
}

QString roomNameLineName(RoomNameLine line)
{
    switch (line) {
    case RoomNameLine::none:
        return QStringLiteral("none");
    case RoomNameLine::agent:
        return QStringLiteral("agent");
    case RoomNameLine::name:
        return QStringLiteral("name");
    }
    return QString();
}

QString roomQuoteKindName(RoomQuoteKind kind)
{
    switch (kind) {
    case RoomQuoteKind::restricted:
        return QStringLiteral("restricted");
    case RoomQuoteKind::recalled:
        return QStringLiteral("recalled");
    case RoomQuoteKind::text:
        return QStringLiteral("text");
    }
    return QString();
}

QVariantList roomAgentLinesValue(const QList<RoomAgentLine>& lines)
{
    QVariantList list;
    list.reserve(lines.size());
    for (const RoomAgentLine& line : lines) {
        list.append(QVariantMap{{QStringLiteral("key"), line.key},
                                {QStringLiteral("text"), line.text},
                                {QStringLiteral("spinner"), line.spinner},
                                {QStringLiteral("retryInvocationId"), line.retryInvocationId}});
    }
    return list;
}

} // namespace

RoomMessageListModel::RoomMessageListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int RoomMessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QHash<int, QByteArray> RoomMessageListModel::roleNames() const
{
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> all = RoomChatRowModel().roleNames();
        all.insert(RowKeyRole, "rowKey");
        all.insert(ShowTimestampRole, "showTimestamp");
        all.insert(TimestampLabelRole, "timestampLabel");
        all.insert(ShowUnreadDividerRole, "showUnreadDivider");
        all.insert(HighlightedRole, "highlighted");
        all.insert(SenderLabelRole, "senderLabel");
        all.insert(PlaceholderTextRole, "placeholderText");
        all.insert(IdentityKeyRole, "identityKey");
        all.insert(RowFormRole, "rowForm");
        all.insert(BodyKindRole, "bodyKind");
        all.insert(BubbleBareRole, "bubbleBare");
        all.insert(BubbleInsetXRole, "bubbleInsetX");
        all.insert(BubbleInsetYRole, "bubbleInsetY");
        all.insert(BodyLabelRole, "bodyLabel");
        all.insert(BodyDetailRole, "bodyDetail");
        all.insert(UnavailableIconRole, "unavailableIcon");
        all.insert(UnavailableTextRole, "unavailableText");
        all.insert(SenderNameRole, "senderName");
        all.insert(AvatarUrlRole, "avatarUrl");
        all.insert(AgentSenderRole, "agentSender");
        all.insert(NameLineRole, "nameLine");
        all.insert(RetryOfferedRole, "retryOffered");
        all.insert(CancelOfferedRole, "cancelOffered");
        all.insert(ProfileOfferedRole, "profileOffered");
        all.insert(ReEditOfferedRole, "reEditOffered");
        all.insert(QuoteKindRole, "quoteKind");
        all.insert(QuoteTextRole, "quoteText");
        all.insert(QuoteKeyRole, "quoteKey");
        all.insert(QuoteJumpOfferedRole, "quoteJumpOffered");
        all.insert(ReplySeqRole, "replySeq");
        all.insert(BundleKeyRole, "bundleKey");
        all.insert(BundleLinesRole, "bundleLines");
        all.insert(BundleFooterRole, "bundleFooter");
        all.insert(AgentLinesRole, "agentLines");
        all.insert(HasLinkRole, "hasLink");
        all.insert(LinkTextRole, "linkText");
        all.insert(LinkHostRole, "linkHost");
        all.insert(InlineRunsRole, "inlineRuns");
        all.insert(ShownTextRole, "shownText");
        all.insert(TextCutRole, "textCut");
        all.insert(ReaderOfferedRole, "readerOffered");
        all.insert(MediaBodyRole, "mediaBody");
        all.insert(ArtifactIdRole, "artifactId");
        all.insert(ManagementTextRole, "managementText");
        all.insert(ManagementFullTextRole, "managementFullText");
        return all;
    }();
    return names;
}

QString RoomMessageListModel::rowKeyOf(const RoomChatRow& row)
{
    if (row.isManagementEvent())
        return QStringLiteral("management-event:") + row.managementEvent->eventId;
    if (row.seq)
        return QStringLiteral("room-msg-") + QString::number(*row.seq);
    return QStringLiteral("room-pending-") + row.clientMsgId.value_or(QString());
}

QString RoomMessageListModel::placeholderTextOf(const RoomChatRow& row)
{
    if (row.recall)
        return RoomChatRowModel::valueOf(row, RoomChatRowModel::RecallTextRole).toString();
    if (row.restricted)
        return QStringLiteral("[暂不支持查看的消息]");
    if (row.isManagementEvent())
        return row.text.isEmpty() ? QStringLiteral("[群通知]") : row.text;
    if (row.mediaKind) {
        switch (*row.mediaKind) {
        case ImMediaPresentationKind::image:
            return QStringLiteral("[图片]");
        case ImMediaPresentationKind::video:
            return QStringLiteral("[视频]");
        case ImMediaPresentationKind::voice:
            return QStringLiteral("[语音]");
        case ImMediaPresentationKind::file:
            return QStringLiteral("[文件] ") + (row.fileMeta ? row.fileMeta->name : QString());
        }
    }
    if (row.msgType == QLatin1String("forward_bundle"))
        return QStringLiteral("[聊天记录]");
    return row.text.isEmpty() ? QStringLiteral("[消息]") : row.text;
}

QVariant RoomMessageListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const qsizetype at = internalOf(index.row());
    const RoomChatRow& row = m_rows.at(at);
    switch (role) {
    case RowKeyRole:
        return rowKeyOf(row);
    case ShowTimestampRole:
        return bool(m_timestamps[std::size_t(at)]);
    case TimestampLabelRole:
        return m_timestamps[std::size_t(at)] ? chatTimestampLabel(row.createdAtSeconds) : QString();
    case ShowUnreadDividerRole:
        return m_dividerSeq && row.seq == m_dividerSeq;
    case HighlightedRole:
        return m_highlightSeq && row.seq == m_highlightSeq;
    case SenderLabelRole:
        if (row.mine)
            return QStringLiteral("我");
        return principalTail(row.senderPrincipal);
    case PlaceholderTextRole:
        return placeholderTextOf(row);
    default:
        if (role >= IdentityKeyRole || role == RoomChatRowModel::RecallTextRole)
            return messageRowValue(row, m_decors.at(at), role);
        return RoomChatRowModel::valueOf(row, role);
    }
}

QString RoomMessageListModel::bodyLabelOf(RoomBodyKind kind)
{
    switch (kind) {
    case RoomBodyKind::markdown:
        return QStringLiteral("Markdown 消息");
    case RoomBodyKind::linkCard:
        return QStringLiteral("链接卡片");
    case RoomBodyKind::artifactCard:
    case RoomBodyKind::artifactSending:
        return QStringLiteral("文件卡片");
    case RoomBodyKind::voice:
        return QStringLiteral("语音消息");
    case RoomBodyKind::image:
        return QStringLiteral("图片消息");
    case RoomBodyKind::video:
        return QStringLiteral("视频消息");
    case RoomBodyKind::fileCard:
        return QStringLiteral("文件消息");
    default:
        return QString();
    }
}

QString RoomMessageListModel::bodyDetailOf(const RoomChatRow& row, RoomBodyKind kind)
{
    const QString name = row.fileMeta ? row.fileMeta->name : QString();
    switch (kind) {
    case RoomBodyKind::markdown:
        return row.text;
    case RoomBodyKind::linkCard:
        return row.link ? row.link->text : row.text;
    case RoomBodyKind::artifactCard:
        return row.artifact ? row.artifact->name : QString();
    case RoomBodyKind::artifactSending:
        return (row.artifact ? row.artifact->name : QString()) + QStringLiteral(" · ")
               + roomArtifactSendingText(row);
    case RoomBodyKind::voice:
        return row.fileMeta && row.fileMeta->durationMs
                   ? QString::number((*row.fileMeta->durationMs + 500) / 1000) + QStringLiteral("″")
                   : QString();
    case RoomBodyKind::image:
    case RoomBodyKind::video:
    case RoomBodyKind::fileCard: {
        QStringList parts;
        if (!name.isEmpty())
            parts << name;
        if (row.fileMeta && !row.fileMeta->sizeLabel().isEmpty())
            parts << row.fileMeta->sizeLabel();
        if (row.filePhase == ImFileSendPhase::uploading || row.filePhase == ImFileSendPhase::resolving)
            parts << QString::number(qRound(std::clamp(row.progress * 100, 0.0, 100.0)))
                         + QStringLiteral("%");
        if (row.failureText && !row.failureText->isEmpty())
            parts << *row.failureText;
        return parts.join(QStringLiteral(" · "));
    }
    default:
        return QString();
    }
}

QVariant RoomMessageListModel::messageRowValue(const RoomChatRow& row, const RoomRowDecor& decor,
                                               int role) const
{
    switch (role) {
    case IdentityKeyRole:
        return roomMessageIdentityKey(row);
    case RowFormRole:
        return roomRowFormName(roomRowForm(row));
    case BodyKindRole:
        return roomBodyKindName(roomBubbleBody(row, roomAgentSender(row)));
    case BubbleBareRole:
        return roomBubbleSkin(row, row.mine, m_desktop).bare;
    case BubbleInsetXRole:
        return roomBubbleSkin(row, row.mine, m_desktop).insetX;
    case BubbleInsetYRole:
        return roomBubbleSkin(row, row.mine, m_desktop).insetY;
    case BodyLabelRole:
        return bodyLabelOf(roomBubbleBody(row, roomAgentSender(row)));
    case BodyDetailRole:
        return bodyDetailOf(row, roomBubbleBody(row, roomAgentSender(row)));
    case UnavailableIconRole:
        return roomUnavailableMediaOf(row).icon;
    case UnavailableTextRole:
        return roomUnavailableMediaOf(row).text;
    case SenderNameRole:
        return decor.senderName;
    case AvatarUrlRole:
        return decor.avatarUrl;
    case AgentSenderRole:
        return roomAgentSender(row);
    case NameLineRole:
        return roomNameLineName(roomNameLine(row, decor.senderName, m_isGroup));
    case RetryOfferedRole:
        return roomRowOffersRetry(row);
    case CancelOfferedRole:
        return roomRowOffersCancel(row);
    case ProfileOfferedRole:
        return roomRowOffersProfile(row);
    case ReEditOfferedRole:
        return roomRowOffersReEdit(row);
    case QuoteKindRole:
        return row.reply ? roomQuoteKindName(roomQuoteOf(*row.reply).kind) : QString();
    case QuoteTextRole:
        return row.reply ? roomQuoteOf(*row.reply).text : QString();
    case QuoteKeyRole:
        return row.reply ? roomQuoteKey(row) : QString();
    case QuoteJumpOfferedRole:
        return roomRowOffersQuoteJump(row);
    case ReplySeqRole:
        return row.reply ? row.reply->roomSeq : qint64(0);
    case BundleKeyRole:
        return roomBundleCardKey(row);
    case BundleLinesRole: {
        const std::optional<RoomBundleMeta> meta = roomBundleMetaOf(row);
        return meta ? meta->lines : QStringList();
    }
    case BundleFooterRole: {
        const std::optional<RoomBundleMeta> meta = roomBundleMetaOf(row);
        return meta ? meta->footer : QString();
    }
    case AgentLinesRole:
        return roomAgentLinesValue(decor.agentLines);
    case HasLinkRole:
        return row.link.has_value();
    case LinkTextRole:
        return row.link ? row.link->text : QString();
    case LinkHostRole:
        return row.link ? row.link->host : QString();
    case InlineRunsRole: {
        const QString shown = row.text.first(roomRowShownLength(row.text));
        return roomInlineRunsValue(shown, roomInlineRuns(shown, row.mentions));
    }
    case ShownTextRole:
        return row.text.first(roomRowShownLength(row.text, roomRowCutStyle(row)));
    case TextCutRole: {
        const RoomBodyKind body = roomBubbleBody(row, roomAgentSender(row));
        return (body == RoomBodyKind::inlineText || body == RoomBodyKind::markdown)
               && roomRowTextCut(row.text, roomRowCutStyle(row));
    }
    case ReaderOfferedRole:
        return roomCanOpenLargeTextReader(row, m_desktop);
    case MediaBodyRole:
        return roomMediaBodyOf(row);
    case ArtifactIdRole:
        return row.artifact ? row.artifact->artifactId : QString();
    // Only a management event's row shows these; any other row's line stays empty (its text is
    // the bubble's, laid out once and within the row's bounds).
    case ManagementTextRole:
        if (!row.isManagementEvent())
            return QString();
        return decor.managementText.isEmpty() ? placeholderTextOf(row) : decor.managementText;
    case ManagementFullTextRole:
        if (!row.isManagementEvent())
            return QString();
        return decor.managementFullText.isEmpty() ? placeholderTextOf(row) : decor.managementFullText;
    case RoomChatRowModel::RecallTextRole:
        // The names the page resolved stand in for the ones the recall carried.
        return decor.recallText.isEmpty() ? RoomChatRowModel::valueOf(row, role) : decor.recallText;
    default:
        return QVariant();
    }
}

void RoomMessageListModel::setLayout(bool desktop, bool isGroup)
{
    if (desktop == m_desktop && isGroup == m_isGroup)
        return;
    m_desktop = desktop;
    m_isGroup = isGroup;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), kRoomMessageRowRoles + kRoomMessageTextRoles);
}

qsizetype RoomMessageListModel::indexOfSeq(qint64 seq) const { return m_seqIndex.value(seq, -1); }

int RoomMessageListModel::modelRowOfSeq(qint64 seq) const
{
    const qsizetype at = indexOfSeq(seq);
    return at < 0 ? -1 : modelRowOf(at);
}

void RoomMessageListModel::reindexSeqs()
{
    m_seqIndex.clear();
    m_seqIndex.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).seq)
            m_seqIndex.insert(*m_rows.at(i).seq, i);
    }
}

void RoomMessageListModel::setRows(const QList<RoomChatRow>& rows, QList<RoomRowDecor> decors)
{
    if (decors.size() != rows.size())
        decors = QList<RoomRowDecor>(rows.size());
    QStringList identities;
    identities.reserve(rows.size());
    for (const RoomChatRow& row : rows)
        identities.append(RoomChatRowModel::keyOf(row));

    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_identities.at(prefix) == identities.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && m_identities.at(oldCount - 1 - suffix) == identities.at(newCount - 1 - suffix))
        ++suffix;

    // Whether a separator stands above each new row. A row that stayed with its own time and
    // its predecessor's time keeps its answer, so a new message or an older page costs the
    // calendar look-ups of the rows around it only.
    std::vector<qint64> times(std::size_t(newCount), 0);
    std::vector<bool> timestamps(std::size_t(newCount), false);
    for (qsizetype j = 0; j < newCount; ++j) {
        const qint64 time = rows.at(j).createdAtSeconds;
        const qint64 previous = j > 0 ? rows.at(j - 1).createdAtSeconds : 0;
        times[std::size_t(j)] = time;
        qsizetype old = -1;
        if (j < prefix)
            old = j;
        else if (j >= newCount - suffix)
            old = oldCount - (newCount - j);
        const qint64 oldPrevious = old > 0 ? m_times[std::size_t(old - 1)] : 0;
        if (old >= 0 && m_times[std::size_t(old)] == time && oldPrevious == previous)
            timestamps[std::size_t(j)] = m_timestamps[std::size_t(old)];
        else
            timestamps[std::size_t(j)] = roomListTimestampAbove(previous, time);
    }

    // Rows that stay take their new values first, at their old places.
    QList<std::pair<int, QList<int>>> updates;
    const auto update = [&](qsizetype oldAt, qsizetype newAt) {
        QList<int> roles = RoomChatRowModel::changedRoles(m_rows.at(oldAt), rows.at(newAt));
        // Whatever changed in the row may change its line and its view.
        if (!roles.isEmpty())
            roles << PlaceholderTextRole;
        if (!roles.isEmpty() || m_decors.at(oldAt) != decors.at(newAt))
            roles << kRoomMessageRowRoles << kRoomMessageTextRoles;
        if (m_timestamps[std::size_t(oldAt)] != timestamps[std::size_t(newAt)]
            || (timestamps[std::size_t(newAt)] && m_times[std::size_t(oldAt)] != times[std::size_t(newAt)]))
            roles << ShowTimestampRole << TimestampLabelRole;
        if (roles.isEmpty())
            return;
        if (roles.contains(RoomChatRowModel::SenderPrincipalRole)
            || roles.contains(RoomChatRowModel::MineRole))
            roles << SenderLabelRole;
        m_rows[oldAt] = rows.at(newAt);
        m_decors[oldAt] = decors.at(newAt);
        m_times[std::size_t(oldAt)] = times[std::size_t(newAt)];
        m_timestamps[std::size_t(oldAt)] = timestamps[std::size_t(newAt)];
        updates.append({modelRowOf(oldAt), std::move(roles)});
    };
    for (qsizetype i = 0; i < prefix; ++i)
        update(i, i);
    for (qsizetype k = 0; k < suffix; ++k)
        update(oldCount - 1 - k, newCount - 1 - k);
    for (const auto& [row, roles] : std::as_const(updates))
        Q_EMIT dataChanged(index(row), index(row), roles);

    // The list runs newest first: the rows between the kept runs, oldest first at [prefix,
    // prefix + n), are the model rows counted from the newest end.
    const qsizetype removed = oldCount - prefix - suffix;
    if (removed > 0) {
        const int first = int(oldCount - prefix - removed);
        beginRemoveRows(QModelIndex(), first, first + int(removed) - 1);
        m_rows.remove(prefix, removed);
        m_decors.remove(prefix, removed);
        m_identities.remove(prefix, removed);
        m_times.erase(m_times.begin() + prefix, m_times.begin() + prefix + removed);
        m_timestamps.erase(m_timestamps.begin() + prefix, m_timestamps.begin() + prefix + removed);
        reindexSeqs();
        endRemoveRows();
    }
    const qsizetype inserted = newCount - prefix - suffix;
    if (inserted > 0) {
        const int first = int(m_rows.size() - prefix);
        beginInsertRows(QModelIndex(), first, first + int(inserted) - 1);
        m_rows.insert(prefix, inserted, RoomChatRow{});
        m_decors.insert(prefix, inserted, RoomRowDecor{});
        m_identities.insert(prefix, inserted, QString());
        m_times.insert(m_times.begin() + prefix, std::size_t(inserted), 0);
        m_timestamps.insert(m_timestamps.begin() + prefix, std::size_t(inserted), false);
        for (qsizetype i = prefix; i < prefix + inserted; ++i) {
            m_rows[i] = rows.at(i);
            m_decors[i] = decors.at(i);
            m_identities[i] = identities.at(i);
            m_times[std::size_t(i)] = times[std::size_t(i)];
            m_timestamps[std::size_t(i)] = timestamps[std::size_t(i)];
        }
        reindexSeqs();
        endInsertRows();
    }
    if (removed != inserted)
        Q_EMIT countChanged();
}

void RoomMessageListModel::emitRowChanged(std::optional<qint64> seq, int role)
{
    if (!seq)
        return;
    const int row = modelRowOfSeq(*seq);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {role});
}

void RoomMessageListModel::setDividerSeq(std::optional<qint64> seq)
{
    if (seq == m_dividerSeq)
        return;
    const std::optional<qint64> before = std::exchange(m_dividerSeq, seq);
    emitRowChanged(before, ShowUnreadDividerRole);
    emitRowChanged(seq, ShowUnreadDividerRole);
}

void RoomMessageListModel::setHighlightSeq(std::optional<qint64> seq)
{
    if (seq == m_highlightSeq)
        return;
    const std::optional<qint64> before = std::exchange(m_highlightSeq, seq);
    emitRowChanged(before, HighlightedRole);
    emitRowChanged(seq, HighlightedRole);
}

} // namespace vandrel
