// The sentence a transcript shows for each group-management event.

#include "state/room/management_event_text.h"

#include <QTest>

using namespace vandrel;

namespace {

// `name` may be blank, which makes the sentence fall back to `principal`: "agent:quote-bot" gives
// "quote-bot", "legacy" has no colon and stays whole, and "staff:" has an empty tail and stays
// whole too.
ImManagementEventTarget eventTarget(const char* principal, const char* name)
{
    return ImManagementEventTarget{.principal = QString::fromUtf8(principal),
                                   .displayNameSnapshot = QString::fromUtf8(name),
                                   .membershipEpoch = 1};
}

// `count` is separate from `targets` so that a row can claim more people than it lists. The
// default actor is staff:1, which the row for the user's own leave relies on.
ImManagementEvent managementEvent(const QString& type, QList<ImManagementEventTarget> targets, qint64 count,
                                  ImPrincipalSnapshot actor = {QStringLiteral("staff:1"),
                                                               QStringLiteral("陈刚")})
{
    ImManagementEvent event;
    event.eventType = type;
    event.actor = std::move(actor);
    event.targets = std::move(targets);
    event.targetCount = count;
    return event;
}

// The order matters: rows cut this list with mid(), so index 1 is 李四 (staff:3, the `me` of the
// table) and index 2 is 王五.
const QList<ImManagementEventTarget> kThreeTargets = {
    eventTarget("staff:2", "张三"), eventTarget("staff:3", "李四"), eventTarget("staff:4", "王五")};

} // namespace

// Lets the event travel through the test table as a QVariant. The macro specializes a global
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(vandrel::ImManagementEvent)

class TestManagementEventText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sentences_data();
    void sentences();
    void expandControlOnlyBeyondTwo();
};

void TestManagementEventText::sentences_data()
{
    QTest::addColumn<ImManagementEvent>("event");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<std::optional<QString>>("self");
    QTest::addColumn<QString>("sentence");
    // Typed optionals, because QTest checks that the value streamed into a column has exactly the
    // column's type; a bare std::nullopt would not match.
    const std::optional<QString> none;
    const std::optional<QString> me = QStringLiteral("staff:3");
    const std::optional<QString> actorMe = QStringLiteral("staff:1");

    // Collapsed, three targets exceed the two names shown. The 3 counts everybody, including the
    // two already named.
    QTest::newRow("added, two shown of three")
        << managementEvent(ImManagementEvent::kMemberAdded, kThreeTargets, 3) << false << none
        << "陈刚邀请张三、李四等 3 人加入群聊";
    QTest::newRow("added, expanded") << managementEvent(ImManagementEvent::kMemberAdded, kThreeTargets, 3)
                                     << true << none << "陈刚邀请张三、李四、王五加入群聊";
    // The number comes from the event's count, not from the list: two targets are listed, yet the
    // sentence says 5.
    QTest::newRow("added, server lists fewer than the count")
        << managementEvent(ImManagementEvent::kMemberAdded, kThreeTargets.mid(0, 2), 5) << false << none
        << "陈刚邀请张三、李四等 5 人加入群聊";
    // Both people are named and the count is 2, so there is nobody left for a number to stand for.
    QTest::newRow("removed, two targets: no count")
        << managementEvent(ImManagementEvent::kMemberRemoved, kThreeTargets.mid(0, 2), 2) << false << none
        << "陈刚将张三、李四移出群聊";
    // The user is the second of three targets. Being among them turns the sentence to the user's
    // view and drops the other names and the count.
    QTest::newRow("removed, the user among them")
        << managementEvent(ImManagementEvent::kMemberRemoved, kThreeTargets, 3) << false << me
        << "你已被陈刚移出群聊";
    // The same event as above, but with no principal to compare the targets with, so it reads as
    // seen by an outsider.
    QTest::newRow("removed, no own principal")
        << managementEvent(ImManagementEvent::kMemberRemoved, kThreeTargets, 3) << false << none
        << "陈刚将张三、李四等 3 人移出群聊";
    QTest::newRow("promoted") << managementEvent(ImManagementEvent::kMemberPromoted, kThreeTargets.mid(1, 1),
                                                 1)
                              << false << none << "陈刚将李四设为群管理员";
    QTest::newRow("demoted") << managementEvent(ImManagementEvent::kMemberDemoted, kThreeTargets.mid(1, 1), 1)
                             << false << none << "陈刚取消了李四的群管理员身份";
    // A leave has no targets; the person who left is the actor. Here staff:3 looks on while
    // staff:1 leaves.
    QTest::newRow("left, someone else")
        << managementEvent(ImManagementEvent::kMemberLeft, {}, 0) << false << me << "陈刚退出了群聊";
    QTest::newRow("left, the user") << managementEvent(ImManagementEvent::kMemberLeft, {}, 0) << false
                                    << actorMe << "你已退出群聊";
    // The actor is the former owner and the single target the new one.
    QTest::newRow("owner transferred")
        << managementEvent(ImManagementEvent::kOwnerTransferred, kThreeTargets.mid(2, 1), 1) << false << none
        << "陈刚将群主转让给王五";
    // The new title travels in its own field, which the helper leaves unset, so it is filled in
    // before the row is added.
    ImManagementEvent renamed = managementEvent(ImManagementEvent::kRoomRenamed, {}, 0);
    renamed.roomTitleChange = ImRoomTitleChange{QStringLiteral("秋冬打样群")};
    QTest::newRow("renamed") << renamed << false << none << "陈刚将群聊名称修改为“秋冬打样群”";
    // Without a title there is nothing to quote, so the generic sentence replaces the rename
    // wording, even though the actor is known.
    QTest::newRow("renamed without a title")
        << managementEvent(ImManagementEvent::kRoomRenamed, {}, 0) << false << none << "群聊信息已更新";
    QTest::newRow("disbanded") << managementEvent(ImManagementEvent::kRoomDisbanded, {}, 0) << false << none
                               << "陈刚解散了群聊";
    // A type with no wording of its own still yields a readable line instead of an empty one.
    QTest::newRow("unknown type") << managementEvent(QStringLiteral("room_archived"), {}, 0) << false << none
                                  << "群聊信息已更新";
    // Names fall back to the principal's tail, or the whole principal.
    QTest::newRow("names from principals") << managementEvent(
        ImManagementEvent::kMemberAdded,
        {eventTarget("agent:quote-bot", "  "), eventTarget("legacy", ""), eventTarget("staff:", "")}, 3,
        ImPrincipalSnapshot{QStringLiteral("staff:42"), QStringLiteral(" ")})
                                           << true << none << "42邀请quote-bot、legacy、staff:加入群聊";
}

void TestManagementEventText::sentences()
{
    QFETCH(ImManagementEvent, event);
    QFETCH(bool, expanded);
    QFETCH(std::optional<QString>, self);
    QFETCH(QString, sentence);
    QCOMPARE(managementEventText(event, expanded, self), sentence);
}

// Three targets can expand and two cannot. One listed target with a count of 9 can as well, so the
// list's size alone does not decide.
void TestManagementEventText::expandControlOnlyBeyondTwo()
{
    QVERIFY(managementEventExpandable(managementEvent(ImManagementEvent::kMemberRemoved, kThreeTargets, 3)));
    QVERIFY(!managementEventExpandable(
        managementEvent(ImManagementEvent::kMemberRemoved, kThreeTargets.mid(0, 2), 2)));
    QVERIFY(managementEventExpandable(
        managementEvent(ImManagementEvent::kMemberAdded, kThreeTargets.mid(0, 1), 9)));
}

QTEST_MAIN(TestManagementEventText)
#include "tst_management_event_text.moc"
