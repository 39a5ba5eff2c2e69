#pragma once

#include "records/wire_rules.h"

#include <QString>

namespace vandrel {

// Who someone was at the time of an event: the principal id and the display name it had
// then. Management events, terminal room summaries and receipts carry it.
class ImPrincipalSnapshot {
public:
    ImPrincipalSnapshot() = default;
    ImPrincipalSnapshot(QString principal, QString displayNameSnapshot);

    // Both fields string-or-empty; a value that is not an object gives two empty texts.
    static ImPrincipalSnapshot fromJson(const Json& object);
    // {"principal", "display_name_snapshot"}
    Json toJson() const;

    const QString& principal() const { return m_principal; }
    const QString& displayNameSnapshot() const { return m_displayNameSnapshot; }

    friend bool operator==(const ImPrincipalSnapshot&, const ImPrincipalSnapshot&) = default;

private:
    QString m_principal;
    QString m_displayNameSnapshot;
};

} // namespace vandrel
