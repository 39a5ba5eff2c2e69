#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

namespace vandrel {

// The drawing rules of room, person and agent avatars, apart from any item, so that every list
// draws the same person the same way.

// Corner radius of a room or person avatar and of an agent avatar, as a share of the side.
inline constexpr qreal kRoomAvatarCornerShare = 0.22;
inline constexpr qreal kAgentAvatarCornerShare = 0.31;
// A group grid shows at most this many tiles.
inline constexpr int kAvatarGridMaxTiles = 9;

// The light face of initials, group symbols and grids, its 1-pixel border and the dark glyph.
QColor avatarLightFace();
QColor avatarLightBorder();
QColor avatarDarkGlyph();
// The face of an agent tile's fallback and the deep end of the agent gradient.
QColor avatarAgentTileFace();

// How many tiles each row of a grid holds, top to bottom: 0 or 1 → 1; 2 → 2; 3 → 1, 2;
// 4 → 2, 2; 5 → 2, 3; 6 → 3, 3; 7 → 1, 3, 3; 8 → 2, 3, 3; 9 or more → 3, 3, 3.
QList<int> avatarTileRows(int count);
// Where each of the first min(count, 9) tiles stands in a grid of side `size`: squares of
// (size − (M − 1)) / M for the widest row M, 1 pixel apart, each row and the block centred.
QList<QRectF> avatarTileRects(qreal size, int count);

// The colour of a tile labelled `label`: a running sum of its code points (an unpaired
// surrogate counts as its own value) modulo 100000, then entry (sum mod 6) of the palette.
QColor avatarTileColour(const QString& label);
// The first code point of `text` trimmed (a whole surrogate pair), or "#" when nothing is left.
QString avatarInitial(const QString& text);

// How an agent of a runtime kind is drawn without its picture.
struct AgentGlyphLook {
    QString glyph;
    QColor glyphColour;
    int weight = 400;
    bool monospace = false;
    // One face colour, or the diagonal gradient from gradientStart to face (the default look).
    QColor face;
    bool gradient = false;
    QColor gradientStart;
    // A 1-pixel border at alpha 0.55; none for the default look.
    bool bordered = false;
    QColor border;
    // The default look casts a shadow from 30 pixels up.
    bool castsShadow = false;

    friend bool operator==(const AgentGlyphLook&, const AgentGlyphLook&) = default;
};

// "codex", "kimi", "pi" and "grok" (exactly) have looks of their own; every other kind gets the
// accent gradient and "✦".
AgentGlyphLook agentGlyphLook(const QString& kind);
// Whether an agent avatar of `kind` at `size` casts its shadow.
bool agentAvatarCastsShadow(const QString& kind, qreal size);

} // namespace vandrel
