// The group rename editor: which titles may be saved, the counter, the draft lease, the save
// that closes once the room carries the new title, the retry after a refusal, and the cancel
// that a running command blocks.

#include "base/activity/activity_registry.h"
#include "records/im/im_errors.h"
#include "ui/room/group_rename_editor_state.h"
#include "wait_bounds.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

using namespace vandrel;

namespace {

// A room as the editor sees it: renames apply, are turned down, or fail, when the test says.
class ScriptedRenameRoom final : public QObject, public GroupRenameTarget {
    Q_OBJECT
public:
    // How run() ends. turnDown finishes normally and leaves only a failed phase with a message;
    // both refuse values also throw ImApiException, and they differ in the retriable flag and in
    // the error kind.
    enum class Outcome { apply, turnDown, refuseRetriable, refuseFinal };

    QString title = QStringLiteral("研发群");
    bool busy = false;
    RoomManagementCommandState command;
    Outcome outcome = Outcome::apply;
    // When set, run() suspends right after raising busy and goes on only at release(), so a test
    // can look at the editor in the middle of a command.
    bool holdUntilReleased = false;
    // Titles in the order run() got them, retries included. They are recorded before the outcome
    // is decided, so a refused rename counts too.
    QStringList renames;
    int retries = 0;

    // The interface asks for a mutable QObject from a const method, since signals are connected on
    // it; hence the const_cast.
    QObject* notifier() const override { return const_cast<ScriptedRenameRoom*>(this); }
    QString currentTitle() const override { return title; }
    bool managementBusy() const override { return busy; }
    RoomManagementCommandState managementCommand() const override { return command; }
    QCoro::Task<> renameGroup(QString newTitle) override { return run(this, std::move(newTitle)); }
    QCoro::Task<> retryManagementCommand() override
    {
        // A retry repeats the last title, so it is appended to renames a second time. With no
        // earlier rename, value(-1) would give an empty title.
        ++retries;
        return run(this, renames.value(renames.size() - 1));
    }

    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void changed();
    void released();

private:
    // The coroutine keeps its own copy of the title but only a raw pointer to the room, so the
    // test's shared_ptr must outlive a held command. QCoro tasks start at once: without a hold,
    // everything here runs before the caller gets the task back.
    static QCoro::Task<> run(ScriptedRenameRoom* room, QString newTitle)
    {
        room->renames << newTitle;
        room->busy = true;
        Q_EMIT room->changed();
        if (room->holdUntilReleased)
            co_await qCoro(room, &ScriptedRenameRoom::released);
        // busy falls before the outcome is known, but no signal goes out in between, so a listener
        // sees the idle room and its result together.
        room->busy = false;
        room->command.kind = RoomManagementCommandKind::rename;
        switch (room->outcome) {
        case Outcome::apply:
            // The title is written before the signal: whoever reads the room on changed() finds
            // the succeeded phase and the new title at once.
            room->title = newTitle;
            room->command.phase = RoomManagementCommandPhase::succeeded;
            Q_EMIT room->changed();
            co_return;
        case Outcome::turnDown:
            room->command.phase = RoomManagementCommandPhase::failed;
            room->command.message = QStringLiteral("当前账号无权执行此操作");
            Q_EMIT room->changed();
            co_return;
        case Outcome::refuseRetriable:
        case Outcome::refuseFinal:
            room->command.phase = RoomManagementCommandPhase::failed;
            room->command.message = QStringLiteral("网络不可用，请检查网络");
            room->command.retriable = room->outcome == Outcome::refuseRetriable;
            Q_EMIT room->changed();
            // The state is published first and the exception follows, so the editor meets the
            // refusal twice, from changed() and from the awaited task.
            throw ImApiException(room->outcome == Outcome::refuseRetriable ? ImErrorKind::network
                                                                           : ImErrorKind::capabilityDenied);
        }
    }
};

} // namespace

class TestGroupRenameEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whichTitlesMayBeSaved_data();
    void whichTitlesMayBeSaved();
    void draftLeaseFollowsTheChange();
    void savedTitleClosesTheEditor();
    void turnedDownRenameStaysOpen();
    void retriableRefusalOffersRetry();
    void runningCommandBlocksClosing();
};

void TestGroupRenameEditor::whichTitlesMayBeSaved_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("savable");
    QTest::addColumn<QString>("counter");
    // This character is one UTF-16 unit, so here units and code points agree; only the last row
    // tells them apart.
    const QString eighty(80, QChar(u'群'));
    QTest::newRow("unchanged") << "研发群" << false << "3/80";
    QTest::newRow("unchanged with blanks") << "  研发群 " << false << "3/80";
    QTest::newRow("blank") << "   " << false << "0/80";
    QTest::newRow("new title") << "研发二群" << true << "4/80";
    // 83 characters go in, three of them blanks at the ends. Once trimmed, 80 are left, which is
    // just within the limit.
    QTest::newRow("80 code points with blanks") << " " + eighty + "  " << true << "80/80";
    QTest::newRow("81 code points") << eighty + QChar(u'群') << false << "81/80";
    // Each of these takes two UTF-16 units, so the string has size 160. A counter built on
    // QString::size() would read "160/80" and fail the row.
    QTest::newRow("80 beyond the basic plane")
        << QString::fromUcs4(U"\U0001F600").repeated(80) << true << "80/80";
}

void TestGroupRenameEditor::whichTitlesMayBeSaved()
{
    QFETCH(QString, text);
    QFETCH(bool, savable);
    QFETCH(QString, counter);
    auto room = std::make_shared<ScriptedRenameRoom>();
    GroupRenameEditorState editor;
    editor.open(room);
    QCOMPARE(editor.text(), QStringLiteral("研发群"));
    QVERIFY(!editor.canSave());
    editor.setText(text);
    QCOMPARE(editor.canSave(), savable);
    QCOMPARE(editor.counterText(), counter);
    // submit() is called for unsavable titles as well: it has to refuse them itself and not rely
    // on a disabled button. The wait gives a rename that should not happen time to show.
    editor.submit();
    QTest::qWait(10);
    QCOMPARE(room->renames.size(), savable ? 1 : 0);
}

void TestGroupRenameEditor::draftLeaseFollowsTheChange()
{
    // Declared before the editor and so destroyed after it, which keeps the registry pointer valid
    // for the editor's whole life.
    ActivityRegistry registry;
    auto room = std::make_shared<ScriptedRenameRoom>();
    GroupRenameEditorState editor;
    editor.setRegistry(&registry);
    editor.open(room);
    QVERIFY(!editor.holdsDraftLease());
    editor.setText(QStringLiteral("研发群2"));
    QVERIFY(editor.holdsDraftLease());
    QCOMPARE(registry.snapshot().activeSiteIds, QStringList{QStringLiteral("composeOrRenameDraft")});
    // The leading blank is trimmed away, so the text equals the room's title again and the lease
    // has to go, although the field differs.
    editor.setText(QStringLiteral(" 研发群"));
    QVERIFY(!editor.holdsDraftLease());
    editor.setText(QStringLiteral("研发群2"));
    QVERIFY(editor.cancel());
    QVERIFY(!editor.holdsDraftLease());
    QCOMPARE(registry.snapshot().draftCount, 0);
}

void TestGroupRenameEditor::savedTitleClosesTheEditor()
{
    auto room = std::make_shared<ScriptedRenameRoom>();
    GroupRenameEditorState editor;
    QSignalSpy finished(&editor, &GroupRenameEditorState::finished);
    editor.open(room);
    editor.setText(QStringLiteral("  研发二群 "));
    // Not while an input method composes.
    editor.submit(true);
    QTest::qWait(10);
    QVERIFY(room->renames.isEmpty());
    editor.submit();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    // One entry proves that the composing submit sent nothing, and its text shows that the blanks
    // were trimmed before sending.
    QCOMPARE(room->renames, QStringList{QStringLiteral("研发二群")});
    QVERIFY(editor.closed());
}

void TestGroupRenameEditor::turnedDownRenameStaysOpen()
{
    auto room = std::make_shared<ScriptedRenameRoom>();
    room->outcome = ScriptedRenameRoom::Outcome::turnDown;
    GroupRenameEditorState editor;
    QSignalSpy finished(&editor, &GroupRenameEditorState::finished);
    editor.open(room);
    editor.setText(QStringLiteral("研发二群"));
    editor.submit();
    QTRY_COMPARE(room->renames.size(), 1);
    // The editor must stay open, and there is no signal to wait for, so the test leaves time for a
    // wrong close to arrive.
    QTest::qWait(20);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!editor.closed());
    QCOMPARE(editor.errorText(), QStringLiteral("当前账号无权执行此操作"));
    QCOMPARE(editor.saveLabel(), QStringLiteral("保存"));
    // A later change of the room does not close it by itself.
    room->title = QStringLiteral("研发二群");
    // The room now carries the wanted title, but no save is running, so the match alone must not
    // emit finished.
    Q_EMIT room->changed();
    QTest::qWait(20);
    QCOMPARE(finished.count(), 0);
}

void TestGroupRenameEditor::retriableRefusalOffersRetry()
{
    auto room = std::make_shared<ScriptedRenameRoom>();
    room->outcome = ScriptedRenameRoom::Outcome::refuseRetriable;
    GroupRenameEditorState editor;
    QSignalSpy finished(&editor, &GroupRenameEditorState::finished);
    editor.open(room);
    editor.setText(QStringLiteral("研发二群"));
    editor.submit();
    QTRY_COMPARE(editor.saveLabel(), QStringLiteral("重试"));
    QCOMPARE(editor.errorText(), QStringLiteral("网络不可用，请检查网络"));

    // The retry runs the same command again, and succeeds this time.
    room->outcome = ScriptedRenameRoom::Outcome::apply;
    editor.submit();
    QTRY_COMPARE(finished.count(), 1);
    // The second submit went through retryManagementCommand(), which ran the title again: one
    // retry, two renames.
    QCOMPARE(room->retries, 1);
    QCOMPARE(room->renames.size(), 2);

    // A refusal that may not be retried leaves "保存"; editing clears a retry state.
    auto other = std::make_shared<ScriptedRenameRoom>();
    other->outcome = ScriptedRenameRoom::Outcome::refuseFinal;
    GroupRenameEditorState second;
    second.open(other);
    second.setText(QStringLiteral("研发三群"));
    second.submit();
    QTRY_COMPARE(other->renames.size(), 1);
    QTest::qWait(10);
    QCOMPARE(second.saveLabel(), QStringLiteral("保存"));
    other->outcome = ScriptedRenameRoom::Outcome::refuseRetriable;
    // After a final refusal, submit sends the same title as a new rename. This time the refusal is
    // retriable, which sets up the label that the edit below has to clear.
    second.submit();
    QTRY_COMPARE(second.saveLabel(), QStringLiteral("重试"));
    second.setText(QStringLiteral("研发四群"));
    QCOMPARE(second.saveLabel(), QStringLiteral("保存"));
}

void TestGroupRenameEditor::runningCommandBlocksClosing()
{
    auto room = std::make_shared<ScriptedRenameRoom>();
    room->holdUntilReleased = true;
    GroupRenameEditorState editor;
    editor.open(room);
    editor.setText(QStringLiteral("研发二群"));
    editor.submit();
    QTRY_VERIFY(editor.busy());
    QVERIFY(!editor.canSave());
    // cancel() answers false and leaves the editor open, so a running rename cannot lose the
    // editor that waits for its result.
    QVERIFY(!editor.cancel());
    // The field takes no input meanwhile.
    editor.setText(QStringLiteral("别的"));
    QCOMPARE(editor.text(), QStringLiteral("研发二群"));
    // Ends the held command with the default outcome, apply. The close afterwards shows that the
    // ignored input did not disturb the save.
    room->release();
    QTRY_VERIFY(editor.closed());
}

QTEST_MAIN(TestGroupRenameEditor)
#include "tst_group_rename_editor.moc"
