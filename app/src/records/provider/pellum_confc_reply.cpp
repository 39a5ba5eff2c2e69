/*
 * Reads the replies of the configuration centre and turns them into a session, a list of account
 * sets or a PellumConfcException. A reply passes through dataOf() first, which judges the status,
 * then the body, then the envelope; the "data" object it returns is what parseSession() and
 * accessibleTenantsFrom() expect. The small field readers answer an unusable value with none, and
 * the caller decides whether that is fatal or has a fallback. Errors thrown by the create()
 * functions of the session types are turned into `badResponse` here. No state is kept between
 * calls.
 */
#include "records/provider/pellum_confc_reply.h"

#include "base/errors.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QSet>
#include <QUrl>

#include <array>
#include <cmath>
#include <limits>

namespace vandrel {

namespace {

using PellumKind = PellumConfcFailureKind;

// Entries of "pellumUrls" at most this long (once trimmed) are placeholders, not addresses.
constexpr qsizetype kPellumUrlMinLength = 16;

// PellumBusinessSession::create() refuses a blank display name, so a reply without a usable
// "userName" needs a text that is not blank.
const QString kPellumFallbackDisplayName = QStringLiteral("Pellum用户");
// The blank at the end separates the text from the business-unit number appended to it, as in "账套
// 42".
const QString kPellumFallbackTenantLabel = QStringLiteral("账套 ");

// The keys that may name an account set, the first usable one winning.
constexpr std::array<const char*, 5> kPellumTenantLabelKeys = {"bizUnitName", "tenantName", "companyName",
                                                               "erpName", "name"};

// Being [[noreturn]], it may stand as the last statement of a function that returns a value, as in
// dataOf() and pellumExtProps().
[[noreturn]] void failPellumReply() { throw PellumConfcException(PellumKind::badResponse); }

// A free function, because the exception's base class needs the text before m_kind and m_code are
// set. A 429 status gives "PellumConfcException(kind: rateLimited, code: 429)".
QString describePellumFailure(PellumKind kind, const std::optional<qint64>& code)
{
    return QStringLiteral("PellumConfcException(kind: ") + pellumConfcFailureKindName(kind)
           + QStringLiteral(", code: ") + (code ? QString::number(*code) : QStringLiteral("null"))
           + QLatin1Char(')');
}

// The text under `key` when it is a text that is not blank, trimmed; none otherwise.
std::optional<QString> nonBlankPellumText(const Json& object, const char* key)
{
    const Json* value = imField(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    QString text = imTrimmed(qStringOf(value->get_ref<const std::string&>()));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A whole JSON number above 0 written in decimal; none for any other value.
std::optional<QString> pellumPositiveWholeNumberText(const Json* value)
{
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    // Unsigned has to be tested first: is_number_integer() is also true for unsigned values, and
    // one above the signed 64-bit maximum would not survive being read as std::int64_t.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number > 0 ? std::optional<QString>(QString::number(number)) : std::nullopt;
    }
    if (value->is_number_integer()) {
        const auto number = value->get<std::int64_t>();
        return number > 0 ? std::optional<QString>(QString::number(number)) : std::nullopt;
    }
    const double number = value->get<double>();
    // Written as !(number > 0) so that NaN, for which every ordered comparison is false, is
    // refused as well.
    if (!(number > 0) || std::trunc(number) != number)
        return std::nullopt;
    // Format 'f' without decimals keeps large ids in plain digits: 12345678.0 becomes "12345678",
    // where the default format would give "1.23457e+07".
    return QString::number(number, 'f', 0);
}

// A positive decimal integer in text: optional blanks around, an optional sign, ASCII digits.
std::optional<qint64> pellumPositiveDecimalText(const QString& raw)
{
    const QString text = imTrimmed(raw);
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
        start = 1;
    // Catches both an empty text and a lone sign: "" has start 0 and size 0, "+" has start 1 and
    // size 1.
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    // A minus sign passes the digit scan, so "-5" is refused only here, as are "0" and digits too
    // large for 64 bits, for which `ok` is false.
    if (!ok || number <= 0)
        return std::nullopt;
    return number;
}

// The properties may arrive as an object or as the JSON text of one, so a text is parsed once
// more. An absent value, another type or a text that does not hold an object ends in
// `badResponse`.
Json pellumExtProps(const Json& data)
{
    const Json* value = imField(data, "extProps");
    if (value != nullptr && value->is_object())
        return *value;
    if (value != nullptr && value->is_string()) {
        std::optional<Json> decoded = parseOutsideJson(qStringOf(value->get_ref<const std::string&>()));
        if (decoded && decoded->is_object())
            return std::move(*decoded);
    }
    failPellumReply();
}

// The entries of "pellumUrls" long enough to be addresses, as they stand, each address once (a
// repeat differs at most in blanks around it). The list stops where the session stops reading
// it, so the address preferred below is one the session keeps.
QStringList pellumUrlCandidates(const Json& extProps)
{
    const Json* urls = imField(extProps, "pellumUrls");
    if (urls == nullptr || !urls->is_array())
        failPellumReply();
    QStringList kept;
    QSet<QString> seen;
    for (const Json& entry : *urls) {
        if (!entry.is_string())
            failPellumReply();
        // Goes on instead of leaving the loop, so the type check above still runs on the rest of
        // the list: a number after the 64th kept address fails the reply all the same.
        if (kept.size() >= PellumBusinessSession::kMaxBaseUrls)
            continue;
        QString url = qStringOf(entry.get_ref<const std::string&>());
        QString trimmed = imTrimmed(url);
        // Length and repeats are judged on the trimmed text, while the untrimmed one is kept. 15
        // characters are skipped and 16 are kept. Skipping matters because create() would throw on
        // a short text that is no address; a longer one that is no address still passes here and
        // fails there.
        if (trimmed.size() < kPellumUrlMinLength || seen.contains(trimmed))
            continue;
        seen.insert(std::move(trimmed));
        kept.append(std::move(url));
    }
    // preferredPellumUrl() calls front() on this list, so it must not be empty.
    if (kept.isEmpty())
        failPellumReply();
    return kept;
}

// The first https address wins over earlier http ones; with none, the first candidate is taken.
// The result is an entry of the list itself, because create() demands that the selected address be
// among those it was given.
QString preferredPellumUrl(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        const QUrl url(candidate, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("https"))
            return candidate;
    }
    return candidates.front();
}

} // namespace

// The names become part of the exception text. The switch has no default, so a compiler that warns
// about unhandled enumerators can point here when a kind is added.
QString pellumConfcFailureKindName(PellumConfcFailureKind kind)
{
    switch (kind) {
    case PellumKind::invalidInput:
        return QStringLiteral("invalidInput");
    case PellumKind::unauthorized:
        return QStringLiteral("unauthorized");
    case PellumKind::rateLimited:
        return QStringLiteral("rateLimited");
    case PellumKind::unavailable:
        return QStringLiteral("unavailable");
    case PellumKind::badResponse:
        return QStringLiteral("badResponse");
    }
    return {};
}

PellumConfcException::PellumConfcException(PellumConfcFailureKind kind, std::optional<qint64> code)
    : std::runtime_error(describePellumFailure(kind, code).toStdString())
    , m_kind(kind)
    , m_code(code)
{
}

QString PellumConfcException::toString() const { return describePellumFailure(m_kind, m_code); }

Json PellumConfcReply::dataOf(const PellumConfcHttpResponse& response, bool absentDataAllowed)
{
    const int status = response.statusCode;
    // Judged before the body is parsed, so a failed status is reported with its number even when
    // the body is not JSON.
    if (status < 200 || status > 299)
        throw PellumConfcException(status == 429 ? PellumKind::rateLimited : PellumKind::unavailable, status);
    const std::optional<Json> parsed = parseOutsideJson(response.body);
    if (!parsed || !parsed->is_object())
        failPellumReply();
    const Json& envelope = *parsed;
    const Json* code = imField(envelope, "code");
    const Json* success = imField(envelope, "success");
    // "code" must be a JSON number equal to 0; the text "0" does not count. "success" can only
    // veto: absent or not a boolean it is ignored, while {"code":0,"success":false} is a refusal.
    const bool succeeded = code != nullptr && code->is_number() && *code == Json(0)
                           && !(success != nullptr && success->is_boolean() && !success->get<bool>());
    if (!succeeded)
        throw mapEnvelopeFailure(envelope);
    const Json* data = imField(envelope, "data");
    // `data` points into `parsed`, which ends with this function, so the object is returned as a
    // copy.
    if (data != nullptr && data->is_object())
        return *data;
    if (absentDataAllowed && (data == nullptr || data->is_null()))
        return Json::object();
    failPellumReply();
}

PellumConfcException PellumConfcReply::mapEnvelopeFailure(const Json& envelope)
{
    std::optional<qint64> code;
    if (const Json* value = imField(envelope, "code"); value != nullptr && value->is_number())
        code = truncatedInteger(*value);
    // Only texts are read: a value of another type says nothing about the failure.
    const QString words =
        (stringOrEmpty(envelope, "msgId") + QLatin1Char(' ') + stringOrEmpty(envelope, "msg")).toLower();
    // Looks for substrings in text already in lower case, so a needle with a capital letter would
    // never match. "SESSION_EXPIRED" is found through "session_expired".
    const auto mentions = [&words](std::initializer_list<const char16_t*> needles) {
        for (const char16_t* needle : needles) {
            if (words.contains(QStringView(needle)))
                return true;
        }
        return false;
    };
    // The order of the groups decides when several match: a message with both "captcha" and
    // "mobile" is `unauthorized`, not `invalidInput`. Words that match no group end as
    // `unavailable`.
    if (mentions({u"captcha", u"验证码", u"未登录", u"session_expired"}))
        return PellumConfcException(PellumKind::unauthorized, code);
    if (mentions({u"频繁", u"rate"}))
        return PellumConfcException(PellumKind::rateLimited, code);
    if (mentions({u"参数", u"mobile"}))
        return PellumConfcException(PellumKind::invalidInput, code);
    return PellumConfcException(PellumKind::unavailable, code);
}

ParsedPellumSession PellumConfcReply::parseSession(const Json& data)
{
    const std::optional<QString> sessionId = nonBlankPellumText(data, "sessionId");
    if (!sessionId)
        failPellumReply();
    // The id may be a number or a text. 12 and 12.0 both give "12"; a number that is 0, negative
    // or fractional fails, since the text reader accepts no numbers. A text need not consist of
    // digits.
    std::optional<QString> userId = pellumPositiveWholeNumberText(imField(data, "userId"));
    if (!userId)
        userId = nonBlankPellumText(data, "userId");
    if (!userId)
        failPellumReply();
    const QString displayName = nonBlankPellumText(data, "userName").value_or(kPellumFallbackDisplayName);
    Json extProps = pellumExtProps(data);
    const std::optional<qint64> bizUnitId = requiredPositiveInt(imField(extProps, "bizUnitId"));
    if (!bizUnitId)
        failPellumReply();
    // Optional, unlike the ids: none is passed on as it is and does not fail the reply.
    const std::optional<QString> bizTenantSn = nonBlankPellumText(extProps, "bizTenantSn");
    const QStringList urls = pellumUrlCandidates(extProps);
    // create() may still refuse an address that was only checked for length. Its errors are
    // translated so that callers have a single exception type to handle.
    try {
        return ParsedPellumSession{.session = PellumBusinessSession::create(*sessionId, *userId, displayName,
                                                                            *bizUnitId, bizTenantSn, urls,
                                                                            preferredPellumUrl(urls)),
                                   .extProps = std::move(extProps)};
    } catch (const FormatError&) {
        failPellumReply();
    } catch (const ArgumentError&) {
        failPellumReply();
    }
}

// The two lists are judged separately, not added up: one entry in each gives false.
bool PellumConfcReply::hasMultipleAccounts(const Json& extProps)
{
    return jsonListLength(imField(extProps, "allErpItems")) >= 2
           || jsonListLength(imField(extProps, "demoItemsStr")) >= 2;
}

QList<PellumAccessibleTenant> PellumConfcReply::accessibleTenantsFrom(const Json& data)
{
    const Json* rows = imField(data, "rows");
    if (rows == nullptr || !rows->is_array())
        failPellumReply();
    QList<PellumAccessibleTenant> tenants;
    QSet<qint64> seen;
    for (const Json& row : *rows) {
        if (!row.is_object())
            failPellumReply();
        const std::optional<qint64> bizUnitId = requiredPositiveInt(imField(row, "bizUnitId"));
        if (!bizUnitId)
            failPellumReply();
        // Comes after the checks of the row's type and number, so a malformed row fails the whole
        // list, while a repeat is dropped without its label being read.
        if (seen.contains(*bizUnitId))
            continue;
        seen.insert(*bizUnitId);
        std::optional<QString> label;
        for (const char* key : kPellumTenantLabelKeys) {
            // Assigns and tests at once: a blank "bizUnitName" leaves no label and the loop moves
            // on to "tenantName".
            if ((label = nonBlankPellumText(row, key)))
                break;
        }
        try {
            tenants.append(PellumAccessibleTenant::create(
                *bizUnitId, label.value_or(kPellumFallbackTenantLabel + QString::number(*bizUnitId)), row));
        } catch (const FormatError&) {
            failPellumReply();
        }
    }
    return tenants;
}

// Never fails the reply: a text that is blank, malformed or holds something other than a list
// counts as 0. The text "[1,2]" counts as 2.
qsizetype PellumConfcReply::jsonListLength(const Json* value)
{
    if (value == nullptr)
        return 0;
    if (value->is_array())
        return qsizetype(value->size());
    if (!value->is_string())
        return 0;
    const QString text = qStringOf(value->get_ref<const std::string&>());
    if (isImBlank(text))
        return 0;
    const std::optional<Json> decoded = parseOutsideJson(text);
    return decoded && decoded->is_array() ? qsizetype(decoded->size()) : 0;
}

std::optional<qint64> PellumConfcReply::requiredPositiveInt(const Json* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_string())
        return pellumPositiveDecimalText(qStringOf(value->get_ref<const std::string&>()));
    if (value->is_number_integer()) {
        const std::optional<qint64> number = exactIntegerValue(value);
        return number && *number > 0 ? number : std::nullopt;
    }
    if (value->is_number_float()) {
        // 12.0 is accepted and 12.5 is not. The upper bound must stay strict and come before the
        // cast, because converting a double outside the range of qint64 is undefined behaviour.
        const double number = value->get<double>();
        // 2^63 and above has no 64-bit integer.
        if (number > 0 && std::trunc(number) == number && number < 9223372036854775808.0)
            return static_cast<qint64>(number);
    }
    return std::nullopt;
}

} // namespace vandrel
