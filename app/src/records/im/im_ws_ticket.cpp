/*
 * Converts the socket ticket reply to and from JSON. Reading tolerates a missing ticket, which
 * becomes empty text, so a caller that needs a usable ticket has to test for that itself.
 */
#include "records/im/im_ws_ticket.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImWsTicket::ImWsTicket(QString ticket, qint64 expiresInSeconds)
    : m_ticket(std::move(ticket))
    , m_expiresInSeconds(expiresInSeconds)
{
}

ImWsTicket ImWsTicket::fromJson(const Json& object)
{
    QString ticket = stringOrEmpty(object, "ticket");
    return ImWsTicket(std::move(ticket), reqInt(object, "expires_in_seconds"));
}

Json ImWsTicket::toJson() const
{
    Json json = Json::object();
    json["ticket"] = textJson(m_ticket);
    json["expires_in_seconds"] = m_expiresInSeconds;
    return json;
}

} // namespace vandrel
