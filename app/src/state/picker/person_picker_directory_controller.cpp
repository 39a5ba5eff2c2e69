/*
 * Runs two independent asynchronous tracks for a people picker: department searches, and resolving
 * the current selection into a list of members. Edits to departments, explicit people or
 * exclusions go through selectionChanged to scheduleResolve, whose timer starts resolve; an
 * accepted snapshot then replaces the resolved people. Each track has its own generation counter,
 * and an answer counts only while its number is still the latest. Request ids are shared by
 * picking and resolving, so a person keeps one id throughout. applyMemberAddOutcome finally
 * reduces the selection to the people who failed, or to nothing.
 */
#include "state/picker/person_picker_directory_controller.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/platform/guarded_start.h"
#include "records/wire_rules.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace vandrel {

namespace {

QByteArray systemRandomBytes()
{
    // The buffer starts uninitialised, so the fill has to cover it from end to end.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// Ascending by staff number (staff:9 before staff:10); every entry is canonical here.
QStringList byStaffNumber(QStringList principals)
{
    std::sort(principals.begin(), principals.end(), [](const QString& a, const QString& b) {
        return canonicalStaffId(a).value_or(0) < canonicalStaffId(b).value_or(0);
    });
    return principals;
}

} // namespace

PersonPickerDirectoryController::PersonPickerDirectoryController(DepartmentSearch searchDepartments,
                                                                 const QStringList& initiallyExcluded,
                                                                 SelectionResolve resolveSelection,
                                                                 RandomBytes random, QObject* parent)
    : QObject(parent)
    , m_searchDepartments(std::move(searchDepartments))
    , m_resolveSelection(std::move(resolveSelection))
    , m_random(random ? std::move(random) : RandomBytes(&systemRandomBytes))
{
    for (const QString& principal : initiallyExcluded) {
        if (!isCanonicalStaffPrincipal(principal))
            throw ArgumentError(QStringLiteral("principal"),
                                QStringLiteral("must be canonical staff:<positive integer>"), principal);
        m_initiallyExcluded.insert(principal);
    }
}

// Defined here because the header only forward-declares Timer, and unique_ptr needs the complete
// type to delete it.
PersonPickerDirectoryController::~PersonPickerDirectoryController() = default;

void PersonPickerDirectoryController::emitChanged()
{
    if (!m_disposed)
        Q_EMIT changed();
}

QSet<QString> PersonPickerDirectoryController::excludedPrincipals() const
{
    return m_initiallyExcluded | m_departmentExcluded;
}

QCoro::Task<> PersonPickerDirectoryController::searchDepartments(DirectoryDepartmentSearchRequest request)
{
    if (m_disposed)
        co_return;
    // Two overlapping searches get, say, 1 and 2; when the first answers late, 1 no longer matches
    // the counter and its page is dropped. The previous page stays in place while loading and
    // after a failure.
    const quint64 generation = ++m_departmentGeneration;
    m_lastDepartmentRequest = request;
    m_directoryPhase = PersonPickerDirectoryPhase::loading;
    m_directoryError.reset();
    emitChanged();

    const QPointer<PersonPickerDirectoryController> self(this);
    // The callable is copied into the coroutine frame, so it outlives the controller if that is
    // destroyed during the await.
    const DepartmentSearch search = m_searchDepartments;
    std::optional<DirectoryDepartmentPage> page;
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so an absent callback ends in the failed phase like any other
        // error.
        if (!search)
            throw StateError(QStringLiteral("no department search"));
        page = co_await search(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer has to be tested first, as the other two conditions read members through it.
    if (!self || self->m_disposed || generation != self->m_departmentGeneration)
        co_return;
    if (page) {
        self->m_departmentPage = std::move(page);
        self->m_directoryPhase = PersonPickerDirectoryPhase::ready;
        self->m_directoryError.reset();
    } else {
        self->m_directoryPhase = PersonPickerDirectoryPhase::failed;
        self->m_directoryError = PersonPickerSafeDirectoryError::fromFailure(failure);
    }
    self->emitChanged();
}

QCoro::Task<> PersonPickerDirectoryController::retryDepartmentSearch()
{
    if (m_disposed || !m_lastDepartmentRequest)
        co_return;
    // The by-value parameter takes its own copy before searchDepartments assigns to the same
    // member.
    co_await searchDepartments(*m_lastDepartmentRequest);
}

void PersonPickerDirectoryController::selectExplicit(const PersonPickerPrincipal& person)
{
    if (m_disposed || m_initiallyExcluded.contains(person.principal))
        return;
    // Picking an identical record again costs no resolve; one with a changed field replaces the
    // held record in its old place and does resolve.
    if (const PersonPickerPrincipal* held = m_explicit.find(person.principal); held && *held == person)
        return;
    m_explicit.insert(person.principal, person);
    // An explicit pick overrides an earlier removal from the departments, but not an initial
    // exclusion, which has already returned above.
    forgetExclusion(person.principal);
    ensureRequestId(person.principal);
    selectionChanged();
}

void PersonPickerDirectoryController::removeExplicit(const QString& principal)
{
    // No exclusion is recorded here, so a chosen department can still bring the person back at the
    // next resolve. excludeResolved is the call that prevents that.
    if (m_disposed || !m_explicit.remove(principal))
        return;
    selectionChanged();
}

void PersonPickerDirectoryController::excludeResolved(const QString& principal)
{
    if (m_disposed || (!m_resolved.contains(principal) && !m_explicit.contains(principal)))
        return;
    m_explicit.remove(principal);
    // With no department chosen nothing else can bring the person in, so dropping the explicit
    // pick is enough.
    if (m_departments.isEmpty()) {
        forgetExclusion(principal);
    } else {
        m_departmentExcluded.insert(principal);
        // All departments chosen at this moment are noted, since the resolved entry does not say
        // which one the person came from. A department chosen later does not join the set.
        m_exclusionOrigins.insert(principal,
                                  QSet<QString>(m_departments.keys().cbegin(), m_departments.keys().cend()));
    }
    // Shown unselected at once, before the next resolve answers.
    m_resolved.remove(principal);
    selectionChanged();
}

void PersonPickerDirectoryController::selectDepartment(const PersonPickerDepartmentIntent& intent)
{
    // Tested before the limit, so choosing a held department again at 20 is ignored rather than
    // refused.
    if (m_disposed || m_departments.contains(intent.departmentId))
        return;
    if (m_departments.size() >= kMaxDepartments)
        throw StateError(QStringLiteral("at most 20 departments may be selected"));
    m_departments.insert(intent.departmentId, intent);
    selectionChanged();
}

void PersonPickerDirectoryController::removeDepartment(const QString& departmentId)
{
    if (m_disposed || !m_departments.remove(departmentId))
        return;
    // A person taken out while A and B were chosen comes back only once both are deselected.
    for (auto it = m_exclusionOrigins.begin(); it != m_exclusionOrigins.end();) {
        it->remove(departmentId);
        if (it->isEmpty()) {
            // The key is read before the erase below invalidates the iterator; erase returns the
            // next entry, so only the other branch advances.
            m_departmentExcluded.remove(it.key());
            it = m_exclusionOrigins.erase(it);
        } else {
            ++it;
        }
    }
    selectionChanged();
}

void PersonPickerDirectoryController::retryResolve()
{
    if (m_disposed || !hasIntent())
        return;
    // Goes through the usual delay and a new generation, but leaves the submission phase alone,
    // unlike selectionChanged.
    scheduleResolve();
}

void PersonPickerDirectoryController::forgetExclusion(const QString& principal)
{
    m_departmentExcluded.remove(principal);
    m_exclusionOrigins.remove(principal);
}

void PersonPickerDirectoryController::selectionChanged()
{
    // The result of an earlier submission no longer describes the selection once it is edited.
    m_submissionPhase = PersonPickerSubmissionPhase::idle;
    scheduleResolve();
}

void PersonPickerDirectoryController::cancelResolveTimer()
{
    if (m_resolveTimer) {
        m_resolveTimer->stop();
        m_resolveTimer.release()->deleteLater();
    }
}

// Restarts the delay on each call. Changes at 0, 100 and 200 ms cancel the first two timers and
// lead to one request at 350 ms. The people resolved earlier stay listed until a new answer
// arrives, unless the selection has become empty.
void PersonPickerDirectoryController::scheduleResolve()
{
    cancelResolveTimer();
    // Raised before the empty check, so clearing the selection also outdates a resolve in flight,
    // whose answer would otherwise refill the list.
    const quint64 generation = ++m_resolveGeneration;
    m_resolveError.reset();
    if (!hasIntent()) {
        m_resolved.clear();
        m_resolvePhase = PersonPickerResolvePhase::idle;
        emitChanged();
        return;
    }
    m_resolvePhase = PersonPickerResolvePhase::scheduled;
    emitChanged();
    m_resolveTimer = Clock::instance().createTimer();
    m_resolveTimer->setSingleShot(true);
    connect(m_resolveTimer.get(), &Timer::timeout, this,
            guarded(
                [this, generation]() {
                    if (m_resolveTimer) {
                        // The timer is the sender of the running signal, so it must not be deleted
                        // directly. Releasing it also leaves cancelResolveTimer nothing to stop.
                        m_resolveTimer.release()->deleteLater();
                    }
                    guardedStart(resolve(generation), "picker.directory-resolve");
                },
                "picker.directory-resolve-timer"));
    m_resolveTimer->start(kResolveDelay);
}

DirectorySelectionRequest PersonPickerDirectoryController::buildResolveRequest() const
{
    QList<DirectoryDepartmentSelection> departments;
    for (const QString& id : m_departments.keys())
        departments.append(DirectoryDepartmentSelection::create(id, true));
    const QSet<QString> excluded = excludedPrincipals();
    // The exclusions come out of a QSet in no fixed order, and the explicit people in the order
    // picked; sorting both makes equal selections give equal lists.
    return DirectorySelectionRequest::create(std::move(departments),
                                             byStaffNumber(QStringList(excluded.cbegin(), excluded.cend())),
                                             byStaffNumber(m_explicit.keys()));
}

bool PersonPickerDirectoryController::acceptsSnapshot(const DirectorySelectionSnapshot& snapshot) const
{
    // A total of 3 with two members listed is refused, as is any list above the limit.
    if (snapshot.uniqueTotal != snapshot.members.size() || snapshot.members.size() > kMaxResolved)
        return false;
    // These are the exclusions the request was built with: resolve checks the generation first,
    // and a change of exclusions raises it.
    const QSet<QString> excluded = excludedPrincipals();
    for (const DirectorySelectionMember& member : snapshot.members) {
        if (excluded.contains(member.principal) || !isCanonicalStaffPrincipal(member.principal))
            return false;
    }
    return true;
}

QCoro::Task<> PersonPickerDirectoryController::resolve(quint64 generation)
{
    if (m_disposed || generation != m_resolveGeneration || !hasIntent())
        co_return;
    std::optional<DirectorySelectionRequest> request;
    // A selection that cannot be turned into a request fails here as invalidRequest, without
    // calling the service.
    try {
        request = buildResolveRequest();
    } catch (...) {
        m_resolvePhase = PersonPickerResolvePhase::failed;
        m_resolveError = PersonPickerSafeDirectoryError{.code = DirectoryActionErrorCode::invalidRequest};
        emitChanged();
        co_return;
    }
    m_resolvePhase = PersonPickerResolvePhase::resolving;
    emitChanged();

    const QPointer<PersonPickerDirectoryController> self(this);
    const SelectionResolve resolveSelection = m_resolveSelection;
    std::optional<DirectorySelectionSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        if (!resolveSelection)
            throw StateError(QStringLiteral("no selection resolve"));
        snapshot = co_await resolveSelection(std::move(*request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_disposed || generation != self->m_resolveGeneration)
        co_return;
    if (snapshot && self->acceptsSnapshot(*snapshot)) {
        // Rebuilt from scratch, so the list takes the order of the snapshot and failure codes from
        // an earlier submission disappear.
        self->m_resolved.clear();
        for (const DirectorySelectionMember& member : snapshot->members) {
            PersonPickerPrincipal person = PersonPickerPrincipal::create(
                member.principal, member.name,
                member.departmentName.isEmpty() ? std::nullopt
                                                : std::optional<QString>(member.departmentName));
            const QString requestId = self->ensureRequestId(member.principal);
            self->m_resolved.insert(member.principal,
                                    PersonPickerResolvedPrincipal{.person = std::move(person),
                                                                  .clientRequestId = requestId,
                                                                  .failureCode = std::nullopt});
        }
        self->m_resolvePhase = PersonPickerResolvePhase::ready;
        self->m_resolveError.reset();
    } else {
        // An answer that breaks the directory's promises is the directory's failure.
        self->m_resolveError = PersonPickerSafeDirectoryError::fromFailure(failure);
        // tooLarge is kept apart from other failures by its code. Either way the people resolved
        // earlier remain in the list.
        self->m_resolvePhase = self->m_resolveError->code == DirectoryActionErrorCode::selectionTooLarge
                                   ? PersonPickerResolvePhase::tooLarge
                                   : PersonPickerResolvePhase::failed;
    }
    self->emitChanged();
}

// Gives each principal one id for the life of the controller: the table is never cleared, so
// someone removed and picked again, or left over from a failed submission, has the same id as
// before.
QString PersonPickerDirectoryController::ensureRequestId(const QString& principal)
{
    if (const auto it = m_requestIds.constFind(principal); it != m_requestIds.constEnd())
        return *it;
    // 16 random bytes become 32 hex digits, 44 characters with the prefix; bytes beyond the 16th
    // are ignored.
    const QString minted =
        imTrimmed(QStringLiteral("picker-item-") + QString::fromLatin1(m_random().left(16).toHex()));
    if (minted.isEmpty() || minted.size() > 128 || minted.contains(QRegularExpression(QStringLiteral("\\s"))))
        throw StateError(QStringLiteral("invalid client_request_id"));
    m_requestIds.insert(principal, minted);
    return minted;
}

void PersonPickerDirectoryController::applyMemberAddOutcome(const PersonPickerSubmissionOutcome& outcome)
{
    if (m_disposed)
        return;
    // Without a final result nobody can be said to have been added, so the selection is kept
    // whole.
    if (!outcome.finalized) {
        m_submissionPhase = PersonPickerSubmissionPhase::ambiguous;
        emitChanged();
        return;
    }
    QHash<QString, PersonPickerSubmissionFailure> failures;
    for (const PersonPickerSubmissionFailure& failure : outcome.failures) {
        // A failure listed twice, or for someone who is not in the resolved list, makes the whole
        // outcome unreliable. The failures are all checked before anything is cleared, so this
        // return leaves the selection intact.
        if (failures.contains(failure.principal) || !m_resolved.contains(failure.principal)) {
            m_submissionPhase = PersonPickerSubmissionPhase::ambiguous;
            emitChanged();
            return;
        }
        failures.insert(failure.principal, failure);
    }
    // Stops both a waiting and a running resolve, whose answer would bring back people already
    // dealt with.
    cancelResolveTimer();
    ++m_resolveGeneration;
    m_departments.clear();
    m_explicit.clear();
    m_departmentExcluded.clear();
    m_exclusionOrigins.clear();
    m_resolveError.reset();
    if (failures.isEmpty()) {
        m_resolved.clear();
        m_resolvePhase = PersonPickerResolvePhase::idle;
        m_submissionPhase = PersonPickerSubmissionPhase::finalizedSuccess;
    } else {
        PickerOrderedMap<PersonPickerResolvedPrincipal> failed;
        // Walks the resolved list rather than the failures, to keep the order shown. With 1, 2 and
        // 3 resolved and a failure for 2, only 2 remains.
        for (const QString& principal : m_resolved.keys()) {
            const auto it = failures.constFind(principal);
            if (it == failures.constEnd())
                continue;
            // The copy carries the request id along, so trying this person again uses the same
            // one.
            PersonPickerResolvedPrincipal entry = *m_resolved.find(principal);
            entry.failureCode = it->code;
            // The departments are gone by now, so the failed people become explicit picks; without
            // that hasIntent would be false and retryResolve would do nothing.
            m_explicit.insert(principal, entry.person);
            failed.insert(principal, std::move(entry));
        }
        m_resolved = std::move(failed);
        m_resolvePhase = PersonPickerResolvePhase::ready;
        m_submissionPhase = PersonPickerSubmissionPhase::finalizedWithFailures;
    }
    emitChanged();
}

void PersonPickerDirectoryController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    cancelResolveTimer();
    // Both counters move on, so a search or resolve still awaiting its answer finds itself
    // outdated.
    ++m_resolveGeneration;
    ++m_departmentGeneration;
    disconnect(this, &PersonPickerDirectoryController::changed, nullptr, nullptr);
}

} // namespace vandrel
