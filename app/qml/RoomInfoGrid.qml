import QtQuick
import QtQuick.Controls.Basic
import Vandrel

// The scrolling grid of the information panel's details; RoomInfoBody gives it its header,
// cells and footer, which find it as their view.
GridView {
    id: body

    property RoomInfoState info

    signal allMembersRequested()
    signal renameRequested()
    signal transferRequested()
    signal removeMembersRequested()
    signal addAgentRequested()

    readonly property real cardX: 16
    readonly property real cardWidth: width - 2 * body.cardX

    objectName: "room-info-body"
    clip: true
    leftMargin: body.cardX
    rightMargin: body.cardX
    cellWidth: body.info ? Math.floor(body.cardWidth / body.info.columns) : 80
    cellHeight: 46 + 7 + 4 + 18 + 8 + 14
    model: body.info ? body.info.tiles : null
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.List
    Accessible.name: body.info ? body.info.heading : ""
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }

    // The footer (the settings card and the danger action) is made before the cells above it:
    // it is moved after them whenever cells are made, so Tab and the screen reader reach the
    // member tiles first.
    function keepFooterLast() {
        FocusChain.placeLast(body.footerItem)
    }

    onFooterItemChanged: body.keepFooterLast()

    // The card behind the grid: a white block drawn cell by cell, with rounded caps above and
    // below (the header and the footer's first piece).
}
