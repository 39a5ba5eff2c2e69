#pragma once

// The frames of the Praxen Hub socket: what the client writes (hello, commands, heartbeats), what
// it accepts from the hub, and the one failure type of the hub client. Everything the hub sends
// is checked here before the client acts on it; a frame that breaks a rule ends the connection.

#include "base/errors.h"
#include "base/json.h"

#include <QString>

#include <exception>
#include <optional>

namespace vandrel {

// A chat event of the signed-in staff member, as the assistant reads it.
struct PraxenHubEvent {
    std::optional<QString> conversationId;
    QString event;
    std::optional<QString> turnId;
    // An object, or none.
    std::optional<Json> data;

    friend bool operator==(const PraxenHubEvent&, const PraxenHubEvent&) = default;
};

// The hub's answer to one command. "ok" false is an answer too; the caller decides.
struct PraxenHubCommandResult {
    QString op;
    bool ok = false;
    std::optional<QString> errorCode;
    // Any JSON value; null when the hub sent none.
    Json data;

    friend bool operator==(const PraxenHubCommandResult&, const PraxenHubCommandResult&) = default;
};

enum class PraxenHubClientFailure { closed, authRejected, unavailable, timeout, badResponse };
enum class PraxenHubClientFailureStage { ticket, connect };

QString praxenHubClientFailureName(PraxenHubClientFailure failure);
QString praxenHubClientFailureStageName(PraxenHubClientFailureStage stage);

class PraxenHubClientException : public std::exception {
public:
    explicit PraxenHubClientException(PraxenHubClientFailure failure,
                                      std::optional<PraxenHubClientFailureStage> stage = std::nullopt);

    PraxenHubClientFailure failure() const { return m_failure; }
    std::optional<PraxenHubClientFailureStage> stage() const { return m_stage; }
    // "PraxenHubClientException(failure: timeout, stage: unknown)"
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    PraxenHubClientFailure m_failure;
    std::optional<PraxenHubClientFailureStage> m_stage;
    QByteArray m_what;
};

// Every rule an inbound frame can break. Each has exactly one message (praxenHubViolationMessage),
// kept in one table so the checks and their texts cannot drift apart.
enum class PraxenHubViolation {
    binaryFrame,
    notAnObject,
    invalidShape,
    invalidString,
    invalidEpoch,
    invalidFallbackRoutes,
    unexpectedKind,
    missingCorrId,
    statusCorrelationMismatch,
    invalidStatusContracts,
    invalidStatusContract,
    invalidCommandResult,
    resultRouteMismatch,
    invalidErrorCode,
    eventRouteMismatch,
    eventIdentityMismatch,
    invalidEventPayload,
};

QString praxenHubViolationMessage(PraxenHubViolation violation);

// An inbound frame that breaks the protocol; message() is the rule's text.
class PraxenHubProtocolError : public FormatError {
public:
    explicit PraxenHubProtocolError(PraxenHubViolation violation);

    PraxenHubViolation violation() const { return m_violation; }

private:
    PraxenHubViolation m_violation;
};

// One inbound envelope after its shape check.
struct PraxenHubEnvelope {
    QString kind;
    Json payload;
    std::optional<QString> nodeId;
    std::optional<qint64> epoch;
    std::optional<QString> routingKey;
    std::optional<QString> corrId;

    // Checks the key set and the types; raises PraxenHubProtocolError. The kind is not checked
    // against the known ones here.
    static PraxenHubEnvelope fromJson(const Json& value);
    // The bytes of one text frame: parsed as outside JSON, then fromJson.
    static PraxenHubEnvelope fromFrameText(const QString& text);
};

// The four kinds the hub may send; anything else raises unexpectedKind.
void requirePraxenHubInboundKind(const QString& kind);

// A "command_result" for a command of `pendingKind`. `routingKey` is the client's own.
PraxenHubCommandResult decodePraxenHubCommandResult(const PraxenHubEnvelope& envelope,
                                                    const QString& pendingKind, const QString& routingKey);

// The "contracts" of a "status_response": null, or at most 16 {"id", "revision"} entries in
// strictly ascending id order.
void validatePraxenHubStatusContracts(const Json& contracts);

// A chat event that passed the route, identity and shape checks, with its event id.
struct PraxenHubChatEvent {
    QString eventId;
    PraxenHubEvent event;
};

PraxenHubChatEvent decodePraxenHubChatEvent(const PraxenHubEnvelope& envelope, const QString& routingKey,
                                            const QString& subscriptionCorrelationId, const QString& staffId);

// What the client may send; anything else is refused before a connection is made.
bool isPraxenHubCommandKind(const QString& kind);

// "lumadeck:staff:<staff id>"
QString praxenHubRoutingKey(const QString& staffId);
// "vandrel-sub-" and a stable 32-bit hash of the instance id in lowercase hexadecimal.
QString praxenHubSubscriptionCorrelationId(const QString& instanceId);
// "vandrel-" + microseconds in base 36 + "-" + counter in hexadecimal.
QString praxenHubCommandCorrelationId(qint64 micros, qint64 counter);

Json praxenHubHelloEnvelope(qint64 ts, const QString& clientId, const QString& instanceId,
                            const QString& token);
Json praxenHubCommandEnvelope(const QString& kind, const QString& corrId, qint64 seq, qint64 ts,
                              const Json& payload);
Json praxenHubHeartbeatEnvelope(qint64 seq, qint64 ts);

} // namespace vandrel
