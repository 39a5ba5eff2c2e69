#pragma once

#include "ui/signin/customer_tenant_selection_page_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The tenant page as the rows a list view lays out: for each section of `pageModel`, a header
// row and then its tiles, `columns` to a row. An account may offer thousands of tenants, so the
// page builds only the rows on screen; which tiles a row holds is worked out here, where the
// sections are known. Rebuilt whenever the page model resets or the column count changes.
class CustomerTenantTileRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(vandrel::CustomerTenantSelectionPageModel* pageModel READ pageModel WRITE setPageModel NOTIFY
                   pageModelChanged)
    // Tiles side by side in a row; at least 1.
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)

public:
    enum Role {
        // "header" for a section's header row, "tiles" for a row of its tiles.
        KindRole = Qt::UserRole + 1,
        // The section's product ("dovettaDiary" or "pellumWholesale").
        ProductRole,
        // The section's title.
        TitleRole,
        // How many tiles the section holds.
        CountRole,
        // The row's tiles (none in a header row), each the page model's tileData().
        TilesRole,
    };
    Q_ENUM(Role)

    explicit CustomerTenantTileRowModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    CustomerTenantSelectionPageModel* pageModel() const { return m_pageModel; }
    void setPageModel(CustomerTenantSelectionPageModel* pageModel);
    int columns() const { return m_columns; }
    void setColumns(int columns);

    // The row that holds the tile at `index` of the page model's tilesInOrder(), and the
    // tile's place in it; -1 for an index without a tile.
    Q_INVOKABLE int rowOfTile(int index) const;
    Q_INVOKABLE int columnOfTile(int index) const;

Q_SIGNALS:
    void pageModelChanged();
    void columnsChanged();

private:
    struct Row {
        int section = 0;
        // The position in its section of the row's first tile; -1 for the header row.
        int firstTile = -1;
    };

    void rebuild();
    // The section holding the tile at `index`, or null.
    const CustomerTenantSelectionPageModel::TenantSection* sectionOfTile(int index, int* sectionIndex) const;

    QPointer<CustomerTenantSelectionPageModel> m_pageModel;
    int m_columns = 1;
    QList<Row> m_rows;
    // The header row of each section.
    QList<int> m_headerRows;
};

} // namespace vandrel
