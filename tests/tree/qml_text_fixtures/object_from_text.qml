import QtQuick

// A view made at run time from text the check never reads.
Item {
    id: root

    Component.onCompleted: Qt.createQmlObject("import QtQuick; Text { text: '<b>x</b>' }", root)
}
