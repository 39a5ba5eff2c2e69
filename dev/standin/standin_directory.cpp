#include "standin_directory.h"

#include "records/wire_rules.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <map>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

struct StandinDepartment {
    const char* id;
    const char* name;
    const char* parent;
};

struct StandinStaff {
    qint64 staffId;
    const char* name;
    const char* departmentId;
    const char* phone;
};

constexpr StandinDepartment kStandinDepartments[] = {
    {"d-company", "演示服装行", nullptr},       {"d-fabric", "面料采购部", "d-company"},
    {"d-knit", "针织组", "d-fabric"},           {"d-design", "设计中心", "d-company"},
    {"d-logistics", "仓储物流部", "d-company"},
};

constexpr StandinStaff kStandinStaff[] = {
    {1001, "林晓", "d-company", "13900000001"},   {1002, "周敏", "d-fabric", "13900000002"},
    {1003, "陈刚", "d-fabric", "13900000003"},    {1004, "王雪", "d-knit", "13900000004"},
    {1005, "李明", "d-knit", "13900000005"},      {1006, "赵婷", "d-design", "13900000006"},
    {1007, "孙磊", "d-design", "13900000007"},    {1008, "吴芳", "d-design", "13900000008"},
    {1009, "郑强", "d-logistics", "13900000009"},
};

constexpr qint64 kSelectionTooLargeCode = 46005;
constexpr qint64 kEmptySelectionCode = 46006;
constexpr qint64 kDepartmentNotFoundCode = 46004;
constexpr qint64 kInvalidRequestCode = 46002;

const StandinDepartment* departmentById(const QString& id)
{
    for (const StandinDepartment& department : kStandinDepartments) {
        if (id == QLatin1String(department.id))
            return &department;
    }
    return nullptr;
}

// Names from the top down, ending with the department's own.
QStringList pathOf(const StandinDepartment& department)
{
    QStringList path;
    for (const StandinDepartment* at = &department; at;
         at = at->parent ? departmentById(QString::fromUtf8(at->parent)) : nullptr)
        path.prepend(QString::fromUtf8(at->name));
    return path;
}

bool isWithin(const QString& departmentId, const QString& ancestorId)
{
    for (const StandinDepartment* at = departmentById(departmentId); at;
         at = at->parent ? departmentById(QString::fromUtf8(at->parent)) : nullptr) {
        if (ancestorId == QLatin1String(at->id))
            return true;
    }
    return false;
}

bool hasChildren(const StandinDepartment& department)
{
    return std::any_of(std::begin(kStandinDepartments), std::end(kStandinDepartments),
                       [&department](const StandinDepartment& other) {
                           return other.parent && qstrcmp(other.parent, department.id) == 0;
                       });
}

QString textParameter(const Json& parameters, const char* key)
{
    const auto it = parameters.find(key);
    return it != parameters.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                     : QString();
}

QStringList textListParameter(const Json& parameters, const char* key)
{
    QStringList texts;
    const auto it = parameters.find(key);
    if (it == parameters.end() || !it->is_array())
        return texts;
    for (const Json& entry : *it) {
        if (entry.is_string())
            texts.append(QString::fromStdString(entry.get<std::string>()));
    }
    return texts;
}

Reply directoryResult(Json data)
{
    Json body = Json::object();
    body["code"] = 0;
    body["data"] = std::move(data);
    body["msg"] = nullptr;
    body["success"] = true;
    return Reply::json(200, body);
}

Reply directoryRefusal(qint64 code, const char* message, std::optional<qint64> uniqueTotal = std::nullopt)
{
    Json body = Json::object();
    body["code"] = code;
    body["msg"] = message;
    body["success"] = false;
    if (uniqueTotal) {
        Json data = Json::object();
        data["unique_total"] = *uniqueTotal;
        body["data"] = std::move(data);
    }
    return Reply::json(200, body);
}

Json departmentRow(const StandinDepartment& department)
{
    Json row = Json::object();
    row["department_id"] = department.id;
    row["name"] = department.name;
    row["parent_department_id"] = department.parent ? Json(department.parent) : Json(nullptr);
    Json path = Json::array();
    for (const QString& name : pathOf(department))
        path.push_back(name.toStdString());
    row["path"] = std::move(path);
    row["has_children"] = hasChildren(department);
    return row;
}

Reply searchPeople(const Json& parameters)
{
    const QString query = imTrimmed(textParameter(parameters, "query"));
    Json list = Json::array();
    for (const StandinStaff& staff : kStandinStaff) {
        // A name, a phone number, or a staff number (the member card looks a colleague up by it).
        if (query.isEmpty()
            || !(QString::fromUtf8(staff.name).contains(query) || query == QLatin1String(staff.phone)
                 || query == QString::number(staff.staffId)))
            continue;
        Json row = Json::object();
        row["staff_id"] = staff.staffId;
        row["name"] = staff.name;
        row["dep_name"] = departmentById(QString::fromUtf8(staff.departmentId))->name;
        row["is_team_member"] = true;
        row["lumadeck_user_id"] = QStringLiteral("u-%1").arg(staff.staffId).toStdString();
        list.push_back(std::move(row));
    }
    Json data = Json::object();
    data["total"] = list.size();
    data["list"] = std::move(list);
    return directoryResult(std::move(data));
}

Reply searchDepartments(const Json& parameters)
{
    const QString query = imTrimmed(textParameter(parameters, "query"));
    const QString parent = textParameter(parameters, "parent_department_id");
    if (!parent.isEmpty() && !departmentById(parent))
        return directoryRefusal(kDepartmentNotFoundCode, "department not found");
    Json list = Json::array();
    for (const StandinDepartment& department : kStandinDepartments) {
        const bool listed = !query.isEmpty() ? QString::fromUtf8(department.name).contains(query)
                            : !parent.isEmpty()
                                ? department.parent && parent == QLatin1String(department.parent)
                                : department.parent == nullptr;
        if (listed)
            list.push_back(departmentRow(department));
    }
    Json data = Json::object();
    data["list"] = std::move(list);
    return directoryResult(std::move(data));
}

Reply resolveSelection(const Json& parameters)
{
    const auto departments = parameters.find("departments");
    if (departments == parameters.end() || !departments->is_array())
        return directoryRefusal(kInvalidRequestCode, "departments missing");
    std::map<qint64, const StandinStaff*> members;
    for (const Json& selection : *departments) {
        const QString id = textParameter(selection, "department_id");
        if (!departmentById(id))
            return directoryRefusal(kDepartmentNotFoundCode, "department not found");
        const auto descendants = selection.find("include_descendants");
        const bool withDescendants =
            descendants != selection.end() && descendants->is_boolean() && descendants->get<bool>();
        for (const StandinStaff& staff : kStandinStaff) {
            const QString at = QString::fromUtf8(staff.departmentId);
            if (at == id || (withDescendants && isWithin(at, id)))
                members.emplace(staff.staffId, &staff);
        }
    }
    for (const QString& principal : textListParameter(parameters, "explicit_principals")) {
        for (const StandinStaff& staff : kStandinStaff) {
            if (principal == QStringLiteral("staff:%1").arg(staff.staffId))
                members.emplace(staff.staffId, &staff);
        }
    }
    for (const QString& principal : textListParameter(parameters, "excluded_principals"))
        members.erase(principal.mid(6).toLongLong());
    const auto maximum = parameters.find("max_members");
    const qint64 limit =
        maximum != parameters.end() && maximum->is_number_integer() ? maximum->get<qint64>() : 50;
    if (members.empty())
        return directoryRefusal(kEmptySelectionCode, "empty selection");
    if (qint64(members.size()) > limit)
        return directoryRefusal(kSelectionTooLargeCode, "selection too large", qint64(members.size()));
    Json list = Json::array();
    for (const auto& [staffId, staff] : members) {
        const StandinDepartment* department = departmentById(QString::fromUtf8(staff->departmentId));
        Json member = Json::object();
        member["principal"] = QStringLiteral("staff:%1").arg(staffId).toStdString();
        member["staff_id"] = staffId;
        member["name"] = staff->name;
        member["dep_name"] = department->name;
        Json path = Json::array();
        for (const QString& name : pathOf(*department))
            path.push_back(name.toStdString());
        member["department_path"] = std::move(path);
        member["is_team_member"] = true;
        list.push_back(std::move(member));
    }
    Json data = Json::object();
    data["snapshot_id"] =
        QStringLiteral("standin-snapshot-%1").arg(QDateTime::currentMSecsSinceEpoch()).toStdString();
    data["generated_at"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    data["unique_total"] = qint64(members.size());
    data["members"] = std::move(list);
    return directoryResult(std::move(data));
}

} // namespace

std::optional<StandinDirectory::Reply> StandinDirectory::handle(const QString& operation,
                                                                const Json& parameters)
{
    if (operation == QLatin1String("nv-quorlin-directory-search"))
        return searchPeople(parameters);
    if (operation == QLatin1String("nv-quorlin-directory-departmentSearch"))
        return searchDepartments(parameters);
    if (operation == QLatin1String("nv-quorlin-directory-selectionResolve"))
        return resolveSelection(parameters);
    return std::nullopt;
}

std::optional<QString> StandinDirectory::nameOf(const QString& principal)
{
    for (const StandinStaff& staff : kStandinStaff) {
        if (principal == QStringLiteral("staff:%1").arg(staff.staffId))
            return QString::fromUtf8(staff.name);
    }
    return std::nullopt;
}

} // namespace vandrel::standin
