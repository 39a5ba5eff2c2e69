import QtQuick

// What every artifact renderer takes and tells: the local file, its name, the renderer kind
// it was chosen for, and whether it gave up on the file.
Item {
    property string filePath
    property string fileName
    property string kind
    property bool failed: false
}
