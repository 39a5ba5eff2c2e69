import QtQuick
import QtQuick.Controls.Basic
import VandrelHost

// The large-text reader: a header bar 52 high with the font buttons and the size between them,
// a line under it, and the text, scrolled vertically, in a column of at most 900 that keeps
// margins of its own in narrow windows. The text is selectable, not editable; copying takes its
// plain characters only.
Window {
    id: window

    required property LargeTextReaderWindowController controller

    title: "放大阅读"
    minimumWidth: 420
    minimumHeight: 300
    color: ReaderTheme.background

    Rectangle {
        id: header

        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 52
        color: ReaderTheme.background

        Row {
            anchors.centerIn: parent
            spacing: 9

            ReaderFontButton {
                id: decrease

                objectName: "reader-decrease-font"
                anchors.verticalCenter: parent.verticalCenter
                title: "A\u2212"
                label: "减小字号"
                enabled: window.controller.canDecreaseFontSize
                KeyNavigation.tab: increase
                onActivated: window.controller.decreaseFontSize()
            }

            Text {
                objectName: "reader-font-size"
                anchors.verticalCenter: parent.verticalCenter
                width: 54
                horizontalAlignment: Text.AlignHCenter
                text: window.controller.fontSizeText
                textFormat: Text.PlainText
                color: ReaderTheme.secondaryText
                font.pixelSize: ReaderTheme.labelFontSize
                Accessible.role: Accessible.StaticText
                Accessible.name: window.controller.fontSizeAccessibleName
            }

            ReaderFontButton {
                id: increase

                objectName: "reader-increase-font"
                anchors.verticalCenter: parent.verticalCenter
                title: "A+"
                label: "增大字号"
                enabled: window.controller.canIncreaseFontSize
                KeyNavigation.tab: body
                onActivated: window.controller.increaseFontSize()
            }
        }
    }

    Rectangle {
        id: separator

        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: ReaderTheme.separator
    }

    Flickable {
        id: scroller

        objectName: "reader-scroller"
        anchors.top: separator.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: body.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        // A new size keeps the offset, brought within what the text now reaches.
        onContentHeightChanged: contentY = window.controller.clampedScroll(contentY, contentHeight, height)

        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        TextEdit {
            id: body

            objectName: "reader-text"
            width: scroller.width
            height: Math.max(implicitHeight, scroller.height)
            leftPadding: window.controller.horizontalInset(scroller.width)
            rightPadding: leftPadding
            topPadding: window.controller.verticalInset(scroller.width)
            bottomPadding: topPadding
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            persistentSelection: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            color: ReaderTheme.text
            selectionColor: Qt.rgba(ReaderTheme.accent.r, ReaderTheme.accent.g, ReaderTheme.accent.b, 0.3)
            selectedTextColor: ReaderTheme.text
            font.pixelSize: window.controller.fontSize
            activeFocusOnTab: true
            KeyNavigation.tab: decrease
            Accessible.name: "放大阅读正文"

            Keys.onPressed: event => {
                if (event.matches(StandardKey.Copy)) {
                    window.controller.copyPlainText(body.selectionStart, body.selectionEnd)
                    event.accepted = true
                }
            }

            Component.onCompleted: window.controller.attachTextDocument(body.textDocument)
        }
    }

    Connections {
        target: window.controller

        function onTextReplaced() {
            body.select(0, 0)
            scroller.contentX = 0
            scroller.contentY = 0
        }

        function onContentCleared() {
            body.select(0, 0)
            scroller.contentX = 0
            scroller.contentY = 0
        }

        function onPresented() {
            body.forceActiveFocus()
        }
    }
}
