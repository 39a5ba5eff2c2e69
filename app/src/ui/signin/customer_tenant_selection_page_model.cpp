#include "ui/signin/customer_tenant_selection_page_model.h"

#include <QVariantMap>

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
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Section& section = m_sections.at(index.row());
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
        for (int i = 0; i < section.tenants.size(); ++i) {
            const CustomerTenant& tenant = section.tenants.at(i);
            tiles.append(QVariantMap{
                {QStringLiteral("index"), section.firstIndex + i},
                {QStringLiteral("tenantId"), tenant.tenantId},
                {QStringLiteral("key"), customerTenantKey(tenant.tenantId)},
                {QStringLiteral("label"), tenant.label()},
                {QStringLiteral("subtitle"), tileSubtitle(tenant)},
                {QStringLiteral("accessibleName"), tileAccessibleName(tenant)},
                {QStringLiteral("product"), customerBusinessProductName(section.product)},
            });
        }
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
    if (tenants == m_tenants)
        return;
    beginResetModel();
    m_tenants = tenants;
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

QList<CustomerTenant> CustomerTenantSelectionPageModel::tilesInOrder() const
{
    QList<CustomerTenant> tiles;
    for (const Section& section : m_sections)
        tiles.append(section.tenants);
    return tiles;
}

void CustomerTenantSelectionPageModel::select(int index)
{
    if (m_selectingTenantId)
        return;
    const QList<CustomerTenant> tiles = tilesInOrder();
    if (index < 0 || index >= tiles.size())
        return;
    Q_EMIT selectRequested(tiles.at(index));
}

void CustomerTenantSelectionPageModel::signOut() { Q_EMIT signOutRequested(); }

QString CustomerTenantSelectionPageModel::customerTenantKey(qint64 tenantId)
{
    return QStringLiteral("customer-tenant-") + QString::number(tenantId);
}

QString CustomerTenantSelectionPageModel::tileSubtitle(const CustomerTenant& tenant)
{
    const QString number = QStringLiteral("企业编号 ") + tenant.enterpriseSn;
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
        Section section{.product = product, .tenants = {}, .firstIndex = next};
        for (const CustomerTenant& tenant : m_tenants) {
            if (tenant.businessProduct() == product)
                section.tenants.append(tenant);
        }
        if (section.tenants.isEmpty())
            continue;
        next += int(section.tenants.size());
        m_sections.append(std::move(section));
    }
}

} // namespace vandrel
