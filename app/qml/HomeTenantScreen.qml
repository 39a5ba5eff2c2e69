import QtQuick
import Vandrel

// The garment tenant choice of the home page, loaded by its address (see HomePage.qml).
CustomerTenantSelectionPage {
    property HomePageState home

    objectName: "home-tenant-page"
    pageModel: home ? home.tenantPage : null
}
