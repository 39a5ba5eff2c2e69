/*
 * Builds, checks and stores the session of a Dovetta account. create() trims and checks the five
 * texts, and fromJson() ends in it, so a record read back meets the same rules as a new session.
 * Those steps report a broken rule by throwing FormatError; decodeDovettaSessionRecord turns that
 * into an invalid result, so its callers get a status instead. Records are written by toJson and
 * dovettaSessionRecordText.
 */
#include "records/provider/dovetta_session.h"

#include "base/errors.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QUrl>

#include <array>
#include <string_view>
#include <utility>

namespace vandrel {

namespace {

// The stored record's keys, in the order they are written.
constexpr std::array<std::string_view, 6> kDovettaRecordKeys = {"version", "apiBaseUrl", "erpBaseUrl",
                                                                "account", "sessionId",  "simSessionId"};

// The session's texts are trimmed like the server's own trim, which also drops U+FEFF.
QString dovettaTrimmed(const QString& text) { return imTrimmed(text); }

QString requiredDovettaText(const QString& value, const QString& field)
{
    QString trimmed = dovettaTrimmed(value);
    if (trimmed.isEmpty())
        throw FormatError(field + QStringLiteral(" must not be blank"));
    return trimmed;
}

// Trims before the URL test, because isDovettaServiceUrl refuses a text with blanks around it.
QString requiredDovettaUrl(const QString& value, const QString& field)
{
    QString trimmed = requiredDovettaText(value, field);
    if (!isDovettaServiceUrl(trimmed))
        throw FormatError(field + QStringLiteral(" must be an http(s) URL"));
    return trimmed;
}

// The type is looked at before the value, so the string "1" and true are no versions.
bool isDovettaRecordVersion(const Json& value)
{
    if (value.is_number_integer())
        return value.get<Json::number_integer_t>() == 1;
    if (value.is_number_unsigned())
        return value.get<Json::number_unsigned_t>() == 1;
    // A writer that keeps every number as a double writes the version as 1.0.
    return value.is_number_float() && value.get<double>() == 1.0;
}

// at() throws the JSON library's own exception for a missing key, not FormatError, so the caller
// must have made sure that the key exists; fromJson does so with its key check.
QString recordText(const Json& json, const char* key)
{
    const Json& value = json.at(key);
    if (!value.is_string())
        throw FormatError(QString::fromLatin1(key) + QStringLiteral(" must be a string"));
    return qStringOf(value.get_ref<const std::string&>());
}

} // namespace

bool isDovettaServiceUrl(const QString& text)
{
    if (text.isEmpty() || text != dovettaTrimmed(text))
        return false;
    // Strict mode refuses a malformed address instead of repairing it. QUrl gives the scheme in
    // lower case, so "HTTPS" passes the test below.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

// All five parameters are plain texts, so swapped arguments compile; mind the order. The first bad
// field names itself in the error, starting with apiBaseUrl.
DovettaBusinessSession DovettaBusinessSession::create(const QString& account, const QString& apiBaseUrl,
                                                      const QString& erpBaseUrl, const QString& sessionId,
                                                      const QString& simSessionId)
{
    DovettaBusinessSession session;
    session.apiBaseUrl = requiredDovettaUrl(apiBaseUrl, QStringLiteral("apiBaseUrl"));
    session.erpBaseUrl = requiredDovettaUrl(erpBaseUrl, QStringLiteral("erpBaseUrl"));
    session.account = requiredDovettaText(account, QStringLiteral("account"));
    session.sessionId = requiredDovettaText(sessionId, QStringLiteral("sessionId"));
    session.simSessionId = requiredDovettaText(simSessionId, QStringLiteral("simSessionId"));
    return session;
}

// Holds neither session id, so signing in again with the same account and erpBaseUrl gives the
// same subject.
QString DovettaBusinessSession::stableSubject() const
{
    return QStringLiteral("erp-account:") + erpBaseUrl + QLatin1Char(':') + account;
}

// The keys must match kDovettaRecordKeys exactly: one added only here would make fromJson refuse
// every record written afterwards.
Json DovettaBusinessSession::toJson() const
{
    Json json = Json::object();
    json["version"] = 1;
    json["apiBaseUrl"] = utf8Of(apiBaseUrl);
    json["erpBaseUrl"] = utf8Of(erpBaseUrl);
    json["account"] = utf8Of(account);
    json["sessionId"] = utf8Of(sessionId);
    json["simSessionId"] = utf8Of(simSessionId);
    return json;
}

DovettaBusinessSession DovettaBusinessSession::fromJson(const Json& json)
{
    if (!json.is_object())
        throw FormatError(QStringLiteral("session record must be an object"));
    // Equal size and every listed key present together rule out extra keys. A wrong size skips the
    // loop.
    bool allKeys = json.size() == kDovettaRecordKeys.size();
    for (std::size_t i = 0; allKeys && i < kDovettaRecordKeys.size(); ++i)
        allKeys = json.contains(kDovettaRecordKeys[i]);
    if (!allKeys)
        throw FormatError(QStringLiteral("session record must hold exactly version, apiBaseUrl, erpBaseUrl, "
                                         "account, sessionId and simSessionId"));
    if (!isDovettaRecordVersion(json.at("version")))
        throw FormatError(QStringLiteral("version must be 1"));
    const QString apiBaseUrl = recordText(json, "apiBaseUrl");
    const QString erpBaseUrl = recordText(json, "erpBaseUrl");
    const QString account = recordText(json, "account");
    const QString sessionId = recordText(json, "sessionId");
    const QString simSessionId = recordText(json, "simSessionId");
    // Going through create() means a stored text with blanks around it is trimmed, not refused.
    return create(account, apiBaseUrl, erpBaseUrl, sessionId, simSessionId);
}

// decodeDovettaSessionRecord never gives this status; a text it cannot read is invalid, not
// absent.
DovettaSessionLoadResult DovettaSessionLoadResult::absent() { return {DovettaSessionLoadStatus::absent, {}}; }

DovettaSessionLoadResult DovettaSessionLoadResult::invalid()
{
    return {DovettaSessionLoadStatus::invalid, {}};
}

DovettaSessionLoadResult DovettaSessionLoadResult::valid(DovettaBusinessSession session)
{
    return {DovettaSessionLoadStatus::valid, std::move(session)};
}

QString dovettaSessionRecordText(const DovettaBusinessSession& session)
{
    return qStringOf(session.toJson().dump());
}

// Broken JSON and a record that breaks a rule look the same to the caller; the reason in the
// FormatError is dropped.
DovettaSessionLoadResult decodeDovettaSessionRecord(const QString& text)
{
    const std::optional<Json> json = parseOutsideJson(text);
    if (!json)
        return DovettaSessionLoadResult::invalid();
    try {
        return DovettaSessionLoadResult::valid(DovettaBusinessSession::fromJson(*json));
    } catch (const FormatError&) {
        return DovettaSessionLoadResult::invalid();
    }
}

} // namespace vandrel
