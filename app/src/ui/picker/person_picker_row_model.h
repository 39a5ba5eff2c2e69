#pragma once

#include "state/picker/person_picker_records.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// One row of a people picker list, whichever kind: a person, a department, an inline state
// (a spinner or an icon, a text and maybe "重试"), or a section's label.
struct PersonPickerRow {
    QString kind;
    // The row's stable key ("picker-person:staff:7", "picker-department:d-1", a state's key).
    QString key;
    // Persons.
    ImPersonOption person;
    QString displayName;
    QString department;
    QString failureCode;
    QString note;
    bool picked = false;
    bool disabled = false;
    bool checkable = false;
    bool chevron = false;
    // Departments.
    DirectoryDepartment directoryDepartment;
    QString pathText;
    bool selected = false;
    bool selectable = false;
    // States and sections.
    QString text;
    // "spinner", "error", "lock", "info" or empty.
    QString icon;
    // What "重试" does ("retryDirectory", "retryMembers", "retryPeopleSearch"); empty: no action.
    QString action;
    QString actionKey;
    QString accessibleName;

    friend bool operator==(const PersonPickerRow&, const PersonPickerRow&) = default;
};

// The rows of one list of the picker. A new set of rows with the same keys in the same order
// changes only the rows (and roles) that differ, so a tick on one person keeps the list's
// delegates and its scroll position; any other change resets the list.
class PersonPickerRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The people picker makes its lists")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        PrincipalRole,
        DisplayNameRole,
        DepartmentRole,
        AvatarUrlRole,
        FailureCodeRole,
        NoteRole,
        PickedRole,
        DisabledRole,
        CheckableRole,
        ChevronRole,
        DepartmentIdRole,
        NameRole,
        PathTextRole,
        SelectedRole,
        SelectableRole,
        TextRole,
        IconRole,
        ActionRole,
        ActionKeyRole,
        AccessibleNameRole,
    };
    Q_ENUM(Role)

    explicit PersonPickerRowModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<PersonPickerRow>& rows() const { return m_rows; }
    const PersonPickerRow* rowAt(int row) const;
    void setRows(QList<PersonPickerRow> rows);

Q_SIGNALS:
    void countChanged();

private:
    static QVariant valueOf(const PersonPickerRow& row, int role);

    QList<PersonPickerRow> m_rows;
};

} // namespace vandrel
