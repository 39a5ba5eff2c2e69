import QtQuick
import Vandrel

// An AI agent's avatar: its picture, or the glyph square of its runtime kind. The default look
// casts a soft accent shadow from 30 pixels up; a painted item cannot draw past its own box, so
// the shadow is a separate item under the face.
Item {
    id: root

    // The agent's runtime kind, compared exactly ("codex", "kimi", "pi", "grok" or another).
    property string kind
    property string avatarUrl

    implicitWidth: 40
    implicitHeight: 40
    Accessible.role: Accessible.Graphic
    Accessible.name: "智能体头像"

    GlassShadow {
        id: shadow

        objectName: "agent-avatar-shadow"
        visible: face.castsShadow && face.shape === "glyph"
        x: -shadow.extent
        y: -shadow.extent
        width: root.width + 2 * shadow.extent
        height: root.height + 2 * shadow.extent
        color: Qt.rgba(0xD9 / 255, 0x77 / 255, 0x57 / 255, 0.35)
        blurRadius: 12
        offsetX: 0
        offsetY: 4
        radius: 0.31 * root.width
    }

    AgentAvatarFace {
        id: face

        objectName: "agent-avatar-face"
        anchors.fill: parent
        kind: root.kind
        avatarUrl: root.avatarUrl
    }
}
