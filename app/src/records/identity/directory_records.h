#pragma once

#include "base/errors.h"
#include "base/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

// The company directory of the identity service: the people picker's requests (checked when
// they are built, before anything is sent) and the replies, read strictly.

// A count outside the range a request allows. Names the parameter like ArgumentError.
class ArgumentRangeError : public ArgumentError {
public:
    ArgumentRangeError(const QString& name, qint64 minimum, qint64 maximum);

    qint64 minimum() const { return m_minimum; }
    qint64 maximum() const { return m_maximum; }

private:
    qint64 m_minimum;
    qint64 m_maximum;
};

// Non-empty, not padded, at most 256 code points, no line breaks: ids and cursors as requests
// carry them.
bool isCanonicalOpaqueText(const QString& text);
// "staff:" and the decimal form of an integer of at least 1, exactly as the integer prints.
bool isCanonicalStaffPrincipal(const QString& text);

struct DirectoryDepartmentSearchRequest {
    static constexpr int kLimit = 50;

    std::optional<QString> query;
    std::optional<QString> parentDepartmentId;

    // The query is trimmed (blank: none) and at most 128 code points without line breaks
    // ("query"); the parent a canonical opaque text ("parentDepartmentId"); never both.
    static DirectoryDepartmentSearchRequest create(std::optional<QString> query,
                                                   std::optional<QString> parentDepartmentId);
    // The request members of "jsonParam": "query"?, "parent_department_id"?, "limit".
    Json toJson() const;

    friend bool operator==(const DirectoryDepartmentSearchRequest&,
                           const DirectoryDepartmentSearchRequest&) = default;
};

struct DirectoryDepartmentSelection {
    QString departmentId;
    bool includeDescendants = false;

    // ArgumentError "departmentId" unless the id is a canonical opaque text.
    static DirectoryDepartmentSelection create(const QString& departmentId, bool includeDescendants);

    friend bool operator==(const DirectoryDepartmentSelection&,
                           const DirectoryDepartmentSelection&) = default;
};

struct DirectorySelectionRequest {
    static constexpr int kMaxDepartments = 20;
    static constexpr int kMaxPrincipals = 50;
    static constexpr int kMaxMembers = 50;

    QList<DirectoryDepartmentSelection> departments;
    QStringList explicitPrincipals;
    QStringList excludedPrincipals;

    // Checks, in order: the three list sizes (ArgumentRangeError), that departments and
    // explicit principals are not both empty, unique department ids, unique canonical staff
    // principals in each list.
    static DirectorySelectionRequest create(QList<DirectoryDepartmentSelection> departments,
                                            QStringList excludedPrincipals,
                                            QStringList explicitPrincipals = {});
    // "departments", "explicit_principals", "excluded_principals", "max_members".
    Json toJson() const;

    friend bool operator==(const DirectorySelectionRequest&, const DirectorySelectionRequest&) = default;
};

struct DirectoryPerson {
    qint64 staffId = 0;
    std::optional<QString> name;
    std::optional<QString> departmentName;
    bool isTeamMember = false;

    friend bool operator==(const DirectoryPerson&, const DirectoryPerson&) = default;
};

struct DirectoryDepartment {
    QString departmentId;
    QString name;
    // From the top down, ending with this department's own name.
    QStringList path;

    friend bool operator==(const DirectoryDepartment&, const DirectoryDepartment&) = default;
};

struct DirectoryDepartmentPage {
    QList<DirectoryDepartment> departments;

    friend bool operator==(const DirectoryDepartmentPage&, const DirectoryDepartmentPage&) = default;
};

struct DirectorySelectionMember {
    QString principal;
    QString name;
    QString departmentName;

    friend bool operator==(const DirectorySelectionMember&, const DirectorySelectionMember&) = default;
};

struct DirectorySelectionSnapshot {
    int uniqueTotal = 0;
    // In ascending staff id.
    QList<DirectorySelectionMember> members;

    friend bool operator==(const DirectorySelectionSnapshot&, const DirectorySelectionSnapshot&) = default;
};

// The "data" of each reply, read strictly; a broken rule throws FormatError with the rule's
// internal text ("invalid directory row", "duplicate department id", ...).
QList<DirectoryPerson> directoryPeopleFromData(const Json& data);
DirectoryDepartmentPage directoryDepartmentPageFromData(const Json& data);
DirectorySelectionSnapshot directorySelectionSnapshotFromData(const Json& data);

enum class DirectoryActionErrorCode {
    authRequired,
    invalidRequest,
    cursorInvalid,
    departmentNotFoundOrForbidden,
    selectionTooLarge,
    emptySelection,
    directoryUnavailable
};

// "AUTH_REQUIRED", "INVALID_REQUEST", ... as the directory names its errors.
QString directoryCodeText(DirectoryActionErrorCode code);
// The envelope code that selects `code`.
qint64 directoryActionCode(DirectoryActionErrorCode code);
// The code named by its directory text; none for a text the directory does not use.
std::optional<DirectoryActionErrorCode> directoryCodeFromText(const QString& text);
// Whether asking again may succeed: only an unavailable directory is transient; the other codes
// answer the request itself (or the session, which a retry does not renew).
bool isRetryableDirectoryCode(DirectoryActionErrorCode code);

// A refusal of the directory: which error, and for a selection that is too large how many members
// it would have had.
struct DirectoryRejection {
    DirectoryActionErrorCode code = DirectoryActionErrorCode::directoryUnavailable;
    std::optional<qint64> uniqueTotal;

    // From the envelope's code and its "data" (nullptr when absent). An unknown code, or data
    // other than what the code allows, throws FormatError.
    static DirectoryRejection fromEnvelope(qint64 actionCode, const Json* data);

    friend bool operator==(const DirectoryRejection&, const DirectoryRejection&) = default;
};

} // namespace vandrel
