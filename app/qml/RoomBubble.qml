import QtQuick
import Vandrel

// A message's bubble: its skin (the fill and border of mine or someone else's, or bare for a
// body that draws its own card), the quote of a reply, and the body the row's kind calls for.
// It grows with its content up to `maxWidth`.
Item {
    id: bubble

    property bool mine: false
    property bool desktop: true
    property bool agentSender: false
    property bool bare: false
    property real insetX: 14
    property real insetY: 10
    property real maxWidth: 560
    // roomBodyKindName of the body.
    property string bodyKind
    property string bodyText
    property string bodyLabel
    property string bodyDetail
    property string unavailableIcon
    property string unavailableText
    // "", "restricted", "recalled" or "text".
    property string quoteKind
    property string quoteText
    property string quoteKey
    property bool quoteTappable: false
    property string bundleKey
    property var bundleLines: []
    property string bundleFooter
    // An artifact row's card reads the shell's file preview, which a tap opens.
    property string artifactId
    property DesktopFilePreview filePreview

    readonly property real contentMax: Math.max(0, bubble.maxWidth - 2 * bubble.insetX)

    signal quoteTapped()

    implicitWidth: Math.min(bubble.maxWidth,
                            Math.max(quote.visible ? quote.implicitWidth : 0, bubble.bodyImplicitWidth) + 2 * bubble.insetX)
    implicitHeight: content.implicitHeight + 2 * bubble.insetY

    RoomBubbleBackground {
        objectName: "room-bubble-background"
        anchors.fill: parent
        visible: !bubble.bare
        mine: bubble.mine
        radius: 18
        tightRadius: 6
        fillColor: bubble.mine ? (bubble.desktop ? "#f1f1f2" : "#29d97757")
                               : (!bubble.desktop && bubble.agentSender ? "#21d97757" : "#b8ffffff")
        borderColor: bubble.mine ? "#2ed97757" : (!bubble.desktop && bubble.agentSender ? "#2ed97757" : "#121f1d1a")
        borderWidth: bubble.mine && bubble.desktop ? 0 : 1
    }

    Column {
        id: content

        x: bubble.insetX
        y: bubble.insetY
        width: bubble.width - 2 * bubble.insetX
        spacing: 6

        RoomQuoteBlock {
            id: quote

            objectName: bubble.quoteKey
            visible: bubble.quoteKind !== ""
            width: Math.min(implicitWidth, content.width)
            maxWidth: bubble.contentMax
            kind: bubble.quoteKind
            label: bubble.quoteText
            tappable: bubble.quoteTappable
            onActivated: bubble.quoteTapped()
        }

        Text {
            id: textBody

            objectName: "room-message-text"
            visible: bubble.bodyKind === "inlineText"
            width: Math.min(implicitWidth, bubble.contentMax)
            height: visible ? implicitHeight : 0
            text: visible ? bubble.bodyText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#333333"
            lineHeight: bubble.desktop ? 1.55 : 1.5
            font.pixelSize: 14 * Theme.fontScale
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // Every other body is made for the row it shows, and made again when the row changes.
        Loader {
            id: otherBody

            visible: bubble.bodyKind !== "inlineText"
            width: Math.min(implicitWidth, bubble.contentMax)
        }
    }

    readonly property real bodyImplicitWidth: bubble.bodyKind === "inlineText" ? textBody.implicitWidth
                                                                              : otherBody.implicitWidth

    function loadBody() {
        // An artifact's card reads the shell's file preview; without one it stays a placeholder.
        if (bubble.bodyKind === "artifactCard" && bubble.filePreview !== null) {
            otherBody.setSource("DesktopArtifactCard.qml", {
                preview: bubble.filePreview,
                artifactId: bubble.artifactId,
                message: true
            })
            return
        }
        switch (bubble.bodyKind) {
        case "inlineText":
            otherBody.source = ""
            return
        case "restricted":
        case "unsupported":
            otherBody.setSource("RoomBodyLine.qml", {
                icon: bubble.bodyKind === "restricted" ? "lock" : "help",
                label: bubble.bodyKind === "restricted" ? "内容不可见" : "[不支持的消息]"
            })
            return
        case "mediaUnavailable":
            otherBody.setSource("RoomMediaUnavailableBody.qml", {
                icon: bubble.unavailableIcon,
                label: bubble.unavailableText
            })
            return
        case "bundle":
            otherBody.setSource("RoomBundleCard.qml", {
                objectName: bubble.bundleKey,
                lines: bubble.bundleLines,
                footer: bubble.bundleFooter
            })
            return
        default:
            otherBody.setSource("RoomBodyPlaceholder.qml", {
                objectName: "room-body-placeholder",
                maxWidth: bubble.contentMax,
                label: bubble.bodyLabel,
                detail: bubble.bodyDetail,
                icon: bubble.placeholderIcon
            })
            const placeholder = otherBody.item as RoomBodyPlaceholder
            if (placeholder)
                placeholder.maxWidth = Qt.binding(() => bubble.contentMax)
        }
    }

    readonly property string placeholderIcon: {
        switch (bubble.bodyKind) {
        case "markdown":
            return "markdown"
        case "linkCard":
            return "link"
        case "voice":
            return "voice"
        case "image":
            return "image"
        case "video":
            return "video"
        default:
            return "file"
        }
    }

    Component.onCompleted: bubble.loadBody()
    onBodyKindChanged: bubble.loadBody()
    onBodyLabelChanged: if (bubble.bodyKind !== "inlineText") bubble.loadBody()
    onBodyDetailChanged: if (bubble.bodyKind !== "inlineText") bubble.loadBody()
    onUnavailableTextChanged: if (bubble.bodyKind === "mediaUnavailable") bubble.loadBody()
    onBundleKeyChanged: if (bubble.bodyKind === "bundle") bubble.loadBody()
    onBundleLinesChanged: if (bubble.bodyKind === "bundle") bubble.loadBody()
    onBundleFooterChanged: if (bubble.bodyKind === "bundle") bubble.loadBody()
    onArtifactIdChanged: if (bubble.bodyKind === "artifactCard") bubble.loadBody()
    onFilePreviewChanged: if (bubble.bodyKind === "artifactCard") bubble.loadBody()
}
