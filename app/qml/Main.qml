import QtQuick

Rectangle {
    color: "#F6F4F1"
}
