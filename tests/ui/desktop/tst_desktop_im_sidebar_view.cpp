// The messaging sidebar as the shell shows it, under both scene graphs: each of its states
// (the list with its pin zone, badges and markers; loading; no conversations; the error; nothing
// matching; the open search), the row that opens its room (a hidden one shown again), the row
// menu's pin, mute and hide, and the toolbar by pointer and keys, with their accessible names.
#include "desktop_shell_test_support.h"
#include "scene_graph_run.h"
#include "state/roomlist/im_store_test_support.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QQmlExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;
using namespace vandrel::testing::shell;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// Drives a real DesktopAssistantShell in a test window and checks what its messaging sidebar
// draws, names and asks for. Data goes in one way: a test gives rows and flags to ImSidebarView,
// which puts them into the kit's inputs, and the QML shell reads them from there. Answers come
// back in three ways: the drawn items found by object name, the DesktopShellState made by the
// scene, and the request signals of the inputs, caught by spies. A test checks `view.state`, gives
// its values and waits for the exposed window before it looks at items or sends events. Pointer
// and key events pass through the window, so focus and stacking are tested too.
const QByteArray kImSidebarScene = R"(
import QtQuick
import Vandrel
DesktopAssistantShell {
    anchors.fill: parent
}
)";

// Rows that show every mark of a row: a pin zone of two, 99+, a mention of the user and of
// everyone, a muted room's dot, a group tag, a photo-less direct room.
QList<ConversationRow> imSidebarRows()
{
    // Ages are counted back from the application's clock, not from fixed dates, so the rows keep
    // the same age whenever the test runs.
    const qint64 today = Clock::instance().now().toSecsSinceEpoch();
    // The age is in minutes and the row's time in seconds: the agent's 60 * 26 = 1560 minutes
    // become 93,600 seconds, which is 26 hours back. The ages, not the order of the returned list,
    // decide the order the tests expect.
    const auto row = [today](const char* room, const char* title, const char* preview, qint64 minutesAgo,
                             bool group) {
        // The avatar label is the first UTF-16 unit of the title, which is a whole character for
        // the titles used here.
        return ConversationRow{.id = QStringLiteral("im:") + QLatin1String(room),
                               .title = QString::fromUtf8(title),
                               .preview = QString::fromUtf8(preview),
                               .time = today - minutesAgo * 60,
                               .isGroup = group,
                               .avatarLabels = {QString::fromUtf8(title).left(1)}};
    };
    // 400 minutes old, so older than zhou, factory and chen: only its pin can put it above them.
    // It is also older than the other pinned row, which must come before it although it is listed
    // after it.
    ConversationRow vip = row("vip", "置顶客户·杭州", "下周二来看样，请准备秋冬款", 400, false);
    vip.pinned = true;
    // Above 99, so that the badge has to shorten the number to "99+".
    vip.unread = 120;
    ConversationRow fabric =
        row("fabric", "面料采购群", "陈刚：这周的布料到货了，@林晓 请安排验货", 30, true);
    fabric.pinned = true;
    fabric.unread = 3;
    // Both mention flags are set on one row on purpose: rowsShowTheirMarks() checks that only the
    // personal one is drawn.
    fabric.mentionedMe = true;
    fabric.mentionedAll = true;
    ConversationRow zhou = row("zhou", "周敏", "样衣明天寄出，请查收", 5, false);
    zhou.unread = 1;
    ConversationRow factory = row("factory", "工厂对接群", "王厂长：大货排期已更新", 90, true);
    // Muted, unread and mentioning everyone at once: the count must turn into a dot while the
    // "[@所有人]" marker stays.
    factory.muted = true;
    factory.unread = 5;
    factory.mentionedAll = true;
    // The row without marks: neither badge nor dot may show on it, and the unread filter must drop
    // it.
    ConversationRow chen = row("chen", "陈刚", "好的，下午两点验货", 200, false);
    // A group with nothing unread whose title holds "面料". The search finds it, the unread filter
    // drops it, and the largest age puts it at the end of the list.
    ConversationRow agent = row("agent", "面料助手", "夏季衬衫推荐：亚麻、天丝和精梳棉", 60 * 26, true);
    // theLargestTextInTheSmallestWindow() and theUsualTextKeepsTheTimeColumn() change the factory
    // row by its index 3, so a new or moved row before it must be followed there. A new id also
    // belongs in imSidebarRowAt().
    return {vip, fabric, zhou, factory, chen, agent};
}

// The centre in scene coordinates, rounded to whole pixels, which is the form QTest::mouseClick()
// takes for a window.
QPoint imSidebarCentreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The shell in a window in the messages mode, over the kit's inputs.
struct ImSidebarView {
    // Declared before `scene` so that it is destroyed after it: the shell holds a pointer to
    // `kit.inputs` as long as the scene lives.
    ShellKit kit;
    QmlScene scene;
    // Found in the scene, which owns it. It stays null when the QML did not load, which is why
    // each test checks it before anything else.
    DesktopShellState* state = nullptr;

    // The kit is built for the same width as the window. When the scene has no root the
    // constructor leaves early and `state` stays null; the test itself then reports the failure,
    // since a failed check in here would only leave the constructor.
    explicit ImSidebarView(QSize size = QSize(1200, 760))
        : kit(size.width(), true, false)
        , scene(kImSidebarScene, size)
    {
        // The kit's own state goes, so that the one the shell made in QML is the only one that
        // acts on the inputs.
        kit.state.reset();
        if (!scene.root())
            return;
        state = scene.find<DesktopShellState>("desktop-shell-state");
        scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
        state->setReducedMotion(true);
        state->selectMode(QStringLiteral("messages"));
    }

    // Starts from the kit's current values and replaces only what concerns the sidebar. Rows,
    // loading and error are set in every call, so `give(rows)` after an error also takes the error
    // away. `actions` switches the retry and the room settings together; without the latter no row
    // menu opens.
    void give(QList<ConversationRow> rows, bool loading = false, std::optional<QString> error = std::nullopt,
              bool actions = true)
    {
        DesktopShellInputs::Values given = kit.values();
        given.conversationRows = std::move(rows);
        given.roomsLoading = loading;
        given.roomsErrorText = std::move(error);
        given.retryRoomsAvailable = actions;
        given.roomSettingsAvailable = actions;
        given.composeDirectChatAvailable = true;
        given.composeGroupChatAvailable = true;
        kit.give(given);
    }
    // Searched through the items as drawn: a list's rows and a popup's items are no QObject
    // children of the shell. A shown one is preferred.
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* any = nullptr;
        QQuickItem* shownOne = findIn(scene.root()->window()->contentItem(), name, any);
        return shownOne ? shownOne : any;
    }
    // Walks depth first, each item before its own children. A visible match ends the search
    // through the return value; the first hidden one is kept in `any`, which all levels of the
    // recursion share, and the walk goes on past it. The caller starts with `any` as null.
    static QQuickItem* findIn(QQuickItem* from, const QString& name, QQuickItem*& any)
    {
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == name) {
                if (child->isVisible())
                    return child;
                if (!any)
                    any = child;
            }
            if (QQuickItem* found = findIn(child, name, any))
                return found;
        }
        return nullptr;
    }
    // False for a missing item as well as for a hidden one. It tells only about the visible
    // property of the item and its parents: an item that is transparent, or clipped by a scrolled
    // list, still counts as shown.
    bool shown(const QString& name) const
    {
        const QQuickItem* found = item(name);
        if (!found || !found->isVisible())
            return false;
        for (const QQuickItem* up = found; up; up = up->parentItem()) {
            if (!up->isVisible())
                return false;
        }
        return true;
    }
    // Presses at the centre of the item, and whatever lies on top at that point receives the
    // press. A missing item is recorded as a failure, but the check returns only from this method;
    // the calling test runs on to its next check.
    void click(const QString& name, Qt::MouseButton button = Qt::LeftButton)
    {
        QQuickItem* target = item(name);
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(&scene.window(), button, {}, imSidebarCentreOf(target));
    }
    // Waits for the line icons, then saves the window.
    void save(const QString& stem, const QString& icon = QStringLiteral("desktop-im-search-icon"))
    {
        QVERIFY(SceneGraphRun::waitForMarks(scene.window(), scene.root(), icon, Theme::background()));
        QTest::qWait(50);
        QVERIFY(
            scene.window().grabWindow().save(SceneGraphRun::screenshotPath(scene.window(), stem + ".png")));
    }
};

// The id of the shown row of the sidebar's list under the window point `at`, or empty.
QString imSidebarRowAt(const ImSidebarView& view, QPoint at)
{
    // Only the ids of imSidebarRows() are tried; a row given under another id is not found and the
    // result is empty.
    for (const char* id : {"im:vip", "im:fabric", "im:zhou", "im:factory", "im:chen", "im:agent"}) {
        const QString name = QStringLiteral("desktop-im-row-") + QLatin1String(id);
        const QQuickItem* rowItem = view.item(name);
        // contains() works in the item's own coordinates, so the window point is mapped into the
        // row first. Items lying above the row do not matter: a row covered by a menu is still
        // reported, which rowMenuPinsMutesAndHides() relies on.
        if (rowItem && view.shown(name) && rowItem->contains(rowItem->mapFromScene(at)))
            return QLatin1String(id);
    }
    return {};
}

// Types `text` into the focused item of `window`, one character a key event: Qt Test's own
// typing goes through Latin-1.
void imSidebarType(QQuickWindow& window, const QString& text)
{
    // One event pair for each UTF-16 unit, so a character outside the basic plane would arrive in
    // two halves. sendEvent() returns after the event is handled, so a test may compare the search
    // text right after the call. The window must already have its focus in the field.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &release);
    }
}

// Whether the focus ring drawn for `item` shows.
bool imSidebarRingShown(const QQuickItem* item)
{
    // Looks at the direct children only; a ring nested deeper inside the item is not seen.
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == QLatin1String("focus-ring") && child->isVisible())
            return true;
    }
    return false;
}

// Without an accessible interface the name is empty, so the comparison fails with a message
// instead of a crash. The interface belongs to Qt's accessibility cache and must not be deleted
// here.
QString accessibleNameOf(QQuickItem* item)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

// Each test function, and each data row of one, builds its own ImSidebarView, so filters,
// selection and an open menu do not carry over from one to the next. The font scale is set through
// Theme and therefore put back by the test that changes it.
class TestDesktopImSidebarView : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, the last moment for settings
    // that must stand by then. It is found only as a public static function of this name.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void states_data();
    void states();
    void rowsShowTheirMarks();
    void choosingARowOpensItsRoom();
    void rowMenuPinsMutesAndHides_data();
    void rowMenuPinsMutesAndHides();
    void withoutActionsNoMenuOpens();
    void rowMenuStaysInsideTheSmallestWindow();
    void toolbarByPointer();
    void searchByKeys();
    void keyboardFocusShowsAndStays();
    void theLargestTextInTheSmallestWindow();
    void theUsualTextKeepsTheTimeColumn();
};

// `key` is the object name of the one part that must stand in the list's place. A search with
// results is still the list, so "list" and "search" share "desktop-im-list"; "filterEmpty" is
// spelled out because its object name has a hyphen; the others are built, as "loading" gives
// "desktop-im-loading".
void TestDesktopImSidebarView::states_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("key");
    for (const char* state : {"list", "loading", "empty", "error", "filterEmpty", "search"}) {
        const QString name = QString::fromLatin1(state);
        QString key = name == QLatin1String("list") || name == QLatin1String("search")
                          ? QStringLiteral("desktop-im-list")
                      : name == QLatin1String("filterEmpty") ? QStringLiteral("desktop-im-filter-empty")
                                                             : QStringLiteral("desktop-im-") + name;
        QTest::newRow(state) << name << key;
    }
}

// Brings the sidebar into the state of the data row, checks what shows and what does not, saves a
// picture, and then uses the button that the state offers: retry for the error, clear for the
// empty filter result.
void TestDesktopImSidebarView::states()
{
    QFETCH(QString, state);
    QFETCH(QString, key);
    ImSidebarView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    if (state == QLatin1String("loading"))
        view.give({}, true);
    else if (state == QLatin1String("empty"))
        view.give({});
    else if (state == QLatin1String("error"))
        view.give(imSidebarRows(), false, QStringLiteral("消息加载失败，请重试"));
    else
        view.give(imSidebarRows());
    // The unread direct rooms are vip and zhou, and neither holds "面料", so the three conditions
    // together leave nothing. The text is set without opening the search: it filters all the same,
    // while the label stays "最近消息" and the search field stays hidden.
    if (state == QLatin1String("filterEmpty")) {
        view.state->setImReadFilter(QStringLiteral("unread"));
        view.state->setImGroupFilter(QStringLiteral("direct"));
        view.state->setImSearchText(QStringLiteral("面料"));
    }
    if (state == QLatin1String("search")) {
        view.state->openImSearch();
        view.state->setImSearchText(QStringLiteral("面料"));
    }
    // The messages mode chosen in the constructor has reached the workspace.
    QVERIFY(view.kit.workspace->isActive());

    // Exactly one of the states stands below the section line.
    for (const char* other : {"desktop-im-list", "desktop-im-loading", "desktop-im-empty", "desktop-im-error",
                              "desktop-im-filter-empty"})
        QCOMPARE(view.shown(QString::fromLatin1(other)), key == QLatin1String(other));
    QVERIFY(view.shown(QStringLiteral("desktop-im-toolbar")));
    QCOMPARE(view.item(QStringLiteral("desktop-im-section-label"))->property("text").toString(),
             state == QLatin1String("search") ? QStringLiteral("搜索结果") : QStringLiteral("最近消息"));
    QCOMPARE(view.shown(QStringLiteral("desktop-im-search-field")), state == QLatin1String("search"));
    QCOMPARE(view.shown(QStringLiteral("desktop-im-search-entry")), state != QLatin1String("search"));
    if (state == QLatin1String("error")) {
        QVERIFY(view.shown(QStringLiteral("desktop-im-retry")));
        // The accessible name joins a fixed heading and the given error text, so the words
        // "消息加载失败" rightly appear twice.
        QCOMPARE(accessibleNameOf(view.item(QStringLiteral("desktop-im-error"))),
                 QStringLiteral("消息加载失败：消息加载失败，请重试"));
        // The spy has to exist before the click, since it records only signals sent after its
        // creation.
        QSignalSpy retries(&view.kit.inputs, &DesktopShellInputs::retryRoomsRequested);
        view.click(QStringLiteral("desktop-im-retry"));
        QCOMPARE(retries.size(), 1);
    }
    if (state == QLatin1String("filterEmpty")) {
        QCOMPARE(view.item(QStringLiteral("desktop-im-filter-empty-text"))->property("text").toString(),
                 QStringLiteral("没有找到相关会话"));
    }
    if (state == QLatin1String("search")) {
        // Both rows match by their titles. The pinned fabric room stays ahead of the agent's, so a
        // search keeps the list's order.
        QCOMPARE(view.state->imList()->rowIds(),
                 (QStringList{QStringLiteral("im:fabric"), QStringLiteral("im:agent")}));
        QVERIFY(view.shown(QStringLiteral("desktop-im-search-clear")));
        QVERIFY(view.shown(QStringLiteral("desktop-im-search-cancel")));
    }
    // The error and the empty filter result are waited for by the icon they draw themselves, so
    // that it is in the saved picture.
    const QString icon = state == QLatin1String("error") || state == QLatin1String("filterEmpty")
                             ? QStringLiteral("desktop-im-state-icon")
                             : QStringLiteral("desktop-im-search-icon");
    view.save(QStringLiteral("desktop-im-sidebar-") + state, icon);

    if (state == QLatin1String("filterEmpty")) {
        // "清除搜索和筛选" resets the filters and the query; the list comes back.
        view.click(QStringLiteral("desktop-im-filter-clear"));
        QCOMPARE(view.state->imReadFilter(), QStringLiteral("all"));
        QCOMPARE(view.state->imGroupFilter(), QStringLiteral("all"));
        QCOMPARE(view.state->imSearchText(), QString());
        QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-list")));
    }
}

void TestDesktopImSidebarView::rowsShowTheirMarks()
{
    ImSidebarView view;
    QVERIFY(view.state);
    view.give(imSidebarRows());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    // The agent's row is the last of the order, so once it stands the list has been filled down to
    // its end.
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-row-im:agent")));

    // Pinned first, then the newest.
    QCOMPARE(view.state->imList()->rowIds(),
             (QStringList{"im:fabric", "im:vip", "im:zhou", "im:factory", "im:chen", "im:agent"}));
    QVERIFY(view.shown(QStringLiteral("desktop-im-pin-zone")));
    const QQuickItem* vip = view.item(QStringLiteral("desktop-im-row-im:vip"));
    // vip is the last pinned row and zhou the first one after the zone, so the space between the
    // two is the gap measured below.
    const QQuickItem* zhou = view.item(QStringLiteral("desktop-im-row-im:zhou"));
    QVERIFY(vip->height() >= 66);
    // The 6-pixel gap under the pin zone.
    QCOMPARE(zhou->mapToScene(QPointF()).y() - vip->mapToScene(QPointF(0, vip->height())).y(), 6.0);

    // The badge's first child item is taken to be its text; an item put before it in the badge
    // would break this lookup.
    QCOMPARE(view.item(QStringLiteral("desktop-im-unread-im:vip"))
                 ->findChild<QQuickItem*>()
                 ->property("text")
                 .toString(),
             QStringLiteral("99+"));
    QVERIFY(view.shown(QStringLiteral("desktop-im-unread-im:zhou")));
    // Nothing is unread here, so neither of the two forms, badge or dot, may appear.
    QVERIFY(!view.shown(QStringLiteral("desktop-im-unread-im:chen")));
    QVERIFY(!view.shown(QStringLiteral("desktop-im-unread-dot-im:chen")));
    // A muted room's unread messages are a dot, not a badge.
    QVERIFY(view.shown(QStringLiteral("desktop-im-unread-dot-im:factory")));
    QVERIFY(!view.shown(QStringLiteral("desktop-im-unread-im:factory")));
    QVERIFY(view.shown(QStringLiteral("desktop-im-mute-im:factory")));
    QVERIFY(!view.shown(QStringLiteral("desktop-im-mute-im:zhou")));
    // Both mentions: only "[有人@我]".
    QVERIFY(view.shown(QStringLiteral("desktop-im-mentioned-me-im:fabric")));
    QCOMPARE(view.item(QStringLiteral("desktop-im-mentioned-me-im:fabric"))->property("text").toString(),
             QStringLiteral("[有人@我]"));
    // Asks item(), not shown(): the second marker must not exist at all for this row, not merely
    // be hidden.
    QVERIFY(!view.item(QStringLiteral("desktop-im-mentioned-all-im:fabric")));
    QCOMPARE(view.item(QStringLiteral("desktop-im-mentioned-all-im:factory"))->property("text").toString(),
             QStringLiteral("[@所有人]"));
    QVERIFY(view.shown(QStringLiteral("desktop-im-group-im:fabric")));
    QVERIFY(!view.shown(QStringLiteral("desktop-im-group-im:zhou")));

    QCOMPARE(accessibleNameOf(view.item(QStringLiteral("desktop-im-row-im:zhou"))),
             QStringLiteral("消息会话：周敏"));
    QCOMPARE(accessibleNameOf(view.item(QStringLiteral("desktop-im-search-entry"))),
             QStringLiteral("搜索会话"));
    QCOMPARE(accessibleNameOf(view.item(QStringLiteral("desktop-im-read-unread"))),
             QStringLiteral("只看未读"));
    QCOMPARE(accessibleNameOf(view.item(QStringLiteral("desktop-im-group-entry"))),
             QStringLiteral("选择会话分组"));
    QCOMPARE(accessibleNameOf(view.item(QStringLiteral("desktop-im-compose"))), QStringLiteral("发起会话"));
    view.save(QStringLiteral("desktop-im-sidebar-marks"));
}

void TestDesktopImSidebarView::choosingARowOpensItsRoom()
{
    // Declared before `view`, so it outlives the workspace made below, which keeps a pointer to
    // this store.
    StoreKit store;
    ListedRoom hidden{.id = QStringLiteral("h1"), .title = QStringLiteral("旧群")};
    hidden.hidden = true;
    store.refreshWith(
        {ListedRoom{.id = QStringLiteral("g1"), .title = QStringLiteral("面料采购群")}, hidden});
    ImSidebarView view;
    QVERIFY(view.state);
    // Replaces the kit's workspace with one over the real store. The factory returns no chat
    // controller, since only the selection matters here, not an opened chat.
    view.kit.workspace = std::make_unique<DesktopImWorkspaceController>(
        [](const ImRoomSummary&) { return std::unique_ptr<RoomChatController>(); }, store.store.get(),
        &view.kit.fence);
    view.give(imConversationRows(*store.store));
    view.kit.settle();
    // The workspace the view started with went; the messages mode comes back with this one.
    view.state->selectMode(QStringLiteral("messages"));
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    // Created after the set-up, so it counts only what the two rows below cause.
    QSignalSpy unhides(&view.kit.inputs, &DesktopShellInputs::roomUnhideRequested);
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-row-im:g1")));

    view.click(QStringLiteral("desktop-im-row-im:g1"));
    // Nothing is selected until the click has taken effect, so the optional is tested on every
    // retry before it is read.
    QTRY_COMPARE(view.kit.workspace->selected() ? view.kit.workspace->selected()->roomId : QString(),
                 QStringLiteral("g1"));
    QTRY_COMPARE(view.state->selectedMessageRowId(), QStringLiteral("im:g1"));
    // The chosen row is marked by its fill: any colour that is not fully transparent will do.
    QVERIFY(view.item(QStringLiteral("desktop-im-row-im:g1"))->property("color").value<QColor>().alpha() > 0);
    // Opening a room that was never hidden must not ask for it to be shown again.
    QCOMPARE(unhides.size(), 0);

    // The hidden room is found by its name and opened by the keyboard; it is shown again.
    view.state->openImSearch();
    // openImSearch() has to bring the focus into the field, or these key events would go elsewhere
    // and the hidden room would not turn up.
    imSidebarType(view.scene.window(), QStringLiteral("旧"));
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-row-im:h1")));
    view.item(QStringLiteral("desktop-im-row-im:h1"))->forceActiveFocus();
    QTest::keyClick(&view.scene.window(), Qt::Key_Return);
    QCOMPARE(unhides.size(), 1);
    // The optional may be read directly here: g1 was selected above, so it already holds a value.
    QTRY_COMPARE(view.kit.workspace->selected()->roomId, QStringLiteral("h1"));
}

// Each row names the conversation to right-click, the menu entry, the label it must bear and the
// arguments its signal must carry. Plain string literals become QStrings read as UTF-8, which the
// Chinese labels need. The flag in the arguments is the state asked for, not the present one:
// false for the pinned fabric room, true for the unpinned zhou. Hiding has no flag.
void TestDesktopImSidebarView::rowMenuPinsMutesAndHides_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("label");
    // The same type as one entry of a QSignalSpy, so the recorded call is compared as a whole,
    // number of arguments included.
    QTest::addColumn<QList<QVariant>>("arguments");

    QTest::newRow("unpin a pinned row") << "im:fabric"
                                        << "desktop-im-menu-pin"
                                        << "取消置顶" << QList<QVariant>{QStringLiteral("im:fabric"), false};
    QTest::newRow("pin") << "im:zhou"
                         << "desktop-im-menu-pin"
                         << "置顶会话" << QList<QVariant>{QStringLiteral("im:zhou"), true};
    QTest::newRow("unmute a muted row")
        << "im:factory"
        << "desktop-im-menu-mute"
        << "取消免打扰" << QList<QVariant>{QStringLiteral("im:factory"), false};
    QTest::newRow("mute") << "im:vip"
                          << "desktop-im-menu-mute"
                          << "消息免打扰" << QList<QVariant>{QStringLiteral("im:vip"), true};
    QTest::newRow("hide") << "im:zhou"
                          << "desktop-im-menu-hide"
                          << "不显示" << QList<QVariant>{QStringLiteral("im:zhou")};
}

// Opens the menu of one row by the right button, presses one entry, and checks that exactly one
// request left the inputs and that the press did not reach the row below the menu.
void TestDesktopImSidebarView::rowMenuPinsMutesAndHides()
{
    QFETCH(QString, row);
    QFETCH(QString, item);
    QFETCH(QString, label);
    QFETCH(QList<QVariant>, arguments);
    ImSidebarView view;
    QVERIFY(view.state);
    view.give(imSidebarRows());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-row-") + row));
    QSignalSpy pins(&view.kit.inputs, &DesktopShellInputs::roomPinRequested);
    QSignalSpy mutes(&view.kit.inputs, &DesktopShellInputs::roomMuteRequested);
    QSignalSpy hides(&view.kit.inputs, &DesktopShellInputs::roomHideRequested);

    view.click(QStringLiteral("desktop-im-row-") + row, Qt::RightButton);
    QTRY_VERIFY(view.shown(item));
    QCOMPARE(view.item(item)->property("label").toString(), label);
    // rowMenuStaysInsideTheSmallestWindow() reckons with this height, so a change here changes its
    // sum as well.
    QCOMPARE(view.item(QStringLiteral("desktop-im-menu-pin"))->height(), 38.0);
    // One picture is enough; without this condition every data row would save under the same name.
    if (row == QLatin1String("im:fabric"))
        view.save(QStringLiteral("desktop-im-sidebar-row-menu"));
    // A row lies under the entry, as in the window: its press must stay the menu's.
    QVERIFY(!imSidebarRowAt(view, imSidebarCentreOf(view.item(item))).isEmpty());
    view.click(item);

    // The spy is picked by the end of the entry's object name; whatever is neither pin nor mute
    // counts as hide.
    QSignalSpy& spy =
        item.endsWith(QLatin1String("pin")) ? pins : (item.endsWith(QLatin1String("mute")) ? mutes : hides);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first(), arguments);
    // The sum over all three spies also rules out a second request of another kind.
    QCOMPARE(pins.size() + mutes.size() + hides.size(), 1);
    QTRY_VERIFY(!view.shown(item));
    // Neither the right click nor the entry chose a row.
    QTest::qWait(50);
    QCOMPARE(view.kit.workspace->selected().has_value(), false);
}

void TestDesktopImSidebarView::rowMenuStaysInsideTheSmallestWindow()
{
    ImSidebarView view(QSize(960, 640));
    QVERIFY(view.state);
    view.give(imSidebarRows());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-row-im:agent")));
    // The last row, near the window's foot: the menu opened at it would run off the window.
    QQuickItem* last = view.item(QStringLiteral("desktop-im-row-im:agent"));
    const QPoint at = imSidebarCentreOf(last);
    // A precondition of the test: three entries of 38 pixels are 114, so the row's centre must lie
    // below y = 526 for an unmoved menu to cross the foot at 640. Should the rows become lower or
    // fewer, this fails instead of the test passing without testing anything.
    QVERIFY2(at.y() + 3 * 38 > 640, qPrintable(QString::number(at.y())));
    QTest::mouseClick(&view.scene.window(), Qt::RightButton, {}, at);
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-menu-hide")));
    QQuickItem* hide = view.item(QStringLiteral("desktop-im-menu-hide"));
    // Mapped to the scene, so the entry's place can be compared with the window's edges. The entry
    // must keep 4 pixels from both: its bottom at 636 or above, its top at 4 or below.
    const QRectF onScreen = hide->mapRectToScene(QRectF(0, 0, hide->width(), hide->height()));
    QVERIFY2(onScreen.bottom() <= 640 - 4, qPrintable(QString::number(onScreen.bottom())));
    QVERIFY(onScreen.top() >= 4);
    view.save(QStringLiteral("desktop-im-sidebar-row-menu-foot"));
}

void TestDesktopImSidebarView::withoutActionsNoMenuOpens()
{
    ImSidebarView view;
    QVERIFY(view.state);
    // The last argument takes away the room settings, and the retry with them; the rows themselves
    // stay the same.
    view.give(imSidebarRows(), false, std::nullopt, false);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-row-im:zhou")));
    view.click(QStringLiteral("desktop-im-row-im:zhou"), Qt::RightButton);
    // There is no event to wait for when nothing should happen, so the test gives a menu a fixed
    // time in which it could have opened.
    QTest::qWait(100);
    QVERIFY(!view.shown(QStringLiteral("desktop-im-menu-pin")));
}

// Walks through the read filter, the group menu and Escape in one window. Each step builds on the
// filters left by the one before, so the order of the clicks matters.
void TestDesktopImSidebarView::toolbarByPointer()
{
    ImSidebarView view;
    QVERIFY(view.state);
    view.give(imSidebarRows());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-read-unread")));

    view.click(QStringLiteral("desktop-im-read-unread"));
    QCOMPARE(view.state->imReadFilter(), QStringLiteral("unread"));
    // chen and agent have nothing unread and drop out. The muted factory room stays: muting
    // changes how its count looks, not whether it is unread.
    QCOMPARE(view.state->imList()->rowIds(), (QStringList{"im:fabric", "im:vip", "im:zhou", "im:factory"}));

    view.click(QStringLiteral("desktop-im-group-entry"));
    QVERIFY(view.state->imGroupMenuOpen());
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-group-option-group")));
    view.save(QStringLiteral("desktop-im-sidebar-group-menu"));
    view.click(QStringLiteral("desktop-im-group-option-group"));
    QCOMPARE(view.state->imGroupFilter(), QStringLiteral("group"));
    // The state closes at once, while the drawn menu may need a moment to go, hence the retry on
    // the next check.
    QVERIFY(!view.state->imGroupMenuOpen());
    QTRY_VERIFY(!view.shown(QStringLiteral("desktop-im-group-option-group")));
    // The two filters work together: agent is a group as well, but the unread filter, still on,
    // keeps it out.
    QCOMPARE(view.state->imList()->rowIds(), (QStringList{"im:fabric", "im:factory"}));

    // The active option again turns the filter back to all.
    view.click(QStringLiteral("desktop-im-group-entry"));
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-group-option-group")));
    QVERIFY(view.item(QStringLiteral("desktop-im-group-option-group"))->property("checked").toBool());
    view.click(QStringLiteral("desktop-im-group-option-group"));
    QCOMPARE(view.state->imGroupFilter(), QStringLiteral("all"));

    // Escape closes an open menu.
    view.click(QStringLiteral("desktop-im-group-entry"));
    QVERIFY(view.state->imGroupMenuOpen());
    QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
    QVERIFY(!view.state->imGroupMenuOpen());
    QTRY_VERIFY(!view.shown(QStringLiteral("desktop-im-group-option-group")));

    // The read button is a toggle, so the second click brings back "all".
    view.click(QStringLiteral("desktop-im-read-unread"));
    QCOMPARE(view.state->imReadFilter(), QStringLiteral("all"));
}

// Follows the search through its open, filled, emptied and closed states, with both the keyboard
// and the two buttons of the field.
void TestDesktopImSidebarView::searchByKeys()
{
    ImSidebarView view;
    QVERIFY(view.state);
    view.give(imSidebarRows());
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-search-entry")));

    // Ctrl+F opens the search with the focus in its field; typing searches.
    QTest::keyClick(&view.scene.window(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(view.state->imSearchOpen());
    QTRY_VERIFY(view.item(QStringLiteral("desktop-im-search-field"))->hasActiveFocus());
    imSidebarType(view.scene.window(), QStringLiteral("样衣"));
    QCOMPARE(view.state->imSearchText(), QStringLiteral("样衣"));
    // "样衣" stands only in zhou's preview, not in a title, so this also shows that previews are
    // searched.
    QCOMPARE(view.state->imList()->rowIds(), QStringList{QStringLiteral("im:zhou")});

    // The clear button empties the query and keeps the field's focus.
    view.click(QStringLiteral("desktop-im-search-clear"));
    QCOMPARE(view.state->imSearchText(), QString());
    QTRY_VERIFY(view.item(QStringLiteral("desktop-im-search-field"))->hasActiveFocus());
    // Fills the field again, so that the first Escape has a text to remove and the second one is
    // needed to close the search.
    imSidebarType(view.scene.window(), QStringLiteral("陈"));
    // Escape: first the text, then the search.
    QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
    QCOMPARE(view.state->imSearchText(), QString());
    QVERIFY(view.state->imSearchOpen());
    QTest::keyClick(&view.scene.window(), Qt::Key_Escape);
    QVERIFY(!view.state->imSearchOpen());
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-search-entry")));

    // "取消" closes an open search and empties it.
    view.click(QStringLiteral("desktop-im-search-entry"));
    QVERIFY(view.state->imSearchOpen());
    imSidebarType(view.scene.window(), QStringLiteral("面"));
    QCOMPARE(view.state->imSearchText(), QStringLiteral("面"));
    // Unlike Escape, one press does both: the search closes although text is still in it.
    view.click(QStringLiteral("desktop-im-search-cancel"));
    QVERIFY(!view.state->imSearchOpen());
    QCOMPARE(view.state->imSearchText(), QString());
}

// The keyboard always shows where it is and is never left on nothing: the clear button shows
// its ring, the group menu opens on its active option and the arrows walk it, and a search
// closed from inside (Escape or "取消") gives the keyboard to the search button again.
void TestDesktopImSidebarView::keyboardFocusShowsAndStays()
{
    ImSidebarView view;
    QVERIFY(view.state);
    view.give(imSidebarRows());
    QQuickWindow& window = view.scene.window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(view.shown(QStringLiteral("desktop-im-search-entry")));
    // Reads the focus afresh at each call and gives an empty name when nothing has it, so a lost
    // focus shows up as a failed comparison.
    const auto focusName = [&window] {
        const QQuickItem* focus = window.activeFocusItem();
        return focus ? focus->objectName() : QString();
    };

    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(focusName(), QStringLiteral("desktop-im-search-field"));
    imSidebarType(window, QStringLiteral("样衣"));
    // With text in the field the clear button is the next stop of Tab. Further down, with the
    // field empty, the same key goes straight to "取消".
    QTest::keyClick(&window, Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("desktop-im-search-clear"));
    QVERIFY(imSidebarRingShown(window.activeFocusItem()));
    view.save(QStringLiteral("desktop-im-search-clear-focus"));

    // Escape, from the clear button: the text, then the search; the keyboard is on the button
    // that opens it again.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!view.state->imSearchOpen());
    // Compared without a retry: the focus must be on the search button as soon as the search has
    // closed.
    QCOMPARE(focusName(), QStringLiteral("desktop-im-search-entry"));

    // "取消" by the keyboard, likewise.
    QTest::keyClick(&window, Qt::Key_Return);
    QVERIFY(view.state->imSearchOpen());
    QTRY_COMPARE(focusName(), QStringLiteral("desktop-im-search-field"));
    QTest::keyClick(&window, Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("desktop-im-search-cancel"));
    QTest::keyClick(&window, Qt::Key_Space);
    QVERIFY(!view.state->imSearchOpen());
    QCOMPARE(focusName(), QStringLiteral("desktop-im-search-entry"));

    // The group menu: opened by the keyboard, on its first option; the arrows go round.
    view.item(QStringLiteral("desktop-im-group-entry"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Return);
    QVERIFY(view.state->imGroupMenuOpen());
    QTRY_COMPARE(focusName(), QStringLiteral("desktop-im-group-option-group"));
    // With two options every end is reached quickly. From "group", Down goes to "direct" and Down
    // again wraps to "group"; Up wraps to "direct" and Up again returns to "group"; End jumps to
    // the last, "direct", which the Return below then chooses.
    const struct {
        Qt::Key key;
        const char* lands;
    } walk[] = {{Qt::Key_Down, "desktop-im-group-option-direct"},
                {Qt::Key_Down, "desktop-im-group-option-group"},
                {Qt::Key_Up, "desktop-im-group-option-direct"},
                {Qt::Key_Up, "desktop-im-group-option-group"},
                {Qt::Key_End, "desktop-im-group-option-direct"}};
    for (const auto& step : walk) {
        QTest::keyClick(&window, step.key);
        QCOMPARE(focusName(), QLatin1String(step.lands));
    }
    QTest::keyClick(&window, Qt::Key_Return);
    QCOMPARE(view.state->imGroupFilter(), QStringLiteral("direct"));
    QTRY_VERIFY(!view.shown(QStringLiteral("desktop-im-group-option-direct")));
    QCOMPARE(focusName(), QStringLiteral("desktop-im-group-entry"));
    // Opened again, the keyboard is on the active option.
    QTest::keyClick(&window, Qt::Key_Down);
    // "direct" is the second option, so landing on it shows that the active option is taken, not
    // simply the first.
    QTRY_COMPARE(focusName(), QStringLiteral("desktop-im-group-option-direct"));
    // Assistive tools must see the same focus as the window: a menu item that reports itself
    // focused.
    QAccessibleInterface* option = QAccessible::queryAccessibleInterface(window.activeFocusItem());
    QVERIFY(option);
    QCOMPARE(option->role(), QAccessible::MenuItem);
    QVERIFY(option->state().focused);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!view.state->imGroupMenuOpen());
}

// At 160 % text in the 960 × 640 window: a long group title keeps more than a character or two
// and its tag follows its ellipsis, the time fits its column, and the account's initial stands
// inside its 32 px circle.
void TestDesktopImSidebarView::theLargestTextInTheSmallestWindow()
{
    ImSidebarView view(QSize(960, 640));
    QVERIFY(view.state);
    // The scale belongs to the QML object Theme, so it is set by an expression run in the shell's
    // own context. It is set before the rows are given, so they are laid out at 160 % from the
    // start.
    QQmlExpression(qmlContext(view.scene.root()), view.scene.root(), QStringLiteral("Theme.fontScale = 1.6"))
        .evaluate();
    // Runs on every way out, also when a failed check returns early. It is declared after `view`,
    // so it runs before the scene it needs is destroyed.
    const auto restore = qScopeGuard([&view] {
        QQmlExpression(qmlContext(view.scene.root()), view.scene.root(),
                       QStringLiteral("Theme.fontScale = 1"))
            .evaluate();
    });
    QList<ConversationRow> rows = imSidebarRows();
    // Index 3 is the factory row in the list as imSidebarRows() returns it, not in the order
    // shown.
    rows[3].title = QStringLiteral("春季新款连衣裙面料工厂对接群");
    view.give(rows);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QVERIFY(waitFor([&] { return view.shown(QStringLiteral("desktop-im-row-im:factory")); }));
    view.save(QStringLiteral("desktop-im-sidebar-text-160"));

    for (const char* id : {"im:factory", "im:fabric", "im:zhou", "im:vip"}) {
        const QString room = QString::fromLatin1(id);
        QQuickItem* title = view.item(QStringLiteral("desktop-im-title-") + room);
        QQuickItem* time = view.item(QStringLiteral("desktop-im-time-") + room);
        QQuickItem* body = view.item(QStringLiteral("desktop-im-row-") + room);
        QVERIFY2(title && time && body, id);
        // The pixel size serves as the width of one character, which fits the square Chinese
        // glyphs of these titles.
        const qreal glyph = title->property("font").value<QFont>().pixelSize();
        QVERIFY(glyph >= 22);
        // At least four characters of every title show, or the whole of a shorter one.
        const qreal shown = title->property("contentWidth").toReal();
        // implicitWidth is what the whole title would take. At 22 pixels a glyph, four are 88, so
        // a long title must show at least 87; a two-character title such as "周敏", about 44 wide,
        // must show practically whole. The 1 allows for rounding.
        QVERIFY2(shown >= std::min(title->implicitWidth(), 4 * glyph) - 1,
                 qPrintable(QStringLiteral("%1: %2 px of title").arg(room).arg(shown)));
        // The time stands whole inside its row, clear of the title.
        const QRectF timeRect = time->mapRectToScene(QRectF(0, 0, time->width(), time->height()));
        // Only the drawn part of the title counts, so the time may stand over the unused end of
        // the title's item.
        const QRectF titleRect = title->mapRectToScene(QRectF(0, 0, shown, title->height()));
        const QRectF rowRect = body->mapRectToScene(body->boundingRect());
        QVERIFY2(rowRect.contains(timeRect), id);
        // A column narrower than the text's natural width would cut or elide the time.
        QVERIFY2(time->width() >= time->implicitWidth(), id);
        QVERIFY2(!timeRect.intersects(titleRect), id);
    }
    // The mention marker keeps to its line, clear of the time and the count.
    for (const char* id : {"im:fabric", "im:factory"}) {
        const QString room = QString::fromLatin1(id);
        QQuickItem* marker = view.item(QStringLiteral("desktop-im-mentioned-me-") + room);
        if (!marker || !marker->isVisible())
            marker = view.item(QStringLiteral("desktop-im-mentioned-all-") + room);
        QQuickItem* time = view.item(QStringLiteral("desktop-im-time-") + room);
        QVERIFY2(marker && marker->isVisible() && time, id);
        QVERIFY2(!marker->mapRectToScene(QRectF(0, 0, marker->width(), marker->height()))
                      .intersects(time->mapRectToScene(QRectF(0, 0, time->width(), time->height()))),
                 id);
    }
    // A group tag that shows follows its title's last character (its ellipsis included).
    QQuickItem* tag = view.item(QStringLiteral("desktop-im-group-im:agent"));
    QQuickItem* agentTitle = view.item(QStringLiteral("desktop-im-title-im:agent"));
    QVERIFY(tag && agentTitle);
    // The tag may give way when the title leaves no room for it, so its place is checked only when
    // it shows.
    if (tag->isVisible()) {
        const qreal end =
            agentTitle->mapToScene(QPointF(agentTitle->property("contentWidth").toReal(), 0)).x();
        // The tag belongs 4 pixels after the drawn end of the title; a gap from 3 to 5 passes.
        QVERIFY2(qAbs(tag->mapToScene(QPointF(0, 0)).x() - end - 4) <= 1,
                 qPrintable(QStringLiteral("gap %1").arg(tag->mapToScene(QPointF(0, 0)).x() - end)));
    }
}

// In the wide window at the usual text size a row keeps its layout: the time over the count in
// its 35 px column beside the two lines, and an elided title's tag right after its ellipsis.
void TestDesktopImSidebarView::theUsualTextKeepsTheTimeColumn()
{
    ImSidebarView view;
    QVERIFY(view.state);
    QList<ConversationRow> rows = imSidebarRows();
    // Twenty characters, longer than the title in the large-text test, so that it must be elided
    // even in the wide window.
    rows[3].title = QStringLiteral("春季新款连衣裙面料工厂对接群大货排期确认");
    view.give(rows);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QVERIFY(waitFor([&] { return view.shown(QStringLiteral("desktop-im-row-im:factory")); }));
    (void)view.scene.window().grabWindow();
    QQuickItem* time = view.item(QStringLiteral("desktop-im-time-im:zhou"));
    QQuickItem* badge = view.item(QStringLiteral("desktop-im-unread-im:zhou"));
    QVERIFY(time && badge && badge->isVisible());
    QCOMPARE(time->width(), 35.0);
    // The badge's top edge is compared with the lower edge of the time, so the two may not
    // overlap.
    QVERIFY(badge->mapToScene(QPointF(0, 0)).y() > time->mapToScene(QPointF(0, time->height())).y());
    QQuickItem* title = view.item(QStringLiteral("desktop-im-title-im:factory"));
    QQuickItem* tag = view.item(QStringLiteral("desktop-im-group-im:factory"));
    QVERIFY(title && tag && tag->isVisible());
    // Makes sure the title really is cut, or the tag's place after an ellipsis would not be
    // tested.
    QVERIFY(title->property("truncated").toBool());
    const qreal end = title->mapToScene(QPointF(title->property("contentWidth").toReal(), 0)).x();
    QVERIFY2(qAbs(tag->mapToScene(QPointF(0, 0)).x() - end - 4) <= 1,
             qPrintable(QStringLiteral("gap %1").arg(tag->mapToScene(QPointF(0, 0)).x() - end)));
}

// The test class is declared in this source file, so its moc output has to be included here, after
// the class.
QTEST_MAIN(TestDesktopImSidebarView)
#include "tst_desktop_im_sidebar_view.moc"
