#pragma once

#include <QDateTime>
#include <QString>

namespace vandrel {

// What the Praxen Hub socket is opened with: a "praxen-hub" access token and when it
// expires. The token is a secret and has no text form.
class PraxenHubTicket {
public:
    PraxenHubTicket(QString accessToken, QDateTime expiresAt)
        : m_accessToken(std::move(accessToken))
        , m_expiresAt(std::move(expiresAt))
    {
    }

    const QString& accessToken() const { return m_accessToken; }
    const QDateTime& expiresAt() const { return m_expiresAt; }

    bool operator==(const PraxenHubTicket&) const = default;

private:
    QString m_accessToken;
    QDateTime m_expiresAt;
};

} // namespace vandrel
