/*
 * Runs the assistant's QML views in real windows and checks what is drawn, focused, clicked and
 * copied. ViewsKit ties it together: it writes a conversation to the history store, lets a
 * controller open and select it, and then hands that controller to the view. Tests send questions
 * through the controller to a test service that can hold a request open, then release it as a
 * reply, a failure or a streamed text, and watch the rows that result. Items are found by object
 * name in the visual tree, and since layout and painting come a frame later, most checks follow a
 * wait.
 */
#include "ui/assistant/assistant_conversation_model.h"
#include "ui/assistant/assistant_conversation_state.h"
#include "ui/assistant/assistant_layout.h"
#include "ui/assistant/assistant_view_rules.h"
#include "ui/links/link_launcher.h"
#include "ui/markdown/markdown_lite_model.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include "../../state/assistant/assistant_controller_fixture.h"
#include "../qml_scene.h"
#include "scene_graph_run.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;
using vandrel::test::evaluateQml;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

// The host scene used by the conversation tests. The object name "view" is what ViewsKit looks
// for, and the names of the artifact cards end in the artifact's id so that a test can ask for
// one. The view fills the root, so resizing the root is enough to try another window size.
const QByteArray kViewsConversationScene = R"(
    import QtQuick
    import Vandrel
    Rectangle {
        color: "#FCFCFC"
        width: 900
        height: 1150
        AssistantConversationView {
            objectName: "view"
            anchors.fill: parent
            // The host's cards: a plain card naming the artifact, the real document card.
            artifactCardDelegate: Component {
                Rectangle {
                    required property var modelData
                    objectName: "host-artifact-card-" + modelData.id
                    width: 280
                    height: 56
                    radius: 12
                    border.color: "#E2E2E4"
                    Text {
                        anchors.centerIn: parent
                        text: parent.modelData.name
                    }
                }
            }
            docFileCardDelegate: Component {
                AssistantDocFileCard {
                    required property var modelData
                    docId: modelData.id
                    name: modelData.name
                    mime: modelData.mime
                    size: modelData.size
                }
            }
        }
    }
)";

// Keeps the stored messages before the time that assistantStateTime counts from, with the offset
// giving their order: a message with offset 2 comes after one with offset 1.
qint64 viewsTime(qint64 offset) { return assistantStateTime(-100000 + offset); }

// Only answers get a request id, made from their own id, so a1 has req-a1. The conversation id
// must stay "shop", as that is the conversation viewsStore writes and ViewsKit selects.
AssistantMessage viewsMessage(const QString& id, AssistantMessageRole role, AssistantMessageStatus status,
                              const QString& text, qint64 offset)
{
    return AssistantMessage{.id = id,
                            .conversationId = QStringLiteral("shop"),
                            .role = role,
                            .markdown = text,
                            .status = status,
                            .createdAt = viewsTime(offset),
                            .requestId = role == AssistantMessageRole::assistant
                                             ? std::optional<QString>(QStringLiteral("req-") + id)
                                             : std::nullopt};
}

// A question, a demo answer with its sources, a question with a file and an answer that found
// nothing, a question whose answer failed and can be retried.
QList<AssistantMessage> viewsConversation()
{
    // The same time goes into the header's label and into the metadata. The header is removed only
    // when the two agree, so separate times would leave it in the shown text.
    const qint64 asOf = viewsTime(0);
    auto demo = viewsMessage(
        QStringLiteral("a1"), AssistantMessageRole::assistant, AssistantMessageStatus::completed,
        QStringLiteral("> **演示数据 · 非真实经营数据**\n> 数据截止：") + assistantDataAsOfLabel(asOf)
            + QStringLiteral("\n\n本周总销售额 12.8 万元，环比上升 8%。南京路店贡献最多，外套类目增长最快。"),
        2);
    // The blanks around the second source are meant: the panel has to show it trimmed.
    demo.replyMeta =
        AssistantReplyMeta{.resultState = AssistantResultState::success,
                           .isMock = true,
                           .dataAsOf = asOf,
                           .sourceLabels = {QStringLiteral("销售单"), QStringLiteral(" 门店日报 ")}};
    auto withFile =
        viewsMessage(QStringLiteral("q2"), AssistantMessageRole::user, AssistantMessageStatus::completed,
                     QStringLiteral("这份库存表里哪些款要补货？"), 3);
    withFile.artifacts = {ArtifactDescriptorV1::create(
        QStringLiteral("art-1"), QStringLiteral("库存明细.csv"), QStringLiteral("text/csv"), 24576,
        QString(64, QLatin1Char('a')), ArtifactRenderType::spreadsheet,
        {ArtifactCapability::download, ArtifactCapability::preview})};
    auto empty =
        viewsMessage(QStringLiteral("a2"), AssistantMessageRole::assistant, AssistantMessageStatus::completed,
                     QStringLiteral("当前筛选条件下没有需要补货的款式，可以放宽条件再试。"), 4);
    empty.replyMeta = AssistantReplyMeta{.resultState = AssistantResultState::empty, .dataAsOf = asOf};
    // The text here is what the failure card shows, and the retriable mark below is what brings up
    // its retry button.
    auto failed = viewsMessage(QStringLiteral("a3"), AssistantMessageRole::assistant,
                               AssistantMessageStatus::failed, QStringLiteral("回答超时，请重试"), 6);
    failed.failureMeta = AssistantFailureMeta{AssistantErrorKind::timeout, true};
    return {viewsMessage(QStringLiteral("q1"), AssistantMessageRole::user, AssistantMessageStatus::completed,
                         QStringLiteral("帮我看看本周各门店的销售情况"), 1),
            demo,
            withFile,
            empty,
            viewsMessage(QStringLiteral("q3"), AssistantMessageRole::user, AssistantMessageStatus::completed,
                         QStringLiteral("对比一下上个月"), 5),
            failed};
}

// Writes through a store of its own, before the controller opens, so the controller reads the
// conversation from the history like one kept from an earlier run. That also takes each field
// through saving and loading.
bool viewsStore(const QList<AssistantMessage>& messages)
{
    JsonAssistantHistoryStore seed(assistantTestNamespace());
    const AssistantStoreResult saved = awaitTask(seed.save({AssistantConversation::withMessages(
        QStringLiteral("shop"), QStringLiteral("门店销售"), viewsTime(0), viewsTime(10), messages)}));
    return saved.ok;
}

// Questions have even numbers and answers odd ones, so 30 messages begin with a question and end
// with an answer. The ids are padded to three digits, m000 to m029.
QList<AssistantMessage> viewsManyMessages(int count)
{
    QList<AssistantMessage> messages;
    for (int i = 0; i < count; ++i) {
        const bool question = i % 2 == 0;
        // The number is filled in before the text is repeated four times, so each repeat carries
        // it. The offset grows with i, which keeps the times in the order of the list.
        auto message =
            viewsMessage(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')),
                         question ? AssistantMessageRole::user : AssistantMessageRole::assistant,
                         AssistantMessageStatus::completed,
                         question ? QStringLiteral("第 %1 个问题").arg(i)
                                  : QStringLiteral("第 %1 个回答：各门店的销售都在上升。").arg(i).repeated(4),
                         i + 1);
        // An answer without metadata would get the notice that its result can't be confirmed, and
        // that would add height to the rows of the scrolling tests.
        if (!question)
            message.replyMeta = AssistantReplyMeta{};
        messages.append(message);
    }
    return messages;
}

// Three prompts of the primary tier and four of the other, seven in all. The catalogue's grid
// height of 300 and the place of its last card depend on this number and order.
QVariantList viewsPrompts()
{
    const auto prompt = [](const char* id, const char* name, const char* question, AssistantPromptTier tier) {
        return AssistantPrompt{QString::fromLatin1(id), QString::fromUtf8(name), QString::fromUtf8(question),
                               tier};
    };
    return AssistantLayout::promptsValue({
        prompt("weekly", "本周货盘", "结合最近一周的销售、库存和门店表现，分析当前货盘结构并给出具体调整建议",
               AssistantPromptTier::primary),
        prompt("customers", "重点客户", "帮我筛选近90天消费下降、但历史价值较高的客户，并给出回访优先级",
               AssistantPromptTier::primary),
        prompt("service", "员工服务", "结合近期微信服务记录，分析员工沟通中的主要问题和可改进的具体方向",
               AssistantPromptTier::primary),
        prompt("trend", "月度趋势", "分析本月销售额、同比和环比变化，并说明影响销售走势的主要因素",
               AssistantPromptTier::more),
        prompt("stores", "下滑门店", "找出近期销售下滑最明显的门店，对比商品、客流和人员表现并分析原因",
               AssistantPromptTier::more),
        prompt("sell", "畅滞销款", "识别当前畅销与滞销款式，结合剩余库存和销售速度给出补货或促销建议",
               AssistantPromptTier::more),
        prompt("risk", "库存风险", "检查当前缺货和库存积压风险，按影响程度排序并给出可执行的处理方案",
               AssistantPromptTier::more),
    });
}

// The item called `name` under `root` in the visual tree, where the delegates of repeaters and
// loaders live (they are not QObject children of the scene).
QQuickItem* viewsFind(QQuickItem* root, const QString& name)
{
    // Null is accepted so that lookups can be nested: searching under a row the list has not made
    // simply gives null again.
    if (!root)
        return nullptr;
    // The first match in depth-first order wins, whether it is visible or not. Tests that mean a
    // shown item have to check its visibility themselves.
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = viewsFind(child, name))
            return found;
    }
    return nullptr;
}

// The shown quick-prompt button under `root` that asks `prompt`.
QQuickItem* viewsQuickPrompt(QQuickItem* root, const QString& prompt)
{
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        // Skipping a hidden item also skips what is under it, since its children are not put on
        // the list.
        if (!item->isVisible())
            continue;
        // The prompt alone is not enough, because an item around the button may hold the same
        // property. The signal activated() marks the one that can be pressed.
        if (item->property("prompt").toString() == prompt
            && item->metaObject()->indexOfSignal("activated()") >= 0)
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

// Waits until every visible item called `name` under `root` shows some mark on `background`:
// the line icons are canvases that paint after the frame that first shows them.
bool viewsWaitForMarks(QQuickWindow& window, QQuickItem* root, const QString& name, const QColor& background)
{
    // The items are collected once, before the wait, and must live until it ends. The width check
    // leaves out items that have not been laid out.
    QList<QQuickItem*> items;
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->objectName() == name && item->isVisible() && item->width() > 0)
            items.append(item);
        pending.append(item->childItems());
    }
    // With no item to look at the answer is false at once and there is no waiting, so a test must
    // have the items on screen before it calls this.
    if (items.isEmpty())
        return false;
    return waitFor([&window, &items, &background] {
        // Each try grabs a fresh picture, which also makes the window render again and so gives
        // the canvases the frame they paint in.
        const QImage image = window.grabWindow();
        for (const QQuickItem* item : std::as_const(items)) {
            // Cut to the picture, because pixelColor needs a point inside it. An item wholly
            // outside the window has no pixels left to check and keeps the wait going until it
            // times out.
            const QRect area = item->mapRectToScene(item->boundingRect()).toAlignedRect() & image.rect();
            bool marked = false;
            for (int y = area.top(); y <= area.bottom() && !marked; ++y) {
                for (int x = area.left(); x <= area.right() && !marked; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // The differences of the three channels are added up. Against #FCFCFC a pixel
                    // of #E2E2E4 gives 26 + 26 + 24 = 76 and counts as a mark, while #F1F1F2 gives
                    // 11 + 11 + 10 = 32 and does not.
                    marked = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                                 + qAbs(c.blue() - background.blue())
                             > 48;
                }
            }
            if (!marked)
                return false;
        }
        return true;
    });
}

// Records the links handed to the browser, which none reaches.
class ViewsLinkRecorder final : public LinkLauncher {
public:
    // Returning true reports the link as opened, so the view behaves as after a real opening, and
    // the list keeps the order and the repeats.
    bool openExternally(const QUrl& url) override
    {
        opened.append(url.toString());
        return true;
    }
    QStringList opened;
};

// The conversation row (AssistantMessageRow) that holds `item`, or null.
QQuickItem* viewsRowOf(QQuickItem* item)
{
    // Climbs from the item itself, so a row passed in is its own answer. The class name is
    // compared by its start, as the QML engine adds a suffix to the names of the types it makes.
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (QByteArray(at->metaObject()->className()).startsWith("AssistantMessageRow"))
            return at;
    }
    return nullptr;
}

// Whether the focus ring drawn within `item` shows.
bool viewsRingShown(const QQuickItem* item)
{
    // Looks only at the direct children. A ring deeper down belongs to some other control and must
    // not count for this one.
    for (const QQuickItem* child : item->childItems()) {
        if (child->objectName() == QLatin1String("focus-ring"))
            return child->isVisible();
    }
    return false;
}

// Presses Tab until the keyboard is on `target`, at most `presses` times.
bool viewsTabTo(QQuickWindow& window, QQuickItem* target, int presses)
{
    // The focus is checked before each press, so a target that already has the keyboard takes
    // none. The limit ends the loop when the target is no Tab stop at all.
    for (int i = 0; i < presses && window.activeFocusItem() != target; ++i)
        QTest::keyClick(&window, Qt::Key_Tab);
    return window.activeFocusItem() == target;
}

// An answer of `count` paragraphs, each naming a report of its own as a link.
QList<AssistantMessage> viewsAnswerWithLinks(int count)
{
    QString markdown;
    // One arg call fills each %1 of the text, so paragraph 7 names report 7 and links to an
    // address ending in 7. The blank line after each makes it a block of its own, which gives a
    // row with one text and one link.
    for (int i = 0; i < count; ++i)
        markdown +=
            QStringLiteral("第%1段：本段的数据详见[报表%1](https://bi.example.cn/r/%1)，已核对。\n\n").arg(i);
    auto answer = viewsMessage(QStringLiteral("a1"), AssistantMessageRole::assistant,
                               AssistantMessageStatus::completed, markdown, 2);
    answer.replyMeta = AssistantReplyMeta{.resultState = AssistantResultState::success};
    return {viewsMessage(QStringLiteral("q1"), AssistantMessageRole::user, AssistantMessageStatus::completed,
                         QStringLiteral("列出各段的报表"), 1),
            answer};
}

// The view in a window over a controller that holds `stored`, made current.
struct ViewsKit {
    // The order matters: the history is written before the controller opens it, and the
    // conversation is selected before the view gets the controller, so the view starts with its
    // rows present. An empty list stores and selects nothing, which gives the landing view.
    explicit ViewsKit(const QList<AssistantMessage>& stored, const QByteArray& qml = kViewsConversationScene,
                      QSize size = QSize(900, 1150))
        : scene(qml, size)
    {
        // The scene's root has a size written in its QML, so without this a smaller window would
        // show only a part of the view.
        if (scene.root())
            scene.root()->setSize(size);
        // Only a warning, as a constructor can't end the test. The checks of the test itself then
        // fail for want of rows, and this line in the log tells why.
        if (!stored.isEmpty() && !viewsStore(stored))
            qWarning("the conversation was not stored");
        controller = &kit.open();
        if (!stored.isEmpty() && !controller->selectConversation(QStringLiteral("shop")))
            qWarning("the stored conversation was not found");
        kit.settleFiles();
        view = scene.find("view");
        // The property takes a plain QObject pointer in a variant. The view doesn't take over the
        // controller, which comes from the kit.
        if (view)
            view->setProperty("controller", QVariant::fromValue<QObject*>(controller));
    }

    QQuickItem* item(const QString& name) const { return viewsFind(scene.root(), name); }
    // The row of the newest message.
    QQuickItem* lastRow() const
    {
        // The newest message is read from the message model, which must not be empty. The result
        // is null when the list has not made that row, so a test has to bring it near the view
        // first.
        const AssistantConversationModel* rows = state()->messages();
        return item(QStringLiteral("assistant-message-")
                    + rows->data(rows->index(rows->rowCount() - 1), AssistantConversationModel::MessageIdRole)
                          .toString());
    }
    QQuickItem* list() const { return item(QStringLiteral("assistant-conversation-list")); }
    // The rows the list has made of its model's rows (those on screen and around them), in order.
    QList<QQuickItem*> madeRows() const
    {
        QList<QQuickItem*> made;
        QQuickItem* flick = list();
        // The list shows these block rows and not the messages: an answer takes a row for each
        // block of its text and another under it.
        const AssistantConversationRows* rows = state() ? state()->messages()->blockRows() : nullptr;
        if (!flick || !rows)
            return made;
        for (int index = 0; index < rows->rowCount(); ++index) {
            QQuickItem* row = nullptr;
            // itemAtIndex gives null for a row that the list has not made, and those are left out.
            // Going by index gives the order of the model, which the list's own children don't
            // promise.
            QMetaObject::invokeMethod(flick, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                                      Q_ARG(int, index));
            if (row)
                made.append(row);
        }
        return made;
    }
    // The rows the list has made of an answer's blocks, top to bottom.
    QList<QQuickItem*> blocksOf(const QString& messageId) const
    {
        QList<QQuickItem*> blocks;
        for (QQuickItem* row : madeRows()) {
            // Only rows of the text count here. The rows before and after the text carry the same
            // message id but have another part.
            if (row->property("part").toString() == QStringLiteral("block")
                && row->property("messageId").toString() == messageId)
                blocks.append(row);
        }
        return blocks;
    }
    // The row under an answer's text: the cut line and the cards, the spinner or the failure card.
    QQuickItem* tailOf(const QString& messageId) const
    {
        // The key is made of the message id and "#end", so a1 has its tail at a1#end. A null here
        // may only mean that the end of the answer is far from the view, so long answers have to
        // be scrolled first.
        for (QQuickItem* row : madeRows()) {
            if (row->property("placeKey").toString() == messageId + QStringLiteral("#end"))
                return row;
        }
        return nullptr;
    }
    QString lastMessageId() const
    {
        // For a question that was just sent, this is the answer still awaited, as both rows are
        // added together.
        const AssistantConversationModel* rows = state()->messages();
        return rows->data(rows->index(rows->rowCount() - 1), AssistantConversationModel::MessageIdRole)
            .toString();
    }
    // The list's end: its content, from its origin (rows not made count at the list's estimate),
    // less its height.
    qreal maxContentY() const
    {
        // The origin is not always 0: a ListView moves it as it learns the real heights of rows
        // above. With an origin of 0, content of 3000 and a height of 500 the end is 2500. Content
        // shorter than the view ends at its origin. The value can change with each row made, so
        // callers read it afresh.
        QQuickItem* flick = list();
        const qreal origin = flick->property("originY").toReal();
        return qMax<qreal>(origin, origin + flick->property("contentHeight").toReal() - flick->height());
    }
    // The state is a child of the view and holds the message model and the back-to-bottom flag.
    // Null without a view, which callers that go on to the messages must have ruled out.
    AssistantConversationState* state() const
    {
        return view ? view->findChild<AssistantConversationState*>() : nullptr;
    }
    bool settle()
    {
        // Grabbing the window renders a frame at once, so what was waiting for layout is placed
        // before the test measures it.
        return QTest::qWaitForWindowExposed(&scene.window())
               && waitFor([this] { return scene.window().grabWindow().width() > 0; });
    }
    // Shown, then scrolled to the list's end.
    bool settleAtEnd()
    {
        if (!view || !settle())
            return false;
        // The end is first an estimate from rows not yet made. The frame after the move makes the
        // rows there, so that the last blocks of the answer exist when this returns.
        list()->setProperty("contentY", maxContentY());
        return settle();
    }
    void click(QQuickItem* target)
    {
        // The press goes to the window at the item's centre, as a user's would. The item therefore
        // has to be on screen with nothing over it, and a disabled one can be tried as well.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, centre.toPoint());
    }
    bool save(const char* name)
    {
        return scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QString::fromLatin1(name)));
    }

    // Members are destroyed in reverse order, so the scene and its view go first while the
    // controller they point to still exists. Moving scene above kit would turn that round.
    ControllerKit kit;
    QmlScene scene;
    AssistantController* controller = nullptr;
    QQuickItem* view = nullptr;
};

} // namespace

// The tests share nothing but the history namespace. Each builds its own kit or scene, and where a
// request was held open it is released or stopped before the end, so that no task is left waiting.
class TestAssistantViews : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the application object, the last moment for
    // settings that the application reads as it starts.
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void conversationShowsEveryKindOfRow()
    {
        ViewsKit kit(viewsConversation());
        QVERIFY(kit.view);
        QVERIFY(kit.settle());
        // One more question whose answer is still awaited.
        kit.kit.service->enqueueHang();
        // The held request keeps the answer pending while the rows are checked. The six stored
        // messages, the new question and its awaited answer make the eight rows waited for.
        auto sent = kit.kit.begin(kit.controller->send(QStringLiteral("那客户回访呢？")));
        QVERIFY(waitFor([&kit] { return kit.state() && kit.state()->messages()->rowCount() == 8; }));

        QQuickItem* bubble = kit.item(QStringLiteral("assistant-user-bubble-q1"));
        QVERIFY(bubble);
        QQuickItem* list = kit.list();
        // Questions stand on the right, answers on the left.
        const QPointF bubbleRight = bubble->mapToItem(list, QPointF(bubble->width(), 0));
        // Both sides keep a margin of 40: a question's bubble ends 40 before the list's right
        // edge, and an answer's body starts 40 from its left.
        QCOMPARE(bubbleRight.x(), list->width() - 40);
        // At a width of 900 the bubble may take at most 702.
        QVERIFY(bubble->width() <= 900 * 0.78);
        QQuickItem* demoBody = kit.item(QStringLiteral("assistant-result-success"));
        QVERIFY(demoBody);
        QCOMPARE(demoBody->mapToItem(list, QPointF()).x(), 40.0);
        QQuickItem* failure = kit.item(QStringLiteral("assistant-failure-card-a3"));
        QVERIFY(failure && failure->isVisible());
        QVERIFY(kit.item(QStringLiteral("assistant-result-empty")));
        QCOMPARE(
            evaluateQml(kit.item(QStringLiteral("assistant-message-a1")), QStringLiteral("Accessible.name"))
                .toString(),
            QStringLiteral("VandrelAI 回答"));
        // The demo header is not shown twice: the text starts after it, under the panel.
        const QList<QQuickItem*> texts = kit.blocksOf(QStringLiteral("a1"));
        QVERIFY(!texts.isEmpty());
        // The stored text begins with the demo header, so a first block starting with the sales
        // figure proves that the header was taken off before the text was split into blocks.
        QVERIFY(texts.first()->property("plainText").toString().startsWith(QStringLiteral("本周总销售额")));
        QVERIFY(texts.first()->mapToItem(list, QPointF()).y()
                >= demoBody->mapToItem(list, QPointF(0, demoBody->height())).y());
        QCOMPARE(viewsFind(demoBody, QStringLiteral("assistant-demo-sources"))->property("text").toString(),
                 QStringLiteral("数据来源：销售单 · 门店日报"));
        // The question's file stands in its bubble.
        QVERIFY(viewsFind(kit.item(QStringLiteral("assistant-user-bubble-q2")),
                          QStringLiteral("host-artifact-card-art-1")));
        QQuickItem* retry = viewsFind(failure, QStringLiteral("assistant-retry-button"));
        QVERIFY(retry && retry->isVisible());
        // At least 44 each way, a size that a finger can hit.
        QVERIFY(retry->width() >= 44 && retry->height() >= 44);
        QVERIFY(viewsFind(kit.tailOf(kit.lastMessageId()), QStringLiteral("assistant-pending-spinner"))
                    ->isVisible());
        QCOMPARE(evaluateQml(kit.lastRow(), QStringLiteral("Accessible.name")).toString(),
                 QStringLiteral("VandrelAI 正在分析"));

        // The icon stands on the card's own grey, so that is the colour to compare with. Against
        // the page's colour the empty card might be closer to a mark than it should.
        QVERIFY(viewsWaitForMarks(kit.scene.window(), kit.scene.root(),
                                  QStringLiteral("assistant-failure-icon"), Theme::fromArgb(0xFFF1F1F2)));
        QVERIFY(kit.save("assistant-conversation.png"));
        // Ends the request that was held open. Without it the send would never finish and the last
        // check, that it is done, could not pass.
        QVERIFY(kit.kit.service->releaseFailure(kit.kit.service->requests().last().clientMessageId,
                                                AssistantException(AssistantErrorKind::unavailable, false)));
        kit.kit.settleFiles();
        QVERIFY(sent->done);
    }

    // An answer's text is markdown-lite: its quick-prompt bullets ask their question through the
    // controller, and are inert while the conversation cannot take one.
    void answersShowMarkdownAndAskQuickPrompts()
    {
        // The line before the bullets is the one that turns them into quick prompts. The blank
        // lines part the blocks, and their number is checked below.
        auto answer = viewsMessage(
            QStringLiteral("a1"), AssistantMessageRole::assistant, AssistantMessageStatus::completed,
            QStringLiteral("## 本周畅销\n\n**风衣**卖得最好，`南京路店`占四成。\n\n"
                           "| 款式 | 件数 |\n| --- | --- |\n| 风衣 | 128 |\n| 针织衫 | 96 |\n\n"
                           "你可以这样问我：\n- 风衣还要补货吗？\n- 针织衫该促销吗？"),
            2);
        answer.replyMeta = AssistantReplyMeta{.resultState = AssistantResultState::success};
        ViewsKit kit(
            {viewsMessage(QStringLiteral("q1"), AssistantMessageRole::user, AssistantMessageStatus::completed,
                          QStringLiteral("本周卖得最好的是哪些款？"), 1),
             answer});
        QVERIFY(kit.view);
        QVERIFY(kit.settle());
        QVERIFY(kit.item(QStringLiteral("assistant-result-success")));
        // Heading, paragraph, table and the prompt line with its two bullets, a row each.
        const QList<QQuickItem*> blocks = kit.blocksOf(QStringLiteral("a1"));
        QStringList kinds;
        for (QQuickItem* block : blocks)
            kinds << block->property("kind").toString();
        QCOMPARE(kinds, (QStringList{QStringLiteral("heading"), QStringLiteral("paragraph"),
                                     QStringLiteral("table"), QStringLiteral("paragraph"),
                                     QStringLiteral("bullet"), QStringLiteral("bullet")}));
        // The table gets its height when its cells are laid out, a frame or more after the row
        // exists, so this waits. Heading row and two data rows need more than 60.
        QTRY_VERIFY(blocks.at(2)->height() > 60);
        QQuickItem* body = kit.list();
        QQuickItem* ask = viewsQuickPrompt(body, QStringLiteral("风衣还要补货吗？"));
        QVERIFY(ask);
        QVERIFY(viewsQuickPrompt(body, QStringLiteral("针织衫该促销吗？")));
        QTRY_VERIFY(ask->isEnabled());
        QVERIFY(kit.save("assistant-conversation-markdown.png"));

        kit.kit.service->enqueueHang();
        // The press has to go all the way to the service, so the wait is for its request and not
        // for a change in the view.
        kit.click(ask);
        QVERIFY(waitFor([&kit] { return kit.kit.service->requests().size() == 1; }));
        QCOMPARE(kit.kit.service->requests().first().text, QStringLiteral("风衣还要补货吗？"));
        // While the reply runs the buttons take no press.
        QTRY_VERIFY(!ask->isEnabled());
        // The button is still there but disabled, and the press must go nowhere. Settling first
        // gives a request sent by mistake the time to arrive before the count is checked.
        kit.click(ask);
        kit.kit.settleFiles();
        QCOMPARE(kit.kit.service->requests().size(), 1);
        QVERIFY(kit.kit.service->releaseFailure(kit.kit.service->requests().last().clientMessageId,
                                                AssistantException(AssistantErrorKind::unavailable, false)));
        kit.kit.settleFiles();
    }

    // An answer of thousands of bullets lays out the first of them only: the notice under it
    // says so and "复制全文" puts the whole answer on the clipboard.
    void aVeryLongAnswerShowsItsFirstPart()
    {
        // One line of introduction and 3000 bullets, three times as many as the 1000 blocks the
        // model keeps.
        QString markdown = QStringLiteral("本周需要跟进的事项：\n");
        for (int i = 0; i < 3000; ++i)
            markdown += QStringLiteral("- 第%1项：核对 **款号** A-%1\n").arg(i);
        auto answer = viewsMessage(QStringLiteral("a1"), AssistantMessageRole::assistant,
                                   AssistantMessageStatus::completed, markdown, 2);
        answer.replyMeta = AssistantReplyMeta{.resultState = AssistantResultState::success};
        ViewsKit kit({viewsMessage(QStringLiteral("q1"), AssistantMessageRole::user,
                                   AssistantMessageStatus::completed, QStringLiteral("列出要跟进的事项"), 1),
                      answer});
        QVERIFY(kit.view);
        QVERIFY(kit.settle());
        QVERIFY(kit.item(QStringLiteral("assistant-result-success")));
        // The counts come from the model, since the list makes rows only near the view and can't
        // tell how long the document is.
        MarkdownLiteModel* document = kit.state()->messages()->blockRows()->documentOf(QStringLiteral("a1"));
        QVERIFY(document);
        QCOMPARE(document->rowCount(), 1000);
        QVERIFY(document->cut());
        // Only the blocks on screen and a screen around them are made, wherever the reader is.
        for (const qreal at : {kit.maxContentY(), qreal(0), kit.maxContentY() / 2}) {
            kit.list()->setProperty("contentY", at);
            QVERIFY(kit.settle());
            const qsizetype made = kit.blocksOf(QStringLiteral("a1")).size();
            QVERIFY2(made > 0 && made < 200, qPrintable(QString::number(made)));
        }
        kit.list()->setProperty("contentY", kit.maxContentY());
        // The row under the text exists only once the list has come near its end, so it is waited
        // for before anything in it is looked up.
        QTRY_VERIFY(kit.tailOf(QStringLiteral("a1")));
        QQuickItem* cut = viewsFind(kit.tailOf(QStringLiteral("a1")), QStringLiteral("assistant-answer-cut"));
        QVERIFY(cut && cut->isVisible());
        QQuickItem* copy = viewsFind(cut, QStringLiteral("assistant-answer-copy-all"));
        QVERIFY(copy);
        QGuiApplication::clipboard()->clear();
        // Scrolled a second time because the end has moved: the rows made by the first scroll
        // replaced the list's estimate with their real heights.
        kit.list()->setProperty("contentY", kit.maxContentY());
        // A click is sent to a point of the window, so the button must be in it first.
        QTRY_VERIFY(copy->mapRectToScene(copy->boundingRect())
                        .intersects(QRectF(QPointF(), kit.scene.window().size())));
        QTest::qWait(50);
        QVERIFY(kit.save("assistant-conversation-long-answer.png"));
        kit.click(copy);
        // The clipboard must hold the source with its marks and all 3000 bullets, not the cut text
        // that is shown.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), markdown);
    }

    // Files an answer named but the program refused by their names are not drawn, and the answer
    // says that some could not be shown: under the cards it shows, or alone when it has nothing
    // else; kept through the history file, and as an answer arrives.
    void anAnswerSaysWhenFilesCouldNotBeShown()
    {
        auto stored =
            viewsMessage(QStringLiteral("a1"), AssistantMessageRole::assistant,
                         AssistantMessageStatus::completed, QStringLiteral("三月的报表在附件里。"), 2);
        stored.replyMeta = AssistantReplyMeta{.resultState = AssistantResultState::success};
        stored.artifacts = {ArtifactDescriptorV1::create(
            QStringLiteral("art-1"), QStringLiteral("三月销售.csv"), QStringLiteral("text/csv"), 24576,
            QString(64, QLatin1Char('a')), ArtifactRenderType::spreadsheet, {ArtifactCapability::download})};
        // The count is set on the message before it is stored, so finding it on screen shows that
        // the history keeps it.
        stored.unshownFiles = 2;
        ViewsKit kit({viewsMessage(QStringLiteral("q1"), AssistantMessageRole::user,
                                   AssistantMessageStatus::completed, QStringLiteral("把三月的报表发我"), 1),
                      stored});
        QVERIFY(kit.view);
        QVERIFY(kit.settle());
        QVERIFY(kit.item(QStringLiteral("assistant-message-a1")));
        // The row under the answer's text holds its cards and the line.
        QQuickItem* row = kit.tailOf(QStringLiteral("a1"));
        QVERIFY(row);
        QQuickItem* line = viewsFind(row, QStringLiteral("assistant-unshown-files"));
        QVERIFY(line && line->isVisible());
        QCOMPARE(line->property("text").toString(), QStringLiteral("有 2 个文件无法显示"));
        // Under the card it shows, within the row.
        QQuickItem* card = viewsFind(row, QStringLiteral("host-artifact-card-art-1"));
        QVERIFY(card);
        // The line's top may not be above the card's bottom, both measured in the row, and its
        // right end must stay within the row.
        QVERIFY(line->mapToItem(row, QPointF()).y() >= card->mapToItem(row, QPointF(0, card->height())).y());
        QVERIFY(line->mapToItem(row, QPointF(line->width(), 0)).x() <= row->width());

        // An answer whose every file was refused says so, and is not called empty.
        kit.kit.service->enqueueHang();
        auto sent = kit.kit.begin(kit.controller->send(QStringLiteral("再发一次")));
        QVERIFY(QTest::qWaitFor([&kit] { return kit.kit.service->requests().size() == 1; }));
        const QString clientId = kit.kit.service->requests().last().clientMessageId;
        // The blank text and the empty lists leave this reply with nothing to show, and the last
        // argument is the number of files it could not show. That is the case where the notice for
        // missing content has to stay away.
        QVERIFY(kit.kit.service->releaseReply(clientId, AssistantReply::create(clientId, QStringLiteral("  "),
                                                                               AssistantResultState::success,
                                                                               0, {}, {}, {}, 1)));
        kit.kit.settleFiles();
        QVERIFY(sent->done);
        QQuickItem* last = nullptr;
        QVERIFY(QTest::qWaitFor([&kit, &last] {
            // The tail is looked up on each try, because the row may be made anew when the pending
            // answer becomes a completed one. A pointer kept from before could be stale.
            last = kit.tailOf(kit.lastMessageId());
            return last && viewsFind(last, QStringLiteral("assistant-unshown-files"))
                   && viewsFind(last, QStringLiteral("assistant-unshown-files"))->isVisible();
        }));
        QCOMPARE(viewsFind(last, QStringLiteral("assistant-unshown-files"))->property("text").toString(),
                 QStringLiteral("有 1 个文件无法显示"));
        QVERIFY(kit.lastRow());
        QQuickItem* notice = viewsFind(kit.lastRow(), QStringLiteral("assistant-result-notice"));
        // The notice may be missing altogether or be there and hidden. Either way the answer is
        // not called empty.
        QVERIFY(!notice || !notice->isVisible());
        QCOMPARE(kit.controller->currentConversation().messages.last().unshownFiles, 1);
        kit.list()->setProperty("contentY", 0);
        QTest::qWait(100);
        QVERIFY(kit.save("assistant-unshown-files.png"));
    }

    void retryGoesToTheController()
    {
        ViewsKit kit(viewsConversation());
        QVERIFY(kit.settle());
        QQuickItem* failure = kit.item(QStringLiteral("assistant-failure-card-a3"));
        QVERIFY(failure);
        QQuickItem* retry = viewsFind(failure, QStringLiteral("assistant-retry-button"));
        QVERIFY(retry);
        // The card is the last row of the conversation, so the list may still be moving to it. A
        // click before the button is in the window would hit nothing.
        QVERIFY(waitFor(
            [&kit, retry] { return retry->mapToScene(QPointF()).y() < kit.scene.window().height(); }));
        kit.click(retry);
        QVERIFY(waitFor([&kit] { return kit.kit.service->requests().size() == 1; }));
        // The controller sends again the question that stands before the failed answer, not the
        // failure's text.
        QCOMPARE(kit.kit.service->requests().first().text, QStringLiteral("对比一下上个月"));
        kit.kit.settleFiles();
        // The row of a3 must lose its failure card as the new attempt takes its place, so this
        // waits for the item to be gone and not merely hidden.
        QVERIFY(waitFor([&kit] { return !kit.item(QStringLiteral("assistant-failure-card-a3")); }));
    }

    // Away from the end new content shows "回到底部"; pressing it brings the list to its end.
    void backToBottomAppearsAwayAndFollowsWhenPressed()
    {
        ViewsKit kit(viewsManyMessages(30), kViewsConversationScene, QSize(700, 500));
        QVERIFY(kit.settle());
        QQuickItem* list = kit.list();
        // The list must be long enough for both a place near the end and one far from it. At 500
        // high, an end beyond 1000 leaves room for both.
        QVERIFY(waitFor([&kit] { return kit.maxContentY() > 1000; }));
        list->setProperty("contentY", 10);
        QVERIFY(waitFor([&kit] { return kit.state()->showBackToBottom(); }));
        list->setProperty("contentY", kit.maxContentY());
        QVERIFY(waitFor([&kit] { return !kit.state()->showBackToBottom(); }));

        // At the end a new question follows.
        kit.kit.service->enqueueHang();
        // The question and the awaited answer add two rows, which makes 32. Waiting for the rows
        // and the place together rules out that the list is found at its old end before they came.
        auto sent = kit.kit.begin(kit.controller->send(QStringLiteral("继续")));
        QVERIFY(waitFor([&kit, list] {
            return qAbs(list->property("contentY").toReal() - kit.maxContentY()) < 0.5
                   && kit.state()->messages()->rowCount() == 32;
        }));
        QVERIFY(!kit.state()->showBackToBottom());

        // Away, the answer shows the button and leaves the list where it was. (The reader's own
        // scroll would end a follow still under way; a scroll set from here does not, so the
        // follow is let finish first.)
        QVERIFY(waitFor([&kit] {
            const QQuickItem* view = kit.item(QStringLiteral("view"));
            return view && !view->property("following").toBool();
        }));
        list->setProperty("contentY", 100);
        QVERIFY(waitFor([&kit] { return kit.state()->showBackToBottom(); }));
        // The reply has 400 characters, so the list's end moves clearly while the reader's place
        // must not.
        QVERIFY(kit.kit.service->releaseReply(
            kit.kit.service->requests().last().clientMessageId,
            AssistantReply::create(kit.kit.service->requests().last().clientMessageId,
                                   QStringLiteral("答复").repeated(200), AssistantResultState::success, 0)));
        kit.kit.settleFiles();
        QVERIFY(sent->done);
        // Nothing should happen here, and that can't be waited for. The pause gives a follow
        // started by mistake the time to move the list away from 100.
        QTest::qWait(300);
        QCOMPARE(list->property("contentY").toReal(), 100.0);
        QQuickItem* button = kit.item(QStringLiteral("assistant-back-to-bottom"));
        QVERIFY(button && button->isVisible());
        // Centred, 4 px above the bottom edge.
        QCOMPARE(button->mapToItem(kit.view, QPointF(button->width() / 2, 0)).x(), kit.view->width() / 2);
        QCOMPARE(button->mapToItem(kit.view, QPointF(0, button->height())).y(), kit.view->height() - 4);
        QCOMPARE(kit.item(QStringLiteral("assistant-back-to-bottom-surface"))->width(), 36.0);
        QVERIFY(kit.save("assistant-back-to-bottom.png"));
        kit.click(button);
        QVERIFY(waitFor(
            [&kit, list] { return qAbs(list->property("contentY").toReal() - kit.maxContentY()) < 0.5; }));
        QVERIFY(waitFor([&kit] { return !kit.state()->showBackToBottom(); }));
    }

    // An answer shows its text as it streams, over the spinner, and the list keeps its end in
    // view; stopped, the text stays over the failure card.
    void aStreamingAnswerGrowsInPlaceAndStaysInViewAtTheEnd()
    {
        // The last question carries a file: its card (the host's delegate) stands above the
        // answer that streams in.
        QList<AssistantMessage> stored = viewsManyMessages(6);
        // Index 4 is the third question, as questions have the even places. It has to be set
        // before the kit is built, which stores the list.
        stored[4].artifacts = {ArtifactDescriptorV1::create(
            QStringLiteral("art-week"), QStringLiteral("周销售.csv"), QStringLiteral("text/csv"), 2048,
            QString(64, QLatin1Char('b')), ArtifactRenderType::spreadsheet,
            {ArtifactCapability::download, ArtifactCapability::preview})};
        ViewsKit kit(stored, kViewsConversationScene, QSize(700, 600));
        QVERIFY(kit.settle());
        QVERIFY(kit.item(QStringLiteral("host-artifact-card-art-week")));
        QQuickItem* list = kit.list();
        kit.kit.service->enqueueHang();
        auto sent = kit.kit.begin(kit.controller->send(QStringLiteral("本周销售怎么样？")));
        QVERIFY(waitFor([&kit] { return kit.state()->messages()->rowCount() == 8; }));
        const QString requestId = kit.kit.service->requests().last().clientMessageId;
        // Read once and kept, because the row of the awaited answer goes on to hold the streamed
        // text under the same id.
        const QString answerId = kit.lastMessageId();
        QVERIFY(kit.lastRow());
        QVERIFY(kit.blocksOf(answerId).isEmpty());
        // Asks the rows for the document each time. There may be none before the first piece
        // arrives, so its users check for null.
        const auto document = [&kit, &answerId] {
            return kit.state()->messages()->blockRows()->documentOf(answerId);
        };

        const QString line = QStringLiteral("本周门店销售额环比上升 12%，**外套**与针织品贡献最多。\n");
        QString text = QStringLiteral("## 结论\n");
        // A QPointer turns null when its item is destroyed. That is how the check after the loop
        // tells a row that was kept from one that was thrown away and made again.
        QPointer<QQuickItem> firstBlock;
        for (int piece = 0; piece < 40; ++piece) {
            text += line;
            // Each call passes the whole text so far, not only the new line, so a later piece
            // replaces an earlier one and a skipped piece loses nothing.
            kit.kit.service->streamPartial(requestId, text);
            // Lets frames go out between the pieces. Sent in one go, they could be drawn as a
            // single change and the growth would go unseen.
            QTest::qWait(5);
            if (piece == 0) {
                QVERIFY(waitFor([&kit, &answerId] { return !kit.blocksOf(answerId).isEmpty(); }));
                firstBlock = kit.blocksOf(answerId).first();
                QCOMPARE(firstBlock->property("kind").toString(), QStringLiteral("heading"));
            }
            if (piece == 3) {
                // Early on, the card above and the first lines, the list at its end.
                QVERIFY(waitFor([&kit, list] {
                    return qAbs(list->property("contentY").toReal() - kit.maxContentY()) < 0.5;
                }));
                QVERIFY(!kit.state()->showBackToBottom());
                QVERIFY(kit.save("assistant-streaming-under-a-card.png"));
            }
        }
        QVERIFY(waitFor([&document, &text] { return document() && document()->text() == text; }));
        // The spinner stays under the text while the answer streams.
        QVERIFY(waitFor([&kit, &answerId] { return kit.tailOf(answerId) != nullptr; }));
        QQuickItem* spinner = viewsFind(kit.tailOf(answerId), QStringLiteral("assistant-pending-spinner"));
        QVERIFY(spinner && spinner->isVisible());
        // Once the list has laid out the last piece (a polish away from the text's arrival).
        QVERIFY(waitFor([&kit, &answerId, spinner, list] {
            // The last block is looked up on each try, as the text may still be gaining rows. The
            // spinner must not start above the block's lower edge.
            QQuickItem* lastBlock = kit.blocksOf(answerId).last();
            return spinner->mapToItem(list, QPointF()).y()
                   >= lastBlock->mapToItem(list, QPointF(0, lastBlock->height())).y();
        }));
        // The heading's view was made once and kept as the text grew below it.
        QVERIFY(firstBlock);
        // The same item and not just an equal one: a heading made anew for each piece would
        // flicker and lose a selection.
        QCOMPARE(kit.blocksOf(answerId).first(), firstBlock.data());
        // The reader was at the end: the list followed the text.
        QVERIFY(waitFor(
            [&kit, list] { return qAbs(list->property("contentY").toReal() - kit.maxContentY()) < 0.5; }));
        QVERIFY(!kit.state()->showBackToBottom());
        QVERIFY(kit.save("assistant-streaming.png"));

        // Stopping ends the held request as well, so nothing has to be released on the service
        // afterwards.
        QCOMPARE(awaitTask(kit.controller->stopCurrentResponse()), true);
        QVERIFY(waitFor([&sent] { return sent->done; }));
        kit.kit.settleFiles();
        QVERIFY(waitFor([&kit, &answerId] {
            QQuickItem* failure =
                viewsFind(kit.tailOf(answerId), QStringLiteral("assistant-failure-card-") + answerId);
            return failure && failure->isVisible();
        }));
        // What streamed before the stop stays, above the failure card.
        QVERIFY(!kit.blocksOf(answerId).isEmpty());
        QVERIFY(document());
        // The streamed text ended in a line break, which is gone once the message is finished, so
        // the comparison trims it.
        QCOMPARE(document()->text(), text.trimmed());
        QVERIFY(kit.save("assistant-streaming-stopped.png"));
    }

    // A follow asked for as a frame goes out waits for the frame that lays out what changed:
    // the news of the frame already drawn, arriving after the change, would find the list's old
    // end and leave the new one, further than a catch-up reaches, to the reader.
    void aFollowWaitsForTheFrameThatShowsTheChange()
    {
        ViewsKit kit(viewsManyMessages(30), kViewsConversationScene, QSize(700, 500));
        QVERIFY(kit.settle());
        QQuickItem* list = kit.list();
        QQuickWindow* window = &kit.scene.window();
        // The reader has to be at the end before the change, and the pause lets the frames of that
        // scroll pass, so that the handler below is called for a quiet frame.
        list->setProperty("contentY", kit.maxContentY());
        QTest::qWait(100);
        const qreal before = kit.maxContentY();
        bool asked = false;
        bool onUiThread = true;
        // The handler must run inside the signal itself, while the frame is just out. A queued
        // call would come later and miss the moment in question, hence the direct connection. It
        // also means that the handler runs on the thread that swaps the frame.
        const QMetaObject::Connection once = QObject::connect(
            window, &QQuickWindow::frameSwapped, kit.view,
            [&kit, &asked, &onUiThread] {
                // The signal comes with each frame, but the change may be made only once, or the
                // rows would go on asking for new follows.
                if (asked)
                    return;
                asked = true;
                onUiThread = QThread::currentThread() == kit.view->thread();
                // On a render thread the view's properties may not be touched, so the handler only
                // notes the fact and the test is skipped below.
                if (!onUiThread)
                    return;
                // The rows move apart; the list places them anew in the next frame.
                kit.view->setProperty("messageSpacing", 124);
                QMetaObject::invokeMethod(kit.view, "scheduleFollowToBottom");
            },
            Qt::DirectConnection);
        // Nothing is changing at this point, so a frame has to be asked for or the signal might
        // not come.
        window->update();
        QVERIFY(waitFor([&asked] { return asked; }));
        // The handler refers to local variables of this function and must not be called after the
        // function has returned.
        QObject::disconnect(once);
        if (!onUiThread)
            QSKIP("frames are drawn on a render thread here");
        // The rows on screen and around them moved apart: the end went further than a catch-up
        // reaches (how much further depends on how many rows the list made ahead meanwhile).
        const bool reached = waitFor([&kit, list, before] {
            return kit.maxContentY() > before + kAssistantCatchUpDistance
                   && qAbs(list->property("contentY").toReal() - kit.maxContentY()) < 0.5;
        });
        QVERIFY2(reached, qPrintable(QStringLiteral("end %1 (was %2), at %3, following %4")
                                         .arg(kit.maxContentY())
                                         .arg(before)
                                         .arg(list->property("contentY").toReal())
                                         .arg(kit.view->property("following").toBool())));
        QVERIFY(!kit.state()->showBackToBottom());
    }

    // The conversation's scroll bar is a Tab stop whose keys move the list (the page keys, the
    // arrows, Ctrl+Home and Ctrl+End), and it tells assistive technology how far down the list
    // stands.
    void theScrollBarIsATabStopThatTellsAndMovesThePlace()
    {
        ViewsKit kit(viewsManyMessages(30), kViewsConversationScene, QSize(700, 500));
        QVERIFY(kit.settle());
        QQuickItem* list = kit.list();
        QQuickWindow* window = &kit.scene.window();
        QQuickItem* bar = kit.item(QStringLiteral("assistant-conversation-scroll-bar"));
        QVERIFY(bar && bar->isVisible());
        // Scroll bars are not Tab stops by themselves, so the view has to turn this on.
        QVERIFY(bar->activeFocusOnTab());
        list->setProperty("contentY", kit.maxContentY());
        QVERIFY(kit.settle());
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(access);
        QCOMPARE(access->text(QAccessible::Name), QStringLiteral("对话滚动条"));
        QAccessibleValueInterface* value = access->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toDouble(), 0.0);
        QCOMPARE(value->maximumValue().toDouble(), 100.0);
        // The value is a percentage of the way down, 0 at the top and 100 at the end. It is
        // retried, as the list may still be correcting its end after the scroll.
        QTRY_COMPARE(value->currentValue().toDouble(), 100.0);

        bar->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(bar->hasActiveFocus());
        const qreal end = list->property("contentY").toReal();
        QTest::keyClick(window, Qt::Key_PageUp);
        const qreal page = list->property("contentY").toReal();
        // A page is close to the list's height of at most 500, so a step of more than 300 tells it
        // from the small step of an arrow key.
        QVERIFY2(page < end - 300, qPrintable(QStringLiteral("%1 from %2").arg(page).arg(end)));
        QTRY_VERIFY(value->currentValue().toDouble() < 100);
        QTest::keyClick(window, Qt::Key_Up);
        QVERIFY(list->property("contentY").toReal() < page);
        QTest::keyClick(window, Qt::Key_Home, Qt::ControlModifier);
        QVERIFY(kit.settle());
        // The top lies before the origin by the top margin. Comparing with 0 would fail as soon as
        // either of the two is not 0.
        QCOMPARE(list->property("contentY").toReal(),
                 list->property("originY").toReal() - list->property("topMargin").toReal());
        QTRY_COMPARE(value->currentValue().toDouble(), 0.0);
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(list->property("contentY").toReal()
                > list->property("originY").toReal() - list->property("topMargin").toReal());
        QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
        // Rows near the end may be made only now and shift it, so the place is compared with a
        // fresh end on each try.
        QVERIFY(waitFor(
            [&kit, list] { return qAbs(list->property("contentY").toReal() - kit.maxContentY()) < 0.5; }));
        QTRY_COMPARE(value->currentValue().toDouble(), 100.0);
    }

    // A keyboard alone reads an answer: Tab reaches each block's text, which shows the focus
    // ring and selects with Shift and the arrows or Ctrl+A, Ctrl+C copying the text as it shows
    // (as a copy of a pointer's selection does); then each of its links, a link named by its
    // text that Enter or Space opens as a tap would.
    void anAnswerIsSelectedCopiedAndItsLinksOpenedByKeyboard()
    {
        auto answer = viewsMessage(
            QStringLiteral("a1"), AssistantMessageRole::assistant, AssistantMessageStatus::completed,
            QStringLiteral("本周总销售额 **12.8** 万元，详见[销售看板](https://bi.example.cn/sales)。\n\n"
                           "南京路店贡献最多，[门店日报](https://bi.example.cn/daily)里有明细。"),
            2);
        answer.replyMeta = AssistantReplyMeta{.resultState = AssistantResultState::success};
        ViewsKit kit({viewsMessage(QStringLiteral("q1"), AssistantMessageRole::user,
                                   AssistantMessageStatus::completed, QStringLiteral("本周卖得怎么样？"), 1),
                      answer},
                     kViewsConversationScene, QSize(700, 500));
        QVERIFY(kit.view);
        QVERIFY(kit.settle());
        // The recorder is declared before the scope that installs it, so it is still alive when
        // the scope ends and takes it out again.
        ViewsLinkRecorder recorder;
        ScopedLinkLauncher scoped(&recorder);
        QQuickWindow& window = kit.scene.window();
        QList<QQuickItem*> blocks;
        // The rows are fetched again on each try until both paragraphs are there, and the list
        // from the last try is the one used below.
        QTRY_COMPARE((blocks = kit.blocksOf(QStringLiteral("a1"))).size(), 2);
        QQuickItem* first = viewsFind(blocks.at(0), QStringLiteral("markdown-text-body"));
        QQuickItem* second = viewsFind(blocks.at(1), QStringLiteral("markdown-text-body"));
        QVERIFY(first && second);
        QVERIFY(!viewsRingShown(first));

        // The number of stops before the text is not fixed here, 30 presses are just an upper
        // limit.
        QVERIFY(viewsTabTo(window, first, 30));
        QVERIFY(viewsRingShown(first));
        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(first);
        QVERIFY(told);
        // What is told is the text as shown: the bold marks and the link's address are not in it.
        QCOMPARE(told->text(QAccessible::Name), QStringLiteral("本周总销售额 12.8 万元，详见销售看板。"));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(),
                     QStringLiteral("本周总销售额 12.8 万元，详见销售看板。"));
        // Home drops the selection and goes to the start of the line. Six steps with Shift then
        // take in the six characters up to the blank before the number.
        QTest::keyClick(&window, Qt::Key_Home);
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(&window, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("本周总销售额"));
        // The pointer's selection copies the same way.
        QCOMPARE(first->property("selectedText").toString(), QStringLiteral("本周总销售额"));

        // The link comes after its text, over its words.
        QTest::keyClick(&window, Qt::Key_Tab);
        // A link is a stop of its own lying over the text, not a part of the text item, so the
        // focus moves to another item.
        QQuickItem* link = window.activeFocusItem();
        QVERIFY(link && link != first);
        QCOMPARE(link->objectName(), QStringLiteral("markdown-link-stop"));
        QVERIFY(viewsRingShown(link));
        QVERIFY(!viewsRingShown(first));
        QAccessibleInterface* linkTold = QAccessible::queryAccessibleInterface(link);
        QVERIFY(linkTold);
        QCOMPARE(linkTold->role(), QAccessible::Link);
        QCOMPARE(linkTold->text(QAccessible::Name), QStringLiteral("销售看板"));
        QRectF caret;
        // Position 17 is where the link's words begin: six characters, a blank, the four of 12.8,
        // another blank, and five more up to the link. The stop must cover that place, or its ring
        // would be drawn around other words.
        QMetaObject::invokeMethod(first, "positionToRectangle", Q_RETURN_ARG(QRectF, caret), Q_ARG(int, 17));
        QVERIFY(link->mapRectToScene(link->boundingRect()).contains(first->mapToScene(caret.center())));
        QVERIFY(kit.save("assistant-answer-link-focus.png"));
        const QString sales = QStringLiteral("https://bi.example.cn/sales");
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(recorder.opened, QStringList{sales});
        QTest::keyClick(&window, Qt::Key_Space);
        // The Enter of the keypad comes with the keypad modifier, which must not be taken for a
        // held key. Together with Return and Space it makes three openings of the same link.
        QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(recorder.opened, (QStringList{sales, sales, sales}));
        // With a modifier the key is not the link's.
        QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(recorder.opened.size(), 3);

        // Then the next block's text and its link; Shift+Tab goes back.
        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(window.activeFocusItem(), second);
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* daily = window.activeFocusItem();
        QVERIFY(daily && daily->objectName() == QStringLiteral("markdown-link-stop"));
        QCOMPARE(QAccessible::queryAccessibleInterface(daily)->text(QAccessible::Name),
                 QStringLiteral("门店日报"));
        QTest::keyClick(&window, Qt::Key_Space);
        QCOMPARE(recorder.opened.last(), QStringLiteral("https://bi.example.cn/daily"));
        // From the second link one step back leads to the text of its own paragraph, as the link
        // comes after it.
        QTest::keyClick(&window, Qt::Key_Backtab);
        QCOMPARE(window.activeFocusItem(), second);
    }

    // Tab goes down a long answer's texts and links in reading order, each scrolled into view
    // as it takes the keyboard, also after the reader scrolled up through rows the list made
    // anew; the list still makes only the rows around the screen.
    void tabWalksALongAnswerInReadingOrderAndInView()
    {
        ViewsKit kit(viewsAnswerWithLinks(300), kViewsConversationScene, QSize(700, 500));
        // From the end, up a screen at a time: the rows above are made after the ones below.
        QVERIFY(kit.settleAtEnd());
        QQuickWindow& window = kit.scene.window();
        QQuickItem* list = kit.list();
        // Twelve steps of 300 go up 3600, several screens of 500. Small steps make the list build
        // the rows bit by bit, so the order in which items are made is the reverse of the reading
        // order that Tab has to keep.
        for (int step = 0; step < 12; ++step) {
            list->setProperty("contentY", list->property("contentY").toReal() - 300);
            QVERIFY(kit.settle());
            QTest::qWait(20);
        }
        QList<QQuickItem*> blocks;
        QTRY_VERIFY(!(blocks = kit.blocksOf(QStringLiteral("a1"))).isEmpty());
        // The list's area in scene coordinates. It doesn't change while the content scrolls, so it
        // serves for each press below.
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        QQuickItem* start = nullptr;
        for (QQuickItem* block : std::as_const(blocks)) {
            // The first block whose middle is in view is a safe start, because the list also makes
            // rows above and below what is shown.
            if (shown.contains(block->mapToScene(QPointF(0, block->height() / 2)))) {
                start = block;
                break;
            }
        }
        QVERIFY(start);
        QQuickItem* body = viewsFind(start, QStringLiteral("markdown-text-body"));
        QVERIFY(body);
        body->forceActiveFocus(Qt::TabFocusReason);
        int index = start->property("index").toInt();
        // Tells where the keyboard is before the press. Starting on the text of row 20, the first
        // press must reach the link of row 20 and the second the text of row 21, so 60 presses
        // pass through 30 blocks.
        bool onText = true;
        for (int press = 0; press < 60; ++press) {
            QTest::keyClick(&window, Qt::Key_Tab);
            QQuickItem* focused = window.activeFocusItem();
            QVERIFY(focused);
            QQuickItem* row = viewsRowOf(focused);
            QVERIFY2(row, qPrintable(QStringLiteral("press %1 left the answer for %2")
                                         .arg(press)
                                         .arg(QString::fromLatin1(focused->metaObject()->className()))));
            // A text, then its link, then the next block's text.
            const int expected = onText ? index : index + 1;
            QCOMPARE(row->property("index").toInt(), expected);
            QCOMPARE(focused->objectName(),
                     onText ? QStringLiteral("markdown-link-stop") : QStringLiteral("markdown-text-body"));
            index = expected;
            onText = !onText;
            // The scroll that brings the new stop into view takes effect with the next frame, so
            // its place is measured after that.
            QVERIFY(kit.settle());
            const QRectF at = focused->mapRectToScene(focused->boundingRect());
            QVERIFY2(shown.contains(at.center()), qPrintable(QStringLiteral("press %1: %2 outside %3")
                                                                 .arg(press)
                                                                 .arg(at.center().y())
                                                                 .arg(shown.bottom())));
        }
        // Fewer than 120 of the 300 blocks: passing the keyboard along must not make the list keep
        // each row it has been through.
        const qsizetype made = kit.blocksOf(QStringLiteral("a1")).size();
        QVERIFY2(made > 0 && made < 120, qPrintable(QString::number(made)));
    }

    void aFocusedBlockScrolledAwayKeepsTheKeyboard()
    {
        ViewsKit kit(viewsAnswerWithLinks(300), kViewsConversationScene, QSize(700, 500));
        QVERIFY(kit.settleAtEnd());
        QQuickWindow& window = kit.scene.window();
        QQuickItem* list = kit.list();
        QList<QQuickItem*> blocks;
        QTRY_VERIFY(!(blocks = kit.blocksOf(QStringLiteral("a1"))).isEmpty());
        // The last of the made rows stands at the answer's end, so scrolling up takes it as far
        // out of view as possible.
        QQuickItem* start = blocks.constLast();
        const int index = start->property("index").toInt();
        QQuickItem* body = viewsFind(start, QStringLiteral("markdown-text-body"));
        QVERIFY(body);
        body->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(kit.settle());
        // If the list destroys the row, this turns null and the checks below can report it without
        // touching a dead item.
        const QPointer<QQuickItem> kept(body);
        // The wheel takes the answer's end far out of view, where its rows are let go.
        const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        for (int turn = 0; turn < 40; ++turn) {
            // A positive delta scrolls towards the top. The angle of 1200 is ten notches of 120,
            // and forty such turns are enough to leave the end far behind.
            QWheelEvent wheel(middle, window.mapToGlobal(middle), QPoint(0, 400), QPoint(0, 1200),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&window, &wheel);
            // The list goes on moving by itself after a turn. Waiting for it to stop makes each
            // turn count in full.
            QVERIFY(waitFor([list] { return !list->property("moving").toBool(); }));
            QVERIFY(kit.settle());
        }
        // Well past the margin of rows made around the view.
        QVERIFY2(!kept || kept->mapToItem(list, QPointF(0, 0)).y() > 2.5 * list->height(),
                 "the wheel did not take the block out of view");
        QVERIFY2(kept && kept->hasActiveFocus(), "the block that had the keyboard lost it");
        // Tab goes on from it: its link, in its own block.
        QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* focused = window.activeFocusItem();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), QStringLiteral("markdown-link-stop"));
        QQuickItem* row = viewsRowOf(focused);
        QVERIFY(row);
        // The row's index is the same as before the scroll, so Tab went on from the block that was
        // kept and not from the first one on screen.
        QCOMPARE(row->property("index").toInt(), index);
    }

    void reducedMotionJumps()
    {
        ViewsKit kit(viewsManyMessages(30), kViewsConversationScene, QSize(700, 500));
        QVERIFY(kit.view);
        // Set before anything is sent, so the first scroll and the pending row already follow it.
        kit.view->setProperty("reducedMotion", true);
        QVERIFY(kit.settle());
        QQuickItem* list = kit.list();
        list->setProperty("contentY", kit.maxContentY());
        kit.kit.service->enqueueHang();
        auto sent = kit.kit.begin(kit.controller->send(QStringLiteral("继续")));
        QVERIFY(waitFor([&kit, list] {
            return kit.state()->messages()->rowCount() == 32
                   && qAbs(list->property("contentY").toReal() - kit.maxContentY()) < 0.5;
        }));
        QQuickItem* pending = kit.tailOf(kit.lastMessageId());
        QVERIFY(pending);
        QQuickItem* hourglass = viewsFind(pending, QStringLiteral("assistant-pending-hourglass"));
        QQuickItem* spinner = viewsFind(pending, QStringLiteral("assistant-pending-spinner"));
        QVERIFY(hourglass && spinner);
        // The still hourglass stands in for the turning spinner. Both items exist in the row, so
        // it is their visibility that has to be compared.
        QVERIFY(hourglass->isVisible());
        QVERIFY(!spinner->isVisible());
        QVERIFY(!kit.state()->showBackToBottom());
        QVERIFY(kit.kit.service->releaseFailure(kit.kit.service->requests().last().clientMessageId,
                                                AssistantException(AssistantErrorKind::unavailable, false)));
        kit.kit.settleFiles();
        QVERIFY(sent->done);
    }

    void landingOffersSuggestionsAndTheToggle()
    {
        // The view only reports that the toggle was pressed, and the host answers by setting
        // showMoreExamples. Without that handler the second tier would never open.
        const QByteArray qml = R"(
            import QtQuick
            import Vandrel
            Rectangle {
                color: "#FCFCFC"
                width: 1000
                height: 900
                AssistantConversationView {
                    id: conversation
                    objectName: "view"
                    anchors.fill: parent
                    showEmptySuggestions: true
                    onMoreExamplesToggled: expanded => conversation.showMoreExamples = expanded
                }
            }
        )";
        ViewsKit kit({}, qml, QSize(1000, 900));
        QVERIFY(kit.view);
        kit.view->setProperty("prompts", viewsPrompts());
        QVERIFY(kit.settle());
        QQuickItem* toggle = kit.item(QStringLiteral("assistant-more-examples-toggle"));
        QVERIFY(toggle && toggle->isVisible());
        QQuickItem* hiddenMore = kit.item(QStringLiteral("assistant-prompt-trend"));
        // The second tier may not have been made yet or may be hidden, and both are right while it
        // is closed.
        QVERIFY(!hiddenMore || !hiddenMore->isVisible());
        // The margins of 40 on both sides leave 920 of the 1000. Three columns have two gaps of
        // 12, so a card is 896 / 3 wide.
        QCOMPARE(kit.item(QStringLiteral("assistant-prompt-weekly"))->width(), (920 - 24) / 3.0);
        kit.click(toggle);
        QVERIFY(waitFor([&kit] { return kit.item(QStringLiteral("assistant-prompt-trend"))->isVisible(); }));
        // The more tier has two columns at this width.
        QCOMPARE(kit.item(QStringLiteral("assistant-prompt-trend"))->width(), (920 - 12) / 2.0);
        QCOMPARE(evaluateQml(toggle, QStringLiteral("label")).toString(), QStringLiteral("收起示例"));

        // A card sends its question with its id as the scenario.
        kit.kit.service->enqueueHang();
        QVERIFY(viewsWaitForMarks(kit.scene.window(), kit.scene.root(),
                                  QStringLiteral("assistant-prompt-sparkle"), Theme::fromArgb(0xFFFCFCFC)));
        QVERIFY(kit.save("assistant-landing.png"));
        // The card lies in the primary tier and stays where it was when the second tier opened
        // below it.
        kit.click(kit.item(QStringLiteral("assistant-prompt-customers")));
        QVERIFY(waitFor([&kit] { return kit.kit.service->requests().size() == 1; }));
        QCOMPARE(kit.kit.service->requests().first().text,
                 QStringLiteral("帮我筛选近90天消费下降、但历史价值较高的客户，并给出回访优先级"));
        QVERIFY(kit.kit.service->releaseFailure(kit.kit.service->requests().last().clientMessageId,
                                                AssistantException(AssistantErrorKind::unavailable, false)));
        kit.kit.settleFiles();
    }

    void disabledCardsIgnoreClicksButTheToggleWorks()
    {
        // The block stands without a conversation around it, and the scene counts the selections
        // it reports. The width of 519 is one below the step to two columns.
        const QByteArray qml = R"(
            import QtQuick
            import Vandrel
            Rectangle {
                width: 600
                height: 600
                color: "#FCFCFC"
                property int selections: 0
                AssistantSuggestions {
                    id: block
                    objectName: "block"
                    width: 519
                    cardsEnabled: false
                    onShowMoreToggled: expanded => block.showMore = expanded
                    onPromptSelected: parent.selections += 1
                }
            }
        )";
        QmlScene scene(qml, QSize(600, 600));
        QQuickItem* block = scene.find("block");
        QVERIFY(block);
        block->setProperty("prompts", viewsPrompts());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        QQuickItem* card = viewsFind(scene.root(), QStringLiteral("assistant-prompt-weekly"));
        QVERIFY(card);
        // At 519 the primary tier has one column.
        QCOMPARE(card->width(), 519.0);
        QVERIFY(!card->isEnabled());
        // A card that can't be pressed must not stop the Tab key either.
        QVERIFY(!card->property("activeFocusOnTab").toBool());
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                          card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
        QCOMPARE(scene.root()->property("selections").toInt(), 0);
        QQuickItem* toggle = viewsFind(scene.root(), QStringLiteral("assistant-more-examples-toggle"));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                          toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
        // The toggle is not one of the cards, so it works although they are disabled, and the
        // host's handler opens the second tier.
        QVERIFY(waitFor([block] { return block->property("showMore").toBool(); }));
        QVERIFY(viewsFind(scene.root(), QStringLiteral("assistant-prompt-trend"))->isVisible());
        QCOMPARE(viewsFind(scene.root(), QStringLiteral("assistant-prompt-trend"))->width(), 519.0);
        // Enabled, a card reports its prompt.
        block->setProperty("cardsEnabled", true);
        // The same click on the same item as before, which shows that the setting alone made the
        // difference. The card did not move, as the second tier opened below it.
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                          card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
        QCOMPARE(scene.root()->property("selections").toInt(), 1);
        QCOMPARE(evaluateQml(card, QStringLiteral("Accessible.name")).toString(),
                 QStringLiteral(
                     "本周货盘：结合最近一周的销售、库存和门店表现，分析当前货盘结构并给出具体调整建议"));
    }

    // The card with the keyboard shows the ring the other controls show, not a faint outline;
    // Tab carries it from card to card.
    void aFocusedCardShowsTheRing()
    {
        const QByteArray qml = R"(
            import QtQuick
            import Vandrel
            Rectangle {
                width: 600
                height: 400
                color: "#FCFCFC"
                AssistantSuggestions {
                    objectName: "block"
                    x: 20
                    y: 20
                    width: 560
                    cardsEnabled: true
                }
            }
        )";
        QmlScene scene(qml, QSize(600, 400));
        QQuickItem* block = scene.find("block");
        QVERIFY(block);
        block->setProperty("prompts", viewsPrompts());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        // The ring is looked for among the card's direct children, and a card without one counts
        // as not showing it.
        const auto ringShown = [](const QQuickItem* card) {
            for (const QQuickItem* child : card->childItems()) {
                if (child->objectName() == QLatin1String("focus-ring"))
                    return child->isVisible();
            }
            return false;
        };
        QQuickItem* first = viewsFind(scene.root(), QStringLiteral("assistant-prompt-weekly"));
        QVERIFY(first);
        QVERIFY(!ringShown(first));
        // The reason is given as Tab, because a control may hide its ring when it gets the focus
        // by a pointer.
        first->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(ringShown(first));
        QTest::keyClick(&scene.window(), Qt::Key_Tab);
        QQuickItem* next = scene.window().activeFocusItem();
        QVERIFY(next && next != first);
        QVERIFY2(next->objectName().startsWith(QLatin1String("assistant-prompt-")),
                 qPrintable(next->objectName()));
        // Both cards are checked, as a ring left behind on the first would leave the user unsure
        // where the keyboard is.
        QVERIFY(!ringShown(first));
        QVERIFY(ringShown(next));
        // Drawn: the accent two pixels deep along the card's top edge.
        QVERIFY(viewsWaitForMarks(scene.window(), scene.root(), QStringLiteral("assistant-prompt-sparkle"),
                                  Theme::fromArgb(0xFFFCFCFC)));
        const QImage shot = scene.window().grabWindow();
        // A y of 1 is the second row of pixels, so finding the accent there shows a ring at least
        // two deep. A thin outline would colour only the first.
        const QPoint top = next->mapToScene(QPointF(next->width() / 2, 1)).toPoint();
        QCOMPARE(shot.pixelColor(top).name(), Theme::primaryDeep().name());
        QVERIFY(shot.save(
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("assistant-card-focus.png"))));
    }

    void catalogPlacesItsParts()
    {
        const QByteArray qml = R"(
            import QtQuick
            import Vandrel
            Rectangle {
                width: 1040
                height: 700
                color: "#FFFFFF"
                AssistantAnalysisCatalog {
                    objectName: "catalog"
                    anchors.fill: parent
                }
            }
        )";
        QmlScene scene(qml, QSize(1040, 700));
        QQuickItem* catalog = scene.find("catalog");
        QVERIFY(catalog);
        catalog->setProperty("prompts", viewsPrompts());
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        // These parts are found through the scene, while the cards need viewsFind, because
        // delegates are not in the scene's object tree.
        QQuickItem* hero = scene.find("assistant-analysis-hero");
        QQuickItem* intro = scene.find("assistant-analysis-intro");
        QQuickItem* grid = scene.find("assistant-analysis-grid");
        QVERIFY(hero && intro && grid);
        QVERIFY(hero->isVisible());
        // The numbers are those of the layout rule for seven prompts in 1040 by 700. This checks
        // that the QML puts its parts where the rule says.
        QCOMPARE(hero->y(), 50.0);
        QCOMPARE(hero->height(), 140.0);
        QCOMPARE(intro->y(), 210.0);
        QCOMPARE(grid->y(), 350.0);
        QCOMPARE(grid->height(), 300.0);
        QQuickItem* last = viewsFind(scene.root(), QStringLiteral("assistant-prompt-risk"));
        QCOMPARE(last->height(), 92.0);
        // The seventh card stands alone in the third row, so two rows of 92 with their gaps of 12
        // lie above it: 350 + 208 = 558.
        QCOMPARE(last->mapToItem(catalog, QPointF()).y(), 350.0 + 2 * (92 + 12));
        QVERIFY(viewsWaitForMarks(scene.window(), scene.root(), QStringLiteral("assistant-prompt-sparkle"),
                                  Theme::background()));
        QVERIFY(scene.window().grabWindow().save(
            SceneGraphRun::screenshotPath(scene.window(), QStringLiteral("assistant-analysis-catalog.png"))));

        // Too low for the hero: it goes and the rest is centred.
        scene.window().resize(1040, 520);
        scene.root()->setHeight(520);
        QVERIFY(waitFor([hero] { return !hero->isVisible(); }));
        // Intro and grid take 140 + 300 = 440 of the 520, and half of the rest is 40.
        QCOMPARE(intro->y(), 40.0);
    }
};

// Makes the program's main function: it runs initMain, creates the application and then calls the
// slots one after another.
QTEST_MAIN(TestAssistantViews)
#include "tst_assistant_views.moc"
