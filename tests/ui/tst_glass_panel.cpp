#include "ui/style/theme.h"

#include "qml_scene.h"
#include "virtual_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlExpression>
#include <QtTest>

using namespace vandrel;
using vandrel::test::QmlScene;
using vandrel::test::VirtualDisplay;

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

QString glassScreenshotPath(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

QQuickItem* blurLayerOf(QQuickItem* panel)
{
    return panel ? panel->findChild<QQuickItem*>(QStringLiteral("glass-backdrop-blur")) : nullptr;
}

} // namespace

class TestGlassPanel : public QObject {
    Q_OBJECT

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
        auto* panel = view.find("panel");
        QVERIFY(panel);
        if (readsPageBackground) {
            auto* page = view.find("page");
            QCOMPARE(panel->property("effectiveBackdrop").value<QQuickItem*>(),
                     page->property("glassBackdrop").value<QQuickItem*>());
        }
        // The software renderer draws no shader effects, so it gets no blur to pay for.
        const bool expected = blurs && VirtualDisplay::drawsShaderEffects(view.window());
        QTRY_COMPARE(panel->property("blurActive").toBool(), expected);
        QCOMPARE(blurLayerOf(panel)->property("active").toBool(), expected);
        const auto captures = panel->findChildren<QQuickItem*>();
        const bool capturing = std::any_of(captures.begin(), captures.end(), [](const QQuickItem* item) {
            return item->inherits("QQuickShaderEffectSource");
        });
        QCOMPARE(capturing, expected);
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
        QmlScene view(
            "import QtQuick\nimport Vandrel\nItem { anchors.fill: parent\n" + kBusyBackdrop
            + "GlassPanel { objectName: \"panel\"; backdrop: stripes; width: 200; height: 100; recipe: \""
            + recipe.toUtf8() + "\" }\n}\n");
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        if (!VirtualDisplay::drawsShaderEffects(view.window()))
            QSKIP("the software renderer draws no blur");
        auto* blur = view.find("glass-blur");
        QVERIFY(blur);
        const QVariantMap values = Theme().glass(recipe);
        QCOMPARE(blur->property("deviation").toReal(), values.value("blurDeviation").toReal());
        QCOMPARE(blur->property("radius").toReal(), values.value("blurRadius").toReal());
        QCOMPARE(blur->property("samples").toInt(), values.value("blurSamples").toInt());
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
        Text { text: "毛玻璃 blur on"; color: Theme.textPrimary; font.pixelSize: Theme.fontSize(15) }
    }
    GlassPanel {
        objectName: "clear"
        x: Theme.spacingXl * 3 + 300; y: Theme.spacingXl * 2; width: 300; height: 220
        recipe: "card"; radius: Theme.radiusL; padding: Theme.spacingL; backdrop: stripes; blur: false
        Text { text: "blur off"; color: Theme.textPrimary; font.pixelSize: Theme.fontSize(15) }
    }
}
)",
                      QSize(720, 340));
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        const bool gpu = VirtualDisplay::drawsShaderEffects(view.window());
        // Let the blur's shaders build and the first frames settle.
        QTest::qWait(300);
        const QImage image = view.window().grabWindow();
        if (image.isNull())
            QSKIP("this platform cannot read back the rendered window");
        QVERIFY(image.save(glassScreenshotPath(gpu ? QStringLiteral("glass-panel-blur.png")
                                                   : QStringLiteral("glass-panel-software-renderer.png"))));
        if (!gpu)
            QSKIP("the software renderer draws no blur; the screenshot shows both panels unblurred");

        // A row in the lower half of each panel, clear of the text and of the rounded corners.
        const int row = 48 + 160;
        const int blurred = contrastAlong(image, row, 48 + 30, 48 + 270);
        const int clear = contrastAlong(image, row, 372 + 30, 372 + 270);
        const int outside = contrastAlong(image, 320, 48 + 30, 48 + 270);
        QVERIFY2(outside > 150, qPrintable(QString::number(outside)));
        // Without the blur the stripes show through the white fill; with it they are gone.
        QVERIFY2(clear > 30, qPrintable(QString::number(clear)));
        QVERIFY2(blurred < 10, qPrintable(QString::number(blurred)));
    }

    void captureFollowsThePanelWhenAnAncestorMoves()
    {
        QmlScene view("import QtQuick\nimport Vandrel\nItem { anchors.fill: parent\n" + kBusyBackdrop
                          + "Item { objectName: \"mover\"; x: 100; y: 40; width: 300; height: 200\n"
                            " GlassPanel { objectName: \"panel\"; x: 20; y: 20; width: 200; height: 100; "
                            "backdrop: stripes } }\n}\n",
                      QSize(600, 400));
        QVERIFY(QTest::qWaitForWindowExposed(&view.window()));
        if (!VirtualDisplay::drawsShaderEffects(view.window()))
            QSKIP("the software renderer draws no blur");
        auto* layer = blurLayerOf(view.find("panel"));
        QVERIFY(layer);
        QTRY_VERIFY(layer->property("item").value<QQuickItem*>());
        auto* blur = layer->property("item").value<QQuickItem*>();
        const qreal reach = Theme().glass(QStringLiteral("control")).value("blurReach").toReal();
        // The surface at (120, 60) in the backdrop, grown by the reach.
        QTRY_COMPARE(blur->property("captureRect").toRectF(),
                     QRectF(120 - reach, 60 - reach, 200 + 2 * reach, 100 + 2 * reach));

        // Only the ancestor moves; nothing of the panel itself changes.
        view.find("mover")->setPosition(QPointF(160, 100));
        QTRY_COMPARE(blur->property("captureRect").toRectF(),
                     QRectF(180 - reach, 120 - reach, 200 + 2 * reach, 100 + 2 * reach));

        // Near the window's edge the capture stays inside the backdrop, and the blurred copy
        // is placed where that part lies.
        view.find("mover")->setPosition(QPointF(-10, 0));
        QTRY_COMPARE(blur->property("captureRect").toRectF(),
                     QRectF(0, 0, 10 + 200 + reach, 20 + 100 + reach));
        QCOMPARE(blur->property("captureOrigin").toPointF(), QPointF(-10, -20));

        // A hidden panel stops following and catches up once it is shown again.
        QQuickItem* mover = view.find("mover");
        mover->setVisible(false);
        mover->setPosition(QPointF(100, 40));
        QTest::qWait(50);
        QCOMPARE(blur->property("captureRect").toRectF(), QRectF(0, 0, 10 + 200 + reach, 20 + 100 + reach));
        mover->setVisible(true);
        QTRY_COMPARE(blur->property("captureRect").toRectF(),
                     QRectF(120 - reach, 60 - reach, 200 + 2 * reach, 100 + 2 * reach));
    }
};

int main(int argc, char** argv)
{
    // Before the application object: it picks its display when it is created.
    VirtualDisplay display;
    QGuiApplication app(argc, argv);
    TestGlassPanel test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&test, argc, argv);
    VirtualDisplay::keepGraphicsDriverLoaded();
    return result;
}

#include "tst_glass_panel.moc"
