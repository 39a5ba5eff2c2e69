#pragma once

#include "records/customer/customer_records.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vandrel {

// What the tenant selection page shows, one row per product section (shop diary first, then
// wholesale; a product without tenants has none), each with its tiles. The page keeps no state
// of its own: the home page sets the tenants, the error text and the tenant being selected,
// and listens to selectRequested and signOutRequested.
class CustomerTenantSelectionPageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    // Every tenant offered (the badge counts them all).
    Q_PROPERTY(int tenantCount READ tenantCount NOTIFY tenantsChanged)
    // The badge's text: the count followed by " 个可登录项".
    Q_PROPERTY(QString countText READ countText NOTIFY tenantsChanged)
    // Empty when there is no error to show.
    Q_PROPERTY(QString errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    // The tenant whose selection is in progress; 0 when none is.
    Q_PROPERTY(qint64 selectingTenantId READ selectingTenantIdOrZero NOTIFY selectingTenantIdChanged)
    Q_PROPERTY(bool selecting READ isSelecting NOTIFY selectingTenantIdChanged)
    // The "key" of that tenant's tile; empty when none is. The views compare tiles by it: the
    // QML tools know no 64-bit integer type.
    Q_PROPERTY(QString selectingTenantKey READ selectingTenantKey NOTIFY selectingTenantIdChanged)

public:
    // One product's tiles, in the order the page shows them.
    struct TenantSection {
        CustomerBusinessProduct product;
        QList<CustomerTenant> tenants;
        // Where the section's first tile stands in tilesInOrder().
        int firstIndex = 0;
    };

    enum Role {
        // "dovettaDiary" or "pellumWholesale".
        ProductRole = Qt::UserRole + 1,
        // The product's title.
        TitleRole,
        // How many tiles the section holds.
        CountRole,
        // The tiles, each a map of "index" (for select()), "tenantId", "key", "label",
        // "subtitle", "accessibleName" and "product".
        TilesRole,
    };
    Q_ENUM(Role)

    explicit CustomerTenantSelectionPageModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<CustomerTenant>& tenants() const { return m_tenants; }
    void setTenants(const QList<CustomerTenant>& tenants);
    int tenantCount() const { return int(m_tenants.size()); }
    QString countText() const;

    const QString& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const QString& message);

    const std::optional<qint64>& selectingTenantId() const { return m_selectingTenantId; }
    void setSelectingTenantId(std::optional<qint64> tenantId);
    qint64 selectingTenantIdOrZero() const { return m_selectingTenantId.value_or(0); }
    bool isSelecting() const { return m_selectingTenantId.has_value(); }
    QString selectingTenantKey() const
    {
        return m_selectingTenantId ? customerTenantKey(*m_selectingTenantId) : QString();
    }

    // The tenants in the order the tiles show them (section by section).
    QList<CustomerTenant> tilesInOrder() const;
    const QList<TenantSection>& sections() const { return m_sections; }
    // What the tile at `position` of `section` shows, as a map of "index" (for select()),
    // "tenantId", "key", "label", "subtitle", "accessibleName" and "product".
    static QVariantMap tileData(const TenantSection& section, int position);

    // Asks for the tile at `index` of tilesInOrder(); nothing while a selection is in progress.
    Q_INVOKABLE void select(int index);
    // The sign-out button: always answers.
    Q_INVOKABLE void signOut();

    // "customer-tenant-" followed by the tenant id: a tile's identity across rebuilds.
    static QString customerTenantKey(qint64 tenantId);
    // The tile's second line: "企业编号 " and the enterprise number, preceded by the
    // enterprise name and " · " when there is one other than the label.
    static QString tileSubtitle(const CustomerTenant& tenant);
    // How assistive technology announces the tile: "进入" followed by the label.
    static QString tileAccessibleName(const CustomerTenant& tenant);

Q_SIGNALS:
    void tenantsChanged();
    void errorMessageChanged();
    void selectingTenantIdChanged();
    void selectRequested(const vandrel::CustomerTenant& tenant);
    void signOutRequested();

private:
    void rebuildSections();

    QList<CustomerTenant> m_tenants;
    QList<TenantSection> m_sections;
    QString m_errorMessage;
    std::optional<qint64> m_selectingTenantId;
};

} // namespace vandrel
