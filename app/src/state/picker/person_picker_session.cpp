/*
 * Runs one opening of the people picker, from the first listing to the chat, group or member
 * change it ends in. User actions change the state and call notify(); slow work runs in coroutines
 * that hold a weak pointer to the session and drop their answer once it is gone or closed.
 * Generation counters tell a late answer from the current one. The selection lives in the
 * directory controller when both directory sources are given, otherwise in m_picked, and most
 * selection code branches on that. m_busy blocks further choices while a chat, group or submission
 * is pending, and close() ends everything once.
 */
#include "state/picker/person_picker_session.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/identity/quorlin_identity_api.h"
#include "records/wire_rules.h"
#include "state/picker/shared_agent_picker.h"

#include <algorithm>

namespace vandrel {

namespace {

const QString kPickerLogTag = QStringLiteral("picker");

// Blank entries are dropped, and the rest are trimmed so that they compare equal to the principals
// cleanedOption() produces.
QSet<QString> trimmedSet(const QStringList& principals)
{
    QSet<QString> set;
    for (const QString& principal : principals) {
        const QString trimmed = imTrimmed(principal);
        if (!trimmed.isEmpty())
            set.insert(trimmed);
    }
    return set;
}

// The canonical staff principals of `principals`, in a stable order. A principal that only
// looks like one ("staff:007") would make the directory refuse every request it is part of.
QStringList canonicalStaffOf(const QSet<QString>& principals)
{
    QStringList staff;
    for (const QString& principal : principals) {
        if (isCanonicalStaffPrincipal(principal))
            staff.append(principal);
    }
    // QSet has no fixed iteration order, hence the sort. It compares staff numbers, not text, so
    // "staff:9" comes before "staff:10".
    std::sort(staff.begin(), staff.end(), [](const QString& a, const QString& b) {
        return canonicalStaffId(a).value_or(0) < canonicalStaffId(b).value_or(0);
    });
    return staff;
}

} // namespace

PersonPickerSession::PersonPickerSession(PersonPickerOptions options, PersonPickerSources sources,
                                         QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_sources(std::move(sources))
    , m_excluded(trimmedSet(m_options.excludedPrincipals))
    , m_existing(trimmedSet(m_options.existingMembers))
{
    // Both sources are needed: one lists departments, the other turns a selection into people.
    // With either missing, m_directory stays null and the picker keeps its own pick list.
    if (m_sources.searchDepartments && m_sources.resolveSelection) {
        m_directory = std::make_unique<PersonPickerDirectoryController>(
            m_sources.searchDepartments, canonicalStaffOf(m_excluded | m_existing),
            m_sources.resolveSelection, m_options.randomBytes);
        connect(m_directory.get(), &PersonPickerDirectoryController::changed, this,
                &PersonPickerSession::notify);
    }
    if (agentChoiceAvailable()) {
        const auto listAgents = m_sources.listAgents;
        // The agent picker passes the query first while the source takes it last; this lambda only
        // reorders the arguments. It holds its own copy of the source and so doesn't depend on the
        // session.
        m_agentPicker = new SharedAgentPicker(
            [listAgents](QString query, std::optional<QString> cursor, int limit) {
                return listAgents(std::move(cursor), limit, std::move(query));
            },
            this);
        connect(m_agentPicker, &SharedAgentPicker::changed, this, &PersonPickerSession::notify);
    }
    if (m_sources.browseRecentPeople)
        guardedStart(loadRecent(), "picker.recent");
}

PersonPickerSession::~PersonPickerSession()
{
    if (m_directory) {
        // Disconnects first, so that nothing dispose() emits can reach a session that is already
        // being destroyed. closed() is not emitted on this path.
        m_directory->disconnect(this);
        m_directory->dispose();
    }
}

void PersonPickerSession::notify()
{
    if (!m_closed)
        Q_EMIT changed();
}

// Trims only the principal, since it serves as the key in the result, recent and pick maps and is
// looked up in the trimmed sets. The name is left as it came.
ImPersonOption PersonPickerSession::cleanedOption(const ImPersonOption& person) const
{
    ImPersonOption cleaned = person;
    cleaned.principal = imTrimmed(person.principal);
    return cleaned;
}

void PersonPickerSession::firstFrameShown()
{
    // Later calls do nothing, so the first department listing is requested once, and only after
    // the picker has been drawn.
    if (m_closed || m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    loadCurrentDepartment();
}

QString PersonPickerSession::query() const { return imTrimmed(m_searchText); }

QString PersonPickerSession::title() const
{
    // The open view decides before the mode does, and the department view goes before the agent
    // view.
    if (m_departmentView)
        return QStringLiteral("按部门选择");
    if (m_agentView)
        return QStringLiteral("选择 Shared Agent");
    switch (m_options.mode) {
    case PersonPickerMode::direct:
        return QStringLiteral("发起单聊");
    case PersonPickerMode::group:
        return QStringLiteral("发起群聊");
    case PersonPickerMode::managementAdd:
        return QStringLiteral("添加成员");
    }
    return QString();
}

// --- Search and recent people -------------------------------------------------------------------

void PersonPickerSession::stopSearchTimer()
{
    if (m_searchTimer) {
        m_searchTimer->stop();
        // deleteLater() instead of an immediate delete, because the timer may still be on the call
        // stack; releasing it first leaves m_searchTimer null at once.
        m_searchTimer.release()->deleteLater();
    }
}

void PersonPickerSession::resetSearch()
{
    stopSearchTimer();
    // Makes a search that is still running out of date, so its answer can't fill the results just
    // cleared.
    ++m_searchGeneration;
    m_results.clear();
    m_searching = false;
    m_searchFailed = false;
    m_searchDone = false;
    m_departmentQueryRejected = false;
}

void PersonPickerSession::clearSearchText() { m_searchText.clear(); }

// Each edit drops the pending timer and the old results, then starts a new delay, so only a pause
// in typing leads to a search. Emptying the field inside the department view brings back the
// listing of the opened department and its members.
void PersonPickerSession::editSearchText(const QString& text)
{
    if (m_closed)
        return;
    m_searchText = text;
    const QString typed = query();
    resetSearch();
    if (!typed.isEmpty())
        startSearchTimer(typed);
    else if (m_departmentView)
        refreshDepartmentView();
    notify();
}

void PersonPickerSession::startSearchTimer(const QString& typed)
{
    m_searchTimer = Clock::instance().createTimer();
    m_searchTimer->setSingleShot(true);
    connect(m_searchTimer.get(), &Timer::timeout, this,
            guarded(
                [this, typed]() {
                    // The timer is let go before the search starts. It is still emitting timeout
                    // here, so its deletion has to wait for the event loop.
                    if (m_searchTimer)
                        m_searchTimer.release()->deleteLater();
                    guardedStart(runSearch(typed, true), "picker.search");
                },
                "picker.search-timer"));
    m_searchTimer->start(m_options.searchDebounce);
}

void PersonPickerSession::retrySearch()
{
    // Repeats the people search only, without the delay. The department search has its own retry,
    // and m_departmentQueryRejected keeps its value.
    const QString typed = query();
    if (m_closed || typed.isEmpty())
        return;
    guardedStart(runSearch(typed, false), "picker.search-retry");
}

// Searches people for `typed` and, if asked, departments alongside. The two run separately: a
// refused or failing department search doesn't stop the people search. The parameters are taken by
// value because the coroutine outlives the call that started it.
QCoro::Task<> PersonPickerSession::runSearch(QString typed, bool withDepartments)
{
    if (m_closed)
        co_return;
    // Takes a new number, so an older search still waiting for its answer will be ignored. If
    // search 5 starts before search 4 answers, 4 finds the counter at 5 and returns.
    const quint64 generation = ++m_searchGeneration;
    m_results.clear();
    m_searching = true;
    m_searchFailed = false;
    m_searchDone = false;
    if (withDepartments) {
        m_departmentQueryRejected = false;
        // Inside the department view the query searches the company's departments too.
        if (m_departmentView && m_directory) {
            // Building the request can throw ArgumentError for a text it doesn't accept. That is
            // noted separately from m_searchFailed, and only while this search is still the
            // latest.
            try {
                guardedStart(m_directory->searchDepartments(departmentRequest(typed)),
                             "picker.department-search");
            } catch (const ArgumentError&) {
                if (generation == m_searchGeneration)
                    m_departmentQueryRejected = true;
            }
        }
    }
    notify();

    // The session may be destroyed during the wait, so the source is copied to a local first and
    // everything after co_await goes through `self`.
    const QPointer<PersonPickerSession> self(this);
    const auto search = m_sources.searchPeople;
    std::optional<QList<ImPersonOption>> people;
    try {
        // Thrown inside the try so that a missing source ends up as a failed search, just like an
        // error from the source itself.
        if (!search)
            throw StateError(QStringLiteral("no people search"));
        people = co_await search(typed);
    } catch (...) {
        Log::w(kPickerLogTag,
               QStringLiteral("people search failed error=") + exceptionTypeName(std::current_exception()));
    }
    // The null check must come first, as the other two read members. A stale answer leaves
    // m_searching alone, because that flag now belongs to the newer search.
    if (!self || self->m_closed || generation != self->m_searchGeneration)
        co_return;
    self->m_searching = false;
    self->m_searchDone = true;
    if (!people) {
        self->m_searchFailed = true;
    } else {
        for (const ImPersonOption& person : *people) {
            const ImPersonOption option = self->cleanedOption(person);
            // Present members stay: they show as already in the group.
            if (option.principal.isEmpty() || self->m_excluded.contains(option.principal))
                continue;
            self->m_results.insert(option.principal, option);
        }
    }
    self->notify();
}

void PersonPickerSession::retryRecent() { guardedStart(loadRecent(), "picker.recent-retry"); }

QCoro::Task<> PersonPickerSession::loadRecent()
{
    const auto browse = m_sources.browseRecentPeople;
    // A load that is still running makes this a no-op, so repeated retries don't send several
    // requests.
    if (m_closed || !browse || m_recentLoading)
        co_return;
    const quint64 generation = ++m_recentGeneration;
    m_recentLoading = true;
    m_recentFailed = false;
    notify();

    const QPointer<PersonPickerSession> self(this);
    std::optional<ImPeoplePage> page;
    try {
        ImPeoplePage answer = co_await browse(std::nullopt, kRecentLimit);
        // A page with more items than were asked for is refused as a whole, not cut, and counts as
        // a failed load.
        if (answer.items.size() > kRecentLimit)
            throw StateError(QStringLiteral("invalid people browse page"));
        page = std::move(answer);
    } catch (...) {
        Log::w(kPickerLogTag,
               QStringLiteral("recent people failed error=") + exceptionTypeName(std::current_exception()));
    }
    if (!self || self->m_closed || generation != self->m_recentGeneration)
        co_return;
    self->m_recentLoading = false;
    // Set after a failure too: it means that a load has ended, not that it brought people.
    // m_recentFailed tells the two apart.
    self->m_recentLoaded = true;
    if (!page) {
        // What was listed stays.
        self->m_recentFailed = true;
    } else {
        self->m_recentFailed = false;
        self->m_recent.clear();
        // Present members are left out here, unlike in the search results, where they stay and
        // show as already in the group.
        for (const ImPersonOption& person : page->items) {
            const ImPersonOption option = self->cleanedOption(person);
            if (option.principal.isEmpty() || self->m_excluded.contains(option.principal)
                || self->isPresentMember(option.principal))
                continue;
            self->m_recent.insert(option.principal, option);
        }
    }
    self->notify();
}

// Picks the one thing the main area shows, and the order of the checks is the rule. Submitting
// comes first, then the recent list for an empty query, then the search states.
PersonPickerMainContent PersonPickerSession::mainContent() const
{
    const QString typed = query();
    // Group creation is left out, so its page keeps showing the people while the group is being
    // made.
    if (m_busy && m_options.mode != PersonPickerMode::group)
        return PersonPickerMainContent::submitLoading;
    if (typed.isEmpty() && hasRecentSource()) {
        // People already listed win over a failed or running reload: with ten people shown, a
        // retry that fails still gives recentPeople.
        if (!m_recent.isEmpty())
            return PersonPickerMainContent::recentPeople;
        if (m_recentFailed)
            return PersonPickerMainContent::recentFailed;
        if (!m_recentLoaded || m_recentLoading)
            return PersonPickerMainContent::recentLoading;
        return PersonPickerMainContent::recentEmpty;
    }
    if (!typed.isEmpty() && m_searchFailed)
        return PersonPickerMainContent::searchFailed;
    // Covers an empty query without a recent source, as well as a typed query whose search is
    // still delayed or running.
    if (typed.isEmpty() || !m_searchDone)
        return PersonPickerMainContent::prompt;
    return m_results.isEmpty() ? PersonPickerMainContent::noResults : PersonPickerMainContent::searchResults;
}

// --- People and the selection -------------------------------------------------------------------

bool PersonPickerSession::isPresentMember(const QString& principal) const
{
    // Existing members matter only when adding to a group; in the other modes m_existing has no
    // effect on the rows.
    return m_options.mode == PersonPickerMode::managementAdd && m_existing.contains(principal);
}

void PersonPickerSession::tapPerson(const ImPersonOption& person)
{
    if (m_closed || m_busy)
        return;
    const ImPersonOption option = cleanedOption(person);
    // In direct mode a tap is the final choice and starts the chat at once, so the selection is
    // not touched.
    if (m_options.mode == PersonPickerMode::direct) {
        if (m_sources.startDirectChat)
            guardedStart(startDirect(option), "picker.start-direct");
        return;
    }
    if (isPresentMember(option.principal))
        return;
    toggle(option);
}

QCoro::Task<> PersonPickerSession::startDirect(ImPersonOption person)
{
    // The person is moved out of the lambda when it runs, so `begin` may be called only once. The
    // source is captured by copy and needs nothing from the session.
    return startChat([start = m_sources.startDirectChat,
                      person = std::move(person)]() mutable { return start(std::move(person)); },
                     QStringLiteral("direct chat failed error="), kStartChatFailedError);
}

// Starts the chat `begin` asks for; the picker closes on the room it gives, or stays open with
// `failureText` (shown once the user is back in the main view).
QCoro::Task<> PersonPickerSession::startChat(std::function<QCoro::Task<QString>()> begin, QString failureLog,
                                             QString failureText)
{
    m_busy = true;
    m_errorText.reset();
    notify();
    const QPointer<PersonPickerSession> self(this);
    std::optional<QString> roomId;
    try {
        roomId = co_await begin();
    } catch (...) {
        Log::w(kPickerLogTag, failureLog + exceptionTypeName(std::current_exception()));
    }
    if (!self || self->m_closed)
        co_return;
    // m_busy stays set on success, since the picker is finished. On failure it is cleared below so
    // that the user can try again.
    if (roomId) {
        self->close(roomId);
        co_return;
    }
    self->m_busy = false;
    self->m_errorText = failureText;
    self->notify();
}

// Adds the person or takes them away again. Without a directory this is a plain change to
// m_picked; with one, the controller decides who ends up in the resolved list.
void PersonPickerSession::toggle(const ImPersonOption& person)
{
    const QString& principal = person.principal;
    if (!m_directory) {
        // Removal is checked before the limit, so a full list can still shrink. With memberLimit
        // 50 and 50 picked, a new person is refused with an error, while tapping a picked one
        // leaves 49.
        if (m_picked.contains(principal)) {
            m_picked.remove(principal);
        } else if (m_options.mode == PersonPickerMode::group && m_picked.size() >= m_options.memberLimit) {
            m_errorText = kTooManyPeopleError;
            notify();
            return;
        } else {
            m_picked.insert(principal, person);
        }
        // A failure code belongs to the last submission and is dropped as soon as the user changes
        // that person's choice.
        m_failureCodes.remove(principal);
        m_errorText.reset();
        notify();
        return;
    }
    // The resolved list is asked first because it can hold people who came from a department and
    // were not picked one by one. The explicit list then catches a pick that isn't in the resolved
    // list, such as one still waiting to be resolved.
    if (m_directory->resolvedPeople().contains(principal)) {
        m_directory->excludeResolved(principal);
    } else if (m_directory->explicitPeople().contains(principal)) {
        m_directory->removeExplicit(principal);
    } else {
        const QString department = imTrimmed(person.departmentLabel);
        std::optional<PersonPickerPrincipal> pick;
        try {
            pick = PersonPickerPrincipal::create(principal, person.name,
                                                 department.isEmpty() ? std::nullopt
                                                                      : std::optional<QString>(department));
        } catch (const ArgumentError&) {
            // Only colleagues with a staff number can be resolved: the tap changes nothing.
            return;
        }
        m_directory->selectExplicit(*pick);
    }
    m_errorText.reset();
    notify();
}

void PersonPickerSession::removePerson(const QString& principal)
{
    if (m_closed || m_busy)
        return;
    if (m_directory) {
        // The pane lists resolved people, so removal goes through excludeResolved() whether the
        // person was picked directly or came with a department.
        m_directory->excludeResolved(principal);
    } else {
        m_picked.remove(principal);
        m_failureCodes.remove(principal);
    }
    m_errorText.reset();
    notify();
}

void PersonPickerSession::editGroupTitle(const QString& title)
{
    if (m_closed)
        return;
    m_groupTitle = title;
    m_errorText.reset();
    notify();
}

// With a directory this is the resolved result, not the raw picks: a person tapped but not yet
// resolved is missing. Resolved people carry no avatar, so avatarUrl is empty for them.
QList<ImPersonOption> PersonPickerSession::selectedPeople() const
{
    if (!m_directory)
        return m_picked.values();
    QList<ImPersonOption> people;
    for (const PersonPickerResolvedPrincipal& resolved : m_directory->resolvedPeople().values())
        people.append(ImPersonOption{.principal = resolved.person.principal,
                                     .name = resolved.person.name,
                                     .departmentLabel = resolved.person.department.value_or(QString()),
                                     .avatarUrl = std::nullopt});
    return people;
}

bool PersonPickerSession::isPicked(const QString& principal) const
{
    return m_directory ? m_directory->resolvedPeople().contains(principal) : m_picked.contains(principal);
}

// m_failureCodes is filled only by submissions without a directory; with one, the codes sit on the
// resolved people and paneFailureCode() reads them there.
std::optional<QString> PersonPickerSession::rowFailureCode(const QString& principal) const
{
    const auto it = m_failureCodes.constFind(principal);
    return it == m_failureCodes.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<QString> PersonPickerSession::paneFailureCode(const QString& principal) const
{
    if (!m_directory)
        return rowFailureCode(principal);
    const PersonPickerResolvedPrincipal* resolved = m_directory->resolvedPeople().find(principal);
    return resolved ? resolved->failureCode : std::nullopt;
}

bool PersonPickerSession::directorySelectionReady() const
{
    // With a directory, the people must also be fully resolved. Otherwise a department just added
    // could be left out of the group or the submission.
    return !m_busy && !selectedPeople().isEmpty()
           && (!m_directory || m_directory->resolvePhase() == PersonPickerResolvePhase::ready);
}

bool PersonPickerSession::canCreateGroup() const { return directorySelectionReady(); }

void PersonPickerSession::retryResolve()
{
    if (m_directory && !m_closed)
        m_directory->retryResolve();
}

void PersonPickerSession::createGroup()
{
    if (m_closed || m_options.mode != PersonPickerMode::group || !canCreateGroup()
        || !m_sources.createGroupChat)
        return;
    guardedStart(runCreateGroup(), "picker.create-group");
}

QCoro::Task<> PersonPickerSession::runCreateGroup()
{
    // People and title are fixed before the wait, so the request holds what the user saw when
    // confirming.
    const QList<ImPersonOption> people = selectedPeople();
    const QString title = resolvePersonPickerGroupTitle(m_groupTitle, people);
    m_busy = true;
    m_errorText.reset();
    notify();
    const QPointer<PersonPickerSession> self(this);
    const auto create = m_sources.createGroupChat;
    std::optional<QString> roomId;
    try {
        roomId = co_await create(title, people);
    } catch (...) {
        Log::w(kPickerLogTag,
               QStringLiteral("group create failed error=") + exceptionTypeName(std::current_exception()));
    }
    if (!self || self->m_closed)
        co_return;
    // An existing optional means the source returned without throwing, whatever text the room id
    // holds.
    if (roomId) {
        self->close(roomId);
        co_return;
    }
    self->m_busy = false;
    self->m_errorText = kCreateGroupFailedError;
    self->notify();
}

void PersonPickerSession::submitSelectedMembers()
{
    if (m_closed || m_options.mode != PersonPickerMode::managementAdd || !directorySelectionReady()
        || !m_sources.submitMembers)
        return;
    guardedStart(runSubmitMembers(), "picker.submit-members");
}

// Submits the chosen people and sorts the answer into three endings: everyone added closes the
// picker, some failed keeps those for another try, and an answer that isn't final or doesn't fit
// the selection shows the pending message.
QCoro::Task<> PersonPickerSession::runSubmitMembers()
{
    const QList<ImPersonOption> people = selectedPeople();
    m_busy = true;
    m_errorText.reset();
    notify();
    const QPointer<PersonPickerSession> self(this);
    const auto submit = m_sources.submitMembers;
    std::optional<PersonPickerSubmissionOutcome> outcome;
    try {
        outcome = co_await submit(people);
    } catch (...) {
        Log::w(kPickerLogTag,
               QStringLiteral("member adding failed error=") + exceptionTypeName(std::current_exception()));
    }
    if (!self || self->m_closed)
        co_return;
    // Only an exception leaves this empty. The selection stays as it was, so the same people can
    // be sent again.
    if (!outcome) {
        self->m_busy = false;
        self->m_errorText = kSubmitFailedError;
        self->notify();
        co_return;
    }
    if (self->m_directory) {
        // The controller judges the outcome against its own selection, and the phase it sets is
        // read right after; this order matters.
        self->m_directory->applyMemberAddOutcome(*outcome);
        switch (self->m_directory->submissionPhase()) {
        case PersonPickerSubmissionPhase::finalizedSuccess:
            self->close();
            co_return;
        case PersonPickerSubmissionPhase::finalizedWithFailures:
            self->m_errorText = kSubmitPartlyFailedError;
            break;
        case PersonPickerSubmissionPhase::idle:
        case PersonPickerSubmissionPhase::ambiguous:
            self->m_errorText = kSubmitPendingError;
            break;
        }
        self->m_busy = false;
        self->notify();
        co_return;
    }
    // The page's own pick list: every failure must name one picked person, once.
    QHash<QString, QString> failures;
    // An outcome that isn't final is enough for the pending message, and its failures are then not
    // looked at.
    bool matches = outcome->finalized;
    for (const PersonPickerSubmissionFailure& failure : outcome->failures) {
        if (!matches)
            break;
        // A person named twice or not in m_picked puts the whole report in doubt, so nobody is
        // removed. With A and B picked, a failure for C leaves both picked.
        if (failures.contains(failure.principal) || !self->m_picked.contains(failure.principal))
            matches = false;
        failures.insert(failure.principal, failure.code);
    }
    if (!matches) {
        self->m_busy = false;
        self->m_errorText = kSubmitPendingError;
        self->notify();
        co_return;
    }
    if (failures.isEmpty()) {
        self->close();
        co_return;
    }
    // Keeps only the people who failed, in the order of m_picked. With A and B picked and a
    // failure for B, A counts as added and goes, while B stays with its code for a retry.
    PickerOrderedMap<ImPersonOption> failed;
    for (const ImPersonOption& person : self->m_picked.values()) {
        if (failures.contains(person.principal))
            failed.insert(person.principal, person);
    }
    self->m_picked = std::move(failed);
    self->m_failureCodes = std::move(failures);
    self->m_busy = false;
    self->m_errorText = kSubmitPartlyFailedError;
    self->notify();
}

// --- Shared agents ------------------------------------------------------------------------------

bool PersonPickerSession::agentChoiceAvailable() const
{
    // Both sources are needed: without startAgentChat the list could be shown but a choice would
    // lead nowhere.
    return m_options.mode == PersonPickerMode::direct && m_sources.listAgents && m_sources.startAgentChat;
}

void PersonPickerSession::openAgentView()
{
    if (m_closed || m_busy || !m_agentPicker || m_agentView)
        return;
    // The view is switched before the picker opens, so a change signalled during open() already
    // finds the agent view in place.
    m_agentView = true;
    m_agentPicker->open();
    notify();
}

void PersonPickerSession::leaveAgentView()
{
    m_agentView = false;
    if (m_agentPicker)
        m_agentPicker->close();
    notify();
}

void PersonPickerSession::chooseAgent(const ImAgent& agent)
{
    // Only agents marked as shared can be chosen; any other tap is ignored without an error.
    if (m_closed || m_busy || !agent.shared || !m_sources.startAgentChat)
        return;
    guardedStart(startAgent(agent), "picker.start-agent");
}

QCoro::Task<> PersonPickerSession::startAgent(ImAgent agent)
{
    return startChat([start = m_sources.startAgentChat,
                      agent = std::move(agent)]() mutable { return start(std::move(agent)); },
                     QStringLiteral("agent chat failed error="), kStartAgentChatFailedError);
}

// --- Departments --------------------------------------------------------------------------------

DirectoryDepartmentSearchRequest PersonPickerSession::departmentRequest(const QString& typed) const
{
    const QString trimmed = imTrimmed(typed);
    if (!trimmed.isEmpty())
        return DirectoryDepartmentSearchRequest::create(trimmed, std::nullopt);
    if (m_openedDepartments.isEmpty())
        return DirectoryDepartmentSearchRequest::create(std::nullopt, std::nullopt);
    return DirectoryDepartmentSearchRequest::create(std::nullopt, m_openedDepartments.last().departmentId);
}

bool PersonPickerSession::isDepartmentSelected(const QString& departmentId) const
{
    return m_directory && m_directory->selectedDepartments().contains(departmentId);
}

void PersonPickerSession::loadCurrentDepartment()
{
    if (!m_directory || m_closed)
        return;
    // Passes an empty text, so the opened department is listed whatever the search field holds.
    // The catch covers errors thrown while the request is built or handed over, and leaves the
    // view usable.
    try {
        guardedStart(m_directory->searchDepartments(departmentRequest(QString())),
                     "picker.department-listing");
    } catch (...) {
        Log::w(kPickerLogTag, QStringLiteral("department listing refused error=")
                                  + exceptionTypeName(std::current_exception()));
    }
}

void PersonPickerSession::refreshDepartmentView()
{
    loadCurrentDepartment();
    loadDeptMembers();
}

void PersonPickerSession::clearDeptMembers()
{
    m_deptMembers.clear();
    m_membersTotal.reset();
    m_membersFailed = false;
}

void PersonPickerSession::enterDepartmentDrill()
{
    if (m_closed || m_busy || !m_directory)
        return;
    m_departmentView = true;
    // Each visit starts at the top level, with no path or query left from an earlier one.
    m_openedDepartments.clear();
    resetSearch();
    clearSearchText();
    clearDeptMembers();
    loadCurrentDepartment();
    notify();
}

void PersonPickerSession::exitDepartmentDrill()
{
    if (m_closed)
        return;
    m_departmentView = false;
    m_openedDepartments.clear();
    resetSearch();
    clearSearchText();
    clearDeptMembers();
    notify();
}

void PersonPickerSession::departmentBack()
{
    if (m_closed || m_busy)
        return;
    // Goes up one level: with three departments opened the depth becomes 2, and with none opened
    // the view itself closes.
    if (m_openedDepartments.isEmpty())
        exitDepartmentDrill();
    else
        jumpToDepartmentDepth(int(m_openedDepartments.size()) - 1);
}

void PersonPickerSession::jumpToDepartmentDepth(int depth)
{
    if (m_closed || m_busy || !m_departmentView)
        return;
    // The depth is how many opened departments to keep, held within the path. With A, B and C
    // opened, 1 keeps A, 0 goes to the top level, and 9 keeps all three.
    m_openedDepartments = m_openedDepartments.mid(0, qBound(0, depth, int(m_openedDepartments.size())));
    resetSearch();
    clearSearchText();
    if (!m_openedDepartments.isEmpty()) {
        refreshDepartmentView();
    } else {
        // The top level has departments to list but no department of its own whose members could
        // be shown, so the member list is emptied.
        loadCurrentDepartment();
        clearDeptMembers();
        m_membersLoading = false;
    }
    notify();
}

void PersonPickerSession::drillIntoDepartment(const DirectoryDepartment& department)
{
    if (m_closed || m_busy || !m_departmentView)
        return;
    m_openedDepartments.append(department);
    resetSearch();
    // Has to come before the refresh, because loadDeptMembers() loads nothing while a query is
    // present.
    clearSearchText();
    refreshDepartmentView();
    notify();
}

void PersonPickerSession::toggleDepartmentSelection(const DirectoryDepartment& department)
{
    if (m_closed || m_busy || !m_directory || !isSelectionMode())
        return;
    // Adding can be refused, by fromDirectory() for the id or by the controller for the number of
    // departments; removing goes by the id alone.
    try {
        if (isDepartmentSelected(department.departmentId))
            m_directory->removeDepartment(department.departmentId);
        else
            m_directory->selectDepartment(PersonPickerDepartmentIntent::fromDirectory(department));
    } catch (...) {
        // The 21st department, or an id the directory would refuse: nothing changes.
        Log::w(kPickerLogTag, QStringLiteral("department not selected error=")
                                  + exceptionTypeName(std::current_exception()));
    }
}

void PersonPickerSession::toggleOpenedDepartment()
{
    if (!m_openedDepartments.isEmpty())
        toggleDepartmentSelection(m_openedDepartments.last());
}

void PersonPickerSession::retryDepartmentSearch()
{
    if (m_directory && !m_closed && !m_busy)
        guardedStart(m_directory->retryDepartmentSearch(), "picker.department-retry");
}

void PersonPickerSession::loadDeptMembers()
{
    if (m_closed)
        return;
    // Members are shown only for an opened department with no query typed. In the other cases the
    // list is emptied and its flags cleared, so no old state remains on screen.
    if (!m_sources.resolveSelection || m_openedDepartments.isEmpty() || !query().isEmpty()) {
        m_deptMembers.clear();
        m_membersLoading = false;
        m_membersFailed = false;
        m_membersTotal.reset();
        notify();
        return;
    }
    // Numbers this load, so that after opening A and then B, a late answer for A is dropped
    // instead of being shown under B. The old members stay listed until the new answer arrives.
    const quint64 generation = ++m_memberGeneration;
    m_membersLoading = true;
    m_membersFailed = false;
    m_membersTotal.reset();
    std::optional<DirectorySelectionRequest> request;
    try {
        // Passes only m_excluded, not m_existing, so people already in the group remain in the
        // list, where isPresentMember() can mark them.
        request = DirectorySelectionRequest::create(
            {DirectoryDepartmentSelection::create(m_openedDepartments.last().departmentId, false)},
            canonicalStaffOf(m_excluded));
    } catch (...) {
        m_deptMembers.clear();
        m_membersLoading = false;
        m_membersFailed = true;
        notify();
        return;
    }
    notify();
    guardedStart(runLoadDeptMembers(generation, std::move(*request)), "picker.department-members");
}

QCoro::Task<> PersonPickerSession::runLoadDeptMembers(quint64 generation, DirectorySelectionRequest request)
{
    const QPointer<PersonPickerSession> self(this);
    const auto resolve = m_sources.resolveSelection;
    std::optional<DirectorySelectionSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        snapshot = co_await resolve(std::move(request));
    } catch (...) {
        // The exception is kept and examined later, since the session must first be found alive,
        // open and still waiting for this load.
        failure = std::current_exception();
    }
    if (!self || self->m_closed || generation != self->m_memberGeneration)
        co_return;
    self->m_membersLoading = false;
    // Cleared on failure too, so members of an earlier department don't stand beneath an error for
    // this one.
    self->m_deptMembers.clear();
    if (snapshot) {
        for (const DirectorySelectionMember& member : snapshot->members)
            self->m_deptMembers.append(ImPersonOption{.principal = member.principal,
                                                      .name = member.name,
                                                      .departmentLabel = member.departmentName,
                                                      .avatarUrl = std::nullopt});
        self->notify();
        co_return;
    }
    self->m_membersFailed = true;
    try {
        // Rethrown just to sort it by type. Without a snapshot the catch above has run, so
        // `failure` is not null here.
        std::rethrow_exception(failure);
    } catch (const IdentityApiException& error) {
        const std::optional<DirectoryActionErrorCode> code =
            error.directoryCode() ? directoryCodeFromText(*error.directoryCode()) : std::nullopt;
        // Too many members is an answer, not a failure: the flag is taken back and the size is
        // kept when the service gives one of at least 1. Other codes and other exceptions leave
        // m_membersFailed set.
        if (code == DirectoryActionErrorCode::selectionTooLarge) {
            self->m_membersFailed = false;
            if (error.uniqueTotal() && *error.uniqueTotal() >= 1)
                self->m_membersTotal = error.uniqueTotal();
        } else if (code == DirectoryActionErrorCode::emptySelection) {
            // An empty department.
            self->m_membersFailed = false;
        }
    } catch (...) {
    }
    self->notify();
}

// --- Header, back and closing -------------------------------------------------------------------

void PersonPickerSession::headerBack()
{
    if (m_closed || m_busy)
        return;
    // Leaves the innermost view first: one department level, then the agent view, and only from
    // the main view the picker itself.
    if (m_departmentView)
        departmentBack();
    else if (m_agentView)
        leaveAgentView();
    else
        close();
}

void PersonPickerSession::headerClose()
{
    if (m_closed || m_busy)
        return;
    close();
}

// Returns true only when this call closed the picker. While m_busy is set nothing happens, and in
// the department view it goes up one level; both give false.
bool PersonPickerSession::systemBack()
{
    if (m_closed || m_busy)
        return false;
    if (m_departmentView) {
        departmentBack();
        return false;
    }
    close();
    return true;
}

void PersonPickerSession::close(std::optional<QString> roomId)
{
    if (m_closed)
        return;
    // Set first, so that anything called during the steps below, including close() itself, returns
    // early and closed() is emitted only once.
    m_closed = true;
    m_closedWith = std::move(roomId);
    stopSearchTimer();
    // Moves all three counters on, so searches, recent lists and member loads still under way find
    // their numbers out of date.
    ++m_searchGeneration;
    ++m_recentGeneration;
    ++m_memberGeneration;
    if (m_directory) {
        // Signals are cut before dispose(), so the controller's last changes don't come back into
        // a closed picker; the agent picker below is treated in the same order.
        m_directory->disconnect(this);
        m_directory->dispose();
    }
    if (m_agentPicker) {
        m_agentPicker->disconnect(this);
        m_agentPicker->close();
    }
    m_searchText.clear();
    m_groupTitle.clear();
    // Comes last, when m_closedWith is set and the state is settled: a listener may read the room
    // id or delete the picker, and no member is touched afterwards.
    Q_EMIT closed();
}

} // namespace vandrel
