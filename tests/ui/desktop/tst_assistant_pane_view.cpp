// The assistant pane as it shows, under both scene graphs: the new conversation with its hero
// and chips at three heights, the conversation with the composer under it, the composer's keys
// (Enter sends, Shift+Enter and the keypad's Enter break the line, the input method keeps its
// Enter), the stop button, and the attachment bar with its gates. Screenshots: the landing, a
// conversation, the attachment bar.
#include "assistant_pane_test_support.h"
#include "desktop_shell_test_support.h"
#include "scene_graph_run.h"
#include "ui/assistant/assistant_pane_state.h"
#include "ui/composer/inline_image_controller.h"
#include "ui/style/theme.h"
#include "wait_bounds.h"

#include "../qml_scene.h"

#include <QAccessible>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::pane;
using vandrel::test::QmlScene;
using vandrel::test::SceneGraphRun;

namespace {

const QByteArray kAssistantPaneShellScene = R"(
import QtQuick
import Vandrel
DesktopAssistantShell {
    anchors.fill: parent
}
)";

const QByteArray kPaneViewScene = R"(
import QtQuick
import Vandrel
AssistantPane {
    anchors.fill: parent
}
)";

// The item called `name` under `root` in the visual tree: the items a repeater or a list makes
// have no object parent to find them by.
QQuickItem* paneItemNamed(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = paneItemNamed(child, name))
            return found;
    }
    return nullptr;
}

// Whether some pixel of `area` stands clearly apart from `background`.
bool paneShowsMark(const QImage& image, const QRect& area, const QColor& background)
{
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                    + qAbs(c.blue() - background.blue())
                > 48)
                return true;
        }
    }
    return false;
}

// Every shown item called `name` under `root` in the visual tree.
void paneItemsNamed(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
{
    if (!root || !root->isVisible())
        return;
    if (root->objectName() == name && root->width() > 0 && root->height() > 0)
        found << root;
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children)
        paneItemsNamed(child, name, found);
}

// Types Latin letters one key at a time.
void paneTypeKeys(QQuickWindow& window, const QByteArray& letters)
{
    for (const char letter : letters)
        QTest::keyClick(&window, letter);
}

// The pane in a window as wide as the workspace beside the sidebar, over a kit's inputs.
struct PaneView {
    vandrel::testing::pane::PaneKit kit;
    QmlScene scene;
    AssistantPaneState* state = nullptr;

    explicit PaneView(QSize size = QSize(935, 760), bool uploads = true)
        : kit(uploads)
        , scene(kPaneViewScene, size)
    {
        if (!scene.root())
            return;
        scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        state = scene.find<AssistantPaneState>("assistant-pane-state");
        kit.settle();
    }

    QQuickItem* item(const char* name) const { return paneItemNamed(scene.root(), QString::fromUtf8(name)); }
    QQuickItem* field() const { return scene.find("composer-text-edit"); }
    void click(QQuickItem* target)
    {
        QVERIFY(target);
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    QString accessibleName(QQuickItem* target) const
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    }
    [[nodiscard]] bool save(const QString& name)
    {
        // The symbols are canvases that paint a frame after they show, the chips' among them.
        QList<QQuickItem*> glyphs;
        paneItemsNamed(scene.root(), QStringLiteral("assistant-pane-glyph"), glyphs);
        return waitFor([this, &glyphs] {
                   const QImage image = scene.window().grabWindow();
                   for (const QQuickItem* glyph : std::as_const(glyphs)) {
                       const QRect area = glyph->mapRectToScene(glyph->boundingRect()).toAlignedRect();
                       if (!paneShowsMark(image, area, Theme::background()))
                           return false;
                   }
                   return true;
               })
               && scene.window().grabWindow().save(SceneGraphRun::screenshotPath(scene.window(), name));
    }
};

// The shell over a controller holding conversations of long turns, driven as its reader does.
struct PaneReturnRig {
    shell::ShellKit kit{1200, true, false};
    std::unique_ptr<QmlScene> scene;

    PaneReturnRig()
    {
        kit.state.reset();
        scene = std::make_unique<QmlScene>(kAssistantPaneShellScene, QSize(1200, 760));
        if (!scene->root())
            return;
        scene->root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
    }

    AssistantController& controller() const { return *kit.assistant.controller; }
    // A new conversation of `turns` long questions, each answered (the answer repeats it).
    QString converse(int turns, const QString& topic)
    {
        controller().newConversation();
        for (int turn = 0; turn < turns; ++turn) {
            const QString question =
                QStringLiteral("%1 第%2问：").arg(topic).arg(turn)
                + QStringLiteral("本周各门店外套与针织品的销售、库存和周转情况如何？").repeated(12);
            (void)kit.assistant.begin(controller().send(question));
            kit.assistant.settleFiles();
        }
        kit.settle();
        return controller().currentConversationId();
    }
    // The conversation view that shows now, and its list.
    QQuickItem* shown() const
    {
        return paneItemNamed(scene->root(), QStringLiteral("desktop-assistant-conversation"));
    }
    QQuickItem* list() const
    {
        QQuickItem* view = shown();
        return view ? view->property("list").value<QQuickItem*>() : nullptr;
    }
    qreal distanceToEnd() const
    {
        QQuickItem* flick = list();
        return flick->property("originY").toReal() + flick->property("contentHeight").toReal()
               - flick->height() - flick->property("contentY").toReal();
    }
    // The row item at the top of the list: a question, or a part of an answer.
    QQuickItem* topRow() const
    {
        QQuickItem* flick = list();
        const qreal y = flick->property("contentY").toReal();
        int index = -1;
        QMetaObject::invokeMethod(flick, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 1),
                                  Q_ARG(qreal, y + 1));
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(flick, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        return row;
    }
    // The message at the top of the list and how far the list stands into its row.
    std::pair<QString, qreal> top() const
    {
        const QQuickItem* row = topRow();
        return row ? std::pair{row->property("messageId").toString(),
                               list()->property("contentY").toReal() - row->y()}
                   : std::pair{QString(), 0.0};
    }
    void frames(int count = 3)
    {
        for (int i = 0; i < count; ++i) {
            (void)scene->window().grabWindow();
            drainEvents();
        }
    }
    void click(const QString& name)
    {
        QQuickItem* target = paneItemNamed(scene->root(), name);
        QVERIFY2(target && target->isVisible(), qPrintable(name));
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
};

} // namespace

class TestAssistantPaneView : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    // The reader leaves a conversation, starts another with Ctrl+N and asks in it (and, in
    // some rows, visits more), then picks the first again in the history: it shows where it
    // was left, at its end without "回到底部", or with the same message at the top. A
    // conversation shown last keeps its laid-out rows.
    void returningToAConversationFindsItsReaderThere_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<int>("visited");

        QTest::newRow("left at its end") << true << 0;
        QTest::newRow("left in its middle") << false << 0;
        QTest::newRow("left at its end, its view let go meanwhile") << true << 3;
        QTest::newRow("left in its middle, its view let go meanwhile") << false << 3;
    }
    void returningToAConversationFindsItsReaderThere()
    {
        QFETCH(bool, atEnd);
        QFETCH(int, visited);
        PaneReturnRig rig;
        QVERIFY(rig.scene->root());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.scene->window()));
        const QString first = rig.converse(6, QStringLiteral("外套"));
        QVERIFY(waitFor([&rig] { return rig.shown() && rig.shown()->isVisible(); }));
        QQuickItem* firstView = rig.shown();
        // The answers' follows are over.
        QVERIFY(waitFor([firstView] { return !firstView->property("following").toBool(); }));
        rig.frames();
        QQuickItem* list = rig.list();
        if (atEnd) {
            list->setProperty("contentY", list->property("contentY").toReal() + rig.distanceToEnd());
        } else {
            // The fifth message at the top (ListView.Beginning), 37 px into it.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 4), Q_ARG(int, 0));
            list->setProperty("contentY", list->property("contentY").toReal() + 37);
        }
        rig.frames();
        const std::pair<QString, qreal> left = rig.top();
        QVERIFY(atEnd || !left.first.isEmpty());
        QVERIFY(atEnd ? rig.distanceToEnd() < 1 : rig.distanceToEnd() > 200);
        // The row item itself: at the end the top row may be a block of an answer whose head
        // stands above, out of view, where the list may let it go.
        const QPointer<QQuickItem> leftRow = rig.topRow();

        // Ctrl+N, a question typed and sent, then others visited.
        QTest::keyClick(&rig.scene->window(), Qt::Key_N, Qt::ControlModifier);
        QVERIFY(rig.controller().currentConversationId() != first);
        QQuickItem* field = paneItemNamed(rig.scene->root(), QStringLiteral("composer-text-edit"));
        QVERIFY(waitFor([field] { return field->hasActiveFocus(); }));
        paneTypeKeys(rig.scene->window(), QByteArrayLiteral("hello"));
        QTest::keyClick(&rig.scene->window(), Qt::Key_Return);
        rig.kit.assistant.settleFiles();
        QVERIFY(waitFor([&rig] { return rig.controller().currentMessages().size() == 2; }));
        rig.frames();
        for (int other = 0; other < visited; ++other)
            rig.converse(2, QStringLiteral("其他%1").arg(other));
        rig.frames();

        rig.click(QStringLiteral("desktop-assistant-history-surface-") + first);
        QCOMPARE(rig.controller().currentConversationId(), first);
        rig.frames(4);
        QVERIFY(rig.shown() && rig.shown()->isVisible());
        QCOMPARE(rig.shown()->property("heldConversation").toString(), first);
        QQuickItem* button = paneItemNamed(rig.shown(), QStringLiteral("assistant-back-to-bottom"));
        if (atEnd) {
            QVERIFY2(rig.distanceToEnd() < 1, qPrintable(QString::number(rig.distanceToEnd())));
            QVERIFY(waitFor([button] { return !button->isVisible(); }));
        } else {
            const std::pair<QString, qreal> back = rig.top();
            QCOMPARE(back.first, left.first);
            QVERIFY2(
                qAbs(back.second - left.second) < 1,
                qPrintable(QStringLiteral("%1 px into the row, not %2").arg(back.second).arg(left.second)));
            QVERIFY(waitFor([button] { return button->isVisible(); }));
        }
        // Shown last before, the conversation kept its view and its rows as laid out.
        if (visited == 0 && !left.first.isEmpty()) {
            QCOMPARE(rig.shown(), firstView);
            QVERIFY(leftRow);
            QCOMPARE(rig.topRow(), leftRow.data());
        }
    }

    // The page keys pressed in the composer scroll the conversation, as chat programs do, and
    // Ctrl+Home and Ctrl+End take it to its top and its end; the field keeps its text, its focus
    // and the keys that edit it.
    void thePageKeysInTheComposerScrollTheConversation()
    {
        PaneReturnRig rig;
        QVERIFY(rig.scene->root());
        QVERIFY(QTest::qWaitForWindowExposed(&rig.scene->window()));
        rig.converse(6, QStringLiteral("外套"));
        QVERIFY(waitFor([&rig] { return rig.shown() && rig.shown()->isVisible(); }));
        QQuickItem* view = rig.shown();
        QVERIFY(waitFor([view] { return !view->property("following").toBool(); }));
        rig.frames();
        QQuickItem* list = rig.list();
        list->setProperty("contentY", list->property("contentY").toReal() + rig.distanceToEnd());
        rig.frames();
        QQuickWindow& window = rig.scene->window();
        QQuickItem* field = paneItemNamed(rig.scene->root(), QStringLiteral("composer-text-edit"));
        QVERIFY(field);
        field->forceActiveFocus();
        QVERIFY(waitFor([field] { return field->hasActiveFocus(); }));
        paneTypeKeys(window, QByteArrayLiteral("hi"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("hi"));
        const auto contentY = [list] { return list->property("contentY").toReal(); };
        const qreal top = list->property("originY").toReal() - list->property("topMargin").toReal();

        const qreal end = contentY();
        QTest::keyClick(&window, Qt::Key_PageUp);
        QVERIFY2(contentY() < end - 200, qPrintable(QStringLiteral("%1 from %2").arg(contentY()).arg(end)));
        const qreal page = contentY();
        QTest::keyClick(&window, Qt::Key_PageDown);
        QVERIFY(contentY() > page);
        QTest::keyClick(&window, Qt::Key_Home, Qt::ControlModifier);
        rig.frames();
        QCOMPARE(list->property("contentY").toReal(),
                 list->property("originY").toReal() - list->property("topMargin").toReal());
        QVERIFY(contentY() < page);
        QTest::keyClick(&window, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(waitFor([&rig] { return rig.distanceToEnd() < 1; }));
        QVERIFY(contentY() > top);
        // The arrows and Home stay the field's: they move its caret, not the list.
        const qreal atEnd = contentY();
        QTest::keyClick(&window, Qt::Key_Up);
        QTest::keyClick(&window, Qt::Key_Home);
        QCOMPARE(contentY(), atEnd);
        QVERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QStringLiteral("hi"));
        QCOMPARE(field->property("cursorPosition").toInt(), 0);
    }

    void landingAtThreeHeights_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<qreal>("hero");
        // The body is the window less the 48 px header.
        QTest::newRow("760: a smaller hero") << 760 << 129.0;
        QTest::newRow("900: the full hero") << 900 << 140.0;
        QTest::newRow("590: no hero under 550") << 590 << 0.0;
    }
    void landingAtThreeHeights()
    {
        QFETCH(int, height);
        QFETCH(qreal, hero);
        PaneView view(QSize(935, height));
        QVERIFY(view.state);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QQuickItem* heroImage = view.item("desktop-assistant-hero-image");
        QCOMPARE(heroImage->isVisible(), hero > 0);
        if (hero > 0)
            QCOMPARE(heroImage->height(), hero);
        const qreal body = height - 48;
        const qreal a = body / 2 + 56;
        // The title block ends 80 + a above the body's bottom; the chips start at a + 16.
        QQuickItem* block = view.item("desktop-assistant-hero");
        QCOMPARE(block->y() + block->height(), body - (80 + a));
        QCOMPARE(view.item("desktop-assistant-quick-starts")->y(), a + 16);
        QQuickItem* card = view.item("assistant-composer-card");
        QVERIFY(card->height() >= 112);
        const QPointF cardTop = card->mapToItem(view.item("desktop-assistant-body"), QPointF(0, 0));
        QCOMPARE(cardTop.y() + card->height() / 2, body / 2);
        QVERIFY(card->width() <= 880);
        QCOMPARE(view.item("desktop-pane-title")->property("text").toString(), QStringLiteral("新对话"));
        QCOMPARE(view.item("desktop-assistant-hero-subtitle")->property("text").toString(),
                 QStringLiteral("服装门店的经营助手"));
        QQuickItem* chip = view.item("desktop-new-conversation-quick-prompt-priority_customers");
        QVERIFY(chip && chip->isVisible());
        QVERIFY(chip->width() <= 520);
        QCOMPARE(view.accessibleName(chip),
                 QStringLiteral("帮我筛选近90天消费下降、但历史价值较高的客户，并给出回访优先级"));
        // No conversation is shown: none is kept either.
        QVERIFY(!view.item("desktop-assistant-conversation"));
        QVERIFY(view.item("assistant-composer-attach")->isVisible());
        QCOMPARE(view.accessibleName(view.field()), QStringLiteral("向VandrelAI提问"));
        QVERIFY(view.save(QStringLiteral("assistant-pane-landing-%1.png").arg(height)));

        // A chip asks its question; the pane turns to the conversation.
        view.click(chip);
        QVERIFY(waitFor([&] { return view.kit.service->requests().size() == 1; }));
        QVERIFY(waitFor([&view] { return view.item("desktop-assistant-conversation")->isVisible(); }));
    }

    void composerKeysSendAndBreakLines()
    {
        PaneView view;
        QVERIFY(view.state);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QQuickItem* send = view.item("assistant-composer-send");
        QCOMPARE(view.accessibleName(send), QStringLiteral("发送（Enter）"));
        QVERIFY(!send->isEnabled());
        view.click(view.field());
        QVERIFY(view.field()->hasActiveFocus());
        // Enter on blank text sends nothing and breaks no line.
        QTest::keyClick(&view.scene.window(), Qt::Key_Return);
        QCOMPARE(view.state->textController()->text(), QString());
        paneTypeKeys(view.scene.window(), QByteArrayLiteral("linen"));
        QTest::keyClick(&view.scene.window(), Qt::Key_Return, Qt::ShiftModifier);
        paneTypeKeys(view.scene.window(), QByteArrayLiteral("cotton"));
        QTest::keyClick(&view.scene.window(), Qt::Key_Enter, Qt::KeypadModifier);
        paneTypeKeys(view.scene.window(), QByteArrayLiteral("silk"));
        QCOMPARE(view.state->textController()->text(), QStringLiteral("linen\ncotton\nsilk"));
        QVERIFY(send->isEnabled());
        // Shift+Enter over a selection replaces it.
        view.state->textController()->select(0, 5);
        QTest::keyClick(&view.scene.window(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(view.state->textController()->text(), QStringLiteral("\n\ncotton\nsilk"));
        QTest::keyClick(&view.scene.window(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return view.kit.service->requests().size() == 1; }));
        QCOMPARE(view.kit.service->requests().first().text, QStringLiteral("cotton\nsilk"));
        QCOMPARE(view.state->textController()->text(), QString());
        QVERIFY(waitFor([&view] { return view.item("desktop-assistant-conversation")->isVisible(); }));
        QCOMPARE(view.item("desktop-pane-title")->property("text").toString(), QStringLiteral("cotton silk"));
        QVERIFY(view.save(QStringLiteral("assistant-pane-conversation.png")));
    }

    // What the input method composes is its own: Shift+Enter keeps it and breaks the line after
    // it; Enter goes on to the input method and sends nothing until the composition ends.
    void theInputMethodKeepsItsEnter()
    {
        PaneView view;
        QVERIFY(view.state);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        view.click(view.field());
        paneTypeKeys(view.scene.window(), QByteArrayLiteral("ab"));
        QInputMethodEvent composing(QStringLiteral("ni"), {});
        QCoreApplication::sendEvent(view.field(), &composing);
        QVERIFY(view.state->textController()->composing());
        QTest::keyClick(&view.scene.window(), Qt::Key_Return, Qt::ShiftModifier);
        QVERIFY(!view.state->textController()->composing());
        QCOMPARE(view.state->textController()->text(), QStringLiteral("abni\n"));

        QInputMethodEvent again(QStringLiteral("hao"), {});
        QCoreApplication::sendEvent(view.field(), &again);
        QVERIFY(view.state->textController()->composing());
        QTest::keyClick(&view.scene.window(), Qt::Key_Return);
        view.kit.settle();
        QVERIFY(view.kit.service->requests().isEmpty());
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("好"));
        QCoreApplication::sendEvent(view.field(), &commit);
        QVERIFY(!view.state->textController()->composing());
        QTest::keyClick(&view.scene.window(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return view.kit.service->requests().size() == 1; }));
        QVERIFY(view.kit.service->requests().first().text.startsWith(QStringLiteral("abni\n")));
        QVERIFY(view.kit.service->requests().first().text.endsWith(QStringLiteral("好")));
    }

    void theSendButtonStopsAReply()
    {
        PaneView view;
        QVERIFY(view.state);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        view.kit.service->enqueueHang();
        view.state->textController()->replaceText(QStringLiteral("慢一点的回答"));
        QQuickItem* send = view.item("assistant-composer-send");
        view.click(send);
        view.kit.settle();
        QVERIFY(view.state->sending());
        QCOMPARE(view.accessibleName(send), QStringLiteral("停止生成"));
        QVERIFY(send->isEnabled());
        // Enter sends nothing while the reply runs; the text stays.
        view.click(view.field());
        paneTypeKeys(view.scene.window(), QByteArrayLiteral("next"));
        QTest::keyClick(&view.scene.window(), Qt::Key_Return);
        // The first question reaches the service on its own time; the Enter must add none.
        QVERIFY(waitFor([&view] { return view.kit.service->requests().size() == 1; }));
        view.kit.settle();
        QCOMPARE(view.kit.service->requests().size(), 1);
        QCOMPARE(view.state->textController()->text(), QStringLiteral("next"));
        view.click(send);
        view.kit.settle();
        QCOMPARE(view.kit.service->cancelledIds().size(), 1);
        QVERIFY(waitFor([&view] { return !view.state->sending(); }));
        QCOMPARE(view.accessibleName(send), QStringLiteral("发送（Enter）"));
    }

    void theAttachmentBarAndItsGates()
    {
        PaneView view;
        QVERIFY(view.state);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QQuickItem* bar = view.item("assistant-attachment-bar");
        QCOMPARE(bar->height(), 0.0);
        QQuickItem* attach = view.item("assistant-composer-attach");
        QVERIFY(attach->isVisible());
        QVERIFY(attach->isEnabled());
        QCOMPARE(view.accessibleName(attach), QStringLiteral("添加附件"));

        // One upload fails for good, one may be retried, one waits half sent.
        view.kit.access->prepareFailure =
            ArtifactAccessException(ArtifactTransportErrorKind::conflict, false);
        const auto lastFailed = [&view] {
            const QList<AssistantAttachmentDraft> now = view.kit.controller->currentDraftAttachments();
            return !now.isEmpty() && now.last().status == AssistantAttachmentDraftStatus::failed;
        };
        view.state->stageFiles({view.kit.file(QStringLiteral("面料对比表.csv"), 2048)});
        QVERIFY(waitFor(lastFailed));
        view.kit.access->prepareFailure =
            ArtifactAccessException(ArtifactTransportErrorKind::unavailable, true);
        view.state->stageFiles({view.kit.file(QStringLiteral("门店销售周报-第三十二周.xlsx"), 4096)});
        QVERIFY(waitFor([&view, &lastFailed] {
            return view.kit.controller->currentDraftAttachments().size() == 2 && lastFailed();
        }));
        view.kit.access->holdUploads = true;
        view.state->stageFiles({view.kit.file(QStringLiteral("库存.pdf"), 300000)});
        QVERIFY(waitFor([&view] {
            const QList<AssistantAttachmentDraft> now = view.kit.controller->currentDraftAttachments();
            return now.size() == 3 && now.last().progress().value_or(0) > 0;
        }));
        QVERIFY(waitFor([&bar] { return bar->height() == 68; }));
        QVERIFY(!attach->isEnabled());
        const QList<AssistantAttachmentDraft> drafts = view.kit.controller->currentDraftAttachments();
        QCOMPARE(drafts.size(), 3);
        QQuickItem* failed = view.item(qPrintable(QStringLiteral("assistant-attachment-") + drafts[0].id));
        QQuickItem* retriable = view.item(qPrintable(QStringLiteral("assistant-attachment-") + drafts[1].id));
        QQuickItem* uploading = view.item(qPrintable(QStringLiteral("assistant-attachment-") + drafts[2].id));
        QVERIFY(failed && retriable && uploading);
        QCOMPARE(failed->width(), 248.0);
        QCOMPARE(view.accessibleName(failed), QStringLiteral("面料对比表.csv，文件已变化，请重新选择"));
        const auto childNamed = [](QQuickItem* chip, const char* name) {
            return paneItemNamed(chip, QString::fromLatin1(name));
        };
        QVERIFY(!childNamed(failed, "assistant-attachment-retry")->isVisible());
        QVERIFY(childNamed(retriable, "assistant-attachment-retry")->isVisible());
        QCOMPARE(view.accessibleName(childNamed(uploading, "assistant-attachment-remove")),
                 QStringLiteral("取消上传"));
        QCOMPARE(view.accessibleName(childNamed(failed, "assistant-attachment-remove")),
                 QStringLiteral("移除附件"));
        QVERIFY(childNamed(uploading, "assistant-attachment-progress")->isVisible());
        QCOMPARE(childNamed(uploading, "assistant-attachment-status")->property("text").toString(),
                 QStringLiteral("293.0 KB · 上传 50%"));
        view.kit.service->enqueueHang();
        QVERIFY(view.save(QStringLiteral("assistant-pane-attachments.png")));

        // Removing the failed one frees a slot.
        view.click(childNamed(failed, "assistant-attachment-remove"));
        view.kit.settle();
        QCOMPARE(view.kit.controller->currentDraftAttachments().size(), 2);
        QVERIFY(attach->isEnabled());
        view.kit.access->releaseUploads();
        view.kit.settle();
    }

    // Ctrl+N in the messages mode: the assistant mode, a new conversation and the composer's
    // focus; a drag over the workspace shows the drop layer.
    void theShellStartsConversationsAndTakesDrops()
    {
        shell::ShellKit kit(1200, true, false);
        kit.state.reset();
        QmlScene scene(kAssistantPaneShellScene, QSize(1200, 760));
        QVERIFY(scene.root());
        scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* shellState = scene.find<DesktopShellState>("desktop-shell-state");
        shellState->selectMode(QStringLiteral("messages"));
        QCOMPARE(shellState->mode(), QStringLiteral("messages"));
        const QString before = kit.assistant.controller->currentConversationId();
        QTest::keyClick(&scene.window(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(shellState->mode(), QStringLiteral("assistant"));
        QVERIFY(kit.assistant.controller->currentConversationId() != before);
        QQuickItem* field = paneItemNamed(scene.root(), QStringLiteral("composer-text-edit"));
        QVERIFY(waitFor([field] { return field->hasActiveFocus(); }));

        auto* paneState = scene.find<AssistantPaneState>("assistant-pane-state");
        QQuickItem* overlay = paneItemNamed(scene.root(), QStringLiteral("desktop-workspace-drop-overlay"));
        QVERIFY(!overlay->isVisible());
        paneState->setDragOver(true);
        QVERIFY(overlay->isVisible());
        paneState->dropUrls({});
        QVERIFY(!overlay->isVisible());
    }

    // Files dragged over the workspace show the drop layer; dropped, in the analysis mode too,
    // they join the current assistant draft.
    void draggedFilesJoinTheDraft()
    {
        shell::ShellKit kit(1200, false, false, std::make_shared<assistant::DraftArtifactAccess>());
        kit.state.reset();
        QmlScene scene(kAssistantPaneShellScene, QSize(1200, 760));
        QVERIFY(scene.root());
        scene.root()->setProperty("inputs", QVariant::fromValue(&kit.inputs));
        kit.settle();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
        auto* shellState = scene.find<DesktopShellState>("desktop-shell-state");
        auto* paneState = scene.find<AssistantPaneState>("assistant-pane-state");
        QVERIFY(waitFor([paneState] { return paneState->attachOffered(); }));
        shellState->selectMode(QStringLiteral("analysis"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("面料清单.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("sku,qty\nA1,3\n") > 0);
        file.close();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QQuickItem* area = paneItemNamed(scene.root(), QStringLiteral("desktop-workspace-drop"));
        QQuickItem* overlay = paneItemNamed(scene.root(), QStringLiteral("desktop-workspace-drop-overlay"));
        QVERIFY(area && overlay);
        QVERIFY(area->isEnabled());
        const QPoint at = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene.window(), &enter);
        QVERIFY(waitFor([overlay] { return overlay->isVisible(); }));
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene.window(), &drop);
        QVERIFY(waitFor([overlay] { return !overlay->isVisible(); }));
        QVERIFY(waitFor([&kit] { return kit.assistant.controller->currentDraftAttachments().size() == 1; }));
        const LocalFile added = kit.assistant.controller->currentDraftAttachments().first().file;
        QCOMPARE(added.name, QStringLiteral("面料清单.csv"));
        QCOMPARE(added.size, qint64(13));
        QCOMPARE(shellState->mode(), QStringLiteral("analysis"));
    }

    void withoutUploadsThereIsNoAttachButton()
    {
        PaneView view(QSize(935, 760), false);
        QVERIFY(view.state);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QVERIFY(!view.item("assistant-composer-attach")->isVisible());
        // The text then starts 16 px in, not 56.
        QCOMPARE(view.field()->parentItem()->parentItem()->x(), 16.0);
    }
};

QTEST_MAIN(TestAssistantPaneView)
#include "tst_assistant_pane_view.moc"
