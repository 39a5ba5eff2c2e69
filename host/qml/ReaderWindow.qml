pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import VandrelHost

// The large-text reader: a header bar 52 high with the font buttons and the size between them,
// a line under it, and the text, scrolled vertically, in a column of at most 900 that keeps
// margins of its own in narrow windows. The text is selectable, not editable; copying takes its
// plain characters only. Escape closes the window (the controller sees to it).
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
                KeyNavigation.backtab: body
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
                KeyNavigation.backtab: decrease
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

    // The text: the blocks on the screen, in a column that keeps margins of its own. The
    // text area is what the keyboard, the pointer and screen readers deal with; the list under
    // it only shows.
    Item {
        id: page

        anchors.top: separator.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        ReaderTextArea {
            id: body

            objectName: "reader-text"
            anchors.fill: parent
            model: window.controller.textModel
            view: blocks
            fontSize: window.controller.fontSize
            accessibleName: "放大阅读正文"
            Accessible.role: Accessible.EditableText
            Accessible.name: body.accessibleName
            KeyNavigation.tab: decrease
            KeyNavigation.backtab: increase

            ListView {
                id: blocks

                readonly property real sideInset: window.controller.horizontalInset(width)
                readonly property real endInset: window.controller.verticalInset(width)
                // Whether the view stands at the top of the text, margin included.
                property bool atTop: true

                objectName: "reader-scroller"
                anchors.fill: parent
                clip: true
                model: window.controller.textModel
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick
                keyNavigationEnabled: false
                highlightFollowsCurrentItem: false
                currentIndex: -1
                // A new size keeps the offset, brought within what the text now reaches.
                topMargin: blocks.endInset
                bottomMargin: blocks.endInset
                onContentYChanged: blocks.atTop = blocks.contentY <= blocks.originY - blocks.topMargin + 0.5
                // The margin follows the window's width: a view at the top stays there.
                onTopMarginChanged: {
                    if (blocks.atTop)
                        body.scrollToStart()
                }
                onContentHeightChanged: {
                    const top = blocks.originY - blocks.topMargin
                    const y = window.controller.clampedScroll(blocks.contentY - top,
                                                              blocks.contentHeight + blocks.topMargin + blocks.bottomMargin,
                                                              blocks.height)
                    if (y + top !== blocks.contentY)
                        blocks.contentY = y + top
                }

                ScrollBar.vertical: bar

                delegate: TextEdit {
                    id: block

                    required property int index
                    // Set by the text area: where its cursor stands in this block (-1: not here),
                    // and the height of the block when it is an empty line.
                    property int caretPosition: -1
                    property real emptyLineHeight: 0

                    objectName: "reader-block"
                    width: ListView.view.width
                    height: block.length === 0 && block.emptyLineHeight > 0 ? block.emptyLineHeight : implicitHeight
                    leftPadding: blocks.sideInset
                    rightPadding: blocks.sideInset
                    readOnly: true
                    // The text area takes the pointer and the keys.
                    selectByMouse: false
                    selectByKeyboard: false
                    activeFocusOnPress: false
                    persistentSelection: true
                    textFormat: TextEdit.PlainText
                    // Lines are cut at word boundaries; a run without one still wraps.
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    color: ReaderTheme.text
                    selectionColor: ReaderTheme.selection
                    selectedTextColor: ReaderTheme.text
                    font.pixelSize: window.controller.fontSize
                    Accessible.ignored: true

                    HoverHandler {
                        cursorShape: Qt.IBeamCursor
                    }

                    // The cursor's place, taken again whenever the block is laid out anew.
                    function caretAt(position: int, width: real, padding: real, height: real): rect {
                        return position >= 0 ? block.positionToRectangle(position) : Qt.rect(0, 0, 0, 0)
                    }

                    Rectangle {
                        readonly property rect at: block.caretAt(block.caretPosition, block.width, block.leftPadding,
                                                                 block.contentHeight)

                        objectName: "reader-caret"
                        visible: block.caretPosition >= 0 && body.activeFocus
                        x: at.x
                        y: at.y
                        width: 2
                        height: at.height
                        color: ReaderTheme.text
                    }

                    Component.onCompleted: body.attachBlock(block.index, block)
                    Component.onDestruction: body.detachBlock(block.index, block)
                }
            }
        }

        // Beside the text area, not in it: the area takes the pointer over the text for itself.
        ScrollBar {
            id: bar

            objectName: "reader-scroll-bar"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            policy: ScrollBar.AsNeeded
            Accessible.name: "正文滚动条"
        }

        // Where the keyboard is.
        Rectangle {
            anchors.fill: body
            anchors.margins: 1
            visible: body.activeFocus
            color: "transparent"
            radius: 3
            border.width: ReaderTheme.focusRingWidth
            border.color: ReaderTheme.focusRing
        }
    }

    Connections {
        target: window.controller

        function onTextReplaced() {
            body.scrollToStart()
        }

        function onContentCleared() {
            body.scrollToStart()
        }

        function onPresented() {
            body.forceActiveFocus()
        }
    }
}
