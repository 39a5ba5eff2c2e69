pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// A text artifact: in plain mode the whole text, selectable and monospaced, in a vertical
// scroll area; in CSV mode one selectable row per line, built as it scrolls in.
// Reading is ArtifactTextSource's (size, UTF-8 and line limits); the view only shows it.
ArtifactRendererBase {
    id: root

    readonly property bool csv: root.kind === "csv"
    failed: source.phase === "failed"

    Accessible.name: root.fileName

    ArtifactTextSource {
        id: source
        path: root.filePath
        csv: root.csv
    }

    ArtifactPreviewState {
        objectName: "artifact-text-status"
        reducedMotion: root.reducedMotion
        anchors.fill: parent
        visible: source.phase !== "ready"
        phase: source.phase === "failed" ? "failed" : "checking"
    }

    // The selection of the whole text, over every piece.
    ArtifactTextSelection {
        id: textSelection
        objectName: "artifact-text-selection"
        source: source
    }

    // The text as one Tab stop with a name, the focus ring and a text interface for screen
    // readers (the pieces are out of the tree). Ctrl+C, Ctrl+A and the menu's "复制" act on the
    // one selection.
    ArtifactTextArea {
        id: plainArea
        objectName: "artifact-text-content"
        anchors.fill: parent
        visible: source.phase === "ready" && !root.csv
        focus: visible
        source: source
        selection: textSelection
        accessibleName: root.fileName + " 内容"

        Keys.onPressed: event => {
            if (event.matches(StandardKey.Copy)) {
                textSelection.copy()
                event.accepted = true
            } else if (event.matches(StandardKey.SelectAll)) {
                textSelection.selectAll()
                event.accepted = true
            }
        }

        FocusRing {
            shown: plainArea.activeFocus
        }

        // One selectable monospaced text, laid out in pieces of some hundred lines as they
        // scroll in: a block of megabytes would hold the UI thread for seconds. The pointer
        // selects over the pieces as over one text (dragging past an edge scrolls on).
        ListView {
            id: plainList
            objectName: "artifact-text-plain"
            anchors.fill: parent
            clip: true
            model: visible ? source.blocks : null
            topMargin: 18
            bottomMargin: 18
            boundsBehavior: Flickable.StopAtBounds
            interactive: false
            reuseItems: true
            ScrollBar.vertical: ScrollBar {
                id: plainBar
            }

            delegate: ArtifactTextBlock {
                width: ListView.view.width
                selection: textSelection
            }

            function scrollTo(y: real) {
                const top = plainList.originY - plainList.topMargin
                const bottom = plainList.originY + plainList.contentHeight + plainList.bottomMargin - plainList.height
                plainList.contentY = Math.max(top, Math.min(y, Math.max(top, bottom)))
            }

            // Where in the whole text a point of the list stands: the piece under it and the
            // position in that piece; before the first piece the start, past the last the end.
            function offsetAt(x: real, y: real): int {
                const point = plainList.mapToItem(plainList.contentItem, x, Math.max(0, Math.min(y, plainList.height - 1)))
                const item = plainList.itemAt(point.x, point.y) as ArtifactTextBlock
                if (!item) {
                    return point.y < plainList.originY + plainList.topMargin ? 0 : source.textLength()
                }
                const inEdit = plainList.contentItem.mapToItem(item.edit, point.x, point.y)
                return item.blockStart + item.edit.positionAt(inEdit.x, inEdit.y)
            }

            MouseArea {
                id: selecting

                property real lastY: 0

                objectName: "artifact-text-pointer"
                anchors.fill: parent
                anchors.rightMargin: plainBar.width
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.IBeamCursor
                preventStealing: true

                onPressed: mouse => {
                    plainArea.forceActiveFocus()
                    if (mouse.button === Qt.RightButton) {
                        if (textSelection.hasSelection) {
                            copyMenu.x = mouse.x
                            copyMenu.y = mouse.y
                            copyMenu.open()
                        }
                        return
                    }
                    selecting.lastY = mouse.y
                    textSelection.press(plainList.offsetAt(mouse.x, mouse.y))
                }
                onPositionChanged: mouse => {
                    if (!(mouse.buttons & Qt.LeftButton))
                        return
                    selecting.lastY = mouse.y
                    textSelection.extendTo(plainList.offsetAt(mouse.x, mouse.y))
                }
                onReleased: edgeScroll.stop()
                // The wheel and the touchpad scroll as they would the list itself.
                onWheel: wheel => {
                    const delta = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * 60
                    plainList.scrollTo(plainList.contentY - delta)
                }

                // Held past the top or the bottom edge, the list scrolls on and the selection follows.
                Timer {
                    id: edgeScroll

                    interval: 30
                    repeat: true
                    running: selecting.pressed && (selecting.lastY < 16 || selecting.lastY > plainList.height - 16)
                    onTriggered: {
                        plainList.scrollTo(plainList.contentY + (selecting.lastY < 16 ? -24 : 24))
                        textSelection.extendTo(plainList.offsetAt(selecting.mouseX, selecting.lastY))
                    }
                }
            }

            ModalMenu {
                id: copyMenu

                objectName: "artifact-text-renderer-menu"

                MenuItem {
                    text: "复制"
                    onTriggered: textSelection.copy()
                }
            }
        }
    }

    ListView {
        id: csvList
        objectName: "artifact-csv-list"
        anchors.fill: parent
        anchors.margins: 16
        visible: source.phase === "ready" && root.csv
        clip: true
        model: visible ? source.rows : null
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: root.fileName

        delegate: ArtifactCsvRow {
            width: ListView.view.width
        }
    }
}
