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

    // The page shown (at start, after a sign-out) or its layout made again: the keyboard goes to
    // the account field, where the user starts, unless a dialog over the page holds it. Left
    // alone it stayed on nothing: the control that had it went with the screen it was on.
    function focusAccountField() {
        const layout = layoutLoader.item
        const field = (layout as LoginDesktopLayout)?.accountField ?? (layout as LoginCompactLayout)?.accountField ?? null
        if (!loginPage.visible || !field || !field.visible || !field.enabled)
            return
        const holder = loginPage.Window.activeFocusItem
        let lost = holder === null
        for (let at = holder; at !== null && !lost; at = at.parent)
            lost = at === loginPage
        for (let at = loginPage; at !== null && !lost; at = at.parent)
            lost = at === holder
        if (lost)
            field.forceActiveFocus(Qt.OtherFocusReason)
    }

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
        onLoaded: focusAccountLater.restart()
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

    // The field takes the keyboard once the layout just loaded is laid out (the next turn).
    Timer {
        id: focusAccountLater

        interval: 0
        onTriggered: loginPage.focusAccountField()
    }
}
