#pragma once

#include <QString>
#include <QStringList>

#include "base/json.h"

#include <optional>
#include <stdexcept>

namespace vandrel {

// An identity record from a server broke one of its strict rules. The message is one of a fixed
// set of English texts naming the first rule that failed; callers map it to their own contract
// error before anything reaches the user.
class IdentityFormatError : public std::runtime_error {
public:
    explicit IdentityFormatError(const QString& message);

    QString message() const { return QString::fromStdString(what()); }
};

// Who a CRM identity is: its subject ("staff:<id>" or "review:<n>"), its type and the
// optional staff details the identity service hands back.
struct Principal {
    QString sub;
    QString principalType = QStringLiteral("staff");
    std::optional<qint64> staffId;
    std::optional<QString> name;
    std::optional<QString> depName;
    std::optional<QString> lumadeckUserId;

    // Lenient reading; only the strict identity parser calls it, after its own checks.
    static Principal fromJson(const Json& json);
    Json toJson() const;

    friend bool operator==(const Principal&, const Principal&) = default;
};

// What an identity may open: messaging (`im`) and the device hub (`lumadeck`).
struct Capabilities {
    bool im = false;
    bool lumadeck = false;

    // A flag is set only by the JSON boolean true; anything else reads as false.
    static Capabilities fromJson(const Json& json);
    Json toJson() const;

    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// The signed-in CRM identity as the sign-in service and the identity service return it.
struct Me {
    Principal principal;
    QStringList roles;
    Capabilities capabilities;
    // Speech-recognition token passed on to the device hub configuration; never logged.
    std::optional<QString> asrToken;

    // The only way an identity from a server becomes a Me. Throws IdentityFormatError naming
    // the first rule the JSON breaks; keys the rules do not mention are ignored, except in the
    // closed shape of an app-review identity.
    static Me fromJsonStrict(const Json& json);
    Json toJson() const;

    friend bool operator==(const Me&, const Me&) = default;
};

} // namespace vandrel
