import QtQuick
import Vandrel

// The sign-in screen. Everything it shows and every request it makes go through `pageModel`,
// which the home page configures; the page keeps only what belongs to the view (focus, the
// layout). From 900 wide the brand column stands beside the form; below, the form sits on a
// glass panel over the ambient background.
Rectangle {
    id: loginPage

    objectName: "login-page"

    property LoginPageModel pageModel: null

    readonly property int maxFormWidth: 440
    readonly property bool desktop: pageModel ? pageModel.usesDesktopLayout(width) : true

    color: Theme.pageBackground

    // The layout is made with the model and the form width it requires, and made again for a
    // new model or when the page crosses into the other layout.
    Loader {
        id: layoutLoader

        readonly property url layout: loginPage.desktop ? Qt.resolvedUrl("LoginDesktopLayout.qml")
                                                        : Qt.resolvedUrl("LoginCompactLayout.qml")

        function reload() {
            if (loginPage.pageModel === null) {
                layoutLoader.source = ""
                return
            }
            layoutLoader.setSource(layoutLoader.layout, {
                                       "model": loginPage.pageModel,
                                       "maxFormWidth": loginPage.maxFormWidth
                                   })
        }

        objectName: "login-layout-loader"
        anchors.fill: parent
        onLayoutChanged: layoutLoader.reload()
        Component.onCompleted: layoutLoader.reload()

        Connections {
            target: loginPage

            function onPageModelChanged() {
                layoutLoader.reload()
            }
        }
    }

    Rectangle {
        objectName: "login-notice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingXl
        width: Math.min(parent.width - 2 * Theme.spacingXl, noticeText.implicitWidth + 2 * Theme.spacingL)
        height: noticeText.implicitHeight + 2 * Theme.spacingM
        radius: Theme.radiusS
        color: Theme.textPrimary
        visible: loginPage.pageModel !== null && loginPage.pageModel.notice !== ""

        Text {
            id: noticeText

            anchors.centerIn: parent
            width: parent.width - 2 * Theme.spacingL
            horizontalAlignment: Text.AlignHCenter
            text: loginPage.pageModel ? loginPage.pageModel.notice : ""
            textFormat: Text.PlainText
            color: Theme.onPrimary
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            font.pixelSize: 14 * Theme.fontScale
            wrapMode: Text.Wrap
        }
    }

    LoginTakeoverDialog {
        model: loginPage.pageModel
    }
}
