/*
 * Decides which scopes an identity may request, first by exact audience name and then by its
 * capability flags. No value means that no token may be asked for, which differs from an empty
 * list.
 */
#include "records/identity/service_token_scopes.h"

#include "records/identity/me.h"

namespace vandrel {

std::optional<QStringList> serviceTokenScopesFor(const Me& me, const QString& audience)
{
    const Capabilities& capabilities = me.capabilities();
    if (audience == QLatin1String("lumadeck-hub")) {
        if (!capabilities.lumadeck())
            return std::nullopt;
        return QStringList{QStringLiteral("lumadeck.observe"), QStringLiteral("lumadeck.control")};
    }
    if (audience == QLatin1String("room-service")) {
        if (!capabilities.im())
            return std::nullopt;
        QStringList scopes{QStringLiteral("im.read"), QStringLiteral("im.write"), QStringLiteral("agent.discover"),
                           QStringLiteral("agent.room.manage")};
        // With im alone the list has four scopes; with lumadeck as well it has five.
        if (capabilities.lumadeck())
            scopes.append(QStringLiteral("agent.visibility.manage"));
        return scopes;
    }
    if (audience == QLatin1String("praxen-hub"))
        return QStringList{QStringLiteral("praxen.chat.read"), QStringLiteral("praxen.chat.write"),
                           QStringLiteral("praxen.chat.events")};
    // Names match by exact case, so "Room-Service" ends here too.
    return std::nullopt;
}

} // namespace vandrel
