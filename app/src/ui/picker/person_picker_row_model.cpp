/*
 * Serves picker rows to a QML list and keeps updates as small as it can. A new set of rows is
 * first compared by key and kind: a different sequence resets the list, an equal one is compared
 * row by row and role by role. Reading a role and finding changed roles go through the same
 * lookup, so the two can't disagree.
 */
#include "ui/picker/person_picker_row_model.h"

namespace vandrel {

namespace {

// The comparison in setRows walks this range, so the roles must stay contiguous and a role added
// at the end has to become the new last one.
constexpr int kFirstPickerRole = PersonPickerRowModel::KindRole;
constexpr int kLastPickerRole = PersonPickerRowModel::AccessibleNameRole;

// Order counts: the same keys in another order are not the same. Two empty lists are, and setRows
// then does nothing.
bool sameKeys(const QList<PersonPickerRow>& a, const QList<PersonPickerRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].kind != b[i].kind)
            return false;
    }
    return true;
}

} // namespace

PersonPickerRowModel::PersonPickerRowModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int PersonPickerRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

const PersonPickerRow* PersonPickerRowModel::rowAt(int row) const
{
    // The pointer leads into m_rows and holds only until the next setRows; an index such as -1
    // gives null.
    return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr;
}

QVariant PersonPickerRowModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return valueOf(m_rows[index.row()], role);
}

// A role without a case here yields an invalid value for both the old and the new row, so setRows
// would not report its changes.
QVariant PersonPickerRowModel::valueOf(const PersonPickerRow& row, int role)
{
    switch (role) {
    case KindRole:
        return row.kind;
    case KeyRole:
        return row.key;
    case PrincipalRole:
        return row.person.principal;
    case DisplayNameRole:
        return row.displayName;
    case DepartmentRole:
        return row.department;
    case AvatarUrlRole:
        return row.person.avatarUrl.value_or(QString());
    case FailureCodeRole:
        return row.failureCode;
    case NoteRole:
        return row.note;
    case PickedRole:
        return row.picked;
    case DisabledRole:
        return row.disabled;
    case CheckableRole:
        return row.checkable;
    case ChevronRole:
        return row.chevron;
    case DepartmentIdRole:
        return row.directoryDepartment.departmentId;
    case NameRole:
        return row.directoryDepartment.name;
    case PathTextRole:
        return row.pathText;
    case SelectedRole:
        return row.selected;
    case SelectableRole:
        return row.selectable;
    case TextRole:
        return row.text;
    case IconRole:
        return row.icon;
    case ActionRole:
        return row.action;
    case ActionKeyRole:
        return row.actionKey;
    case AccessibleNameRole:
        return row.accessibleName;
    default:
        return {};
    }
}

QHash<int, QByteArray> PersonPickerRowModel::roleNames() const
{
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {PrincipalRole, "principal"},
            {DisplayNameRole, "displayName"},
            {DepartmentRole, "department"},
            {AvatarUrlRole, "avatarUrl"},
            {FailureCodeRole, "failureCode"},
            {NoteRole, "note"},
            {PickedRole, "picked"},
            {DisabledRole, "disabled"},
            {CheckableRole, "checkable"},
            {ChevronRole, "chevron"},
            {DepartmentIdRole, "departmentId"},
            {NameRole, "name"},
            {PathTextRole, "pathText"},
            {SelectedRole, "selected"},
            {SelectableRole, "selectable"},
            {TextRole, "text"},
            {IconRole, "icon"},
            {ActionRole, "action"},
            {ActionKeyRole, "actionKey"},
            {AccessibleNameRole, "accessibleName"}};
}

void PersonPickerRowModel::setRows(QList<PersonPickerRow> rows)
{
    if (!sameKeys(m_rows, rows)) {
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        // Swapping three rows for three others resets the list but leaves the count alone, so no
        // signal is sent.
        if (countChanges)
            Q_EMIT countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i])
            continue;
        QList<int> roles;
        for (int role = kFirstPickerRole; role <= kLastPickerRole; ++role) {
            if (valueOf(rows[i], role) != valueOf(m_rows[i], role))
                roles.append(role);
        }
        // Stored after the roles are compared, which needs the old row, and before the signal,
        // whose receivers read the new one.
        m_rows[i] = std::move(rows[i]);
        // Rows can differ in a field that no role shows. An empty role list would tell views that
        // all roles changed, so nothing is sent then.
        if (!roles.isEmpty())
            Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
    }
}

} // namespace vandrel
