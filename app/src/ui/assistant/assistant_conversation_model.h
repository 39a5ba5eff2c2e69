#pragma once

#include "records/assistant/assistant_models.h"
#include "ui/assistant/assistant_conversation_rows.h"
#include "ui/assistant/assistant_view_rules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

template <typename Model, typename Row> class KeyedRowSync;

// The messages of an assistant conversation, oldest first, one row per message
// (AssistantRowView); `rows` holds what the conversation's list draws, an answer's blocks a row
// each. A new message list is applied by the messages' ids:
// rows that stayed keep their delegates, and only the roles whose value changed are announced,
// so an answer that grows redraws that answer alone.
class AssistantConversationModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The conversation's rows belong to its view state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(vandrel::AssistantConversationRows* rows READ blockRows CONSTANT)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        // "assistant-message-" and the id.
        RowKeyRole,
        // "question", "pending", "failed" or "completed".
        FormRole,
        AccessibleLabelRole,
        TextRole,
        ShowTextRole,
        BubbleKeyRole,
        FailureKeyRole,
        ResultKeyRole,
        ShowDemoRole,
        DemoSourcesRole,
        DemoLabelRole,
        ShowNoticeRole,
        NoticeSearchOffRole,
        NoticeTextRole,
        NoticeTextGapRole,
        CardsLeadGapRole,
        // A list of {document, id, name, mime, size, messageId, index}.
        CardsRole,
        RetryOfferedRole,
        // The text streamed so far (pending) or kept (stopped); empty otherwise.
        StreamedTextRole,
        // "有 N 个文件无法显示" under a completed answer's cards; empty when none is missing.
        UnshownFilesTextRole,
    };
    Q_ENUM(Role)

    explicit AssistantConversationModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<AssistantRowView>& rows() const { return m_rows; }
    void setMessages(const QList<AssistantMessage>& messages);
    // The row of `messageId`; -1 when it is not shown.
    Q_INVOKABLE int rowOf(const QString& messageId) const;
    AssistantConversationRows* blockRows() { return &m_blockRows; }

    static QList<int> changedRoles(const AssistantRowView& before, const AssistantRowView& after);
    static QVariant valueOf(const AssistantRowView& row, int role);

Q_SIGNALS:
    void countChanged();

private:
    friend class KeyedRowSync<AssistantConversationModel, AssistantRowView>;
    static QString rowKey(const AssistantRowView& row) { return row.messageId; }

    QList<AssistantRowView> m_rows;
    AssistantConversationRows m_blockRows;
};

} // namespace vandrel
