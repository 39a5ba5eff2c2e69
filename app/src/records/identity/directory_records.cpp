/*
 * Builds the requests to the staff directory and checks its answers. A request is made by a
 * create() function, which throws ArgumentError for a bad argument, and is then written by
 * toJson(). An answer goes through one of the FromData functions, which checks the envelope, then
 * each row through a private helper, and throws FormatError at the first broken rule, so a caller
 * gets a whole result or none. Some fields are checked but not kept. Error answers go to
 * DirectoryRejection::fromEnvelope, which shares one table with the functions that turn codes into
 * texts and numbers.
 */
#include "records/identity/directory_records.h"

#include "records/wire_rules.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace vandrel {

namespace {

// This is 2^53 - 1, the end of the range in which each integer has a double of its own. It bounds
// the staff ids of selection members and the size in a too-large rejection.
constexpr qint64 kDirectoryMaxSafeInteger = 9007199254740991;

// Never returns, so the checks below can go on to use a pointer or optional right after testing
// it. The rule is a fixed text, which keeps received values out of the error.
[[noreturn]] void directoryBreach(const char* rule) { throw FormatError(QString::fromLatin1(rule)); }

bool directoryHasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// Padded text is refused, not trimmed. Length is counted in code points, so a character outside
// the basic plane counts once although QString stores it as two units.
bool isDirectoryResponseText(const QString& text, qsizetype maxCodePoints, bool allowEmpty)
{
    return text == imTrimmed(text) && codePointCount(text) <= maxCodePoints && !directoryHasLineBreak(text)
           && (allowEmpty || !text.isEmpty());
}

// A response string under `key`; "invalid response string" when it breaks the rule.
QString directoryResponseString(const Json& object, const char* key, qsizetype maxCodePoints,
                                bool allowEmpty = false)
{
    const Json* value = imField(object, key);
    if (value == nullptr || !value->is_string())
        directoryBreach("invalid response string");
    QString text = qStringOf(value->get_ref<const std::string&>());
    if (!isDirectoryResponseText(text, maxCodePoints, allowEmpty))
        directoryBreach("invalid response string");
    return text;
}

bool directoryHasExactlyKeys(const Json& object, std::initializer_list<std::string_view> keys)
{
    // With the sizes equal and every expected key present, no room is left for an unknown key.
    // This holds only while `keys` lists no key twice.
    if (!object.is_object() || object.size() != keys.size())
        return false;
    for (std::string_view key : keys) {
        if (!object.contains(std::string(key)))
            return false;
    }
    return true;
}

std::optional<QString> nullableDirectoryText(const Json& row, const char* key, const char* rule)
{
    // The callback throws, so a breach found by nullableString leaves this function as a
    // FormatError with the caller's rule.
    return nullableString(row, key, [rule] { directoryBreach(rule); });
}

// Reads one row of the people list. Unknown keys are tolerated here, unlike in department rows and
// selection members.
DirectoryPerson directoryPersonFrom(const Json& row)
{
    if (!row.is_object())
        directoryBreach("invalid directory row");
    const std::optional<qint64> staffId = exactIntegerValue(imField(row, "staff_id"));
    if (!staffId || *staffId < 1)
        directoryBreach("invalid directory row");
    const Json* team = imField(row, "is_team_member");
    if (team == nullptr || !team->is_boolean())
        directoryBreach("invalid directory row");
    DirectoryPerson person;
    person.staffId = *staffId;
    person.name = nullableDirectoryText(row, "name", "invalid directory row");
    person.departmentName = nullableDirectoryText(row, "dep_name", "invalid directory row");
    person.isTeamMember = team->get<bool>();
    const std::optional<QString> imUser =
        nullableDirectoryText(row, "lumadeck_user_id", "invalid directory row");
    // A blank messaging id is refused only for a team member; null passes for anyone. The id is
    // only checked and does not reach the result.
    if (person.isTeamMember && imUser && isImBlank(*imUser))
        directoryBreach("invalid directory row");
    return person;
}

DirectoryDepartment directoryDepartmentFrom(const Json& row)
{
    // The parent is the one key that may be absent, so the other four are asked for by name. The
    // code below dereferences their fields without a null test and depends on this check.
    if (!row.is_object()
        || !hasOnlyKeys(row, {"department_id", "name", "parent_department_id", "path", "has_children"})
        || !row.contains("department_id") || !row.contains("name") || !row.contains("path")
        || !row.contains("has_children"))
        directoryBreach("invalid department row");
    DirectoryDepartment department;
    department.departmentId = directoryResponseString(row, "department_id", 256);
    department.name = directoryResponseString(row, "name", 256);
    // The key may be left out: absent reads as null.
    if (const Json* parent = imField(row, "parent_department_id"); parent != nullptr && !parent->is_null()) {
        // The type is tested here first so that a wrong type is reported as a bad row; the call
        // after it checks the text and its result is dropped.
        if (!parent->is_string())
            directoryBreach("invalid department row");
        (void)directoryResponseString(row, "parent_department_id", 256);
    }
    const Json* path = imField(row, "path");
    // The path needs at least one entry, which is also what makes path.last() valid below.
    if (!path->is_array() || path->empty() || path->size() > 64)
        directoryBreach("invalid department path");
    for (const Json& entry : *path) {
        if (!entry.is_string())
            directoryBreach("invalid department path");
        const QString name = qStringOf(entry.get_ref<const std::string&>());
        if (!isDirectoryResponseText(name, 256, false))
            directoryBreach("invalid response string");
        department.path.append(name);
    }
    // The path has to end in the department itself: name "North" fits the path "Sales", "North"
    // but not "Sales" alone.
    if (department.path.last() != department.name)
        directoryBreach("invalid department row semantics");
    if (!imField(row, "has_children")->is_boolean())
        directoryBreach("invalid department row");
    return department;
}

// Checks one member against the one before it. The new staff id is written to `staffIdOut` only
// after the last check, ready to be the next call's `previousStaffId`.
DirectorySelectionMember directoryMemberFrom(const Json& member, qint64 previousStaffId, qint64* staffIdOut)
{
    if (!directoryHasExactlyKeys(
            member, {"principal", "staff_id", "name", "dep_name", "department_path", "is_team_member"}))
        directoryBreach("invalid selection member");
    const std::optional<qint64> staffId = exactIntegerValue(imField(member, "staff_id"));
    if (!staffId || *staffId < 1 || *staffId > kDirectoryMaxSafeInteger)
        directoryBreach("invalid selection member");
    // Strictly rising ids also rule out duplicates, so no set of seen ids is needed: 3, 7, 7 fails
    // at the second 7.
    if (*staffId <= previousStaffId)
        directoryBreach("members are not in stable staff order");
    DirectorySelectionMember result;
    result.principal = directoryResponseString(member, "principal", 32);
    // Both forms of the id must agree: staff id 42 needs the principal "staff:42", so "staff:042"
    // is refused.
    if (result.principal != QStringLiteral("staff:") + QString::number(*staffId))
        directoryBreach("member principal is not canonical");
    result.name = directoryResponseString(member, "name", 256);
    // An empty department name is allowed for a member, and so is an empty path below; a
    // department row allows neither.
    result.departmentName = directoryResponseString(member, "dep_name", 256, true);
    const Json* path = imField(member, "department_path");
    if (!path->is_array() || path->size() > 64)
        directoryBreach("invalid selection member");
    for (const Json& entry : *path) {
        if (!entry.is_string()
            || !isDirectoryResponseText(qStringOf(entry.get_ref<const std::string&>()), 256, false))
            directoryBreach("invalid response string");
    }
    if (!imField(member, "is_team_member")->is_boolean())
        directoryBreach("invalid member team flag");
    *staffIdOut = *staffId;
    return result;
}

// Takes a date and time with a required zone, either Z or a numeric offset, not necessarily zero.
// The pattern settles the form and Qt then settles whether the moment exists: 2024-02-30T10:00:00Z
// matches the pattern but is refused.
bool isDirectoryUtcDateTime(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}(:?\d{2})?))")));
    if (!pattern.match(text).hasMatch())
        return false;
    QString normalised = text;
    // The date fills positions 0 to 9, so position 10 is the separator, which may have been a
    // space.
    normalised[10] = QLatin1Char('T');
    // Qt reads at most milliseconds; the finer digits do not change whether the moment exists.
    static const QRegularExpression fraction(QStringLiteral(R"((\.\d{3})\d+)"));
    // Cuts ".123456789" to ".123"; a fraction of three digits or fewer does not match and stays as
    // it is.
    normalised.replace(fraction, QStringLiteral("\\1"));
    return QDateTime::fromString(normalised, Qt::ISODateWithMs).isValid();
}

// One error in its three forms: the enum value, the text and the number in the service's envelope.
// Lookups in each direction scan the same rows, so a new code needs just one new row.
struct DirectoryErrorRow {
    DirectoryActionErrorCode code;
    const char* text;
    qint64 actionCode;
};

// The service's action codes; only 46005 is fixed by the directory's contract, the others were
// agreed with the identity service's team.
constexpr DirectoryErrorRow kDirectoryErrors[] = {
    {DirectoryActionErrorCode::authRequired, "AUTH_REQUIRED", 46001},
    {DirectoryActionErrorCode::invalidRequest, "INVALID_REQUEST", 46002},
    {DirectoryActionErrorCode::cursorInvalid, "CURSOR_INVALID", 46003},
    {DirectoryActionErrorCode::departmentNotFoundOrForbidden, "DEPARTMENT_NOT_FOUND_OR_FORBIDDEN", 46004},
    {DirectoryActionErrorCode::selectionTooLarge, "DIRECTORY_SELECTION_TOO_LARGE", 46005},
    {DirectoryActionErrorCode::emptySelection, "EMPTY_SELECTION", 46006},
    {DirectoryActionErrorCode::directoryUnavailable, "DIRECTORY_UNAVAILABLE", 46007},
};

const DirectoryErrorRow& directoryErrorRow(DirectoryActionErrorCode code)
{
    for (const DirectoryErrorRow& row : kDirectoryErrors) {
        if (row.code == code)
            return row;
    }
    // A code without a row is treated as the last one, directoryUnavailable. A row added at the
    // end of the table would change this fallback.
    return kDirectoryErrors[std::size(kDirectoryErrors) - 1];
}

// Refuses the whole list at the first malformed or repeated principal; `name` tells the caller
// which argument it was. An empty list passes.
void checkDirectoryPrincipals(const QStringList& principals, const QString& name)
{
    QSet<QString> seen;
    for (const QString& principal : principals) {
        if (!isCanonicalStaffPrincipal(principal) || seen.contains(principal))
            throw ArgumentError(name, QStringLiteral("must contain unique canonical staff principals"));
        seen.insert(principal);
    }
}

Json directoryStringArray(const QStringList& texts)
{
    Json array = Json::array();
    for (const QString& text : texts)
        array.push_back(utf8Of(text));
    return array;
}

} // namespace

// Puts the bounds into the message, as in "not in inclusive range 0..5", and keeps them as numbers
// too.
ArgumentRangeError::ArgumentRangeError(const QString& name, qint64 minimum, qint64 maximum)
    : ArgumentError(name, QStringLiteral("not in inclusive range %1..%2").arg(minimum).arg(maximum))
    , m_minimum(minimum)
    , m_maximum(maximum)
{
}

// Nothing is trimmed or repaired, so " d7" is refused and an id that passes goes out exactly as it
// was given.
bool isCanonicalOpaqueText(const QString& text)
{
    return !text.isEmpty() && text == imTrimmed(text) && codePointCount(text) <= 256
           && !directoryHasLineBreak(text);
}

bool isCanonicalStaffPrincipal(const QString& text)
{
    static const QString prefix = QStringLiteral("staff:");
    if (!text.startsWith(prefix))
        return false;
    const QString digits = text.mid(prefix.size());
    // Refusing a leading zero leaves one spelling for each id and also rules out zero itself. The
    // largest qint64 has 19 digits, so longer text cannot fit.
    if (digits.isEmpty() || digits.size() > 19 || digits.front() == QLatin1Char('0'))
        return false;
    // toLongLong() would also take a sign or surrounding white space, so every character is
    // checked before it is called.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // Nineteen digits can still overflow: 9999999999999999999 passes the length check and is
    // refused here because `ok` is false.
    return ok && value >= 1;
}

DirectoryDepartmentSearchRequest
DirectoryDepartmentSearchRequest::create(std::optional<QString> query,
                                         std::optional<QString> parentDepartmentId)
{
    DirectoryDepartmentSearchRequest request;
    if (query) {
        const QString trimmed = imTrimmed(*query);
        // A query of white space alone counts as no query, so it may accompany a parent id without
        // breaking the exclusion below. "  sales " is kept as "sales".
        if (!trimmed.isEmpty()) {
            if (codePointCount(trimmed) > 128 || directoryHasLineBreak(trimmed))
                throw ArgumentError(QStringLiteral("query"),
                                    QStringLiteral("must be at most 128 code points"));
            request.query = trimmed;
        }
    }
    if (parentDepartmentId) {
        // Unlike the query, the parent id is not trimmed, and an empty one is an error instead of
        // counting as absent.
        if (!isCanonicalOpaqueText(*parentDepartmentId))
            throw ArgumentError(QStringLiteral("parentDepartmentId"),
                                QStringLiteral("must be a canonical opaque string"));
        request.parentDepartmentId = parentDepartmentId;
    }
    // The error names no argument because either one could be dropped. Leaving both out is
    // allowed.
    if (request.query && request.parentDepartmentId)
        throw ArgumentError(QString(), QStringLiteral("query and parentDepartmentId are mutually exclusive"));
    return request;
}

Json DirectoryDepartmentSearchRequest::toJson() const
{
    Json json = Json::object();
    // An unset field is left out of the object instead of being written as null; the limit is
    // always sent.
    if (query)
        json["query"] = utf8Of(*query);
    if (parentDepartmentId)
        json["parent_department_id"] = utf8Of(*parentDepartmentId);
    json["limit"] = kLimit;
    return json;
}

DirectoryDepartmentSelection DirectoryDepartmentSelection::create(const QString& departmentId,
                                                                  bool includeDescendants)
{
    // Checks the form of the id here, because DirectorySelectionRequest::create looks only for
    // duplicates among the departments it is given.
    if (!isCanonicalOpaqueText(departmentId))
        throw ArgumentError(QStringLiteral("departmentId"),
                            QStringLiteral("must be a canonical opaque string"));
    return DirectoryDepartmentSelection{.departmentId = departmentId,
                                        .includeDescendants = includeDescendants};
}

DirectorySelectionRequest DirectorySelectionRequest::create(QList<DirectoryDepartmentSelection> departments,
                                                            QStringList excludedPrincipals,
                                                            QStringList explicitPrincipals)
{
    // The cheap size checks come before the scans that build sets. The excluded list is the second
    // parameter and the explicit one the third; both are QStringLists, so the compiler would not
    // notice them swapped.
    if (departments.size() > kMaxDepartments)
        throw ArgumentRangeError(QStringLiteral("departments"), 0, kMaxDepartments);
    if (explicitPrincipals.size() > kMaxPrincipals)
        throw ArgumentRangeError(QStringLiteral("explicitPrincipals"), 0, kMaxPrincipals);
    if (excludedPrincipals.size() > kMaxPrincipals)
        throw ArgumentRangeError(QStringLiteral("excludedPrincipals"), 0, kMaxPrincipals);
    // Exclusions alone select nobody, so they do not count as a selection.
    if (departments.isEmpty() && explicitPrincipals.isEmpty())
        throw ArgumentError(QString(),
                            QStringLiteral("departments and explicitPrincipals cannot both be empty"));
    QSet<QString> ids;
    for (const DirectoryDepartmentSelection& department : departments) {
        // The id alone decides: the same department once with and once without its descendants is
        // still a duplicate.
        if (ids.contains(department.departmentId))
            throw ArgumentError(QStringLiteral("departments"),
                                QStringLiteral("must not contain duplicate department ids"));
        ids.insert(department.departmentId);
    }
    // Each list is checked on its own, so a principal may stand in both the explicit and the
    // excluded list.
    checkDirectoryPrincipals(explicitPrincipals, QStringLiteral("explicitPrincipals"));
    checkDirectoryPrincipals(excludedPrincipals, QStringLiteral("excludedPrincipals"));
    return DirectorySelectionRequest{.departments = std::move(departments),
                                     .explicitPrincipals = std::move(explicitPrincipals),
                                     .excludedPrincipals = std::move(excludedPrincipals)};
}

Json DirectorySelectionRequest::toJson() const
{
    // Both principal lists are written even when empty, as [], and the departments keep the
    // caller's order.
    Json list = Json::array();
    for (const DirectoryDepartmentSelection& department : departments) {
        Json entry = Json::object();
        entry["department_id"] = utf8Of(department.departmentId);
        entry["include_descendants"] = department.includeDescendants;
        list.push_back(std::move(entry));
    }
    Json json = Json::object();
    json["departments"] = std::move(list);
    json["explicit_principals"] = directoryStringArray(explicitPrincipals);
    json["excluded_principals"] = directoryStringArray(excludedPrincipals);
    json["max_members"] = kMaxMembers;
    return json;
}

QList<DirectoryPerson> directoryPeopleFromData(const Json& data)
{
    const Json* list = imField(data, "list");
    const std::optional<qint64> total = exactIntegerValue(imField(data, "total"));
    // The whole result has to be in this one list: a total of 60 with 50 rows is refused, not read
    // as a first page. An empty list with total 0 is valid.
    if (list == nullptr || !list->is_array() || !total || *total < 0 || list->size() > 50
        || qint64(list->size()) != *total)
        directoryBreach("invalid directory result envelope");
    QList<DirectoryPerson> people;
    QSet<qint64> staffIds;
    for (const Json& row : *list) {
        DirectoryPerson person = directoryPersonFrom(row);
        // A repeated staff id rejects the whole list. The rows may come in any order, which is
        // kept.
        if (staffIds.contains(person.staffId))
            directoryBreach("invalid directory row");
        staffIds.insert(person.staffId);
        people.append(std::move(person));
    }
    return people;
}

DirectoryDepartmentPage directoryDepartmentPageFromData(const Json& data)
{
    if (!data.is_object() || !hasOnlyKeys(data, {"list", "next_cursor"}))
        directoryBreach("invalid department page fields");
    const Json* list = imField(data, "list");
    if (list == nullptr || !list->is_array() || list->size() > 50)
        directoryBreach("invalid department list");
    // The key is optional, but when present it must hold a non-empty string. A null cursor is
    // refused, so a page without a successor has to leave the key out.
    if (data.contains("next_cursor")) {
        (void)directoryResponseString(data, "next_cursor", 4096);
        if (list->empty())
            directoryBreach("empty page cannot have a cursor");
    }
    DirectoryDepartmentPage page;
    QSet<QString> ids;
    for (const Json& row : *list) {
        DirectoryDepartment department = directoryDepartmentFrom(row);
        // Ids are compared within this page only; a department repeated on another page is not
        // noticed here.
        if (ids.contains(department.departmentId))
            directoryBreach("duplicate department id");
        ids.insert(department.departmentId);
        page.departments.append(std::move(department));
    }
    return page;
}

DirectorySelectionSnapshot directorySelectionSnapshotFromData(const Json& data)
{
    if (!directoryHasExactlyKeys(data, {"snapshot_id", "generated_at", "unique_total", "members"}))
        directoryBreach("invalid selection snapshot fields");
    (void)directoryResponseString(data, "snapshot_id", 256);
    if (!isDirectoryUtcDateTime(directoryResponseString(data, "generated_at", 128)))
        directoryBreach("invalid generated_at");
    const std::optional<qint64> total = exactIntegerValue(imField(data, "unique_total"));
    const Json* members = imField(data, "members");
    // A snapshot has 1 to 50 members and its total must match the array. `members` needs no null
    // test because the exact key check above proved it present.
    if (!total || *total < 1 || *total > 50 || !members->is_array() || qint64(members->size()) != *total)
        directoryBreach("invalid selection member count");
    DirectorySelectionSnapshot snapshot;
    snapshot.uniqueTotal = int(*total);
    // Staff ids start at 1, so 0 lets any valid first member through. The helper takes the
    // previous id by value, so passing the same variable as its output is no conflict.
    qint64 previous = 0;
    for (const Json& member : *members)
        snapshot.members.append(directoryMemberFrom(member, previous, &previous));
    return snapshot;
}

QString directoryCodeText(DirectoryActionErrorCode code)
{
    return QString::fromLatin1(directoryErrorRow(code).text);
}

qint64 directoryActionCode(DirectoryActionErrorCode code) { return directoryErrorRow(code).actionCode; }

// The match is exact and case-sensitive. An unknown text gives nullopt, whereas fromEnvelope
// throws for an unknown number.
std::optional<DirectoryActionErrorCode> directoryCodeFromText(const QString& text)
{
    for (const DirectoryErrorRow& row : kDirectoryErrors) {
        if (text == QLatin1String(row.text))
            return row.code;
    }
    return std::nullopt;
}

bool isRetryableDirectoryCode(DirectoryActionErrorCode code)
{
    return code == DirectoryActionErrorCode::directoryUnavailable;
}

DirectoryRejection DirectoryRejection::fromEnvelope(qint64 actionCode, const Json* data)
{
    // Points into the static table, so it stays valid after the loop.
    const DirectoryErrorRow* row = nullptr;
    for (const DirectoryErrorRow& candidate : kDirectoryErrors) {
        if (candidate.actionCode == actionCode)
            row = &candidate;
    }
    if (row == nullptr)
        directoryBreach("unknown directory action code");
    DirectoryRejection rejection;
    rejection.code = row->code;
    if (row->code != DirectoryActionErrorCode::selectionTooLarge) {
        // The other errors carry no detail: absent data, null and {} are accepted, anything else
        // is a breach.
        if (data != nullptr && !data->is_null() && !(data->is_object() && data->empty()))
            directoryBreach("directory error carries data");
        return rejection;
    }
    // Action code 46005 with {"unique_total": 73} gives selectionTooLarge with uniqueTotal 73.
    // Absent data, an extra key or a value that is not an integer all end as nullopt and fail the
    // check below.
    const std::optional<qint64> total = data != nullptr && directoryHasExactlyKeys(*data, {"unique_total"})
                                            ? exactIntegerValue(imField(*data, "unique_total"))
                                            : std::nullopt;
    if (!total || *total < 1 || *total > kDirectoryMaxSafeInteger)
        directoryBreach("invalid selection size");
    rejection.uniqueTotal = total;
    return rejection;
}

} // namespace vandrel
