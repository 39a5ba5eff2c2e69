/*
 * Projects a person picker session into what a QML page can bind to: rows for the main, department
 * and selected lists, a main-area state, a banner and the text of the department head. The session
 * holds the real state. Each time it signals a change, rebuild() derives the rows and texts again
 * from scratch and then emits changed(). User actions travel back by row index, principal or
 * action name, are checked against the current rows where an index is used, and are handed to the
 * session inside guardedCall. When the session closes, finished() wakes whoever awaits result().
 */
#include "ui/picker/person_picker_page_model.h"

#include "base/platform/guarded_start.h"
#include "records/wire_rules.h"
#include "state/picker/shared_agent_picker.h"

#include <QCoroSignal>
#include <QPointer>

namespace vandrel {

namespace {

// These kinds tell apart the rows of one mixed list. The action methods below compare against them
// too, so a tap on a section or state row is not taken for a person or a department.
const QString kPickerRowPerson = QStringLiteral("person");
const QString kPickerRowSelected = QStringLiteral("selected");
const QString kPickerRowDepartment = QStringLiteral("department");
const QString kPickerRowState = QStringLiteral("state");
const QString kPickerRowSection = QStringLiteral("section");

// Builds a row that reports a condition instead of an item. `action` is the name runRowAction()
// dispatches on, and left empty it gives a row with nothing to run; the visible text doubles as
// the accessible name.
PersonPickerRow pickerStateRow(const QString& key, const QString& text, const QString& icon,
                               const QString& action = {}, const QString& actionKey = {})
{
    PersonPickerRow row;
    row.kind = kPickerRowState;
    row.key = key;
    row.text = text;
    row.icon = icon;
    row.action = action;
    row.actionKey = actionKey;
    row.accessibleName = text;
    return row;
}

PersonPickerRow pickerSectionRow(const QString& key, const QString& text)
{
    PersonPickerRow row;
    row.kind = kPickerRowSection;
    row.key = key;
    row.text = text;
    row.accessibleName = text;
    return row;
}

// Both codes, missing sign-in and a department that is absent or not permitted, share one lock row
// in directoryFailureRows(), so the user is not told which of the two happened.
bool isForbiddenDirectoryCode(DirectoryActionErrorCode code)
{
    return code == DirectoryActionErrorCode::authRequired
           || code == DirectoryActionErrorCode::departmentNotFoundOrForbidden;
}

} // namespace

// The three row models and m_agents must exist before the first rebuild(), which writes to all of
// them. That call fills the page from the session's present state without waiting for a signal.
PersonPickerPageModel::PersonPickerPageModel(PersonPickerOptions options, PersonPickerSources sources,
                                             QObject* parent)
    : QObject(parent)
    , m_session(new PersonPickerSession(std::move(options), std::move(sources), this))
    , m_mainRows(new PersonPickerRowModel(this))
    , m_departmentRows(new PersonPickerRowModel(this))
    , m_selectedRows(new PersonPickerRowModel(this))
{
    // The agent callback holds the session weakly, so a choice that arrives after the session is
    // destroyed does nothing.
    const QPointer<PersonPickerSession> session(m_session);
    m_agents = new AgentPickerModel(
        m_session->agentPicker(),
        [session](const ImAgent& agent) {
            if (session)
                session->chooseAgent(agent);
        },
        this);
    connect(m_session, &PersonPickerSession::changed, this, &PersonPickerPageModel::rebuild);
    // Closing does not rebuild, so the rows keep their last content. changed() goes first, which
    // lets bindings see the closed state before finished() resumes a waiting result().
    connect(m_session, &PersonPickerSession::closed, this, [this]() {
        Q_EMIT changed();
        Q_EMIT finished();
    });
    rebuild();
}

PersonPickerPageModel::~PersonPickerPageModel() = default;

// Waits for the session to close and gives its outcome. An already closed session is answered at
// once, since its finished() has been sent and waiting for it again would not end. The page can be
// destroyed during the wait, so `self` is checked before any member is touched, and a destroyed
// page yields nullopt.
QCoro::Task<std::optional<QString>> PersonPickerPageModel::result()
{
    const QPointer<PersonPickerPageModel> self(this);
    if (!m_session->isClosed())
        co_await qCoro(this, &PersonPickerPageModel::finished);
    if (!self)
        co_return std::nullopt;
    co_return std::optional<QString>(self->m_session->closedWith());
}

QString PersonPickerPageModel::mode() const
{
    switch (m_session->mode()) {
    case PersonPickerMode::direct:
        return QStringLiteral("direct");
    case PersonPickerMode::group:
        return QStringLiteral("group");
    case PersonPickerMode::managementAdd:
        return QStringLiteral("managementAdd");
    }
    return QString();
}

QString PersonPickerPageModel::searchHint() const
{
    return m_session->isDepartmentView() ? QStringLiteral("搜索姓名、手机号或部门")
                                         : QStringLiteral("搜索姓名或手机号");
}

QString PersonPickerPageModel::departmentEntryLine() const
{
    return selectionMode() ? QStringLiteral("从组织架构中选择成员")
                           : QStringLiteral("从组织架构中找人发起单聊");
}

bool PersonPickerPageModel::recentLabelVisible() const
{
    return m_session->hasRecentSource() && m_session->query().isEmpty();
}

// m_mainState doubles as the switch between list and message: rebuildMain() clears it for recent
// people and search results, and leaves "hint" or "spinner" in every other case.
bool PersonPickerPageModel::mainShowsList() const { return m_mainState.isEmpty(); }

// --- Rows ---------------------------------------------------------------------------------------

PersonPickerRow PersonPickerPageModel::personRow(const ImPersonOption& person) const
{
    // Used for recent people, search results and department members alike, so a person looks and
    // behaves the same wherever the row appears. The key depends on the principal alone and does
    // not change with the row's position.
    PersonPickerRow row;
    row.kind = kPickerRowPerson;
    row.key = QStringLiteral("picker-person:") + person.principal;
    row.person = person;
    row.displayName = person.displayName();
    row.department = imTrimmed(person.departmentLabel);
    const bool present = m_session->isPresentMember(person.principal);
    row.note = present ? QStringLiteral("已在群聊") : QString();
    row.picked = m_session->isPicked(person.principal);
    // Someone already in the group is disabled in any mode. Others are disabled only while a
    // selection mode is busy, so outside selection a busy session leaves the row enabled.
    row.disabled = present || (selectionMode() && m_session->isBusy());
    row.checkable = selectionMode();
    row.chevron = !selectionMode() && row.note.isEmpty();
    row.failureCode = m_session->rowFailureCode(person.principal).value_or(QString());
    // The note wins over the picked mark: a present member is read as the name plus "，已在群聊" even
    // if also picked. "，已选择" is added only when there is no note.
    if (!row.note.isEmpty())
        row.accessibleName = row.displayName + QStringLiteral("，") + row.note;
    else
        row.accessibleName = row.picked ? row.displayName + QStringLiteral("，已选择") : row.displayName;
    return row;
}

PersonPickerRow PersonPickerPageModel::departmentRow(const DirectoryDepartment& department) const
{
    PersonPickerRow row;
    row.kind = kPickerRowDepartment;
    row.key = QStringLiteral("picker-department:") + department.departmentId;
    row.directoryDepartment = department;
    // The path is shown in full to tell apart departments of the same name; a path of 总部 and 研发
    // reads "总部 / 研发".
    row.pathText = department.path.join(QStringLiteral(" / "));
    // Entering a department and selecting it are separate controls on one row. That is why the row
    // carries two labels, and why `selectable` is set only in selection mode while entering works
    // in any mode.
    row.selected = m_session->isDepartmentSelected(department.departmentId);
    row.selectable = selectionMode();
    row.disabled = m_session->isBusy();
    // The select button's label; the row's own is "进入" and the name.
    row.text = (row.selected ? QStringLiteral("取消选择") : QStringLiteral("选择")) + QStringLiteral("部门")
               + department.name;
    row.accessibleName = QStringLiteral("进入") + department.name;
    return row;
}

// Gives the single row that stands for a failed department load or search. The caller must already
// know that the directory exists, as it is dereferenced here unchecked; rebuildDepartments()
// returns early when it is null. `search` changes only the wording of the general error, not the
// action or the forbidden text.
QList<PersonPickerRow> PersonPickerPageModel::directoryFailureRows(bool search) const
{
    const PersonPickerDirectoryController* directory = m_session->directory();
    // The error may be absent even though the phase is failed. A default-constructed one then
    // decides the wording and whether a retry is offered.
    const PersonPickerSafeDirectoryError error =
        directory->directoryError().value_or(PersonPickerSafeDirectoryError{});
    const QString action =
        isRetryableDirectoryCode(error.code) ? QStringLiteral("retryDirectory") : QString();
    // The button's key follows the action, so a code that cannot be retried gets neither and the
    // row shows no button.
    const QString actionKey = action.isEmpty() ? QString() : QStringLiteral("picker-directory-retry");
    if (isForbiddenDirectoryCode(error.code))
        return {pickerStateRow(QStringLiteral("picker-directory-forbidden"),
                               QStringLiteral("无权限访问该部门目录"), QStringLiteral("lock"), action,
                               actionKey)};
    return {pickerStateRow(QStringLiteral("picker-directory-error"),
                           search ? QStringLiteral("部门搜索失败") : QStringLiteral("部门目录加载失败"),
                           QStringLiteral("error"), action, actionKey)};
}

// Recomputes everything from the session rather than patching what moved. changed() must stay
// last: the view reads the main state, banner and head when it arrives, and an earlier signal
// would show it a mix of old and new values.
void PersonPickerPageModel::rebuild()
{
    rebuildMain();
    rebuildDepartments();
    rebuildSelection();
    m_agents->setEnabled(!m_session->isBusy());
    Q_EMIT changed();
}

void PersonPickerPageModel::rebuildMain()
{
    QList<PersonPickerRow> rows;
    // Starts from a plain hint with no text, icon or retry, and each case below overrides what it
    // needs. Without this reset, a retry button from a failed search would survive into the next
    // state. m_mainKey is not reset here, so every case has to set or clear it.
    m_mainState = QStringLiteral("hint");
    m_mainIcon.clear();
    m_mainRetry = false;
    m_mainText.clear();
    switch (m_session->mainContent()) {
    case PersonPickerMainContent::submitLoading:
        m_mainState = QStringLiteral("spinner");
        m_mainKey = QStringLiteral("picker-submit-loading");
        break;
    case PersonPickerMainContent::recentPeople:
        for (const ImPersonOption& person : m_session->recentPeople())
            rows.append(personRow(person));
        m_mainState.clear();
        m_mainKey.clear();
        break;
    case PersonPickerMainContent::recentFailed:
        m_mainKey = QStringLiteral("picker-error");
        m_mainText = QStringLiteral("最近联系人加载失败，请稍后重试");
        m_mainIcon = QStringLiteral("error");
        // Set only for the two failures that retryMain() knows how to repeat. A new case that
        // turns this on needs a matching branch there.
        m_mainRetry = true;
        break;
    case PersonPickerMainContent::recentLoading:
        m_mainState = QStringLiteral("spinner");
        m_mainKey = QStringLiteral("picker-browse-loading");
        break;
    case PersonPickerMainContent::recentEmpty:
        m_mainKey = QStringLiteral("picker-empty");
        m_mainText = QStringLiteral("暂无最近聊天人，可搜索其他员工");
        m_mainIcon = QStringLiteral("people");
        break;
    case PersonPickerMainContent::searchFailed:
        m_mainKey = QStringLiteral("picker-error");
        m_mainText = QStringLiteral("搜索失败，请稍后重试");
        m_mainIcon = QStringLiteral("error");
        m_mainRetry = true;
        break;
    case PersonPickerMainContent::prompt:
        m_mainKey = QStringLiteral("picker-empty");
        m_mainText = QStringLiteral("输入姓名或手机号查找内部员工");
        m_mainIcon = QStringLiteral("search");
        break;
    case PersonPickerMainContent::searchResults:
        for (const ImPersonOption& person : m_session->searchResults())
            rows.append(personRow(person));
        m_mainState.clear();
        m_mainKey.clear();
        break;
    case PersonPickerMainContent::noResults:
        m_mainKey = QStringLiteral("picker-empty");
        m_mainText = QStringLiteral("没有找到匹配的员工");
        m_mainIcon = QStringLiteral("search");
        break;
    }
    // Runs for every case, so a hint or spinner also empties the rows left from an earlier list.
    m_mainRows->setRows(std::move(rows));
}

// Fills the department list in one of three ways: nothing outside the department view, a combined
// search of departments and people when there is a query, or else the current department's
// children followed by its direct members.
void PersonPickerPageModel::rebuildDepartments()
{
    const PersonPickerDirectoryController* directory = m_session->directory();
    if (!directory || !m_session->isDepartmentView()) {
        m_departmentRows->setRows({});
        return;
    }
    const QList<DirectoryDepartment> listed =
        directory->departmentPage() ? directory->departmentPage()->departments : QList<DirectoryDepartment>();
    QList<PersonPickerRow> rows;
    if (!m_session->query().isEmpty()) {
        // The combined search: departments and people of the whole company.
        const bool pending = m_session->isSearchDebouncePending();
        const bool rejected = m_session->isDepartmentQueryRejected();
        // The phase counts only once the debounce has run out and the query was accepted; until
        // then it does not speak for the text now in the field. A failed people search is likewise
        // not settled, so neither half can pass as empty by mistake.
        const bool departmentsSettled =
            !pending && !rejected && directory->directoryPhase() == PersonPickerDirectoryPhase::ready;
        const bool peopleSettled = m_session->isSearchDone() && !m_session->hasSearchFailed();
        // One shared empty row replaces both sections only when both searches have finished with
        // nothing. With no departments and 3 people, the sections stay: the first holds "没有匹配的部门"
        // and the second the 3 person rows.
        if (departmentsSettled && listed.isEmpty() && peopleSettled && m_session->searchResults().isEmpty()) {
            rows.append(pickerStateRow(QStringLiteral("picker-combined-search-empty"),
                                       QStringLiteral("没有匹配的部门或员工"), QStringLiteral("search")));
            m_departmentRows->setRows(std::move(rows));
            return;
        }
        rows.append(
            pickerSectionRow(QStringLiteral("picker-department-search-section"), QStringLiteral("部门")));
        const PersonPickerRow searchingDepartments =
            pickerStateRow(QStringLiteral("picker-directory-loading"), QStringLiteral("正在搜索部门"),
                           QStringLiteral("spinner"));
        // The order matters: a pending or rejected query is tested before the directory phase,
        // which may still be ready from an earlier result. Otherwise old departments would be
        // listed under the new text.
        if (pending) {
            rows.append(searchingDepartments);
        } else if (rejected) {
            // Unlike a failed search, a rejected query gets no action, so its row has no retry
            // button.
            rows.append(pickerStateRow(QStringLiteral("picker-directory-error"),
                                       QStringLiteral("部门搜索失败"), QStringLiteral("error")));
        } else if (directory->directoryPhase() == PersonPickerDirectoryPhase::failed) {
            rows.append(directoryFailureRows(true));
        } else if (directory->directoryPhase() == PersonPickerDirectoryPhase::loading) {
            rows.append(searchingDepartments);
        } else if (listed.isEmpty()) {
            rows.append(pickerStateRow(QStringLiteral("picker-directory-empty"),
                                       QStringLiteral("没有匹配的部门"), QStringLiteral("info")));
        } else {
            for (const DirectoryDepartment& department : listed)
                rows.append(departmentRow(department));
        }
        rows.append(pickerSectionRow(QStringLiteral("picker-people-search-section"),
                                     QStringLiteral("人员（全企业）")));
        // The same debounce holds back both halves, so people show as loading even before their
        // search has started.
        if (pending || m_session->isSearching()) {
            rows.append(pickerStateRow(QStringLiteral("picker-people-search-loading"),
                                       QStringLiteral("正在搜索员工"), QStringLiteral("spinner")));
        } else if (m_session->hasSearchFailed()) {
            rows.append(pickerStateRow(QStringLiteral("picker-people-search-error"),
                                       QStringLiteral("人员搜索失败"), QStringLiteral("error"),
                                       QStringLiteral("retryPeopleSearch"),
                                       QStringLiteral("picker-people-search-retry")));
        } else if (m_session->searchResults().isEmpty()) {
            rows.append(pickerStateRow(QStringLiteral("picker-people-search-empty"),
                                       QStringLiteral("没有匹配的员工"), QStringLiteral("info")));
        } else {
            for (const ImPersonOption& person : m_session->searchResults())
                rows.append(personRow(person));
        }
        m_departmentRows->setRows(std::move(rows));
        return;
    }
    switch (directory->directoryPhase()) {
    case PersonPickerDirectoryPhase::loading:
        rows.append(pickerStateRow(QStringLiteral("picker-directory-loading"),
                                   QStringLiteral("正在加载组织通讯录"), QStringLiteral("spinner")));
        break;
    case PersonPickerDirectoryPhase::failed:
        rows.append(directoryFailureRows(false));
        break;
    // An idle directory is treated as a ready one: whatever page is held gets listed, and with no
    // page `listed` is empty and adds no rows.
    case PersonPickerDirectoryPhase::idle:
    case PersonPickerDirectoryPhase::ready:
        for (const DirectoryDepartment& department : listed)
            rows.append(departmentRow(department));
        break;
    }
    // Members belong to an opened department, so the top level lists departments only. This part
    // follows the department rows whatever their phase, so a failed department load can still be
    // followed by members.
    if (!m_session->openedDepartments().isEmpty()) {
        if (m_session->areMembersLoading()) {
            rows.append(pickerStateRow(QStringLiteral("picker-dept-members-loading"),
                                       QStringLiteral("正在加载部门成员"), QStringLiteral("spinner")));
        } else if (m_session->membersTotal()) {
            // Here a total being present at all means the members are not listed. With a total of
            // 73 the row reads "共 73 人" and points to sub-departments or search instead.
            rows.append(pickerStateRow(QStringLiteral("picker-dept-members-too-large"),
                                       QStringLiteral("该部门直属成员共 %1 人，超过 50 人，暂不支持逐个浏览；"
                                                      "请钻入子部门或使用搜索找人")
                                           .arg(*m_session->membersTotal()),
                                       QStringLiteral("info")));
        } else if (m_session->haveMembersFailed()) {
            rows.append(pickerStateRow(QStringLiteral("picker-dept-members-error"),
                                       QStringLiteral("部门成员加载失败"), QStringLiteral("error"),
                                       QStringLiteral("retryMembers"),
                                       QStringLiteral("picker-directory-retry")));
        } else {
            for (const ImPersonOption& person : m_session->departmentMembers())
                rows.append(personRow(person));
        }
    }
    // Reached with no rows only when there are no child departments, no loading or failure row and
    // no members. The view then gets one explanation rather than a blank list.
    if (rows.isEmpty())
        rows.append(pickerStateRow(QStringLiteral("picker-directory-empty"),
                                   QStringLiteral("当前部门暂无下级部门或成员"), QStringLiteral("info")));
    m_departmentRows->setRows(std::move(rows));
}

// Rebuilds the selected people and the banner about resolving chosen departments into people. The
// two are independent: the banner can report a failure while the selected rows stay as they are.
void PersonPickerPageModel::rebuildSelection()
{
    QList<PersonPickerRow> rows;
    for (const ImPersonOption& person : m_session->selectedPeople()) {
        PersonPickerRow row;
        row.kind = kPickerRowSelected;
        row.key = QStringLiteral("picker-selected-person:") + person.principal;
        row.person = person;
        row.displayName = person.displayName();
        row.department = imTrimmed(person.departmentLabel);
        row.failureCode = m_session->paneFailureCode(person.principal).value_or(QString());
        row.disabled = m_session->isBusy();
        // The accessible name is worded as the action, "移除" and the name, because this row is
        // there to take the person out again.
        row.accessibleName = QStringLiteral("移除") + row.displayName;
        rows.append(std::move(row));
    }
    m_selectedRows->setRows(std::move(rows));

    // Cleared before the early return below, so a banner from an earlier phase does not linger
    // when there is no directory or no selection mode.
    m_bannerText.clear();
    m_bannerStyle.clear();
    m_bannerKey.clear();
    m_bannerRetry = false;
    const PersonPickerDirectoryController* directory = m_session->directory();
    if (!directory || !selectionMode())
        return;
    switch (directory->resolvePhase()) {
    // A resolve that is only scheduled already shows the spinner, so the banner does not flicker
    // between the two phases.
    case PersonPickerResolvePhase::scheduled:
    case PersonPickerResolvePhase::resolving:
        m_bannerText = QStringLiteral("正在解析部门成员，现有选择已保留");
        m_bannerStyle = QStringLiteral("spinner");
        m_bannerKey = QStringLiteral("picker-resolve-loading");
        break;
    case PersonPickerResolvePhase::tooLarge: {
        // The total is optional twice over: there may be no error object, or one without a count.
        // A total of 64 gives "共 64 人"; without one the text states only that the limit is
        // exceeded.
        const std::optional<qint64> total =
            directory->resolveError() ? directory->resolveError()->uniqueTotal : std::nullopt;
        m_bannerText = total
                           ? QStringLiteral("所选部门共 %1 人，超过 50 人，本次未截断，无法提交").arg(*total)
                           : QStringLiteral("所选部门超过 50 人，本次未截断，无法提交");
        m_bannerStyle = QStringLiteral("error");
        m_bannerKey = QStringLiteral("picker-resolve-too-large");
        break;
    }
    case PersonPickerResolvePhase::failed:
        m_bannerKey = QStringLiteral("picker-resolve-error");
        // Departments without anyone to choose arrive as a failure but are shown as information
        // with no retry. Other failures, including one with no error object, offer the retry.
        if (directory->resolveError()
            && directory->resolveError()->code == DirectoryActionErrorCode::emptySelection) {
            m_bannerText = QStringLiteral("所选部门暂无可选人员");
            m_bannerStyle = QStringLiteral("info");
        } else {
            m_bannerText = QStringLiteral("成员解析失败，已保留现有选择");
            m_bannerStyle = QStringLiteral("error");
            m_bannerRetry = true;
        }
        break;
    case PersonPickerResolvePhase::idle:
    case PersonPickerResolvePhase::ready:
        break;
    }
}

// --- The department view's head ---------------------------------------------------------------

QStringList PersonPickerPageModel::breadcrumbs() const
{
    // The root crumb is always present, so two opened departments give three crumbs, and a crumb's
    // index equals the number of departments opened at that level.
    QStringList crumbs{QStringLiteral("通讯录")};
    for (const DirectoryDepartment& department : m_session->openedDepartments())
        crumbs.append(department.name);
    return crumbs;
}

bool PersonPickerPageModel::selectAllVisible() const
{
    // Selecting all acts on the department opened last, so it needs one to be open. A query hides
    // it because the list then shows matches from the whole company, not that department's
    // content.
    return selectionMode() && m_session->query().isEmpty() && !m_session->openedDepartments().isEmpty();
}

bool PersonPickerPageModel::selectAllSelected() const
{
    // The emptiness check must come first, since last() may not be called on an empty list.
    return !m_session->openedDepartments().isEmpty()
           && m_session->isDepartmentSelected(m_session->openedDepartments().last().departmentId);
}

QString PersonPickerPageModel::selectAllNote() const
{
    // The note depends on the loaded page: without a directory or a page there is no note, the
    // same as for a department without children.
    const PersonPickerDirectoryController* directory = m_session->directory();
    const bool hasSubDepartments =
        directory && directory->departmentPage() && !directory->departmentPage()->departments.isEmpty();
    return hasSubDepartments ? QStringLiteral("含全部子部门") : QString();
}

QString PersonPickerPageModel::selectAllAccessibleName() const
{
    if (m_session->openedDepartments().isEmpty())
        return QString();
    return (selectAllSelected() ? QStringLiteral("取消全选") : QStringLiteral("全选"))
           + m_session->openedDepartments().last().name + QStringLiteral("，含全部子部门");
}

// --- Actions ------------------------------------------------------------------------------------

void PersonPickerPageModel::firstFrameShown()
{
    guardedCall([this]() { m_session->firstFrameShown(); }, "picker.first-frame");
}

void PersonPickerPageModel::watchFirstFrame(QQuickWindow* window)
{
    // Without a window there is no frame to wait for, and a closed session has no use for one.
    if (!window || m_session->isClosed())
        return;
    // The frame is swapped on the render thread; the call comes back to this one.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, connection]() {
            // The slot has to disconnect itself, but its handle exists only after connect()
            // returns. The shared pointer lets the lambda hold the handle before it is filled in
            // and keeps it alive after this method ends. Without the disconnect, each later frame
            // would report again.
            disconnect(*connection);
            firstFrameShown();
        },
        Qt::QueuedConnection);
}

void PersonPickerPageModel::editSearchText(const QString& text)
{
    guardedCall(
        [&]() {
            // Text equal to the session's own is dropped, so a field that merely echoes the
            // model's value back does not count as an edit. editGroupTitle() does the same.
            if (text != m_session->searchText())
                m_session->editSearchText(text);
        },
        "picker.search-text");
}

void PersonPickerPageModel::editGroupTitle(const QString& title)
{
    guardedCall(
        [&]() {
            if (title != m_session->groupTitle())
                m_session->editGroupTitle(title);
        },
        "picker.group-title");
}

void PersonPickerPageModel::retryMain()
{
    guardedCall(
        [&]() {
            // Decides by the session's content at the time of the tap, not by m_mainRetry. If the
            // failure has already given way to something else, the tap does nothing.
            switch (m_session->mainContent()) {
            case PersonPickerMainContent::recentFailed:
                m_session->retryRecent();
                break;
            case PersonPickerMainContent::searchFailed:
                m_session->retrySearch();
                break;
            default:
                break;
            }
        },
        "picker.retry");
}

// Maps the list names used by the view to the row models. An unknown name gives null, which
// activatePerson() treats like a row that does not exist.
const PersonPickerRowModel* PersonPickerPageModel::listNamed(const QString& list) const
{
    if (list == QLatin1String("main"))
        return m_mainRows;
    if (list == QLatin1String("department"))
        return m_departmentRows;
    if (list == QLatin1String("selected"))
        return m_selectedRows;
    return nullptr;
}

void PersonPickerPageModel::activatePerson(const QString& list, int row)
{
    guardedCall(
        [&]() {
            const PersonPickerRowModel* rows = listNamed(list);
            const PersonPickerRow* entry = rows ? rows->rowAt(row) : nullptr;
            // The index comes from the view and may be stale or point at a section, state or
            // department row. Rows of the "selected" list have their own kind and stop here too;
            // they are removed by principal through removeSelected().
            if (!entry || entry->kind != kPickerRowPerson || entry->disabled)
                return;
            // The rows are rebuilt while the tap is handled: it works on a copy.
            const ImPersonOption person = entry->person;
            m_session->tapPerson(person);
        },
        "picker.person");
}

void PersonPickerPageModel::removeSelected(const QString& principal)
{
    guardedCall([&]() { m_session->removePerson(principal); }, "picker.remove");
}

void PersonPickerPageModel::openDepartment(int row)
{
    guardedCall(
        [&]() {
            // The index counts every row, not just departments. In a combined search row 0 is the
            // section heading, so the first department is row 1; while browsing it is row 0.
            const PersonPickerRow* entry = m_departmentRows->rowAt(row);
            if (!entry || entry->kind != kPickerRowDepartment)
                return;
            // Copied for the same reason as in activatePerson(): drilling in can rebuild the rows
            // and invalidate `entry`.
            const DirectoryDepartment department = entry->directoryDepartment;
            m_session->drillIntoDepartment(department);
        },
        "picker.open-department");
}

void PersonPickerPageModel::toggleDepartment(int row)
{
    guardedCall(
        [&]() {
            const PersonPickerRow* entry = m_departmentRows->rowAt(row);
            if (!entry || entry->kind != kPickerRowDepartment)
                return;
            const DirectoryDepartment department = entry->directoryDepartment;
            m_session->toggleDepartmentSelection(department);
        },
        "picker.toggle-department");
}

void PersonPickerPageModel::runRowAction(const QString& action)
{
    guardedCall(
        [&]() {
            // These names must match the ones given to pickerStateRow(); an empty or unknown name
            // runs nothing. "retryDirectory" serves both a failed browse and a failed department
            // search, since directoryFailureRows() builds the row for both.
            if (action == QLatin1String("retryDirectory"))
                m_session->retryDepartmentSearch();
            else if (action == QLatin1String("retryMembers"))
                m_session->loadDeptMembers();
            else if (action == QLatin1String("retryPeopleSearch"))
                m_session->retrySearch();
        },
        "picker.row-action");
}

void PersonPickerPageModel::jumpToDepth(int depth)
{
    guardedCall([&]() { m_session->jumpToDepartmentDepth(depth); }, "picker.breadcrumb");
}

void PersonPickerPageModel::toggleSelectAll()
{
    guardedCall([this]() { m_session->toggleOpenedDepartment(); }, "picker.select-all");
}

void PersonPickerPageModel::openDepartments()
{
    guardedCall([this]() { m_session->enterDepartmentDrill(); }, "picker.departments");
}

void PersonPickerPageModel::openAgents()
{
    guardedCall([this]() { m_session->openAgentView(); }, "picker.agents");
}

void PersonPickerPageModel::createGroup()
{
    guardedCall([this]() { m_session->createGroup(); }, "picker.create-group");
}

void PersonPickerPageModel::submitMembers()
{
    guardedCall([this]() { m_session->submitSelectedMembers(); }, "picker.submit");
}

void PersonPickerPageModel::retryResolve()
{
    guardedCall([this]() { m_session->retryResolve(); }, "picker.retry-resolve");
}

void PersonPickerPageModel::back()
{
    guardedCall([this]() { m_session->headerBack(); }, "picker.back");
}

void PersonPickerPageModel::close()
{
    guardedCall([this]() { m_session->headerClose(); }, "picker.close");
}

bool PersonPickerPageModel::systemBack()
{
    // guardedCall gives an optional here, and when it holds no value the answer is false.
    return guardedCall([this]() { return m_session->systemBack(); }, "picker.system-back").value_or(false);
}

} // namespace vandrel
