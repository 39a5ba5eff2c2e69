#pragma once

#include "records/identity/directory_records.h"
#include "records/im/im_agent_records.h"
#include "state/picker/person_picker_directory_controller.h"
#include "state/picker/person_picker_records.h"
#include "state/picker/shared_agent_picker.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class Timer;

// What a people picker is handed by its caller: it makes no server call of its own.
struct PersonPickerSources {
    // The people search; required.
    std::function<QCoro::Task<QList<ImPersonOption>>(QString query)> searchPeople;
    // Recent chat partners: (cursor, limit) → a page; only the first page is asked for.
    std::function<QCoro::Task<ImPeoplePage>(std::optional<QString> cursor, int limit)> browseRecentPeople;
    // Direct mode: the room id of a one-to-one chat, or of a chat with a shared agent.
    std::function<QCoro::Task<QString>(ImPersonOption person)> startDirectChat;
    std::function<QCoro::Task<ImAgentPage>(std::optional<QString> cursor, int limit, QString query)>
        listAgents;
    std::function<QCoro::Task<QString>(ImAgent agent)> startAgentChat;
    // Group mode: the room id of the new group.
    std::function<QCoro::Task<QString>(QString title, QList<ImPersonOption> people)> createGroupChat;
    // Member-adding mode.
    std::function<QCoro::Task<PersonPickerSubmissionOutcome>(QList<ImPersonOption> people)> submitMembers;
    // The company directory; with both the picker browses departments and resolves selections.
    PersonPickerDirectoryController::DepartmentSearch searchDepartments;
    PersonPickerDirectoryController::SelectionResolve resolveSelection;
};

struct PersonPickerOptions {
    PersonPickerMode mode = PersonPickerMode::direct;
    // Never offered (the signed-in user).
    QStringList excludedPrincipals;
    // Already in the room (member-adding mode).
    QStringList existingMembers;
    std::chrono::milliseconds searchDebounce{300};
    int memberLimit = 50;
    bool presentAsDialog = false;
    // The directory's request ids; the system's secure source unless given.
    PersonPickerDirectoryController::RandomBytes randomBytes;
};

// What the main view's content shows, first match wins.
enum class PersonPickerMainContent {
    submitLoading, // a start or submission runs
    recentPeople,
    recentFailed,
    recentLoading,
    recentEmpty,
    searchFailed,
    prompt, // nothing typed, or no search finished yet
    searchResults,
    noResults,
};

// The state and the actions of one people picker page: the recent people and the people search,
// the company directory by department, the shared agents (direct mode), the selection and its
// submission. The view shows what this holds and reports the user's actions to it; nothing here
// throws towards the view. The page ends with `close`, once, with the room id an operation
// produced or with none.
//
// Every asynchronous step re-checks that the page is still open and that its request is still
// the current one of its kind (search, recent people, department members) before it touches
// anything.
class PersonPickerSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecentLimit = 50;
    static constexpr int kAgentPageSize = 20;

    static inline const QString kTooManyPeopleError = QStringLiteral("群聊最多选择 50 人");
    static inline const QString kStartChatFailedError = QStringLiteral("发起会话失败，请重试");
    static inline const QString kStartAgentChatFailedError = QStringLiteral("发起 Agent 会话失败，请重试");
    static inline const QString kCreateGroupFailedError = QStringLiteral("创建群聊失败，请重试");
    static inline const QString kSubmitFailedError = QStringLiteral("添加成员失败，请重试");
    static inline const QString kSubmitPendingError = QStringLiteral("正在处理，请稍候后重试");
    static inline const QString kSubmitPartlyFailedError = QStringLiteral("部分成员添加失败，请重试");

    // Makes the directory controller when both directory operations are given (the excluded
    // and present principals that are not canonical staff principals are left out of it, so a
    // stray one cannot keep the picker from opening), and loads the recent people.
    PersonPickerSession(PersonPickerOptions options, PersonPickerSources sources, QObject* parent = nullptr);
    ~PersonPickerSession() override;

    // The page's first frame is on screen: the root department listing is fetched in advance.
    void firstFrameShown();

    // --- The search field and the lists.
    void editSearchText(const QString& text);
    void retrySearch();
    void retryRecent();
    // A tap on a person row: a one-to-one chat (direct mode) or a pick (selection modes).
    void tapPerson(const ImPersonOption& person);
    // The remove action of a selected person's chip or pane row.
    void removePerson(const QString& principal);
    void editGroupTitle(const QString& title);
    void createGroup();
    void submitSelectedMembers();
    void retryResolve();

    // --- Shared agents.
    void openAgentView();
    void chooseAgent(const ImAgent& agent);

    // --- Departments.
    void enterDepartmentDrill();
    void exitDepartmentDrill();
    void departmentBack();
    void jumpToDepartmentDepth(int depth);
    void drillIntoDepartment(const DirectoryDepartment& department);
    void toggleDepartmentSelection(const DirectoryDepartment& department);
    // The select-all row: the opened department.
    void toggleOpenedDepartment();
    void retryDepartmentSearch();
    void loadDeptMembers();
    // The request of a listing (empty query) or of a company-wide search; ArgumentError for a
    // query the directory refuses.
    DirectoryDepartmentSearchRequest departmentRequest(const QString& query) const;

    // --- The header and the system's back request.
    void headerBack();
    void headerClose();
    // True when the request closed the page.
    bool systemBack();
    void close(std::optional<QString> roomId = std::nullopt);

    // --- What the view shows.
    PersonPickerMode mode() const { return m_options.mode; }
    bool isSelectionMode() const { return m_options.mode != PersonPickerMode::direct; }
    bool presentAsDialog() const { return m_options.presentAsDialog; }
    bool isClosed() const { return m_closed; }
    const std::optional<QString>& closedWith() const { return m_closedWith; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    const QString& searchText() const { return m_searchText; }
    QString query() const;
    const QString& groupTitle() const { return m_groupTitle; }
    QString title() const;

    bool hasRecentSource() const { return bool(m_sources.browseRecentPeople); }
    QList<ImPersonOption> recentPeople() const { return m_recent.values(); }
    bool isRecentLoading() const { return m_recentLoading; }
    bool hasRecentFailed() const { return m_recentFailed; }
    bool isRecentLoaded() const { return m_recentLoaded; }
    QList<ImPersonOption> searchResults() const { return m_results.values(); }
    bool isSearching() const { return m_searching; }
    bool hasSearchFailed() const { return m_searchFailed; }
    bool isSearchDone() const { return m_searchDone; }
    bool isDepartmentQueryRejected() const { return m_departmentQueryRejected; }
    // The 300 ms wait of a typed query has not ended yet.
    bool isSearchDebouncePending() const { return !m_searching && !m_searchFailed && !m_searchDone; }
    PersonPickerMainContent mainContent() const;

    PersonPickerDirectoryController* directory() const { return m_directory.get(); }
    bool isDepartmentView() const { return m_departmentView; }
    const QList<DirectoryDepartment>& openedDepartments() const { return m_openedDepartments; }
    const QList<ImPersonOption>& departmentMembers() const { return m_deptMembers; }
    bool areMembersLoading() const { return m_membersLoading; }
    bool haveMembersFailed() const { return m_membersFailed; }
    const std::optional<qint64>& membersTotal() const { return m_membersTotal; }
    bool isDepartmentSelected(const QString& departmentId) const;

    bool isAgentView() const { return m_agentView; }
    bool agentChoiceAvailable() const;
    SharedAgentPicker* agentPicker() const { return m_agentPicker; }

    // The selection (Part of the selection modes).
    QList<ImPersonOption> selectedPeople() const;
    bool isPicked(const QString& principal) const;
    bool isPresentMember(const QString& principal) const;
    // The failure code a person row shows (the page's own), and the one the selected pane shows
    // (the directory's with a controller).
    std::optional<QString> rowFailureCode(const QString& principal) const;
    std::optional<QString> paneFailureCode(const QString& principal) const;
    bool canCreateGroup() const;
    bool directorySelectionReady() const;

Q_SIGNALS:
    // After every change of what the view shows.
    void changed();
    // The page ended (closedWith() tells with what); once.
    void closed();

private:
    void resetSearch();
    void clearSearchText();
    void startSearchTimer(const QString& query);
    void stopSearchTimer();
    QCoro::Task<> runSearch(QString query, bool withDepartments);
    QCoro::Task<> loadRecent();
    QCoro::Task<> startDirect(ImPersonOption person);
    QCoro::Task<> startAgent(ImAgent agent);
    QCoro::Task<> startChat(std::function<QCoro::Task<QString>()> begin, QString failureLog,
                            QString failureText);
    QCoro::Task<> runCreateGroup();
    QCoro::Task<> runSubmitMembers();
    QCoro::Task<> runLoadDeptMembers(quint64 generation, DirectorySelectionRequest request);
    void toggle(const ImPersonOption& person);
    void loadCurrentDepartment();
    void refreshDepartmentView();
    void clearDeptMembers();
    void leaveAgentView();
    void notify();
    // Whether an answer may still change the page.
    bool isOpen() const { return !m_closed; }
    ImPersonOption cleanedOption(const ImPersonOption& person) const;

    PersonPickerOptions m_options;
    PersonPickerSources m_sources;
    QSet<QString> m_excluded;
    QSet<QString> m_existing;
    bool m_closed = false;
    std::optional<QString> m_closedWith;
    bool m_firstFrameSeen = false;

    QString m_searchText;
    QString m_groupTitle;
    std::unique_ptr<Timer> m_searchTimer;
    quint64 m_searchGeneration = 0;
    PickerOrderedMap<ImPersonOption> m_results;
    bool m_searching = false;
    bool m_searchFailed = false;
    bool m_searchDone = false;
    bool m_departmentQueryRejected = false;

    PickerOrderedMap<ImPersonOption> m_recent;
    quint64 m_recentGeneration = 0;
    bool m_recentLoading = false;
    bool m_recentFailed = false;
    bool m_recentLoaded = false;

    PickerOrderedMap<ImPersonOption> m_picked;
    QHash<QString, QString> m_failureCodes;

    std::unique_ptr<PersonPickerDirectoryController> m_directory;
    bool m_departmentView = false;
    QList<DirectoryDepartment> m_openedDepartments;
    QList<ImPersonOption> m_deptMembers;
    bool m_membersLoading = false;
    bool m_membersFailed = false;
    std::optional<qint64> m_membersTotal;
    quint64 m_memberGeneration = 0;

    bool m_busy = false;
    std::optional<QString> m_errorText;
    bool m_agentView = false;
    QPointer<SharedAgentPicker> m_agentPicker;
};

} // namespace vandrel
