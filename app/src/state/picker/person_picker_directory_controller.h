#pragma once

#include "records/identity/directory_records.h"
#include "state/picker/person_picker_records.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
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

// A map that keeps its keys in the order they were first inserted; looked up through a hash.
template <typename V> class PickerOrderedMap {
public:
    bool contains(const QString& key) const { return m_values.contains(key); }
    const V* find(const QString& key) const
    {
        const auto it = m_values.constFind(key);
        return it == m_values.constEnd() ? nullptr : &*it;
    }
    // A new key goes to the end; a known one keeps its place and takes the value.
    void insert(const QString& key, V value)
    {
        if (!m_values.contains(key))
            m_keys.append(key);
        m_values.insert(key, std::move(value));
    }
    bool remove(const QString& key)
    {
        if (!m_values.remove(key))
            return false;
        m_keys.removeOne(key);
        return true;
    }
    void clear()
    {
        m_keys.clear();
        m_values.clear();
    }
    const QStringList& keys() const { return m_keys; }
    QList<V> values() const
    {
        QList<V> ordered;
        ordered.reserve(m_keys.size());
        for (const QString& key : m_keys)
            ordered.append(m_values.value(key));
        return ordered;
    }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }

private:
    QStringList m_keys;
    QHash<QString, V> m_values;
};

// The company-directory side of one people picker's selection: whole departments (with their
// sub-departments), people picked one by one, people taken out again after a department was
// chosen, and the members (at most 50) the identity service resolves from all that; besides, the
// result of the last department listing or search.
//
// Resolving waits 150 ms after the last change (on the process clock), so a burst of changes
// costs one request; answers of superseded searches and resolves are dropped; every failure
// reaches the page as a safe directory code. After a member-adding submission it keeps only the
// people who failed. One per open picker page, which disposes it when it closes.
class PersonPickerDirectoryController : public QObject {
    Q_OBJECT
public:
    using DepartmentSearch =
        std::function<QCoro::Task<DirectoryDepartmentPage>(DirectoryDepartmentSearchRequest)>;
    using SelectionResolve =
        std::function<QCoro::Task<DirectorySelectionSnapshot>(DirectorySelectionRequest)>;
    // 16 bytes from a cryptographically secure source.
    using RandomBytes = std::function<QByteArray()>;

    static constexpr std::chrono::milliseconds kResolveDelay{150};
    static constexpr qsizetype kMaxDepartments = 20;
    static constexpr qsizetype kMaxResolved = 50;

    // Every initially excluded principal (the signed-in user, a room's present members) must be
    // canonical: ArgumentError "principal" otherwise, naming the value. `random` defaults to the
    // system's secure source.
    PersonPickerDirectoryController(DepartmentSearch searchDepartments, const QStringList& initiallyExcluded,
                                    SelectionResolve resolveSelection, RandomBytes random = {},
                                    QObject* parent = nullptr);
    ~PersonPickerDirectoryController() override;

    // Lists or searches departments; only the latest search may change the state.
    QCoro::Task<> searchDepartments(DirectoryDepartmentSearchRequest request);
    // The last department request again, if there was one.
    QCoro::Task<> retryDepartmentSearch();

    void selectExplicit(const PersonPickerPrincipal& person);
    void removeExplicit(const QString& principal);
    // Takes a selected person out: the explicit pick goes, and while departments are chosen the
    // person stays out of them until every one of those departments is deselected.
    void excludeResolved(const QString& principal);
    // StateError "at most 20 departments may be selected" for a 21st.
    void selectDepartment(const PersonPickerDepartmentIntent& intent);
    void removeDepartment(const QString& departmentId);
    void retryResolve();
    void applyMemberAddOutcome(const PersonPickerSubmissionOutcome& outcome);
    // Once: drops every call in flight and notifies nobody again.
    void dispose();

    bool isDisposed() const { return m_disposed; }
    const PickerOrderedMap<PersonPickerDepartmentIntent>& selectedDepartments() const
    {
        return m_departments;
    }
    const PickerOrderedMap<PersonPickerPrincipal>& explicitPeople() const { return m_explicit; }
    const PickerOrderedMap<PersonPickerResolvedPrincipal>& resolvedPeople() const { return m_resolved; }
    // The initially excluded principals together with those taken out of departments.
    QSet<QString> excludedPrincipals() const;
    bool hasIntent() const { return !m_departments.isEmpty() || !m_explicit.isEmpty(); }

    const std::optional<DirectoryDepartmentSearchRequest>& lastDepartmentRequest() const
    {
        return m_lastDepartmentRequest;
    }
    const std::optional<DirectoryDepartmentPage>& departmentPage() const { return m_departmentPage; }
    PersonPickerDirectoryPhase directoryPhase() const { return m_directoryPhase; }
    const std::optional<PersonPickerSafeDirectoryError>& directoryError() const { return m_directoryError; }
    PersonPickerResolvePhase resolvePhase() const { return m_resolvePhase; }
    const std::optional<PersonPickerSafeDirectoryError>& resolveError() const { return m_resolveError; }
    PersonPickerSubmissionPhase submissionPhase() const { return m_submissionPhase; }

Q_SIGNALS:
    // After every visible change; never after dispose().
    void changed();

private:
    void emitChanged();
    // Any change of departments, explicit people or exclusions.
    void selectionChanged();
    void scheduleResolve();
    void cancelResolveTimer();
    QCoro::Task<> resolve(quint64 generation);
    DirectorySelectionRequest buildResolveRequest() const;
    // Whether `snapshot` keeps the directory's promises: as many members as its total, at most
    // 50, nobody excluded, every principal canonical.
    bool acceptsSnapshot(const DirectorySelectionSnapshot& snapshot) const;
    QString ensureRequestId(const QString& principal);
    void forgetExclusion(const QString& principal);

    DepartmentSearch m_searchDepartments;
    SelectionResolve m_resolveSelection;
    RandomBytes m_random;

    PickerOrderedMap<PersonPickerDepartmentIntent> m_departments;
    PickerOrderedMap<PersonPickerPrincipal> m_explicit;
    QSet<QString> m_initiallyExcluded;
    QSet<QString> m_departmentExcluded;
    QHash<QString, QSet<QString>> m_exclusionOrigins;
    PickerOrderedMap<PersonPickerResolvedPrincipal> m_resolved;
    QHash<QString, QString> m_requestIds;

    std::unique_ptr<Timer> m_resolveTimer;
    quint64 m_resolveGeneration = 0;
    quint64 m_departmentGeneration = 0;
    bool m_disposed = false;

    std::optional<DirectoryDepartmentSearchRequest> m_lastDepartmentRequest;
    std::optional<DirectoryDepartmentPage> m_departmentPage;
    PersonPickerDirectoryPhase m_directoryPhase = PersonPickerDirectoryPhase::idle;
    std::optional<PersonPickerSafeDirectoryError> m_directoryError;
    PersonPickerResolvePhase m_resolvePhase = PersonPickerResolvePhase::idle;
    std::optional<PersonPickerSafeDirectoryError> m_resolveError;
    PersonPickerSubmissionPhase m_submissionPhase = PersonPickerSubmissionPhase::idle;
};

} // namespace vandrel
