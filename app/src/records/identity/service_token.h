#pragma once

#include <QString>
#include <QStringList>

namespace vandrel {

// A short-lived bearer token for one audience, exchanged from the app session. The access
// token is a secret: the text form never shows it.
class ServiceToken {
public:
    ServiceToken(QString accessToken, QString audience, qint64 expiresIn, QStringList scopes);

    const QString& accessToken() const { return m_accessToken; }
    const QString& audience() const { return m_audience; }
    // Seconds the token is valid from the moment it was asked for.
    qint64 expiresIn() const { return m_expiresIn; }
    // The scopes asked for, in the caller's order.
    const QStringList& scopes() const { return m_scopes; }

    // True for non-empty text without white space: the form of an audience and of an access
    // token, which travel as single words in requests and headers.
    static bool isOneToken(const QString& text);

    // "ServiceToken(audience: a, expiresIn: n, scopes: k, accessToken: <redacted>)"
    QString toString() const;

    bool operator==(const ServiceToken&) const = default;

private:
    QString m_accessToken;
    QString m_audience;
    qint64 m_expiresIn;
    QStringList m_scopes;
};

} // namespace vandrel
