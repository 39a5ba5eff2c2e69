#pragma once

#include "ui/assistant/assistant_view_rules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQuickItem;

namespace vandrel {

class MarkdownLiteModel;
template <typename Model, typename Row> class KeyedRowSync;

// The rows the conversation's list draws: a question is one row; an answer is a head (the
// demo panel and the result notice), one row per block of its text (the completed text, or
// what has streamed so far) and a tail (the cut line, the cards, the spinner or the failure
// card). The list then makes only the blocks on screen: an answer of a thousand lines opens
// as fast as one of ten. Each answer's blocks come from a MarkdownLiteModel of its own, which
// keeps link hover and press, tables and "复制全文" as one MarkdownLite view would.
class AssistantConversationRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The conversation's rows belong to its model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The text scale of the answers (the view binds Theme.fontScale).
    Q_PROPERTY(qreal textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)

public:
    enum class Part { message, head, block, tail };

    enum Role {
        // The message's roles (AssistantConversationModel::Role) come first, with their values.
        PartRole = Qt::UserRole + 64,
        // Where a reader can stand: the message id for a message's first row, and the id with
        // "#" and the block's number (or "#end") for the rows after it.
        PlaceKeyRole,
        // The answer's MarkdownLiteModel (blocks and tail), or null.
        DocumentRole,
        BlockIndexRole,
        // The answer shows less than its whole text (the tail offers "复制全文").
        CutRole,
        // The answer's text shows as blocks (its head keeps a gap under the notice).
        HasBlocksRole,
        // Quick-prompt bullets of this answer ask their question (completed answers).
        OffersQuickPromptsRole,
        // The block's roles, in the order of MarkdownLiteModel::Role.
        FirstBlockRole,
    };
    Q_ENUM(Role)

    // The design's style of an answer's text: body text of 15 at 1.8 lines, its first 1,000 lines
    // and 100,000 code units laid out at most, whatever the provider sent (a reader can use no more).
    static constexpr qreal kAnswerFontSize = 15;
    static constexpr qreal kAnswerLineHeight = 1.8;
    static constexpr int kAnswerMaxLines = 1000;
    static constexpr int kAnswerMaxChars = 100000;

    explicit AssistantConversationRows(QObject* parent = nullptr);
    ~AssistantConversationRows() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    qreal textScale() const { return m_textScale; }
    void setTextScale(qreal scale);
    void setMessages(const QList<AssistantRowView>& messages);
    // The row of a place (see PlaceKeyRole), or of its message's first row when the place is
    // gone; -1 when the message is not shown.
    Q_INVOKABLE int rowOf(const QString& place) const;
    // Puts a row the list just made before the first made row that follows it, so Tab, which
    // goes through the rows in the order of the items, keeps to reading order after the reader
    // scrolled up (the list adds each row it makes after the ones it has). Walked here rather
    // than in the row's script, whose walk made a wrapper for every row at each row made and
    // kept the script's collector busy while the reader scrolls.
    Q_INVOKABLE void placeInReadingOrder(QQuickItem* row) const;
    // The text model of an answer's blocks; null when the answer shows none.
    MarkdownLiteModel* documentOf(const QString& messageId) const;

Q_SIGNALS:
    void countChanged();
    void textScaleChanged();

private:
    struct Row {
        AssistantRowView view;
        Part part = Part::message;
        int block = -1;
        QPointer<MarkdownLiteModel> document;
        bool cut = false;
        bool hasBlocks = false;
        QVariantList blockValues;
    };
    // One answer's text model and what its rows last read from it, kept current by its signals
    // (the rich text is made anew at each read, so unchanged blocks are not read again).
    struct Answer {
        std::unique_ptr<MarkdownLiteModel> document;
        QList<QVariantList> values;
    };
    using AnswerPtr = std::shared_ptr<Answer>;

    friend class KeyedRowSync<AssistantConversationRows, Row>;
    static QString rowKey(const Row& row);
    static QList<int> changedRoles(const Row& before, const Row& after);
    static QString placeKey(const Row& row);

    void resync();
    Answer& answerFor(const QString& messageId);
    void watch(const QString& messageId, Answer& answer);
    QVariantList readBlock(const MarkdownLiteModel& document, int block) const;
    void blocksChanged(const QString& messageId, int first, int last, const QList<int>& roles);

    QList<AssistantRowView> m_messages;
    QList<Row> m_rows;
    QHash<QString, AnswerPtr> m_answers;
    qreal m_textScale = 1;
    bool m_syncing = false;
};

} // namespace vandrel
