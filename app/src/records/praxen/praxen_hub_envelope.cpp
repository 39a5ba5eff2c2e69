/*
 * Turns text frames from the hub into checked values and builds the JSON frames the client writes.
 * Inbound text runs through fromFrameText and fromJson into a PraxenHubEnvelope, which the two
 * decoders then narrow to a command result or a chat event. fromJson leaves the kind open, so
 * requirePraxenHubInboundKind has to be run on it separately. A broken rule throws
 * PraxenHubProtocolError by way of breakPraxenRule, with its text looked up in
 * kPraxenHubInboundRules. No connection state is kept here: pending kind, route, staff id and
 * sequence numbers come in as arguments.
 */
#include "records/praxen/praxen_hub_envelope.h"

#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <string_view>
#include <utility>

namespace vandrel {

namespace {

// The one table of inbound rules: each violation with the text a failure carries.
constexpr std::array<std::pair<PraxenHubViolation, std::string_view>, 17> kPraxenHubInboundRules{{
    {PraxenHubViolation::binaryFrame, "binary frame"},
    {PraxenHubViolation::notAnObject, "envelope is not an object"},
    {PraxenHubViolation::invalidShape, "invalid envelope shape"},
    {PraxenHubViolation::invalidString, "invalid envelope string"},
    {PraxenHubViolation::invalidEpoch, "invalid envelope epoch"},
    {PraxenHubViolation::invalidFallbackRoutes, "invalid fallback routes"},
    {PraxenHubViolation::unexpectedKind, "unexpected inbound kind"},
    {PraxenHubViolation::missingCorrId, "missing corr_id"},
    {PraxenHubViolation::statusCorrelationMismatch, "status correlation mismatch"},
    {PraxenHubViolation::invalidStatusContracts, "invalid status contracts"},
    {PraxenHubViolation::invalidStatusContract, "invalid status contract"},
    {PraxenHubViolation::invalidCommandResult, "invalid command_result"},
    {PraxenHubViolation::resultRouteMismatch, "result route mismatch"},
    {PraxenHubViolation::invalidErrorCode, "invalid error_code"},
    {PraxenHubViolation::eventRouteMismatch, "event route mismatch"},
    {PraxenHubViolation::eventIdentityMismatch, "event identity mismatch"},
    {PraxenHubViolation::invalidEventPayload, "invalid event payload"},
}};

// Hello and heartbeat are not in this table, so isPraxenHubCommandKind answers false for them;
// they have builders of their own.
constexpr std::array<std::string_view, 9> kPraxenHubCommandKinds{
    "praxen_chat_send",
    "praxen_chat_history",
    "praxen_chat_conversation_list",
    "praxen_chat_events_sub",
    "status_request",
    "praxen_artifact_upload_prepare",
    "praxen_artifact_upload_finalize",
    "praxen_artifact_resolve",
    "praxen_artifact_revoke",
};

// Inclusive: 16 entries pass, 17 break invalidStatusContracts.
constexpr int kPraxenMaxStatusContracts = 16;

// Being noreturn, it lets the checks below read an iterator or optional right after a failed test
// has been ruled out, without an else branch.
[[noreturn]] void breakPraxenRule(PraxenHubViolation violation) { throw PraxenHubProtocolError(violation); }

// Absent or null gives none; a string gives its text; anything else breaks `violation`.
std::optional<QString> praxenOptionalString(const Json& object, const char* key, PraxenHubViolation violation)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        breakPraxenRule(violation);
    return qStringOf(it->get<std::string>());
}

// An absent key gives false, not true, so a caller for whom the key is optional has to test
// contains() first.
bool isPraxenStringOrNull(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && (it->is_null() || it->is_string());
}

// Only zero length counts as empty; a text of one space passes. Absent, null and non-string values
// break the same violation as an empty one.
QString praxenNonEmptyString(const Json& object, const char* key, PraxenHubViolation violation)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        breakPraxenRule(violation);
    return qStringOf(it->get<std::string>());
}

// Checks one entry and then leaves its id in `previousId` for the next call, which is how the
// ascending order is enforced across entries. An empty `previousId` means there was no entry
// before; an accepted id cannot be mistaken for that, since the pattern demands a first letter.
void validatePraxenStatusContract(const Json& entry, std::string* previousId)
{
    // Static, so the expression is built once, on the first call, and not for each entry.
    static const QRegularExpression idPattern(QStringLiteral("^[a-z][a-z0-9_]{0,63}$"));
    // A size of two together with both keys being found below means there is no third key.
    if (!entry.is_object() || entry.size() != 2)
        breakPraxenRule(PraxenHubViolation::invalidStatusContract);
    const auto id = entry.find("id");
    const auto revision = entry.find("revision");
    if (id == entry.end() || revision == entry.end() || !id->is_string())
        breakPraxenRule(PraxenHubViolation::invalidStatusContract);
    const std::string& idText = id->get_ref<const std::string&>();
    if (!idPattern.match(qStringOf(idText)).hasMatch())
        breakPraxenRule(PraxenHubViolation::invalidStatusContract);
    // A revision starts at 1; 0 and negative numbers are refused like a value that is no exact
    // integer.
    const std::optional<qint64> number = exactIntegerValue(&*revision);
    if (!number || *number < 1)
        breakPraxenRule(PraxenHubViolation::invalidStatusContract);
    // Strictly less, so a repeated id fails too: "a", "b", "b" breaks at the third entry. The
    // comparison goes by bytes, which puts digits before the underscore and the underscore before
    // letters: "a1", "a_", "aa" is a valid order.
    if (previousId != nullptr && !previousId->empty() && !(*previousId < idText))
        breakPraxenRule(PraxenHubViolation::invalidStatusContract);
    *previousId = idText;
}

} // namespace

QString praxenHubClientFailureName(PraxenHubClientFailure failure)
{
    // No default branch, so a compiler that warns about unhandled enumerators can point here when
    // a failure is added. The text after the switch serves values outside the enumeration.
    switch (failure) {
    case PraxenHubClientFailure::closed:
        return QStringLiteral("closed");
    case PraxenHubClientFailure::authRejected:
        return QStringLiteral("authRejected");
    case PraxenHubClientFailure::unavailable:
        return QStringLiteral("unavailable");
    case PraxenHubClientFailure::timeout:
        return QStringLiteral("timeout");
    case PraxenHubClientFailure::badResponse:
        return QStringLiteral("badResponse");
    }
    return QStringLiteral("unknown");
}

QString praxenHubClientFailureStageName(PraxenHubClientFailureStage stage)
{
    return stage == PraxenHubClientFailureStage::ticket ? QStringLiteral("ticket")
                                                        : QStringLiteral("connect");
}

// toString() reads m_failure and m_stage, so m_what must stay declared after both: members are
// initialised in declaration order. The bytes are kept because what() returns a pointer into them.
PraxenHubClientException::PraxenHubClientException(PraxenHubClientFailure failure,
                                                   std::optional<PraxenHubClientFailureStage> stage)
    : m_failure(failure)
    , m_stage(stage)
    , m_what(toString().toUtf8())
{
}

QString PraxenHubClientException::toString() const
{
    return QStringLiteral("PraxenHubClientException(failure: ") + praxenHubClientFailureName(m_failure)
           + QStringLiteral(", stage: ")
           + (m_stage ? praxenHubClientFailureStageName(*m_stage) : QStringLiteral("unknown")) + u')';
}

QString praxenHubViolationMessage(PraxenHubViolation violation)
{
    // The first matching row wins. A violation without a row would get the general text after the
    // loop.
    for (const auto& [rule, message] : kPraxenHubInboundRules) {
        if (rule == violation)
            return QString::fromLatin1(message.data(), qsizetype(message.size()));
    }
    return QStringLiteral("invalid envelope");
}

PraxenHubProtocolError::PraxenHubProtocolError(PraxenHubViolation violation)
    : FormatError(praxenHubViolationMessage(violation))
    , m_violation(violation)
{
}

// The first broken rule throws, so a caller never receives a half-filled envelope. Of the optional
// fields, null is read the same as absent.
PraxenHubEnvelope PraxenHubEnvelope::fromJson(const Json& value)
{
    if (!value.is_object())
        breakPraxenRule(PraxenHubViolation::notAnObject);
    // The key set is closed: a new wire field has to be added here before the hub may send it, or
    // its frames fail as invalidShape.
    if (!hasOnlyKeys(value, {"node_id", "epoch", "routing_key", "fallback_routing_keys", "kind", "corr_id",
                             "seq", "ts", "payload"}))
        breakPraxenRule(PraxenHubViolation::invalidShape);
    const auto kind = value.find("kind");
    const auto payload = value.find("payload");
    // The order of the tests matters: each iterator is compared with end() before it is read.
    // "seq" and "ts" are checked for type but not stored in the envelope.
    if (kind == value.end() || !kind->is_string() || payload == value.end() || !payload->is_object()
        || !exactIntegerValue(imField(value, "seq")) || !exactIntegerValue(imField(value, "ts")))
        breakPraxenRule(PraxenHubViolation::invalidShape);

    PraxenHubEnvelope envelope;
    envelope.kind = qStringOf(kind->get<std::string>());
    // A copy, so the envelope stays usable after `value` is gone.
    envelope.payload = *payload;
    envelope.nodeId = praxenOptionalString(value, "node_id", PraxenHubViolation::invalidString);
    envelope.routingKey = praxenOptionalString(value, "routing_key", PraxenHubViolation::invalidString);
    envelope.corrId = praxenOptionalString(value, "corr_id", PraxenHubViolation::invalidString);
    // Only the type is judged here; an epoch of 0 or below gets through and is refused later by
    // decodePraxenHubChatEvent, which needs at least 1.
    if (const Json* epoch = imField(value, "epoch"); epoch != nullptr && !epoch->is_null()) {
        envelope.epoch = exactIntegerValue(epoch);
        if (!envelope.epoch)
            breakPraxenRule(PraxenHubViolation::invalidEpoch);
    }
    // The routes are checked but not kept, as PraxenHubEnvelope has no member for them. An empty
    // array passes.
    if (const Json* routes = imField(value, "fallback_routing_keys");
        routes != nullptr && !routes->is_null()) {
        if (!routes->is_array())
            breakPraxenRule(PraxenHubViolation::invalidFallbackRoutes);
        for (const Json& route : *routes) {
            if (!route.is_string())
                breakPraxenRule(PraxenHubViolation::invalidFallbackRoutes);
        }
    }
    return envelope;
}

// Text that does not parse and JSON that is not an object give the same violation. fromJson
// repeats the object test because it can also be called directly.
PraxenHubEnvelope PraxenHubEnvelope::fromFrameText(const QString& text)
{
    const std::optional<Json> json = parseOutsideJson(text.toUtf8());
    if (!json || !json->is_object())
        breakPraxenRule(PraxenHubViolation::notAnObject);
    return fromJson(*json);
}

// The comparison is exact, case included. A new inbound kind must be listed here as well as given
// a decoder or handler.
void requirePraxenHubInboundKind(const QString& kind)
{
    if (kind != QLatin1String("command_result") && kind != QLatin1String("status_response")
        && kind != QLatin1String("praxen_chat_event") && kind != QLatin1String("heartbeat"))
        breakPraxenRule(PraxenHubViolation::unexpectedKind);
}

// Neither envelope.kind nor envelope.corrId is looked at, so the caller has to have matched the
// frame to its pending command before `pendingKind` means anything here.
PraxenHubCommandResult decodePraxenHubCommandResult(const PraxenHubEnvelope& envelope,
                                                    const QString& pendingKind, const QString& routingKey)
{
    const Json& payload = envelope.payload;
    const auto op = payload.find("op");
    const auto ok = payload.find("ok");
    // The answer must name the command it belongs to: with "praxen_chat_send" pending, an "op" of
    // "praxen_chat_history" is refused even when "ok" is true.
    if (op == payload.end() || !op->is_string() || qStringOf(op->get<std::string>()) != pendingKind
        || ok == payload.end() || !ok->is_boolean())
        breakPraxenRule(PraxenHubViolation::invalidCommandResult);
    const bool succeeded = ok->get<bool>();
    // Only a success has to carry the client's route; an absent routing_key counts as a mismatch.
    // A result with "ok" false passes with a different route or none, so the caller still learns
    // of the refusal.
    if (succeeded && envelope.routingKey != routingKey)
        breakPraxenRule(PraxenHubViolation::resultRouteMismatch);
    // Checked whatever "ok" says, so a success may carry an error code as well.
    const auto errorCode = payload.find("error_code");
    if (errorCode != payload.end() && !errorCode->is_null() && !errorCode->is_string())
        breakPraxenRule(PraxenHubViolation::invalidErrorCode);

    PraxenHubCommandResult result;
    result.op = pendingKind;
    result.ok = succeeded;
    if (errorCode != payload.end() && errorCode->is_string())
        result.errorCode = qStringOf(errorCode->get<std::string>());
    // Without "data" the member stays a null Json, so the caller cannot tell a missing value from
    // an explicit null.
    if (const auto data = payload.find("data"); data != payload.end())
        result.data = *data;
    return result;
}

void validatePraxenHubStatusContracts(const Json& contracts)
{
    if (contracts.is_null())
        return;
    // The size is tested before the loop, so an oversized list is refused without looking at its
    // entries. An empty array passes.
    if (!contracts.is_array() || contracts.size() > size_t(kPraxenMaxStatusContracts))
        breakPraxenRule(PraxenHubViolation::invalidStatusContracts);
    // Lives across the loop, as each call compares with the id the call before left in it.
    std::string previousId;
    for (const Json& entry : contracts)
        validatePraxenStatusContract(entry, &previousId);
}

// Checks run in the order route, identity, payload, and the first failure names the violation. A
// frame with both a wrong route and a wrong staff id is therefore reported as eventRouteMismatch.
PraxenHubChatEvent decodePraxenHubChatEvent(const PraxenHubEnvelope& envelope, const QString& routingKey,
                                            const QString& subscriptionCorrelationId, const QString& staffId)
{
    // An absent routing_key or corr_id is unequal to any text and fails here. The node id and
    // epoch must be present but are not passed on in the decoded event.
    if (envelope.routingKey != routingKey || envelope.corrId != subscriptionCorrelationId || !envelope.nodeId
        || !envelope.epoch || *envelope.epoch < 1)
        breakPraxenRule(PraxenHubViolation::eventRouteMismatch);

    const Json& payload = envelope.payload;
    // The staff id in the payload is compared as well as the route, so an event that names another
    // staff member is not handed on even under the right routing key.
    const auto staff = payload.find("staff_id");
    if (staff == payload.end() || !staff->is_string() || qStringOf(staff->get<std::string>()) != staffId)
        breakPraxenRule(PraxenHubViolation::eventIdentityMismatch);
    PraxenHubChatEvent decoded;
    // A missing or empty "event_id" or "event" counts as an identity failure, not as a payload
    // failure. The event name is not held against a list of known ones.
    decoded.eventId = praxenNonEmptyString(payload, "event_id", PraxenHubViolation::eventIdentityMismatch);
    decoded.event.event = praxenNonEmptyString(payload, "event", PraxenHubViolation::eventIdentityMismatch);

    const auto data = payload.find("data");
    const bool dataFits = data == payload.end() || data->is_null() || data->is_object();
    const auto createdAt = payload.find("created_at");
    const bool createdAtFits = createdAt == payload.end() || createdAt->is_null() || createdAt->is_string();
    // All four fields are optional and may be null. isPraxenStringOrNull is false for an absent
    // key, hence the contains() tests before it.
    if (!dataFits || !createdAtFits
        || (payload.contains("conversation_id") && !isPraxenStringOrNull(payload, "conversation_id"))
        || (payload.contains("turn_id") && !isPraxenStringOrNull(payload, "turn_id")))
        breakPraxenRule(PraxenHubViolation::invalidEventPayload);
    decoded.event.conversationId = stringOrNull(payload, "conversation_id");
    decoded.event.turnId = stringOrNull(payload, "turn_id");
    // A null "data" leaves the member at none, just like an absent one.
    if (data != payload.end() && data->is_object())
        decoded.event.data = *data;
    return decoded;
}

bool isPraxenHubCommandKind(const QString& kind)
{
    const std::string text = utf8Of(kind);
    for (const std::string_view known : kPraxenHubCommandKinds) {
        if (known == text)
            return true;
    }
    return false;
}

// The decoders compare routes exactly, so the staff id must be spelled the same way wherever the
// key is built.
QString praxenHubRoutingKey(const QString& staffId) { return QStringLiteral("lumadeck:staff:") + staffId; }

QString praxenHubSubscriptionCorrelationId(const QString& instanceId)
{
    // Any hash that stays the same for the client's life will do: the hub only echoes it back.
    const quint32 hash = quint32(qHash(instanceId, 0) & 0xffffffffu);
    // The number is not padded with zeros: a hash of 255 gives "vandrel-sub-ff".
    return QStringLiteral("vandrel-sub-") + QString::number(hash, 16);
}

// For example micros 36 and counter 255 give "vandrel-10-ff". Two calls within the same
// microsecond differ only by the counter, so the caller has to advance it.
QString praxenHubCommandCorrelationId(qint64 micros, qint64 counter)
{
    return QStringLiteral("vandrel-") + QString::number(micros, 36) + u'-' + QString::number(counter, 16);
}

// The token stands in the payload as plain text, so the returned object should be kept out of
// logs.
Json praxenHubHelloEnvelope(qint64 ts, const QString& clientId, const QString& instanceId,
                            const QString& token)
{
    Json payload = Json::object();
    payload["role"] = "client";
    payload["client_id"] = utf8Of(clientId);
    payload["instance_id"] = utf8Of(instanceId);
    payload["token"] = utf8Of(token);
    payload["version"] = "vandrel/1";
    // The names are spelled out again here; a change to kPraxenHubCommandKinds does not reach this
    // list.
    payload["capabilities"] =
        Json::array({"praxen_chat_send", "praxen_chat_history", "praxen_chat_conversation_list",
                     "praxen_chat_events_sub", "contract_negotiation_v1", "artifact_contract_v1"});
    Json envelope = Json::object();
    envelope["kind"] = "hello";
    // Fixed at 0, while the command and heartbeat builders take their number from the caller.
    envelope["seq"] = 0;
    envelope["ts"] = ts;
    envelope["payload"] = std::move(payload);
    return envelope;
}

// The kind is written as given; isPraxenHubCommandKind has to be asked beforehand.
Json praxenHubCommandEnvelope(const QString& kind, const QString& corrId, qint64 seq, qint64 ts,
                              const Json& payload)
{
    Json envelope = Json::object();
    envelope["kind"] = utf8Of(kind);
    envelope["corr_id"] = utf8Of(corrId);
    envelope["seq"] = seq;
    envelope["ts"] = ts;
    envelope["payload"] = payload;
    return envelope;
}

Json praxenHubHeartbeatEnvelope(qint64 seq, qint64 ts)
{
    Json envelope = Json::object();
    envelope["kind"] = "heartbeat";
    envelope["seq"] = seq;
    envelope["ts"] = ts;
    // An explicit empty object, since a default Json would be written as null.
    envelope["payload"] = Json::object();
    return envelope;
}

} // namespace vandrel
