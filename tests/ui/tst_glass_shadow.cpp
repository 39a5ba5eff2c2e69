#include "ui/style/glass_shadow.h"
#include "wait_bounds.h"

#include "qml_scene.h"
#include "scene_graph_run.h"

#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace vandrel;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// A shadow of a strong colour on white, so every step of its fall-off shows.
const QColor kGlassShadowTestColour(0x10, 0x20, 0x60, 170);

// The scene: a white window and one shadow of the row's surface, its surface's corner at (60, 50).
QByteArray glassShadowScene(QSizeF surface, qreal radius, qreal blur, QPointF offset, bool visible = true)
{
    return QStringLiteral(R"(
        import QtQuick
        import Vandrel
        Rectangle {
            color: "white"
            anchors.fill: parent
            GlassShadow {
                id: shadow
                objectName: "shadow"
                x: 60 - extent
                y: 50 - extent
                width: %1 + 2 * extent
                height: %2 + 2 * extent
                radius: %3
                blurRadius: %4
                offsetX: %5
                offsetY: %6
                color: "#aa102060"
                visible: %7
            }
        }
    )")
        .arg(surface.width())
        .arg(surface.height())
        .arg(radius)
        .arg(blur)
        .arg(offset.x())
        .arg(offset.y())
        .arg(visible ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

// The largest difference of one channel between the two images over their whole area.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y) {
        for (int x = 0; x < qMin(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// Waits for the shadow to show in the scene, then gives the largest difference from the whole
// shadow of the surface, as renderShadow() makes it, in its place.
int differenceFromTheWholeShadow(QmlScene& scene, QSizeF surface, qreal radius, qreal blur, QPointF offset,
                                 QImage* shown)
{
    const bool drawn = vandrel::testing::waitFor([&] {
        *shown = scene.window().grabWindow().convertToFormat(QImage::Format_RGB32);
        return shown->pixel(60 + int(surface.width()) / 2, 50 + int(surface.height()) / 2)
                   != qRgb(255, 255, 255)
               || blur == 0;
    });
    if (!drawn)
        return 255;
    QImage expected(shown->size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        const QImage whole =
            GlassShadow::renderShadow(surface.toSize(), radius, blur, kGlassShadowTestColour);
        const qreal pad = std::ceil(blur);
        painter.drawImage(QPointF(60 - pad + offset.x(), 50 - pad + offset.y()), whole);
    }
    return largestDifference(*shown, expected);
}

} // namespace

// A drop shadow drawn as a nine-patch looks as the whole shadow of its surface would, and holds
// an image of its corners only, whatever the surface's size.
class TestGlassShadow : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void shapes_data()
    {
        QTest::addColumn<QSizeF>("surface");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("blur");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<bool>("stretched");

        QTest::newRow("a large panel") << QSizeF(600, 400) << qreal(12) << qreal(20) << QPointF(0, 6) << true;
        QTest::newRow("a menu, offset sideways")
            << QSizeF(240, 300) << qreal(16) << qreal(24) << QPointF(4, 10) << true;
        QTest::newRow("sharp corners, no blur")
            << QSizeF(200, 100) << qreal(0) << qreal(0) << QPointF(0, 0) << true;
        QTest::newRow("a round button, smaller than its corners")
            << QSizeF(34, 34) << qreal(17) << qreal(8) << QPointF(0, 2) << false;
        QTest::newRow("a thin bar") << QSizeF(500, 30) << qreal(8) << qreal(16) << QPointF(0, 4) << false;
    }

    // What the window shows is what the surface's whole shadow, as renderShadow() makes it,
    // looks like in its place.
    void shapes()
    {
        QFETCH(QSizeF, surface);
        QFETCH(qreal, radius);
        QFETCH(qreal, blur);
        QFETCH(QPointF, offset);
        QFETCH(bool, stretched);

        QmlScene scene(glassShadowScene(surface, radius, blur, offset), QSize(760, 540));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QImage shown;
        const int difference = differenceFromTheWholeShadow(scene, surface, radius, blur, offset, &shown);
        QVERIFY2(difference <= 6, qPrintable(QStringLiteral("differs by %1").arg(difference)));
        QVERIFY(shown.save(SceneGraphRun::screenshotPath(
            scene.window(),
            QStringLiteral("glass-shadow-%1.png")
                .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',')))));

        // The image the item holds is that of its corners where the surface is larger.
        const GlassShadow::Patch patch =
            GlassShadow::shadowPatch(surface, radius, blur, kGlassShadowTestColour, 1);
        const int pad = int(std::ceil(blur));
        const int corners = int(2 * (radius + pad) + 1) + 2 * pad;
        if (stretched)
            QCOMPARE(patch.image.size(), QSize(corners, corners));
        else
            QCOMPARE(patch.image.size(), surface.toSize() + QSize(2 * pad, 2 * pad));
        QCOMPARE(patch.inset, stretched ? 2 * pad + radius : 0);
    }

    void aShadowShownLaterDrawsItsShapeThen_data()
    {
        QTest::addColumn<QSizeF>("drawnBefore");
        QTest::addColumn<QSizeF>("surface");
        QTest::newRow("never drawn before") << QSizeF() << QSizeF(600, 400);
        QTest::newRow("grown while hidden") << QSizeF(200, 100) << QSizeF(600, 400);
        QTest::newRow("shrunk below its corners while hidden") << QSizeF(600, 400) << QSizeF(40, 40);
    }

    // A hidden shadow is not drawn while the frames go by; shown, it draws the surface it has
    // then, not what it had when it was last drawn.
    void aShadowShownLaterDrawsItsShapeThen()
    {
        QFETCH(QSizeF, drawnBefore);
        QFETCH(QSizeF, surface);
        const qreal radius = 16;
        const qreal blur = 12;
        const QPointF offset(0, 6);
        const QSizeF first = drawnBefore.isEmpty() ? surface : drawnBefore;
        QmlScene scene(glassShadowScene(first, radius, blur, offset, !drawnBefore.isEmpty()),
                       QSize(760, 540));
        QVERIFY(scene.root());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* shadow = scene.root()->findChild<QQuickItem*>(QStringLiteral("shadow"));
        QVERIFY(shadow);
        QImage shown;
        if (!drawnBefore.isEmpty()) {
            QVERIFY(differenceFromTheWholeShadow(scene, drawnBefore, radius, blur, offset, &shown) <= 6);
            shadow->setVisible(false);
        }
        const int extent = shadow->property("extent").toInt();
        shadow->setSize(surface + QSizeF(2 * extent, 2 * extent));
        // Frames pass with the shadow hidden: the window shows white where it stands.
        const QImage hidden = scene.window().grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(hidden.pixel(60 + int(surface.width()) / 2, 50 + int(surface.height()) / 2),
                 qRgb(255, 255, 255));

        shadow->setVisible(true);
        const int difference = differenceFromTheWholeShadow(scene, surface, radius, blur, offset, &shown);
        QVERIFY2(difference <= 6, qPrintable(QStringLiteral("differs by %1").arg(difference)));
    }
};

QTEST_MAIN(TestGlassShadow)
#include "tst_glass_shadow.moc"
