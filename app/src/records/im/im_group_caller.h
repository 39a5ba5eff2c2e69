#pragma once

#include "records/wire_rules.h"

#include <QString>

namespace vandrel {

// The calling user as a member of the group; leaving must name its membership epoch.
class ImGroupCaller {
public:
    ImGroupCaller() = default;
    ImGroupCaller(QString principal, QString groupRole, qint64 membershipEpoch);

    // Raises ImWireTypeError for a non-numeric "membership_epoch".
    static ImGroupCaller fromJson(const Json& object);
    // {"principal", "group_role", "membership_epoch"}
    Json toJson() const;

    const QString& principal() const { return m_principal; }
    const QString& groupRole() const { return m_groupRole; }
    qint64 membershipEpoch() const { return m_membershipEpoch; }

    friend bool operator==(const ImGroupCaller&, const ImGroupCaller&) = default;

private:
    QString m_principal;
    QString m_groupRole;
    qint64 m_membershipEpoch = 0;
};

} // namespace vandrel
