/*
 * Mirrors a room's rows into a flat Qt list model. Each changed signal of the room leads to
 * setRows, which names every new row with keyOf, matches the names against the current ones from
 * both ends, and then reports changed values, one removed block and one inserted block, in that
 * order. changedRoles decides what changed by comparing the output of valueOf, the same function
 * that data() serves to views. m_rows and m_keys run in parallel, so an index into one must mean
 * the same row in the other.
 */
#include "ui/messaging/room_chat_row_model.h"

#include "base/platform/guarded_start.h"
#include "state/room/room_chat_controller.h"

#include <QVariantList>

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

QString rowStateName(RoomRowState state)
{
    switch (state) {
    case RoomRowState::pending:
        return QStringLiteral("pending");
    case RoomRowState::failed:
        return QStringLiteral("failed");
    case RoomRowState::sent:
        break;
    }
    return QStringLiteral("sent");
}

QString rowSenderRoleName(RoleKind kind)
{
    switch (kind) {
    case RoleKind::requester:
        return QStringLiteral("requester");
    case RoleKind::team:
        return QStringLiteral("team");
    case RoleKind::agent:
        return QStringLiteral("agent");
    case RoleKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// An absent kind gives an empty string and not "file", so a row without media can be told from a
// row with a file.
QString rowMediaKindName(const std::optional<ImMediaPresentationKind>& kind)
{
    if (!kind)
        return QString();
    switch (*kind) {
    case ImMediaPresentationKind::voice:
        return QStringLiteral("voice");
    case ImMediaPresentationKind::image:
        return QStringLiteral("image");
    case ImMediaPresentationKind::video:
        return QStringLiteral("video");
    case ImMediaPresentationKind::file:
        break;
    }
    return QStringLiteral("file");
}

// An absent value becomes an invalid QVariant, which QML reads as undefined, so a missing seq
// differs from a seq of 0.
template <typename T> QVariant rowOptional(const std::optional<T>& value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

RoomChatRowModel::RoomChatRowModel(RoomChatController* room, QObject* parent)
    : QAbstractListModel(parent)
    , m_room(room)
{
    if (!room)
        return;
    connect(room, &RoomChatController::changed, this,
            guarded([this] { setRows(m_room ? m_room->rows() : QList<RoomChatRow>()); },
                    "RoomChatRowModel.sync"));
    connect(room, &QObject::destroyed, this,
            guarded([this] { setRows({}); }, "RoomChatRowModel.roomDestroyed"));
    // The signal tells only of later changes, so the rows the room already has are read once here.
    setRows(room->rows());
}

int RoomChatRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant RoomChatRowModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before a removal may be out of range; checkIndex rejects it before at()
    // would be asked for a row that is gone.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    return valueOf(m_rows.at(index.row()), role);
}

QHash<int, QByteArray> RoomChatRowModel::roleNames() const
{
    return {
        {KeyRole, "key"},
        {SeqRole, "seq"},
        {MsgIdRole, "msgId"},
        {ClientMsgIdRole, "clientMsgId"},
        {StateRole, "rowState"},
        {TextRole, "text"},
        {MineRole, "mine"},
        {SenderRoleRole, "senderRole"},
        {SenderPrincipalRole, "senderPrincipal"},
        {CreatedAtRole, "createdAt"},
        {MsgTypeRole, "msgType"},
        {RestrictedRole, "restricted"},
        {AgentTextRole, "agentText"},
        {IsManagementEventRole, "isManagementEvent"},
        {ManagementEventTypeRole, "managementEventType"},
        {HasReplyRole, "hasReply"},
        {ReplySenderRole, "replySender"},
        {ReplyExcerptRole, "replyExcerpt"},
        {ReplyUnavailableRole, "replyUnavailable"},
        {LinkUrlRole, "linkUrl"},
        {MediaKindRole, "mediaKind"},
        {FileNameRole, "fileName"},
        {FileSizeLabelRole, "fileSizeLabel"},
        {ArtifactNameRole, "artifactName"},
        {LocalVideoPathRole, "localVideoPath"},
        {TranscriptRole, "transcript"},
        {ListenedRole, "listened"},
        {BundlePreviewRole, "bundlePreview"},
        {FilePhaseRole, "filePhase"},
        {ProgressRole, "progress"},
        {FailureTextRole, "failureText"},
        {PermanentFailureRole, "permanentFailure"},
        {RecalledRole, "recalled"},
        {RecallTextRole, "recallText"},
        {RecalledByMeRole, "recalledByMe"},
        {HasReEditDraftRole, "hasReEditDraft"},
    };
}

// The seq wins over the client id, so a send changes identity when it gets its seq: "echo:ab"
// becomes "seq:12", and setRows replaces the row rather than updating it. A row with neither takes
// the id of its management event, or the bare "event:" if it has none.
QString RoomChatRowModel::keyOf(const RoomChatRow& row)
{
    if (row.seq)
        return QStringLiteral("seq:") + QString::number(*row.seq);
    if (row.clientMsgId)
        return QStringLiteral("echo:") + *row.clientMsgId;
    return QStringLiteral("event:") + (row.managementEvent ? row.managementEvent->eventId : QString());
}

int RoomChatRowModel::rowOfKey(const QString& key) const { return int(m_keys.indexOf(key)); }

// Absent optionals take two forms: rowOptional leaves ids, seq and the local video path undefined,
// while names, texts and labels come back as empty strings. changedRoles compares these results,
// so whatever is returned here must compare by value.
QVariant RoomChatRowModel::valueOf(const RoomChatRow& row, int role)
{
    switch (role) {
    case KeyRole:
        return keyOf(row);
    case SeqRole:
        return rowOptional(row.seq);
    case MsgIdRole:
        return rowOptional(row.msgId);
    case ClientMsgIdRole:
        return rowOptional(row.clientMsgId);
    case StateRole:
        return rowStateName(row.state);
    case TextRole:
        return row.text;
    case MineRole:
        return row.mine;
    case SenderRoleRole:
        return rowSenderRoleName(row.roleKind);
    case SenderPrincipalRole:
        return rowOptional(row.senderPrincipal);
    case CreatedAtRole:
        return row.createdAtSeconds;
    case MsgTypeRole:
        return row.msgType;
    case RestrictedRole:
        return row.restricted;
    case AgentTextRole:
        return row.agentText;
    case IsManagementEventRole:
        return row.isManagementEvent();
    case ManagementEventTypeRole:
        return row.managementEvent ? row.managementEvent->eventType : QString();
    case HasReplyRole:
        return row.reply.has_value();
    case ReplySenderRole:
        return row.reply ? row.reply->senderDisplay : QString();
    case ReplyExcerptRole:
        return row.reply ? row.reply->excerpt : QString();
    case ReplyUnavailableRole:
        return row.reply && (row.reply->excerptRecalled || row.reply->excerptRestricted);
    case LinkUrlRole:
        return row.link ? row.link->uri.toString() : QString();
    case MediaKindRole:
        return rowMediaKindName(row.mediaKind);
    case FileNameRole:
        return row.fileMeta ? row.fileMeta->name : QString();
    case FileSizeLabelRole:
        return row.fileMeta ? row.fileMeta->sizeLabel() : QString();
    case ArtifactNameRole:
        return row.artifact ? row.artifact->name : QString();
    case LocalVideoPathRole:
        return rowOptional(row.localVideoPath);
    case TranscriptRole:
        return row.voiceTranscript ? row.voiceTranscript->text : QString();
    case ListenedRole:
        return rowOptional(row.listened);
    case BundlePreviewRole: {
        QVariantList lines;
        for (const ImBundlePreview& preview : row.bundlePreview)
            lines.append(preview.senderDisplayName + QStringLiteral(": ") + preview.summary);
        return lines;
    }
    case FilePhaseRole:
        return row.filePhase ? imFileSendPhaseName(*row.filePhase) : QString();
    case ProgressRole:
        return row.progress;
    case FailureTextRole:
        return row.failureText.value_or(QString());
    case PermanentFailureRole:
        return row.permanentFailure;
    case RecalledRole:
        return row.recall.has_value();
    case RecallTextRole:
        return row.recall ? imRecallPlaceholderText(row.recall->actorDisplay, row.recalledByMe,
                                                    row.recall->byOther(), row.recall->senderDisplay)
                          : QString();
    case RecalledByMeRole:
        return row.recalledByMe;
    case HasReEditDraftRole:
        return row.hasReEditDraft;
    default:
        return QVariant();
    }
}

// Walks the role numbers from KeyRole to HasReEditDraftRole, which works because the enum counts
// up without gaps; a role added after the last one is missed until the loop's end is moved. Rows
// that differ only in a field without a role give an empty list.
QList<int> RoomChatRowModel::changedRoles(const RoomChatRow& before, const RoomChatRow& after)
{
    QList<int> roles;
    if (before == after)
        return roles;
    for (int role = KeyRole; role <= HasReEditDraftRole; ++role) {
        if (valueOf(before, role) != valueOf(after, role))
            roles.append(role);
    }
    return roles;
}

void RoomChatRowModel::setRows(QList<RoomChatRow> rows)
{
    QStringList keys;
    keys.reserve(rows.size());
    for (const RoomChatRow& row : rows)
        keys.append(keyOf(row));

    // The rows that stayed are the longest run of equal identities at the start and at the end;
    // everything between is replaced. History arrives above, messages and sends below, so this is
    // nearly always an insertion or a removal at one place.
    const qsizetype oldCount = m_keys.size();
    const qsizetype newCount = keys.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_keys.at(prefix) == keys.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix may not reach into the prefix, or one row would be counted twice. With old keys
    // a, a and new key a, the prefix is 1 and the suffix stops at 0, giving one removal; unbounded
    // it would be 1 and the inserted count would be -1.
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && m_keys.at(oldCount - 1 - suffix) == keys.at(newCount - 1 - suffix))
        ++suffix;

    // Rows that stay take their new values first, at their old places.
    QList<std::pair<int, QList<int>>> updates;
    for (qsizetype i = 0; i < prefix; ++i) {
        if (QList<int> roles = changedRoles(m_rows.at(i), rows.at(i)); !roles.isEmpty()) {
            m_rows[i] = rows.at(i);
            updates.append({int(i), std::move(roles)});
        }
    }
    for (qsizetype k = 0; k < suffix; ++k) {
        // Suffix rows are paired from the end because their indexes differ when the length does:
        // with 3 old and 5 new rows, k = 0 compares old row 2 with new row 4.
        const qsizetype oldAt = oldCount - 1 - k;
        const qsizetype newAt = newCount - 1 - k;
        if (QList<int> roles = changedRoles(m_rows.at(oldAt), rows.at(newAt)); !roles.isEmpty()) {
            m_rows[oldAt] = rows.at(newAt);
            updates.append({int(oldAt), std::move(roles)});
        }
    }
    // Signals go out only after all kept rows are written, and before any removal or insertion,
    // while the old row numbers in updates still hold.
    for (const auto& [row, roles] : std::as_const(updates))
        Q_EMIT dataChanged(index(row), index(row), roles);

    // Older history shows as a pure insertion: from seq:5, seq:6 to seq:3, seq:4, seq:5, seq:6 the
    // prefix is 0 and the suffix 2, so nothing is removed and two rows go in at 0.
    const qsizetype removed = oldCount - prefix - suffix;
    if (removed > 0) {
        beginRemoveRows(QModelIndex(), int(prefix), int(prefix + removed - 1));
        m_rows.remove(prefix, removed);
        m_keys.remove(prefix, removed);
        endRemoveRows();
    }
    const qsizetype inserted = newCount - prefix - suffix;
    if (inserted > 0) {
        beginInsertRows(QModelIndex(), int(prefix), int(prefix + inserted - 1));
        // Opens the whole gap at once and then fills it, so the rows below shift one time and not
        // once per new row.
        m_rows.insert(prefix, inserted, RoomChatRow{});
        m_keys.insert(prefix, inserted, QString());
        for (qsizetype i = 0; i < inserted; ++i) {
            m_rows[prefix + i] = rows.at(prefix + i);
            m_keys[prefix + i] = keys.at(prefix + i);
        }
        endInsertRows();
    }
    // Equal counts leave the total as it was, as when one sent message trades its echo key for a
    // seq key.
    if (removed != inserted)
        Q_EMIT countChanged();
}

} // namespace vandrel
