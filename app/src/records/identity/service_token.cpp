#include "records/identity/service_token.h"

namespace vandrel {

ServiceToken::ServiceToken(QString accessToken, QString audience, qint64 expiresIn, QStringList scopes)
    : m_accessToken(std::move(accessToken))
    , m_audience(std::move(audience))
    , m_expiresIn(expiresIn)
    , m_scopes(std::move(scopes))
{
}

QString ServiceToken::toString() const
{
    return QStringLiteral("ServiceToken(audience: %1, expiresIn: %2, scopes: %3, accessToken: <redacted>)")
        .arg(m_audience)
        .arg(m_expiresIn)
        .arg(m_scopes.size());
}

bool ServiceToken::isOneToken(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.isSpace())
            return false;
    }
    return true;
}

} // namespace vandrel
