// Names come from servers and can be any length: a member called by sixty Chinese characters,
// another by two hundred Latin letters without a break, a group renamed to eighty characters.
// The rows that show them (the sender line over a bubble, the notice of a recalled message, a
// management event) keep every part of themselves inside the pane, cut or wrapped, and lay
// themselves out without a warning. Under both scene graphs, in a wide and a narrow pane; each
// screen is saved and looked at.
#include "base/app_paths.h"
#include "room_page_fixture.h"
#include "scene_graph_run.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <tuple>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Sixty characters, no space anywhere.
const QString kLongChineseName = repeated(QStringLiteral("织造面料样衣打版采购"), 6);
// Two hundred letters in one run, which no word break can wrap.
const QString kLongLatinName = repeated(QStringLiteral("W"), 200);
// Eighty characters, the most a title may have.
const QString kLongTitle = repeated(QStringLiteral("春夏秋冬面料样品采购"), 8);

std::string utf8(const QString& text) { return text.toStdString(); }

Json longMember(const std::string& principal, const QString& name)
{
    return Json{{"principal", principal},
                {"role", "team"},
                {"presence", "online"},
                {"status", 0},
                {"membership_epoch", 2},
                {"join_seq", 1},
                {"display_name_snapshot", utf8(name)}};
}

Json longEvent(qint64 seq, const std::string& type, const std::string& actor, const QString& actorName,
               const Json& targets, qint64 targetCount)
{
    Json event{{"event_id", "ev-" + std::to_string(seq)},
               {"event_type", type},
               {"actor", {{"principal", actor}, {"display_name_snapshot", utf8(actorName)}}},
               {"targets", targets},
               {"target_count", targetCount},
               {"occurred_at", "2026-03-14T01:00:00Z"},
               {"audience_version", 1}};
    Json message = pageMessageJson(seq, pageMorning() + seq * 60, actor, "management_event", "");
    message["management_event"] = std::move(event);
    return message;
}

std::vector<Json> longNameHistory()
{
    std::vector<Json> messages;
    messages.push_back(pageMessageJson(1, pageMorning() + 60, "staff:201", "text", "样品今天寄出"));
    messages.push_back(pageMessageJson(2, pageMorning() + 120, "staff:202", "text", "好"));
    // Sent by the one, recalled by the other: both names in one sentence.
    Json recalled = pageMessageJson(3, pageMorning() + 180, "staff:201", "text", "发错了");
    recalled["recalled"] = Json{{"actor_principal", "staff:202"},
                                {"actor_display", utf8(kLongLatinName)},
                                {"sender_principal", "staff:201"},
                                {"sender_display", utf8(kLongChineseName)}};
    messages.push_back(recalled);
    Json renamed = longEvent(4, "room_renamed", "staff:201", kLongChineseName, Json::array(), 0);
    renamed["management_event"]["room_title_change"] = Json{{"title", utf8(kLongTitle)}};
    messages.push_back(renamed);
    messages.push_back(longEvent(5, "member_added", "staff:202", kLongLatinName,
                                 Json::array({Json{{"principal", "staff:201"},
                                                   {"display_name_snapshot", utf8(kLongChineseName)},
                                                   {"membership_epoch", 2}},
                                              Json{{"principal", "staff:203"},
                                                   {"display_name_snapshot", utf8(kLongLatinName)},
                                                   {"membership_epoch", 2}}}),
                                 4));
    // My own recall of a short text of mine: the notice with "重新编辑" beside it.
    messages.push_back(pageMessageJson(6, pageMorning() + 360, "staff:me", "text", "这条发错群了"));
    return messages;
}

// Every visible item under `from` that takes room on screen.
void shownItemsUnder(QQuickItem* from, QList<QQuickItem*>& into)
{
    for (QQuickItem* child : from->childItems()) {
        if (!child->isVisible() || child->opacity() == 0)
            continue;
        if (child->width() > 0 && child->height() > 0)
            into.append(child);
        shownItemsUnder(child, into);
    }
}

// The items of `row` that stand outside the pane, by name and place; empty when none does.
QStringList itemsOutside(QQuickItem* row, const QRectF& pane)
{
    QStringList outside;
    QList<QQuickItem*> items;
    shownItemsUnder(row, items);
    for (QQuickItem* item : std::as_const(items)) {
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (rect.left() < pane.left() - 0.5 || rect.right() > pane.right() + 0.5)
            outside << QStringLiteral("%1 %2 at %3..%4")
                           .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
                           .arg(rect.left())
                           .arg(rect.right());
    }
    return outside;
}

// The visible text items under `from` whose text holds `part`.
QList<QQuickItem*> textsHolding(QQuickItem* from, const QString& part)
{
    QList<QQuickItem*> items;
    shownItemsUnder(from, items);
    QList<QQuickItem*> found;
    for (QQuickItem* item : std::as_const(items)) {
        if (item->inherits("QQuickText") && item->property("text").toString().contains(part))
            found << item;
    }
    return found;
}

QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

class TstRoomLongNames : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void rowsKeepLongNamesInThePane_data();
    void rowsKeepLongNamesInThePane();
    void eventAndNoticeFitAtEveryWidth_data();
    void eventAndNoticeFitAtEveryWidth();
};

void TstRoomLongNames::eventAndNoticeFitAtEveryWidth_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("expandable");
    QTest::newRow("renamed") << kLongChineseName + QStringLiteral("将群聊名称修改为“") + kLongTitle
                                    + QStringLiteral("”")
                             << false;
    QTest::newRow("added, with the whole list behind the control")
        << kLongLatinName + QStringLiteral("邀请") + kLongChineseName + QStringLiteral("、") + kLongLatinName
               + QStringLiteral("等 4 人加入群聊")
        << true;
    QTest::newRow("short") << QStringLiteral("陈雪退出了群聊") << false;
}

// The rows resized through every width a pane may take, as a window being dragged narrower does:
// each keeps within its width and never loops on its own layout.
void TstRoomLongNames::eventAndNoticeFitAtEveryWidth()
{
    QFETCH(QString, sentence);
    QFETCH(bool, expandable);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    test::QmlScene scene(R"qml(
import QtQuick
import Vandrel
Column {
    width: 960
    ManagementEventRow { objectName: "event"; width: parent.width }
    RoomRecalledNotice { objectName: "notice"; width: parent.width; reEditOffered: true; reEditKey: "re-edit" }
}
)qml",
                         QSize(960, 400));
    QVERIFY(scene.root());
    QQuickItem* event = scene.find("event");
    QQuickItem* notice = scene.find("notice");
    QVERIFY(event && notice);
    event->setProperty("text", sentence);
    event->setProperty("fullText", sentence);
    event->setProperty("expandable", expandable);
    notice->setProperty("label", sentence);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window()));
    for (int width = 960; width >= 120; width -= 13) {
        scene.root()->setWidth(width);
        scene.window().grabWindow();
        const QRectF pane(0, 0, width, 400);
        for (QQuickItem* row : {event, notice}) {
            const QStringList outside = itemsOutside(row, pane);
            QVERIFY2(outside.isEmpty(),
                     qPrintable(QStringLiteral("at %1: ").arg(width) + outside.join(QStringLiteral("; "))));
        }
        // The action beside the notice keeps its place.
        QQuickItem* reEdit = PageView::visibleItem(notice, QStringLiteral("re-edit"));
        QVERIFY(reEdit);
        QVERIFY(reEdit->width() > 0);
    }
}

void TstRoomLongNames::rowsKeepLongNamesInThePane_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("screen");
    // Sixty characters fit beside the avatar of a wide pane; two hundred letters fit nowhere.
    QTest::addColumn<bool>("chineseNameCut");
    QTest::newRow("wide pane") << 960 << QStringLiteral("room-long-names-wide") << false;
    QTest::newRow("narrow pane") << 420 << QStringLiteral("room-long-names-narrow") << true;
}

void TstRoomLongNames::rowsKeepLongNamesInThePane()
{
    QFETCH(int, width);
    QFETCH(QString, screen);
    QFETCH(bool, chineseNameCut);
    // A layout that loops on itself, or any other complaint of the views, fails the case.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    FakeClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir home;
    AppPaths::setRootOverride(home.path());
    {
        PageHistoryService history;
        history.messages = longNameHistory();
        history.service.answerRosterWith(Json::array(
            {longMember("staff:me", QStringLiteral("我")), longMember("staff:201", kLongChineseName),
             longMember("staff:202", kLongLatinName), longMember("staff:203", kLongLatinName)}));
        PageRoom room(history);
        RoomChatController* controller = room.controller.get();
        room.attachAll();
        QVERIFY(waitFor([&] { return controller->connected(); }));
        QVERIFY(waitFor([&] { return controller->rosterMembers().size() == 4; }));
        history.service.enqueuePost(QStringLiteral("/message.recall"),
                                    ImMessageRecallResult{.roomId = kPageRoom,
                                                          .messageId = 60,
                                                          .roomSeq = 6,
                                                          .recalled = true,
                                                          .replayed = false,
                                                          .systemRoomSeq = 99,
                                                          .message = std::nullopt}
                                        .toJson());
        QVERIFY(awaitTask(controller->recallMessage(60)));

        PageView view(QSize(width, 900));
        QVERIFY(view.state);
        view.scene.root()->setProperty("title", kLongTitle);
        view.scene.root()->setProperty("reducedMotion", true);
        view.show(controller);
        QVERIFY(QTest::qWaitForWindowExposed(&view.scene.window()));
        // Messages are keyed by their seq, management events by their event id.
        const auto rowOf = [&view](qint64 seq) -> QQuickItem* {
            return seq == 4 || seq == 5
                       ? PageView::visibleItem(view.list, QStringLiteral("management-event:ev-%1").arg(seq))
                       : view.row(seq);
        };
        for (qint64 seq = 1; seq <= 6; ++seq)
            QVERIFY2(waitFor([&] { return rowOf(seq) != nullptr; }), qPrintable(QString::number(seq)));
        QVERIFY(view.item(QStringLiteral("room-re-edit-6")));
        const QRectF pane = view.list->mapRectToScene(QRectF(0, 0, view.list->width(), view.list->height()));
        QCOMPARE(pane.width(), qreal(width));

        // The sender lines: a name too long for the pane cut short with "…", the row still naming
        // the sender whole.
        for (const auto& [seq, name, cut] :
             {std::tuple{1, kLongChineseName, chineseNameCut}, std::tuple{2, kLongLatinName, true}}) {
            QQuickItem* row = view.row(seq);
            const QList<QQuickItem*> lines = textsHolding(row, name);
            QCOMPARE(lines.size(), 1);
            QQuickItem* line = lines.front();
            QCOMPARE(line->property("text").toString(), name);
            QCOMPARE(line->property("truncated").toBool(), cut);
            QVERIFY(accessibleName(row).startsWith(name + QStringLiteral("：")));
        }
        // The recalled notice wraps, and past its lines ends in "…"; so does the renaming.
        const QList<QQuickItem*> notices = textsHolding(view.row(3), QStringLiteral("撤回了"));
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.front()->property("lineCount").toInt() > 1);
        const QList<QQuickItem*> renames = textsHolding(rowOf(4), QStringLiteral("将群聊名称修改为"));
        QCOMPARE(renames.size(), 1);
        QVERIFY(renames.front()->property("lineCount").toInt() > 1);
        // A short notice stays on one line, its action beside it.
        const QList<QQuickItem*> mine = textsHolding(view.row(6), QStringLiteral("你撤回了一条消息"));
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine.front()->property("lineCount").toInt(), 1);

        for (qint64 seq = 1; seq <= 6; ++seq) {
            const QStringList outside = itemsOutside(rowOf(seq), pane);
            QVERIFY2(outside.isEmpty(),
                     qPrintable(QStringLiteral("row %1: ").arg(seq) + outside.join(QStringLiteral("; "))));
        }

        const QString path =
            SceneGraphRun::screenshotPath(view.scene.window(), screen + QStringLiteral(".png"));
        QVERIFY(!path.isEmpty());
        QVERIFY(view.scene.window().grabWindow().save(path));
    }
    drainEvents();
    AppPaths::setRootOverride(QString());
}

QTEST_MAIN(TstRoomLongNames)
#include "tst_room_long_names.moc"
