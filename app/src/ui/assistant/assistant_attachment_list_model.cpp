/*
 * Feeds the attachment drafts to a QML list. The owner hands over a complete list through
 * setDrafts, which compares it with the one held and tells the view either that the model was
 * reset or which rows differ. The view then asks data() for the roles it binds, under the names
 * given by roleNames(). Texts and keys are worked out from the draft at each request, so no
 * derived value is stored that could go stale.
 */
#include "ui/assistant/assistant_attachment_list_model.h"

#include "ui/artifact/artifact_view_rules.h"
#include "ui/assistant/assistant_attachment_texts.h"

namespace vandrel {

AssistantAttachmentListModel::AssistantAttachmentListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void AssistantAttachmentListModel::setDrafts(const QList<AssistantAttachmentDraft>& drafts)
{
    // Ids are compared position by position: held a, b against new b, a counts as different rows
    // and resets, while a, b with a new status for b goes on to the row loop below.
    bool sameRows = drafts.size() == m_drafts.size();
    for (qsizetype i = 0; sameRows && i < drafts.size(); ++i)
        sameRows = drafts[i].id == m_drafts[i].id;
    if (!sameRows) {
        const int before = count();
        beginResetModel();
        m_drafts = drafts;
        endResetModel();
        // Sent after the reset has ended, so that a listener reads the new count. Swapping one
        // draft for another resets the model without this signal.
        if (before != count())
            Q_EMIT countChanged();
        return;
    }
    for (qsizetype i = 0; i < drafts.size(); ++i) {
        if (drafts[i] == m_drafts[i])
            continue;
        // The stored draft is replaced before the signal, because a view may call data() from
        // inside it. DraftIdRole is not in the list: on this path the ids are equal.
        m_drafts[i] = drafts[i];
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at,
                           {ChipKeyRole, NameRole, DetailRole, StatusTextRole, FailedRole, BusyRole,
                            ProgressRole, RetriableRole, RemoveLabelRole, AccessibleNameRole});
    }
}

int AssistantAttachmentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AssistantAttachmentListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AssistantAttachmentDraft& draft = m_drafts[index.row()];
    const bool failed = draft.status == AssistantAttachmentDraftStatus::failed;
    switch (role) {
    case DraftIdRole:
        return draft.id;
    case ChipKeyRole:
        return assistantAttachmentChipKey(draft.id);
    case NameRole:
        return draft.file.name;
    case DetailRole:
        return formatArtifactBytes(draft.file.size) + QStringLiteral(" · ")
               + assistantAttachmentStatusText(draft);
    case StatusTextRole:
        return assistantAttachmentStatusText(draft);
    case FailedRole:
        return failed;
    case BusyRole:
        return draft.isBusy();
    case ProgressRole:
        return draft.progress().value_or(-1.0);
    case RetriableRole:
        return failed && draft.retriable;
    case RemoveLabelRole:
        return draft.isBusy() ? QStringLiteral("取消上传") : QStringLiteral("移除附件");
    case AccessibleNameRole:
        return draft.file.name + QStringLiteral("，") + assistantAttachmentStatusText(draft);
    default:
        return {};
    }
}

QHash<int, QByteArray> AssistantAttachmentListModel::roleNames() const
{
    return {{DraftIdRole, "draftId"},
            {ChipKeyRole, "chipKey"},
            {NameRole, "name"},
            {DetailRole, "detail"},
            {StatusTextRole, "statusText"},
            {FailedRole, "failed"},
            {BusyRole, "busy"},
            {ProgressRole, "progress"},
            {RetriableRole, "retriable"},
            {RemoveLabelRole, "removeLabel"},
            {AccessibleNameRole, "accessibleName"}};
}

} // namespace vandrel
