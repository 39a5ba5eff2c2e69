// An agent's answer in a room as a person sees it, under both scene graphs, over a real room
// controller: the decoded agent text renders as markdown (heading, bullets, a table) in the
// bubble; a tap on its link goes through the room's check and reaches the launcher; an agent
// text that did not come in the agent envelope keeps its links inert; once the answer is
// recalled its link opens nothing. Each screen is saved and looked at.
#include "base/app_paths.h"
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "ui/links/link_launcher.h"
#include "ui/markdown/markdown_lite_model.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

const QSize kAgentMdWindow(1000, 860);
const QString kAgentMdUrl = QStringLiteral("https://docs.example.com/quote/spring");
const QString kAgentMdPlainUrl = QStringLiteral("https://docs.example.com/raw");

const QString kAgentMdAnswer = QStringLiteral("## 本周面料报价\n"
                                              "- 精梳棉 **现货充足**\n"
                                              "- 莫代尔 交期 `7 天`\n"
                                              "\n"
                                              "| 品名 | 单价 | 起订量 |\n"
                                              "| --- | --- | --- |\n"
                                              "| 精梳棉 | 18.5 | 300 米 |\n"
                                              "| 莫代尔 | 26 | 500 米 |\n"
                                              "\n"
                                              "详见[报价单](")
                               + kAgentMdUrl + QStringLiteral(")");

class AgentMdLauncher final : public LinkLauncher {
public:
    bool openExternally(const QUrl& url) override
    {
        opened.append(url.toString());
        return true;
    }
    QStringList opened;
};

Json agentMdMember(const std::string& principal, const std::string& name, const std::string& role)
{
    return Json{{"principal", principal}, {"role", role},  {"presence", "online"},         {"status", 0},
                {"membership_epoch", 2},  {"join_seq", 1}, {"display_name_snapshot", name}};
}

Json agentMdMessage(qint64 seq, qint64 time, const std::string& type, const std::string& content)
{
    Json message = pageMessageJson(seq, time, "agent:a1", type, content);
    message["sender_role"] = "agent";
    return message;
}

std::vector<Json> agentMdHistory()
{
    const qint64 time = pageMorning();
    std::vector<Json> messages;
    messages.push_back(pageMessageJson(1, time, "staff:100", "text", "帮我整理一下这周的面料报价"));
    messages.push_back(
        agentMdMessage(2, time + 60, "agent", Json{{"text", kAgentMdAnswer.toStdString()}}.dump()));
    // The same kind of text outside the envelope: shown as markdown, but its links stay inert.
    messages.push_back(
        agentMdMessage(3, time + 120, "text", "原始记录见[这里](" + kAgentMdPlainUrl.toStdString() + ")"));
    return messages;
}

Json agentMdRecall(qint64 seq, qint64 time, qint64 target)
{
    Json message = pageMessageJson(seq, time, "agent:a1", "system", " ");
    message["system"] = Json{{"v", 1},
                             {"event_type", "system.message_recalled"},
                             {"recall",
                              {{"target_message_id", target * 10},
                               {"target_room_seq", target},
                               {"actor_principal", "agent:a1"},
                               {"actor_display", "报价助手"},
                               {"sender_principal", "agent:a1"},
                               {"sender_display", "报价助手"}}}};
    return message;
}

void agentMdItemsUnder(QQuickItem* from, QList<QQuickItem*>& into)
{
    for (QQuickItem* child : from->childItems()) {
        into.append(child);
        agentMdItemsUnder(child, into);
    }
}

QQuickItem* agentMdNamed(QQuickItem* from, const QString& name)
{
    QList<QQuickItem*> items;
    agentMdItemsUnder(from, items);
    for (QQuickItem* item : std::as_const(items)) {
        if (item->objectName() == name && item->isVisible())
            return item;
    }
    return nullptr;
}

// The scene point of the `offset`-th character of the block text under `root` that holds `needle`.
std::optional<QPointF> agentMdPointOf(QQuickItem* root, const QString& needle, int offset)
{
    QList<QQuickItem*> items;
    agentMdItemsUnder(root, items);
    for (QQuickItem* edit : std::as_const(items)) {
        if (qstrcmp(edit->metaObject()->className(), "QQuickTextEdit") != 0)
            continue;
        QString text;
        QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                  Q_ARG(int, edit->property("length").toInt()));
        const qsizetype at = text.indexOf(needle);
        if (at < 0)
            continue;
        QRectF caret;
        QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, caret),
                                  Q_ARG(int, static_cast<int>(at) + offset));
        return edit->mapToScene(QPointF(caret.x() + 2, caret.center().y()));
    }
    return std::nullopt;
}

// How many text blocks (TextEdits) under `root` hold `needle`, shown or not.
int agentMdEditsHolding(QQuickItem* root, const QString& needle)
{
    QList<QQuickItem*> items;
    agentMdItemsUnder(root, items);
    return int(std::count_if(items.cbegin(), items.cend(), [&needle](QQuickItem* item) {
        if (qstrcmp(item->metaObject()->className(), "QQuickTextEdit") != 0)
            return false;
        QString text;
        QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                  Q_ARG(int, item->property("length").toInt()));
        return text.contains(needle);
    }));
}

// Whether a table cell (a Text) under `root` shows `needle`.
bool agentMdCellShowing(QQuickItem* root, const QString& needle)
{
    QList<QQuickItem*> items;
    agentMdItemsUnder(root, items);
    return std::any_of(items.cbegin(), items.cend(), [&needle](QQuickItem* item) {
        return item->inherits("QQuickText") && item->isVisible() && item->width() > 0
               && item->property("text").toString().contains(needle);
    });
}

bool agentMdSave(QQuickWindow& window, const QString& name)
{
    QTest::qWait(200);
    const QString path = SceneGraphRun::screenshotPath(window, name);
    return !path.isEmpty() && window.grabWindow().save(path);
}

} // namespace

class TstRoomAgentMarkdown : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void agentAnswerRendersAndItsLinkIsChecked();
};

void TstRoomAgentMarkdown::agentAnswerRendersAndItsLinkIsChecked()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    Log::resetForTesting();
    QTemporaryDir home;
    AppPaths::setRootOverride(home.path());
    AgentMdLauncher launcher;
    ScopedLinkLauncher launcherScope(&launcher);
    {
        PageHistoryService history;
        history.messages = agentMdHistory();
        history.service.answerRosterWith(Json::array(
            {agentMdMember("staff:100", "我", "team"), agentMdMember("agent:a1", "报价助手", "agent")}));
        PageRoom room(history, QStringLiteral("面料采购群"), {},
                      [](RoomChatSetup& setup) { setup.myPrincipal = QStringLiteral("staff:100"); });
        RoomChatController* controller = room.controller.get();
        room.attachAll();
        QVERIFY(waitFor([&] { return controller->connected(); }));

        PageView view(kAgentMdWindow);
        QVERIFY(view.state);
        view.scene.root()->setProperty("title", QStringLiteral("面料采购群"));
        view.scene.root()->setProperty("reducedMotion", true);
        view.show(controller);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QVERIFY(waitFor([&] { return view.row(3) != nullptr; }));

        // The answer is markdown: a heading, two bullets, a table and a paragraph with its link.
        QQuickItem* answer = view.row(2);
        QVERIFY(answer);
        QVERIFY(!agentMdNamed(answer, QStringLiteral("room-body-placeholder")));
        QQuickItem* markdown = agentMdNamed(answer, QStringLiteral("room-markdown-view"));
        QVERIFY(markdown);
        auto* document = qobject_cast<MarkdownLiteModel*>(markdown->property("document").value<QObject*>());
        QVERIFY(document);
        QVERIFY(agentMdSave(view.scene.window(), QStringLiteral("room-agent-markdown")));
        QCOMPARE(document->rowCount(), 5);
        QVERIFY(markdown->width() > 200);
        QVERIFY(markdown->height() > 120);
        QVERIFY(agentMdPointOf(markdown, QStringLiteral("本周面料报价"), 0));
        QVERIFY(agentMdPointOf(markdown, QStringLiteral("精梳棉 现货充足"), 0));
        QVERIFY(agentMdCellShowing(markdown, QStringLiteral("18.5")));
        // The answer is laid out once, by the view that shows it, and the bubble is as wide as
        // that view's widest line.
        QCOMPARE(agentMdEditsHolding(answer, QStringLiteral("精梳棉 现货充足")), 1);
        QCOMPARE(agentMdEditsHolding(answer, QStringLiteral("本周面料报价")), 1);
        QCOMPARE(markdown->width(), std::min(markdown->parentItem()->property("maxWidth").toReal(),
                                             markdown->property("naturalWidth").toReal()));
        // The row reads out the answer's text, not the name of its body.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(answer);
        QVERIFY(face);
        QVERIFY2(face->text(QAccessible::Name).contains(QStringLiteral("：## 本周面料报价")),
                 qPrintable(face->text(QAccessible::Name)));

        // Its link reacts to the pointer and a tap opens it after the room's check.
        const std::optional<QPointF> link = agentMdPointOf(markdown, QStringLiteral("报价单"), 1);
        QVERIFY(link);
        QTest::mouseMove(&view.scene.window(), link->toPoint());
        QVERIFY(waitFor([&] { return !document->hoveredLink().isEmpty(); }));
        QVERIFY(agentMdSave(view.scene.window(), QStringLiteral("room-agent-markdown-link-hover")));
        QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {}, link->toPoint());
        QVERIFY(waitFor([&] { return launcher.opened.size() == 1; }));
        QCOMPARE(launcher.opened.first(), kAgentMdUrl);

        // An answer that comes while the room is open is as wide as its text, not squeezed.
        history.service.ws.sendText(pageLiveFrame(agentMdMessage(
            4, pageMorning() + 150, "agent", Json{{"text", "### 补充说明\n现货面料本周五前发出"}}.dump())));
        QVERIFY(waitFor([&] { return view.row(4) != nullptr; }));
        QQuickItem* live = nullptr;
        QVERIFY(waitFor(
            [&] { return (live = agentMdNamed(view.row(4), QStringLiteral("room-markdown-view"))); }));
        // One line each for the heading and the paragraph, once the row has its width.
        static_cast<void>(waitFor([&] { return live->width() > 120 && live->height() < 90; }));
        QVERIFY2(live->width() > 120 && live->height() < 90,
                 qPrintable(QStringLiteral("%1 x %2").arg(live->width()).arg(live->height())));
        QCOMPARE(live->width(), std::min(live->parentItem()->property("maxWidth").toReal(),
                                         live->property("naturalWidth").toReal()));

        // Outside the agent envelope the text is still markdown, but its link does nothing.
        QQuickItem* plain = agentMdNamed(view.row(3), QStringLiteral("room-markdown-view"));
        QVERIFY(plain);
        const std::optional<QPointF> inert = agentMdPointOf(plain, QStringLiteral("这里"), 1);
        QVERIFY(inert);
        QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {}, inert->toPoint());
        QTest::qWait(100);
        QCOMPARE(launcher.opened.size(), 1);

        // Recalled: the answer gives way to the notice, and its link, as it was drawn, opens nothing.
        const QString identity = answer->property("identityKey").toString();
        QVERIFY(!identity.isEmpty());
        history.service.ws.sendText(pageLiveFrame(agentMdRecall(5, pageMorning() + 180, 2)));
        QVERIFY(waitFor([&] { return view.row(2) && view.row(2)->property("rowForm") == "recalled"; }));
        QVERIFY(!agentMdNamed(view.row(2), QStringLiteral("room-markdown-view")));
        view.state->links()->openMarkdown(identity, kAgentMdUrl, false);
        QTest::qWait(50);
        QCOMPARE(launcher.opened.size(), 1);
        QVERIFY(!view.state->links()->failureShown());
        QVERIFY(agentMdSave(view.scene.window(), QStringLiteral("room-agent-markdown-recalled")));
    }
    drainEvents();
    AppPaths::setRootOverride(QString());
    Log::resetForTesting();
}

QTEST_MAIN(TstRoomAgentMarkdown)
#include "tst_room_agent_markdown.moc"
