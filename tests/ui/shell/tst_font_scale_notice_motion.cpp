// The text-scale notice where the desktop asks for no animations: the pill is there at once
// and gone at once. A case of its own: the desktop's setting is read once per process.
#include "../qml_scene.h"

#include <QtTest>

using vandrel::test::QmlScene;

namespace {

const QByteArray kNoticeMotionScene = R"(
import QtQuick
import Vandrel
Item {
    property string message
    FontScaleNotice { anchors.fill: parent; message: parent.message }
}
)";

} // namespace

class TestFontScaleNoticeMotion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The desktop's answer, before anything reads it.
        qputenv("VANDREL_REDUCE_ANIMATIONS", "1");
    }

    void theNoticeDoesNotFade()
    {
        QmlScene scene(kNoticeMotionScene, QSize(480, 120));
        QVERIFY(scene.root());
        QQuickItem* pill = scene.find("font-scale-notice-pill");
        QVERIFY(pill);
        QCOMPARE(pill->opacity(), 0.0);
        scene.root()->setProperty("message", QStringLiteral("字体 120%"));
        QCOMPARE(pill->opacity(), 1.0);
        QVERIFY(pill->isVisible());
        scene.root()->setProperty("message", QString());
        QCOMPARE(pill->opacity(), 0.0);
        QVERIFY(!pill->isVisible());
    }
};

QTEST_MAIN(TestFontScaleNoticeMotion)
#include "tst_font_scale_notice_motion.moc"
