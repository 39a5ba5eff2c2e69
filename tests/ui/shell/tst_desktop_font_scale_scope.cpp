// The text scale as the window takes it: which keys step it (with key repeats), the Theme
// factor every font size follows, the notice of each step and its 2200 ms, the file it keeps,
// and the stored value taken at start.
#include "base/app_paths.h"
#include "fake_clock.h"
#include "records/desktop/desktop_preference_files.h"
#include "scene_graph_run.h"
#include "test_wait.h"
#include "ui/shell/desktop_font_scale_scope.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// Sends synthetic key events to a real window and checks what follows: the scope's percent and
// notice, the pixel size of a sample text and the bytes on disk. The table of key combinations
// needs no scene, since it goes straight to the static stepFor. The scene tests build a
// FontScaleViewKit ahead of the QmlScene, so that the scratch folder, any stored file and the fake
// clock are in place before the scope starts. They then wait for the controller to stop loading
// before they read the percent, and poll the file after a step.
const QByteArray kFontScaleScene = R"(
import QtQuick
import Vandrel
DesktopFontScaleScope {
    id: scope
    anchors.fill: parent
    Rectangle { anchors.fill: parent; color: Theme.background }
    Text {
        objectName: "sample"
        x: 24; y: 80
        text: "服装经营智能助手"
        font.pixelSize: 14 * Theme.fontScale
    }
    FontScaleNotice { message: scope.notice }
    Binding { target: Theme; property: "fontScale"; value: scope.factor }
}
)";

// Worked out afresh on each call, because the folder depends on the root override that each kit
// sets.
QString fontScaleFilePath() { return AppPaths::documents() + QStringLiteral("/desktop_font_scale.json"); }

// A file that is missing or cannot be opened reads as empty, so a waitFor on this simply polls on
// until the expected bytes are there.
QByteArray fontScaleFile()
{
    QFile file(fontScaleFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// sendEvent delivers before it returns, so the scope can be compared straight after a press. It
// takes no ownership, which is why the events can live on the stack. The event text stays empty: a
// step has to be found from the key and modifiers alone.
void pressKey(QWindow& window, int key, Qt::KeyboardModifiers modifiers, bool repeat = false)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), repeat);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), repeat);
    QCoreApplication::sendEvent(&window, &release);
}

// A scratch documents folder and a clock for the notice's time.
struct FontScaleViewKit {
    // Members are destroyed in reverse order, so the clock outlives the ScopedClock that refers to
    // it, and the folder goes last.
    QTemporaryDir root;
    FakeClock clock;
    ScopedClock scopedClock{clock};

    // With nothing stored no file is made, which lets a test check that the first step creates it.
    // The mkpath is needed because QFile does not create missing parent folders.
    explicit FontScaleViewKit(const QByteArray& stored = {})
    {
        AppPaths::setRootOverride(root.path());
        if (!stored.isEmpty()) {
            QDir().mkpath(AppPaths::documents());
            QFile file(fontScaleFilePath());
            if (file.open(QIODevice::WriteOnly))
                file.write(stored);
        }
    }
    // The tests declare the scene after the kit, so the scene is already gone here. The events are
    // drained while the clock and folder still exist, as members are destroyed only after this
    // body.
    ~FontScaleViewKit()
    {
        AppPaths::setRootOverride({});
        drainEvents();
    }
};

} // namespace

class TestDesktopFontScaleScope : public QObject {
    Q_OBJECT

public:
    // Qt Test calls a static initMain before it creates the application object, so setup that must
    // come first belongs here.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void keys_data();
    void keys();
    void stepsWithTheirNotices();
    void startsFromTheStoredScale_data();
    void startsFromTheStoredScale();
};

void TestDesktopFontScaleScope::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("step");
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const int keypad = Qt::KeypadModifier;
    const int increase = int(DesktopFontScaleScope::Step::increase);
    const int decrease = int(DesktopFontScaleScope::Step::decrease);
    const int reset = int(DesktopFontScaleScope::Step::reset);
    const int none = int(DesktopFontScaleScope::Step::none);
    // Only the increase accepts Shift, and only off the keypad: where + shares a key with =, the
    // same press can arrive as Key_Equal or as Key_Plus.
    QTest::newRow("Ctrl =") << int(Qt::Key_Equal) << ctrl << increase;
    QTest::newRow("Ctrl Shift =") << int(Qt::Key_Equal) << (ctrl | shift) << increase;
    QTest::newRow("Ctrl Shift = giving +") << int(Qt::Key_Plus) << (ctrl | shift) << increase;
    QTest::newRow("Ctrl keypad +") << int(Qt::Key_Plus) << (ctrl | keypad) << increase;
    QTest::newRow("Ctrl -") << int(Qt::Key_Minus) << ctrl << decrease;
    QTest::newRow("Ctrl keypad -") << int(Qt::Key_Minus) << (ctrl | keypad) << decrease;
    QTest::newRow("Ctrl 0") << int(Qt::Key_0) << ctrl << reset;
    QTest::newRow("Ctrl keypad 0") << int(Qt::Key_0) << (ctrl | keypad) << reset;
    // Modifiers have to match closely. Alt or Meta on top of Ctrl cancels the step, and so does
    // Shift with minus, with zero or with the keypad.
    QTest::newRow("= alone") << int(Qt::Key_Equal) << 0 << none;
    QTest::newRow("Ctrl Alt =") << int(Qt::Key_Equal) << (ctrl | int(Qt::AltModifier)) << none;
    QTest::newRow("Ctrl Meta =") << int(Qt::Key_Equal) << (ctrl | int(Qt::MetaModifier)) << none;
    QTest::newRow("Ctrl Shift - is no step") << int(Qt::Key_Minus) << (ctrl | shift) << none;
    QTest::newRow("Ctrl Shift 0 is no step") << int(Qt::Key_0) << (ctrl | shift) << none;
    QTest::newRow("Ctrl keypad + with Shift") << int(Qt::Key_Plus) << (ctrl | shift | keypad) << none;
    QTest::newRow("Ctrl 1") << int(Qt::Key_1) << ctrl << none;
}

void TestDesktopFontScaleScope::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, step);
    const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(int(DesktopFontScaleScope::stepFor(event)), step);
}

// One running sequence, in which each part starts from the percent the last one left: 100, 110,
// 160, 100, then 80.
void TestDesktopFontScaleScope::stepsWithTheirNotices()
{
    FontScaleViewKit kit;
    QmlScene scene(kFontScaleScene, QSize(480, 200));
    QVERIFY(scene.root());
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    auto* scope = qobject_cast<DesktopFontScaleScope*>(scene.root());
    QVERIFY(scope);
    // The controller may not exist yet, so it is tested for null before it is asked whether it is
    // loading.
    QVERIFY(waitFor([scope] { return scope->controller() && !scope->controller()->isLoading(); }));
    auto* sample = scene.find("sample");
    auto* noticeText = scene.find("font-scale-notice-text");
    QVERIFY(sample && noticeText);
    QCOMPARE(sample->property("font").value<QFont>().pixelSize(), 14);
    // No file until the first step.
    QVERIFY(!QFile::exists(fontScaleFilePath()));

    pressKey(scene.window(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(scope->percent(), 110);
    QCOMPARE(scope->notice(), QStringLiteral("字体 110%"));
    QCOMPARE(noticeText->property("text").toString(), QStringLiteral("字体 110%"));
    // The Binding carries the factor into Theme, and 14 * 1.1 = 15.4 becomes 15 pixels.
    QCOMPARE(sample->property("font").value<QFont>().pixelSize(), 15);
    QVERIFY(waitFor([] { return fontScaleFile() == encodeDesktopFontScaleFile(110); }));
    // The wait above compares with the encoder's own output, so the literal bytes are checked too:
    // a changed format would otherwise pass unnoticed.
    QCOMPARE(fontScaleFile(), QByteArray(R"({"schema_version":1,"text_scale_percent":110})"));

    // Held down: every repeat steps, up to 160 and its notice.
    for (int repeat = 0; repeat < 8; ++repeat)
        pressKey(scene.window(), Qt::Key_Equal, Qt::ControlModifier, true);
    // At ten points a step, five of the eight repeats take 110 to 160 and the other three meet the
    // limit, which changes the notice's wording.
    QCOMPARE(scope->percent(), 160);
    QCOMPARE(scope->notice(), QStringLiteral("已是最大字体 160%"));
    QCOMPARE(sample->property("font").value<QFont>().pixelSize(), 22);
    QVERIFY(waitFor([] { return fontScaleFile() == encodeDesktopFontScaleFile(160); }));
    // Properties change before a frame is drawn, so the window is waited for before it is grabbed.
    QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(),
                                        QStringLiteral("font-scale-notice-pill"), Theme::background()));
    QVERIFY(scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("font-scale-notice-160.png"))));

    // The notice goes 2200 ms after the last step.
    kit.clock.advance(2199ms);
    QCOMPARE(scope->notice(), QStringLiteral("已是最大字体 160%"));
    kit.clock.advance(1ms);
    QCOMPARE(scope->notice(), QString());

    // Ctrl with 0 resets; again at 100 it still shows its notice.
    pressKey(scene.window(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(scope->percent(), 100);
    QCOMPARE(scope->notice(), QStringLiteral("字体 100%"));
    pressKey(scene.window(), Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(scope->notice(), QStringLiteral("字体 100%"));
    for (int press = 0; press < 4; ++press)
        pressKey(scene.window(), Qt::Key_Minus, Qt::ControlModifier);
    // Two presses reach 80 and the other two meet the lower limit.
    QCOMPARE(scope->percent(), 80);
    QCOMPARE(scope->notice(), QStringLiteral("已是最小字体 80%"));
    QCOMPARE(sample->property("font").value<QFont>().pixelSize(), 11);
    // This also makes sure the last write has landed before the kit removes its folder.
    QVERIFY(waitFor([] { return fontScaleFile() == encodeDesktopFontScaleFile(80); }));
}

void TestDesktopFontScaleScope::startsFromTheStoredScale_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("percent");
    QTest::newRow("stored 120") << QByteArray(R"({"schema_version":1,"text_scale_percent":120})") << 120;
    // 120.0 equals 120 in value but is still refused, and 85 is refused although it lies between
    // 80 and 160. Both start at 100.
    QTest::newRow("stored 120.0: 100")
        << QByteArray(R"({"schema_version":1,"text_scale_percent":120.0})") << 100;
    QTest::newRow("stored 85: 100") << QByteArray(R"({"schema_version":1,"text_scale_percent":85})") << 100;
}

// A refused value does not get corrected on disk: the scope shows 100 while the file keeps its
// bytes.
void TestDesktopFontScaleScope::startsFromTheStoredScale()
{
    QFETCH(QByteArray, file);
    QFETCH(int, percent);
    FontScaleViewKit kit(file);
    QmlScene scene(kFontScaleScene, QSize(480, 200));
    QVERIFY(scene.root());
    auto* scope = qobject_cast<DesktopFontScaleScope*>(scene.root());
    QVERIFY(waitFor([scope] { return scope->controller() && !scope->controller()->isLoading(); }));
    QCOMPARE(scope->percent(), percent);
    // For 120 this is 16.8, so 17 pixels, which shows that the size is rounded and not cut off.
    // Dividing by 100.0 keeps the fraction.
    QCOMPARE(scene.find("sample")->property("font").value<QFont>().pixelSize(), qRound(14 * percent / 100.0));
    // The start shows no notice and writes nothing back.
    QCOMPARE(scope->notice(), QString());
    QCOMPARE(fontScaleFile(), file);
}

QTEST_MAIN(TestDesktopFontScaleScope)
#include "tst_desktop_font_scale_scope.moc"
