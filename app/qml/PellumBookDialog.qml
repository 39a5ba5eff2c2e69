import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vandrel

// The choice of the Pellum account book to enter when the account may enter several. Only
// an option or "取消" (Esc as well) closes it: a tap outside does nothing. The books come from
// `dialogs`, which the sign-in step asks.
ModalLayer {
    id: dialog

    property HomeDialogs dialogs: null

    readonly property int optionHeight: Theme.hitTarget + Theme.spacingXs

    objectName: "pellum-book-dialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(Theme.dialogMaxWidth, (parent ? parent.width : Theme.dialogMaxWidth) - 2 * Theme.spacingXl)
    padding: Theme.spacingXl
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: dialogs !== null && dialogs.bookChoiceOpen

    T.Overlay.modal: Rectangle {
        objectName: "pellum-book-dialog-scrim"
        color: Theme.scrim
    }

    background: Rectangle {
        objectName: "pellum-book-dialog-surface"
        radius: Theme.radiusL
        color: Theme.background
    }

    contentItem: Column {
        spacing: Theme.spacingM
        focus: true

        Keys.onEscapePressed: dialog.dialogs.cancelBookChoice()

        Text {
            objectName: "pellum-book-dialog-title"
            width: parent.width
            text: "选择Pellum账套"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 18 * Theme.fontScale
            font.weight: Font.Bold
        }

        Flickable {
            width: parent.width
            // Long lists scroll inside the dialog rather than push it off the window.
            height: Math.min(contentHeight,
                             Math.max(dialog.optionHeight,
                                      (dialog.parent ? dialog.parent.height : 600) - 2 * Theme.spacingXl - 160))
            contentWidth: width
            contentHeight: contentItem.childrenRect.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            // The popup builds its content when it first opens; an id in it would build it at
            // once, so the option rows are a component of their own.
            PellumBookOptionColumn {
                width: parent.width
                spacing: Theme.spacingXs
                dialogs: dialog.dialogs
                optionHeight: dialog.optionHeight

                Repeater {
                    model: dialog.dialogs ? dialog.dialogs.bookOptions : []

                    delegate: BookOption {}
                }
            }
        }

        Item {
            width: parent.width
            height: Theme.spacingXs
        }

        HomeActionButton {
            objectName: "pellum-book-dialog-cancel"
            anchors.right: parent.right
            text: "取消"
            onActivated: dialog.dialogs.cancelBookChoice()
        }
    }

    // One book: pressing it chooses it.
    component BookOption: Rectangle {
        id: option

        required property var modelData
        // The column the repeater puts the option in carries what it needs:
        // the delegate cannot name the dialog.
        readonly property PellumBookOptionColumn column: option.parent as PellumBookOptionColumn

        function choose() {
            if (option.column && option.column.dialogs)
                option.column.dialogs.chooseBook(option.modelData.index)
        }

        objectName: modelData.key
        width: option.column ? option.column.width : 0
        height: option.column ? option.column.optionHeight : 0
        radius: Theme.radiusS
        color: optionHover.hovered ? Theme.hoverFill : Theme.background
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.primary : Theme.outline
        activeFocusOnTab: true

        Accessible.role: Accessible.Button
        Accessible.name: modelData.label
        Accessible.onPressAction: option.choose()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    || event.key === Qt.Key_Space) {
                option.choose()
                event.accepted = true
            }
        }

        HoverHandler {
            id: optionHover
            cursorShape: Qt.PointingHandCursor
        }

        ExclusiveTapHandler {
            onTapped: option.choose()
        }

        Text {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingL
            anchors.right: chevron.left
            anchors.rightMargin: Theme.spacingS
            anchors.verticalCenter: parent.verticalCenter
            text: option.modelData.label
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 15 * Theme.fontScale
            font.weight: Font.Medium
            elide: Text.ElideRight
        }

        LineIcon {
            id: chevron

            objectName: "pellum-book-chevron"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingM
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.iconS
            height: Theme.iconS
            kind: "chevronRight"
            color: Theme.textSecondary
        }
    }
}
