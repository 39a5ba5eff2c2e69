#pragma once

#include "records/wire_rules.h"

#include <QString>

namespace vandrel {

// The reply of "/ws.ticket": a short-lived credential that opens one room's live socket.
// The ticket is a secret: it goes into the socket address and nowhere else (never a log).
class ImWsTicket {
public:
    ImWsTicket() = default;
    ImWsTicket(QString ticket, qint64 expiresInSeconds);

    // "ticket" string-or-empty; raises ImWireTypeError only for a non-numeric
    // "expires_in_seconds" (absent gives 0).
    static ImWsTicket fromJson(const Json& object);
    // {"ticket", "expires_in_seconds"}
    Json toJson() const;

    const QString& ticket() const { return m_ticket; }
    qint64 expiresInSeconds() const { return m_expiresInSeconds; }

    friend bool operator==(const ImWsTicket&, const ImWsTicket&) = default;

private:
    QString m_ticket;
    qint64 m_expiresInSeconds = 0;
};

} // namespace vandrel
