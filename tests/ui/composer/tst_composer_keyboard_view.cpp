// The composers by keyboard alone, with real key events sent to the window: Tab reaches the text
// field and Tab and Shift+Tab leave it (the room's composer and the assistant's, which share the
// field and its keys), the desktop emoji panel is walked with the arrows and picked from with
// Enter, Escape closes it and gives the focus back, and the card's height handle takes the
// focus and steps with the arrows, telling its height as a slider's value.
#include "scene_graph_run.h"
#include "test_wait.h"
#include "ui/composer/chat_composer_state.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// A room's desktop composer between a control above it and one beside it, as a page lays them.
const QByteArray kKeyboardRoomComposerPage = R"(
import QtQuick
import Vandrel
ActivityRegistryScope {
    id: harness

    property var chosenHeights: []

    anchors.fill: parent

    PressSurface {
        objectName: "control-before"
        width: 80; height: 30
        Accessible.name: "之前"
    }

    ChatComposer {
        id: composer

        objectName: "keyboard-composer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: after.top
        anchors.margins: 16
        controller: InlineImageController {}
        viewHeight: harness.height
        submitOnEnter: true
        layout: "desktopMessage"
        offersAttach: true
        offersScreenshot: true
    }

    PressSurface {
        id: after

        objectName: "control-after"
        anchors.bottom: parent.bottom
        width: 80; height: 30
        Accessible.name: "之后"
    }

    Connections {
        target: composer.composerState
        function onDesktopHeightChosen(height) { harness.chosenHeights.push(height === undefined ? -1 : height) }
    }
}
)";

// The assistant's way of building its composer: the shared state and field alone, between two
// buttons.
const QByteArray kKeyboardAssistantComposerPage = R"(
import QtQuick
import Vandrel
ActivityRegistryScope {
    anchors.fill: parent

    ChatComposerState {
        id: state

        objectName: "chat-composer-state"
        controller: InlineImageController {}
        submitOnEnter: true
        emojiEnabled: false
    }

    PressSurface {
        objectName: "control-before"
        width: 80; height: 30
        Accessible.name: "附件"
    }

    ComposerTextField {
        y: 60
        width: 300
        height: 60
        composerState: state
        hintText: "向VandrelAI提问…"
        expanded: true
    }

    PressSurface {
        objectName: "control-after"
        y: 140
        width: 80; height: 30
        Accessible.name: "发送"
    }
}
)";

struct KeyboardComposerHarness {
    QTemporaryDir documents;
    QmlScene scene;
    ChatComposerState* state = nullptr;

    explicit KeyboardComposerHarness(const QByteArray& page, const QByteArray& recentsFile = {})
        : scene(page, QSize(900, 760))
    {
        if (!scene.root())
            return;
        state = scene.root()->findChild<ChatComposerState*>(QStringLiteral("chat-composer-state"));
        if (!state)
            return;
        if (!recentsFile.isEmpty()) {
            QFile file(documents.filePath(QStringLiteral("emoji_recents.json")));
            if (file.open(QIODevice::WriteOnly))
                file.write(recentsFile);
        }
        state->setDocumentsDirectory(documents.path());
        if (!QTest::qWaitForWindowExposed(&scene.window()))
            state = nullptr;
    }

    QWindow* window() { return &scene.window(); }
    QQuickItem* focused() { return scene.window().activeFocusItem(); }
    QString focusedName()
    {
        QQuickItem* item = focused();
        return item ? item->objectName() : QString();
    }
    // The first visible item of that name drawn in the window, the popups' overlay included.
    QQuickItem* named(const QString& name) { return shownNamed(scene.window().contentItem(), name); }
    static QQuickItem* shownNamed(QQuickItem* under, const QString& name)
    {
        for (QQuickItem* child : under->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = shownNamed(child, name))
                return found;
        }
        return nullptr;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window(), key, modifiers);
    }
    QString text() const { return state->controller()->text(); }
};

Qt::Key keyNamed(const QString& name)
{
    static const QHash<QString, Qt::Key> keys{
        {QStringLiteral("Right"), Qt::Key_Right}, {QStringLiteral("Left"), Qt::Key_Left},
        {QStringLiteral("Up"), Qt::Key_Up},       {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("Home"), Qt::Key_Home},   {QStringLiteral("End"), Qt::Key_End},
        {QStringLiteral("Tab"), Qt::Key_Tab},
    };
    return keys.value(name, Qt::Key_unknown);
}

} // namespace

class TestComposerKeyboardView : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void tabEntersAndLeavesTheField_data();
    void tabEntersAndLeavesTheField();
    void emojiPanelByArrows_data();
    void emojiPanelByArrows();
    void emojiPanelEnterPicksAndEscapeReturns();
    void heightHandleByKeys_data();
    void heightHandleByKeys();
    void focusRingShowsOnTheFocusedControl();
};

void TestComposerKeyboardView::tabEntersAndLeavesTheField_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // In the room's card the field stands after its height handle and before the toolbar.
    QTest::newRow("room composer") << kKeyboardRoomComposerPage << QStringLiteral("desktop-composer-resize")
                                   << QStringLiteral("composer-emoji");
    QTest::newRow("assistant composer") << kKeyboardAssistantComposerPage << QStringLiteral("control-before")
                                        << QStringLiteral("control-after");
}

void TestComposerKeyboardView::tabEntersAndLeavesTheField()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, before);
    QFETCH(QString, after);
    KeyboardComposerHarness h(page);
    QVERIFY(h.state);
    QQuickItem* field = h.state->field();
    QVERIFY(field);

    h.named(before)->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(h.named(before)->hasActiveFocus());
    h.key(Qt::Key_Tab);
    QVERIFY2(field->hasActiveFocus(), qPrintable(h.focusedName()));

    QTest::keyClick(h.window(), 'a');
    QTest::keyClick(h.window(), 'b');
    h.key(Qt::Key_Tab);
    QCOMPARE(h.focusedName(), after);
    QCOMPARE(h.text(), QStringLiteral("ab"));

    h.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY2(field->hasActiveFocus(), qPrintable(h.focusedName()));
    h.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(h.focusedName(), before);
    // Neither key left a tab character behind.
    QCOMPARE(h.text(), QStringLiteral("ab"));
}

void TestComposerKeyboardView::emojiPanelByArrows_data()
{
    QTest::addColumn<QByteArray>("recents");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("landsOn");
    const QByteArray none;
    const QByteArray two = R"({"recents":["👍","❤️"]})";
    QTest::newRow("opens on the first") << none << QStringList{} << QStringLiteral("😀");
    QTest::newRow("right") << none << QStringList{QStringLiteral("Right")} << QStringLiteral("😃");
    QTest::newRow("right then down a row")
        << none << QStringList{QStringLiteral("Right"), QStringLiteral("Down")} << QStringLiteral("😇");
    QTest::newRow("down and back up")
        << none << QStringList{QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Up")}
        << QStringLiteral("😊");
    QTest::newRow("left at the first stays")
        << none << QStringList{QStringLiteral("Left")} << QStringLiteral("😀");
    QTest::newRow("end") << none << QStringList{QStringLiteral("End")} << QStringLiteral("🚀");
    QTest::newRow("end then home") << none << QStringList{QStringLiteral("End"), QStringLiteral("Home")}
                                   << QStringLiteral("😀");
    QTest::newRow("tab stays on the cell")
        << none << QStringList{QStringLiteral("Right"), QStringLiteral("Tab")} << QStringLiteral("😃");
    QTest::newRow("recents come first") << two << QStringList{} << QStringLiteral("👍");
    QTest::newRow("down from the recents into the set")
        << two << QStringList{QStringLiteral("Right"), QStringLiteral("Down")} << QStringLiteral("😃");
    QTest::newRow("up from the set into the recents")
        << two << QStringList{QStringLiteral("Down"), QStringLiteral("Right"), QStringLiteral("Up")}
        << QStringLiteral("❤️");
    QTest::newRow("right from the last recent")
        << two << QStringList{QStringLiteral("Right"), QStringLiteral("Right")} << QStringLiteral("😀");
}

void TestComposerKeyboardView::emojiPanelByArrows()
{
    QFETCH(QByteArray, recents);
    QFETCH(QStringList, keys);
    QFETCH(QString, landsOn);
    KeyboardComposerHarness h(kKeyboardRoomComposerPage, recents);
    QVERIFY(h.state);
    if (!recents.isEmpty()) {
        // The recents load once, when the panel first opens; let that happen first.
        h.state->toggleEmojiPanel();
        QVERIFY(waitFor([&h] { return !h.state->panelRecents().isEmpty(); }));
        h.state->closeEmojiPanel();
    }
    QQuickItem* button = h.named(QStringLiteral("composer-emoji"));
    button->forceActiveFocus(Qt::TabFocusReason);
    h.key(Qt::Key_Space);
    QVERIFY(h.state->emojiOpen());
    for (const QString& key : keys)
        h.key(keyNamed(key));
    QCOMPARE(h.focusedName(), QStringLiteral("emoji-cell-") + landsOn);
    QVERIFY(h.state->emojiOpen());
    // The focused cell is in view: the list scrolled to it.
    QQuickItem* cell = h.focused();
    QQuickItem* list = h.named(QStringLiteral("composer-emoji-list"));
    const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    const QRectF at = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
    QVERIFY2(shown.contains(at), qPrintable(landsOn));
}

void TestComposerKeyboardView::emojiPanelEnterPicksAndEscapeReturns()
{
    KeyboardComposerHarness h(kKeyboardRoomComposerPage);
    QVERIFY(h.state);
    QQuickItem* button = h.named(QStringLiteral("composer-emoji"));
    QQuickItem* field = h.state->field();

    // Escape closes a panel opened from the keyboard and gives the button its focus back.
    button->forceActiveFocus(Qt::TabFocusReason);
    h.key(Qt::Key_Return);
    QVERIFY(h.state->emojiOpen());
    QCOMPARE(h.focusedName(), QStringLiteral("emoji-cell-😀"));
    h.key(Qt::Key_Escape);
    QVERIFY(!h.state->emojiOpen());
    QVERIFY2(button->hasActiveFocus(), qPrintable(h.focusedName()));

    // Enter picks the emoji the keyboard is on; it goes in at the caret, and the focus follows
    // it into the text field.
    h.key(Qt::Key_Space);
    h.key(Qt::Key_Right);
    h.key(Qt::Key_Return);
    QVERIFY(!h.state->emojiOpen());
    QCOMPARE(h.text(), QStringLiteral("😃"));
    QVERIFY2(field->hasActiveFocus(), qPrintable(h.focusedName()));

    // Opened with the pointer from the field, the focus stays in the field; Escape there closes
    // the panel and leaves the text alone.
    QTest::mouseClick(h.window(), Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QVERIFY(h.state->emojiOpen());
    QVERIFY(field->hasActiveFocus());
    h.key(Qt::Key_Escape);
    QVERIFY(!h.state->emojiOpen());
    QVERIFY(field->hasActiveFocus());
    QCOMPARE(h.text(), QStringLiteral("😃"));
}

void TestComposerKeyboardView::heightHandleByKeys_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<double>("height");
    // A 760 px window, the composer in it: the default height is 0.18 x 760 = 136.8, taken up
    // to 148; the most is 0.6 x 760 = 456.
    QTest::newRow("up is taller") << QStringList{QStringLiteral("Up")} << 158.0;
    QTest::newRow("up twice") << QStringList{QStringLiteral("Up"), QStringLiteral("Up")} << 168.0;
    QTest::newRow("down is shorter") << QStringList{QStringLiteral("Down")} << 138.0;
    QTest::newRow("page down stops at the least")
        << QStringList{QStringLiteral("PageDown"), QStringLiteral("PageDown")} << 96.0;
    QTest::newRow("home is the default")
        << QStringList{QStringLiteral("Up"), QStringLiteral("Home")} << 148.0;
}

void TestComposerKeyboardView::heightHandleByKeys()
{
    QFETCH(QStringList, keys);
    QFETCH(double, height);
    KeyboardComposerHarness h(kKeyboardRoomComposerPage);
    QVERIFY(h.state);
    QQuickItem* handle = h.named(QStringLiteral("desktop-composer-resize"));
    // Shift+Tab from the field reaches the handle.
    h.state->field()->forceActiveFocus(Qt::TabFocusReason);
    h.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY2(handle->hasActiveFocus(), qPrintable(h.focusedName()));
    QCOMPARE(h.state->shownDesktopHeight(), 148.0);

    for (const QString& key : keys) {
        if (key == QStringLiteral("PageDown"))
            h.key(Qt::Key_PageDown);
        else
            h.key(keyNamed(key));
    }
    QCOMPARE(h.state->shownDesktopHeight(), height);
    QCOMPARE(h.named(QStringLiteral("desktop-chat-composer"))->height(), height);
    // Each step is reported at once, as the end of a drag is.
    const QVariantList chosen = h.scene.root()->property("chosenHeights").toList();
    QCOMPARE(chosen.size(), keys.size());

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(handle);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Slider);
    QAccessibleValueInterface* value = face->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toDouble(), height);
    QCOMPARE(value->minimumValue().toDouble(), 96.0);
    QCOMPARE(value->maximumValue().toDouble(), 456.0);
}

void TestComposerKeyboardView::focusRingShowsOnTheFocusedControl()
{
    KeyboardComposerHarness h(kKeyboardRoomComposerPage);
    QVERIFY(h.state);
    QQuickItem* before = h.named(QStringLiteral("control-before"));
    const QRect area =
        before->mapRectToScene(QRectF(0, 0, before->width(), before->height())).toAlignedRect();
    const QImage plain = h.scene.window().grabWindow().copy(area);
    before->forceActiveFocus(Qt::TabFocusReason);
    const QImage focused = h.scene.window().grabWindow().copy(area);
    QVERIFY(plain != focused);
    // The ring is the accent colour along the control's edge.
    QCOMPARE(focused.pixelColor(area.width() / 2, 0).name(), QStringLiteral("#c25e3f"));
    QVERIFY(h.scene.window().grabWindow().save(
        SceneGraphRun::screenshotPath(h.scene.window(), QStringLiteral("composer-focus-ring.png"))));
}

QTEST_MAIN(TestComposerKeyboardView)
#include "tst_composer_keyboard_view.moc"
