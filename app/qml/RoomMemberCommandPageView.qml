import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The frame of the removal and the transfer pages: the bar, the grey notice, the controller's
// message of the last command, the members to choose from and the submit bar (the summary and
// one button, at least 84 × 44).
Rectangle {
    id: page

    property RoomMemberCommandPage pageState
    property string title
    property string notice
    property string buttonText
    property string buttonKey
    property bool danger: false
    property string confirmYes
    property bool confirmClosesOnOutside: true
    // One member is chosen, not several: the rows are radio buttons to a screen reader.
    property bool singleChoice: false

    signal back()

    color: Theme.pageBackground

    Connections {
        target: page.pageState

        function onDone() {
            page.back()
        }
    }

    RoomMemberPageBar {
        id: bar

        width: parent.width
        title: page.title
        onBack: page.back()
    }

    Column {
        id: head

        anchors.top: bar.bottom
        width: parent.width

        Rectangle {
            width: parent.width
            height: noticeText.implicitHeight + 16
            color: Theme.primaryTint

            Text {
                id: noticeText

                x: Theme.spacingL
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 2 * Theme.spacingL
                text: page.notice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: 12 * Theme.fontScale
            }
        }

        Text {
            objectName: "member-page-status"
            visible: page.pageState !== null && page.pageState.statusText !== ""
            x: Theme.spacingL
            topPadding: Theme.spacingS
            bottomPadding: Theme.spacingS
            width: parent.width - 2 * Theme.spacingL
            text: page.pageState ? page.pageState.statusText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 12 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    RoomMemberCommandList {
        id: list

        anchors.top: head.bottom
        anchors.bottom: submitBar.top
        width: parent.width
        pageState: page.pageState
        singleChoice: page.singleChoice
    }

    Rectangle {
        id: submitBar

        anchors.bottom: parent.bottom
        width: parent.width
        height: 44 + 2 * Theme.spacingS + 8
        color: Theme.background

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.divider
        }

        Text {
            objectName: "member-page-summary"
            x: Theme.spacingL
            y: Theme.spacingS + 22 - height / 2
            text: page.pageState ? page.pageState.summary : ""
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: 13 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        PressSurface {
            id: submitButton

            objectName: page.buttonKey
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingL
            y: Theme.spacingS
            width: Math.max(84, submitText.implicitWidth + 2 * Theme.spacingL)
            height: 44
            radius: Theme.radiusM
            enabled: page.pageState !== null && page.pageState.canSubmit
            color: !enabled ? Theme.disabledFill : (page.danger ? Theme.error : Theme.primary)
            Accessible.name: page.buttonText
            onActivated: page.pageState.submit()

            Text {
                id: submitText

                anchors.centerIn: parent
                text: page.buttonText
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14 * Theme.fontScale
                font.weight: Font.Medium
            }
        }
    }

    RoomConfirmDialog {
        parent: page
        keyPrefix: page.buttonKey + "-confirm"
        asking: page.pageState !== null && page.pageState.confirmOpen
        title: page.pageState ? page.pageState.confirmTitle : ""
        text: page.pageState ? page.pageState.confirmText : ""
        yesText: page.confirmYes
        danger: page.danger
        closesOnOutside: page.confirmClosesOnOutside
        // The submit button is greyed while its question stands, so the layer cannot hand the
        // keyboard back to it as it closes; once "取消" has made it usable again it takes it here.
        onAnswered: yes => {
            page.pageState.answerConfirm(yes)
            if (!yes && page.visible && submitButton.enabled)
                submitButton.forceActiveFocus(Qt.PopupFocusReason)
        }
    }

    Component.onDestruction: if (page.pageState) page.pageState.shown = false
}
