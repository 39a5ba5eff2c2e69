// The room picker of a forward: choosing a conversation, the submit and what its outcome shows,
// dropping refused messages and trying again, and closing. The room's submit and drop are
// answered by the test, so busy states and late answers can be played exactly.
#include "../../state/picker/picker_test_kit.h"
#include "ui/picker/room_picker_model.h"

#include <QTest>

// Lets QTest carry a list of targets as a data column, which theListAndItsEmptyStates_data needs.
// The macro specialises a Qt template, so it stands outside the namespaces.
Q_DECLARE_METATYPE(QList<vandrel::RoomForwardTarget>)

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using SubmitCalls = ScriptedCalls<RoomForwardOutcome, QString>;
using DropCalls = ScriptedCalls<bool, QList<qint64>>;

// Adapts the scripted drop, which answers with a bool, to a task without a value. The bool is
// discarded: a drop counts as done when it finishes and as failed when it throws. The ids come by
// value because the coroutine can outlast the caller's list.
QCoro::Task<> roomPickerDropVia(DropCalls* calls, QList<qint64> ids) { co_await calls->call(std::move(ids)); }

// Builds the answer of a refused forward. canDrop is set apart from the ids, so a test can have
// refused messages that may not be dropped.
RoomForwardOutcome refusedOutcome(QList<qint64> invalid, bool canDrop)
{
    return RoomForwardOutcome{.ok = false,
                              .message = QStringLiteral("部分消息不可转发"),
                              .detail = QStringLiteral("已保留当前选择和目标会话。"),
                              .invalidMessageIds = std::move(invalid),
                              .canDropInvalid = canDrop};
}

// The order matters: r-src is the source room and is left out of the list, so r-1 becomes row 0
// and r-2 row 1.
const QList<RoomForwardTarget> kPickerTargets{
    RoomForwardTarget{.roomId = QStringLiteral("r-src"), .title = QStringLiteral("面料采购群")},
    RoomForwardTarget{.roomId = QStringLiteral("r-1"), .title = QStringLiteral("周敏")},
    RoomForwardTarget{
        .roomId = QStringLiteral("r-2"), .title = QStringLiteral("仓储物流群"), .isGroup = true},
};

// Holds one open picker with its scripted answers. The drop callback and the watch both keep a
// pointer to this object, so it must stay where it was built.
struct PickerRun {
    FakeClock clock;
    ScopedClock scoped{clock};
    SubmitCalls submits;
    DropCalls drops;
    // Before the model: its closing in its destructor may still report here.
    std::optional<bool> result;
    // Declared last and so destroyed first, while the scripted calls its callbacks reach still
    // exist.
    std::unique_ptr<RoomPickerModel> model;

    explicit PickerRun(RoomForwardKind kind = RoomForwardKind::separate, bool withDrop = true,
                       QList<RoomForwardTarget> targets = kPickerTargets)
    {
        RoomPickerOptions options;
        options.kind = kind;
        options.targets = std::move(targets);
        options.submit = submits.function();
        options.sourceRoomId = QStringLiteral("r-src");
        options.sourceSummary = QStringLiteral("已选择 3 条消息，将按原顺序逐条转发");
        // Without this the option stays empty, which is how a room that offers no drop is played.
        if (withDrop)
            options.dropInvalid = [this](QList<qint64> ids) {
                return roomPickerDropVia(&drops, std::move(ids));
            };
        model = std::make_unique<RoomPickerModel>(std::move(options));
        // Started last, since the watch awaits the result of the model made just above.
        guardedStart(watch(this));
    }
    // The picker closes before it goes, as its presenter closes it, so the watch ends.
    ~PickerRun()
    {
        // Tests that have already closed the picker reach this too, so dismiss() must bear being
        // called a second time.
        model->dismiss();
        FakeClock::settle();
    }

    // Records how the picker closed. The result stays empty while it is open, then holds true
    // after a forward and false after a cancel or dismissal, so tests can tell "not closed yet"
    // from "closed without forwarding".
    static QCoro::Task<> watch(PickerRun* run)
    {
        const bool forwarded = co_await run->model->result();
        run->result = forwarded;
    }
};

} // namespace

class TestRoomPickerModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aForwardThatGoesThroughClosesWithTrue()
    {
        PickerRun run;
        // Three targets less the source room leave two rows.
        QCOMPARE(run.model->rowCount(), 2);
        QVERIFY(!run.model->canConfirm());
        QCOMPARE(run.model->confirmLabel(), QStringLiteral("逐条转发"));
        run.model->select(QStringLiteral("r-2"));
        QVERIFY(run.model->canConfirm());
        QVERIFY(run.model->data(run.model->index(1), RoomPickerModel::SelectedRole).toBool());
        QVERIFY(!run.model->data(run.model->index(0), RoomPickerModel::SelectedRole).toBool());

        run.model->confirm();
        // Checked straight after confirm(), so the submit has to be called within it and not on a
        // later turn of the event loop.
        QCOMPARE(run.submits.count(), 1);
        QCOMPARE(run.submits.argument(0), QStringLiteral("r-2"));
        QVERIFY(run.model->busy());
        QCOMPARE(run.model->confirmLabel(), QStringLiteral("转发中…"));
        // Nothing else acts while the forward runs: a second confirm, another row, cancel, search.
        run.model->confirm();
        run.model->select(QStringLiteral("r-1"));
        run.model->cancel();
        // Only r-1 has this character in its title, so an accepted search would cut the two rows
        // to one. The unchanged row count below shows that it was ignored.
        run.model->setSearchText(QStringLiteral("周"));
        QCOMPARE(run.submits.count(), 1);
        QCOMPARE(run.model->selectedRoomId(), QStringLiteral("r-2"));
        QVERIFY(!run.model->closed());
        QCOMPARE(run.model->rowCount(), 2);

        run.submits.answerLast(RoomForwardOutcome{.ok = true});
        QVERIFY(run.model->closed());
        QCOMPARE(run.result, std::optional<bool>(true));
    }

    // The drop is offered only when the room passes a drop callback and the outcome also allows
    // it. The first row has both, and each of the others lacks one.
    void aFailureShowsItsOutcomeAndKeepsTheSelection_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withDrop");
        QTest::addColumn<bool>("canDrop");
        QTest::addColumn<bool>("dropOffered");

        QTest::newRow("separate, enough left") << int(RoomForwardKind::separate) << true << true << true;
        QTest::newRow("bundle, too few left") << int(RoomForwardKind::bundle) << true << false << false;
        // The room passes no drop for a single message: the count shows, the action does not.
        QTest::newRow("single") << int(RoomForwardKind::single) << false << true << false;
    }

    void aFailureShowsItsOutcomeAndKeepsTheSelection()
    {
        QFETCH(int, kind);
        QFETCH(bool, withDrop);
        QFETCH(bool, canDrop);
        QFETCH(bool, dropOffered);
        PickerRun run(RoomForwardKind(kind), withDrop);
        run.model->select(QStringLiteral("r-1"));
        run.model->confirm();
        run.submits.answerLast(refusedOutcome({11, 12}, canDrop));

        QVERIFY(!run.model->busy());
        QVERIFY(!run.model->closed());
        QVERIFY(run.model->errorShown());
        QCOMPARE(run.model->errorMessage(), QStringLiteral("部分消息不可转发"));
        QCOMPARE(run.model->errorDetail(), QStringLiteral("已保留当前选择和目标会话。"));
        // The number is the count of refused ids: 11 and 12 give 2.
        QCOMPARE(run.model->invalidLine(), QStringLiteral("2 条消息已失效"));
        QCOMPARE(run.model->dropOffered(), dropOffered);
        QCOMPARE(run.model->selectedRoomId(), QStringLiteral("r-1"));
        // The kept selection can be sent again at once, without choosing the room anew.
        QVERIFY(run.model->canConfirm());
        QVERIFY(!run.result);

        // Choosing another conversation hides the error box.
        run.model->select(QStringLiteral("r-2"));
        QVERIFY(!run.model->errorShown());
        QCOMPARE(run.model->invalidLine(), QString());
    }

    void aSubmitThatThrowsShowsTheGeneralFailure()
    {
        PickerRun run;
        run.model->select(QStringLiteral("r-1"));
        run.model->confirm();
        // The exception's own text must not reach the user; the fixed message below takes its
        // place. No ids come with it, so there is no invalid line and no drop, although this run
        // has a drop callback.
        run.submits.failLast(std::runtime_error("broken"));
        QVERIFY(!run.model->busy());
        QCOMPARE(run.model->errorMessage(), QStringLiteral("转发失败，请重试"));
        QCOMPARE(run.model->errorDetail(), QStringLiteral("已保留当前选择和目标会话。"));
        QCOMPARE(run.model->invalidLine(), QString());
        QVERIFY(!run.model->dropOffered());
    }

    void droppingRefusedMessagesSubmitsAgainToTheSameRoom()
    {
        PickerRun run;
        run.model->select(QStringLiteral("r-2"));
        run.model->confirm();
        run.submits.answerLast(refusedOutcome({7, 9}, true));
        QVERIFY(run.model->dropOffered());

        run.model->dropInvalidAndRetry();
        QVERIFY(run.model->busy());
        QVERIFY(!run.model->errorShown());
        QCOMPARE(run.drops.count(), 1);
        QCOMPARE(run.drops.argument(0), (QList<qint64>{7, 9}));
        // The second submit waits for the drop to be answered; sending now would include the
        // refused messages again.
        QCOMPARE(run.submits.count(), 1);
        // Still busy, so a second tap must not start another drop.
        run.model->dropInvalidAndRetry();
        QCOMPARE(run.drops.count(), 1);

        run.drops.answerLast(true);
        QCOMPARE(run.submits.count(), 2);
        QCOMPARE(run.submits.argument(1), QStringLiteral("r-2"));
        // Busy spans both steps, with no gap between drop and submit in which the user could act.
        QVERIFY(run.model->busy());
        run.submits.answerLast(RoomForwardOutcome{.ok = true});
        QCOMPARE(run.result, std::optional<bool>(true));
    }

    // After a failed drop message 7 is still selected, so a retry would only be refused again. The
    // picker stops, shows the general failure and is free for another try.
    void aFailedDropDoesNotSendTheSameSelectionAgain()
    {
        PickerRun run;
        run.model->select(QStringLiteral("r-2"));
        run.model->confirm();
        run.submits.answerLast(refusedOutcome({7}, true));
        run.model->dropInvalidAndRetry();
        run.drops.failLast(std::runtime_error("gone"));
        QCOMPARE(run.submits.count(), 1);
        QVERIFY(!run.model->busy());
        QCOMPARE(run.model->errorMessage(), QStringLiteral("转发失败，请重试"));
    }

    void anAnswerAfterTheRoomWentAwayChangesNothing()
    {
        PickerRun run;
        run.model->select(QStringLiteral("r-1"));
        run.model->confirm();
        // Unlike cancel(), which is ignored during a forward, dismiss() closes the picker even
        // while the submit is unanswered.
        run.model->dismiss();
        FakeClock::settle();
        QVERIFY(run.model->closed());
        QCOMPARE(run.result, std::optional<bool>(false));
        // The submit is answered only now, after closing; neither the error box nor the recorded
        // result may change.
        run.submits.answerLast(refusedOutcome({1}, true));
        QVERIFY(!run.model->errorShown());
        QCOMPARE(run.result, std::optional<bool>(false));
    }

    void cancelClosesWithoutAResult()
    {
        PickerRun run;
        // A search that isn't empty, so that finding it cleared after the cancel proves something.
        run.model->setSearchText(QStringLiteral("群"));
        run.model->cancel();
        FakeClock::settle();
        QVERIFY(run.model->closed());
        QCOMPARE(run.result, std::optional<bool>(false));
        // The search goes with the picker.
        QCOMPARE(run.model->searchText(), QString());
        QCOMPARE(run.submits.count(), 0);
    }

    // An empty list has two texts: one when there is no room to forward to, the other when the
    // search matches none. A list holding only the source room counts as the first case, and a
    // list with rows has no text.
    void theListAndItsEmptyStates_data()
    {
        QTest::addColumn<QList<RoomForwardTarget>>("targets");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("empty");

        QTest::newRow("no targets") << QList<RoomForwardTarget>{} << QString() << 0
                                    << QStringLiteral("没有可转发的会话");
        QTest::newRow("only the source") << QList<RoomForwardTarget>{kPickerTargets.first()} << QString() << 0
                                         << QStringLiteral("没有可转发的会话");
        QTest::newRow("a search that finds nothing")
            << kPickerTargets << QStringLiteral("不存在") << 0 << QStringLiteral("没有找到相关会话");
        QTest::newRow("a search that finds one")
            << kPickerTargets << QStringLiteral("仓储") << 1 << QString();
    }

    void theListAndItsEmptyStates()
    {
        QFETCH(QList<RoomForwardTarget>, targets);
        QFETCH(QString, search);
        QFETCH(int, rows);
        QFETCH(QString, empty);
        PickerRun run(RoomForwardKind::separate, true, targets);
        run.model->setSearchText(search);
        QCOMPARE(run.model->rowCount(), rows);
        QCOMPARE(run.model->emptyText(), empty);
    }

    void aSearchKeepsTheSelectionAndItsSummary()
    {
        PickerRun run(RoomForwardKind::bundle);
        QVERIFY(run.model->sourceShown());
        QCOMPARE(run.model->actionLabel(), QStringLiteral("合并转发"));
        run.model->select(QStringLiteral("r-1"));
        // Matches r-2 alone, so the selected r-1 is hidden from the list yet must stay selected.
        run.model->setSearchText(QStringLiteral("仓储"));
        QCOMPARE(run.model->rowCount(), 1);
        QCOMPARE(run.model->selectedRoomId(), QStringLiteral("r-1"));
        // A room no longer listed cannot be tapped.
        run.model->select(QStringLiteral("r-src"));
        QCOMPARE(run.model->selectedRoomId(), QStringLiteral("r-1"));
    }
};

// The model is tested without any widgets, so no GUI application is needed. The moc include after
// it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRoomPickerModel)
#include "tst_room_picker_model.moc"
