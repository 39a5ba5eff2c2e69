// The chat composer in a harness page, under both scene graphs: the keys of its field (Enter,
// Shift+Enter, the input method, the room screen's key hook), when a draft may be sent and
// when it holds its draft lease, the desktop card's heights, drag and reset, the emoji panel on
// the desktop and on mobile with its recents, the mobile message bar's controls, the accessible
// names of every control, and screenshots of each form.
#include "base/activity/activity_registry.h"
#include "scene_graph_run.h"
#include "test_wait.h"
#include "ui/composer/chat_composer_state.h"
#include "ui/style/theme.h"

#include "../qml_scene.h"

#include <QAccessible>

#include <QFile>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The harness page: a composer at the bottom of a room-sized page inside an activity registry
// scope, with every request it makes counted.
const QByteArray kComposerHarnessPage = R"(
import QtQuick
import Vandrel
ActivityRegistryScope {
    id: harness

    property int sends: 0
    property int attaches: 0
    property int screenshots: 0
    property var chosenHeights: []
    property var panelEvents: []
    property var previewKeys: []
    property bool swallowEnter: false

    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    ChatComposer {
        id: composer

        objectName: "harness-composer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        controller: InlineImageController {}
        viewHeight: harness.height
        submitOnEnter: true
        layout: "desktopMessage"
        offersAttach: true
        offersScreenshot: true
    }

    Connections {
        target: composer.composerState
        function onSendRequested() { harness.sends += 1 }
        function onAttachRequested() { harness.attaches += 1 }
        function onScreenshotRequested() { harness.screenshots += 1 }
        function onDesktopHeightChosen(height) { harness.chosenHeights.push(height === undefined ? -1 : height) }
        function onEmojiPanelToggled(open) { harness.panelEvents.push(open) }
        function onKeyPreview(event) {
            harness.previewKeys.push(event.key + ":" + event.phase)
            if (harness.swallowEnter && event.key === Qt.Key_Return)
                event.accepted = true
        }
    }
}
)";

// The first visible item called `name` among the items drawn under `root`, popups included.
QQuickItem* shownItemUnder(QQuickItem* root, const QString& name)
{
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = shownItemUnder(child, name))
            return found;
    }
    return nullptr;
}

QPoint composerCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Records the Enter presses that get past the composer to the field.
class EnterReachesField : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return)
            ++presses;
        return false;
    }
};

struct ComposerHarness {
    QTemporaryDir documents;
    QmlScene scene;
    ChatComposerState* state = nullptr;
    InlineImageController* controller = nullptr;
    QQuickItem* editor = nullptr;

    explicit ComposerHarness(QSize size = QSize(900, 760))
        : scene(kComposerHarnessPage, size)
    {
        if (!scene.root())
            return;
        state = scene.find<ChatComposerState>("chat-composer-state");
        controller = state->controller();
        state->setDocumentsDirectory(documents.path());
        editor = state->field();
        if (QTest::qWaitForWindowExposed(&scene.window()))
            editor->forceActiveFocus();
    }

    // The shown item of that name (both forms carry some of the same names), else the first.
    QQuickItem* item(const char* name) const
    {
        const QList<QQuickItem*> all = scene.root()->findChildren<QQuickItem*>(QString::fromLatin1(name));
        for (QQuickItem* candidate : all) {
            if (candidate->isVisible())
                return candidate;
        }
        return all.isEmpty() ? nullptr : all.first();
    }
    QVariant harness(const char* name) const { return scene.root()->property(name); }
    int sends() const { return harness("sends").toInt(); }
    QWindow* window() { return &scene.window(); }
    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window(), *c);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window(), key, modifiers);
    }
    // Lets the window lay its items out (a column places its children before the next frame).
    void settle() { scene.window().grabWindow(); }
    void click(const char* name)
    {
        settle();
        QQuickItem* target = item(name);
        QVERIFY2(target && target->isVisible(), name);
        QTest::mouseClick(window(), Qt::LeftButton, {}, composerCentreOf(target));
    }
    // A held key's auto-repeat as the window system delivers it.
    void repeatKey(Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"), true);
        QCoreApplication::sendEvent(window(), &press);
    }
    QString text() const { return controller->text(); }
    bool draftLeaseOpen() const
    {
        return ActivityRegistry::instance().snapshot().activeSiteIds.contains(
            QStringLiteral("chatComposerDraft"));
    }
    qreal cardHeight() const { return item("desktop-chat-composer")->height(); }
    // Drags the card's handle by `dy` in steps (to the window's edge at most), then lets go.
    void dragHandle(int dy)
    {
        settle();
        const QPoint start = composerCentreOf(item("desktop-composer-resize"));
        dy = std::clamp(dy, 1 - start.y(), scene.window().height() - 1 - start.y());
        QTest::mousePress(window(), Qt::LeftButton, {}, start);
        const int steps = 4;
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(window(), start + QPoint(0, dy * i / steps));
        }
        QTest::mouseRelease(window(), Qt::LeftButton, {}, start + QPoint(0, dy));
    }
    [[nodiscard]] bool glyphsDrawn()
    {
        return SceneGraphRun::waitForMarks(scene.window(), scene.root(), QStringLiteral("composer-glyph"),
                                           Theme::background());
    }
    [[nodiscard]] bool screenshot(const char* name)
    {
        return scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QString::fromLatin1(name)));
    }
};

InlineAttachment harnessImage(const QString& path, double aspect = 1.5)
{
    return InlineAttachment::of(LocalFile{.path = path, .name = QFileInfo(path).fileName()}, aspect);
}

// Whether the window shows a saturated colour (a colour emoji's) inside `item`.
bool showsColourIn(QQuickWindow& window, const QQuickItem* item)
{
    const QImage image = window.grabWindow();
    const QRect area = item->mapRectToScene(item->boundingRect()).toAlignedRect() & image.rect();
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvSaturation() > 150 && c.value() > 150 && c.hue() >= 30 && c.hue() <= 60)
                return true;
        }
    }
    return false;
}

} // namespace

class TestChatComposerView : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void enterSendsOnceAndRepeatsNothing();
    void shiftEnterBreaksTheLineAtTheCaret();
    void enterWhileComposingGoesToTheInputMethod();
    void theKeyHookSeesEveryKeyAndCanSwallowEnter();
    void whiteSpaceCannotSendAndHoldsNoLease();
    void anImageAloneSendsAndHoldsTheLease();
    void theSendGateAndTheEnabledFlag();
    void desktopCardHeights_data();
    void desktopCardHeights();
    void storedHeightInput();
    void desktopEmojiPanel();
    void theButtonsTipStandsOverTheOpenPanel();
    void backspaceTakesTheWholeCharacter_data();
    void backspaceTakesTheWholeCharacter();
    void theCaretStandsOnTheTextOfATallLine();
    void mobileMessageBar();
    void mobileEmojiPanelAndBackspace();
    void accessibleNames();
    void screens();
};

void TestChatComposerView::enterSendsOnceAndRepeatsNothing()
{
    ComposerHarness h;
    QVERIFY(h.state);
    h.type("hi");
    QCOMPARE(h.text(), QStringLiteral("hi"));
    QTest::keyPress(h.window(), Qt::Key_Return);
    QCOMPARE(h.sends(), 1);
    for (int i = 0; i < 3; ++i)
        h.repeatKey(Qt::Key_Return);
    QTest::keyRelease(h.window(), Qt::Key_Return);
    QCOMPARE(h.sends(), 1);
    // A plain Enter never breaks the line, held or not.
    QCOMPARE(h.text(), QStringLiteral("hi"));
    // The keypad's Enter sends too.
    QTest::keyClick(h.window(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(h.sends(), 2);
    // The send button as well.
    h.click("composer-send");
    QCOMPARE(h.sends(), 3);
}

void TestChatComposerView::shiftEnterBreaksTheLineAtTheCaret()
{
    ComposerHarness h;
    QVERIFY(h.state);
    h.type("abcd");
    h.controller->select(1, 3);
    h.key(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(h.text(), QStringLiteral("a\nd"));
    QCOMPARE(h.editor->property("cursorPosition").toInt(), 2);
    QCOMPARE(h.sends(), 0);
    // While the input method composes, what it composed stays and the line breaks after it.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(h.editor, &composing);
    QVERIFY(h.controller->composing());
    h.key(Qt::Key_Return, Qt::ShiftModifier);
    QVERIFY(!h.controller->composing());
    QCOMPARE(h.text(), QStringLiteral("a\nni\nd"));
    QCOMPARE(h.sends(), 0);
}

void TestChatComposerView::enterWhileComposingGoesToTheInputMethod()
{
    ComposerHarness h;
    QVERIFY(h.state);
    h.type("ab");
    // The composer's filter goes last onto the field, so it sees keys before the watcher.
    EnterReachesField watcher;
    h.editor->installEventFilter(&watcher);
    h.state->setField(nullptr);
    h.state->setField(h.editor);
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(h.editor, &composing);
    QVERIFY(h.controller->composing());
    QTest::keyPress(h.window(), Qt::Key_Return);
    QCOMPARE(h.sends(), 0);
    QCOMPARE(watcher.presses, 1);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(h.editor, &commit);
    // Composition over, Enter sends and goes no further.
    const QString text = h.text();
    QTest::keyClick(h.window(), Qt::Key_Return);
    QCOMPARE(h.sends(), 1);
    QCOMPARE(watcher.presses, 1);
    QCOMPARE(h.text(), text);
    h.editor->removeEventFilter(&watcher);
}

void TestChatComposerView::theKeyHookSeesEveryKeyAndCanSwallowEnter()
{
    ComposerHarness h;
    QVERIFY(h.state);
    h.scene.root()->setProperty("swallowEnter", true);
    h.type("x");
    QTest::keyPress(h.window(), Qt::Key_Return);
    h.repeatKey(Qt::Key_Return);
    QTest::keyRelease(h.window(), Qt::Key_Return);
    QCOMPARE(h.sends(), 0);
    QCOMPARE(h.text(), QStringLiteral("x"));
    const QStringList keys = h.harness("previewKeys").toStringList();
    const QString enter = QString::number(Qt::Key_Return);
    QVERIFY(keys.contains(QString::number(Qt::Key_X) + QStringLiteral(":down")));
    QVERIFY(keys.contains(QString::number(Qt::Key_X) + QStringLiteral(":up")));
    QVERIFY(keys.contains(enter + QStringLiteral(":down")));
    QVERIFY(keys.contains(enter + QStringLiteral(":repeat")));
    QVERIFY(keys.contains(enter + QStringLiteral(":up")));
    // Once the hook lets it pass, Enter sends.
    h.scene.root()->setProperty("swallowEnter", false);
    h.key(Qt::Key_Return);
    QCOMPARE(h.sends(), 1);
}

void TestChatComposerView::whiteSpaceCannotSendAndHoldsNoLease()
{
    ComposerHarness h;
    QVERIFY(h.state);
    h.type("  ");
    h.key(Qt::Key_Return, Qt::ShiftModifier);
    h.type(" ");
    QCOMPARE(h.text(), QStringLiteral("  \n "));
    QVERIFY(!h.state->hasDraft());
    QVERIFY(!h.state->canSend());
    QVERIFY(!h.state->holdsDraftLease());
    QVERIFY(!h.draftLeaseOpen());
    QVERIFY(!h.item("composer-send")->isEnabled());
    h.key(Qt::Key_Return);
    QCOMPARE(h.sends(), 0);
    // Enter on it inserts nothing either.
    QCOMPARE(h.text(), QStringLiteral("  \n "));
    h.state->send();
    QCOMPARE(h.sends(), 0);
}

void TestChatComposerView::anImageAloneSendsAndHoldsTheLease()
{
    ComposerHarness h;
    QVERIFY(h.state);
    QVERIFY(!h.draftLeaseOpen());
    QVERIFY(
        h.controller->insertAttachmentAtCursor(harnessImage(h.documents.filePath(QStringLiteral("a.png")))));
    QVERIFY(h.state->hasDraft());
    QVERIFY(h.state->canSend());
    QVERIFY(h.state->holdsDraftLease());
    QVERIFY(h.draftLeaseOpen());
    QCOMPARE(ActivityRegistry::instance().snapshot().draftCount, 1);
    QVERIFY(h.item("composer-send")->isEnabled());
    h.key(Qt::Key_Return);
    QCOMPARE(h.sends(), 1);
    // The room screen clears the controller after the send: the lease closes at once.
    h.controller->clear();
    QVERIFY(!h.state->holdsDraftLease());
    QVERIFY(!h.draftLeaseOpen());
    // The first character that is not white space opens it again.
    h.type(" ");
    QVERIFY(!h.draftLeaseOpen());
    h.type("a");
    QVERIFY(h.draftLeaseOpen());
}

void TestChatComposerView::theSendGateAndTheEnabledFlag()
{
    ComposerHarness h;
    QVERIFY(h.state);
    QQuickItem* composer = h.item("harness-composer");
    composer->setProperty("sendEnabled", false);
    h.type("hello");
    QCOMPARE(h.text(), QStringLiteral("hello"));
    QVERIFY(!h.state->canSend());
    QVERIFY(!h.item("composer-send")->isEnabled());
    h.key(Qt::Key_Return);
    QCOMPARE(h.sends(), 0);
    // No gate given and the field disabled: nothing is sent and nothing typed.
    composer->setProperty("sendEnabled", QVariant());
    composer->setProperty("enabledInput", false);
    QVERIFY(!h.state->canSend());
    h.type("x");
    QCOMPARE(h.text(), QStringLiteral("hello"));
    h.state->send();
    QCOMPARE(h.sends(), 0);
    // While a send runs the glyphs are dimmed and do nothing, and the button shows its spinner.
    composer->setProperty("enabledInput", true);
    composer->setProperty("sending", true);
    QCOMPARE(h.item("desktop-composer-emoji-glyph")->opacity(), 0.38);
    QCOMPARE(h.item("desktop-composer-file-glyph")->opacity(), 0.38);
    QCOMPARE(h.item("desktop-composer-screenshot-glyph")->opacity(), 0.38);
    QVERIFY(h.item("composer-send-spinner")->isVisible());
    h.click("composer-file");
    h.click("composer-screenshot");
    h.click("composer-emoji");
    QCOMPARE(h.harness("attaches").toInt(), 0);
    QCOMPARE(h.harness("screenshots").toInt(), 0);
    QVERIFY(!h.state->emojiOpen());
    composer->setProperty("sending", false);
    h.click("composer-file");
    h.click("composer-screenshot");
    QCOMPARE(h.harness("attaches").toInt(), 1);
    QCOMPARE(h.harness("screenshots").toInt(), 1);
}

void TestChatComposerView::desktopCardHeights_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<qreal>("defaultHeight");
    QTest::addColumn<qreal>("maximum");
    QTest::newRow("400") << 400 << 148.0 << 240.0;
    QTest::newRow("760") << 760 << 148.0 << 456.0;
    QTest::newRow("1200") << 1200 << 184.0 << 720.0;
}

void TestChatComposerView::desktopCardHeights()
{
    QFETCH(int, window);
    QFETCH(qreal, defaultHeight);
    QFETCH(qreal, maximum);
    ComposerHarness h(QSize(900, window));
    QVERIFY(h.state);
    QCOMPARE(h.cardHeight(), defaultHeight);
    // Up makes it taller, stopping at 60 % of the view; the end of the drag reports once.
    h.dragHandle(-40);
    QCOMPARE(h.cardHeight(), defaultHeight + 40);
    QCOMPARE(h.harness("chosenHeights").toList(), QVariantList{defaultHeight + 40});
    h.dragHandle(-2000);
    QCOMPARE(h.cardHeight(), maximum);
    QCOMPARE(h.harness("chosenHeights").toList().last().toReal(), maximum);
    // Down stops at 96.
    h.dragHandle(2000);
    QCOMPARE(h.cardHeight(), 96.0);
    QCOMPARE(h.harness("chosenHeights").toList().last().toReal(), 96.0);
    QCOMPARE(h.harness("chosenHeights").toList().size(), 3);
    // A double click brings the default back and reports no height.
    QTest::mouseDClick(h.window(), Qt::LeftButton, {}, composerCentreOf(h.item("desktop-composer-resize")));
    QCOMPARE(h.cardHeight(), defaultHeight);
    QCOMPARE(h.harness("chosenHeights").toList().last().toInt(), -1);
    QCOMPARE(h.state->chosenDesktopHeight(), QVariant());
}

void TestChatComposerView::storedHeightInput()
{
    ComposerHarness h(QSize(900, 760));
    QVERIFY(h.state);
    QQuickItem* composer = h.item("harness-composer");
    composer->setProperty("desktopHeight", 2000);
    QCOMPARE(h.cardHeight(), 456.0);
    QCOMPARE(h.state->chosenDesktopHeight().toDouble(), 2000.0);
    // No drag since the last input: the card follows a new one.
    composer->setProperty("desktopHeight", 300);
    QCOMPARE(h.cardHeight(), 300.0);
    // A window that shrinks clamps the card, the choice kept.
    h.scene.window().resize(900, 400);
    QVERIFY(waitFor([&h] { return h.cardHeight() == 240.0; }));
    QCOMPARE(h.state->chosenDesktopHeight().toDouble(), 300.0);
    h.scene.window().resize(900, 760);
    QVERIFY(waitFor([&h] { return h.cardHeight() == 300.0; }));
    // After a reset the next input is not taken.
    h.state->resetDesktopHeight();
    composer->setProperty("desktopHeight", 320);
    QCOMPARE(h.cardHeight(), 148.0);
    QCOMPARE(h.state->chosenDesktopHeight(), QVariant());
}

void TestChatComposerView::desktopEmojiPanel()
{
    ComposerHarness h;
    QVERIFY(h.state);
    h.type("ab");
    h.controller->select(1, 1);
    h.click("composer-emoji");
    QVERIFY(h.state->emojiOpen());
    QCOMPARE(h.harness("panelEvents").toList(), QVariantList{true});
    // Opening the panel on the desktop leaves the focus in the field.
    QVERIFY(h.editor->hasActiveFocus());
    QQuickItem* panel =
        shownItemUnder(h.scene.window().contentItem(), QStringLiteral("composer-emoji-panel"));
    QVERIFY(panel);
    QCOMPARE(panel->width(), 460.0);
    QCOMPARE(panel->height(), 440.0);
    const QPointF button = h.item("composer-emoji")->mapToScene(QPointF(0, 0));
    const QPointF corner = panel->mapToScene(QPointF(0, panel->height()));
    QCOMPARE(corner, button + QPointF(-8, -12));
    QVERIFY(shownItemUnder(h.scene.window().contentItem(), QStringLiteral("composer-emoji-barrier")));
    // Only the full set, under its title, while nothing was picked yet.
    QVERIFY(!(shownItemUnder(panel, QStringLiteral("composer-emoji-recents")) != nullptr));
    QVERIFY((shownItemUnder(panel, QStringLiteral("composer-emoji-all")) != nullptr));
    QVERIFY(waitFor([&h, panel] { return showsColourIn(h.scene.window(), panel); }));
    QVERIFY(h.screenshot("composer-emoji-panel-desktop.png"));
    // A pick goes in at the caret and closes the panel.
    QQuickItem* grin = shownItemUnder(panel, QStringLiteral("emoji-cell-😀"));
    QVERIFY(grin);
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, composerCentreOf(grin));
    QCOMPARE(h.text(), QStringLiteral("a😀b"));
    QVERIFY(!h.state->emojiOpen());
    QCOMPARE(h.state->recents(), QStringList{QStringLiteral("😀")});
    // The recents are written whole to their file.
    const QString file = h.documents.filePath(QStringLiteral("emoji_recents.json"));
    QVERIFY(waitFor([&file] { return QFile::exists(file); }));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray(R"({"recents":["😀"]})"));
    // Opened again, the panel shows them; a press on the barrier closes it.
    h.click("composer-emoji");
    QVERIFY(h.state->emojiOpen());
    QCOMPARE(h.state->panelRecents(), QStringList{QStringLiteral("😀")});
    QVERIFY((shownItemUnder(panel, QStringLiteral("composer-emoji-recents")) != nullptr));
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!h.state->emojiOpen());
    QCOMPARE(h.harness("panelEvents").toList(), (QVariantList{true, false, true, false}));
}

// The emoji button stays hovered under its open panel; its tip ("收起表情面板") is drawn over
// the panel, not hidden behind it.
void TestChatComposerView::theButtonsTipStandsOverTheOpenPanel()
{
    ComposerHarness h;
    QVERIFY(h.state);
    h.click("composer-emoji");
    QVERIFY(h.state->emojiOpen());
    QQuickItem* panel =
        shownItemUnder(h.scene.window().contentItem(), QStringLiteral("composer-emoji-panel"));
    QVERIFY(panel);
    QVERIFY(waitFor([&h, panel] { return showsColourIn(h.scene.window(), panel); }));
    QQuickItem* button = h.item("composer-emoji");
    // The pointer leaves and comes back, as a hand does; the tip then waits its 600 ms.
    QTest::mouseMove(h.window(), QPoint(5, h.scene.window().height() - 5));
    QTest::mouseMove(h.window(), composerCentreOf(button));
    // The button's own tip, drawn by its background on the window's overlay.
    QObject* tip = button->findChild<QObject*>(QStringLiteral("composer-action-tip"));
    QVERIFY(tip);
    QVERIFY(waitFor(
        [tip] { return tip->property("visible").toBool() && tip->property("opacity").toReal() == 1.0; }));
    QCOMPARE(tip->property("text").toString(), QStringLiteral("收起表情面板"));
    auto* tipSurface = tip->property("background").value<QQuickItem*>();
    QVERIFY(tipSurface);
    QTest::qWait(300);
    const QRectF tipRect = tipSurface->mapRectToScene(tipSurface->boundingRect());
    const QRectF panelRect = panel->mapRectToScene(panel->boundingRect());
    const QRect shared = tipRect.intersected(panelRect).toAlignedRect().adjusted(2, 2, -2, -2);
    QVERIFY2(!shared.isEmpty(), "the tip should overlap the panel's edge");
    // What the window shows where the two overlap is the tip's, not the panel's.
    const QImage withTip = h.scene.window().grabWindow();
    QVERIFY(h.screenshot("composer-emoji-panel-tip.png"));
    QTest::mouseMove(h.window(), QPoint(5, h.scene.window().height() - 5));
    QVERIFY(waitFor([tip] { return !tip->property("visible").toBool(); }));
    QTest::qWait(300);
    const QImage withoutTip = h.scene.window().grabWindow();
    int differing = 0;
    for (int y = shared.top(); y <= shared.bottom(); ++y) {
        for (int x = shared.left(); x <= shared.right(); ++x)
            differing += withTip.pixel(x, y) != withoutTip.pixel(x, y) ? 1 : 0;
    }
    QVERIFY2(
        differing > shared.width() * shared.height() / 4,
        qPrintable(
            QStringLiteral("%1 of %2 pixels differ").arg(differing).arg(shared.width() * shared.height())));
}

void TestChatComposerView::backspaceTakesTheWholeCharacter_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("victory hand with its selector")
        << QStringLiteral("好\u270C\uFE0F") << QStringLiteral("好");
    QTest::newRow("a flag") << QStringLiteral("好\U0001F1E8\U0001F1F3") << QStringLiteral("好");
    QTest::newRow("two flags, the last goes") << QStringLiteral("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5")
                                              << QStringLiteral("\U0001F1E8\U0001F1F3");
    QTest::newRow("a family") << QStringLiteral("好\U0001F468\u200D\U0001F469\u200D\U0001F467")
                              << QStringLiteral("好");
    QTest::newRow("a thumb with its skin tone")
        << QStringLiteral("好\U0001F44D\U0001F3FD") << QStringLiteral("好");
    QTest::newRow("a Chinese character") << QStringLiteral("面料") << QStringLiteral("面");
    QTest::newRow("a letter") << QStringLiteral("ab") << QStringLiteral("a");
}

// Backspace typed in the field, as a person presses it.
void TestChatComposerView::backspaceTakesTheWholeCharacter()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    ComposerHarness h;
    QVERIFY(h.state);
    h.controller->insertEmoji(before);
    QCOMPARE(h.text(), before);
    h.key(Qt::Key_Backspace);
    QCOMPARE(h.text(), after);
    // The caret stands where the character was.
    QCOMPARE(h.controller->selectionStart(), after.size());
    QCOMPARE(h.controller->selectionEnd(), after.size());
}

// A line with a thumbnail is as tall as the thumbnail and keeps its text on the baseline, at
// the bottom: the text caret in that line stands on the text, not in the empty middle.
void TestChatComposerView::theCaretStandsOnTheTextOfATallLine()
{
    ComposerHarness h;
    QVERIFY(h.state);
    const QString path = h.documents.filePath(QStringLiteral("swatch.png"));
    QImage swatch(90, 60, QImage::Format_RGB32);
    swatch.fill(QColor(0x3b, 0x7b, 0xd9));
    QVERIFY(swatch.save(path));
    h.controller->insertEmoji(QStringLiteral("面料颜色很好 "));
    QVERIFY(h.controller->insertAttachmentAtCursor(harnessImage(path, 1.5)));
    h.controller->select(2, 2);
    h.settle();
    QQuickItem* caret = h.item("composer-caret");
    QVERIFY(caret);
    const QRectF line = h.editor->property("cursorRectangle").toRectF();
    QVERIFY2(line.height() > 34, qPrintable(QString::number(line.height())));
    QCOMPARE(caret->height(), 20.0);

    // The rows the two characters before the caret take on screen.
    const QImage shot = h.scene.window().grabWindow();
    const QRectF lineInScene = h.editor->mapRectToScene(line);
    const QPointF textStart = h.editor->mapToScene(QPointF(0, 0));
    int top = shot.height();
    int bottom = -1;
    for (int y = int(lineInScene.top()); y < int(lineInScene.bottom()); ++y) {
        for (int x = int(textStart.x()); x < int(lineInScene.left()) - 1; ++x) {
            if (qGray(shot.pixel(x, y)) < 110) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    QVERIFY2(bottom > top, "the text should be drawn");
    const QRectF drawn = caret->mapRectToScene(caret->boundingRect());
    QVERIFY2(drawn.top() <= top + 3 && drawn.bottom() >= bottom - 3,
             qPrintable(QStringLiteral("caret %1..%2, text %3..%4")
                            .arg(drawn.top())
                            .arg(drawn.bottom())
                            .arg(top)
                            .arg(bottom)));
    // Beside the thumbnail the caret is the thumbnail's height, in the middle of the line.
    h.controller->select(7, 7);
    h.settle();
    QCOMPARE(caret->height(), 39.0);
    const QRectF tall = caret->mapRectToScene(caret->boundingRect());
    const QRectF besideLine = h.editor->mapRectToScene(h.editor->property("cursorRectangle").toRectF());
    QVERIFY(qAbs(tall.center().y() - besideLine.center().y()) < 1.5);
}

void TestChatComposerView::mobileMessageBar()
{
    ComposerHarness h(QSize(390, 700));
    QVERIFY(h.state);
    QQuickItem* composer = h.item("harness-composer");
    composer->setProperty("layout", QStringLiteral("mobileMessage"));
    composer->setProperty("submitOnEnter", false);
    QVERIFY(h.state->field());
    h.editor = h.state->field();
    h.editor->forceActiveFocus();
    QQuickItem* bar = h.item("mobile-message-composer");
    QVERIFY(bar->isVisible());
    QVERIFY(!h.item("desktop-composer")->isVisible());
    const auto plusShown = [&h] {
        return h.item("composer-plus")->isVisible()
               && !h.item("mobile-message-composer")
                       ->findChild<QQuickItem*>(QStringLiteral("composer-send"))
                       ->isVisible();
    };
    QVERIFY(plusShown());
    h.type("  ");
    QVERIFY(plusShown());
    h.type("a");
    QVERIFY(!plusShown());
    QVERIFY(bar->findChild<QQuickItem*>(QStringLiteral("composer-send"))->isEnabled());
    // On mobile Enter breaks the line.
    h.key(Qt::Key_Return);
    QCOMPARE(h.text(), QStringLiteral("  a\n"));
    QCOMPARE(h.sends(), 0);
    h.controller->clear();
    QVERIFY(plusShown());
    // While a send runs the button stays, disabled, with its spinner, the draft gone or not.
    composer->setProperty("sending", true);
    QQuickItem* send = bar->findChild<QQuickItem*>(QStringLiteral("composer-send"));
    QVERIFY(send->isVisible());
    QVERIFY(!send->isEnabled());
    QVERIFY(send->findChild<QQuickItem*>(QStringLiteral("composer-send-spinner"))->isVisible());
    composer->setProperty("sending", false);
    // Without an attachment action there is nothing at the end.
    composer->setProperty("offersAttach", false);
    QVERIFY(!h.item("composer-plus")->isVisible());
    QVERIFY(!send->isVisible());
}

void TestChatComposerView::mobileEmojiPanelAndBackspace()
{
    ComposerHarness h(QSize(390, 700));
    QVERIFY(h.state);
    QQuickItem* composer = h.item("harness-composer");
    composer->setProperty("layout", QStringLiteral("mobileMessage"));
    composer->setProperty("submitOnEnter", false);
    h.editor = h.state->field();
    h.editor->forceActiveFocus();
    h.type("a");
    QVERIFY(h.editor->hasActiveFocus());
    h.click("composer-emoji");
    QVERIFY(h.state->emojiOpen());
    // The panel takes the keyboard's place: the field lets go of the focus.
    QVERIFY(!h.editor->hasActiveFocus());
    QQuickItem* inlinePanel = h.item("composer-emoji-panel-inline");
    QVERIFY(inlinePanel->isVisible());
    QCOMPARE(inlinePanel->height(), 240.0);
    QQuickItem* box = h.item("mobile-message-input");
    QCOMPARE(box->property("color").value<QColor>(), Theme::background());
    QCOMPARE(box->property("border").value<QObject*>()->property("width").toInt(), 1);
    // Picks stay in the open panel, whose recents do not move until it opens again.
    for (const char* name : {"emoji-cell-👨‍👩‍👧‍👦", "emoji-cell-🇨🇳", "emoji-cell-😀"}) {
        QQuickItem* cell = shownItemUnder(inlinePanel, QString::fromUtf8(name));
        if (cell) {
            QTest::mouseClick(h.window(), Qt::LeftButton, {}, composerCentreOf(cell));
        } else {
            // Not in the built-in set: typed in through the controller as a pick would.
            h.state->selectEmoji(QString::fromUtf8(name).mid(11));
        }
    }
    QVERIFY(h.state->emojiOpen());
    QCOMPARE(h.state->panelRecents(), QStringList());
    h.controller->insertEmoji(QStringLiteral("👍🏽"));
    QCOMPARE(h.text(), QStringLiteral("a👨‍👩‍👧‍👦🇨🇳😀👍🏽"));
    // The panel's backspace takes one user-perceived character at a time.
    QQuickItem* backspace = shownItemUnder(inlinePanel, QStringLiteral("composer-emoji-backspace"));
    QVERIFY(backspace && backspace->isVisible());
    const QStringList expected{QStringLiteral("a👨‍👩‍👧‍👦🇨🇳😀"),
                               QStringLiteral("a👨‍👩‍👧‍👦🇨🇳"),
                               QStringLiteral("a👨‍👩‍👧‍👦"), QStringLiteral("a")};
    for (const QString& left : expected) {
        QTest::mouseClick(h.window(), Qt::LeftButton, {}, composerCentreOf(backspace));
        QCOMPARE(h.text(), left);
    }
    QVERIFY(h.screenshot("composer-mobile-emoji.png"));
    // A tap on the field closes the panel.
    h.click("composer-text-edit");
    QVERIFY(!h.state->emojiOpen());
    h.click("composer-emoji");
    QCOMPARE(h.state->panelRecents().first(), QStringLiteral("😀"));
    // A tap outside the composer closes it too.
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, QPoint(100, 40));
    QVERIFY(!h.state->emojiOpen());
}

void TestChatComposerView::accessibleNames()
{
    ComposerHarness h;
    QVERIFY(h.state);
    h.type("x");
    const std::vector<std::pair<const char*, const char*>> named = {
        {"desktop-composer", "消息输入区"}, {"composer-emoji", "选择表情"},
        {"composer-file", "选择文件"},      {"composer-screenshot", "截图"},
        {"composer-send", "发送"},          {"desktop-composer-resize", "输入框高度"},
        {"composer-text-edit", "发消息…"},
    };
    for (const auto& [name, label] : named) {
        QQuickItem* item = h.item(name);
        QVERIFY2(item, name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        QVERIFY2(accessible, name);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(label));
        QVERIFY2(accessible->role() != QAccessible::NoRole && accessible->role() != QAccessible::Client,
                 name);
    }
    h.item("harness-composer")->setProperty("sending", true);
    QCOMPARE(QAccessible::queryAccessibleInterface(h.item("composer-send"))->text(QAccessible::Name),
             QStringLiteral("正在发送"));
    h.item("harness-composer")->setProperty("sending", false);
    h.click("composer-emoji");
    QCOMPARE(QAccessible::queryAccessibleInterface(h.item("composer-emoji"))->text(QAccessible::Name),
             QStringLiteral("收起表情面板"));
    QQuickItem* panel =
        shownItemUnder(h.scene.window().contentItem(), QStringLiteral("composer-emoji-panel"));
    QVERIFY(panel);
    QCOMPARE(QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Name),
             QStringLiteral("表情选择面板"));
    QQuickItem* cell = shownItemUnder(panel, QStringLiteral("emoji-cell-🔥"));
    QVERIFY(cell);
    QCOMPARE(QAccessible::queryAccessibleInterface(cell)->role(), QAccessible::Button);
    QCOMPARE(QAccessible::queryAccessibleInterface(cell)->text(QAccessible::Name), QStringLiteral("🔥"));
    h.item("harness-composer")->setProperty("layout", QStringLiteral("mobileMessage"));
    h.controller->clear();
    QCOMPARE(QAccessible::queryAccessibleInterface(h.item("composer-plus"))->text(QAccessible::Name),
             QStringLiteral("添加附件"));
    QCOMPARE(
        QAccessible::queryAccessibleInterface(h.item("mobile-message-composer"))->text(QAccessible::Name),
        QStringLiteral("消息输入区"));
}

void TestChatComposerView::screens()
{
    QTemporaryDir pictures;
    QImage photo(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, QColor::fromHsv((x * 2) % 360, 120 + y / 2, 200));
    }
    const QString path = pictures.filePath(QStringLiteral("photo.png"));
    QVERIFY(photo.save(path));

    ComposerHarness h;
    QVERIFY(h.state);
    QVERIFY(h.glyphsDrawn());
    QVERIFY(h.screenshot("composer-desktop-empty.png"));

    h.type("Hello ");
    QVERIFY(h.controller->insertAttachmentAtCursor(harnessImage(path, 1.5)));
    h.controller->insertEmoji(QStringLiteral("👍"));
    h.type(" OK ");
    QInputMethodEvent typedEmoji;
    typedEmoji.setCommitString(QStringLiteral("😀❤️"));
    QCoreApplication::sendEvent(h.editor, &typedEmoji);
    QVERIFY(h.controller->insertAttachmentAtCursor(
        harnessImage(pictures.filePath(QStringLiteral("gone.png")), 1.0)));
    QVERIFY(waitFor([&h] {
        const QImage shot = h.scene.window().grabWindow();
        const QRect card = h.item("desktop-chat-composer")
                               ->mapRectToScene(h.item("desktop-chat-composer")->boundingRect())
                               .toAlignedRect();
        for (int y = card.top(); y < card.bottom(); y += 2) {
            for (int x = card.left(); x < card.right(); x += 2) {
                if (shot.pixelColor(x, y).hsvSaturation() > 100 && shot.pixelColor(x, y).hue() > 150
                    && shot.pixelColor(x, y).hue() < 260)
                    return true;
            }
        }
        return false;
    }));
    // The file that is gone shows the broken-image glyph in its box.
    const qsizetype last = placeholderIndexes(h.text()).last();
    QRectF before;
    QRectF after;
    QMetaObject::invokeMethod(h.editor, "positionToRectangle", Q_RETURN_ARG(QRectF, before),
                              Q_ARG(int, int(last)));
    QMetaObject::invokeMethod(h.editor, "positionToRectangle", Q_RETURN_ARG(QRectF, after),
                              Q_ARG(int, int(last + 1)));
    const QRect box =
        h.editor
            ->mapRectToScene(QRectF(before.left(), after.top(), after.left() - before.left(), after.height()))
            .toAlignedRect();
    QVERIFY(waitFor([&h, box] {
        const QImage shot = h.scene.window().grabWindow();
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() < 0xB0 && qAbs(c.red() - c.blue()) < 8)
                    return true;
            }
        }
        return false;
    }));
    QVERIFY(h.screenshot("composer-desktop-draft.png"));

    h.item("harness-composer")->setProperty("sending", true);
    QVERIFY(h.screenshot("composer-desktop-sending.png"));
    h.item("harness-composer")->setProperty("sending", false);

    ComposerHarness mobile(QSize(390, 700));
    QVERIFY(mobile.state);
    mobile.item("harness-composer")->setProperty("layout", QStringLiteral("mobileMessage"));
    QVERIFY(mobile.glyphsDrawn());
    QVERIFY(mobile.screenshot("composer-mobile-empty.png"));
    mobile.state->field()->forceActiveFocus();
    mobile.type("Mobile draft");
    QVERIFY(mobile.glyphsDrawn());
    QVERIFY(mobile.screenshot("composer-mobile-draft.png"));
}

QTEST_MAIN(TestChatComposerView)
#include "tst_chat_composer_view.moc"
