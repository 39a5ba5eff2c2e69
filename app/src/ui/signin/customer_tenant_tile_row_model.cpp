/*
 * Flattens the page model's sections into list rows: a header row, then the section's tiles cut
 * into runs of m_columns. A row holds only a section number and a first position; its content is
 * read from the page model when data() is called. rebuild() fills m_rows and m_headerRows
 * together, and runs after the page model is reset, destroyed or replaced, or the column count
 * changes. rowOfTile() and columnOfTile() go the other way, from a tile's index to its place in
 * the rows.
 */
#include "ui/signin/customer_tenant_tile_row_model.h"

#include <QVariantList>

#include <algorithm>

namespace vandrel {

CustomerTenantTileRowModel::CustomerTenantTileRowModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int CustomerTenantTileRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CustomerTenantTileRowModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || !m_pageModel)
        return {};
    const Row& row = m_rows.at(index.row());
    // Asked between a reset of the page model and the rebuild that follows it, a row may name a
    // section that is gone.
    if (row.section >= m_pageModel->sections().size())
        return {};
    const CustomerTenantSelectionPageModel::TenantSection& section = m_pageModel->sections().at(row.section);
    switch (role) {
    case KindRole:
        return row.firstTile < 0 ? QStringLiteral("header") : QStringLiteral("tiles");
    case ProductRole:
        return customerBusinessProductName(section.product);
    case TitleRole:
    case Qt::DisplayRole:
        return customerBusinessProductTitle(section.product);
    case CountRole:
        return int(section.tenants.size());
    case TilesRole: {
        QVariantList tiles;
        if (row.firstTile < 0)
            return tiles;
        // The last row of a section may be short: with 7 tiles, 3 columns and firstTile 6, end is
        // min(7, 9) = 7 and the row gets one tile.
        const int end = std::min(int(section.tenants.size()), row.firstTile + m_columns);
        for (int position = row.firstTile; position < end; ++position)
            tiles.append(CustomerTenantSelectionPageModel::tileData(section, position));
        return tiles;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> CustomerTenantTileRowModel::roleNames() const
{
    return {{KindRole, "kind"},
            {ProductRole, "product"},
            {TitleRole, "title"},
            {CountRole, "count"},
            {TilesRole, "tiles"}};
}

void CustomerTenantTileRowModel::setPageModel(CustomerTenantSelectionPageModel* pageModel)
{
    if (pageModel == m_pageModel)
        return;
    if (m_pageModel)
        disconnect(m_pageModel, nullptr, this, nullptr);
    m_pageModel = pageModel;
    if (m_pageModel) {
        connect(m_pageModel, &QAbstractItemModel::modelReset, this, &CustomerTenantTileRowModel::rebuild);
        // The QPointer is already null when destroyed is emitted, so this rebuild leaves the model
        // empty.
        connect(m_pageModel, &QObject::destroyed, this, &CustomerTenantTileRowModel::rebuild);
    }
    rebuild();
    Q_EMIT pageModelChanged();
}

void CustomerTenantTileRowModel::setColumns(int columns)
{
    // rebuild() steps by m_columns and the tile lookups divide by it, so it must not fall below 1.
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    rebuild();
    Q_EMIT columnsChanged();
}

// With 3 columns and sections of 4 and 2 tiles, the header rows are 0 and 3. Index 5 is position 1
// of the second section, so its row is 3 + 1 + 1 / 3 = 4, and columnOfTile() gives 1 % 3 = 1.
int CustomerTenantTileRowModel::rowOfTile(int index) const
{
    int sectionIndex = 0;
    const auto* section = sectionOfTile(index, &sectionIndex);
    if (!section)
        return -1;
    return m_headerRows.at(sectionIndex) + 1 + (index - section->firstIndex) / m_columns;
}

int CustomerTenantTileRowModel::columnOfTile(int index) const
{
    int sectionIndex = 0;
    const auto* section = sectionOfTile(index, &sectionIndex);
    return section ? (index - section->firstIndex) % m_columns : -1;
}

// Writes `sectionIndex` only when a section is found. The pointer leads into the page model's own
// list, so it must not be kept past a change of the tenants.
const CustomerTenantSelectionPageModel::TenantSection*
CustomerTenantTileRowModel::sectionOfTile(int index, int* sectionIndex) const
{
    if (!m_pageModel)
        return nullptr;
    const QList<CustomerTenantSelectionPageModel::TenantSection>& sections = m_pageModel->sections();
    // A page has a section per product: two at most.
    for (int i = 0; i < sections.size(); ++i) {
        const auto& section = sections.at(i);
        if (index >= section.firstIndex && index < section.firstIndex + section.tenants.size()) {
            *sectionIndex = i;
            return &section;
        }
    }
    return nullptr;
}

void CustomerTenantTileRowModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    m_headerRows.clear();
    if (m_pageModel) {
        const QList<CustomerTenantSelectionPageModel::TenantSection>& sections = m_pageModel->sections();
        for (int i = 0; i < sections.size(); ++i) {
            // Taken before the header is appended, so the size is the header's own row number.
            m_headerRows.append(int(m_rows.size()));
            m_rows.append(Row{.section = i, .firstTile = -1});
            for (int first = 0; first < sections.at(i).tenants.size(); first += m_columns)
                m_rows.append(Row{.section = i, .firstTile = first});
        }
    }
    endResetModel();
}

} // namespace vandrel
