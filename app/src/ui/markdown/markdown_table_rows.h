#pragma once

#include "ui/markdown/markdown_lite_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The body rows of one table of a MarkdownLite view as a list model of its own, each with the
// revision its rich text is at (MarkdownLiteModel::tableRowRevisions; the header's stands
// apart, as the view shows the header above its list of rows). It follows its document: a table
// that grows as an answer streams inserts its new rows and redraws the rows that changed, a
// hover or press redraws the row showing the link, and every other row keeps its view.
//
// It also holds the table's measures, read once per change of the table: each row is measured
// once (the document keeps every row's widths) and the lists change, with `measuresChanged`,
// only when a width does. The views follow these few lists instead of each working them out.
class MarkdownTableRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vandrel::MarkdownLiteModel* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int block READ block WRITE setBlock NOTIFY blockChanged)
    // The width the table has; negative when unbounded.
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(int headerRevision READ headerRevision NOTIFY headerRevisionChanged)
    // The lists go to the views as variant lists: the QML compiler of Qt 6.4 turns a typed list
    // of reals in a conditional into NaN.
    Q_PROPERTY(QVariantList columnWidths READ columnWidths NOTIFY measuresChanged)
    Q_PROPERTY(QVariantList contentWidths READ contentWidths NOTIFY measuresChanged)
    Q_PROPERTY(QVariantList aligns READ aligns NOTIFY measuresChanged)
    // The sum of the column widths, and of the widths every column needs where the space has
    // no bound.
    Q_PROPERTY(qreal tableWidth READ tableWidth NOTIFY measuresChanged)
    Q_PROPERTY(qreal naturalWidth READ naturalWidth NOTIFY measuresChanged)
    // How many columns the measures hold, and a count that moves whenever they change: the
    // cells read their own column's measures (columnWidthAt and the rest) with it, as a list
    // read whole in every cell of every row made costs each cell a copy of it.
    Q_PROPERTY(int measuredColumns READ measuredColumns NOTIFY measuresChanged)
    Q_PROPERTY(int measureRevision READ measureRevision NOTIFY measuresChanged)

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
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);
    int headerRevision() const { return m_headerRevision; }
    QVariantList columnWidths() const;
    QVariantList contentWidths() const;
    QVariantList aligns() const { return m_aligns; }
    qreal tableWidth() const;
    qreal naturalWidth() const;
    int measuredColumns() const { return int(m_columnWidths.size()); }
    int measureRevision() const { return m_measureRevision; }
    // One column's measures (0 and "left" past the last); the revision only ties a binding.
    Q_INVOKABLE qreal columnWidthAt(int column, int revision) const;
    Q_INVOKABLE qreal contentWidthAt(int column, int revision) const;
    Q_INVOKABLE QString alignAt(int column, int revision) const;
    // The measures as reals (tests and C++ callers).
    QList<qreal> columnWidthList() const { return m_columnWidths; }

Q_SIGNALS:
    void documentChanged();
    void blockChanged();
    void availableWidthChanged();
    void headerRevisionChanged();
    void measuresChanged();

private:
    void follow();
    void remeasure();

    QPointer<MarkdownLiteModel> m_document;
    int m_block = -1;
    qreal m_availableWidth = -1;
    int m_headerRevision = 0;
    // The body rows' revisions.
    QList<int> m_revisions;
    QList<qreal> m_contentWidths;
    QList<qreal> m_columnWidths;
    QVariantList m_aligns;
    int m_measureRevision = 0;
};

} // namespace vandrel
