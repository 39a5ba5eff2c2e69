// The messaging list of a long account by the keyboard, under both scene graphs: the list is one
// Tab stop, Up/Down/PageUp/PageDown/Home/End move the focus from row to row, the focused row
// is always scrolled into view and shows its ring, Enter opens it and the menu key opens its
// menu; Tab and Shift+Tab leave the list and come back to the row the keyboard left.
#include "desktop_shell_test_support.h"
#include "scene_graph_run.h"
#include "wait_bounds.h"

#include "../qml_scene.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::shell;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

const QByteArray kImListKeysScene = R"(
import QtQuick
import Vandrel
DesktopAssistantShell {
    anchors.fill: parent
}
)";

constexpr int kListKeysRows = 45;

QString listKeysRowId(int row) { return QStringLiteral("im:r%1").arg(row, 2, 10, QLatin1Char('0')); }

// Rooms enough to run far past the window, newest first.
QList<ConversationRow> listKeysRows()
{
    const qint64 now = Clock::instance().now().toSecsSinceEpoch();
    QList<ConversationRow> rows;
    for (int i = 0; i < kListKeysRows; ++i) {
        rows.append(ConversationRow{.id = listKeysRowId(i),
                                    .title = QStringLiteral("客户群 %1").arg(i),
                                    .preview = QStringLiteral("客户群 %1 的最新消息").arg(i),
                                    .time = now - qint64(i) * 600,
                                    .isGroup = true,
                                    .avatarLabels = {QStringLiteral("客")}});
    }
    return rows;
}

// The shell in its messages mode over the long list, in the window size of the report.
struct ImListKeysView {
    ShellKit kit;
    mutable QmlScene scene;
    DesktopShellState* state = nullptr;

    ImListKeysView()
        : kit(1200, true, false)
        , scene(kImListKeysScene, QSize(1200, 760))
    {
        kit.state.reset();
        if (!scene.root())
            return;
        state = scene.find<DesktopShellState>("desktop-shell-state");
        scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
        state->setReducedMotion(true);
        state->selectMode(QStringLiteral("messages"));
        DesktopShellInputs::Values given = kit.values();
        given.conversationRows = listKeysRows();
        given.roomSettingsAvailable = true;
        kit.give(given);
    }

    QQuickItem* find(QQuickItem* from, const QString& name) const
    {
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == name && child->isVisible())
                return child;
            if (QQuickItem* found = find(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem* item(const QString& name) const { return find(scene.window().contentItem(), name); }
    QQuickItem* list() const { return item(QStringLiteral("desktop-im-list")); }
    QQuickItem* focused() const { return scene.window().activeFocusItem(); }
    QString focusedName() const { return focused() ? focused()->objectName() : QStringLiteral("nothing"); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&scene.window(), key, modifiers);
    }
    // Whether the focused item is the row `row`, whole inside the list as it shows, with its ring.
    bool onShownRow(int row) const
    {
        QQuickItem* at = focused();
        QQuickItem* listItem = list();
        if (!at || !listItem || at->objectName() != QStringLiteral("desktop-im-row-") + listKeysRowId(row))
            return false;
        const QRectF shown = listItem->mapRectToScene(QRectF(0, 0, listItem->width(), listItem->height()));
        const QRectF rowRect = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
        if (!shown.contains(rowRect))
            return false;
        const QQuickItem* ring = find(at, QStringLiteral("focus-ring"));
        return ring && ring->isVisible();
    }
    bool save(const QString& stem)
    {
        return scene.window().grabWindow().save(SceneGraphRun::screenshotPath(scene.window(), stem + ".png"));
    }
    bool insideList(const QQuickItem* at) const
    {
        for (const QQuickItem* up = at; up; up = up->parentItem()) {
            if (up == list())
                return true;
        }
        return false;
    }
};

// Row `row` takes the keyboard as a panel giving it back would give it.
bool focusListKeysRow(ImListKeysView& view, int row)
{
    QQuickItem* target = view.item(QStringLiteral("desktop-im-row-") + listKeysRowId(row));
    if (!target)
        return false;
    target->forceActiveFocus();
    return waitFor([&] { return view.onShownRow(row); });
}

} // namespace

class TestDesktopImListKeysView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    static void initMain() { SceneGraphRun::prepare(); }
    void walkingKeysMoveTheFocusIntoView_data();
    void walkingKeysMoveTheFocusIntoView();
    void tabStopsOnceAtTheList();
    void enterAndTheMenuKeyActOnTheWalkedRow_data();
    void enterAndTheMenuKeyActOnTheWalkedRow();
};

void TestDesktopImListKeysView::walkingKeysMoveTheFocusIntoView_data()
{
    QTest::addColumn<QList<int>>("keys");
    // -1 for "a page further", -2 for "a page back from the last".
    QTest::addColumn<int>("expected");
    const auto keys = [](std::initializer_list<Qt::Key> list) {
        QList<int> out;
        for (Qt::Key key : list)
            out.append(int(key));
        return out;
    };
    QTest::newRow("down") << keys({Qt::Key_Down}) << 1;
    QTest::newRow("up at the top stays") << keys({Qt::Key_Up}) << 0;
    QTest::newRow("down past the window") << QList<int>(14, int(Qt::Key_Down)) << 14;
    QTest::newRow("down and up") << keys({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) << 2;
    QTest::newRow("end") << keys({Qt::Key_End}) << kListKeysRows - 1;
    QTest::newRow("down at the end stays") << keys({Qt::Key_End, Qt::Key_Down}) << kListKeysRows - 1;
    QTest::newRow("end then home") << keys({Qt::Key_End, Qt::Key_Home}) << 0;
    QTest::newRow("page down") << keys({Qt::Key_PageDown}) << -1;
    QTest::newRow("page up from the end") << keys({Qt::Key_End, Qt::Key_PageUp}) << -2;
    QTest::newRow("page up at the top") << keys({Qt::Key_Down, Qt::Key_PageUp}) << 0;
}

void TestDesktopImListKeysView::walkingKeysMoveTheFocusIntoView()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, expected);
    ImListKeysView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.item(QStringLiteral("desktop-im-row-") + listKeysRowId(0)));
    QVERIFY(focusListKeysRow(view, 0));
    for (int key : keys) {
        view.key(Qt::Key(key));
        // Every step lands on a row that shows, never on nothing.
        QVERIFY2(view.focused() && view.focusedName().startsWith(QLatin1String("desktop-im-row-")),
                 qPrintable(view.focusedName()));
    }
    if (expected < 0) {
        // A page: more than one row, less than the rows that show at once, and shown.
        const QString name = view.focusedName();
        const int at = name.right(2).toInt();
        const int shownRows = int(view.list()->height() / 66);
        const int page = expected == -1 ? at : kListKeysRows - 1 - at;
        QVERIFY2(page > 1 && page < shownRows, qPrintable(name));
        expected = at;
    }
    QTRY_VERIFY2(view.onShownRow(expected), qPrintable(view.focusedName()));
    if (expected == kListKeysRows - 1)
        QVERIFY(view.save(QStringLiteral("desktop-im-list-keys-end")));
}

void TestDesktopImListKeysView::tabStopsOnceAtTheList()
{
    ImListKeysView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.item(QStringLiteral("desktop-im-row-") + listKeysRowId(0)));
    QVERIFY(focusListKeysRow(view, 0));
    for (int i = 0; i < 20; ++i)
        view.key(Qt::Key_Down);
    QTRY_VERIFY2(view.onShownRow(20), qPrintable(view.focusedName()));

    // Tab goes past the list at once: no other row, shown or not, takes it.
    view.key(Qt::Key_Tab);
    QTRY_VERIFY2(view.focused() && !view.insideList(view.focused()), qPrintable(view.focusedName()));
    // Shift+Tab comes back to the row the keyboard left, still in view.
    view.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY2(view.onShownRow(20), qPrintable(view.focusedName()));
    // And Shift+Tab leaves the list backwards at once too.
    view.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY2(view.focused() && !view.insideList(view.focused()), qPrintable(view.focusedName()));

    // Scrolled away with the wheel meanwhile, the row is brought back into view when Tab returns.
    view.list()->setProperty("contentY", 0);
    view.key(Qt::Key_Tab);
    QTRY_VERIFY2(view.onShownRow(20), qPrintable(view.focusedName()));
    QVERIFY(view.save(QStringLiteral("desktop-im-list-keys-tab-back")));
}

void TestDesktopImListKeysView::enterAndTheMenuKeyActOnTheWalkedRow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("menu");
    QTest::newRow("enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false;
    QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::newRow("shift+f10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
}

void TestDesktopImListKeysView::enterAndTheMenuKeyActOnTheWalkedRow()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, menu);
    ImListKeysView view;
    QVERIFY(view.state);
    QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
    QTRY_VERIFY(view.item(QStringLiteral("desktop-im-row-") + listKeysRowId(0)));
    QSignalSpy chosen(view.list(), SIGNAL(rowChosen(QString)));
    QSignalSpy menus(view.list(), SIGNAL(rowMenuRequested(QString, bool, bool, double, double)));
    QVERIFY(focusListKeysRow(view, 0));
    view.key(Qt::Key_End);
    view.key(Qt::Key_Up);
    QTRY_VERIFY2(view.onShownRow(kListKeysRows - 2), qPrintable(view.focusedName()));

    view.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QSignalSpy& acted = menu ? menus : chosen;
    QCOMPARE(acted.size(), 1);
    QCOMPARE(acted.first().first().toString(), listKeysRowId(kListKeysRows - 2));
    QCOMPARE(chosen.size() + menus.size(), 1);
    if (menu)
        QTRY_VERIFY(view.item(QStringLiteral("desktop-im-menu-hide")));
}

QTEST_MAIN(TestDesktopImListKeysView)
#include "tst_desktop_im_list_keys_view.moc"
