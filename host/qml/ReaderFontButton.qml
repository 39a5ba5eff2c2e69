import QtQuick
import QtQuick.Controls.Basic
import VandrelHost

// One of the reader's two font buttons: 44 × 34, a rounded bordered push button whose title
// takes the accent colour, with the tooltip and the accessible name that say what it does.
Rectangle {
    id: button

    property string title
    property string label

    signal activated()

    implicitWidth: 44
    implicitHeight: 34
    radius: 6
    color: !enabled ? ReaderTheme.background
                    : (tap.pressed ? Qt.darker(ReaderTheme.background, 1.08)
                                   : (hover.hovered ? Qt.darker(ReaderTheme.background, 1.03) : "white"))
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? ReaderTheme.accent : ReaderTheme.separator
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.onPressAction: if (button.enabled) button.activated()

    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: button.label

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (button.enabled)
                button.activated()
            event.accepted = true
        }
    }

    HoverHandler {
        id: hover
    }

    // Takes the press outright, as every control of the views.
    TapHandler {
        id: tap

        gesturePolicy: TapHandler.ReleaseWithinBounds

        enabled: button.enabled
        onTapped: button.activated()
    }

    Text {
        anchors.centerIn: parent
        text: button.title
        textFormat: Text.PlainText
        color: button.enabled ? ReaderTheme.accent : ReaderTheme.separator
        font.pixelSize: ReaderTheme.buttonFontSize
        font.weight: Font.DemiBold
    }
}
