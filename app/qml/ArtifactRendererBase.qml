import QtQuick

// What every artifact renderer takes and tells: the local file, its name, the renderer kind
// it was chosen for, whether it gave up on the file, and whether its spinners stand still.
Item {
    property string filePath
    property string fileName
    property string kind
    property bool failed: false
    property bool reducedMotion: false
}
