/*
 * Builds checked Pellum sessions and account sets, and carries a session to its stored JSON text
 * and back. Both the sign-in reply and the stored record end in PellumBusinessSession::create(),
 * so the rules for field values live there, and decodePellumSessionRecord() adds only the checks
 * of JSON shape and version. The create() functions report a broken rule by throwing, whereas
 * decoding turns those errors into the status `invalid`. The writer and the reader share the
 * version and must agree on the eight keys.
 */
#include "records/provider/pellum_session.h"

#include "base/errors.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QSet>
#include <QUrl>

#include <array>
#include <string_view>

namespace vandrel {

namespace {

// The reader accepts this number alone, so raising it makes records already stored load as
// `invalid` unless the reader learns the older form.
constexpr int kPellumRecordVersion = 1;

// The stored record's keys, in the order they are written.
constexpr std::array<std::string_view, 8> kPellumRecordKeys = {
    "version",   "sessionId",   "userId",         "displayName",
    "bizUnitId", "bizTenantSn", "pellumBaseUrls", "selectedPellumBaseUrl"};

// Returns the trimmed text, which callers must store in place of their input; `field` only names
// the culprit in the error.
QString requiredPellumText(const QString& value, const char* field)
{
    QString trimmed = imTrimmed(value);
    if (trimmed.isEmpty())
        throw FormatError(QLatin1String(field) + QStringLiteral(" must not be blank"));
    return trimmed;
}

// Serves the selected address. The list in create() makes the same two checks itself, so that it
// can skip repeats between them.
QString checkedPellumBaseUrl(const QString& value)
{
    QString trimmed = requiredPellumText(value, "pellumBaseUrl");
    if (!isPellumBaseUrl(trimmed))
        throw FormatError(QStringLiteral("pellumBaseUrl must be an http(s) URL"));
    return trimmed;
}

// None both for an absent key and for a value that is not a string, so the caller needs a single
// null check.
const Json* pellumRecordString(const Json& record, const char* key)
{
    const Json* value = imField(record, key);
    return value != nullptr && value->is_string() ? value : nullptr;
}

// Equal size plus the presence of each expected key rules out extra keys without looking for them.
// The decoder relies on this when it calls at(), which throws for an absent key.
bool hasExactlyPellumRecordKeys(const Json& record)
{
    if (!record.is_object() || record.size() != kPellumRecordKeys.size())
        return false;
    for (const std::string_view key : kPellumRecordKeys) {
        if (!record.contains(key))
            return false;
    }
    return true;
}

} // namespace

bool isPellumBaseUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // The host is checked separately because a URL can be valid without one, such as a bare path.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

PellumBusinessSession PellumBusinessSession::create(const QString& sessionId, const QString& userId,
                                                    const QString& displayName, qint64 bizUnitId,
                                                    const std::optional<QString>& bizTenantSn,
                                                    const QStringList& pellumBaseUrls,
                                                    const QString& selectedPellumBaseUrl)
{
    PellumBusinessSession session;
    session.m_sessionId = requiredPellumText(sessionId, "sessionId");
    session.m_userId = requiredPellumText(userId, "userId");
    session.m_displayName = requiredPellumText(displayName, "displayName");
    if (bizUnitId <= 0)
        throw FormatError(QStringLiteral("bizUnitId must be positive"));
    session.m_bizUnitId = bizUnitId;
    session.m_bizTenantSn = bizTenantSn;
    // A repeat is the same text as an address already checked, so only new ones are parsed.
    QSet<QString> kept;
    // The limit counts distinct addresses, so repeats do not use it up. It is tested before the
    // entry is read: once 64 are kept, even a blank or malformed entry no longer fails the
    // session.
    for (const QString& entry : pellumBaseUrls) {
        if (session.m_pellumBaseUrls.size() >= kMaxBaseUrls)
            break;
        QString url = requiredPellumText(entry, "pellumBaseUrl");
        if (kept.contains(url))
            continue;
        if (!isPellumBaseUrl(url))
            throw FormatError(QStringLiteral("pellumBaseUrl must be an http(s) URL"));
        kept.insert(url);
        session.m_pellumBaseUrls.append(std::move(url));
    }
    if (session.m_pellumBaseUrls.isEmpty())
        throw FormatError(QStringLiteral("pellumBaseUrls is empty"));
    session.m_selectedPellumBaseUrl = checkedPellumBaseUrl(selectedPellumBaseUrl);
    // Compares trimmed texts exactly, not as URLs: an address that differs only by a final slash
    // is not found. An address beyond the limit is not found either, since `kept` holds only what
    // was read.
    if (!kept.contains(session.m_selectedPellumBaseUrl))
        throw ArgumentError(QStringLiteral("selectedPellumBaseUrl"),
                            QStringLiteral("must be one of pellumBaseUrls"));
    return session;
}

PellumAccessibleTenant PellumAccessibleTenant::create(qint64 bizUnitId, const QString& label, const Json& raw)
{
    if (bizUnitId <= 0)
        throw FormatError(QStringLiteral("bizUnitId must be positive"));
    PellumAccessibleTenant tenant;
    tenant.m_bizUnitId = bizUnitId;
    tenant.m_label = requiredPellumText(label, "label");
    if (!raw.is_object())
        throw FormatError(QStringLiteral("raw must be an object"));
    // Stored whole rather than reduced to the known fields, so keys this code does not read are
    // retained too.
    tenant.m_raw = raw;
    return tenant;
}

Json pellumSessionRecordJson(const PellumBusinessSession& session)
{
    Json urls = Json::array();
    for (const QString& url : session.pellumBaseUrls())
        urls.push_back(utf8Of(url));
    Json record = Json::object();
    record["version"] = kPellumRecordVersion;
    record["sessionId"] = utf8Of(session.sessionId());
    record["userId"] = utf8Of(session.userId());
    record["displayName"] = utf8Of(session.displayName());
    record["bizUnitId"] = session.bizUnitId();
    // Written as null rather than left out, because the reader demands all eight keys.
    record["bizTenantSn"] = session.bizTenantSn() ? Json(utf8Of(*session.bizTenantSn())) : Json(nullptr);
    record["pellumBaseUrls"] = std::move(urls);
    record["selectedPellumBaseUrl"] = utf8Of(session.selectedPellumBaseUrl());
    return record;
}

QString pellumSessionRecordText(const PellumBusinessSession& session)
{
    // Every text came in as a QString, so it is valid UTF-8 and the dump cannot fail.
    return qStringOf(pellumSessionRecordJson(session).dump(-1, ' ', false, Json::error_handler_t::replace));
}

PellumSessionLoadResult decodePellumSessionRecord(const QString& text)
{
    const PellumSessionLoadResult invalid{.status = PellumSessionLoadStatus::invalid,
                                          .session = std::nullopt};
    const std::optional<Json> parsed = parseOutsideJson(text);
    // Must come before the at() calls below, which count on an object with every key present.
    if (!parsed || !hasExactlyPellumRecordKeys(*parsed))
        return invalid;
    const Json& record = *parsed;
    const Json& version = record.at("version");
    // Numbers are compared by value, so 1.0 passes as well as 1, while the text "1" is refused.
    if (!version.is_number() || version != Json(kPellumRecordVersion))
        return invalid;
    const Json& urls = record.at("pellumBaseUrls");
    if (!urls.is_array())
        return invalid;
    QStringList baseUrls;
    for (const Json& url : urls) {
        if (!url.is_string())
            return invalid;
        baseUrls.append(qStringOf(url.get_ref<const std::string&>()));
    }
    // Only the JSON type is settled here. A 0 or a negative number goes on to create(), which
    // refuses it.
    const std::optional<qint64> bizUnitId = exactIntegerValue(imField(record, "bizUnitId"));
    if (!bizUnitId)
        return invalid;
    const Json& tenantSn = record.at("bizTenantSn");
    // Tested apart from the other texts, because null is a proper value here and means that the
    // session has none.
    if (!tenantSn.is_null() && !tenantSn.is_string())
        return invalid;
    const Json* sessionId = pellumRecordString(record, "sessionId");
    const Json* userId = pellumRecordString(record, "userId");
    const Json* displayName = pellumRecordString(record, "displayName");
    const Json* selected = pellumRecordString(record, "selectedPellumBaseUrl");
    if (sessionId == nullptr || userId == nullptr || displayName == nullptr || selected == nullptr)
        return invalid;
    const auto textOf = [](const Json* value) { return qStringOf(value->get_ref<const std::string&>()); };
    // The stored values go through the same rules as a fresh sign-in, so an altered record with,
    // say, a selected address outside its list comes back as `invalid`. Both error types must be
    // caught to keep the promise that decoding does not throw: ArgumentError stands for that
    // mismatch, FormatError for the other rules.
    try {
        return {.status = PellumSessionLoadStatus::valid,
                .session = PellumBusinessSession::create(
                    textOf(sessionId), textOf(userId), textOf(displayName), *bizUnitId,
                    tenantSn.is_null() ? std::nullopt : std::optional<QString>(textOf(&tenantSn)), baseUrls,
                    textOf(selected))};
    } catch (const FormatError&) {
        return invalid;
    } catch (const ArgumentError&) {
        return invalid;
    }
}

} // namespace vandrel
