import QtQuick
import Vandrel

// The screen at the bottom of the navigator; every other screen is pushed above it. Until
// the home page's own content arrives it is the empty page.
Rectangle {
    objectName: "home-page"
    color: Theme.pageBackground
}
