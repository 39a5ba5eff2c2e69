// Links, mentions and replies in a room as a person sees them, under both scene graphs, over a
// real room controller: a message that is one link shows as a link card whose copy shows the
// toast; a text with a mention and a link marks both and underlines the link under the pointer,
// and a tap opens it through the launcher; "@" in the composer opens the member panel, keys
// choose a member; a reply shows its bar and puts the sender's mention in front; the send carries
// both. Each screen is saved and looked at.
#include "base/app_paths.h"
#include "records/json_input.h"
#include "room_page_fixture.h"
#include "scene_graph_run.h"
#include "ui/links/link_launcher.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

const QSize kLinksWindow(1000, 820);
const QString kLinksCardUrl = QStringLiteral("https://fabric.example.com/catalog/2026/spring?ref=room");
const QString kLinksInlineUrl = QStringLiteral("https://docs.example.com/quote");

class LinksScreensLauncher final : public LinkLauncher {
public:
    bool openExternally(const QUrl& url) override
    {
        opened.append(url.toString());
        return true;
    }
    QStringList opened;
};

Json linksMember(const std::string& principal, const std::string& name, const std::string& role = "team")
{
    return Json{{"principal", principal}, {"role", role},  {"presence", "online"},         {"status", 0},
                {"membership_epoch", 2},  {"join_seq", 1}, {"display_name_snapshot", name}};
}

std::vector<Json> linksHistory()
{
    const qint64 time = pageMorning();
    std::vector<Json> messages;
    messages.push_back(pageMessageJson(1, time, "staff:201", "text", "大家看下这周的面料报价"));
    messages.push_back(pageMessageJson(2, time + 60, "staff:201", "text", kLinksCardUrl.toStdString()));
    Json mentioned = pageMessageJson(3, time + 120, "staff:202", "text",
                                     "@我 报价单在这里 " + kLinksInlineUrl.toStdString() + " 请确认");
    mentioned["mentions"] = Json::array({Json{{"kind", "person"}, {"id", "staff:100"}, {"display", "我"}}});
    messages.push_back(mentioned);
    messages.push_back(pageMessageJson(4, time + 180, "staff:100", "text", "好的，我下午看"));
    return messages;
}

// Where in `text` (a Text item) the pointer stands over the link with anchor `anchor`.
std::optional<QPointF> linksAnchorPoint(QQuickItem* text, const QString& anchor)
{
    for (qreal y = 4; y < text->height(); y += 4) {
        for (qreal x = 2; x < text->width(); x += 3) {
            QString found;
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, found), Q_ARG(qreal, x),
                                      Q_ARG(qreal, y));
            if (found == anchor)
                return text->mapToScene(QPointF(x + 6, y));
        }
    }
    return std::nullopt;
}

bool linksSave(QQuickWindow& window, const QString& name)
{
    // The canvases of the icons paint after the frame that first shows them.
    QTest::qWait(200);
    const QString path = SceneGraphRun::screenshotPath(window, name);
    return !path.isEmpty() && window.grabWindow().save(path);
}

QString linksFrameText(const QString& frame)
{
    const std::optional<Json> json = parseOutsideJson(frame.toUtf8());
    return json ? QString::fromStdString(json->dump()) : QString();
}

} // namespace

class TstRoomLinksScreens : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void linksMentionsAndReply();
};

void TstRoomLinksScreens::linksMentionsAndReply()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    Log::resetForTesting();
    QTemporaryDir home;
    AppPaths::setRootOverride(home.path());
    LinksScreensLauncher launcher;
    ScopedLinkLauncher launcherScope(&launcher);
    {
        PageHistoryService history;
        history.messages = linksHistory();
        history.service.answerRosterWith(
            Json::array({linksMember("staff:100", "我"), linksMember("staff:201", "王经理"),
                         linksMember("staff:202", "李娜"), linksMember("agent:a1", "报价助手", "agent")}));
        // A staff member's principal, as "所有人" needs.
        PageRoom room(history, QStringLiteral("面料采购群"), {},
                      [](RoomChatSetup& setup) { setup.myPrincipal = QStringLiteral("staff:100"); });
        RoomChatController* controller = room.controller.get();
        room.attachAll();
        QVERIFY(waitFor([&] { return controller->connected(); }));
        QVERIFY(waitFor([&] { return controller->membersLoaded(); }));

        PageView view(kLinksWindow);
        QVERIFY(view.state);
        view.scene.root()->setProperty("title", QStringLiteral("面料采购群"));
        view.scene.root()->setProperty("reducedMotion", true);
        view.show(controller);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        QVERIFY(waitFor([&] { return view.row(3) != nullptr; }));
        QString clipboard;
        view.state->links()->setClipboardWriter([&clipboard](const QString& text) {
            clipboard = text;
            return true;
        });

        // The card: at most 420 wide, its copy shows the toast.
        QQuickItem* card = view.item(QStringLiteral("im-link-card"));
        QVERIFY(card);
        QCOMPARE(card->width(), 420.0);
        view.click(QStringLiteral("im-link-copy"));
        QCOMPARE(clipboard, kLinksCardUrl);
        QVERIFY(waitFor(
            [&] { return PageView::visibleItem(view.scene.root(), QStringLiteral("im-link-copy-toast")); }));
        QVERIFY(linksSave(view.scene.window(), QStringLiteral("room-links-card-toast")));
        view.click(QStringLiteral("im-link-open"));
        QCOMPARE(launcher.opened, QStringList{kLinksCardUrl});
        clock.advance(1800ms);
        QQuickItem* toastOverlay = view.item(QStringLiteral("room-link-copy-overlay"));
        QVERIFY(toastOverlay);
        QVERIFY(waitFor([&] { return !toastOverlay->isVisible(); }));

        // The text: the pointer over its link underlines it; a tap opens it.
        QQuickItem* text = nullptr;
        for (QQuickItem* candidate :
             view.row(3)->findChildren<QQuickItem*>(QStringLiteral("room-message-text"))) {
            if (candidate->isVisible())
                text = candidate;
        }
        QVERIFY(text);
        QQuickItem* piece = PageView::visibleItem(text, QStringLiteral("room-message-text-piece"));
        QVERIFY(piece);
        const std::optional<QPointF> over = linksAnchorPoint(piece, QStringLiteral("0"));
        QVERIFY(over);
        QTest::mouseMove(&view.scene.window(), over->toPoint());
        QVERIFY(waitFor([&] { return text->property("hoveredLink").toInt() == 0; }));
        QVERIFY(piece->property("html").toString().contains(QStringLiteral("text-decoration:underline")));
        QVERIFY(linksSave(view.scene.window(), QStringLiteral("room-links-text-hover")));
        QTest::mouseClick(&view.scene.window(), Qt::LeftButton, {}, over->toPoint());
        QVERIFY(waitFor([&] { return launcher.opened.size() == 2; }));
        QCOMPARE(launcher.opened.last(), kLinksInlineUrl);

        // "@" opens the member panel; "王" filters it; Down and Enter choose.
        RoomComposerSession* session = view.state->composer();
        QQuickItem* editor = session->input()->editor();
        QVERIFY(editor);
        editor->forceActiveFocus();
        session->input()->insertEmoji(QStringLiteral("@"));
        QVERIFY(session->mentionPanelShown());
        QCOMPARE(session->mentionPanelTitle(), QStringLiteral("群成员"));
        QVERIFY(waitFor([&] {
            return PageView::visibleItem(view.scene.root(), QStringLiteral("room-mention-all-item"));
        }));
        QVERIFY(linksSave(view.scene.window(), QStringLiteral("room-links-mention-panel")));
        QVERIFY2(PageView::visibleItem(view.scene.root(), QStringLiteral("room-mention-item-staff:201")),
                 qPrintable(QString::number(session->mentionItems().size())));
        session->input()->insertEmoji(QStringLiteral("李"));
        QCOMPARE(session->mentionItems().size(), 1);
        QTest::keyClick(&view.scene.window(), Qt::Key_Down);
        QCOMPARE(session->mentionHighlight(), 0);
        QTest::keyClick(&view.scene.window(), Qt::Key_Return);
        QVERIFY(!session->mentionPanelShown());
        QCOMPARE(session->input()->text(), QStringLiteral("@李娜 "));

        // A reply to 王经理's card: the bar, and his mention in front of the draft.
        view.state->startReply(QStringLiteral("room-message-identity:msg:20"));
        QVERIFY(session->replyShown());
        QCOMPARE(session->replyText(),
                 QStringLiteral("回复 王经理: ") + kLinksCardUrl.left(50) + QStringLiteral("…"));
        QCOMPARE(session->input()->text(), QStringLiteral("@王经理 @李娜 "));
        session->input()->insertEmoji(QStringLiteral("请看"));
        QVERIFY(waitFor(
            [&] { return PageView::visibleItem(view.scene.root(), QStringLiteral("room-reply-bar")); }));
        QVERIFY(linksSave(view.scene.window(), QStringLiteral("room-links-reply-bar")));

        // The send carries both mentions and the reply.
        const qsizetype framesBefore = history.service.sendFrames().size();
        QTest::keyClick(&view.scene.window(), Qt::Key_Return);
        QVERIFY(waitFor([&] { return history.service.sendFrames().size() > framesBefore; }));
        const QString frame = linksFrameText(history.service.sendFrames().last());
        QVERIFY2(frame.contains(QStringLiteral("\"id\":\"staff:201\"")), qPrintable(frame));
        QVERIFY2(frame.contains(QStringLiteral("\"id\":\"staff:202\"")), qPrintable(frame));
        QVERIFY2(frame.contains(QStringLiteral("\"reply_to\"")), qPrintable(frame));
        QVERIFY(waitFor([&] { return !session->replyShown(); }));
        QCOMPARE(session->input()->text(), QString());
    }
    drainEvents();
    AppPaths::setRootOverride(QString());
    Log::resetForTesting();
}

QTEST_MAIN(TstRoomLinksScreens)
#include "tst_room_links_screens.moc"
