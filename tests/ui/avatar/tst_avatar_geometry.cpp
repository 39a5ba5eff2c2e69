// The drawing rules of avatars: the rows of a group grid, where each tile stands, the tile
// colours, the initials, and the looks of agents by their runtime kind.
#include "ui/avatar/avatar_geometry.h"

#include <QTest>

using namespace vandrel;

// Lets a QList<QRectF> travel as a column of test data: addColumn() and QFETCH both go through the
// metatype of the column's type. It has to stand outside any function and before tileRects_data(),
// where the type is first used as a column.
Q_DECLARE_METATYPE(QList<QRectF>)

class TestAvatarGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs each private slot as a test and pairs it by name with the slot of the same name
    // plus "_data", which fills the table first. The test body then runs once per row, so both
    // names of a pair must change together.
    void tileRows_data();
    void tileRows();
    void tileRects_data();
    void tileRects();
    void tileColours_data();
    void tileColours();
    void initials_data();
    void initials();
    void agentLooks_data();
    void agentLooks();
    void agentShadow_data();
    void agentShadow();
};

// Each list gives the tiles per row, from top to bottom. Up to 4 tiles stand at most two across,
// from 5 on three across, and a short row comes first: 7 is {1, 3, 3}, not {3, 3, 1}.
void TestAvatarGeometry::tileRows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("rows");
    // An empty group still gets one tile, the same grid as a group of one.
    QTest::newRow("0") << 0 << QList<int>{1};
    QTest::newRow("1") << 1 << QList<int>{1};
    QTest::newRow("2") << 2 << QList<int>{2};
    QTest::newRow("3") << 3 << QList<int>{1, 2};
    QTest::newRow("4") << 4 << QList<int>{2, 2};
    QTest::newRow("5") << 5 << QList<int>{2, 3};
    QTest::newRow("6") << 6 << QList<int>{3, 3};
    QTest::newRow("7") << 7 << QList<int>{1, 3, 3};
    QTest::newRow("8") << 8 << QList<int>{2, 3, 3};
    QTest::newRow("9") << 9 << QList<int>{3, 3, 3};
    // The grid stops at nine tiles, so 12 gives the rows of 9.
    QTest::newRow("12") << 12 << QList<int>{3, 3, 3};
}

void TestAvatarGeometry::tileRows()
{
    QFETCH(int, count);
    QFETCH(QList<int>, rows);
    QCOMPARE(avatarTileRows(count), rows);
}

// Tiles are square with a gap of 1 between them, and their side follows from the widest row: (size
// - gaps) / columns. Rows narrower than the widest are centred across, and the whole block is
// centred down the square.
void TestAvatarGeometry::tileRects_data()
{
    QTest::addColumn<qreal>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<QRectF>>("rects");
    // Side of a tile when three stand across in 40 px: two gaps leave 38, so about 12.67. The
    // literal 38.0 keeps the division from being done in integers.
    const qreal third = 38.0 / 3;
    QTest::newRow("40 px, 2 tiles: 39/2 wide, side by side, centred")
        << 40.0 << 2 << QList<QRectF>{QRectF(0, 10.25, 19.5, 19.5), QRectF(20.5, 10.25, 19.5, 19.5)};
    // One row 19.5 high leaves 20.5 free, half of it above: y = 10.25. The second tile starts at
    // 19.5 + 1 = 20.5.
    QTest::newRow("40 px, 3 tiles: one centred over two")
        << 40.0 << 3
        << QList<QRectF>{QRectF(10.25, 0, 19.5, 19.5), QRectF(0, 20.5, 19.5, 19.5),
                         QRectF(20.5, 20.5, 19.5, 19.5)};
    // Three rows and two gaps fill the 40 px exactly, so the block starts at y = 0.
    QTest::newRow("40 px, 7 tiles: the first row holds one, centred")
        << 40.0 << 7
        << QList<QRectF>{QRectF(third + 1, 0, third, third),
                         QRectF(0, third + 1, third, third),
                         QRectF(third + 1, third + 1, third, third),
                         QRectF(2 * third + 2, third + 1, third, third),
                         QRectF(0, 2 * third + 2, third, third),
                         QRectF(third + 1, 2 * third + 2, third, third),
                         QRectF(2 * third + 2, 2 * third + 2, third, third)};
    // Two rows are 2 * 12.67 + 1 = 26.33 high, which leaves 6.83 above. The row of two is just as
    // wide, so its x also starts at 6.83, written here as third / 2 + 0.5.
    QTest::newRow("40 px, 5 tiles: two rows of 2 and 3, block centred")
        << 40.0 << 5
        << QList<QRectF>{QRectF(third / 2 + 0.5, 6.83333333333333, third, third),
                         QRectF(third * 1.5 + 1.5, 6.83333333333333, third, third),
                         QRectF(0, third + 7.83333333333333, third, third),
                         QRectF(third + 1, third + 7.83333333333333, third, third),
                         QRectF(2 * third + 2, third + 7.83333333333333, third, third)};
}

void TestAvatarGeometry::tileRects()
{
    QFETCH(qreal, size);
    QFETCH(int, count);
    QFETCH(QList<QRectF>, rects);
    const QList<QRectF> made = avatarTileRects(size, count);
    // The sizes are compared first because a failed QCOMPARE leaves the function, which keeps the
    // loop from reading past the end of rects. The tolerance inside the loop absorbs the rounding
    // of thirds and of the shortened decimals in the table.
    QCOMPARE(made.size(), rects.size());
    for (qsizetype i = 0; i < made.size(); ++i) {
        QVERIFY2(qAbs(made.at(i).x() - rects.at(i).x()) < 1e-9
                     && qAbs(made.at(i).y() - rects.at(i).y()) < 1e-9
                     && qAbs(made.at(i).width() - rects.at(i).width()) < 1e-9
                     && qAbs(made.at(i).height() - rects.at(i).height()) < 1e-9,
                 qPrintable(QStringLiteral("tile %1").arg(i)));
    }
}

void TestAvatarGeometry::tileColours_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("colour");
    // The sum of the code points mod 100000, then mod 6.
    QTest::newRow("empty: sum 0") << QString() << QColor::fromRgba(0xFFD9A25E);
    QTest::newRow("A: 65 → 5") << QStringLiteral("A") << QColor::fromRgba(0xFF9BA9D9);
    QTest::newRow("B: 66 → 0") << QStringLiteral("B") << QColor::fromRgba(0xFFD9A25E);
    QTest::newRow("张: 24352 → 4") << QStringLiteral("张") << QColor::fromRgba(0xFFD98F8F);
    QTest::newRow("张三: 24352 + 19977 = 44329 → 1")
        << QStringLiteral("张三") << QColor::fromRgba(0xFF7FA6C9);
    // The label is summed untrimmed, unlike the text for avatarInitial(), so a blank in front can
    // change the colour.
    QTest::newRow("a leading blank counts: 32 + 24352 = 24384 → 0")
        << QStringLiteral(" 张") << QColor::fromRgba(0xFFD9A25E);
    QTest::newRow("wraps at 100000: 张三四五 = 44329 + 22235 + 20116 = 86680 → 4")
        << QStringLiteral("张三四") + QStringLiteral("五") << QColor::fromRgba(0xFFD98F8F);
    // This row pins both rules. Without the mod 100000, 128512 would give 4, and summing the two
    // surrogates separately (55357 + 56832 = 112189, then 12189) would give 3.
    QTest::newRow("a pair is one code point: U+1F600 = 128512 → 28512 → 0")
        << QString::fromUcs4(U"\U0001F600") << QColor::fromRgba(0xFFD9A25E);
    QTest::newRow("a lone high surrogate counts as its value: 55357 → 1")
        << QString(QChar(0xD83D)) << QColor::fromRgba(0xFF7FA6C9);
    QTest::newRow("two pairs: (28512 + 28513) = 57025 → 1")
        << QString::fromUcs4(U"\U0001F600\U0001F601") << QColor::fromRgba(0xFF7FA6C9);
}

void TestAvatarGeometry::tileColours()
{
    QFETCH(QString, label);
    QFETCH(QColor, colour);
    QCOMPARE(avatarTileColour(label), colour);
    // The same label always gets the same colour.
    QCOMPARE(avatarTileColour(QString(label)), colour);
}

// The initial is the first code point of the trimmed text with its case kept, or "#" when nothing
// is left.
void TestAvatarGeometry::initials_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("initial");
    QTest::newRow("a Chinese name") << QStringLiteral("王芳") << QStringLiteral("王");
    QTest::newRow("a trimmed Latin name") << QStringLiteral("  alice ") << QStringLiteral("a");
    // U+3000, the ideographic space, is trimmed like an ordinary blank.
    QTest::newRow("blank") << QStringLiteral(" \u3000 ") << QStringLiteral("#");
    QTest::newRow("empty") << QString() << QStringLiteral("#");
    // The emoji takes two QChars, so returning just the first QChar would cut it in half.
    QTest::newRow("an emoji outside the basic plane, whole")
        << QString::fromUcs4(U"\U0001F600团队") << QString::fromUcs4(U"\U0001F600");
    // The "x" is no low surrogate, so it must not be drawn into the initial as the second half of
    // a pair.
    QTest::newRow("a lone surrogate alone")
        << QString(QChar(0xD83D)) + QStringLiteral("x") << QString(QChar(0xD83D));
}

void TestAvatarGeometry::initials()
{
    QFETCH(QString, text);
    QFETCH(QString, initial);
    QCOMPARE(avatarInitial(text), initial);
}

void TestAvatarGeometry::agentLooks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<QColor>("face");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<QColor>("glyphColour");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("gradient");
    // An invalid colour in the border column stands for a look without a border; agentLooks()
    // turns it into the expected value of bordered.
    const QColor none;
    QTest::newRow("codex") << QStringLiteral("codex") << QStringLiteral(">_") << QColor::fromRgba(0xFFE7E9FF)
                           << QColor::fromRgba(0xFF5B9DFF) << QColor::fromRgba(0xFF4C57D6) << 700 << false;
    QTest::newRow("kimi") << QStringLiteral("kimi") << QStringLiteral("☾") << QColor::fromRgba(0xFFEBE8FF)
                          << QColor::fromRgba(0xFF6E5BFF) << QColor::fromRgba(0xFF5443D8) << 700 << false;
    QTest::newRow("pi") << QStringLiteral("pi") << QStringLiteral("π") << QColor::fromRgba(0xFFCCFBF1)
                        << QColor::fromRgba(0xFF0FA5A0) << QColor::fromRgba(0xFF0F766E) << 800 << false;
    QTest::newRow("grok") << QStringLiteral("grok") << QStringLiteral("x") << QColor::fromRgba(0xFFE9EBEF)
                          << QColor::fromRgba(0xFF7B8494) << QColor::fromRgba(0xFF343A46) << 800 << false;
    QTest::newRow("claude: the default look")
        << QStringLiteral("claude") << QStringLiteral("✦") << QColor::fromRgba(0xFFC25E3F) << none
        << QColor(Qt::white) << 400 << true;
    // Kinds are matched case-sensitively, so a different spelling falls back to the default look
    // instead of failing.
    QTest::newRow("Codex with a capital C: the default look")
        << QStringLiteral("Codex") << QStringLiteral("✦") << QColor::fromRgba(0xFFC25E3F) << none
        << QColor(Qt::white) << 400 << true;
    QTest::newRow("no kind") << QString() << QStringLiteral("✦") << QColor::fromRgba(0xFFC25E3F) << none
                             << QColor(Qt::white) << 400 << true;
}

void TestAvatarGeometry::agentLooks()
{
    QFETCH(QString, kind);
    QFETCH(QString, glyph);
    QFETCH(QColor, face);
    QFETCH(QColor, border);
    QFETCH(QColor, glyphColour);
    QFETCH(int, weight);
    QFETCH(bool, gradient);
    const AgentGlyphLook look = agentGlyphLook(kind);
    QCOMPARE(look.glyph, glyph);
    QCOMPARE(look.face, face);
    QCOMPARE(look.bordered, border.isValid());
    // The border colour is compared just for bordered looks; for the others the test leaves its
    // value open. The gradient's start colour below is handled the same way.
    if (border.isValid())
        QCOMPARE(look.border, border);
    QCOMPARE(look.glyphColour, glyphColour);
    QCOMPARE(look.weight, weight);
    QCOMPARE(look.gradient, gradient);
    // Of the kinds in the table, codex alone expects a monospace glyph, so this is derived from
    // the kind instead of taking a column.
    QCOMPARE(look.monospace, kind == QLatin1String("codex"));
    if (gradient)
        QCOMPARE(look.gradientStart, QColor::fromRgba(0xFFD97757));
}

void TestAvatarGeometry::agentShadow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<bool>("shadow");
    // The limit is inclusive: the default look casts a shadow at exactly 30 but not at 29.9.
    QTest::newRow("default look at 30") << QStringLiteral("claude") << 30.0 << true;
    QTest::newRow("default look at 29.9") << QStringLiteral("claude") << 29.9 << false;
    // Size alone is not enough: 64 is well over the limit, yet codex casts no shadow.
    QTest::newRow("codex at 64") << QStringLiteral("codex") << 64.0 << false;
}

void TestAvatarGeometry::agentShadow()
{
    QFETCH(QString, kind);
    QFETCH(qreal, size);
    QFETCH(bool, shadow);
    QCOMPARE(agentAvatarCastsShadow(kind, size), shadow);
}

// Generates main(), which runs the class's test slots. The moc output is included after it because
// the Q_OBJECT class is defined in this source file, and the generated code needs that definition
// above it.
QTEST_MAIN(TestAvatarGeometry)
#include "tst_avatar_geometry.moc"
