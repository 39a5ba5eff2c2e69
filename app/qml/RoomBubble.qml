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
    // The bundle card opens the record's viewer.
    property bool bundleOpenable: false
    // The link card's link and host.
    property string linkText
    property string linkHost
    // The text body's runs (roomInlineRunsValue), of the part of the text the row shows.
    property var inlineRuns: []
    // The part of an agent's markdown the row shows; whether the row shows only a part of the
    // text, and whether the whole of it opens in the reader window.
    property string shownText
    property bool textCut: false
    property bool readerOffered: false
    // The agent's text came decoded from its envelope (bare links become links), and whether
    // links react at all (not while messages are being selected).
    property bool agentText: false
    property bool linksInteractive: true
    // A function (url, kind) giving false for a markdown link that must not react.
    property var markdownLinkFilter: null
    // The file, image and voice bodies: the page's media context and the row's media body.
    property RoomMediaContext media: null
    property var mediaBody: ({})
    property bool reducedMotion: false
    // An artifact row's card reads the shell's file preview, which a tap opens.
    property string artifactId
    property DesktopFilePreview filePreview

    readonly property real contentMax: Math.max(0, bubble.maxWidth - 2 * bubble.insetX)

    signal quoteTapped()
    signal bundleOpenRequested()
    signal linkOpenRequested()
    signal linkCopyRequested()
    // A bare link of the text ({text, start, end, url}) was tapped.
    signal inlineLinkTapped(var link)
    // A link of the agent's markdown text was tapped.
    signal markdownLinkTapped(string url, string kind)
    // The whole of a text the row shows only a part of was asked for.
    signal readerRequested()

    implicitWidth: Math.min(bubble.maxWidth,
                            Math.max(quote.visible ? quote.naturalWidth : 0, bubble.bodyImplicitWidth,
                                     cutNotice.visible ? cutNotice.naturalWidth : 0) + 2 * bubble.insetX)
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

        // The quote and the cut text's notice are made the first time this bubble shows one
        // and kept while its row's view is reused: most messages have neither.
        Loader {
            id: quote

            readonly property bool shown: bubble.quoteKind !== ""
            property bool made: false
            readonly property real naturalWidth: quote.item ? (quote.item as RoomQuoteBlock).implicitWidth : 0

            onShownChanged: if (quote.shown) quote.made = true
            Component.onCompleted: if (quote.shown) quote.made = true

            active: quote.made
            visible: quote.shown
            width: Math.min(quote.naturalWidth, content.width)

            sourceComponent: RoomQuoteBlock {}
            onLoaded: {
                const block = quote.item as RoomQuoteBlock
                block.objectName = Qt.binding(() => bubble.quoteKey)
                block.maxWidth = Qt.binding(() => bubble.contentMax)
                block.kind = Qt.binding(() => bubble.quoteKind)
                block.label = Qt.binding(() => bubble.quoteText)
                block.tappable = Qt.binding(() => bubble.quoteTappable)
                block.activated.connect(bubble.quoteTapped)
            }
        }

        RoomInlineText {
            id: textBody

            objectName: "room-message-text"
            visible: bubble.bodyKind === "inlineText"
            width: Math.min(implicitWidth, bubble.contentMax)
            height: visible ? implicitHeight : 0
            pieces: visible ? bubble.inlineRuns : []
            maxWidth: bubble.contentMax
            lineHeight: bubble.desktop ? 1.55 : 1.5
            onLinkTapped: link => bubble.inlineLinkTapped(link)
        }

        // Every other body is made for the row it shows, and made again when the row changes.
        Loader {
            id: otherBody

            visible: bubble.bodyKind !== "inlineText"
            width: Math.min(implicitWidth, bubble.contentMax)
        }

        Loader {
            id: cutNotice

            property bool made: false
            readonly property real naturalWidth: cutNotice.item ? (cutNotice.item as RoomTextCutNotice).implicitWidth : 0

            Component.onCompleted: if (bubble.textCut) cutNotice.made = true

            active: cutNotice.made
            visible: bubble.textCut
            width: Math.min(cutNotice.naturalWidth, bubble.contentMax)
            height: visible && cutNotice.item ? (cutNotice.item as RoomTextCutNotice).implicitHeight : 0

            sourceComponent: RoomTextCutNotice {
                objectName: "room-text-cut-notice"
            }
            onLoaded: {
                const notice = cutNotice.item as RoomTextCutNotice
                notice.readerOffered = Qt.binding(() => bubble.readerOffered)
                notice.readerRequested.connect(bubble.readerRequested)
            }
        }
    }

    readonly property real bodyImplicitWidth: bubble.bodyKind === "inlineText" ? textBody.implicitWidth
                                                                              : otherBody.implicitWidth

    // The kind the loaded body was made for: between a change of the row's kind and the new
    // body, the body's own properties must not be bound on the old one.
    property string loadedKind: ""

    function loadBody() {
        bubble.loadedKind = ""
        bubble.makeBody()
        bubble.loadedKind = bubble.bodyKind
    }

    function makeBody() {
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
        case "linkCard": {
            otherBody.setSource("ImLinkCard.qml", {
                linkText: bubble.linkText,
                host: bubble.linkHost,
                availableWidth: bubble.contentMax
            })
            const card = otherBody.item as ImLinkCard
            if (card) {
                card.availableWidth = Qt.binding(() => bubble.contentMax)
                card.openRequested.connect(bubble.linkOpenRequested)
                card.copyRequested.connect(bubble.linkCopyRequested)
            }
            return
        }
        case "fileCard":
        case "image":
        case "voice":
        case "video":
            bubble.loadMediaBody()
            return
        case "markdown": {
            otherBody.setSource("RoomMarkdownBody.qml", {
                objectName: "room-markdown-body",
                text: bubble.shownText,
                maxWidth: bubble.contentMax,
                lineHeight: bubble.desktop ? 1.55 : 1.5,
                linkifyBareUrls: bubble.agentText,
                interactiveLinks: bubble.linksInteractive && bubble.agentText,
                acceptsLink: bubble.markdownLinkFilter
            })
            const markdown = otherBody.item as RoomMarkdownBody
            if (markdown) {
                markdown.text = Qt.binding(() => bubble.shownText)
                markdown.maxWidth = Qt.binding(() => bubble.contentMax)
                markdown.linkifyBareUrls = Qt.binding(() => bubble.agentText)
                markdown.interactiveLinks = Qt.binding(() => bubble.linksInteractive && bubble.agentText)
                markdown.linkTapped.connect(bubble.markdownLinkTapped)
            }
            return
        }
        case "bundle":
            otherBody.setSource("RoomBundleCard.qml", {
                objectName: bubble.bundleKey,
                lines: bubble.bundleLines,
                footer: bubble.bundleFooter,
                openable: bubble.bundleOpenable
            })
            const bundleCard = otherBody.item as RoomBundleCard
            if (bundleCard)
                bundleCard.activated.connect(bubble.bundleOpenRequested)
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

    // The media bodies follow the row's changes without being made again.
    readonly property bool mediaBodyShown: bubble.bodyKind === "fileCard" || bubble.bodyKind === "image"
                                           || bubble.bodyKind === "voice" || bubble.bodyKind === "video"

    function loadMediaBody() {
        const source = bubble.bodyKind === "fileCard" ? "RoomFileCard.qml"
                     : bubble.bodyKind === "image" ? "RoomImageBubble.qml"
                     : bubble.bodyKind === "video" ? "RoomVideoCard.qml" : "RoomVoiceBubble.qml"
        const values = { media: bubble.media, body: bubble.mediaBody }
        if (bubble.bodyKind === "video") {
            values.maxWidth = bubble.contentMax
            values.reducedMotion = bubble.reducedMotion
        }
        if (bubble.bodyKind === "voice") {
            values.mine = bubble.mine
            values.desktop = bubble.desktop
            values.reducedMotion = bubble.reducedMotion
            values.maxWidth = bubble.contentMax
        }
        otherBody.setSource(source, values)
    }

    // The media body's own properties follow the row. The binding's target is the body only
    // while it is the one made for the row's kind: a Binding checks its property on any target it
    // is given, even while its `when` is false, and the other bodies have none of these. It reads
    // the kind the body was made for, not `mediaBodyShown`, which can still tell of the row's
    // previous kind while the new body is made.
    readonly property QtObject mediaItem: bubble.loadedKind === bubble.bodyKind
                                      && (bubble.loadedKind === "fileCard" || bubble.loadedKind === "image"
                                          || bubble.loadedKind === "voice" || bubble.loadedKind === "video")
                                      ? otherBody.item : null
    readonly property QtObject sizedMediaItem: bubble.loadedKind === "voice" || bubble.loadedKind === "video"
                                           ? bubble.mediaItem : null
    readonly property QtObject voiceItem: bubble.loadedKind === "voice" ? bubble.mediaItem : null

    Binding {
        when: bubble.mediaItem !== null
        target: bubble.mediaItem
        property: "body"
        value: bubble.mediaBody
    }

    Binding {
        when: bubble.mediaItem !== null
        target: bubble.mediaItem
        property: "media"
        value: bubble.media
    }

    Binding {
        when: bubble.voiceItem !== null
        target: bubble.voiceItem
        property: "mine"
        value: bubble.mine
    }

    Binding {
        when: bubble.sizedMediaItem !== null
        target: bubble.sizedMediaItem
        property: "maxWidth"
        value: bubble.contentMax
    }

    Component.onCompleted: bubble.loadBody()
    onTextCutChanged: if (bubble.textCut) cutNotice.made = true
    onBodyKindChanged: bubble.loadBody()
    onBodyLabelChanged: if (bubble.bodyKind !== "inlineText") bubble.loadBody()
    onBodyDetailChanged: if (bubble.bodyKind !== "inlineText") bubble.loadBody()
    onUnavailableTextChanged: if (bubble.bodyKind === "mediaUnavailable") bubble.loadBody()
    onBundleKeyChanged: if (bubble.bodyKind === "bundle") bubble.loadBody()
    onBundleLinesChanged: if (bubble.bodyKind === "bundle") bubble.loadBody()
    onBundleFooterChanged: if (bubble.bodyKind === "bundle") bubble.loadBody()
    onBundleOpenableChanged: if (bubble.bodyKind === "bundle") bubble.loadBody()
    onLinkTextChanged: if (bubble.bodyKind === "linkCard") bubble.loadBody()
    onLinkHostChanged: if (bubble.bodyKind === "linkCard") bubble.loadBody()
    onArtifactIdChanged: if (bubble.bodyKind === "artifactCard") bubble.loadBody()
    onFilePreviewChanged: if (bubble.bodyKind === "artifactCard") bubble.loadBody()
}
