#pragma once

#include "records/wire_rules.h"

#include <QString>

namespace vandrel {

// Who owns a group, and the ownership version that owner transfer and disband must name.
class ImGroupOwnership {
public:
    ImGroupOwnership() = default;
    ImGroupOwnership(QString ownerPrincipal, qint64 ownerVersion);

    // Raises ImWireTypeError for a non-numeric "owner_version".
    static ImGroupOwnership fromJson(const Json& object);
    // {"owner_principal", "owner_version"}
    Json toJson() const;

    const QString& ownerPrincipal() const { return m_ownerPrincipal; }
    qint64 ownerVersion() const { return m_ownerVersion; }

    friend bool operator==(const ImGroupOwnership&, const ImGroupOwnership&) = default;

private:
    QString m_ownerPrincipal;
    qint64 m_ownerVersion = 0;
};

} // namespace vandrel
