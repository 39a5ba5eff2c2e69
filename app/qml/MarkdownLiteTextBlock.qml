import QtQuick
import Vandrel

// A heading, paragraph or bullet of a MarkdownLite view: its rich text with pointer feedback
// on links, and for a quick-prompt bullet the button that sends its text, set inline 4 px
// after the text's end (on a line of its own when the last line has no room for it). With
// `keyboardStops` the keyboard reaches the text by Tab, to select it with Shift and the arrows
// or Ctrl+A and copy it with Ctrl+C, and then each of its links, which Enter or Space opens.
Item {
    id: textBlock

    property MarkdownLiteModel document
    property int blockIndex: -1
    property bool bullet: false
    // A later piece of a long bullet: indented like its text, without the marker.
    property bool continued: false
    property bool heading: false
    property real blockFontSize: 14
    property int blockWeight: Font.Normal
    property color blockColor: "#202020"
    property string plainText
    // The rich text of the block (the row's html): only a hover or press of one of its own
    // links, or a change of its text, makes it lay out again.
    property string html
    property string promptText
    property bool showsPrompt: false
    property bool promptEnabled: true
    // The text and each of its links are Tab stops.
    property bool keyboardStops: false
    readonly property real pixelSize: textBlock.blockFontSize * Theme.fontScale
    readonly property real naturalWidth: body.x + body.implicitWidth + (textBlock.showsPrompt ? 28 : 0)
    // Where the text ends, read again whenever its layout may have changed.
    readonly property rect textEnd: body.contentHeight >= 0 && body.width >= 0 ? body.positionToRectangle(body.length)
                                                                                : Qt.rect(0, 0, 0, 0)
    readonly property bool promptFitsLine: textBlock.textEnd.x + 4 + 24 <= body.width

    signal promptActivated(string prompt)
    // A secondary click on the text, at (x, y) of `edit`: the view opens its text menu there
    // (one menu serves all its blocks).
    signal textMenuRequested(TextEdit edit, real x, real y)
    // The text or one of its links took the keyboard: a view that scrolls shows it whole.
    signal keyboardFocused(Item item)

    implicitHeight: Math.max(body.height, textBlock.showsPrompt ? prompt.y + prompt.height : 0)

    // Plain text, its baseline set on the one of the body's first line: a rich-text document of
    // its own for each bullet cost as much again as the bullet's text.
    Text {
        id: marker

        objectName: "markdown-bullet-marker"
        visible: textBlock.bullet
        opacity: textBlock.continued ? 0 : 1
        textFormat: Text.PlainText
        text: textBlock.bullet ? "•  " : ""
        font.pixelSize: textBlock.pixelSize
        topPadding: textBlock.bullet && textBlock.document ? textBlock.document.bulletMarkerTop(textBlock.blockIndex, marker.font) : 0
        color: textBlock.blockColor
        Accessible.ignored: true
    }

    TextEdit {
        id: body

        objectName: "markdown-text-body"

        x: textBlock.bullet ? marker.implicitWidth : 0
        width: textBlock.width - body.x
        readOnly: true
        // The text can be selected with the pointer and, once a click or Tab has put the focus
        // in it, with Shift and the arrows or Ctrl+A; Ctrl+C and the context menu copy it, as
        // it shows. The caret shows where the keyboard's selection starts.
        selectByMouse: true
        selectByKeyboard: true
        activeFocusOnPress: true
        activeFocusOnTab: textBlock.keyboardStops
        cursorVisible: body.activeFocus
        selectionColor: Theme.selection
        selectedTextColor: textBlock.blockColor
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        font.pixelSize: textBlock.pixelSize
        font.weight: textBlock.blockWeight
        color: textBlock.blockColor
        text: textBlock.html
        Accessible.role: textBlock.heading ? Accessible.Heading : Accessible.StaticText
        Accessible.name: textBlock.plainText
        onActiveFocusChanged: {
            if (body.activeFocus)
                textBlock.keyboardFocused(body)
        }

        FocusRing {
            anchors.margins: -3
            shown: body.activeFocus
        }

        ExclusiveTapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: eventPoint => textBlock.textMenuRequested(body, eventPoint.position.x, eventPoint.position.y)
        }

        MouseArea {
            id: links

            property string hovering: ""
            property string pressing: ""

            function track(x: real, y: real) {
                const href = body.linkAt(x, y)
                if (href === links.hovering || !textBlock.document)
                    return
                if (links.hovering !== "")
                    textBlock.document.setHovered(links.hovering, false)
                links.hovering = href
                if (href !== "")
                    textBlock.document.setHovered(href, true)
            }

            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            hoverEnabled: textBlock.document !== null && textBlock.document.interactiveLinks
            cursorShape: links.hovering !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
            onEntered: links.track(links.mouseX, links.mouseY)
            onPositionChanged: mouse => links.track(mouse.x, mouse.y)
            onExited: {
                if (links.hovering !== "" && textBlock.document)
                    textBlock.document.setHovered(links.hovering, false)
                links.hovering = ""
            }
            onPressed: mouse => {
                const href = body.linkAt(mouse.x, mouse.y)
                if (href === "" || !textBlock.document) {
                    mouse.accepted = false
                    return
                }
                links.pressing = href
                textBlock.document.setPressed(href)
            }
            onReleased: {
                if (textBlock.document)
                    textBlock.document.setPressed("")
            }
            onCanceled: {
                links.pressing = ""
                if (textBlock.document)
                    textBlock.document.setPressed("")
            }
            onClicked: mouse => {
                const href = body.linkAt(mouse.x, mouse.y)
                if (href !== "" && href === links.pressing && textBlock.document)
                    textBlock.document.activate(href)
                links.pressing = ""
            }
        }
    }

    // A stop for each link, after the text in the Tab order; made again only when the text
    // changes (a hover restyles it and must not take the keyboard from a link).
    Repeater {
        model: textBlock.keyboardStops && textBlock.document && textBlock.plainText !== ""
               ? textBlock.document.blockLinks(textBlock.blockIndex, textBlock.plainText.length) : []

        // Wired here, in the block's own scope, rather than in the delegate, which sees no
        // names of the block.
        onItemAdded: (index, item) => {
            const stop = item as MarkdownLiteLinkStop
            stop.edit = body
            stop.document = textBlock.document
            stop.activeFocusChanged.connect(() => {
                                                if (stop.activeFocus)
                                                    textBlock.keyboardFocused(stop)
                                            })
        }

        MarkdownLiteLinkStop {}
    }

    // Made only for a quick-prompt bullet that shows its button: most blocks have none.
    Loader {
        id: prompt

        active: textBlock.showsPrompt
        x: body.x + (textBlock.promptFitsLine ? textBlock.textEnd.x + 4 : 0)
        y: textBlock.promptFitsLine ? textBlock.textEnd.y + (textBlock.textEnd.height - 24) / 2
                                    : textBlock.textEnd.y + textBlock.textEnd.height
        width: 24
        height: 24

        sourceComponent: MarkdownLiteQuickPromptButton {
            id: button

            readonly property MarkdownLiteTextBlock owner: button.parent ? button.parent.parent as MarkdownLiteTextBlock : null

            objectName: "markdown-quick-prompt-" + button.prompt
            prompt: button.owner ? button.owner.promptText : ""
            shownText: button.owner ? button.owner.plainText : ""
            enabled: button.owner !== null && button.owner.promptEnabled
            onActivated: {
                if (button.owner)
                    button.owner.promptActivated(button.prompt)
            }
        }
    }
}
