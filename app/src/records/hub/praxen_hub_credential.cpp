/*
 * Builds Praxen Hub credentials from three JSON layouts: the stored record, the current bootstrap
 * file and the legacy config. Each decoder checks the layout's own keys and then hands the values
 * to PraxenHubCredential::create, which applies the same field checks whatever the source. Inside,
 * a broken rule is an exception; praxenCredentialOrNone turns it into an empty result at the
 * public decoders and, where the caller passed a place for it, a short reason. The same five keys
 * are used to write a record and to read it back.
 */
#include "records/hub/praxen_hub_credential.h"

#include "base/errors.h"
#include "base/standin_ports.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QUrl>

#include <array>
#include <string_view>

namespace vandrel {

namespace {

// These limits are inclusive and count UTF-8 bytes, not characters.
constexpr qsizetype kPraxenHubUrlMaxBytes = 2048;
constexpr qsizetype kPraxenClientIdMaxBytes = 128;
constexpr qsizetype kPraxenTokenMaxBytes = 4096;
constexpr qsizetype kPraxenInstanceIdMaxBytes = 128;
constexpr qsizetype kPraxenStaffIdMaxBytes = 32;
constexpr qsizetype kPraxenUserIdMaxBytes = 256;

// These must stay equal to the keys praxenHubCredentialRecordJson writes: the match is exact, so a
// key added on one side only would make stored records unreadable.
constexpr std::array<std::string_view, 5> kPraxenRecordKeys = {"hub_url", "client_id", "token", "instance_id",
                                                               "staff_id"};
constexpr std::array<std::string_view, 6> kPraxenBootstrapKeys = {"hub_url",     "client_id", "token",
                                                                  "instance_id", "user_id",   "staff_id"};

// Plain ws is allowed only where nothing leaves the machine: a developer's own hub.
bool isPraxenLoopbackHost(const QString& host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")
           || host == QLatin1String("::1");
}

// True when `object` is an object whose keys are exactly `keys` (in any order).
template <std::size_t N>
bool hasExactlyPraxenKeys(const Json& object, const std::array<std::string_view, N>& keys)
{
    // Equal counts plus the presence of each listed key rule out extra members, as long as the
    // list holds no key twice.
    if (!object.is_object() || object.size() != keys.size())
        return false;
    for (const std::string_view key : keys) {
        if (!object.contains(key))
            return false;
    }
    return true;
}

// The JSON string under `key` as text; throws FormatError naming the key for anything else.
QString praxenStringMember(const Json& object, const char* key)
{
    return requiredString(
        object, key, [key] { throw FormatError(QLatin1String(key) + QStringLiteral(" must be a string")); });
}

void requireRequestedPraxenStaffId(const QString& fileStaffId, const QString& staffId)
{
    // The form is checked before the comparison, so a malformed id is reported as invalid and only
    // a well-formed one as not the requested one.
    requirePraxenStaffId(fileStaffId);
    if (fileStaffId != staffId)
        throw FormatError(QStringLiteral("staffId is not the requested one"));
}

PraxenHubCredential currentPraxenBootstrapCredential(const QString& text, const QString& staffId,
                                                     const QString& instanceId)
{
    const std::optional<Json> parsed = parseOutsideJson(text);
    if (!parsed || !parsed->is_object())
        throw FormatError(QStringLiteral("bootstrap file is not a JSON object"));
    const Json& file = *parsed;
    if (!hasExactlyPraxenKeys(file, kPraxenBootstrapKeys))
        throw FormatError(QStringLiteral("bootstrap file does not have exactly its six members"));
    const QString hubUrl = praxenStringMember(file, "hub_url");
    const QString clientId = praxenStringMember(file, "client_id");
    const QString token = praxenStringMember(file, "token");
    const QString helperInstanceId = praxenStringMember(file, "instance_id");
    const QString userId = praxenStringMember(file, "user_id");
    const QString fileStaffId = praxenStringMember(file, "staff_id");
    // The file's user id and its own instance id must be well formed, but neither ends up in the
    // credential.
    requirePraxenOpaque(userId, "userId", kPraxenUserIdMaxBytes);
    requirePraxenOpaque(helperInstanceId, "helperInstanceId", kPraxenInstanceIdMaxBytes);
    requireRequestedPraxenStaffId(fileStaffId, staffId);
    // The instance id comes from the caller here, not from the file's "instance_id".
    return PraxenHubCredential::create(hubUrl, clientId, token, instanceId, fileStaffId);
}

PraxenHubCredential legacyPraxenBootstrapCredential(const QString& text, const QString& staffId,
                                                    const QString& instanceId, const QString& hubUrl)
{
    const std::optional<Json> parsed = parseOutsideJson(text);
    if (!parsed || !parsed->is_object())
        throw FormatError(QStringLiteral("legacy config is not a JSON object"));
    const Json& file = *parsed;
    // This refuses unknown members but lets known ones be missing; the reads below then demand
    // five of the six, leaving "identity_path" optional.
    if (!hasOnlyKeys(file, {"base_url", "client_id", "token", "user_id", "staff_id", "identity_path"}))
        throw FormatError(QStringLiteral("legacy config has an unknown member"));
    // Null gets through this loop, yet for the five members read below it still fails there. In
    // effect it is accepted for "identity_path" alone.
    for (const auto& member : file.items()) {
        if (!member.value().is_string() && !member.value().is_null())
            throw FormatError(QStringLiteral("legacy config member is neither a string nor null"));
    }
    const QString fileStaffId = praxenStringMember(file, "staff_id");
    // The result is dropped on purpose of the check: "base_url" has to be a string, but the
    // credential gets its address from the `hubUrl` argument.
    praxenStringMember(file, "base_url");
    const QString userId = praxenStringMember(file, "user_id");
    const QString clientId = praxenStringMember(file, "client_id");
    const QString token = praxenStringMember(file, "token");
    requireRequestedPraxenStaffId(fileStaffId, staffId);
    requirePraxenOpaque(userId, "userId", kPraxenUserIdMaxBytes);
    return PraxenHubCredential::create(hubUrl, clientId, token, instanceId, fileStaffId);
}

// Runs a decoder and turns whatever it throws into no result. `problem` may be null and is written
// only on failure, so a caller that reuses the string must not read it after a success.
template <typename Decode>
std::optional<PraxenHubCredential> praxenCredentialOrNone(QString* problem, Decode decode)
{
    try {
        return decode();
    } catch (const FormatError& error) {
        if (problem != nullptr)
            *problem = error.message();
    } catch (...) {
        // For exceptions other than FormatError only the type name is passed on, not their text.
        if (problem != nullptr)
            *problem = exceptionTypeName(std::current_exception());
    }
    return std::nullopt;
}

} // namespace

QString builtInPraxenHubUrl() { return serviceSetting(QStringLiteral(VANDREL_PRAXEN_HUB_URL)); }

void requirePraxenOpaque(const QString& value, const char* name, qsizetype maxBytes)
{
    const auto fail = [name] { throw FormatError(QStringLiteral("invalid ") + QLatin1String(name)); };
    // Surrounding white space is refused rather than trimmed, so an accepted value is kept exactly
    // as given. The size is taken after encoding: "é" counts as two bytes.
    if (value.isEmpty() || imTrimmed(value) != value || value.toUtf8().size() > maxBytes)
        fail();
    for (const QChar c : value) {
        // Control characters below 32 and DEL (127) are refused anywhere in the value; a space
        // between other characters passes.
        if (c.unicode() < 32 || c.unicode() == 127)
            fail();
    }
}

void requirePraxenStaffId(const QString& value)
{
    // This has to run first: it refuses an empty value, and front() below needs at least one
    // character.
    requirePraxenOpaque(value, "staffId", kPraxenStaffIdMaxBytes);
    // The first digit must be 1 to 9, so "1024" passes while "0" and "0123" do not. Comparing with
    // ASCII characters also keeps out digits of other scripts.
    bool digitsOnly = value.front() >= QLatin1Char('1') && value.front() <= QLatin1Char('9');
    for (const QChar c : value)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digitsOnly)
        throw FormatError(QStringLiteral("invalid staffId"));
}

bool isPraxenHubUrl(const QString& text)
{
    // Strict mode reports a malformed address as invalid, where the default mode would try to
    // repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("wss")
        && !(scheme == QLatin1String("ws") && isPraxenLoopbackHost(url.host())))
        return false;
    // An empty user info ("wss://@host/ws") reads as empty but not null: it is still user info.
    if (!url.userInfo().isNull())
        return false;
    // The path must be "/ws" exactly: "/ws/", "/ws?" and "/ws#" are all refused, since even an
    // empty query or fragment counts as present.
    return url.path(QUrl::FullyEncoded) == QLatin1String("/ws") && !url.hasQuery() && !url.hasFragment();
}

PraxenHubCredential PraxenHubCredential::create(const QString& hubUrl, const QString& clientId,
                                                const QString& token, const QString& instanceId,
                                                const QString& staffId)
{
    // The length is bounded before the address is parsed. The credential is filled in only after
    // every check has passed, so a failure leaves no half-built one.
    requirePraxenOpaque(hubUrl, "hubUrl", kPraxenHubUrlMaxBytes);
    if (!isPraxenHubUrl(hubUrl))
        throw FormatError(QStringLiteral("invalid Praxen Hub URL"));
    requirePraxenOpaque(clientId, "clientId", kPraxenClientIdMaxBytes);
    requirePraxenOpaque(token, "token", kPraxenTokenMaxBytes);
    requirePraxenOpaque(instanceId, "instanceId", kPraxenInstanceIdMaxBytes);
    requirePraxenStaffId(staffId);
    PraxenHubCredential credential;
    credential.m_hubUrl = hubUrl;
    credential.m_clientId = clientId;
    credential.m_token = token;
    credential.m_instanceId = instanceId;
    credential.m_staffId = staffId;
    return credential;
}

QString PraxenHubCredential::toString() const
{
    // The token is replaced by a fixed word, so this text can be printed without giving it away; a
    // new secret field would need the same treatment.
    return QStringLiteral("PraxenHubCredential(hubUrl: %1, clientId: %2, instanceId: %3, staffId: %4, "
                          "token: <redacted>)")
        .arg(m_hubUrl, m_clientId, m_instanceId, m_staffId);
}

Json praxenHubCredentialRecordJson(const PraxenHubCredential& credential)
{
    Json record = Json::object();
    record["hub_url"] = utf8Of(credential.hubUrl());
    record["client_id"] = utf8Of(credential.clientId());
    record["token"] = utf8Of(credential.token());
    record["instance_id"] = utf8Of(credential.instanceId());
    record["staff_id"] = utf8Of(credential.staffId());
    return record;
}

// The indent of -1 puts the whole record on one line. The text holds the token in full, unlike
// toString().
QString praxenHubCredentialRecordText(const PraxenHubCredential& credential)
{
    // Every field came in as a QString, so it is valid UTF-8 and the dump cannot fail.
    return qStringOf(
        praxenHubCredentialRecordJson(credential).dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<PraxenHubCredential> decodePraxenHubCredentialRecord(const QString& text)
{
    // No reason is collected here: a caller learns only that there is no usable credential. Values
    // read from storage go through the same checks in create as new ones.
    return praxenCredentialOrNone(nullptr, [&text] {
        const std::optional<Json> parsed = parseOutsideJson(text);
        if (!parsed || !hasExactlyPraxenKeys(*parsed, kPraxenRecordKeys))
            throw FormatError(QStringLiteral("stored credential does not have exactly its five members"));
        const Json& record = *parsed;
        return PraxenHubCredential::create(
            praxenStringMember(record, "hub_url"), praxenStringMember(record, "client_id"),
            praxenStringMember(record, "token"), praxenStringMember(record, "instance_id"),
            praxenStringMember(record, "staff_id"));
    });
}

std::optional<PraxenHubCredential> decodePraxenHubBootstrapConfig(const QString& text, const QString& staffId,
                                                                  const QString& instanceId, QString* problem)
{
    return praxenCredentialOrNone(
        problem, [&] { return currentPraxenBootstrapCredential(text, staffId, instanceId); });
}

// Unlike the current bootstrap layout, the address is supplied by the caller and has to pass the
// checks in create as well.
std::optional<PraxenHubCredential> decodeLegacyPraxenConfig(const QString& text, const QString& staffId,
                                                            const QString& instanceId, QString* problem,
                                                            const QString& hubUrl)
{
    return praxenCredentialOrNone(
        problem, [&] { return legacyPraxenBootstrapCredential(text, staffId, instanceId, hubUrl); });
}

} // namespace vandrel
