// The assistant sidebar as it shows, under both scene graphs: the history by day with a hovered
// tile and its menu, the rename dialog and the archive confirmation with the toast after it; the
// account menu with and without its optional entries, the software update entry, and the
// archived-conversations dialog with a restore. Each state is saved as a screenshot. An archive
// and a restore take their row away with the keyboard on it: the keyboard goes on to the row that
// takes its place.
#include "desktop_history_test_support.h"
#include "scene_graph_run.h"
#include "ui/desktop/desktop_account_dialogs.h"
#include "ui/desktop/desktop_shell_state.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::history;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The page the tests run on. The shell state starts without inputs, so the sidebar's bindings fall
// back to blanks and to no sign-out until SidebarHistoryView calls setInputs(). The root only
// counts sign-out requests in signOuts, which a test reads back as a property. The object names
// are the handles the lookups below go by, so renaming one here breaks them.
const QByteArray kSidebarHistoryScene = R"(
import QtQuick
import Vandrel
Item {
    property int signOuts: 0
    anchors.fill: parent
    Rectangle { anchors.fill: parent; color: Theme.background }
    DesktopShellState { id: shellState; objectName: "shell-state" }
    DesktopSidebar {
        objectName: "sidebar"
        width: 280
        height: parent.height
        shell: shellState
        displayName: shellState.inputs ? shellState.inputs.displayName : ""
        accountLabel: shellState.inputs ? shellState.inputs.accountLabel : ""
        signOutAvailable: shellState.inputs ? shellState.inputs.signOutAvailable : false
        onSignOut: parent.signOuts += 1
    }
    DesktopAccountDialogHost { anchors.fill: parent; shell: shellState; inputs: shellState.inputs }
}
)";

// The conversations sit on the edges of the day groups. With today at 14 March, c_recent falls on
// 8 March, the last day still in "近 7 天", and c_old on 7 March, the first in "更早". The two of
// today differ in time, which puts c_today above c_long. c_archived would belong to "近 7 天" if it
// were not archived, so its absence there means something.
QList<AssistantConversation> sidebarViewConversations()
{
    const QDate today = historyToday();
    return {
        historyConversation(QStringLiteral("c_today"), QStringLiteral("春季新款连衣裙报价"),
                            QDateTime(today, QTime(10, 30))),
        historyConversation(QStringLiteral("c_long"),
                            QStringLiteral("杭州总店上周针织面料库存与补货建议汇总"),
                            QDateTime(today, QTime(8, 5))),
        historyConversation(QStringLiteral("c_recent"), QStringLiteral("面料克重对照"),
                            QDateTime(today.addDays(-6), QTime(9, 0))),
        historyConversation(QStringLiteral("c_old"), QStringLiteral("去年冬季外套销量"),
                            QDateTime(today.addDays(-7), QTime(18, 0))),
        historyConversation(QStringLiteral("c_archived"), QStringLiteral("样衣寄送记录"),
                            QDateTime(today.addDays(-3), QTime(9, 0))),
    };
}

// Depth first, the starting item included, and the first match wins whether it is visible or not.
// Names that repeat in each tile, such as the date, have to be searched from that tile, or the
// match is simply the first in the tree. The starting item must not be null.
QQuickItem* sidebarViewFind(QQuickItem* from, const QString& name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems()) {
        if (QQuickItem* found = sidebarViewFind(child, name))
            return found;
    }
    return nullptr;
}

// Adds to the list without clearing it, and goes on below a match, so nested items of the same
// name are all taken.
void sidebarViewCollect(QQuickItem* from, const QString& name, QList<QQuickItem*>& into)
{
    if (from->objectName() == name)
        into << from;
    for (QQuickItem* child : from->childItems())
        sidebarViewCollect(child, name, into);
}

// Hidden items count too: a result of 1 means there is no second instance, not even an invisible
// one.
int sidebarViewCount(QQuickItem* from, const char* name)
{
    QList<QQuickItem*> found;
    sidebarViewCollect(from, QString::fromLatin1(name), found);
    return int(found.size());
}

// Waits until every visible line icon's place shows a pixel near the icon's own colour.
bool sidebarViewIconsPainted(QQuickWindow& window)
{
    // The icons are gathered once, before the wait. One that appears later is not looked at, and
    // the pointers must outlive the polling, so call this when the scene has stopped changing its
    // items.
    QList<QQuickItem*> all;
    sidebarViewCollect(window.contentItem(), QStringLiteral("desktop-history-icon"), all);
    QList<QQuickItem*> icons;
    for (QQuickItem* icon : std::as_const(all)) {
        // An item that is hidden or has no width paints nothing and would hold the wait until it
        // runs out.
        if (icon->isVisible() && icon->width() > 0)
            icons << icon;
    }
    return waitFor(
        [&] {
            // One grab per attempt serves all icons, since each grab renders the window.
            const QImage image = window.grabWindow();
            for (const QQuickItem* icon : std::as_const(icons)) {
                const QColor ink = icon->property("color").value<QColor>();
                // Cut to the image so that pixelColor() is never asked for a point outside it. An
                // icon that lies wholly outside leaves an empty rectangle, is never marked and so
                // fails the wait.
                const QRect area = icon->mapRectToScene(icon->boundingRect()).toAlignedRect() & image.rect();
                bool marked = false;
                // QRect's bottom() and right() are the last row and column inside it, hence <=.
                // Both loops stop at the first hit.
                for (int y = area.top(); y <= area.bottom() && !marked; ++y) {
                    for (int x = area.left(); x <= area.right() && !marked; ++x) {
                        const QColor pixel = image.pixelColor(x, y);
                        // Thin lines are blended with the background, so each channel may be up to
                        // 47 off: for an ink value of 100, anything from 53 to 147 passes. All
                        // three channels must match in the same pixel.
                        marked = qAbs(pixel.red() - ink.red()) < 48 && qAbs(pixel.green() - ink.green()) < 48
                                 && qAbs(pixel.blue() - ink.blue()) < 48;
                    }
                }
                // A single unpainted icon ends this attempt, and waitFor() makes another with a
                // new grab. With no icons at all the first attempt succeeds.
                if (!marked)
                    return false;
            }
            return true;
        },
        std::chrono::seconds(10));
}

// One window with its own data for one test. The kit is declared before the scene, so it is built
// first and destroyed last: the shell in the scene holds a pointer to kit.inputs and must not
// outlive it. The scene is mutable because the const lookups need its window. Its size of 900 by
// 720 is what the fixed points and the toast's centre in the tests are reckoned from.
struct SidebarHistoryView {
    HistoryKit kit;
    mutable QmlScene scene{kSidebarHistoryScene, QSize(900, 720)};
    DesktopShellState* shell = nullptr;

    // Gets everything in place before a test starts: c_archived archived, the inputs filled in,
    // and the shell settled on its fresh conversation. Passing false for signOut gives an account
    // that cannot sign out.
    explicit SidebarHistoryView(QList<AssistantConversation> conversations, bool signOut = true)
        : kit(std::move(conversations))
    {
        kit.history.reset();
        // Archived here: the server's list carries no archive time. On the kit's clock at 08:05
        // of 9 March, so the archived list shows that time.
        if (kit.controller().conversation(QStringLiteral("c_archived"))) {
            kit.assistant.clock.setNow(QDateTime(QDate(2026, 3, 9), QTime(8, 5)));
            kit.run(kit.controller().archiveConversation(QStringLiteral("c_archived")));
            // Back to noon of the test's day, so that the conversations of 8:05 and 10:30 lie in
            // the past and the groups are reckoned from the right date.
            kit.assistant.clock.setNow(QDateTime(historyToday(), QTime(12, 0)));
            // Drops the record of the archive just made. The tests compare this list as a whole or
            // expect it empty, so it may hold only what they do themselves.
            kit.remote->mutations.clear();
        }
        // The values are taken out, changed in one place and set back as a whole, which leaves the
        // others as the kit gave them. This happens before the shell sees the inputs.
        DesktopShellInputs::Values given = kit.inputs.values();
        given.signOutAvailable = signOut;
        kit.inputs.setValues(given);
        shell = scene.find<DesktopShellState>("shell-state");
        if (!shell)
            return;
        // The shell gets a pointer, not a copy, so a later kit.inputs.setValues() reaches the open
        // window as well.
        shell->setInputs(&kit.inputs);
        // The shell opens on a fresh conversation once the history has loaded; the tiles are
        // made again when that changes which one is selected.
        if (!waitFor([this] { return kit.controller().currentConversation().messages.isEmpty(); }))
            qWarning("the shell did not open a fresh conversation");
        // One more pass over the pending events, so that a test does not pick up a tile that is
        // about to be replaced.
        QCoreApplication::processEvents();
    }

    // Searched through the items as the window shows them: popups put theirs on the window's
    // overlay, and the items of loaders and repeaters are not their QObject children.
    QQuickItem* item(const QString& name) const
    {
        return sidebarViewFind(scene.window().contentItem(), name);
    }
    QQuickItem* item(const char* name) const { return item(QString::fromUtf8(name)); }
    // Not an item, so it is looked up by type among the QObject children. Null when there is none
    // under the root.
    DesktopAssistantHistory* history() const { return scene.root()->findChild<DesktopAssistantHistory*>(); }

    static QPoint centreOf(const QQuickItem* target)
    {
        // In scene coordinates, which are the window's own and what the QTest mouse calls expect.
        // It is worked out anew for each use, so an item that has moved is still hit.
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    // Presses at the item's centre through the window, so whatever lies on top there gets the
    // press, as it would for a user. A failed QVERIFY2 marks the test as failed but returns only
    // from this helper; the test body runs on.
    void click(const char* name, Qt::MouseButton button = Qt::LeftButton)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target && target->isVisible(), name);
        QTest::mouseClick(&scene.window(), button, {}, centreOf(target));
    }
    // The item only has to exist. The pointer stays where it is put until the next move or click,
    // and with it the hovered state.
    void hover(const char* name)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, name);
        QTest::mouseMove(&scene.window(), centreOf(target));
    }
    // A missing item counts as not shown, so the negated form passes both for one that is
    // destroyed and for one that is hidden. isVisible() takes the ancestors into account,
    // opacity() is the item's own. A tile scrolled out of view still counts as shown.
    bool shows(const char* name) const
    {
        const QQuickItem* target = item(name);
        return target && target->isVisible() && target->opacity() > 0;
    }
    // For a missing item the result names it, so a failed comparison says which one was not found
    // instead of showing an empty text.
    QString textOf(const char* name) const
    {
        const QQuickItem* target = item(name);
        return target ? target->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // A path that cannot be had or an image that cannot be saved fails the test, rather than
    // leaving a picture out unnoticed.
    void shoot(const QString& stem)
    {
        // The line icons are canvases that paint a frame or more after they show.
        QVERIFY(sidebarViewIconsPainted(scene.window()));
        const QString path = SceneGraphRun::screenshotPath(scene.window(), stem);
        QVERIFY(!path.isEmpty());
        QVERIFY(scene.window().grabWindow().save(path));
    }
};

QStringList sidebarViewGroupTitles(QQuickItem* root)
{
    QStringList titles;
    QList<QQuickItem*> labels;
    sidebarViewCollect(root, QStringLiteral("desktop-assistant-history-group"), labels);
    // The order in the item tree need not be the order on screen, so the labels are sorted by
    // their height in the window. The result reads from top to bottom and can be compared with a
    // plain list.
    std::sort(labels.begin(), labels.end(), [](const QQuickItem* a, const QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    for (const QQuickItem* label : labels) {
        // A label may still exist while hidden; only what the user sees goes into the result.
        if (label->isVisible())
            titles << label->property("text").toString();
    }
    return titles;
}

} // namespace

// Each test builds its own SidebarHistoryView, so none depends on what another archived, renamed
// or selected, and they can run alone or in another order.
class TestDesktopSidebarHistoryView : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, the time for settings that
    // are read when the application and its first window start.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void historyByDayWithTileMenu();
    void renameThroughTheDialog();
    void archiveAskesFirstAndToasts();
    void archivingHandsTheKeyboardOn_data();
    void archivingHandsTheKeyboardOn();
    void restoringHandsTheKeyboardOn();
    void emptyHistory();
    void accountMenuAndArchivedDialog();
    void accountMenuWithoutOptionalEntries();
    void narrowSidebarKeepsTheToggleAndTheMark();
};

void TestDesktopSidebarHistoryView::historyByDayWithTileMenu()
{
    SidebarHistoryView view(sidebarViewConversations());
    QVERIFY(view.shell);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    // The shell has opened on a fresh conversation, which has no tile selected here; choosing one
    // makes the selected state testable on one tile and its absence on another.
    view.shell->selectConversation(QStringLiteral("c_today"));
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_today"));
    QCOMPARE(sidebarViewGroupTitles(view.scene.window().contentItem()),
             (QStringList{QStringLiteral("今天"), QStringLiteral("近 7 天"), QStringLiteral("更早")}));
    QVERIFY(!view.shows("desktop-assistant-history-c_archived"));
    QVERIFY(!view.shows("desktop-assistant-history-loading"));
    QVERIFY(view.item("desktop-assistant-history-c_today")->property("selected").toBool());
    QVERIFY(!view.item("desktop-assistant-history-c_recent")->property("selected").toBool());

    // Each tile's date, until the pointer is over it.
    QQuickItem* recent = view.item("desktop-assistant-history-c_recent");
    QCOMPARE(recent->height(), 32.0);
    // Six days before 14 March. The date is looked up from the tile, since the other tiles have a
    // label of the same name.
    QCOMPARE(sidebarViewFind(recent, QStringLiteral("desktop-assistant-history-date"))->property("text"),
             QVariant(QStringLiteral("03-08")));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(recent);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("历史对话：面料克重对照"));
    // A screen reader learns of the selection through the checked state, so it has to follow the
    // tile's own property.
    QVERIFY(QAccessible::queryAccessibleInterface(view.item("desktop-assistant-history-c_today"))
                ->state()
                .checked);
    QVERIFY(!view.shows("desktop-assistant-history-more-c_recent"));
    view.shoot(QStringLiteral("desktop-sidebar-history"));

    view.hover("desktop-assistant-history-c_recent");
    // The button and the date take turns: while one shows, the other must not.
    QTRY_VERIFY(view.shows("desktop-assistant-history-more-c_recent"));
    QVERIFY(!sidebarViewFind(recent, QStringLiteral("desktop-assistant-history-date"))->isVisible());

    // "more" opens the menu below the pointer; the tile keeps its button while the menu shows,
    // even once the pointer has left.
    view.click("desktop-assistant-history-more-c_recent");
    QTRY_VERIFY(view.shows("desktop-assistant-history-rename-c_recent"));
    QVERIFY(view.shows("desktop-assistant-history-archive-c_recent"));
    QQuickItem* more = view.item("desktop-assistant-history-more-c_recent");
    QQuickItem* renameEntry = view.item("desktop-assistant-history-rename-c_recent");
    QCOMPARE(renameEntry->height(), 40.0);
    // The click went to the centre of the button, and the first entry starts 22 pixels below that
    // point: with the centre at 200 its top is at 222. Both sides are rounded because scene
    // positions may be fractions.
    QCOMPARE(qRound(renameEntry->mapToScene(QPointF()).y()),
             qRound(more->mapToScene(QPointF(0, more->height() / 2)).y() + 16 + 6));
    // This point is to the right of the 280 pixel wide sidebar, so the hover has ended and the
    // open menu alone can be keeping the button.
    QTest::mouseMove(&view.scene.window(), QPoint(600, 600));
    QTRY_VERIFY(recent->property("menuOpen").toBool());
    QVERIFY(view.shows("desktop-assistant-history-more-c_recent"));
    view.shoot(QStringLiteral("desktop-sidebar-history-menu"));

    // Esc dismisses it: nothing changes, and the tile shows its date again.
    QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
    QTRY_VERIFY(!view.shows("desktop-assistant-history-rename-c_recent"));
    QTRY_VERIFY(!recent->property("menuOpen").toBool());
    // The pointer is still away from the tile, so with the menu closed neither reason for the
    // button is left.
    QVERIFY(!view.shows("desktop-assistant-history-more-c_recent"));
    QVERIFY(view.kit.remote->mutations.isEmpty());

    // A press on a tile selects its conversation.
    view.click("desktop-assistant-history-c_old");
    QTRY_COMPARE(view.kit.controller().currentConversationId(), QStringLiteral("c_old"));
    // Looked up again by name, as the change of selection may have replaced the tile.
    QTRY_VERIFY(view.item("desktop-assistant-history-c_old")->property("selected").toBool());
}

// Takes one dialog through the limits of its field and a save, then a second one through a cancel.
// The field is set or typed into directly between the steps, so each step starts from a known
// text.
void TestDesktopSidebarHistoryView::renameThroughTheDialog()
{
    SidebarHistoryView view(sidebarViewConversations());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_today"));

    // A right click opens the menu at the pointer.
    view.click("desktop-assistant-history-c_today", Qt::RightButton);
    QTRY_VERIFY(view.shows("desktop-assistant-history-rename-c_today"));
    view.click("desktop-assistant-history-rename-c_today");
    QTRY_VERIFY(view.shows("desktop-assistant-rename-dialog"));
    QQuickItem* field = view.item("desktop-assistant-rename-field");
    QTRY_VERIFY(field->hasActiveFocus());
    QCOMPARE(field->property("text").toString(), QStringLiteral("春季新款连衣裙报价"));
    // The whole title is selected on opening, so the first key replaces it. The step with the two
    // blanks relies on this: without the selection they would be added to the old title.
    QCOMPARE(field->property("selectedText").toString(), QStringLiteral("春季新款连衣裙报价"));
    QVERIFY(field->width() >= 400);
    QVERIFY(view.item("desktop-assistant-rename-save")->isEnabled());
    view.shoot(QStringLiteral("desktop-sidebar-rename-dialog"));

    // Only blanks: "保存" is off and Enter does nothing.
    QTest::keyClick(&view.scene.window(), Qt::Key_Space);
    QTest::keyClick(&view.scene.window(), Qt::Key_Space);
    QTRY_COMPARE(field->property("text").toString(), QStringLiteral("  "));
    QVERIFY(!view.item("desktop-assistant-rename-save")->isEnabled());
    QTest::keyClick(&view.scene.window(), Qt::Key_Return);
    QVERIFY(view.shows("desktop-assistant-rename-dialog"));

    // At most 24 characters: a 25th is not taken.
    field->setProperty("text", QStringLiteral(" 一二三四五六七八九十一二三四五六七八九十一二三"));
    QCOMPARE(field->property("text").toString().size(), 24);
    // The caret goes to the end first, so the X would be the 25th character there.
    QTest::keyClick(&view.scene.window(), Qt::Key_End);
    QTest::keyClick(&view.scene.window(), Qt::Key_X);
    QCOMPARE(field->property("text").toString().size(), 24);
    // Characters, not UTF-16 units: 24 emoji typed through the input method all go in, and
    // a 25th does not.
    field->setProperty("text", QString());
    // Each of these emoji takes two UTF-16 units, so 24 of them are 48 units long. A limit that
    // counted units would stop after 12.
    for (int typed = 0; typed < 25; ++typed) {
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\U0001F455"));
        QCoreApplication::sendEvent(field, &commit);
    }
    QCOMPARE(field->property("text").toString(), QStringLiteral("\U0001F455").repeated(24));
    // A paste in the middle of a full field adds nothing and halves nothing.
    QTest::keyClick(&view.scene.window(), Qt::Key_Home);
    QInputMethodEvent pasted;
    // Two more characters would make 26. The text must come out the same, which also rules out
    // taking them in and cutting the end off.
    pasted.setCommitString(QStringLiteral("布料"));
    QCoreApplication::sendEvent(field, &pasted);
    QCOMPARE(field->property("text").toString(), QStringLiteral("\U0001F455").repeated(24));
    // The blanks at both ends are dropped on saving and the one in the middle stays, so "春季 报价" is
    // what gets sent.
    field->setProperty("text", QStringLiteral("  春季 报价  "));
    QTest::keyClick(&view.scene.window(), Qt::Key_Return);
    QTRY_VERIFY(!view.shows("desktop-assistant-rename-dialog"));
    // The list is compared as a whole: the earlier Enter on blanks must not have sent anything
    // either.
    QTRY_COMPARE(view.kit.remote->mutations,
                 (QList<QStringList>{
                     {QStringLiteral("rename"), QStringLiteral("c_today"), QStringLiteral("春季 报价")}}));
    QTRY_COMPARE(view.item("desktop-assistant-history-c_today")->property("title").toString(),
                 QStringLiteral("春季 报价"));

    // "取消" leaves the title as it was.
    view.click("desktop-assistant-history-c_today", Qt::RightButton);
    QTRY_VERIFY(view.shows("desktop-assistant-history-rename-c_today"));
    view.click("desktop-assistant-history-rename-c_today");
    QTRY_VERIFY(view.shows("desktop-assistant-rename-dialog"));
    // Typing over the selected title gives the cancel a real change to throw away.
    QTest::keyClick(&view.scene.window(), Qt::Key_X);
    view.click("desktop-assistant-rename-cancel");
    QTRY_VERIFY(!view.shows("desktop-assistant-rename-dialog"));
    view.kit.assistant.settleFiles();
    // The one entry is the save from before. The kit is settled first, so that a rename sent late
    // would be counted.
    QCOMPARE(view.kit.remote->mutations.size(), 1);
}

void TestDesktopSidebarHistoryView::archiveAskesFirstAndToasts()
{
    SidebarHistoryView view(sidebarViewConversations());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_recent"));

    // Cancelling, and a press outside, archive nothing and show no toast.
    for (const bool byBarrier : {false, true}) {
        view.click("desktop-assistant-history-c_recent", Qt::RightButton);
        QTRY_VERIFY(view.shows("desktop-assistant-history-archive-c_recent"));
        view.click("desktop-assistant-history-archive-c_recent");
        QTRY_VERIFY(view.shows("desktop-assistant-archive-dialog"));
        if (byBarrier)
            QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {}, QPoint(880, 20));
        else
            view.click("desktop-assistant-archive-cancel");
        QTRY_VERIFY(!view.shows("desktop-assistant-archive-dialog"));
    }
    view.kit.assistant.settleFiles();
    QVERIFY(view.kit.remote->mutations.isEmpty());
    QVERIFY(!view.shows("desktop-assistant-archive-toast"));

    view.click("desktop-assistant-history-c_recent", Qt::RightButton);
    QTRY_VERIFY(view.shows("desktop-assistant-history-archive-c_recent"));
    view.click("desktop-assistant-history-archive-c_recent");
    QTRY_VERIFY(view.shows("desktop-assistant-archive-dialog"));
    view.shoot(QStringLiteral("desktop-sidebar-archive-confirm"));
    view.click("desktop-assistant-archive-confirm");
    QTRY_VERIFY(view.shows("desktop-assistant-archive-toast"));
    QTRY_VERIFY(!view.shows("desktop-assistant-history-c_recent"));
    QCOMPARE(view.kit.remote->mutations,
             (QList<QStringList>{{QStringLiteral("archive"), QStringLiteral("c_recent")}}));
    QQuickItem* toast = view.item("desktop-assistant-archive-toast");
    QCOMPARE(qRound(toast->mapToScene(QPointF()).y()), 72);
    // Half of the window's 900 pixels. The toast is centred on the window and not on the space
    // beside the sidebar, whose middle would be at 280 + 620 / 2 = 590.
    QCOMPARE(qRound(toast->mapToScene(QPointF(toast->width() / 2, 0)).x()), 450);
    QVERIFY(toast->height() >= 54);
    QVERIFY(toast->width() <= 360);
    // 近 7 天 held only that one: its label goes with it.
    QCOMPARE(sidebarViewGroupTitles(view.scene.window().contentItem()),
             (QStringList{QStringLiteral("今天"), QStringLiteral("更早")}));
    view.shoot(QStringLiteral("desktop-sidebar-archive-toast"));

    // The close button clears it before its time.
    view.click("desktop-assistant-archive-toast-close");
    QTRY_VERIFY(!view.shows("desktop-assistant-archive-toast"));
}

// Each row names the conversation to archive and the one that must hold the keyboard afterwards.
// From top to bottom the tiles are c_today, c_long, c_recent and c_old, so the three rows cover a
// tile in the middle, the last and the first.
void TestDesktopSidebarHistoryView::archivingHandsTheKeyboardOn_data()
{
    QTest::addColumn<QString>("archived");
    QTest::addColumn<QString>("next");
    // The last of its day: its group's label goes with it, and the next day's tile takes its place.
    QTest::newRow("the row below takes its place") << QStringLiteral("c_recent") << QStringLiteral("c_old");
    QTest::newRow("the last row: the one above") << QStringLiteral("c_old") << QStringLiteral("c_recent");
    QTest::newRow("the first row") << QStringLiteral("c_today") << QStringLiteral("c_long");
}

// A tile archived by the keyboard (its menu by the Menu key, "归档", the dialog's "归档") leaves
// with the keyboard on it: the nearest remaining tile takes the keyboard, in view, rather than
// nothing.
void TestDesktopSidebarHistoryView::archivingHandsTheKeyboardOn()
{
    QFETCH(QString, archived);
    QFETCH(QString, next);
    SidebarHistoryView view(sidebarViewConversations());
    QQuickWindow& window = view.scene.window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString tileName = QStringLiteral("desktop-assistant-history-") + archived;
    QTRY_VERIFY(view.shows(tileName.toUtf8().constData()));
    // Focus is given as if by the Tab key, so the tile is in the state of someone who works
    // without a mouse.
    view.item(tileName)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Menu);
    const QString entryName = QStringLiteral("desktop-assistant-history-archive-") + archived;
    QTRY_VERIFY(view.shows(entryName.toUtf8().constData()));
    // One step down from where the menu starts reaches "归档". The wait that follows makes sure of
    // it before Enter, which would otherwise set off another entry.
    QTest::keyClick(&window, Qt::Key_Down);
    QTRY_VERIFY(view.item(entryName)->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Return);
    QTRY_VERIFY(view.shows("desktop-assistant-archive-confirm"));
    // Focus is put on the button itself, so the Space that follows confirms whatever the dialog
    // had focused on opening.
    view.item("desktop-assistant-archive-confirm")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Space);
    QTRY_VERIFY(view.shows("desktop-assistant-archive-toast"));
    // The tile may be destroyed or merely hidden by now, so it is looked up by name each time and
    // null is accepted.
    QTRY_VERIFY(!view.item(tileName) || !view.item(tileName)->isVisible());
    const QString nextName = QStringLiteral("desktop-assistant-history-") + next;
    // Gives a name even when no item has the keyboard, so a failure reads "nothing" and no null is
    // followed.
    const auto holder = [&window]() {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QStringLiteral("nothing");
    };
    // Repeated until it holds, because the focus may pass on only after the row has gone.
    QTRY_COMPARE(holder(), nextName);
    QQuickItem* tile = window.activeFocusItem();
    QQuickItem* scroll = view.item("desktop-assistant-history-scroll");
    // The visible part of the list in window coordinates. The tile must lie inside it completely;
    // shows() could not tell, as it takes no account of scrolling.
    const QRectF area = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
    QVERIFY(area.contains(tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()))));
    // The keyboard goes on from there: Enter opens that conversation.
    QTest::keyClick(&window, Qt::Key_Return);
    QTRY_COMPARE(view.kit.controller().currentConversation().id, next);
}

// "恢复" by the keyboard takes its row out of the archived list: the keyboard goes to the row that
// takes its place, and once the list is empty to the dialog's close button, never to nothing.
void TestDesktopSidebarHistoryView::restoringHandsTheKeyboardOn()
{
    SidebarHistoryView view(sidebarViewConversations());
    QQuickWindow& window = view.scene.window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_old"));
    // Archived after the other, so listed first.
    view.kit.run(view.kit.controller().archiveConversation(QStringLiteral("c_old")));
    view.click("desktop-assistant-profile");
    QTRY_VERIFY(view.shows("desktop-assistant-archived-toggle"));
    view.click("desktop-assistant-archived-toggle");
    QTRY_VERIFY(view.shows("desktop-assistant-archived-restore-c_old"));
    QVERIFY(view.shows("desktop-assistant-archived-restore-c_archived"));
    const auto holder = [&window]() {
        return window.activeFocusItem() ? window.activeFocusItem()->objectName() : QStringLiteral("nothing");
    };
    view.item("desktop-assistant-archived-restore-c_old")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Space);
    QTRY_VERIFY(!view.shows("desktop-assistant-archived-restore-c_old"));
    QTRY_COMPARE(holder(), QStringLiteral("desktop-assistant-archived-restore-c_archived"));
    // The first row was restored with Space and this one with Enter, so both keys are covered. It
    // acts on the focus just handed over, with no item being focused by the test.
    QTest::keyClick(&window, Qt::Key_Return);
    QTRY_VERIFY(view.shows("desktop-assistant-archived-empty"));
    QTRY_COMPARE(holder(), QStringLiteral("desktop-assistant-archived-close"));
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_old"));
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_archived"));
    // And the button closes the dialog from there.
    QTest::keyClick(&window, Qt::Key_Return);
    QTRY_VERIFY(!view.shows("desktop-assistant-archived-dialog"));
}

void TestDesktopSidebarHistoryView::emptyHistory()
{
    // Without conversations the constructor finds no c_archived and skips the archiving, so the
    // archived list is empty as well.
    SidebarHistoryView view({});
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shows("desktop-assistant-history-empty"));
    QCOMPARE(view.textOf("desktop-assistant-history-empty"), QStringLiteral("还没有历史对话"));
    // The empty note and the loading sign must not show together: an empty list counts as empty
    // only once it has loaded.
    QVERIFY(!view.shows("desktop-assistant-history-loading"));
    QVERIFY(sidebarViewGroupTitles(view.scene.window().contentItem()).isEmpty());
}

void TestDesktopSidebarHistoryView::accountMenuAndArchivedDialog()
{
    SidebarHistoryView view(sidebarViewConversations());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_today"));
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(view.item("desktop-assistant-profile"));
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("个人账号：林晓"));
    QVERIFY(view.item("desktop-assistant-profile")->height() >= 50);
    QVERIFY(view.shows("desktop-assistant-profile-settings-icon"));

    // The button opens the menu and closes it again.
    view.click("desktop-assistant-profile");
    QTRY_VERIFY(view.shows("desktop-assistant-archived-toggle"));
    view.click("desktop-assistant-profile");
    QTRY_VERIFY(!view.shows("desktop-assistant-archived-toggle"));
    // Opened a third time and left open, because the checks down to the software update entry look
    // into the menu.
    view.click("desktop-assistant-profile");
    QTRY_VERIFY(view.shows("desktop-assistant-archived-toggle"));
    QCOMPARE(view.textOf("desktop-assistant-profile-name"), QStringLiteral("姓名：林晓"));
    QCOMPARE(view.textOf("desktop-assistant-profile-account"), QStringLiteral("账号：CRM · 杭州总店"));
    QVERIFY(!view.shows("desktop-assistant-menu-face"));
    QVERIFY(view.shows("desktop-assistant-account-info-divider"));
    QVERIFY(view.shows("desktop-assistant-software-update"));
    QVERIFY(view.shows("desktop-assistant-account-action-divider"));
    QVERIFY(view.shows("desktop-assistant-logout"));
    // Looked up inside the entry, which ties the number to it. The one conversation is c_archived
    // from the constructor.
    QCOMPARE(sidebarViewFind(view.item("desktop-assistant-archived-toggle"),
                             QStringLiteral("desktop-assistant-archived-count"))
                 ->property("text")
                 .toString(),
             QStringLiteral("1"));
    // It opens above the button, 8 pixels from it.
    QQuickItem* menuBottom = view.item("desktop-assistant-logout");
    QQuickItem* profile = view.item("desktop-assistant-profile");
    // Eight pixels from the last entry to the menu's lower edge and eight more to the button: with
    // the entry ending at 640, the button starts at 656. It is retried until the menu has come to
    // rest.
    QTRY_COMPARE(qRound(menuBottom->mapToScene(QPointF(0, menuBottom->height())).y() + 8 + 8),
                 qRound(profile->mapToScene(QPointF()).y()));
    view.shoot(QStringLiteral("desktop-account-menu"));

    // "软件更新" opens the one update dialog; another open while it shows adds none.
    view.click("desktop-assistant-software-update");
    QTRY_VERIFY(view.shell->accountDialogs()->softwareUpdateOpen());
    QTRY_VERIFY(!view.shows("desktop-assistant-archived-toggle"));
    // Called directly, because the menu that leads here has closed. The count after it includes
    // hidden items, so a second dialog behind the first would be found.
    view.shell->openSoftwareUpdateDialog();
    QTRY_VERIFY(view.shows("software-update-dialog"));
    QCOMPARE(sidebarViewCount(view.scene.window().contentItem(), "software-update-dialog"), 1);
    QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
    QTRY_VERIFY(!view.shell->accountDialogs()->softwareUpdateOpen());

    // "已归档" opens the dialog once the menu has gone.
    view.click("desktop-assistant-profile");
    QTRY_VERIFY(view.shows("desktop-assistant-archived-toggle"));
    view.click("desktop-assistant-archived-toggle");
    QTRY_VERIFY(view.shows("desktop-assistant-archived-dialog"));
    // Checked without waiting: by the time the dialog shows, the menu must already be gone.
    QVERIFY(!view.shows("desktop-assistant-archived-toggle"));
    QCOMPARE(view.item("desktop-assistant-archived-list-frame")->height(), 75.0);
    // The time the constructor set on the kit's clock for the archiving, not the conversation's
    // own, which is 9:00 three days before the test's day.
    QCOMPARE(view.textOf("desktop-assistant-archived-time"), QStringLiteral("2026年3月9日 08:05"));
    QCOMPARE(view.textOf("desktop-assistant-archived-title"), QStringLiteral("样衣寄送记录"));
    view.shoot(QStringLiteral("desktop-archived-dialog"));

    // "恢复": the row leaves, the dialog stays, and the conversation is back in the history.
    view.click("desktop-assistant-archived-restore-c_archived");
    QTRY_VERIFY(view.shows("desktop-assistant-archived-empty"));
    QVERIFY(view.shows("desktop-assistant-archived-dialog"));
    // The frame is 75 pixels high with one row and 88 with the empty note, so it must change with
    // its content while the dialog stays open.
    QCOMPARE(view.item("desktop-assistant-archived-list-frame")->height(), 88.0);
    QCOMPARE(view.textOf("desktop-assistant-archived-empty"), QStringLiteral("暂无已归档会话"));
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_archived"));
    view.shoot(QStringLiteral("desktop-archived-dialog-empty"));
    view.click("desktop-assistant-archived-close");
    QTRY_VERIFY(!view.shows("desktop-assistant-archived-dialog"));
    // The history keeps its own flag for the dialog. It has to go down with the close button, or
    // the state and the window would disagree.
    QVERIFY(!view.history()->archivedDialogOpen());

    // Without archived conversations the entry shows no number.
    view.click("desktop-assistant-profile");
    QTRY_VERIFY(view.shows("desktop-assistant-archived-toggle"));
    QVERIFY(!view.shows("desktop-assistant-archived-count"));

    // "退出登录" goes to the home page, which asks first.
    view.click("desktop-assistant-logout");
    // The sidebar only emits the signal and the scene counts it, so exactly one means that one
    // click asks once.
    QTRY_COMPARE(view.scene.root()->property("signOuts").toInt(), 1);
    QTRY_VERIFY(!view.shows("desktop-assistant-archived-toggle"));
}

void TestDesktopSidebarHistoryView::accountMenuWithoutOptionalEntries()
{
    SidebarHistoryView view(sidebarViewConversations(), false);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    // Changed while the window is open, through the inputs the shell already points to, so the
    // sidebar has to follow later changes and not only the first values. Sign-out was switched off
    // in the constructor and stays off, as the other values are kept.
    DesktopShellInputs::Values given = view.kit.inputs.values();
    given.displayName = QStringLiteral("   ");
    given.accountLabel.clear();
    given.avatarUrl = QStringLiteral("   ");
    view.kit.inputs.setValues(given);
    // A name of blanks is treated like no name at all, and the label falls back to "未命名". The menu
    // below must use the same fallback.
    QTRY_COMPARE(view.textOf("desktop-assistant-profile-label"), QStringLiteral("未命名"));
    // Blanks are no address: the initial stands in.
    QQuickItem* face = view.item("desktop-assistant-profile-face");
    QVERIFY(sidebarViewFind(face, QStringLiteral("desktop-account-initial"))->isVisible());

    view.click("desktop-assistant-profile");
    QTRY_VERIFY(view.shows("desktop-assistant-software-update"));
    QCOMPARE(view.textOf("desktop-assistant-profile-name"), QStringLiteral("姓名：未命名"));
    QCOMPARE(view.textOf("desktop-assistant-profile-account"), QStringLiteral("账号：账号未提供"));
    QVERIFY(!view.shows("desktop-assistant-menu-face"));
    QVERIFY(!view.shows("desktop-assistant-profile-chevron"));
    QVERIFY(!view.shows("desktop-assistant-logout"));
    // The divider goes with the sign-out entry it sets apart, so no line is left with nothing
    // below it.
    QVERIFY(!view.shows("desktop-assistant-account-action-divider"));
    // No profile card to lead to: a press on the block does nothing.
    view.click("desktop-assistant-account-info-block");
    QVERIFY(!view.shell->accountDialogs()->profileCardOpen());
    view.shoot(QStringLiteral("desktop-account-menu-minimal"));
}

// Below 160 pixels only the toggle, centred in the 48-pixel strip, and the brand mark under it
// show; from 160 the whole sidebar does.
void TestDesktopSidebarHistoryView::narrowSidebarKeepsTheToggleAndTheMark()
{
    SidebarHistoryView view(sidebarViewConversations());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_today"));
    QQuickItem* sidebar = view.item("sidebar");
    QVERIFY(sidebar);
    QCOMPARE(view.item("desktop-sidebar-title-strip")->height(), 48.0);
    // Hidden brand marks are left out, so the size says how many the user sees. It has to be
    // called after the width has changed, as it takes the state of that moment.
    const auto shownMarks = [&view]() {
        QList<QQuickItem*> marks;
        sidebarViewCollect(view.scene.window().contentItem(), QStringLiteral("desktop-assistant-brand"),
                           marks);
        marks.removeIf([](const QQuickItem* mark) { return !mark->isVisible(); });
        return marks;
    };

    // One pixel under the limit, and exactly the limit further down, so a limit moved by a single
    // pixel in either direction is noticed.
    sidebar->setWidth(159);
    QTRY_VERIFY(!view.shows("desktop-assistant-history-c_today"));
    for (const char* hidden : {"desktop-assistant-account-dock", "desktop-assistant-new-conversation",
                               "desktop-workspace-mode-header"})
        QVERIFY2(!view.shows(hidden), hidden);
    QQuickItem* toggle = view.item("desktop-sidebar-toggle");
    QVERIFY(toggle->isVisible());
    // The centre is at 79.5, compared without rounding, so the toggle must not be moved to a whole
    // pixel.
    QCOMPARE(toggle->mapToScene(QPointF(toggle->width() / 2, 0)).x(), 159.0 / 2);
    // Two pixels above and two below a toggle of 44 fill the strip of 48.
    QCOMPARE(toggle->mapToScene(QPointF()).y(), 2.0);
    const QList<QQuickItem*> marks = shownMarks();
    QCOMPARE(marks.size(), 1);
    // The mark starts 8 pixels below the strip, at 56.
    QCOMPARE(marks.front()->mapToScene(QPointF()).y(), 48.0 + 8);
    QCOMPARE(marks.front()->width(), 32.0);
    view.shoot(QStringLiteral("desktop-sidebar-narrow"));

    sidebar->setWidth(160);
    QTRY_VERIFY(view.shows("desktop-assistant-history-c_today"));
    QVERIFY(view.shows("desktop-assistant-account-dock"));
    QVERIFY(view.shows("desktop-assistant-new-conversation"));
    // In the full sidebar the toggle moves from the centre to the right, where its edge keeps 6
    // pixels from the sidebar's: 154 at this width. It is the same item as before, so the pointer
    // still holds.
    QCOMPARE(toggle->mapToScene(QPointF(toggle->width(), 0)).x(), 160.0 - 6);
}

// The test class is declared in this source file, so the code moc makes for its slots has to be
// included after it.
QTEST_MAIN(TestDesktopSidebarHistoryView)
#include "tst_desktop_sidebar_history_view.moc"
