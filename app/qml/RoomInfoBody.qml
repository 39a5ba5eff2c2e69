import QtQuick
import Vandrel

// The details of the information panel, scrolling as one: the member card (people, agents and
// the action tiles, `columns` to a row, 14 px between rows), the status lines of the last
// management command, the settings card and the danger action.
RoomInfoGrid {
    header: RoomInfoHeader {}

    delegate: RoomInfoCell {}

    footer: RoomInfoFooter {}
}
