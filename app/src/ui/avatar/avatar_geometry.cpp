/*
 * Turns a tile count, a label or an agent kind into the rectangles, colours and glyphs that an
 * avatar is painted with. Nothing here paints or keeps state, so the same input gives the same
 * answer during a refresh and in a later paint. The tile rectangles follow from the row pattern
 * and the shadow test from the glyph look, so a change to either carries through.
 */
#include "ui/avatar/avatar_geometry.h"

#include "records/wire_rules.h"

#include <algorithm>
#include <array>

namespace vandrel {

namespace {

constexpr quint32 kAvatarTileSumModulus = 100000;
constexpr std::array<quint32, 6> kAvatarTilePalette = {0xFFD9A25E, 0xFF7FA6C9, 0xFFB58BC0,
                                                       0xFF7FBF9B, 0xFFD98F8F, 0xFF9BA9D9};
constexpr qreal kAvatarTileGap = 1;
constexpr qreal kAgentShadowMinSize = 30;

// fromRgba keeps the top byte as alpha, where building a QColor straight from the number would
// make it opaque. The light border needs this: its 0x12 is an alpha of 18 out of 255.
QColor avatarArgb(quint32 argb) { return QColor::fromRgba(argb); }

} // namespace

QColor avatarLightFace() { return avatarArgb(0xFFEDEAE5); }
QColor avatarLightBorder() { return avatarArgb(0x121F1D1A); }
QColor avatarDarkGlyph() { return avatarArgb(0xFF383838); }
QColor avatarAgentTileFace() { return avatarArgb(0xFFC25E3F); }

QList<int> avatarTileRows(int count)
{
    switch (count) {
    case 2:
        return {2};
    case 3:
        return {1, 2};
    case 4:
        return {2, 2};
    case 5:
        return {2, 3};
    case 6:
        return {3, 3};
    case 7:
        return {1, 3, 3};
    case 8:
        return {2, 3, 3};
    default:
        return count >= kAvatarGridMaxTiles ? QList<int>{3, 3, 3} : QList<int>{1};
    }
}

// The widest row sets the side for the whole grid, so shorter rows keep the same squares. With
// size 100 and 5 tiles the rows are 2 and 3, the side is (100 − 2) / 3 ≈ 32.67, and the block is
// about 66.33 high, so it starts at y ≈ 16.83.
QList<QRectF> avatarTileRects(qreal size, int count)
{
    const int kept = std::clamp(count, 0, kAvatarGridMaxTiles);
    const QList<int> rows = avatarTileRows(kept);
    const int widest = std::max(1, *std::max_element(rows.cbegin(), rows.cend()));
    const qreal side = (size - (widest - 1) * kAvatarTileGap) / widest;
    const qreal blockHeight = rows.size() * side + (rows.size() - 1) * kAvatarTileGap;
    QList<QRectF> rects;
    rects.reserve(kept);
    qreal y = (size - blockHeight) / 2;
    for (const int inRow : rows) {
        const qreal rowWidth = inRow * side + (inRow - 1) * kAvatarTileGap;
        qreal x = (size - rowWidth) / 2;
        // The bound on kept matters for a count of 0 or less: the rows are still {1}, yet the list
        // comes back empty.
        for (int i = 0; i < inRow && rects.size() < kept; ++i) {
            rects.append(QRectF(x, y, side, side));
            x += side + kAvatarTileGap;
        }
        y += side + kAvatarTileGap;
    }
    return rects;
}

QColor avatarTileColour(const QString& label)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < label.size(); ++i) {
        char32_t point = label.at(i).unicode();
        if (QChar::isHighSurrogate(point) && i + 1 < label.size() && label.at(i + 1).isLowSurrogate()) {
            point = QChar::surrogateToUcs4(label.at(i), label.at(i + 1));
            ++i;
        }
        // Reducing at each step keeps long labels from overflowing. As 100000 is not a multiple of
        // 6, a wrap shifts the palette entry, so changing the modulus would recolour such labels.
        // "Ab" gives 65 + 98 = 163, and 163 mod 6 = 1 picks the second colour.
        sum = (sum + quint32(point)) % kAvatarTileSumModulus;
    }
    return avatarArgb(kAvatarTilePalette[sum % kAvatarTilePalette.size()]);
}

QString avatarInitial(const QString& text)
{
    const QString trimmed = imTrimmed(text);
    if (trimmed.isEmpty())
        return QStringLiteral("#");
    if (trimmed.size() >= 2 && trimmed.at(0).isHighSurrogate() && trimmed.at(1).isLowSurrogate())
        return trimmed.left(2);
    return trimmed.left(1);
}

AgentGlyphLook agentGlyphLook(const QString& kind)
{
    const auto named = [](const char* glyph, quint32 face, quint32 border, quint32 colour, int weight) {
        return AgentGlyphLook{.glyph = QString::fromUtf8(glyph),
                              .glyphColour = avatarArgb(colour),
                              .weight = weight,
                              .face = avatarArgb(face),
                              .bordered = true,
                              .border = avatarArgb(border)};
    };
    if (kind == QLatin1String("codex")) {
        AgentGlyphLook look = named(">_", 0xFFE7E9FF, 0xFF5B9DFF, 0xFF4C57D6, 700);
        look.monospace = true;
        return look;
    }
    if (kind == QLatin1String("kimi"))
        return named("☾", 0xFFEBE8FF, 0xFF6E5BFF, 0xFF5443D8, 700);
    if (kind == QLatin1String("pi"))
        return named("π", 0xFFCCFBF1, 0xFF0FA5A0, 0xFF0F766E, 800);
    if (kind == QLatin1String("grok"))
        return named("x", 0xFFE9EBEF, 0xFF7B8494, 0xFF343A46, 800);
    // An empty kind and other spellings such as "Codex" also end here, since the comparisons are
    // case-sensitive. The border colour stays unset, so callers must look at bordered first.
    return AgentGlyphLook{.glyph = QStringLiteral("✦"),
                          .glyphColour = Qt::white,
                          .weight = 400,
                          .face = avatarAgentTileFace(),
                          .gradient = true,
                          .gradientStart = avatarArgb(0xFFD97757),
                          .castsShadow = true};
}

bool agentAvatarCastsShadow(const QString& kind, qreal size)
{
    return agentGlyphLook(kind).castsShadow && size >= kAgentShadowMinSize;
}

} // namespace vandrel
