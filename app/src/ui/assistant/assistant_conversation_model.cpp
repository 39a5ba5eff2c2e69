/*
 * Shows a conversation's messages to QML as a flat list with one row per message id. setMessages
 * turns the messages into row views, syncs the held rows to them by key, and then passes the same
 * rows to m_blockRows, so both describe the same conversation. data() reads through valueOf, which
 * changedRoles also uses to compare two views of a row; what the view is given and what is
 * reported as changed therefore come from one mapping.
 */
#include "ui/assistant/assistant_conversation_model.h"

#include "ui/messaging/keyed_row_sync.h"

#include <QVariantList>
#include <QVariantMap>

namespace vandrel {

namespace {

// changedRoles walks the role values from this one to kAssistantLastRole, so a role outside that
// span would be readable but its change would not be reported.
constexpr int kAssistantFirstRole = AssistantConversationModel::MessageIdRole;
constexpr int kAssistantLastRole = AssistantConversationModel::UnshownFilesTextRole;

// Past this many rows out of place the list is reordered in one layout change; a conversation's
// messages keep their order, so this only guards against a history that arrives reordered.
constexpr qsizetype kAssistantMaxRowMoves = 8;

QVariantList assistantCardsValue(const AssistantRowView& row)
{
    QVariantList cards;
    cards.reserve(row.cards.size());
    for (qsizetype i = 0; i < row.cards.size(); ++i) {
        const AssistantFileCardView& card = row.cards.at(i);
        // Besides the card's own fields, a map carries the id of its message and the card's place
        // in the row, counted from 0: the third card has the index 2.
        cards.append(QVariantMap{{QStringLiteral("document"), card.document},
                                 {QStringLiteral("id"), card.id},
                                 {QStringLiteral("name"), card.name},
                                 {QStringLiteral("mime"), card.mime},
                                 {QStringLiteral("size"), card.size},
                                 {QStringLiteral("messageId"), row.messageId},
                                 {QStringLiteral("index"), int(i)}});
    }
    return cards;
}

} // namespace

AssistantConversationModel::AssistantConversationModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_blockRows(this)
{
}

int AssistantConversationModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> AssistantConversationModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"},
        {RowKeyRole, "rowKey"},
        {FormRole, "form"},
        {AccessibleLabelRole, "accessibleLabel"},
        {TextRole, "text"},
        {ShowTextRole, "showText"},
        {BubbleKeyRole, "bubbleKey"},
        {FailureKeyRole, "failureKey"},
        {ResultKeyRole, "resultKey"},
        {ShowDemoRole, "showDemo"},
        {DemoSourcesRole, "demoSources"},
        {DemoLabelRole, "demoLabel"},
        {ShowNoticeRole, "showNotice"},
        {NoticeSearchOffRole, "noticeSearchOff"},
        {NoticeTextRole, "noticeText"},
        {NoticeTextGapRole, "noticeTextGap"},
        {CardsLeadGapRole, "cardsLeadGap"},
        {CardsRole, "cards"},
        {RetryOfferedRole, "retryOffered"},
        {StreamedTextRole, "streamedText"},
        {UnshownFilesTextRole, "unshownFilesText"},
    };
}

QVariant AssistantConversationModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return valueOf(m_rows.at(index.row()), role);
}

// Takes a row view and not an index, so that it also works on a view that is not in m_rows. An
// unknown role gives an invalid QVariant, which in changedRoles compares equal on both sides and
// so reports nothing.
QVariant AssistantConversationModel::valueOf(const AssistantRowView& row, int role)
{
    switch (role) {
    case MessageIdRole:
        return row.messageId;
    case RowKeyRole:
        return assistantMessageKey(row.messageId);
    case FormRole:
        return assistantRowFormName(row.form);
    case AccessibleLabelRole:
        return row.accessibleLabel;
    case TextRole:
        return row.text;
    case ShowTextRole:
        return row.showText;
    case BubbleKeyRole:
        return assistantUserBubbleKey(row.messageId);
    case FailureKeyRole:
        return assistantFailureCardKey(row.messageId);
    case ResultKeyRole:
        return row.resultKey;
    case ShowDemoRole:
        return row.showDemo;
    case DemoSourcesRole:
        return row.demoSources;
    case DemoLabelRole:
        return row.demoAccessibleLabel;
    case ShowNoticeRole:
        return row.showNotice;
    case NoticeSearchOffRole:
        return row.noticeSearchOff;
    case NoticeTextRole:
        return row.noticeText;
    case NoticeTextGapRole:
        return row.noticeTextGap;
    case CardsLeadGapRole:
        return row.cardsLeadGap;
    case CardsRole:
        return assistantCardsValue(row);
    case RetryOfferedRole:
        return row.retryOffered;
    case StreamedTextRole:
        return row.streamedText;
    case UnshownFilesTextRole:
        return row.unshownFilesText;
    default:
        return {};
    }
}

QList<int> AssistantConversationModel::changedRoles(const AssistantRowView& before,
                                                    const AssistantRowView& after)
{
    QList<int> roles;
    if (before == after)
        return roles;
    for (int role = kAssistantFirstRole; role <= kAssistantLastRole; ++role) {
        // Cards are compared as they are, which spares building two lists of maps. The message id
        // that assistantCardsValue adds to the maps is not part of this test, so the two views
        // must belong to the same message. If streamedText alone differs, the answer holds just
        // StreamedTextRole.
        if (role == CardsRole ? before.cards != after.cards : valueOf(before, role) != valueOf(after, role))
            roles.append(role);
    }
    return roles;
}

void AssistantConversationModel::setMessages(const QList<AssistantMessage>& messages)
{
    QList<AssistantRowView> next;
    next.reserve(messages.size());
    QHash<QString, qsizetype> seen;
    seen.reserve(messages.size());
    for (const AssistantMessage& message : messages) {
        // The rows are told apart by the message id: a repeated id keeps its first message.
        if (seen.contains(message.id))
            continue;
        seen.insert(message.id, next.size());
        next.append(assistantRowViewOf(message));
    }
    // Taken before the sync, which changes m_rows. Replacing one message by another leaves the
    // count equal, and countChanged is then not sent.
    const int before = count();
    KeyedRowSync<AssistantConversationModel, AssistantRowView>::apply(*this, m_rows, next,
                                                                      kAssistantMaxRowMoves);
    // Has to follow the sync, since it reads the updated m_rows, and comes before countChanged so
    // that a listener finds the block rows already in step with the messages.
    m_blockRows.setMessages(m_rows);
    if (count() != before)
        Q_EMIT countChanged();
}

int AssistantConversationModel::rowOf(const QString& messageId) const
{
    // A plain scan from the top; the first match is the only one, because setMessages drops
    // repeated ids. An id that is not in the list gives -1, which callers must test before using
    // it as a row.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).messageId == messageId)
            return int(i);
    }
    return -1;
}

} // namespace vandrel
