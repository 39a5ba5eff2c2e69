/*
 * Groups a flat list of tenants into one model row per product and gives each row's tenants to the
 * view as a list of tile maps. setTenants() stores the list and rebuildSections() derives
 * m_sections from it, which the rows, the tiles and select() then read. Tile indexes run on across
 * the sections, and select() maps such an index back to its tenant. Selecting and signing out only
 * emit signals; the error text and the id being selected are set from outside.
 */
#include "ui/signin/customer_tenant_selection_page_model.h"

#include <QVariantMap>

#include <utility>

namespace vandrel {

namespace {

// The sections' order on the page: the shop diary first, then wholesale.
constexpr std::array<CustomerBusinessProduct, 2> kTenantPageSectionOrder = {
    CustomerBusinessProduct::dovettaDiary, CustomerBusinessProduct::pellumWholesale};

} // namespace

CustomerTenantSelectionPageModel::CustomerTenantSelectionPageModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int CustomerTenantSelectionPageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_sections.size());
}

QVariant CustomerTenantSelectionPageModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid, out-of-range and foreign indexes, so the row can be used with at()
    // below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TenantSection& section = m_sections.at(index.row());
    switch (role) {
    case ProductRole:
        return customerBusinessProductName(section.product);
    case TitleRole:
    case Qt::DisplayRole:
        return customerBusinessProductTitle(section.product);
    case CountRole:
        return int(section.tenants.size());
    case TilesRole: {
        QVariantList tiles;
        tiles.reserve(section.tenants.size());
        for (int i = 0; i < section.tenants.size(); ++i)
            tiles.append(tileData(section, i));
        return tiles;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> CustomerTenantSelectionPageModel::roleNames() const
{
    return {{ProductRole, "product"}, {TitleRole, "title"}, {CountRole, "count"}, {TilesRole, "tiles"}};
}

void CustomerTenantSelectionPageModel::setTenants(const QList<CustomerTenant>& tenants)
{
    // An equal list causes no reset, so the view keeps its delegates.
    if (tenants == m_tenants)
        return;
    beginResetModel();
    m_tenants = tenants;
    // Must stay between begin and end of the reset, because it changes what rowCount() answers.
    rebuildSections();
    endResetModel();
    Q_EMIT tenantsChanged();
}

QString CustomerTenantSelectionPageModel::countText() const
{
    return QString::number(m_tenants.size()) + QStringLiteral(" 个可登录项");
}

void CustomerTenantSelectionPageModel::setErrorMessage(const QString& message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void CustomerTenantSelectionPageModel::setSelectingTenantId(std::optional<qint64> tenantId)
{
    if (tenantId == m_selectingTenantId)
        return;
    m_selectingTenantId = tenantId;
    Q_EMIT selectingTenantIdChanged();
}

// Position i in this list is the tile whose `index` is i, since the sections follow one another
// without gaps.
QList<CustomerTenant> CustomerTenantSelectionPageModel::tilesInOrder() const
{
    QList<CustomerTenant> tiles;
    tiles.reserve(m_tenants.size());
    for (const TenantSection& section : m_sections)
        tiles.append(section.tenants);
    return tiles;
}

QVariantMap CustomerTenantSelectionPageModel::tileData(const TenantSection& section, int position)
{
    const CustomerTenant& tenant = section.tenants.at(position);
    return QVariantMap{
        {QStringLiteral("index"), section.firstIndex + position},
        {QStringLiteral("tenantId"), tenant.tenantId},
        {QStringLiteral("key"), customerTenantKey(tenant.tenantId)},
        {QStringLiteral("label"), tenant.label()},
        {QStringLiteral("subtitle"), tileSubtitle(tenant)},
        {QStringLiteral("accessibleName"), tileAccessibleName(tenant)},
        {QStringLiteral("product"), customerBusinessProductName(section.product)},
    };
}

void CustomerTenantSelectionPageModel::select(int index)
{
    // Ignores further choices while one is under way. This method does not set the id itself:
    // whoever handles selectRequested must call setSelectingTenantId(), and clear it again to
    // allow another choice.
    if (m_selectingTenantId)
        return;
    for (const TenantSection& section : std::as_const(m_sections)) {
        // With sections of 3 and 2 tenants, firstIndex is 0 and 3: index 4 gives position 4 in the
        // first, which is out of range, then 1 in the second. Index -1 or 5 fits neither and emits
        // nothing.
        const int position = index - section.firstIndex;
        if (position >= 0 && position < section.tenants.size()) {
            Q_EMIT selectRequested(section.tenants.at(position));
            return;
        }
    }
}

void CustomerTenantSelectionPageModel::signOut() { Q_EMIT signOutRequested(); }

QString CustomerTenantSelectionPageModel::customerTenantKey(qint64 tenantId)
{
    return QStringLiteral("customer-tenant-") + QString::number(tenantId);
}

QString CustomerTenantSelectionPageModel::tileSubtitle(const CustomerTenant& tenant)
{
    const QString number = QStringLiteral("企业编号 ") + tenant.enterpriseSn;
    // The name is left out when it is absent or would only repeat the tile's label.
    if (!tenant.snName || *tenant.snName == tenant.label())
        return number;
    return *tenant.snName + QStringLiteral(" · ") + number;
}

QString CustomerTenantSelectionPageModel::tileAccessibleName(const CustomerTenant& tenant)
{
    return QStringLiteral("进入") + tenant.label();
}

void CustomerTenantSelectionPageModel::rebuildSections()
{
    m_sections.clear();
    int next = 0;
    for (const CustomerBusinessProduct product : kTenantPageSectionOrder) {
        TenantSection section{.product = product, .tenants = {}, .firstIndex = next};
        // Tenants keep the order of the given list within their section.
        for (const CustomerTenant& tenant : m_tenants) {
            if (tenant.businessProduct() == product)
                section.tenants.append(tenant);
        }
        // An empty section gets no row and leaves `next` as it was: with no tenants of the first
        // product, the second section starts at 0.
        if (section.tenants.isEmpty())
            continue;
        // Has to come before the move below, which takes the tenants out of `section`.
        next += int(section.tenants.size());
        m_sections.append(std::move(section));
    }
}

} // namespace vandrel
