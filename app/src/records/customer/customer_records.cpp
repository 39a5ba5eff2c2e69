/*
 * Turns the user centre's JSON into checked sessions and tenants, or into a failure with a kind.
 * customerReplyData judges the HTTP status and the envelope and hands out the data;
 * CustomerSession::fromJson and CustomerTenant::decodeAccessible read data of that sort field by
 * field and finish in the matching create(), which holds the rules of the type. Two exception
 * types result: CustomerApiException for a refused or unusable reply, FormatError for data that
 * break a field rule, so a caller of both steps must expect both.
 */
#include "records/customer/customer_records.h"

#include "base/errors.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace vandrel {

namespace {

// The messages thrown through this and the next function are fixed words or a key name and do not
// contain the received value, which could be a session id.
[[noreturn]] void failCustomerFormat(const char* message) { throw FormatError(QString::fromLatin1(message)); }

[[noreturn]] void failCustomerExpected(const char* key)
{
    throw FormatError(QString::fromLatin1(key) + QStringLiteral(" expected"));
}

bool customerAbsentOrNull(const Json* value) { return value == nullptr || value->is_null(); }

// `key` of `object`, or of `fallback` when the object's is absent or null.
const Json* customerFieldOr(const Json& object, const char* key, const Json& fallback)
{
    // Only absence or null leads to the fallback. A value of the wrong type is returned as it is
    // and judged by the caller, even if `fallback` holds a good one.
    const Json* value = imField(object, key);
    return customerAbsentOrNull(value) ? imField(fallback, key) : value;
}

// The same, trimmed.
std::optional<QString> customerTrimmedText(const Json* value)
{
    const std::optional<QString> text = nonBlankTextValue(value);
    if (!text)
        return std::nullopt;
    return imTrimmed(*text);
}

// A required integer of at least `minimum`; "<key> expected" otherwise.
qint64 customerRequiredInteger(const Json& object, const char* key, qint64 minimum)
{
    // customerIntegerValue also takes whole reals and digit texts, so 29, 29.0 and "29" all read
    // as 29. A missing, malformed or too small value ends in the same message.
    const std::optional<qint64> value = customerIntegerValue(imField(object, key));
    if (!value || *value < minimum)
        failCustomerExpected(key);
    return *value;
}

// An integer of at least `minimum` when present and not null; none when absent or null.
std::optional<qint64> customerOptionalInteger(const Json* raw, const char* key, qint64 minimum)
{
    // Absence is the only way to none here. A value that is present but unreadable or too small
    // throws instead of being dropped.
    if (customerAbsentOrNull(raw))
        return std::nullopt;
    const std::optional<qint64> value = customerIntegerValue(raw);
    if (!value || *value < minimum)
        failCustomerExpected(key);
    return value;
}

// Accepts one optional sign and then digits up to the end: "+29" and "029" give 29, while an empty
// text, a lone sign, "29.0" and " 29" give none.
std::optional<qint64> customerDecimalText(const std::string& text)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size())
        return std::nullopt;
    // Accumulated as a negative number: its range reaches one further than the positive one.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. The division rounds
        // towards zero: for digit 8 the bound is -922337203685477580, so that value may still take
        // an 8 and reach the lowest number exactly; for digit 9 the bound is -922337203685477579
        // and the same value is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest number has no positive counterpart: "-9223372036854775808" is accepted, the
        // same digits without the minus give none.
        if (value == lowest)
            return std::nullopt;
        return -value;
    }
    return value;
}

// Exact message ids go first, so that no word in the message text can override them; a missing id
// equals none of them. After that the word groups are tried in order and the first hit wins: a
// text with both "forbidden" and "session" is forbidden. `search` must already be lower case, as
// the words are.
CustomerApiFailureKind customerKindOfText(const std::optional<QString>& msgId, const QString& search)
{
    if (msgId == QLatin1String("vandrel_no_business_enterprise"))
        return CustomerApiFailureKind::unsupportedBusinessProduct;
    if (msgId == QLatin1String("gateway_sessionid_illegal"))
        return CustomerApiFailureKind::unauthorized;
    if (msgId == QLatin1String("external_app_request_invalid"))
        return CustomerApiFailureKind::invalidInput;
    const auto containsAny = [&search](std::initializer_list<QString> words) {
        for (const QString& word : words) {
            if (search.contains(word))
                return true;
        }
        return false;
    };
    if (containsAny({QStringLiteral("forbidden"), QStringLiteral("无权"), QStringLiteral("not_admin")}))
        return CustomerApiFailureKind::forbidden;
    if (containsAny({QStringLiteral("session"), QStringLiteral("未登录"), QStringLiteral("captcha"),
                     QStringLiteral("验证码")}))
        return CustomerApiFailureKind::unauthorized;
    if (containsAny({QStringLiteral("频繁"), QStringLiteral("rate")}))
        return CustomerApiFailureKind::rateLimited;
    if (search.contains(QStringLiteral("参数")))
        return CustomerApiFailureKind::invalidInput;
    // An unrecognised refusal counts as unavailable, not as a bad response, which is kept for
    // replies whose form is wrong.
    return CustomerApiFailureKind::unavailable;
}

QString customerOptionalText(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

// Serves both what() and toString(), so the two texts agree.
QString describeCustomerFailure(CustomerApiFailureKind kind, const std::optional<qint64>& code,
                                const std::optional<QString>& msgId)
{
    return QStringLiteral("CustomerApiException(kind: ") + customerApiFailureKindName(kind)
           + QStringLiteral(", code: ") + customerOptionalText(code) + QStringLiteral(", msgId: ")
           + msgId.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

} // namespace

qint64 customerBizProductType(CustomerBusinessProduct product)
{
    switch (product) {
    case CustomerBusinessProduct::pellumWholesale:
        return 2;
    case CustomerBusinessProduct::dovettaDiary:
        return 8;
    }
    // Reached only by a value outside the enumeration; 0 is the number of neither product.
    return 0;
}

QString customerBusinessProductTitle(CustomerBusinessProduct product)
{
    switch (product) {
    case CustomerBusinessProduct::pellumWholesale:
        return QStringLiteral("Pellum批发版");
    case CustomerBusinessProduct::dovettaDiary:
        return QStringLiteral("Dovetta日记");
    }
    return {};
}

QString customerBusinessProductName(CustomerBusinessProduct product)
{
    switch (product) {
    case CustomerBusinessProduct::pellumWholesale:
        return QStringLiteral("pellumWholesale");
    case CustomerBusinessProduct::dovettaDiary:
        return QStringLiteral("dovettaDiary");
    }
    return {};
}

// Searches through customerBizProductType, so the numbers stand in one place: 8 gives
// dovettaDiary, 3 gives none. A new product must also enter kAllCustomerBusinessProducts, or it is
// not found here.
std::optional<CustomerBusinessProduct> customerBusinessProductFromBizProductType(qint64 bizProductType)
{
    for (const CustomerBusinessProduct product : kAllCustomerBusinessProducts) {
        if (customerBizProductType(product) == bizProductType)
            return product;
    }
    return std::nullopt;
}

std::optional<qint64> customerIntegerValue(const Json* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_integer())
        return exactIntegerValue(value);
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // 2^63 is exact as a double; everything below it (and from -2^63 up) fits.
        constexpr double limit = 9223372036854775808.0;
        // The upper test is >= because 2^63 itself no longer fits. All tests must precede the
        // cast, which is undefined for a value out of range. 29.0 passes, 29.5 does not.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -limit || number >= limit)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    // A text is held to plain digits, so "29.0" gives none although the number 29.0 is accepted.
    if (value->is_string())
        return customerDecimalText(value->get_ref<const std::string&>());
    return std::nullopt;
}

// The struct can also be filled directly, so the rules hold only for a session that came through
// here. The fields are returned unchanged. Optional ids are tested only when set; a business unit
// may be 0, a tenant id may not.
CustomerSession CustomerSession::create(CustomerSession fields)
{
    if (isImBlank(fields.sessionId))
        failCustomerFormat("sessionId must not be blank");
    if (fields.guid <= 0)
        failCustomerFormat("guid must be positive");
    if (fields.saasId != kSaasId)
        failCustomerFormat("unexpected saasId");
    if (fields.tenantId && *fields.tenantId <= 0)
        failCustomerFormat("tenantId must be positive");
    if (fields.bizUnitId && *fields.bizUnitId < 0)
        failCustomerFormat("bizUnitId must not be negative");
    return fields;
}

CustomerSession CustomerSession::fromJson(const Json& data)
{
    if (!data.is_object())
        failCustomerFormat("object expected");

    // "userId" steps in only when "guid" is absent or null. A "guid" of 0 fails even beside a good
    // "userId", and the error names guid in both cases.
    const Json* rawGuid = imField(data, "guid");
    if (customerAbsentOrNull(rawGuid))
        rawGuid = imField(data, "userId");
    const std::optional<qint64> guid = customerIntegerValue(rawGuid);
    if (!guid || *guid <= 0)
        failCustomerExpected("guid");

    // An "extProps" that is missing or not an object becomes an empty object, so the look-ups in
    // it below find nothing instead of failing.
    const Json* extProps = imField(data, "extProps");
    const Json extra = extProps != nullptr && extProps->is_object() ? *extProps : Json::object();

    const std::optional<QString> sessionId = customerTrimmedText(imField(data, "sessionId"));
    if (!sessionId)
        failCustomerExpected("sessionId");
    // Any positive number passes at this point and create() then insists on 29: 0 ends in "saasId
    // expected", 30 in "unexpected saasId".
    const qint64 saasId = customerRequiredInteger(data, "saasId", 1);
    const std::optional<qint64> tenantId = customerOptionalInteger(imField(data, "tenantId"), "tenantId", 1);

    // The user name replaces only an absent or null display name, not one that is present but
    // unusable.
    const Json* rawName = imField(data, "displayName");
    if (customerAbsentOrNull(rawName))
        rawName = imField(data, "userName");

    // A business unit below 0 is left to the session's own rule, which names it.
    const std::optional<qint64> bizUnitId = customerOptionalInteger(
        customerFieldOr(data, "bizUnitId", extra), "bizUnitId", std::numeric_limits<qint64>::min());

    return create(CustomerSession{
        .sessionId = *sessionId,
        .guid = *guid,
        .saasId = saasId,
        .tenantId = tenantId,
        .displayName = customerTrimmedText(rawName),
        .cid = nonBlankTextValue(customerFieldOr(data, "_cid", extra)),
        .bizUnitId = bizUnitId,
        .bizTenantSn = nonBlankTextValue(customerFieldOr(data, "bizTenantSn", extra)),
    });
}

// The product number need only be positive. A tenant of an unknown product is therefore kept, and
// businessProduct() gives none for it.
CustomerTenant CustomerTenant::create(CustomerTenant fields)
{
    if (fields.tenantId <= 0)
        failCustomerFormat("tenantId must be positive");
    if (isImBlank(fields.enterpriseSn))
        failCustomerFormat("enterpriseSn must not be blank");
    if (fields.bizProductType <= 0)
        failCustomerFormat("bizProductType must be positive");
    if (fields.bizUnitId && *fields.bizUnitId < 0)
        failCustomerFormat("bizUnitId must not be negative");
    return fields;
}

// All or nothing: one broken row or tenant fails the whole list, so a caller does not get a
// partial one.
QList<CustomerTenant> CustomerTenant::decodeAccessible(const Json& data)
{
    if (!data.is_object())
        failCustomerFormat("object expected");
    const Json* rows = imField(data, "rows");
    if (rows == nullptr || !rows->is_array())
        failCustomerFormat("tenant rows expected");
    const qint64 count = customerRequiredInteger(data, "count", 0);
    const qint64 total = customerRequiredInteger(data, "total", 0);
    // `count` is compared with the rows, not with the tenants inside them, and `total` may be
    // larger: two rows with count 2 and total 5 pass, with total 1 they fail.
    if (count != qint64(rows->size()) || total < count)
        failCustomerFormat("tenant page counts inconsistent");

    QList<CustomerTenant> tenants;
    QSet<qint64> seen;
    for (const Json& row : *rows) {
        if (!row.is_object())
            failCustomerFormat("object expected");
        // The number and name of the enterprise belong to the row and are copied into each of its
        // tenants. The number is required even if the row lists no tenant.
        const std::optional<QString> sn = customerTrimmedText(imField(row, "sn"));
        if (!sn)
            failCustomerExpected("sn");
        const std::optional<QString> snName = nonBlankTextValue(imField(row, "snName"));
        const Json* entries = imField(row, "nvTenants");
        // An empty array is accepted and adds nothing; only a missing member or another type
        // fails.
        if (entries == nullptr || !entries->is_array())
            failCustomerExpected("nvTenants");
        for (const Json& entry : *entries) {
            if (!entry.is_object())
                failCustomerFormat("object expected");
            // An entry of another SaaS is not skipped but fails the reply.
            if (customerRequiredInteger(entry, "saasId", 1) != CustomerSession::kSaasId)
                failCustomerFormat("unexpected tenant saasId");
            const qint64 id = customerRequiredInteger(entry, "id", 1);
            // `seen` spans all rows, so an id repeated under a different enterprise is a duplicate
            // too.
            if (seen.contains(id))
                failCustomerFormat("duplicate tenant");
            seen.insert(id);
            const qint64 bizProductType = customerRequiredInteger(entry, "bizProductType", 1);
            // Checked for its shape only: nothing here uses it.
            customerOptionalInteger(imField(entry, "bizTenantId"), "bizTenantId", 0);
            // With the minimum of 0 a negative unit stops here as "bizUnitId expected", before
            // create() could name its own rule.
            const std::optional<qint64> bizUnitId =
                customerOptionalInteger(imField(entry, "bizUnitId"), "bizUnitId", 0);
            tenants.append(create(CustomerTenant{
                .tenantId = id,
                .enterpriseSn = *sn,
                .snName = snName,
                .bizProductType = bizProductType,
                .bizUnitId = bizUnitId,
                .fullName = customerTrimmedText(imField(entry, "fullName")),
                .shortName = customerTrimmedText(imField(entry, "shortName")),
            }));
        }
    }
    return tenants;
}

QString CustomerTenant::label() const
{
    if (fullName)
        return *fullName;
    if (shortName)
        return *shortName;
    if (snName)
        return *snName;
    // create() refuses a blank enterprise number, so a tenant made through it has something to
    // show even without names.
    return QStringLiteral("企业 ") + enterpriseSn;
}

std::optional<CustomerBusinessProduct> CustomerTenant::businessProduct() const
{
    return customerBusinessProductFromBizProductType(bizProductType);
}

QString customerApiFailureKindName(CustomerApiFailureKind kind)
{
    switch (kind) {
    case CustomerApiFailureKind::invalidInput:
        return QStringLiteral("invalidInput");
    case CustomerApiFailureKind::unauthorized:
        return QStringLiteral("unauthorized");
    case CustomerApiFailureKind::forbidden:
        return QStringLiteral("forbidden");
    case CustomerApiFailureKind::rateLimited:
        return QStringLiteral("rateLimited");
    case CustomerApiFailureKind::unavailable:
        return QStringLiteral("unavailable");
    case CustomerApiFailureKind::badResponse:
        return QStringLiteral("badResponse");
    case CustomerApiFailureKind::unsupportedBusinessProduct:
        return QStringLiteral("unsupportedBusinessProduct");
    }
    return {};
}

// The base class is initialised before the members, so its text is built from the parameters, and
// `msgId` may be moved only after that.
CustomerApiException::CustomerApiException(CustomerApiFailureKind kind, std::optional<qint64> code,
                                           std::optional<QString> msgId)
    : std::runtime_error(describeCustomerFailure(kind, code, msgId).toStdString())
    , m_kind(kind)
    , m_code(code)
    , m_msgId(std::move(msgId))
{
}

QString CustomerApiException::toString() const { return describeCustomerFailure(m_kind, m_code, m_msgId); }

Json customerReplyData(const CustomerConfcHttpResponse& response, bool allowEmptyData)
{
    const int status = response.statusCode;
    // The status decides before the body is looked at: 429 becomes rateLimited, 401 or 500
    // unavailable, and any envelope sent along is ignored. The status travels as the exception's
    // code.
    if (status < 200 || status > 299)
        throw CustomerApiException(status == 429 ? CustomerApiFailureKind::rateLimited
                                                 : CustomerApiFailureKind::unavailable,
                                   status);
    const std::optional<Json> envelope = parseOutsideJson(response.body);
    if (!envelope || !envelope->is_object())
        throw CustomerApiException(CustomerApiFailureKind::badResponse);

    // Only a JSON number counts. A code sent as the text "0" leaves `code` empty, which does not
    // equal 0 below, so the reply is treated as a failure.
    std::optional<qint64> code;
    if (const Json* value = imField(*envelope, "code"); value != nullptr && value->is_number())
        code = truncatedInteger(*value);
    const Json* success = imField(*envelope, "success");
    // Only an explicit false refuses; a missing "success" or one of another type leaves the
    // decision to the code. A refusal with code 0 is thrown with that 0 as its code.
    const bool refused = success != nullptr && success->is_boolean() && !success->get<bool>();
    if (code == 0 && !refused) {
        const Json* data = imField(*envelope, "data");
        // A null "data" counts as missing. The value is returned as a copy, since the envelope
        // ends with this function.
        if (!customerAbsentOrNull(data))
            return *data;
        if (allowEmptyData)
            return Json::object();
        throw CustomerApiException(CustomerApiFailureKind::badResponse);
    }
    throw customerEnvelopeFailure(*envelope, code);
}

CustomerApiException customerEnvelopeFailure(const Json& envelope, std::optional<qint64> code)
{
    const Json* rawMsgId = imField(envelope, "msgId");
    std::optional<QString> msgId;
    if (rawMsgId != nullptr && rawMsgId->is_string())
        msgId = qStringOf(rawMsgId->get_ref<const std::string&>());
    const QString msg = stringOrEmpty(envelope, "msg");
    // The space keeps a word from forming across the border of id and message. Lower case is for
    // the word search alone: "USER_NOT_ADMIN" is found as "not_admin", while the exception keeps
    // the id as received.
    const QString search = (msgId.value_or(QString()) + QLatin1Char(' ') + msg).toLower();
    return CustomerApiException(customerKindOfText(msgId, search), code, msgId);
}

} // namespace vandrel
