// The forward targets the room picker offers: which of them the list shows for a source room
// and a search, and the avatar tiles each draws.
#include "state/picker/room_forward.h"

#include <QTest>

using namespace vandrel;

namespace {

// Sets three fields and leaves the rest of the target at their defaults, so the filter rows below
// rest on id, title and preview alone.
RoomForwardTarget forwardTarget(const QString& id, const QString& title, const QString& preview = {})
{
    return RoomForwardTarget{.roomId = id, .title = title, .preview = preview};
}

// The rows depend on how these entries overlap: 面料 is in the titles of r-src and r-1 but just in
// the preview of r-2, and r-3 has no preview at all. The order counts too, since the expected id
// lists follow it.
const QList<RoomForwardTarget> kForwardTargets{
    forwardTarget(QStringLiteral("r-src"), QStringLiteral("面料采购群"), QStringLiteral("源会话")),
    forwardTarget(QStringLiteral("r-1"), QStringLiteral("面料小组"), QStringLiteral("样品已寄出")),
    forwardTarget(QStringLiteral("r-2"), QStringLiteral("Zhou Min"), QStringLiteral("面料到了")),
    forwardTarget(QStringLiteral("r-3"), QStringLiteral("仓储物流"), QString()),
};

// Keeps the order of the targets, so comparing the ids checks both which targets are shown and
// their sequence.
QStringList idsOf(const QList<RoomForwardTarget>& targets)
{
    QStringList ids;
    for (const RoomForwardTarget& target : targets)
        ids.append(target.roomId);
    return ids;
}

} // namespace

class TestRoomForward : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with visibleTargets() by the _data suffix and runs that slot once per
    // row. Column names and types must match the QFETCH calls there.
    void visibleTargets_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("everything but the source, in order")
            << QStringLiteral("r-src") << QString()
            << QStringList{QStringLiteral("r-1"), QStringLiteral("r-2"), QStringLiteral("r-3")};
        // Two titles contain 面料, r-src and r-1; dropping the source leaves r-1.
        QTest::newRow("the source never shows, even when its title matches")
            << QStringLiteral("r-src") << QStringLiteral("面料") << QStringList{QStringLiteral("r-1")};
        QTest::newRow("the preview is not searched")
            << QStringLiteral("r-src") << QStringLiteral("到了") << QStringList{};
        // "  zhou " trims to "zhou", which matches "Zhou Min" once case is ignored.
        QTest::newRow("trimmed and case-blind")
            << QStringLiteral("r-src") << QStringLiteral("  zhou ") << QStringList{QStringLiteral("r-2")};
        // Three spaces trim to an empty search, so the result equals the first row's. Untrimmed,
        // they would match no title and empty the list.
        QTest::newRow("blanks search nothing")
            << QStringLiteral("r-src") << QStringLiteral("   ")
            << QStringList{QStringLiteral("r-1"), QStringLiteral("r-2"), QStringLiteral("r-3")};
        QTest::newRow("an unknown source hides nothing")
            << QStringLiteral("r-x") << QString()
            << QStringList{QStringLiteral("r-src"), QStringLiteral("r-1"), QStringLiteral("r-2"),
                           QStringLiteral("r-3")};
    }

    void visibleTargets()
    {
        QFETCH(QString, source);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        QCOMPARE(idsOf(visibleRoomForwardTargets(kForwardTargets, source, search)), expected);
    }

    void tilesToDraw()
    {
        // The label 助 is in neither of the target's avatarLabels, so the first comparison can tell
        // the tiles from the labels.
        const ImAvatarTile agentTile{
            .label = QStringLiteral("助"), .avatarUrl = std::nullopt, .isAgent = true};
        RoomForwardTarget target{.roomId = QStringLiteral("room-b"),
                                 .title = QStringLiteral("面料采购群"),
                                 .isGroup = true,
                                 .avatarLabels = {QStringLiteral("周"), QStringLiteral("陈")},
                                 .avatarTiles = {agentTile}};
        QCOMPARE(target.avatarTilesForRender(), QList<ImAvatarTile>{agentTile});
        // Without tiles, one plain person tile per label.
        target.avatarTiles.clear();
        // The outer parentheses keep the commas inside the braces from being read as extra macro
        // arguments.
        QCOMPARE(target.avatarTilesForRender(),
                 (QList<ImAvatarTile>{ImAvatarTile{.label = QStringLiteral("周")},
                                      ImAvatarTile{.label = QStringLiteral("陈")}}));
    }

    void labelsAndNames()
    {
        QCOMPARE(roomForwardActionLabel(RoomForwardKind::single), QStringLiteral("转发"));
        QCOMPARE(roomForwardActionLabel(RoomForwardKind::separate), QStringLiteral("逐条转发"));
        QCOMPARE(roomForwardActionLabel(RoomForwardKind::bundle), QStringLiteral("合并转发"));
        QCOMPARE(roomForwardKindName(RoomForwardKind::bundle), QStringLiteral("bundle"));
        const RoomForwardOutcome failed = roomForwardFailedOutcome();
        QVERIFY(!failed.ok);
        QCOMPARE(failed.message, QStringLiteral("转发失败，请重试"));
        QCOMPARE(failed.detail, QStringLiteral("已保留当前选择和目标会话。"));
        QVERIFY(!failed.canDropInvalid);
    }
};

// Runs the slots without a GUI application. The moc include after it is needed because a Q_OBJECT
// class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestRoomForward)
#include "tst_room_forward.moc"
