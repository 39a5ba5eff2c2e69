#include "ui/style/glass_backdrop_blur.h"
#include "ui/style/theme.h"

#include "qml_scene.h"
#include "scene_graph_run.h"
#include "wait_bounds.h"

#include <QQmlExpression>
#include <QtTest>

using namespace vandrel;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// A busy backdrop that a blur visibly smooths: thin dark stripes on white and accent blocks.
const QByteArray kBusyBackdrop = R"(
    Item {
        id: stripes
        objectName: "backdrop"
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: Theme.background }
        Repeater {
            model: Math.ceil(parent.width / Theme.spacingS)
            Rectangle {
                x: index * Theme.spacingS; width: Theme.spacingXs; height: parent.height
                color: Theme.textPrimary
            }
        }
        Repeater {
            model: 8
            Rectangle {
                x: Theme.spacingXl + index * 90; y: index % 2 ? 200 : 70
                width: 44; height: 44; radius: Theme.radiusS; color: Theme.primary
            }
        }
    }
)";

// The largest difference in brightness along row `y` between x0 and x1: how much of the
// stripes still shows.
int contrastAlong(const QImage& image, int y, int x0, int x1)
{
    int low = 255;
    int high = 0;
    for (int x = x0; x < x1; ++x) {
        const int value = qGray(image.pixel(x, y));
        low = qMin(low, value);
        high = qMax(high, value);
    }
    return high - low;
}

GlassBackdropBlur* blurOf(QQuickItem* panel)
{
    return panel ? panel->findChild<GlassBackdropBlur*>(QStringLiteral("glass-backdrop-blur")) : nullptr;
}

} // namespace

class TestGlassPanel : public QObject {
    Q_OBJECT

public:
    // Before the application object: it takes the scene graph of this run.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void blurIsBuiltOnlyWhenThereIsOne_data()
    {
        QTest::addColumn<QByteArray>("scene");
        QTest::addColumn<bool>("blurs");
        QTest::addColumn<bool>("readsPageBackground");

        QTest::newRow("blur over a given backdrop")
            << kBusyBackdrop
                   + "GlassPanel { objectName: \"panel\"; backdrop: stripes; width: 200; height: 100 }"
            << true << false;
        QTest::newRow("blur off reads nothing") << kBusyBackdrop
                                                       + "GlassPanel { objectName: \"panel\"; backdrop: "
                                                         "stripes; blur: false; width: 200; height: 100 }"
                                                << false << false;
        QTest::newRow("nothing behind to read")
            << QByteArray("GlassPanel { objectName: \"panel\"; width: 200; height: 100 }") << false << false;
        QTest::newRow("the page background by default") << QByteArray(
            "AmbientBackground { objectName: \"page\"; anchors.fill: parent; page: AmbientGlow.Login\n"
            " Item { anchors.fill: parent; GlassPanel { objectName: \"panel\"; width: 200; height: 100 } } }")
                                                        << true << true;
    }

    void blurIsBuiltOnlyWhenThereIsOne()
    {
        QFETCH(QByteArray, scene);
        QFETCH(bool, blurs);
        QFETCH(bool, readsPageBackground);

        QmlScene view("import QtQuick\nimport Vandrel\nItem { anchors.fill: parent\n" + scene + "\n}\n");
        QVERIFY(view.root());
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        QVERIFY(SceneGraphRun::drawsAsRequested(view.window()));
        auto* panel = view.find("panel");
        QVERIFY(panel);
        if (readsPageBackground) {
            auto* page = view.find("page");
            QCOMPARE(panel->property("effectiveBackdrop").value<QQuickItem*>(),
                     page->property("glassBackdrop").value<QQuickItem*>());
        }
        // The same under both scene graphs: the blur is drawn by the processor.
        QCOMPARE(panel->property("blurActive").toBool(), blurs);
        GlassBackdropBlur* blur = blurOf(panel);
        QVERIFY(blur);
        QCOMPARE(blur->isVisible(), blurs);
        if (blurs) {
            QCOMPARE(blur->backdrop(), panel->property("effectiveBackdrop").value<QQuickItem*>());
            QTRY_COMPARE(blur->copies(), 1);
            QTRY_VERIFY(!blur->surfaceImage().isNull());
        } else {
            // Nothing is copied when there is no blur to draw.
            QVERIFY(!blur->backdrop());
            QTest::qWait(50);
            QCOMPARE(blur->copies(), 0);
            QVERIFY(blur->surfaceImage().isNull());
        }
    }

    void blurStrengthComesFromTheRecipe_data()
    {
        QTest::addColumn<QString>("recipe");
        QTest::newRow("card") << "card";
        QTest::newRow("composer") << "composer";
        QTest::newRow("login") << "login";
    }

    void blurStrengthComesFromTheRecipe()
    {
        QFETCH(QString, recipe);
        QmlScene view("import QtQuick\nimport Vandrel\nItem { anchors.fill: parent\n" + kBusyBackdrop
                      + "GlassPanel { objectName: \"panel\"; backdrop: stripes; width: 200; height: 100; "
                        "radius: 14; recipe: \""
                      + recipe.toUtf8() + "\" }\n}\n");
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        GlassBackdropBlur* blur = blurOf(view.find("panel"));
        QVERIFY(blur);
        QCOMPARE(blur->sigma(), Theme().glass(recipe).value("blurSigma").toReal());
        QCOMPARE(blur->radius(), 14.0);
    }

    void blurSoftensWhatLiesBehind()
    {
        QmlScene view(R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
)" + kBusyBackdrop + R"(
    GlassPanel {
        objectName: "blurred"
        x: Theme.spacingXl * 2; y: Theme.spacingXl * 2; width: 300; height: 220
        recipe: "card"; radius: Theme.radiusL; padding: Theme.spacingL; backdrop: stripes
        Text { text: "毛玻璃 blur on"; color: Theme.textPrimary; font.pixelSize: 15 * Theme.fontScale }
    }
    GlassPanel {
        objectName: "clear"
        x: Theme.spacingXl * 3 + 300; y: Theme.spacingXl * 2; width: 300; height: 220
        recipe: "card"; radius: Theme.radiusL; padding: Theme.spacingL; backdrop: stripes; blur: false
        Text { text: "blur off"; color: Theme.textPrimary; font.pixelSize: 15 * Theme.fontScale }
    }
}
)",
                      QSize(720, 340));
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        GlassBackdropBlur* blur = blurOf(view.find("blurred"));
        QVERIFY(blur);
        QTRY_COMPARE(blur->copies(), 1);
        QTRY_VERIFY(!blur->surfaceImage().isNull());
        QImage image;
        // A row in the lower half of each panel, clear of the text and of the rounded corners.
        const int row = 48 + 160;
        // The blurred copy reaches the screen with the frame after it was made.
        QTRY_VERIFY((image = view.window().grabWindow(), contrastAlong(image, row, 48 + 30, 48 + 270) < 10));
        QVERIFY(image.save(SceneGraphRun::screenshotPath(view.window(), QStringLiteral("glass-panel.png"))));

        const int blurred = contrastAlong(image, row, 48 + 30, 48 + 270);
        const int clear = contrastAlong(image, row, 372 + 30, 372 + 270);
        const int outside = contrastAlong(image, 320, 48 + 30, 48 + 270);
        QVERIFY2(outside > 150, qPrintable(QString::number(outside)));
        // Without the blur the stripes show through the white fill; with it they are gone.
        QVERIFY2(clear > 30, qPrintable(QString::number(clear)));
        QVERIFY2(blurred < 10, qPrintable(QString::number(blurred)));
    }

    void theCopyIsMadeOnceAndFollowsThePanel()
    {
        QmlScene view("import QtQuick\nimport Vandrel\nItem { anchors.fill: parent\n" + kBusyBackdrop
                          + "Item { objectName: \"mover\"; x: 100; y: 40; width: 300; height: 200\n"
                            " GlassPanel { objectName: \"panel\"; x: 20; y: 20; width: 200; height: 100; "
                            "radius: 20; backdrop: stripes } }\n}\n",
                      QSize(600, 400));
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        GlassBackdropBlur* blur = blurOf(view.find("panel"));
        QVERIFY(blur);
        QTRY_COMPARE(blur->copies(), 1);
        QTRY_COMPARE(blur->sourceRect(), QRectF(120, 60, 200, 100));
        const qreal ratio = view.window().effectiveDevicePixelRatio();
        QTRY_VERIFY(!blur->surfaceImage().isNull());
        QImage surface = blur->surfaceImage();
        QCOMPARE(surface.size(), (QSizeF(200, 100) * ratio).toSize());
        // Cut to the rounded corners: clear in the corner, the opaque backdrop in the middle.
        QCOMPARE(qAlpha(surface.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(surface.pixel(surface.width() - 1, surface.height() - 1)), 0);
        QCOMPARE(qAlpha(surface.pixel(surface.width() / 2, surface.height() / 2)), 255);

        // Only an ancestor moves: the panel shows another part of the same copy.
        QQuickItem* mover = view.find("mover");
        mover->setPosition(QPointF(160, 100));
        QTRY_COMPARE(blur->sourceRect(), QRectF(180, 120, 200, 100));
        QVERIFY(blur->surfaceImage() != surface);

        // Past the backdrop's edge there is nothing to blur: that part stays clear.
        mover->setPosition(QPointF(-60, 0));
        QTRY_COMPARE(blur->sourceRect(), QRectF(-40, 20, 200, 100));
        surface = blur->surfaceImage();
        QCOMPARE(qAlpha(surface.pixel(int(30 * ratio), surface.height() / 2)), 0);
        QCOMPARE(qAlpha(surface.pixel(int(60 * ratio), surface.height() / 2)), 255);

        // A hidden panel stops following and catches up once it is shown again.
        mover->setVisible(false);
        mover->setPosition(QPointF(100, 40));
        QTest::qWait(50);
        QCOMPARE(blur->sourceRect(), QRectF(-40, 20, 200, 100));
        mover->setVisible(true);
        QTRY_COMPARE(blur->sourceRect(), QRectF(120, 60, 200, 100));
        QCOMPARE(blur->copies(), 1);

        // The backdrop changes size (and its stripes with it) as the window grows: it is copied
        // again, and once the change is over, no more.
        view.window().resize(QSize(650, 400));
        QTRY_VERIFY(blur->copies() > 1);
        // Over once a fifth of a second passes without a copy: the machine may be slow to get
        // there, but a panel that went on copying would never be.
        QVERIFY(vandrel::testing::waitFor([blur] {
            const int copies = blur->copies();
            QTest::qWait(200);
            return blur->copies() == copies;
        }));
    }
};

QTEST_MAIN(TestGlassPanel)
#include "tst_glass_panel.moc"
