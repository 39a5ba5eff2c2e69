#pragma once

#include "records/assistant/assistant_attachment_draft.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The attachment drafts of the current question as the chips over the composer show them, in
// draft order. A new list with the same ids in the same order changes only the rows that
// differ; any other change resets the model.
class AssistantAttachmentListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The assistant pane keeps the attachment list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        DraftIdRole = Qt::UserRole + 1,
        ChipKeyRole,
        NameRole,
        // The size and the status, joined by " · ".
        DetailRole,
        StatusTextRole,
        FailedRole,
        BusyRole,
        // 0..1, or -1 while busy without a measurable progress.
        ProgressRole,
        // A failed draft that may be uploaded again.
        RetriableRole,
        // "取消上传" while busy, "移除附件" otherwise.
        RemoveLabelRole,
        AccessibleNameRole,
    };
    Q_ENUM(Role)

    explicit AssistantAttachmentListModel(QObject* parent = nullptr);

    int count() const { return int(m_drafts.size()); }
    const QList<AssistantAttachmentDraft>& drafts() const { return m_drafts; }
    void setDrafts(const QList<AssistantAttachmentDraft>& drafts);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<AssistantAttachmentDraft> m_drafts;
};

} // namespace vandrel
