#pragma once

#include "records/identity/directory_records.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace vandrel {

// The values the people picker deals in: the people it offers, the company directory's side of a
// selection (people, departments, the members the directory resolves), what a member-adding
// submission reports back, and the title a new group gets when the user gives none.

// One person offered by the people picker and by people searches.
struct ImPersonOption {
    QString principal;
    QString name;
    QString departmentLabel;
    std::optional<QString> avatarUrl;

    // The trimmed name; without one the principal's text after its first ":" (when something
    // follows it), else the whole principal.
    QString displayName() const;

    friend bool operator==(const ImPersonOption&, const ImPersonOption&) = default;
};

// A page of the picker's people.
struct ImPeoplePage {
    QList<ImPersonOption> items;
    bool hasMore = false;

    friend bool operator==(const ImPeoplePage&, const ImPeoplePage&) = default;
};

// What the picker is for: a one-to-one chat, a new group, or members for an open group (the
// last two select people).
enum class PersonPickerMode { direct, group, managementAdd };

enum class PersonPickerDirectoryPhase { idle, loading, ready, failed };
enum class PersonPickerResolvePhase { idle, scheduled, resolving, ready, failed, tooLarge };
enum class PersonPickerSubmissionPhase { idle, ambiguous, finalizedSuccess, finalizedWithFailures };

// The staff number of a canonical staff principal ("staff:12" → 12); none for anything else.
std::optional<qint64> canonicalStaffId(const QString& principal);

// One person who can be picked or resolved.
struct PersonPickerPrincipal {
    QString principal;
    QString name;
    std::optional<QString> department;

    // ArgumentError "principal" ("must be canonical staff:<positive integer>") unless the
    // principal is canonical. The name is trimmed; a blank one becomes "员工 " and the staff
    // number.
    static PersonPickerPrincipal create(const QString& principal, const QString& name,
                                        std::optional<QString> department = std::nullopt);

    friend bool operator==(const PersonPickerPrincipal&, const PersonPickerPrincipal&) = default;
};

// One member of the resolved selection.
struct PersonPickerResolvedPrincipal {
    PersonPickerPrincipal person;
    QString clientRequestId;
    // Only for people the last member-adding submission failed to add.
    std::optional<QString> failureCode;

    friend bool operator==(const PersonPickerResolvedPrincipal&,
                           const PersonPickerResolvedPrincipal&) = default;
};

// One department chosen with all its sub-departments.
struct PersonPickerDepartmentIntent {
    QString departmentId;

    // The trimmed id; ArgumentError "departmentId" ("must be non-empty") when it is empty or
    // longer than 256 code points.
    static PersonPickerDepartmentIntent fromDirectory(const DirectoryDepartment& department);

    friend bool operator==(const PersonPickerDepartmentIntent&,
                           const PersonPickerDepartmentIntent&) = default;
};

// A directory failure as the picker may show it: the directory's code, never its text.
struct PersonPickerSafeDirectoryError {
    DirectoryActionErrorCode code = DirectoryActionErrorCode::directoryUnavailable;
    // Only with selectionTooLarge, when the service said how many (at least 1).
    std::optional<qint64> uniqueTotal;

    // The code an IdentityApiException carries (with its size for selectionTooLarge);
    // directoryUnavailable for every other failure: transport, contract, programming errors.
    static PersonPickerSafeDirectoryError fromFailure(std::exception_ptr failure);

    friend bool operator==(const PersonPickerSafeDirectoryError&,
                           const PersonPickerSafeDirectoryError&) = default;
};

// One person a member-adding submission failed to add.
struct PersonPickerSubmissionFailure {
    QString principal;
    QString code;

    // ArgumentError "principal" as PersonPickerPrincipal; the code is trimmed and must match
    // ^[A-Z][A-Z0-9_]{0,63}$, else ArgumentError "code" ("must be a safe machine code").
    static PersonPickerSubmissionFailure create(const QString& principal, const QString& code);

    friend bool operator==(const PersonPickerSubmissionFailure&,
                           const PersonPickerSubmissionFailure&) = default;
};

// What the caller's member-adding operation reports back to the picker.
struct PersonPickerSubmissionOutcome {
    // Only when the server's request status was final.
    bool finalized = false;
    QList<PersonPickerSubmissionFailure> failures;

    friend bool operator==(const PersonPickerSubmissionOutcome&,
                           const PersonPickerSubmissionOutcome&) = default;
};

// The title of a new group: the trimmed raw title, or else the first three display names
// joined with "、" (and "等N人" past three people), cut to whole user-perceived characters
// within 80 code points; "群聊" when nothing is left.
QString resolvePersonPickerGroupTitle(const QString& raw, const QList<ImPersonOption>& people);

} // namespace vandrel
