/*
 * Holds the text form of a service token, the single-word test for its parts, and the rule that
 * maps an audience and the identity's capabilities to scopes.
 */
#include "records/identity/service_token.h"

#include "records/identity/me.h"

namespace vandrel {

QString ServiceToken::toString() const
{
    // Scopes appear only as a count: a token with two of them prints "scopes: 2".
    return QStringLiteral("ServiceToken(audience: %1, expiresIn: %2, scopes: %3, accessToken: <redacted>)")
        .arg(audience)
        .arg(expiresIn)
        .arg(scopes.size());
}

bool ServiceToken::isOneToken(const QString& text)
{
    if (text.isEmpty())
        return false;
    // isSpace() also covers tabs, line breaks and the no-break space, so both "a b" and a token
    // with a trailing newline are refused.
    for (const QChar c : text) {
        if (c.isSpace())
            return false;
    }
    return true;
}

std::optional<QStringList> serviceTokenScopesFor(const Me& me, const QString& audience)
{
    const Capabilities& capabilities = me.capabilities;
    if (audience == QLatin1String("lumadeck-hub")) {
        if (!capabilities.lumadeck)
            return std::nullopt;
        return QStringList{QStringLiteral("lumadeck.observe"), QStringLiteral("lumadeck.control")};
    }
    if (audience == QLatin1String("room-service")) {
        if (!capabilities.im)
            return std::nullopt;
        QStringList scopes{QStringLiteral("im.read"), QStringLiteral("im.write"),
                           QStringLiteral("agent.discover"), QStringLiteral("agent.room.manage")};
        // Needs both flags, since im was tested above; appended last to keep the order of the
        // list.
        if (capabilities.lumadeck)
            scopes.append(QStringLiteral("agent.visibility.manage"));
        return scopes;
    }
    // No capability is tested for this audience, so an identity with both flags off still gets
    // these three scopes.
    if (audience == QLatin1String("praxen-hub"))
        return QStringList{QStringLiteral("praxen.chat.read"), QStringLiteral("praxen.chat.write"),
                           QStringLiteral("praxen.chat.events")};
    return std::nullopt;
}

} // namespace vandrel
