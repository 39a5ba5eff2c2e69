// A message bubble's background, under both scene graphs: its corners (one tighter, next to the
// sender's avatar), border and fill drawn from a small image cut in pieces, so a bubble as tall
// as a long message neither paints nor holds an image of its own size, nor paints again when it
// only changes size.
#include "scene_graph_run.h"
#include "ui/room/room_bubble_background.h"
#include "wait_bounds.h"

#include "../qml_scene.h"

#include <QtTest>

using namespace vandrel;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

const QColor kBubbleFill(0xd0, 0x30, 0x30);
const QColor kBubbleBorder(0x20, 0x40, 0xe0);
const QColor kBubbleWindow(Qt::white);

bool bubbleNear(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}

// A white window with one bubble of 300 x 3000 at (20, 20).
QByteArray bubbleScene(bool mine)
{
    return QByteArrayLiteral("import QtQuick\n"
                             "import Vandrel\n"
                             "Rectangle {\n"
                             "    width: 400; height: 600; color: \"white\"\n"
                             "    RoomBubbleBackground {\n"
                             "        objectName: \"bubble\"\n"
                             "        x: 20; y: 20; width: 300; height: 3000\n"
                             "        radius: 18; tightRadius: 6\n"
                             "        fillColor: \"#d03030\"; borderColor: \"#2040e0\"; borderWidth: 1\n"
                             "        mine: ")
           + (mine ? "true" : "false") + "\n    }\n}\n";
}

} // namespace

class TstRoomBubbleBackground : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void slicesStayTheSizeOfTheCorners_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("tight");
        QTest::addColumn<qreal>("border");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<bool>("cut");
        QTest::newRow("a long message") << QSizeF(620, 6000) << 18.0 << 6.0 << 1.0 << 1.0 << true;
        QTest::newRow("a long message, high density")
            << QSizeF(620, 6000) << 18.0 << 6.0 << 1.0 << 2.0 << true;
        QTest::newRow("a fractional density") << QSizeF(333.5, 2501.25) << 18.0 << 6.0 << 1.0 << 1.25 << true;
        QTest::newRow("one line") << QSizeF(900, 44) << 18.0 << 6.0 << 0.0 << 1.0 << true;
        QTest::newRow("a transcript panel") << QSizeF(300, 120) << 16.0 << 16.0 << 1.0 << 1.0 << true;
        QTest::newRow("smaller than two corners") << QSizeF(30, 26) << 18.0 << 6.0 << 1.0 << 2.0 << false;
    }

    // The image is as large as the corners need whatever the bubble's size; the pieces cover
    // the bubble exactly, and the corners are drawn pixel for pixel, unstretched.
    void slicesStayTheSizeOfTheCorners()
    {
        QFETCH(QSizeF, size);
        QFETCH(qreal, radius);
        QFETCH(qreal, tight);
        QFETCH(qreal, border);
        QFETCH(qreal, dpr);
        QFETCH(bool, cut);

        const RoomBubbleSlices slices = roomBubbleSlicesOf(size, radius, tight, border, dpr);
        QCOMPARE(slices.count, cut ? 9 : 1);
        const int cornerBound = int(std::ceil((std::max(radius, tight) + border + 2) * dpr));
        if (cut) {
            QVERIFY(slices.imagePixels.width() <= 2 * cornerBound + 2);
            QVERIFY(slices.imagePixels.height() <= 2 * cornerBound + 2);
            QCOMPARE(slices.round, radius);
            QCOMPARE(slices.tight, tight);
        } else {
            QVERIFY(slices.imagePixels.width() <= std::ceil(size.width() * dpr));
            QVERIFY(slices.imagePixels.height() <= std::ceil(size.height() * dpr));
            // Bounded by half the shorter side, as a painted bubble bounds its corners.
            QVERIFY(slices.round <= size.height() / 2);
        }

        qreal area = 0;
        for (int i = 0; i < slices.count; ++i) {
            const QRectF target = slices.target.at(i);
            QVERIFY(target.left() >= 0 && target.top() >= 0);
            QVERIFY(target.right() <= size.width() + 1e-9 && target.bottom() <= size.height() + 1e-9);
            for (int j = 0; j < i; ++j)
                QVERIFY2(target.intersected(slices.target.at(j)).isEmpty(), "two pieces overlap");
            area += target.width() * target.height();
            const QRectF source = slices.source.at(i);
            QVERIFY(QRectF(QPointF(0, 0), QSizeF(slices.imagePixels)).contains(source));
        }
        QVERIFY(qAbs(area - size.width() * size.height()) < 1e-6 * size.width() * size.height());
        if (cut) {
            for (int corner : {0, 2, 6, 8}) {
                QCOMPARE(slices.target.at(corner).width() * dpr, slices.source.at(corner).width());
                QCOMPARE(slices.target.at(corner).height() * dpr, slices.source.at(corner).height());
            }
        }
    }

    // A bubble taller than the window draws its corners, border and fill where a painted one
    // would, keeps its one image as it grows, and paints again when its look changes.
    void tallBubbleDrawsItsCornersAndPaintsOncePerLook_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::newRow("another's") << false;
        QTest::newRow("mine") << true;
    }

    void tallBubbleDrawsItsCornersAndPaintsOncePerLook()
    {
        QFETCH(bool, mine);
        QmlScene scene(bubbleScene(mine), QSize(400, 600));
        auto* bubble = scene.find<RoomBubbleBackground>("bubble");
        QVERIFY(bubble);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));

        // Shows its top when mine is false, its bottom when true (the tight corner's side).
        if (mine)
            bubble->setY(600 - 20 - bubble->height());
        QImage image;
        QTRY_VERIFY(!(image = scene.window().grabWindow()).isNull()
                    && bubbleNear(image.pixelColor(170, 300), kBubbleFill));
        const int top = mine ? 600 - 20 - 1 : 20;
        const int step = mine ? -1 : 1;
        const int tightX = mine ? 20 + 300 - 1 - 2 : 20 + 2;
        const int roundX = mine ? 20 + 2 : 20 + 300 - 1 - 2;
        // Two pixels in from the tight corner lies inside a corner of 6 and outside one of 18.
        QVERIFY2(!bubbleNear(image.pixelColor(tightX, top + 2 * step), kBubbleWindow),
                 "the tight corner is cut round");
        QVERIFY2(bubbleNear(image.pixelColor(roundX, top + 2 * step), kBubbleWindow),
                 "the round corner is not round");
        // The border along the straight edges, the fill inside.
        QVERIFY(bubbleNear(image.pixelColor(170, top), kBubbleBorder));
        QVERIFY(bubbleNear(image.pixelColor(20, 300), kBubbleBorder));
        QVERIFY(bubbleNear(image.pixelColor(20 + 299, 300), kBubbleBorder));
        QVERIFY(bubbleNear(image.pixelColor(170, top + 3 * step), kBubbleFill));
        QVERIFY(bubbleNear(image.pixelColor(21, 300), kBubbleFill));

        const int painted = bubble->imagesPainted();
        QCOMPARE(painted, 1);
        bubble->setHeight(5000);
        bubble->setWidth(340);
        QTRY_VERIFY(bubbleNear(scene.window().grabWindow().pixelColor(20 + 339, 300), kBubbleBorder));
        QCOMPARE(bubble->imagesPainted(), painted);

        bubble->setFillColor(QColor(0x30, 0xa0, 0x30));
        QTRY_VERIFY(bubbleNear(scene.window().grabWindow().pixelColor(170, 300), QColor(0x30, 0xa0, 0x30)));
        QCOMPARE(bubble->imagesPainted(), painted + 1);
    }
};

QTEST_MAIN(TstRoomBubbleBackground)
#include "tst_room_bubble_background.moc"
