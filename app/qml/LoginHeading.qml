import QtQuick
import Vandrel

// The sign-in title and the subtitle that names how the chosen business signs in.
Column {
    id: heading

    required property LoginPageModel model
    property int alignment: Text.AlignLeft

    spacing: Theme.spacingS

    Text {
        width: parent.width
        horizontalAlignment: parent.alignment
        text: "登录VandrelAI"
        textFormat: Text.PlainText
        color: Theme.textPrimary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        font.pixelSize: 26 * Theme.fontScale
        font.weight: Font.Bold
    }

    Text {
        objectName: "login-subtitle"
        width: parent.width
        horizontalAlignment: parent.alignment
        text: heading.model.subtitle
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 14 * Theme.fontScale
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
