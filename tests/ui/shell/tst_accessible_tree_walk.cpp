// A screen reader's review of the window: the whole accessibility tree walked through the
// accessible interfaces, child by child, over real views (a long answer in the assistant's
// conversation, the desktop shell with a conversation kept unseen, a long room). Every shown node
// is reached once, under the parent it names, at the index its parent gives it, with the children
// Qt's own interface lists less the hidden; the views kept alive but not shown are not in it; after
// the items change the next walk finds them as they are, and never an interface whose item went.
// The walk is linear: each node's children are listed at most once a walk (none again on a second
// walk), and no item is looked at twice, which the layer's counts show without timing anything.
#include "../desktop/desktop_shell_test_support.h"
#include "../room/room_page_fixture.h"
#include "records/assistant/assistant_models.h"
#include "ui/assistant/assistant_conversation_model.h"
#include "ui/shell/accessible_child_list.h"
#include "ui/shell/quick_item_accessible.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QPointer>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSet>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using vandrel::test::QmlScene;

namespace {

// The assistant's conversation list as the pane makes it, with a second one beside it kept
// unseen, as the pane keeps a conversation shown before.
const QByteArray kWalkConversationScene = R"(
import QtQuick
import Vandrel
Item {
    anchors.fill: parent
    AssistantMessageList {
        objectName: "shown-list"
        anchors.fill: parent
        bubbleMaxWidth: 780
        header: AssistantConversationHeader {}
        footer: AssistantConversationFooter {}
        delegate: AssistantMessageRow {}
    }
    AssistantMessageList {
        objectName: "kept-list"
        anchors.fill: parent
        visible: false
        bubbleMaxWidth: 780
        header: AssistantConversationHeader {}
        footer: AssistantConversationFooter {}
        delegate: AssistantMessageRow {}
    }
}
)";

// Markdown beside controls in holders of every kind the tree rules know.
const QByteArray kWalkChangesScene = R"(
import QtQuick
import Vandrel
Item {
    width: 700
    height: 900
    Column {
        width: 600
        MarkdownLite {
            objectName: "markdown"
            width: 600
            text: "## 面料\n- 第0项\n- 第1项"
        }
        Item {
            objectName: "container"
            width: 600; height: 60
            Rectangle {
                objectName: "container-button"
                width: 40; height: 20
                Accessible.role: Accessible.Button
                Accessible.name: "容器按钮"
            }
        }
        Rectangle {
            objectName: "group"
            width: 600; height: 60
            Accessible.role: Accessible.Grouping
            Accessible.name: "分组"
            Rectangle {
                objectName: "group-button"
                width: 40; height: 20
                Accessible.role: Accessible.Button
                Accessible.name: "分组按钮"
            }
        }
        Item {
            objectName: "covered"
            property bool accessibilityExcluded: false
            width: 600; height: 40
            Rectangle {
                width: 40; height: 20
                Accessible.role: Accessible.Button
                Accessible.name: "被遮住的按钮"
            }
        }
        Item {
            objectName: "elsewhere"
            width: 600; height: 40
        }
    }
}
)";

QString walkBullet(const QString& topic, int index)
{
    return QStringLiteral("%1第%2项：核对款号 A-%2 的面料到货").arg(topic).arg(index);
}

QString walkBulletList(const QString& topic, int count, int from = 0)
{
    QString text = QStringLiteral("本周需要跟进的事项如下：\n");
    for (int i = from; i < from + count; ++i)
        text += QStringLiteral("- ") + walkBullet(topic, i) + u'\n';
    return text;
}

AssistantMessage walkAnswer(const QString& id, const QString& text)
{
    return AssistantMessage{.id = id,
                            .conversationId = QStringLiteral("walk"),
                            .role = AssistantMessageRole::assistant,
                            .markdown = text,
                            .status = AssistantMessageStatus::completed,
                            .createdAt = 1,
                            .requestId = QStringLiteral("r-") + id,
                            .replyMeta = AssistantReplyMeta{}};
}

int walkItemsUnder(const QQuickItem* item)
{
    int count = 1;
    for (const QQuickItem* child : item->childItems())
        count += walkItemsUnder(child);
    return count;
}

// One walk of the tree from a window, as a reader's review does it, checking each node on the
// way; `againstQt` also compares every node's children with what Qt's own interface lists.
struct TreeWalk {
    QStringList names;
    QStringList problems;
    QSet<const QAccessibleInterface*> seen;
    int nodes = 0;
    AccessibleChildListWork work;

    TreeWalk(QQuickWindow& window, bool againstQt)
    {
        const AccessibleChildListWork before = accessibleChildListWork();
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
        if (!root)
            problems.append(QStringLiteral("the window has no interface"));
        else
            visit(root, againstQt, 0);
        const AccessibleChildListWork after = accessibleChildListWork();
        work.listsMade = after.listsMade - before.listsMade;
        work.itemsLookedAt = after.itemsLookedAt - before.itemsLookedAt;
    }

    int count(const QString& name) const { return int(names.count(name)); }
    int countContaining(const QString& part) const
    {
        return int(std::count_if(names.cbegin(), names.cend(),
                                 [&part](const QString& name) { return name.contains(part); }));
    }

private:
    void visit(QAccessibleInterface* face, bool againstQt, int depth)
    {
        ++nodes;
        if (seen.contains(face)) {
            problems.append(QStringLiteral("reached twice: ") + face->text(QAccessible::Name));
            return;
        }
        seen.insert(face);
        if (!face->isValid() || !face->object()) {
            problems.append(QStringLiteral("a node without its object"));
            return;
        }
        names.append(face->text(QAccessible::Name));
        if (depth > 200) {
            problems.append(QStringLiteral("the tree runs deeper than 200"));
            return;
        }
        const int childCount = face->childCount();
        QList<QAccessibleInterface*> children;
        for (int i = 0; i < childCount; ++i) {
            QAccessibleInterface* child = face->child(i);
            if (!child) {
                problems.append(QStringLiteral("no child %1 of %2").arg(i).arg(childCount));
                continue;
            }
            if (face->indexOfChild(child) != i)
                problems.append(
                    QStringLiteral("child %1 is told at %2").arg(i).arg(face->indexOfChild(child)));
            if (child->parent() != face)
                problems.append(QStringLiteral("child %1 names another parent").arg(i));
            children.append(child);
        }
        if (face->child(childCount) || face->child(-1))
            problems.append(QStringLiteral("a child beyond the count"));
        if (againstQt && children != quickItemAccessibleChildrenByQt(face))
            problems.append(QStringLiteral("children unlike Qt's under ") + face->text(QAccessible::Name));
        for (QAccessibleInterface* child : std::as_const(children))
            visit(child, againstQt, depth + 1);
    }
};

// The conversation lists in a window, each over a model of its own.
struct WalkConversation {
    QmlScene scene{kWalkConversationScene, QSize(1000, 800)};
    AssistantConversationModel shown;
    AssistantConversationModel kept;

    WalkConversation(const QString& shownAnswer, const QString& keptAnswer)
    {
        if (!scene.root())
            return;
        scene.root()->setSize(QSizeF(1000, 800));
        shown.setMessages({walkAnswer(QStringLiteral("a1"), shownAnswer)});
        kept.setMessages({walkAnswer(QStringLiteral("k1"), keptAnswer)});
        list("shown-list")->setProperty("model", QVariant::fromValue<QObject*>(shown.blockRows()));
        list("kept-list")->setProperty("model", QVariant::fromValue<QObject*>(kept.blockRows()));
    }
    QQuickItem* list(const char* name) const { return scene.find(name); }
    // Lays the lists out and draws, as the window does before a reader asks.
    bool frame()
    {
        return QTest::qWaitForWindowExposed(&scene.window()) && !scene.window().grabWindow().isNull();
    }
};

enum class WalkChange {
    fewerBullets,
    moreBullets,
    hideContainer,
    ignoreGroup,
    exclude,
    moveButton,
    destroyButton
};

} // namespace

Q_DECLARE_METATYPE(WalkChange)

class TestAccessibleTreeWalk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { installQuickItemAccessibility(); }
    void aLongAnswerIsWalkedOnceAndLinearly_data();
    void aLongAnswerIsWalkedOnceAndLinearly();
    void changesReachTheNextWalk_data();
    void changesReachTheNextWalk();
    void aConversationKeptUnseenLeavesTheTree();
    void aLongRoomIsWalkedOnce();
};

void TestAccessibleTreeWalk::aLongAnswerIsWalkedOnceAndLinearly_data()
{
    QTest::addColumn<int>("bullets");
    QTest::newRow("200 bullets") << 200;
    // The most an answer's view lays out.
    QTest::newRow("1,000 bullets") << 999;
}

void TestAccessibleTreeWalk::aLongAnswerIsWalkedOnceAndLinearly()
{
    QFETCH(int, bullets);
    WalkConversation view(walkBulletList(QStringLiteral("本"), bullets),
                          walkBulletList(QStringLiteral("旧"), 50));
    QVERIFY(view.scene.root());
    QVERIFY(view.frame());

    const TreeWalk first(view.scene.window(), true);
    QVERIFY2(first.problems.isEmpty(), qPrintable(first.problems.mid(0, 10).join(u'\n')));
    // The list makes the bullets on screen and around them: each of those is walked once.
    int walked = 0;
    for (int i = 0; i < bullets; ++i) {
        const int found = first.count(walkBullet(QStringLiteral("本"), i));
        QVERIFY(found <= 1);
        walked += found;
    }
    QVERIFY(walked > 0);
    // The list kept unseen is not in the tree, nor anything it holds.
    QCOMPARE(first.countContaining(QStringLiteral("旧第")), 0);
    QVERIFY(first.nodes > walked);
    // Each node's children listed at most once, no item looked at twice.
    QVERIFY2(first.work.listsMade <= first.nodes,
             qPrintable(QStringLiteral("%1 lists for %2 nodes").arg(first.work.listsMade).arg(first.nodes)));
    const int items = walkItemsUnder(view.scene.window().contentItem());
    QVERIFY2(first.work.itemsLookedAt <= items,
             qPrintable(QStringLiteral("%1 items looked at of %2").arg(first.work.itemsLookedAt).arg(items)));

    // Nothing changed: the next walk lists nothing again and finds the same.
    const TreeWalk second(view.scene.window(), false);
    QVERIFY(second.problems.isEmpty());
    QCOMPARE(second.names, first.names);
    QCOMPARE(second.work.listsMade, 0);
    QCOMPARE(second.work.itemsLookedAt, 0);

    // The kept list shown and the other hidden, as going back to a conversation does.
    view.list("shown-list")->setVisible(false);
    view.list("kept-list")->setVisible(true);
    QVERIFY(view.frame());
    const TreeWalk swapped(view.scene.window(), true);
    QVERIFY2(swapped.problems.isEmpty(), qPrintable(swapped.problems.mid(0, 10).join(u'\n')));
    QCOMPARE(swapped.countContaining(QStringLiteral("本第")), 0);
    int kept = 0;
    for (int i = 0; i < 50; ++i) {
        const int found = swapped.count(walkBullet(QStringLiteral("旧"), i));
        QVERIFY(found <= 1);
        kept += found;
    }
    QVERIFY(kept > 0);
}

void TestAccessibleTreeWalk::changesReachTheNextWalk_data()
{
    QTest::addColumn<WalkChange>("change");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("come");

    QTest::newRow("bullets removed") << WalkChange::fewerBullets
                                     << QStringList{walkBullet(QStringLiteral("甲"), 29)}
                                     << QStringList{walkBullet(QStringLiteral("甲"), 0)};
    QTest::newRow("bullets added") << WalkChange::moreBullets << QStringList{}
                                   << QStringList{walkBullet(QStringLiteral("甲"), 29),
                                                  walkBullet(QStringLiteral("甲"), 59)};
    QTest::newRow("a holder hidden") << WalkChange::hideContainer << QStringList{QStringLiteral("容器按钮")}
                                     << QStringList{QStringLiteral("分组按钮")};
    // Ignored after its interface was made: the group leaves, its button stays, under the root.
    QTest::newRow("a node ignored") << WalkChange::ignoreGroup << QStringList{QStringLiteral("分组")}
                                    << QStringList{QStringLiteral("分组按钮")};
    QTest::newRow("a holder excluded") << WalkChange::exclude << QStringList{QStringLiteral("被遮住的按钮")}
                                       << QStringList{QStringLiteral("容器按钮")};
    QTest::newRow("a node moved into a group")
        << WalkChange::moveButton << QStringList{} << QStringList{QStringLiteral("容器按钮")};
    QTest::newRow("a node destroyed") << WalkChange::destroyButton << QStringList{QStringLiteral("容器按钮")}
                                      << QStringList{QStringLiteral("分组按钮")};
}

void TestAccessibleTreeWalk::changesReachTheNextWalk()
{
    QFETCH(WalkChange, change);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, come);
    QmlScene scene(kWalkChangesScene, QSize(700, 900));
    QVERIFY(scene.root());
    QQuickItem* markdown = scene.find("markdown");
    markdown->setProperty("text", walkBulletList(QStringLiteral("甲"), 30));
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));

    const TreeWalk first(scene.window(), true);
    QVERIFY2(first.problems.isEmpty(), qPrintable(first.problems.join(u'\n')));
    QCOMPARE(first.count(walkBullet(QStringLiteral("甲"), 29)), 1);
    QCOMPARE(first.count(QStringLiteral("分组")), 1);
    QCOMPARE(first.count(QStringLiteral("容器按钮")), 1);
    QCOMPARE(first.count(QStringLiteral("被遮住的按钮")), 1);
    // The interfaces a bridge would hold on to, by id.
    QList<QAccessible::Id> held;
    for (const QAccessibleInterface* face : first.seen)
        held.append(QAccessible::uniqueId(const_cast<QAccessibleInterface*>(face)));

    QPointer<QQuickItem> button = scene.find("container-button");
    const QAccessible::Id buttonId = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(button));
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(scene.find("group"));
    QVERIFY(group);
    switch (change) {
    case WalkChange::fewerBullets:
        markdown->setProperty("text", walkBulletList(QStringLiteral("甲"), 10));
        break;
    case WalkChange::moreBullets:
        markdown->setProperty("text", walkBulletList(QStringLiteral("甲"), 60));
        break;
    case WalkChange::hideContainer:
        scene.find("container")->setVisible(false);
        break;
    case WalkChange::ignoreGroup:
        QVERIFY(QQmlProperty::write(scene.find("group"), QStringLiteral("Accessible.ignored"), true,
                                    qmlContext(scene.find("group"))));
        break;
    case WalkChange::exclude:
        QVERIFY(scene.find("covered")->setProperty("accessibilityExcluded", true));
        break;
    case WalkChange::moveButton:
        button->setParentItem(scene.find("group"));
        break;
    case WalkChange::destroyButton:
        delete button.data();
        break;
    }
    // Items a change let go of go at the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!scene.window().grabWindow().isNull());

    const TreeWalk after(scene.window(), true);
    QVERIFY2(after.problems.isEmpty(), qPrintable(after.problems.join(u'\n')));
    for (const QString& name : gone)
        QVERIFY2(after.count(name) == 0, qPrintable(name));
    for (const QString& name : come)
        QVERIFY2(after.count(name) == 1, qPrintable(name));
    if (change == WalkChange::ignoreGroup)
        QCOMPARE(QAccessible::queryAccessibleInterface(scene.find("group-button"))->parent(),
                 QAccessible::queryAccessibleInterface(&scene.window()));
    if (change == WalkChange::moveButton) {
        QCOMPARE(QAccessible::queryAccessibleInterface(button)->parent(), group);
        QCOMPARE(group->childCount(), 2);
    }
    // What a bridge held answers for a live item or not at all: the button's interface went
    // with it, as did those of the bullets a shorter text let go.
    int answering = 0;
    for (QAccessible::Id id : std::as_const(held)) {
        if (QAccessibleInterface* face = QAccessible::accessibleInterface(id)) {
            QVERIFY(face->object());
            ++answering;
        }
    }
    QCOMPARE(QAccessible::accessibleInterface(buttonId) == nullptr, change == WalkChange::destroyButton);
    if (change == WalkChange::fewerBullets || change == WalkChange::destroyButton)
        QVERIFY(answering < held.size());
    else
        QCOMPARE(answering, held.size());
}

void TestAccessibleTreeWalk::aConversationKeptUnseenLeavesTheTree()
{
    shell::ShellKit kit{1200, true, false};
    kit.state.reset();
    QmlScene scene(R"(
import QtQuick
import Vandrel
DesktopAssistantShell {
    anchors.fill: parent
}
)",
                   QSize(1200, 760));
    QVERIFY(scene.root());
    scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
    kit.settle();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    AssistantController& controller = *kit.assistant.controller;

    // An answer of 300 bullets: the fake provider answers with the question.
    controller.newConversation();
    (void)kit.assistant.begin(controller.send(walkBulletList(QStringLiteral("答"), 300)));
    kit.assistant.settleFiles();
    kit.settle();
    const QString first = controller.currentConversationId();
    const QString lastBullet = walkBullet(QStringLiteral("答"), 299);
    QVERIFY(waitFor([&] { return TreeWalk(scene.window(), false).count(lastBullet) == 1; }));
    const TreeWalk shown(scene.window(), true);
    QVERIFY2(shown.problems.isEmpty(), qPrintable(shown.problems.mid(0, 10).join(u'\n')));

    // Ctrl+N: a new conversation; the first is kept, laid out, unseen.
    QTest::keyClick(&scene.window(), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(controller.currentConversationId() != first);
    kit.settle();
    QVERIFY(!scene.window().grabWindow().isNull());
    const TreeWalk landing(scene.window(), true);
    QVERIFY2(landing.problems.isEmpty(), qPrintable(landing.problems.mid(0, 10).join(u'\n')));
    // (The sidebar's history names the conversation by its first lines: no bullet of its own.)
    for (int i = 0; i < 300; ++i)
        QCOMPARE(landing.count(walkBullet(QStringLiteral("答"), i)), 0);
    QVERIFY(shown.countContaining(QStringLiteral("答第")) > 0);
    QVERIFY2(landing.nodes < shown.nodes,
             qPrintable(QStringLiteral("%1 nodes, %2 before").arg(landing.nodes).arg(shown.nodes)));
    QVERIFY(landing.count(QStringLiteral("向VandrelAI提问")) > 0);

    // Another mode: the assistant's pane is out with all it holds.
    auto* shellState = scene.root()->findChild<DesktopShellState*>(QStringLiteral("desktop-shell-state"));
    QVERIFY(shellState);
    shellState->selectMode(QStringLiteral("analysis"));
    kit.settle();
    const TreeWalk analysis(scene.window(), true);
    QVERIFY2(analysis.problems.isEmpty(), qPrintable(analysis.problems.mid(0, 10).join(u'\n')));
    QCOMPARE(analysis.count(QStringLiteral("向VandrelAI提问")), 0);
    QCOMPARE(analysis.count(QStringLiteral("定制分析")), 1);
    QCOMPARE(analysis.count(QStringLiteral("个人账号：林晓")), 1);

    // The sidebar collapsed: once it has folded away, nothing of it is read.
    shellState->toggleSidebar();
    QVERIFY(waitFor([shellState] { return !shellState->sidebarBuilt(); }));
    const TreeWalk collapsed(scene.window(), true);
    QVERIFY2(collapsed.problems.isEmpty(), qPrintable(collapsed.problems.mid(0, 10).join(u'\n')));
    QCOMPARE(collapsed.count(QStringLiteral("个人账号：林晓")), 0);
    QCOMPARE(collapsed.count(QStringLiteral("历史对话")), 0);
    QCOMPARE(collapsed.count(QStringLiteral("定制分析")), 1);
    shellState->toggleSidebar();

    // Back to the first conversation: its bullets on screen are read again.
    shellState->selectMode(QStringLiteral("assistant"));
    QVERIFY(controller.selectConversation(first));
    kit.settle();
    QVERIFY(waitFor([&] { return TreeWalk(scene.window(), false).count(lastBullet) == 1; }));
    const TreeWalk back(scene.window(), true);
    QVERIFY2(back.problems.isEmpty(), qPrintable(back.problems.mid(0, 10).join(u'\n')));
    QCOMPARE(back.count(lastBullet), 1);
}

void TestAccessibleTreeWalk::aLongRoomIsWalkedOnce()
{
    using namespace vandrel::testing::roompage;
    FakeClock clock;
    ScopedClock scoped(clock);
    Log::resetForTesting();
    {
        PageHistoryService history;
        history.fill(400);
        // The newest message an agent's answer of 300 bullets.
        Json answer =
            pageMessageJson(401, history.newestTime() + 60, "agent:a1", "agent",
                            Json{{"text", walkBulletList(QStringLiteral("群"), 300).toStdString()}}.dump());
        answer["sender_role"] = "agent";
        history.messages.push_back(answer);
        PageRoom room(history);
        room.attachAll();
        PageView view(QSize(1000, 860));
        QVERIFY(view.state);
        view.show(room.controller.get());
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QVERIFY(waitFor([&] { return view.row(401) != nullptr; }));
        QVERIFY(!view.scene.window().grabWindow().isNull());

        const TreeWalk first(view.scene.window(), true);
        QVERIFY2(first.problems.isEmpty(), qPrintable(first.problems.mid(0, 10).join(u'\n')));
        QVERIFY(first.countContaining(QStringLiteral("群第")) > 0);
        QVERIFY(first.work.listsMade <= first.nodes);
        QVERIFY(first.work.itemsLookedAt <= walkItemsUnder(view.scene.window().contentItem()));
        const TreeWalk second(view.scene.window(), false);
        QCOMPARE(second.names, first.names);
        QCOMPARE(second.work.listsMade, 0);

        // Scrolled back through the room to its oldest messages: the rows the list made since and
        // those it let go are found as they stand at each walk.
        for (int step = 1; step <= 80 && !view.row(20); ++step) {
            view.list->setProperty("contentY", view.list->property("contentY").toReal() - 700);
            QVERIFY(!view.scene.window().grabWindow().isNull());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const TreeWalk scrolled(view.scene.window(), true);
            QVERIFY2(scrolled.problems.isEmpty(), qPrintable(scrolled.problems.mid(0, 10).join(u'\n')));
        }
        QVERIFY(view.row(20));
        view.scene.root()->setProperty("controller", QVariant());
    }
    drainEvents();
    Log::resetForTesting();
}

QTEST_MAIN(TestAccessibleTreeWalk)
#include "tst_accessible_tree_walk.moc"
