// The people picker in view terms: the keys and texts of every row and state, the combined
// search's sections, the directory's failure rows and the resolve banner, lists that keep their
// rows when only a tick changes, the agent rows, the presenter that holds one picker at a time,
// and the shell's compose actions.

#include "../../state/picker/picker_test_kit.h"
#include "base/platform/serial_chain.h"
#include "net/identity/quorlin_identity_api.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "ui/picker/agent_picker_model.h"
#include "ui/picker/person_picker_page_model.h"
#include "ui/picker/person_picker_presenter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// Drives the people picker's page model the way a view does and checks the keys, texts and flags
// it hands out. PageKit supplies scripted calls in place of the services and a fake clock, so a
// test decides when each request is answered or fails and when a delay runs out. The usual path is
// to open a page in one mode, act on it, advance the clock where a delay applies, answer the
// newest call and read the rows. The last tests cover the page for adding an agent, the presenter
// and the shell's compose actions, which do without PageKit.
ImPersonOption pagePerson(int number, const QString& department = QStringLiteral("面料部"))
{
    return ImPersonOption{.principal = QStringLiteral("staff:%1").arg(number),
                          .name = QStringLiteral("同事%1").arg(number),
                          .departmentLabel = department,
                          .avatarUrl = std::nullopt};
}

// The name is taken from the end of the path, so the path must not be empty.
DirectoryDepartment pageDepartment(const QString& id, const QStringList& path)
{
    return DirectoryDepartment{.departmentId = id, .name = path.last(), .path = path};
}

// Stands for the directory's answer to a resolve. The total equals the number of members, so it
// describes a selection that was resolved completely.
DirectorySelectionSnapshot pageMembers(const QList<int>& numbers)
{
    DirectorySelectionSnapshot snapshot;
    snapshot.uniqueTotal = int(numbers.size());
    for (const int number : numbers)
        snapshot.members.append(DirectorySelectionMember{.principal = QStringLiteral("staff:%1").arg(number),
                                                         .name = QStringLiteral("同事%1").arg(number),
                                                         .departmentName = QStringLiteral("面料部")});
    return snapshot;
}

QStringList keysOf(const PersonPickerRowModel* rows)
{
    QStringList keys;
    for (const PersonPickerRow& row : rows->rows())
        keys.append(row.key);
    return keys;
}

// The clock is put in place before the model is created, so the model's delays run on it. The
// testers are declared after the model and are therefore destroyed before it.
struct PageKit : PickerScripts {
    FakeClock clock;
    ScopedClock scoped{clock};
    std::unique_ptr<PersonPickerPageModel> model;
    std::unique_ptr<QAbstractItemModelTester> mainTester;
    std::unique_ptr<QAbstractItemModelTester> departmentTester;
    std::unique_ptr<QAbstractItemModelTester> selectedTester;

    // Opens the page and puts a tester on each of its three lists, so that every test using the
    // kit also checks their signals. A test calls it once, before anything else on the page.
    PersonPickerPageModel& open(PersonPickerMode mode, bool directory = true, QStringList existing = {})
    {
        model = std::make_unique<PersonPickerPageModel>(
            PersonPickerOptions{.mode = mode,
                                .excludedPrincipals = {QStringLiteral("staff:99")},
                                .existingMembers = existing,
                                .presentAsDialog = true},
            pickerSources(true, directory, true));
        mainTester = std::make_unique<QAbstractItemModelTester>(model->mainRows());
        departmentTester = std::make_unique<QAbstractItemModelTester>(model->departmentRows());
        selectedTester = std::make_unique<QAbstractItemModelTester>(model->selectedRows());
        return *model;
    }

    // Types `text` and lets the 300 ms pass.
    void search(const QString& text)
    {
        // Typing alone sends nothing; the request goes out when the 300 ms have passed. After this
        // call the searches are waiting to be answered.
        model->editSearchText(text);
        clock.advance(300ms);
    }
};

} // namespace

class TestPersonPickerPageModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows the main area through its states in the direct mode: loading, failed, retried and
    // empty, and then the same area during a search.
    void mainContentStates()
    {
        PageKit kit;
        PersonPickerPageModel& page = kit.open(PersonPickerMode::direct, false);
        QCOMPARE(page.mainState(), QStringLiteral("spinner"));
        QCOMPARE(page.mainKey(), QStringLiteral("picker-browse-loading"));
        // The recent people were already asked for when the page opened, so there is a call to
        // fail without any further action.
        kit.recents.failLast(std::runtime_error("x"));
        QCOMPARE(page.mainKey(), QStringLiteral("picker-error"));
        QCOMPARE(page.mainText(), QStringLiteral("最近联系人加载失败，请稍后重试"));
        QVERIFY(page.mainRetry());
        // The retry makes a second call, and it is this one that the next line answers.
        page.retryMain();
        kit.recents.answerLast(ImPeoplePage{});
        QCOMPARE(page.mainKey(), QStringLiteral("picker-empty"));
        QCOMPARE(page.mainText(), QStringLiteral("暂无最近聊天人，可搜索其他员工"));

        page.editSearchText(QStringLiteral("周"));
        // The delay has not run out, so no search is under way yet and the page shows its hint
        // instead of claiming that nobody was found.
        QCOMPARE(page.mainText(), QStringLiteral("输入姓名或手机号查找内部员工"));
        QVERIFY(!page.recentLabelVisible());
        kit.clock.advance(300ms);
        QVERIFY(page.searching());
        kit.searches.answerLast({});
        QCOMPARE(page.mainText(), QStringLiteral("没有找到匹配的员工"));
        QCOMPARE(page.title(), QStringLiteral("发起单聊"));
        QCOMPARE(page.searchHint(), QStringLiteral("搜索姓名或手机号"));
    }

    // Uses the mode that adds members to a group, where people already in it are listed but cannot
    // be picked.
    void personRowsInEachMode()
    {
        PageKit kit;
        PersonPickerPageModel& page =
            kit.open(PersonPickerMode::managementAdd, false, {QStringLiteral("staff:7")});
        page.editSearchText(QStringLiteral("同事"));
        kit.clock.advance(300ms);
        // A person without a name, whose department is only spaces. The row falls back to the
        // principal without its prefix, "staff:42" giving "42", and shows no department at all.
        ImPersonOption unnamed = pagePerson(42, QStringLiteral("  "));
        unnamed.name.clear();
        kit.searches.answerLast({pagePerson(7), pagePerson(8), unnamed});
        QVERIFY(page.mainShowsList());
        QCOMPARE(keysOf(page.mainRows()),
                 (QStringList{"picker-person:staff:7", "picker-person:staff:8", "picker-person:staff:42"}));
        const PersonPickerRow present = page.mainRows()->rows()[0];
        QCOMPARE(present.note, QStringLiteral("已在群聊"));
        QVERIFY(present.disabled);
        // The note is part of the accessible name too, so a screen reader says why the row does
        // not react.
        QCOMPARE(present.accessibleName, QStringLiteral("同事7，已在群聊"));
        QVERIFY(!present.chevron);
        const PersonPickerRow unnamedRow = page.mainRows()->rows()[2];
        QCOMPARE(unnamedRow.displayName, QStringLiteral("42"));
        QCOMPARE(unnamedRow.department, QString());

        // A tick changes the row, not the list.
        QSignalSpy resets(page.mainRows(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(page.mainRows(), &QAbstractItemModel::dataChanged);
        page.activatePerson(QStringLiteral("main"), 1);
        // A reset would make the view rebuild its list and lose the scroll position on each tick,
        // so the row may only report changed data.
        QCOMPARE(resets.size(), 0);
        QVERIFY(changes.size() >= 1);
        QVERIFY(page.mainRows()->rows()[1].picked);
        QCOMPARE(page.mainRows()->rows()[1].accessibleName, QStringLiteral("同事8，已选择"));
        QCOMPARE(keysOf(page.selectedRows()), QStringList{"picker-selected-person:staff:8"});
        QCOMPARE(page.selectedCount(), 1);
        // The directory is switched off in this test and no resolve is answered, so here the pick
        // alone is enough to allow submitting.
        QVERIFY(page.canSubmitMembers());
        // A present member's row takes no tap.
        page.activatePerson(QStringLiteral("main"), 0);
        QCOMPARE(page.selectedCount(), 1);
    }

    // In the direct mode a row leads straight on, so it has a chevron and no check box.
    void directRowsHaveAChevron()
    {
        PageKit kit;
        PersonPickerPageModel& page = kit.open(PersonPickerMode::direct);
        kit.recents.answerLast(ImPeoplePage{.items = {pagePerson(1)}});
        const PersonPickerRow row = page.mainRows()->rows().front();
        QVERIFY(row.chevron);
        QVERIFY(!row.checkable);
        QCOMPARE(page.departmentEntryLine(), QStringLiteral("从组织架构中找人发起单聊"));
        QVERIFY(page.agentChoiceAvailable());
        // One tap is the whole choice: it starts opening the chat, the main area shows the
        // progress, and the page closes as soon as the room id arrives.
        page.activatePerson(QStringLiteral("main"), 0);
        QCOMPARE(page.mainKey(), QStringLiteral("picker-submit-loading"));
        kit.directs.answerLast(QStringLiteral("room-1"));
        QVERIFY(page.closed());
    }

    // Walks through one department from the root list to its members and back. Two kinds of
    // request are in play: the departments call lists sub-departments, while the resolves call
    // serves both the selection and the members of an opened department.
    void departmentRowsAndTheirStates()
    {
        PageKit kit;
        PersonPickerPageModel& page = kit.open(PersonPickerMode::group);
        page.openDepartments();
        QCOMPARE(page.title(), QStringLiteral("按部门选择"));
        QCOMPARE(page.searchHint(), QStringLiteral("搜索姓名、手机号或部门"));
        QCOMPARE(keysOf(page.departmentRows()), QStringList{"picker-directory-loading"});
        QCOMPARE(page.departmentRows()->rows().front().text, QStringLiteral("正在加载组织通讯录"));
        kit.departments.answerLast(DirectoryDepartmentPage{
            .departments = {
                pageDepartment(QStringLiteral("d-1"), {QStringLiteral("公司"), QStringLiteral("面料部")})}});
        QCOMPARE(keysOf(page.departmentRows()), QStringList{"picker-department:d-1"});
        const PersonPickerRow department = page.departmentRows()->rows().front();
        QCOMPARE(department.pathText, QStringLiteral("公司 / 面料部"));
        // A department row has two targets, so it carries two labels: this one is for entering it,
        // while text is for ticking it and turns into the cancelling form once it is ticked.
        QCOMPARE(department.accessibleName, QStringLiteral("进入面料部"));
        QCOMPARE(department.text, QStringLiteral("选择部门面料部"));
        QVERIFY(department.selectable);
        QCOMPARE(page.breadcrumbs(), QStringList{"通讯录"});
        // At the root there is no department to select as a whole, so the control is hidden.
        QVERIFY(!page.selectAllVisible());

        page.toggleDepartment(0);
        QVERIFY(page.departmentRows()->rows().front().selected);
        QCOMPARE(page.departmentRows()->rows().front().text, QStringLiteral("取消选择部门面料部"));
        // The banner appears at once, although the clock has not moved and the resolve itself has
        // not been asked for yet.
        QCOMPARE(page.bannerKey(), QStringLiteral("picker-resolve-loading"));
        QCOMPARE(page.bannerText(), QStringLiteral("正在解析部门成员，现有选择已保留"));

        page.openDepartment(0);
        QCOMPARE(page.breadcrumbs(), (QStringList{"通讯录", "面料部"}));
        QVERIFY(page.selectAllVisible());
        // The department was ticked from outside before it was opened, so inside it the control
        // already stands at selected.
        QVERIFY(page.selectAllSelected());
        QCOMPARE(page.selectAllAccessibleName(), QStringLiteral("取消全选面料部，含全部子部门"));
        // Sub-departments and direct members load separately, and each has a loading row of its
        // own.
        QCOMPARE(keysOf(page.departmentRows()),
                 (QStringList{"picker-directory-loading", "picker-dept-members-loading"}));
        kit.departments.answerLast(DirectoryDepartmentPage{});
        QCOMPARE(page.selectAllNote(), QString());
        // The clock stands: the selection's resolve waits, only the members' load was asked.
        QCOMPARE(kit.resolves.count(), 1);
        kit.resolves.failLast(IdentityApiException(
            IdentityApiErrorKind::rejected,
            {.directoryCode = directoryCodeText(DirectoryActionErrorCode::selectionTooLarge),
             .uniqueTotal = 120}));
        // The sub-departments came back empty, so the members' row is the only one left. Its text
        // takes the 120 from the error's uniqueTotal.
        QCOMPARE(keysOf(page.departmentRows()), QStringList{"picker-dept-members-too-large"});
        QCOMPARE(page.departmentRows()->rows().front().text,
                 QStringLiteral(
                     "该部门直属成员共 120 人，超过 50 人，暂不支持逐个浏览；请钻入子部门或使用搜索找人"));

        // The action is run by its name here. Further down it is taken from the failed row itself,
        // which shows that the row's own action leads to another load.
        page.runRowAction(QStringLiteral("retryMembers"));
        kit.resolves.failLast(std::runtime_error("x"));
        const PersonPickerRow failed = page.departmentRows()->rows().front();
        QCOMPARE(failed.key, QStringLiteral("picker-dept-members-error"));
        QCOMPARE(failed.actionKey, QStringLiteral("picker-directory-retry"));
        page.runRowAction(failed.action);
        // Picks the newest call by its index. An empty selection is an answer and not a fault
        // here: with no sub-departments either, the two results merge into one row for an empty
        // department.
        kit.resolves.fail(kit.resolves.count() - 1,
                          IdentityApiException(IdentityApiErrorKind::rejected,
                                               {.directoryCode = directoryCodeText(
                                                    DirectoryActionErrorCode::emptySelection)}));
        QCOMPARE(keysOf(page.departmentRows()), QStringList{"picker-directory-empty"});
        QCOMPARE(page.departmentRows()->rows().front().text, QStringLiteral("当前部门暂无下级部门或成员"));

        // Depth 0 is the root, so the control for the whole department has to disappear again.
        page.jumpToDepth(0);
        QVERIFY(!page.selectAllVisible());
    }

    // Groups the directory's error codes by what the user can do about them. Missing rights give a
    // lock and no retry, an unavailable directory offers a retry, and an invalid request looks
    // like a failure but offers none.
    void directoryFailureRows_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("retry");
        // The code travels as an int, as its column is declared, and the test casts it back to the
        // enum.
        QTest::newRow("auth") << int(DirectoryActionErrorCode::authRequired) << "picker-directory-forbidden"
                              << "无权限访问该部门目录" << false;
        QTest::newRow("forbidden") << int(DirectoryActionErrorCode::departmentNotFoundOrForbidden)
                                   << "picker-directory-forbidden"
                                   << "无权限访问该部门目录" << false;
        QTest::newRow("unavailable") << int(DirectoryActionErrorCode::directoryUnavailable)
                                     << "picker-directory-error"
                                     << "部门目录加载失败" << true;
        QTest::newRow("invalid") << int(DirectoryActionErrorCode::invalidRequest) << "picker-directory-error"
                                 << "部门目录加载失败" << false;
    }
    void directoryFailureRows()
    {
        QFETCH(int, code);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, retry);
        PageKit kit;
        PersonPickerPageModel& page = kit.open(PersonPickerMode::group);
        page.openDepartments();
        kit.departments.failLast(
            IdentityApiException(IdentityApiErrorKind::rejected,
                                 {.directoryCode = directoryCodeText(DirectoryActionErrorCode(code))}));
        const PersonPickerRow row = page.departmentRows()->rows().front();
        QCOMPARE(row.key, key);
        QCOMPARE(row.text, text);
        QCOMPARE(!row.actionKey.isEmpty(), retry);
        QCOMPARE(row.icon,
                 key.endsWith(QLatin1String("forbidden")) ? QStringLiteral("lock") : QStringLiteral("error"));
        // Runs the row's action in every case, even where the row offers no retry. The number of
        // calls may then go up by one only if a retry was offered.
        const qsizetype before = kit.departments.count();
        page.runRowAction(row.action);
        QCOMPARE(kit.departments.count(), retry ? before + 1 : before);
    }

    // In the department view one query searches departments and people at the same time. Each half
    // has its own section with its own loading, error and result rows, so one can fail while the
    // other is usable.
    void theCombinedSearch()
    {
        PageKit kit;
        PersonPickerPageModel& page = kit.open(PersonPickerMode::group);
        page.openDepartments();
        kit.departments.answerLast(DirectoryDepartmentPage{});
        page.editSearchText(QStringLiteral("面料"));
        // Both sections show as loading from the first keystroke, before the 300 ms have passed
        // and before any request goes out.
        QCOMPARE(keysOf(page.departmentRows()),
                 (QStringList{"picker-department-search-section", "picker-directory-loading",
                              "picker-people-search-section", "picker-people-search-loading"}));
        QCOMPARE(page.departmentRows()->rows()[0].text, QStringLiteral("部门"));
        QCOMPARE(page.departmentRows()->rows()[1].text, QStringLiteral("正在搜索部门"));
        QCOMPARE(page.departmentRows()->rows()[2].text, QStringLiteral("人员（全企业）"));
        kit.clock.advance(300ms);
        // Both calls fail, each in its own way, and each section must show its own error instead
        // of one for the whole page.
        kit.departments.failLast(IdentityApiException(
            IdentityApiErrorKind::rejected,
            {.directoryCode = directoryCodeText(DirectoryActionErrorCode::directoryUnavailable)}));
        kit.searches.failLast(std::runtime_error("x"));
        QCOMPARE(keysOf(page.departmentRows()),
                 (QStringList{"picker-department-search-section", "picker-directory-error",
                              "picker-people-search-section", "picker-people-search-error"}));
        QCOMPARE(page.departmentRows()->rows()[1].text, QStringLiteral("部门搜索失败"));
        QCOMPARE(page.departmentRows()->rows()[3].actionKey, QStringLiteral("picker-people-search-retry"));

        // The two retries are independent, and neither needs the clock to move: the repeated call
        // is there to be answered at once.
        page.runRowAction(QStringLiteral("retryPeopleSearch"));
        kit.searches.answerLast({pagePerson(3)});
        page.runRowAction(QStringLiteral("retryDirectory"));
        kit.departments.answerLast(DirectoryDepartmentPage{
            .departments = {pageDepartment(QStringLiteral("d-9"), {QStringLiteral("面料二部")})}});
        QCOMPARE(keysOf(page.departmentRows()),
                 (QStringList{"picker-department-search-section", "picker-department:d-9",
                              "picker-people-search-section", "picker-person:staff:3"}));

        // Nothing anywhere: one state only.
        kit.search(QStringLiteral("无"));
        kit.departments.answerLast(DirectoryDepartmentPage{});
        kit.searches.answerLast({});
        // With both halves empty the section headings go as well. Two headings with two empty
        // notes would say the same thing twice.
        QCOMPARE(keysOf(page.departmentRows()), QStringList{"picker-combined-search-empty"});
        QCOMPARE(page.departmentRows()->rows()[0].text, QStringLiteral("没有匹配的部门或员工"));

        // A query the directory refuses.
        kit.search(QString(129, QChar(0x9762)));
        kit.searches.answerLast({});
        QCOMPARE(keysOf(page.departmentRows()),
                 (QStringList{"picker-department-search-section", "picker-directory-error",
                              "picker-people-search-section", "picker-people-search-empty"}));
        QVERIFY(page.departmentRows()->rows()[1].actionKey.isEmpty());
    }

    // One case for each way in which resolving a selection can fail. The text states the total
    // only if the error carries one, so the too-large code appears both with 73 and with no
    // number.
    void resolveBanners_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("retry");
        QTest::newRow("too large, 73") << int(DirectoryActionErrorCode::selectionTooLarge)
                                       << std::optional<qint64>(73) << "picker-resolve-too-large"
                                       << "所选部门共 73 人，超过 50 人，本次未截断，无法提交"
                                       << "error" << false;
        QTest::newRow("too large") << int(DirectoryActionErrorCode::selectionTooLarge)
                                   << std::optional<qint64>() << "picker-resolve-too-large"
                                   << "所选部门超过 50 人，本次未截断，无法提交"
                                   << "error" << false;
        // An empty result is shown in the info style, because nothing has broken; the departments
        // chosen simply hold nobody who can be picked.
        QTest::newRow("empty") << int(DirectoryActionErrorCode::emptySelection) << std::optional<qint64>()
                               << "picker-resolve-error"
                               << "所选部门暂无可选人员"
                               << "info" << false;
        QTest::newRow("unavailable") << int(DirectoryActionErrorCode::directoryUnavailable)
                                     << std::optional<qint64>() << "picker-resolve-error"
                                     << "成员解析失败，已保留现有选择"
                                     << "error" << true;
    }
    void resolveBanners()
    {
        QFETCH(int, code);
        QFETCH(std::optional<qint64>, total);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, style);
        QFETCH(bool, retry);
        PageKit kit;
        PersonPickerPageModel& page = kit.open(PersonPickerMode::group);
        // Goes through the session directly, as no list holds this person in the test.
        page.session()->tapPerson(pagePerson(5));
        // A changed selection is resolved 150 ms later; without this step there would be no call
        // to fail.
        kit.clock.advance(150ms);
        kit.resolves.failLast(IdentityApiException(
            IdentityApiErrorKind::rejected,
            {.directoryCode = directoryCodeText(DirectoryActionErrorCode(code)), .uniqueTotal = total}));
        QCOMPARE(page.bannerKey(), key);
        QCOMPARE(page.bannerText(), text);
        QCOMPARE(page.bannerStyle(), style);
        QCOMPARE(page.bannerRetry(), retry);
        // A group must not be created from a selection that has not been resolved, whatever the
        // reason for the failure.
        QVERIFY(!page.canCreateGroup());
        // Called in all four cases, including those whose banner offers no retry, so the way back
        // to a usable page is checked for each code. The new attempt waits its 150 ms again.
        page.retryResolve();
        QCOMPARE(page.bannerKey(), QStringLiteral("picker-resolve-loading"));
        kit.clock.advance(150ms);
        kit.resolves.answerLast(pageMembers({5}));
        QCOMPARE(page.bannerText(), QString());
        QVERIFY(page.canCreateGroup());
    }

    // When only some members could be added, those who failed stay selected, each with its code,
    // and the others leave the list.
    void failureCodesShowInTheSelectedPane()
    {
        PageKit kit;
        PersonPickerPageModel& page = kit.open(PersonPickerMode::managementAdd);
        page.session()->tapPerson(pagePerson(3));
        page.session()->tapPerson(pagePerson(4));
        // Both taps fall inside one delay, so a single resolve answers for the two of them.
        kit.clock.advance(150ms);
        kit.resolves.answerLast(pageMembers({3, 4}));
        page.submitMembers();
        // staff:3 has gone through and is dropped. Only staff:4 is named as failed and stays,
        // ready to be tried again or removed.
        kit.submits.answerLast({.finalized = true,
                                .failures = {PersonPickerSubmissionFailure::create(
                                    QStringLiteral("staff:4"), QStringLiteral("NOT_ALLOWED"))}});
        QCOMPARE(keysOf(page.selectedRows()), QStringList{"picker-selected-person:staff:4"});
        QCOMPARE(page.selectedRows()->rows().front().failureCode, QStringLiteral("NOT_ALLOWED"));
        QCOMPARE(page.selectedRows()->rows().front().accessibleName, QStringLiteral("移除同事4"));
        QCOMPARE(page.errorText(), QStringLiteral("部分成员添加失败，请重试"));
        // Removing the last failed member also clears the error text, which would otherwise speak
        // of people no longer shown.
        page.removeSelected(QStringLiteral("staff:4"));
        QCOMPARE(page.selectedCount(), 0);
        QCOMPARE(page.errorText(), QString());
    }

    // Covers the agent list inside the picker, from loading through a failure to a choice that
    // opens a chat.
    void agentRows()
    {
        PageKit kit;
        PersonPickerPageModel& page = kit.open(PersonPickerMode::direct);
        AgentPickerModel* agents = page.agents();
        QAbstractItemModelTester tester(agents);
        page.openAgents();
        QVERIFY(page.agentView());
        QCOMPARE(page.title(), QStringLiteral("选择 Shared Agent"));
        QCOMPARE(agents->content(), QStringLiteral("loading"));
        kit.agentPages.failLast(std::runtime_error("x"));
        QCOMPARE(agents->content(), QStringLiteral("error"));
        agents->reload();
        // The page brings one agent and a cursor. The cursor is what makes hasMore() true, not the
        // number of agents.
        kit.agentPages.answerLast(ImAgentPage{.agents = {ImAgent{.agentId = QStringLiteral("a1"),
                                                                 .displayName = QStringLiteral("面料助手"),
                                                                 .runtimeKind = QStringLiteral("connector"),
                                                                 .shared = true}},
                                              .nextCursor = QStringLiteral("c2")});
        QCOMPARE(agents->content(), QStringLiteral("list"));
        QCOMPARE(agents->count(), 1);
        QVERIFY(agents->hasMore());
        const QModelIndex first = agents->index(0);
        QCOMPARE(agents->data(first, AgentPickerModel::KeyRole).toString(),
                 QStringLiteral("shared-agent:a1"));
        QCOMPARE(agents->data(first, AgentPickerModel::RuntimeLabelRole).toString(),
                 QStringLiteral("Praxen · Shared"));
        agents->choose(0);
        QVERIFY(page.busy());
        QVERIFY(!agents->isEnabled());
        // A second tap while the first choice is still running must be ignored, or two chats would
        // be opened. The call count of 1 below proves it.
        agents->choose(0);
        QCOMPARE(kit.agentChats.count(), 1);
        kit.agentChats.answerLast(QStringLiteral("room-a1"));
        QVERIFY(page.closed());
        QCOMPARE(page.session()->closedWith(), QStringLiteral("room-a1"));
    }

    // This page adds an agent instead of opening a chat. While adding is under way it cannot be
    // left; after a failure it becomes usable again and can be closed.
    void theAddAgentPage()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        ScriptedCalls<ImAgentPage, QString, std::optional<QString>, int> pages;
        ScriptedCalls<bool, ImAgent> adds;
        AgentPickerPageModel page(pages.function(), [&adds](ImAgent agent) -> QCoro::Task<> {
            // The scripted call returns a Task<bool> but the page wants a Task<>, so this small
            // coroutine awaits one inside the other and passes an exception on. The task comes in
            // as a parameter because parameters live in the coroutine's frame, whereas captures
            // would die with the temporary lambda.
            return [](QCoro::Task<bool> add) -> QCoro::Task<> {
                co_await std::move(add);
            }(adds.call(std::move(agent)));
        });
        QSignalSpy closed(&page, &AgentPickerPageModel::closed);
        QCOMPARE(page.title(), QStringLiteral("添加 Agent"));
        pages.answerLast(ImAgentPage{.agents = {ImAgent{.agentId = QStringLiteral("a1"), .shared = true}}});
        page.agents()->choose(0);
        QVERIFY(page.adding());
        // The add has not been answered yet, so going back does nothing and no closed signal may
        // appear.
        page.back();
        QCOMPARE(closed.size(), 0);
        adds.failLast(ImApiException(ImErrorKind::capabilityDenied));
        QCOMPARE(page.errorText(), QStringLiteral("当前账号无权添加 Agent"));
        QVERIFY(page.agents()->isEnabled());
        page.back();
        QCOMPARE(closed.size(), 1);
    }

    // The first picker stays open while a second is asked for. The second request ends at once
    // without a result and leaves the first alone.
    void thePresenterHoldsOnePickerAtATime()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        PickerScripts scripts;
        PersonPickerPresenter presenter;
        QSignalSpy currentChanges(&presenter, &PersonPickerPresenter::currentChanged);
        // The outer optional says whether show() has returned, the inner one what it returned. A
        // picker closed without a choice is therefore an outer value holding nullopt, which
        // differs from one still open.
        std::optional<std::optional<QString>> first;
        // Has no captures and takes pointers, so the coroutine does not depend on the lambda
        // object. The things pointed at must outlive it, as the locals of this test do.
        auto show = [](PersonPickerPresenter* shown, PickerScripts* with,
                       std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
            *out = co_await shown->show(PersonPickerOptions{.mode = PersonPickerMode::group},
                                        with->pickerSources(false, false, false));
        };
        guardedStart(show(&presenter, &scripts, &first));
        QVERIFY(presenter.current());
        QCOMPARE(presenter.current()->mode(), QStringLiteral("group"));
        std::optional<std::optional<QString>> second;
        guardedStart(show(&presenter, &scripts, &second));
        QVERIFY(second.has_value());
        QCOMPARE(*second, std::nullopt);

        presenter.dismiss();
        // The waiting coroutine goes on only once the pending work has run, so the result is read
        // after settling.
        FakeClock::settle();
        QVERIFY(first.has_value());
        QCOMPARE(*first, std::nullopt);
        QCOMPARE(presenter.current(), nullptr);
        // One change for opening and one for dismissing. The refused second request must not add a
        // third.
        QCOMPARE(currentChanges.size(), 2);
    }

    // Checks how the home screen's description of a picker is split into the options of the page
    // and the operations it may call.
    void homePickersTakeTheSessionsOperations()
    {
        HomePeoplePicker home;
        home.mode = PersonPickerMode::direct;
        home.asDialog = true;
        home.excludedPrincipals = {QStringLiteral("staff:1")};
        home.searchPeople = [](QString) { return readyTask(QList<ImPersonOption>()); };
        // Packs its three arguments into the cursor of its answer, so the test can see from
        // outside that each one arrived unchanged and in the right place.
        home.agentList = [](std::optional<QString> cursor, qint64 limit, QString query) {
            return readyTask(ImAgentPage{.agents = {},
                                         .nextCursor = QStringLiteral("%1|%2|%3")
                                                           .arg(cursor.value_or(QStringLiteral("-")))
                                                           .arg(limit)
                                                           .arg(query)});
        };
        const PersonPickerOptions options = PersonPickerPresenter::optionsOf(home);
        QCOMPARE(options.mode, PersonPickerMode::direct);
        QVERIFY(options.presentAsDialog);
        QCOMPARE(options.excludedPrincipals, QStringList{"staff:1"});
        QVERIFY(options.existingMembers.isEmpty());
        const PersonPickerSources sources = PersonPickerPresenter::sourcesOf(home);
        QVERIFY(sources.searchPeople);
        // Operations the home screen leaves unset must stay empty and not become functions that
        // fail when called, so they can still be tested for.
        QVERIFY(!sources.submitMembers);
        QVERIFY(!sources.searchDepartments);
        const ImAgentPage page = awaitTask(sources.listAgents(QStringLiteral("c"), 20, QStringLiteral("q")));
        QCOMPARE(page.nextCursor, QStringLiteral("c|20|q"));
    }

    // The compose actions do nothing until the inputs say they are available, so a shortcut
    // pressed too early has no effect.
    void theShellsComposeActions()
    {
        DesktopShellInputs inputs;
        QSignalSpy direct(&inputs, &DesktopShellInputs::composeDirectChatRequested);
        QSignalSpy group(&inputs, &DesktopShellInputs::composeGroupChatRequested);
        inputs.composeDirectChat();
        inputs.composeGroupChat();
        QCOMPARE(direct.size() + group.size(), 0);
        DesktopShellInputs::Values values;
        values.composeDirectChatAvailable = true;
        values.composeGroupChatAvailable = true;
        QSignalSpy changed(&inputs, &DesktopShellInputs::changed);
        // Both flags are set in one go, and observers are told once for the whole set of values.
        inputs.setValues(values);
        QCOMPARE(changed.size(), 1);
        QVERIFY(inputs.composeDirectChatAvailable());
        inputs.composeDirectChat();
        inputs.composeGroupChat();
        QCOMPARE(direct.size(), 1);
        QCOMPARE(group.size(), 1);
    }
};

QTEST_MAIN(TestPersonPickerPageModel)
#include "tst_person_picker_page_model.moc"
