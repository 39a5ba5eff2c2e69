import QtQuick

// One pressable surface: taps, Enter and Space while enabled, and the focus ring while it has
// the keyboard focus.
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

    FocusRing {
        radius: surface.radius
        shown: surface.activeFocus
    }

    // The press is taken outright, not watched: a watching handler lets it travel on to whatever
    // lies beneath, even under a modal popup, and a click on a dialog's button then also
    // tapped the row behind the dialog.
    ExclusiveTapHandler {
        enabled: surface.enabled
        onTapped: surface.activated()
    }
}
