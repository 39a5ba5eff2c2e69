/*
 * Serves message rows to a view newest first while storing them oldest first, with parallel lists
 * for decors, identities, decor revisions and timestamp flags. New rows come in through setRows or
 * syncRows and end in updateRow, placeRows and dropRows, which keep those lists in step and emit
 * the model signals. Reads go through data, which derives values from the row, its decor and the
 * layout; decors, timestamp flags and the last text cut are worked out when read and kept. Lookups
 * by seq halve the leading run of ascending seqs, whose length is m_sortedSeqs.
 */
#include "ui/room/room_message_list_model.h"

#include "records/im/im_preview_text.h"
#include "state/room/room_chat_types.h"
#include "state/roomlist/chat_time_labels.h"
#include "ui/room/room_inline_text.h"
#include "ui/room/room_media_rules.h"
#include "ui/room/room_message_actions.h"
#include "ui/room/room_text_bounds.h"

#include <QVariantMap>

#include <algorithm>
#include <limits>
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

// My own row is ruled out first, whatever role it carries. The answer feeds the choice of body,
// the cut style and the agent role alike, so the three agree.
bool roomAgentSender(const RoomChatRow& row) { return !row.mine && row.roleKind == RoleKind::agent; }

// An agent's markdown is cut at a line's end; a plain text anywhere.
RoomTextCutStyle roomRowCutStyle(const RoomChatRow& row)
{
    return roomBubbleBody(row, roomAgentSender(row)) == RoomBodyKind::markdown ? RoomTextCutStyle::lineEnd
                                                                               : RoomTextCutStyle::anywhere;
}

// The view gets names instead of enum numbers. The switch has no default label, so a compiler with
// switch warnings points here when a form is added; the empty string is left for a value outside
// the enum.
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

// Turns the lines into plain maps whose entries the view's script reads by name, so a key renamed
// here has to be renamed there too. No lines give an empty list, not an invalid value.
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

// A list has no children: a valid parent means the question is about what lies below a row, and
// the answer has to be 0.
int RoomMessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

// The map is built on the first call and shared afterwards. It starts from RoomChatRowModel's
// names because data passes the remaining roles on to that model. Both sets share one number
// space: a number used twice would have its name replaced by the later insert.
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

// Names a row by the first thing it has: a management event's id, then the seq, then the client
// id. Seq 42 gives "room-msg-42". A pending row gets its key from the client id, so this key
// changes once the row has a seq.
QString RoomMessageListModel::rowKeyOf(const RoomChatRow& row)
{
    if (row.isManagementEvent())
        return QStringLiteral("management-event:") + row.managementEvent->eventId;
    if (row.seq)
        return QStringLiteral("room-msg-") + QString::number(*row.seq);
    return QStringLiteral("room-pending-") + row.clientMsgId.value_or(QString());
}

// The order of the checks matters: a recalled or restricted row answers before its media or text
// is looked at, so neither shows through in the summary. In the last branch a row without text
// still gets a bracketed word instead of an empty line.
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
    // Turns away an invalid index, one outside the list and one with a parent, so that the row
    // looked up below exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const qsizetype at = internalOf(index.row());
    const RoomChatRow& row = m_rows.at(at);
    switch (role) {
    case RowKeyRole:
        return rowKeyOf(row);
    case ShowTimestampRole:
        return timestampAt(at);
    case TimestampLabelRole:
        // Tied to the same flag as ShowTimestampRole, so a row without a timestamp has an empty
        // label.
        return timestampAt(at) ? chatTimestampLabel(row.createdAtSeconds) : QString();
    case ShowUnreadDividerRole:
        // The first test is needed because two unset optionals compare equal: without it, pending
        // rows, which have no seq, would all show the divider while none is set. The highlight
        // below needs it for the same reason.
        return m_dividerSeq && row.seq == m_dividerSeq;
    case HighlightedRole:
        return m_highlightSeq && row.seq == m_highlightSeq;
    case SenderLabelRole:
        if (row.mine)
            return QStringLiteral("我");
        return principalTail(row.senderPrincipal);
    case PlaceholderTextRole:
        // The view names and summarises a row by it: a long message's whole text would go
        // through the view's script engine for its first few words.
        return imPreviewPrefix(placeholderTextOf(row));
    default:
        // Relies on the order of the role enum: IdentityKeyRole and what follows it are answered
        // with the row's decor. RecallTextRole belongs to RoomChatRowModel but is caught here
        // because a decor can replace its text. The other roles pass by without resolving a decor.
        if (role >= IdentityKeyRole || role == RoomChatRowModel::RecallTextRole)
            return messageRowValue(row, decorAt(at), role);
        return RoomChatRowModel::valueOf(row, role);
    }
}

// An artifact card and one being sent share a label. Kinds that are not listed, such as an inline
// text, have none.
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
        // Its body lays out the row's cut of the text (shownText); the whole text would only
        // go through the view's script engine unread.
        return QString();
    case RoomBodyKind::linkCard:
        return row.link ? row.link->text : row.text;
    case RoomBodyKind::artifactCard:
        return row.artifact ? row.artifact->name : QString();
    case RoomBodyKind::artifactSending:
        return (row.artifact ? row.artifact->name : QString()) + QStringLiteral(" · ")
               + roomArtifactSendingText(row);
    case RoomBodyKind::voice:
        // Rounds to the nearest second by adding half a second before the whole-number division:
        // 1499 ms gives 1999 / 1000 = 1, and 1500 ms gives 2. Without a duration the detail is
        // empty.
        return row.fileMeta && row.fileMeta->durationMs
                   ? QString::number((*row.fileMeta->durationMs + 500) / 1000) + QStringLiteral("″")
                   : QString();
    case RoomBodyKind::image:
    case RoomBodyKind::video:
    case RoomBodyKind::fileCard: {
        // Missing parts are left out before the join, so no separator stands alone: a file "a.pdf"
        // with the size label "2 MB", halfway through its upload, reads "a.pdf · 2 MB · 50%".
        QStringList parts;
        if (!name.isEmpty())
            parts << name;
        if (row.fileMeta && !row.fileMeta->sizeLabel().isEmpty())
            parts << row.fileMeta->sizeLabel();
        // Scaled, clamped, then rounded: a progress of 0.456 reads 46%, and one above 1 stays at
        // 100%. Outside these two phases no percentage shows, even if the row still holds a
        // progress value.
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

// Works out one role from the row, its decor and the layout flags; of the results, the last text
// cut is kept between reads. A role added here also has to join kRoomMessageRowRoles or
// kRoomMessageTextRoles, or a view is not told when its value changes.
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
        // 0 stands for a row that quotes nothing; the cast gives both branches the same type.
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
        // Only an inline text's bubble lays its runs out: an agent's markdown would otherwise
        // hand the view runs of a longer cut than its own for nothing.
        if (roomBubbleBody(row, roomAgentSender(row)) != RoomBodyKind::inlineText)
            return QVariantList();
        // The reference points into the single stored cut, which the next different text replaces,
        // so it is used up before another cut is asked for.
        const LastTextCut& cut = textCutOf(row, RoomTextCutStyle::anywhere);
        return roomInlineRunsValue(row.text.first(cut.cut.shown), cut.runs);
    }
    case ShownTextRole:
        // For an inline text the style is the one InlineRunsRole uses, so a single stored cut
        // serves both roles and the runs fit the text shown.
        return row.text.first(textCutOf(row, roomRowCutStyle(row)).cut.shown);
    case TextCutRole: {
        // The body is checked first, so the text of a row that shows something else is not cut
        // just to answer false.
        const RoomBodyKind body = roomBubbleBody(row, roomAgentSender(row));
        return (body == RoomBodyKind::inlineText || body == RoomBodyKind::markdown)
               && textCutOf(row, roomRowCutStyle(row)).cut.bound != RoomTextCutBound::none;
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
        // The decor's text wins; the row's own line stands in as long as the decor has none.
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

// Cuts a row's text to its bounds and remembers the last result. A view reads the runs, the shown
// text and the cut flag of one row one after another, and with a matching style the work is done
// once for them. One entry is kept, so a different text, style or mentions list replaces it.
const RoomMessageListModel::LastTextCut& RoomMessageListModel::textCutOf(const RoomChatRow& row,
                                                                         RoomTextCutStyle style) const
{
    if (m_lastTextCut && m_lastTextCut->style == style
        && m_lastTextCut->text.constData() == row.text.constData()
        && m_lastTextCut->text.size() == row.text.size()
        && m_lastTextCut->mentions.constData() == row.mentions.constData()
        && m_lastTextCut->mentions.size() == row.mentions.size())
        return *m_lastTextCut;
    // The copies share their data with the row and keep those buffers alive. No other text can
    // turn up at the same address in the meantime, so the test above gets by with pointers and
    // sizes and compares no characters.
    LastTextCut cut{.text = row.text, .mentions = row.mentions, .style = style, .cut = {}, .runs = {}};
    cut.cut = roomRowTextCutOf(row.text, style, row.mentions, &cut.runs);
    m_lastTextCut = std::move(cut);
    return *m_lastTextCut;
}

// The bubble skin and the reader offer follow the desktop flag, the name line the group flag, so a
// change of either is told for the whole list. The early return keeps a repeated call from making
// the view read everything again.
void RoomMessageListModel::setLayout(bool desktop, bool isGroup)
{
    if (desktop == m_desktop && isGroup == m_isGroup)
        return;
    m_desktop = desktop;
    m_isGroup = isGroup;
    // An empty list has no first and last index to name.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1), kRoomMessageRowRoles + kRoomMessageTextRoles);
}

// Counts the leading rows that have a seq above the one before, starting the walk at `from`. Seqs
// 3, 5, 8 followed by a pending row give 3. A missing seq ends the run, and so does an equal or
// lower one.
qsizetype RoomMessageListModel::sortedSeqRunFrom(qsizetype from) const
{
    // The rows before `from` are known to ascend.
    qsizetype run = std::clamp<qsizetype>(from, 0, m_rows.size());
    while (run < m_rows.size() && m_rows.at(run).seq
           && (run == 0 || *m_rows.at(run - 1).seq < *m_rows.at(run).seq))
        ++run;
    return run;
}

// The first place in the run whose seq is not below the wanted one, or m_sortedSeqs if there is
// none: in 3, 5, 8 both 4 and 5 give 1. The comparison reads the seq unchecked because a row
// inside the run has one; the search relies on that and on the order.
qsizetype RoomMessageListModel::lowerBoundOfSeq(qint64 seq) const
{
    const auto end = m_rows.cbegin() + m_sortedSeqs;
    return std::lower_bound(m_rows.cbegin(), end, seq,
                            [](const RoomChatRow& row, qint64 wanted) { return *row.seq < wanted; })
           - m_rows.cbegin();
}

// Halves the run, then walks the rows behind it, because a row that broke the order may have a seq
// too. The answer is an inner index, oldest first, or -1 where no row has the seq.
qsizetype RoomMessageListModel::indexOfSeq(qint64 seq) const
{
    const qsizetype at = lowerBoundOfSeq(seq);
    if (at < m_sortedSeqs && m_rows.at(at).seq == seq)
        return at;
    for (qsizetype i = m_sortedSeqs; i < m_rows.size(); ++i) {
        if (m_rows.at(i).seq == seq)
            return i;
    }
    return -1;
}

int RoomMessageListModel::modelRowOfSeq(qint64 seq) const
{
    const qsizetype at = indexOfSeq(seq);
    return at < 0 ? -1 : modelRowOf(at);
}

qsizetype RoomMessageListModel::firstIndexAbove(qint64 seq) const
{
    // The ascending run is halved; the rows after it (pending sends, the terminal row) are few.
    if (seq < std::numeric_limits<qint64>::max()) {
        // The first seq above n is the first one not below n + 1: in 3, 5, 8 a question about 5
        // searches for 6 and lands on 8. The largest qint64 is kept out since adding one would
        // overflow.
        if (const qsizetype at = lowerBoundOfSeq(seq + 1); at < m_sortedSeqs)
            return at;
    }
    for (qsizetype i = m_sortedSeqs; i < m_rows.size(); ++i) {
        if (m_rows.at(i).seq && *m_rows.at(i).seq > seq)
            return i;
    }
    return -1;
}

std::optional<qint64> RoomMessageListModel::firstSeqAbove(qint64 seq) const
{
    const qsizetype at = firstIndexAbove(seq);
    return at < 0 ? std::nullopt : m_rows.at(at).seq;
}

// With a run of 3, 5, 8, 9 and a question about 4, the first row above is 5 at index 1, and 4 - 1
// - 1 = 2 rows follow it. No row above gives no value, which differs from 0, where such a row
// exists but nothing with a seq comes after it.
std::optional<qint64> RoomMessageListModel::rowsAfterFirstSeqAbove(qint64 seq) const
{
    const qsizetype first = firstIndexAbove(seq);
    if (first < 0)
        return std::nullopt;
    // Every row of the ascending run after the first has a seq; the rest are counted.
    qint64 after = first < m_sortedSeqs ? qint64(m_sortedSeqs - first - 1) : 0;
    // Starts behind both the run and the found row, so a first row that itself lies behind the run
    // is not counted.
    for (qsizetype i = std::max(first + 1, m_sortedSeqs); i < m_rows.size(); ++i)
        after += m_rows.at(i).seq ? 1 : 0;
    return after;
}

// Answers from the run alone if no row behind it has a seq; otherwise the full list goes to
// confirmedMessageDelta. For a run of 3, 5, 8 and a question about 4, the search for 5 gives 1, so
// the count is 3 - 1 = 2 and the highest seq 8. With nothing above, the count is 0 and the given
// seq comes back as the highest.
ConfirmedMessageDelta RoomMessageListModel::seqsAbove(qint64 seq) const
{
    const bool onlyTheRunHasSeqs = std::none_of(m_rows.cbegin() + m_sortedSeqs, m_rows.cend(),
                                                [](const RoomChatRow& row) { return row.seq.has_value(); });
    if (!onlyTheRunHasSeqs)
        return confirmedMessageDelta(seq, m_rows);
    const qsizetype at = seq < std::numeric_limits<qint64>::max() ? lowerBoundOfSeq(seq + 1) : m_sortedSeqs;
    const qint64 count = qint64(m_sortedSeqs - at);
    return ConfirmedMessageDelta{
        .highestSeq = count > 0 ? std::max(seq, *m_rows.at(m_sortedSeqs - 1).seq) : seq, .count = count};
}

// Resolves a decor when it is read for the first time or after the decorator was replaced, which
// the stored revision tells. It runs inside a read, so it fills the stored values and emits
// nothing. Without a decorator the stored decor is returned as it is, which setRows relies on. The
// reference points into m_decors, so it must not be kept across a change of the list.
const RoomRowDecor& RoomMessageListModel::decorAt(qsizetype at) const
{
    if (m_decorator && m_decorRevisions[std::size_t(at)] != m_decoratorRevision) {
        m_decors[at] = m_decorator(m_rows.at(at));
        m_decorRevisions[std::size_t(at)] = m_decoratorRevision;
    }
    return m_decors.at(at);
}

// The flag is -1 while unknown, then 0 or 1. A row is measured against its older neighbour at `at`
// - 1, the oldest row against a time of 0. Because a neighbour decides, code that changes, inserts
// or removes a row has to recheck the row after it.
bool RoomMessageListModel::timestampAt(qsizetype at) const
{
    qint8& shown = m_timestamps[std::size_t(at)];
    if (shown < 0) {
        const qint64 previous = at > 0 ? m_rows.at(at - 1).createdAtSeconds : 0;
        shown = roomListTimestampAbove(previous, m_rows.at(at).createdAtSeconds) ? 1 : 0;
    }
    return shown > 0;
}

// For the row after a change, whose older neighbour may be another one now. An index past the
// newest row is accepted, so callers need not check for the list's end. A flag that is still
// unknown stays so: it has not been read, and the first read works it out.
void RoomMessageListModel::recheckTimestamp(qsizetype at)
{
    if (at < 0 || at >= m_rows.size())
        return;
    const qint8 before = m_timestamps[std::size_t(at)];
    if (before < 0)
        return;
    // Cleared first, as timestampAt would otherwise hand back the old flag.
    m_timestamps[std::size_t(at)] = -1;
    // The label reads the row's own time: only whether it stands can change here.
    if (timestampAt(at) != (before > 0)) {
        const QModelIndex changed = index(modelRowOf(at));
        Q_EMIT dataChanged(changed, changed, {ShowTimestampRole, TimestampLabelRole});
    }
}

// Raising the revision makes the stored decors stale in one step without touching them. Nothing is
// emitted: a row is resolved anew at its next read, and refreshDecors tells the view which rows
// differ.
void RoomMessageListModel::setDecorator(Decorator decorator)
{
    m_decorator = std::move(decorator);
    ++m_decoratorRevision;
}

// Takes rows in the view's numbering and skips those outside the list. It compares the new decor
// with the stored one and signals where they differ, so an equal decor costs the view nothing.
// Called again under the same decorator, it leaves rows already resolved alone.
void RoomMessageListModel::refreshDecors(const QList<int>& modelRows)
{
    if (!m_decorator)
        return;
    for (const int modelRow : modelRows) {
        if (modelRow < 0 || modelRow >= count())
            continue;
        const qsizetype at = internalOf(modelRow);
        // A decor no view has read is resolved when one does.
        const quint64 revision = m_decorRevisions[std::size_t(at)];
        if (revision == m_decoratorRevision || revision == kDecorNeverRead)
            continue;
        RoomRowDecor decor = m_decorator(m_rows.at(at));
        // Marked current before the comparison, so a decor that comes out equal is not resolved
        // again.
        m_decorRevisions[std::size_t(at)] = m_decoratorRevision;
        if (decor == m_decors.at(at))
            continue;
        m_decors[at] = std::move(decor);
        // The text roles are left out because they are worked out from the row and the layout, not
        // from the decor.
        Q_EMIT dataChanged(index(modelRow), index(modelRow), kRoomMessageRowRoles);
    }
}

// Gives new values to a row that keeps its place. With `decor` from setRows, that decor is
// compared and stored; with null from syncRows, a changed row's decor is marked unread for the
// decorator to resolve later. The roles are gathered before the row is overwritten, because they
// come from comparing old and new.
void RoomMessageListModel::updateRow(qsizetype at, const RoomChatRow& row, const RoomRowDecor* decor)
{
    QList<int> roles = RoomChatRowModel::changedRoles(m_rows.at(at), row);
    // Whatever changed in the row may change its line and its view.
    if (!roles.isEmpty())
        roles << PlaceholderTextRole;
    if (decor) {
        if (!roles.isEmpty() || *decor != m_decors.at(at))
            roles << kRoomMessageRowRoles << kRoomMessageTextRoles;
    } else if (!roles.isEmpty()) {
        // Its decor is resolved again when its view reads it.
        roles << kRoomMessageRowRoles << kRoomMessageTextRoles;
        m_decorRevisions[std::size_t(at)] = kDecorNeverRead;
    }
    if (roles.isEmpty()) {
        // The room made the row again as it was: its copy is taken all the same, so that the
        // room and the list hold the row's parts once between them rather than one each.
        m_rows[at] = row;
        return;
    }
    // The label is made from these two fields, but it is a role of this model, so the comparison
    // of the rows does not report it.
    if (roles.contains(RoomChatRowModel::SenderPrincipalRole) || roles.contains(RoomChatRowModel::MineRole))
        roles << SenderLabelRole;
    const bool timeChanged = m_rows.at(at).createdAtSeconds != row.createdAtSeconds;
    m_rows[at] = row;
    if (decor) {
        m_decors[at] = *decor;
        m_decorRevisions[std::size_t(at)] = m_decoratorRevision;
    }
    // The row's own timestamp and label depend on its time. A flag that was read has to be
    // signalled; the flag is reset either way.
    if (timeChanged) {
        if (m_timestamps[std::size_t(at)] >= 0)
            roles << ShowTimestampRole << TimestampLabelRole;
        m_timestamps[std::size_t(at)] = -1;
    }
    const QModelIndex changed = index(modelRowOf(at));
    Q_EMIT dataChanged(changed, changed, roles);
    // Comes after the new time is stored, since the next newer row measures its gap from it.
    if (timeChanged)
        recheckTimestamp(at + 1);
}

// Inserts `count` of the given rows, starting with `from`, before the inner index `at`, and opens
// the same places in the parallel lists. The order of the seqs is checked before anything moves,
// while `at` - 1 and `at` still name the old neighbours. A count of 0 is turned away, as an empty
// range cannot be announced to a view.
void RoomMessageListModel::placeRows(qsizetype at, const QList<RoomChatRow>& rows, qsizetype from,
                                     qsizetype count, const QList<RoomRowDecor>* decors)
{
    if (count <= 0)
        return;
    // Whether the rows fall in order into the run of ascending seqs, so the run grows by them
    // without being walked again.
    bool inOrder = at <= m_sortedSeqs;
    for (qsizetype i = 0; inOrder && i < count; ++i) {
        const std::optional<qint64>& seq = rows.at(from + i).seq;
        const std::optional<qint64> before =
            i > 0 ? rows.at(from + i - 1).seq : (at > 0 ? m_rows.at(at - 1).seq : std::optional<qint64>());
        inOrder = seq && (!before || *before < *seq);
    }
    // The last new row must also lie below the row it pushes back: 6 and 7 placed at index 2 of 3,
    // 5, 9 pass, since 5 < 6 < 7 < 9, and the run grows from 3 to 5.
    if (inOrder && at < m_sortedSeqs)
        inOrder = *rows.at(from + count - 1).seq < *m_rows.at(at).seq;
    // The list runs newest first: rows placed at [at, at + count), oldest first, are the model
    // rows counted from the newest end.
    const int first = int(m_rows.size() - at);
    // In a list of 10, three rows placed at inner index 10 become model rows 0 to 2; placed at
    // index 0 they become 10 to 12.
    beginInsertRows(QModelIndex(), first, first + int(count) - 1);
    // Opens the whole gap once and fills it below, so later rows move one time and not once for
    // each new row.
    m_rows.insert(at, count, RoomChatRow{});
    m_decors.insert(at, count, RoomRowDecor{});
    m_identities.insert(at, count, QString());
    // Decors handed in with the rows count as current; without them the decorator is asked at the
    // first read.
    m_decorRevisions.insert(m_decorRevisions.begin() + at, std::size_t(count),
                            decors ? m_decoratorRevision : kDecorNeverRead);
    m_timestamps.insert(m_timestamps.begin() + at, std::size_t(count), qint8(-1));
    for (qsizetype i = 0; i < count; ++i) {
        m_rows[at + i] = rows.at(from + i);
        m_identities[at + i] = RoomChatRowModel::keyOf(rows.at(from + i));
        if (decors)
            m_decors[at + i] = decors->at(from + i);
    }
    // Rows out of order inside the run cut it short, and rows at its end may lengthen it, so both
    // cases are walked again from `at`. Rows placed beyond the end leave the run alone, since the
    // row that ended it still stands.
    if (inOrder && at < m_sortedSeqs)
        m_sortedSeqs += count;
    else if (at <= m_sortedSeqs)
        m_sortedSeqs = sortedSeqRunFrom(at);
    endInsertRows();
    // Waits until the insertion is closed because it may emit dataChanged itself.
    recheckTimestamp(at + count);
}

void RoomMessageListModel::dropRows(qsizetype at, qsizetype count)
{
    if (count <= 0)
        return;
    // The newest dropped row has the lowest model row: dropping 3 rows at inner index 0 of 10
    // removes model rows 7 to 9.
    const int first = int(m_rows.size() - at - count);
    beginRemoveRows(QModelIndex(), first, first + int(count) - 1);
    m_rows.remove(at, count);
    m_decors.remove(at, count);
    m_identities.remove(at, count);
    m_decorRevisions.erase(m_decorRevisions.begin() + at, m_decorRevisions.begin() + at + count);
    m_timestamps.erase(m_timestamps.begin() + at, m_timestamps.begin() + at + count);
    // A gap that closes inside the run leaves it ascending, just shorter. One that reaches its end
    // may join later rows to it: when the pending row in 3, 5, pending, 8 goes, the walk from 2
    // finds a run of 3.
    if (at + count < m_sortedSeqs)
        m_sortedSeqs -= count;
    else
        m_sortedSeqs = sortedSeqRunFrom(std::min(at, m_sortedSeqs));
    endRemoveRows();
    // The row that followed the dropped ones now stands at `at`, next to a different older row.
    recheckTimestamp(at);
}

// Turns the held rows from oldBegin up to oldEnd into the given ones by matching identities from
// both ends. With A B C D held and A X C D given, the prefix is 1 and the suffix 2: A, C and D are
// updated, B is dropped and X placed. A row that moves within the unmatched middle is dropped and
// placed anew, so a view sees it as a new row.
void RoomMessageListModel::diffRange(qsizetype oldBegin, qsizetype oldEnd, const QList<RoomChatRow>& rows,
                                     qsizetype newBegin, qsizetype newEnd, const QList<RoomRowDecor>* decors)
{
    const qsizetype oldCount = oldEnd - oldBegin;
    const qsizetype newCount = newEnd - newBegin;
    QStringList identities;
    identities.reserve(newCount);
    for (qsizetype j = newBegin; j < newEnd; ++j)
        identities.append(RoomChatRowModel::keyOf(rows.at(j)));
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount
           && m_identities.at(oldBegin + prefix) == identities.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // Bounded by what the prefix left, so no row is matched twice: held A against given A A
    // matches once at the front and not again at the back.
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && m_identities.at(oldEnd - 1 - suffix) == identities.at(newCount - 1 - suffix))
        ++suffix;

    // Rows that stay take their new values first, at their old places.
    for (qsizetype i = 0; i < prefix; ++i)
        updateRow(oldBegin + i, rows.at(newBegin + i), decors ? &decors->at(newBegin + i) : nullptr);
    for (qsizetype k = 0; k < suffix; ++k)
        updateRow(oldEnd - 1 - k, rows.at(newEnd - 1 - k), decors ? &decors->at(newEnd - 1 - k) : nullptr);
    dropRows(oldBegin + prefix, oldCount - prefix - suffix);
    placeRows(oldBegin + prefix, rows, newBegin + prefix, newCount - prefix - suffix, decors);
}

// Replaces the list with rows whose decors the caller has worked out. Decors belong to rows by
// index, so a list of another length cannot be paired up and gives way to empty decors.
void RoomMessageListModel::setRows(const QList<RoomChatRow>& rows, QList<RoomRowDecor> decors)
{
    if (decors.size() != rows.size())
        decors = QList<RoomRowDecor>(rows.size());
    // Decors are given from now on: the decorator no longer speaks.
    m_decorator = nullptr;
    const qsizetype before = m_rows.size();
    diffRange(0, m_rows.size(), rows, 0, rows.size(), &decors);
    // Sent once the rows are settled, and not at all when removals and insertions cancel out.
    if (before != m_rows.size())
        Q_EMIT countChanged();
}

// Follows the room's rows and leaves their decors to the decorator. `messageRowCount` is the
// length of the message part at the front of `rows`; if it is out of range, or the change is
// absent or marked whole, the rows are compared from end to end.
void RoomMessageListModel::syncRows(const QList<RoomChatRow>& rows, qsizetype messageRowCount,
                                    const std::optional<RoomRowsChange>& change)
{
    const qsizetype before = m_rows.size();
    const bool partial = change && !change->whole && messageRowCount >= 0 && messageRowCount <= rows.size();
    // The check that follows compares the row count and the last identity. A change therefore has
    // to name the seqs of rows altered in place, as a missing one would not show there.
    if (partial)
        applyChange(rows, messageRowCount, *change);
    // However the change was told, the rows end as given; where they would not, they are
    // compared whole.
    if (!partial || m_rows.size() != rows.size()
        || (!rows.isEmpty() && m_identities.constLast() != RoomChatRowModel::keyOf(rows.constLast())))
        diffRange(0, m_rows.size(), rows, 0, rows.size(), nullptr);
    if (before != m_rows.size())
        Q_EMIT countChanged();
}

// Settles a changed seq by where it is found: held and given means an update, given alone an
// insertion, held alone a removal. Places are looked up again on every turn because insertions and
// removals shift them. Neighbouring seqs are joined into one step if change.seqs lists them in
// ascending order; otherwise they are handled singly.
void RoomMessageListModel::applyChange(const QList<RoomChatRow>& rows, qsizetype messageRowCount,
                                       const RoomRowsChange& change)
{
    // The rows after the messages first: they are few and may all have changed.
    if (change.tail)
        diffRange(m_sortedSeqs, m_rows.size(), rows, messageRowCount, rows.size(), nullptr);
    // Halves the message part of the new rows, which therefore has to ascend by seq. The answer is
    // -1 for a seq that is not in it.
    const auto newAt = [&rows, messageRowCount](qint64 seq) {
        const auto end = rows.cbegin() + messageRowCount;
        const auto found =
            std::lower_bound(rows.cbegin(), end, seq, [](const RoomChatRow& row, qint64 wanted) {
                return row.seq.value_or(0) < wanted;
            });
        return found != end && found->seq == seq ? qsizetype(found - rows.cbegin()) : qsizetype(-1);
    };
    const QList<qint64>& seqs = change.seqs;
    qsizetype next = 0;
    while (next < seqs.size()) {
        const qint64 seq = seqs.at(next);
        // For a seq that is not held this is where its row belongs. A seq above the whole run
        // gives m_sortedSeqs, between the messages and the rows after them.
        const qsizetype at = lowerBoundOfSeq(seq);
        const bool held = at < m_sortedSeqs && m_rows.at(at).seq == seq;
        const qsizetype fresh = newAt(seq);
        if (held && fresh >= 0) {
            updateRow(at, rows.at(fresh), nullptr);
            ++next;
        } else if (fresh >= 0) {
            // New rows that fall between the same two held rows go in at once: a page of
            // history is one insertion at the list's far end.
            qsizetype run = 1;
            // With 5 and 9 held and 6, 7, 8 new, all three have the lower bound 1 and stand side
            // by side in `rows`, so they go in as one insertion. A held row between two new ones
            // changes the lower bound and ends the run.
            while (next + run < seqs.size() && newAt(seqs.at(next + run)) == fresh + run
                   && lowerBoundOfSeq(seqs.at(next + run)) == at)
                ++run;
            placeRows(at, rows, fresh, run, nullptr);
            next += run;
        } else if (held) {
            qsizetype run = 1;
            // Rows are dropped together as long as the list and the seqs go on naming the same
            // ones and the new rows lack them.
            while (next + run < seqs.size() && at + run < m_sortedSeqs
                   && m_rows.at(at + run).seq == seqs.at(next + run) && newAt(seqs.at(next + run)) < 0)
                ++run;
            dropRows(at, run);
            next += run;
        } else {
            // Neither side has the seq, for example when a row came and went between two syncs.
            ++next;
        }
    }
}

// An unset seq, or one without a row in the list, emits nothing. The caller has stored the value
// by then, so a row that arrives later reads it by itself.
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
    // Stored before the signals, as a view may read the role back while handling them. The row
    // that loses the divider and the one that gains it are both told.
    const std::optional<qint64> before = std::exchange(m_dividerSeq, seq);
    emitRowChanged(before, ShowUnreadDividerRole);
    emitRowChanged(seq, ShowUnreadDividerRole);
}

// Setting the same seq again emits nothing, so a highlight has to be cleared first if the view is
// to be told of it a second time.
void RoomMessageListModel::setHighlightSeq(std::optional<qint64> seq)
{
    if (seq == m_highlightSeq)
        return;
    const std::optional<qint64> before = std::exchange(m_highlightSeq, seq);
    emitRowChanged(before, HighlightedRole);
    emitRowChanged(seq, HighlightedRole);
}

} // namespace vandrel
