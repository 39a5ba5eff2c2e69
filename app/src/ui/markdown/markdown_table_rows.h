#pragma once

#include "ui/markdown/markdown_lite_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The rows of one table of a MarkdownLite view as a list model of its own, the header first,
// each with the revision its rich text is at (MarkdownLiteModel::tableRowRevisions). It follows
// its document: a table that grows as an answer streams inserts its new rows and redraws the
// rows that changed, a hover or press redraws the row showing the link, and every other row
// keeps its view and its layout.
class MarkdownTableRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vandrel::MarkdownLiteModel* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int block READ block WRITE setBlock NOTIFY blockChanged)

public:
    enum Role { RevisionRole = Qt::UserRole + 1 };

    explicit MarkdownTableRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    MarkdownLiteModel* document() const { return m_document; }
    void setDocument(MarkdownLiteModel* document);
    int block() const { return m_block; }
    void setBlock(int block);

Q_SIGNALS:
    void documentChanged();
    void blockChanged();

private:
    void follow();

    QPointer<MarkdownLiteModel> m_document;
    int m_block = -1;
    QList<int> m_revisions;
};

} // namespace vandrel
