#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

struct Me;

// A short-lived bearer token for one audience, exchanged from the app session. The access
// token is a secret: the text form never shows it.
struct ServiceToken {
    QString accessToken;
    QString audience;
    // Seconds the token is valid from the moment it was asked for.
    qint64 expiresIn = 0;
    // The scopes asked for, in the caller's order.
    QStringList scopes;

    // True for non-empty text without white space: the form of an audience and of an access
    // token, which travel as single words in requests and headers.
    static bool isOneToken(const QString& text);

    // "ServiceToken(audience: a, expiresIn: n, scopes: k, accessToken: <redacted>)"
    QString toString() const;

    friend bool operator==(const ServiceToken&, const ServiceToken&) = default;
};

// The scopes an identity may ask for in a token of `audience`, in the order the identity
// service expects them; none when the identity may not have such a token at all.
std::optional<QStringList> serviceTokenScopesFor(const Me& me, const QString& audience);

} // namespace vandrel
