import QtQuick

// One pressable surface: taps, Enter and Space while enabled.
Rectangle {
    id: surface

    signal activated()

    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (enabled) surface.activated()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (surface.enabled)
                surface.activated()
            event.accepted = true
        }
    }

    TapHandler {
        enabled: surface.enabled
        onTapped: surface.activated()
    }
}
