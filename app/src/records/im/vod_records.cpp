/*
 * Supplies the addresses, request bodies and reply decoders of a video upload made of a sign, an
 * apply and a commit call. The signature from the sign reply goes into the apply body; the apply
 * reply becomes a VodApplyOutcome, which gives the address and authorisation of the PUT and the
 * session key for the commit body; the commit reply yields the file id and playback address. A
 * reply that breaks a rule raises a VodUploadException, whose code vodUploadFailureText() turns
 * into the user's message. The addresses come from VodServiceSettings, looked up again on each
 * call, so installed settings take effect at once.
 */
#include "records/im/vod_records.h"

#include "records/im/im_url_allow_lists.h"
#include "records/im/vod_cos.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <array>
#include <utility>

namespace vandrel {

namespace {

// Borrowed, not owned; null means the build's own values. It is a plain pointer without a lock, so
// it must not change while another thread may read it.
const VodServiceSettings* g_installedVodSettings = nullptr;

// Every text member of the VOD replies: absent or null is empty, a non-text value counts by its
// JSON text, and the result is trimmed.
QString vodTextOf(const Json* value)
{
    if (value == nullptr || value->is_null())
        return {};
    if (value->is_string())
        return qStringOf(value->get_ref<const std::string&>()).trimmed();
    // A number 12 gives "12" and a boolean true gives "true", so an id sent as a number is
    // accepted like one sent as text.
    return qStringOf(value->dump()).trimmed();
}

QString vodTextMember(const Json& object, const char* key) { return vodTextOf(imField(object, key)); }

// Null stands for both a missing member and one of another type, so callers need a single check.
const Json* vodObjectMember(const Json& object, const char* key)
{
    const Json* value = imField(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

// The envelope every reply shares: a JSON object whose "code" says success and whose "data" is an
// object. `prefix` names the call in the failure codes; a refused code gets `rejectedCode`.
const Json& vodEnvelopeData(const std::optional<Json>& json, const QString& prefix, const QString& stage,
                            const char* rejectedCode)
{
    // No value means the body could not be read as JSON. The prefix "vod_sign" gives
    // "vod_sign_malformed_response" here, while JSON of the wrong shape gives
    // "vod_sign_malformed_envelope".
    if (!json)
        throw VodUploadException(prefix + QStringLiteral("_malformed_response"), stage);
    if (!json->is_object())
        throw VodUploadException(prefix + QStringLiteral("_malformed_envelope"), stage);
    // The code is judged before "data" is looked at, so a refusal without any data is still
    // reported as a refusal, with the service's code, and not as a malformed envelope.
    const Json* code = imField(*json, "code");
    if (!vodEnvelopeCodeIsSuccess(code))
        throw VodUploadException(QString::fromLatin1(rejectedCode), stage, std::nullopt,
                                 vodShortServiceCode(code));
    const Json* data = vodObjectMember(*json, "data");
    if (data == nullptr)
        throw VodUploadException(prefix + QStringLiteral("_malformed_envelope"), stage);
    // The reference points into the caller's `json`, so each decoder keeps that value in a local
    // variable for as long as it reads the data.
    return *data;
}

// The canonical video formats by lower-case extension: the MIME type the upload accepts and the
// extension the VOD service takes as the video type.
struct VodVideoFormat {
    // Lower case and without a dot, the form vodFileExtension() returns; anything else here would
    // never match.
    const char* extension;
    const char* mime;
    // Differs from `extension` in the "mpg" row alone, which is sent as "mpeg".
    const char* canonicalExtension;
};

// The row order is also the order of vodCanonicalVideoMimes(). "mpeg" and "mpg" share a MIME type,
// so ten rows give nine types.
constexpr std::array<VodVideoFormat, 10> kVodVideoFormats{{
    {"mp4", "video/mp4", "mp4"},
    {"mov", "video/quicktime", "mov"},
    {"avi", "video/x-msvideo", "avi"},
    {"mkv", "video/x-matroska", "mkv"},
    {"webm", "video/webm", "webm"},
    {"mpeg", "video/mpeg", "mpeg"},
    {"mpg", "video/mpeg", "mpeg"},
    {"3gp", "video/3gpp", "3gp"},
    {"flv", "video/x-flv", "flv"},
    {"wmv", "video/x-ms-wmv", "wmv"},
}};

// "Trip.final.MP4" gives "mp4"; a name without a dot, or ending in one, gives an empty text that
// matches no format. The name is not cut at slashes, so "a.b/c" gives "b/c", which matches none
// either.
QString vodFileExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

std::optional<QString> vodStrictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the input count as an error instead of
    // being held back for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work while this QString is being built, so hasError() means something
    // only afterwards.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The leading space belongs to the part itself, so an absent value leaves no gap in the
// diagnostic.
QString vodOptionalText(const char* name, const std::optional<QString>& value)
{
    return value ? QStringLiteral(" ") + QString::fromLatin1(name) + u'=' + *value : QString();
}

} // namespace

// --- settings ---------------------------------------------------------------------------

const VodServiceSettings& VodServiceSettings::buildDefaults()
{
    // The host is trimmed and lower-cased because isVodSignUrlAllowed() compares it with a
    // lower-cased host; a capital letter left in it would make every override fail.
    static const VodServiceSettings defaults{
        .signatureHost = QStringLiteral(VANDREL_VOD_SIGNATURE_HOST).trimmed().toLower(),
        .signatureUrlOverride = QStringLiteral(VANDREL_VOD_SIGNATURE_URL),
        .signatureApiKey = QStringLiteral(VANDREL_VOD_SIGNATURE_API_KEY),
        .apiBaseUrl = QStringLiteral(VANDREL_VOD_API_BASE_URL),
        .cosDomain = QStringLiteral(VANDREL_VOD_COS_DOMAIN),
    };
    return defaults;
}

const VodServiceSettings& VodServiceSettings::instance()
{
    return g_installedVodSettings != nullptr ? *g_installedVodSettings : buildDefaults();
}

void VodServiceSettings::setInstance(const VodServiceSettings* settings)
{
    g_installedVodSettings = settings;
}

// --- the failure ------------------------------------------------------------------------

VodUploadException::VodUploadException(QString code, std::optional<QString> stage,
                                       std::optional<int> httpStatus, std::optional<QString> serviceCode,
                                       bool ambiguous)
    : m_code(std::move(code))
    , m_stage(std::move(stage))
    , m_httpStatus(httpStatus)
    , m_serviceCode(std::move(serviceCode))
    , m_ambiguous(ambiguous)
    , m_what(toString().toUtf8())
{
}

// Stage, HTTP status and service code appear only when present. A sign call refused with -1 reads
// "code=vod_sign_envelope_rejected stage=sign service_code=-1 ambiguous=false".
QString VodUploadException::safeDiagnostic() const
{
    return QStringLiteral("code=") + m_code + vodOptionalText("stage", m_stage)
           + vodOptionalText("http", m_httpStatus ? std::optional<QString>(QString::number(*m_httpStatus))
                                                  : std::nullopt)
           + vodOptionalText("service_code", m_serviceCode) + QStringLiteral(" ambiguous=")
           + (m_ambiguous ? QStringLiteral("true") : QStringLiteral("false"));
}

// The constructor fills m_what from this text. Members are initialised in declaration order and
// safeDiagnostic() reads the others, so m_what must stay declared last.
QString VodUploadException::toString() const
{
    return QStringLiteral("VodUploadException(") + safeDiagnostic() + u')';
}

QString vodUploadFailureText(const VodUploadException& error)
{
    // Tested before any code, because the upload may have gone through: an ambiguous
    // "vod_put_unreachable" would otherwise get the text below that invites a retry.
    if (error.ambiguous())
        return QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试");
    const QString code = error.code();
    // Codes are compared whole and with case, so a renamed code has to be changed here too or it
    // drops to the general text at the end.
    const auto is = [&code](std::initializer_list<const char*> codes) {
        for (const char* candidate : codes) {
            if (code == QLatin1String(candidate))
                return true;
        }
        return false;
    };
    if (is({"vod_missing_file"}))
        return QStringLiteral("本机视频无法读取，请重新选择");
    if (is({"vod_empty_file"}))
        return QStringLiteral("视频为空，无法发送");
    if (is({"vod_length_drift"}))
        return QStringLiteral("视频在发送前被修改，请重新选择");
    if (is({"vod_too_large"}))
        return QStringLiteral("视频超过 100MB 上限");
    if (is({"vod_mime_untrusted", "vod_video_type_undetermined"}))
        return QStringLiteral("不支持的视频格式，请更换文件");
    if (is({"vod_upload_cancelled"}))
        return QStringLiteral("已取消发送");
    if (is({"vod_sign_url_untrusted"}))
        return QStringLiteral("视频上传未正确配置，请联系管理员");
    if (is({"vod_sign_unreachable", "vod_apply_unreachable", "vod_put_unreachable",
            "vod_commit_unreachable"}))
        return QStringLiteral("网络未连通，请检查网络后重试");
    if (is({"vod_flow_deadline_exceeded"}))
        return QStringLiteral("上传超时，请检查网络后重试");
    if (is({"vod_request_aborted"}))
        return QStringLiteral("上传已中断，请重试");
    if (is({"vod_sign_timeout", "vod_apply_timeout"}))
        return QStringLiteral("视频服务响应超时，请稍后重试");
    if (is({"vod_sign_failed", "vod_apply_failed", "vod_sign_http_error", "vod_apply_http_error"}))
        return QStringLiteral("视频服务暂不可用，请稍后重试");
    if (is({"vod_sign_envelope_rejected", "vod_apply_sign_rejected", "vod_commit_envelope_rejected"})) {
        // The service's code is shown in this group alone. vodEnvelopeData() fills it through
        // vodShortServiceCode(), so from there it is at most eight characters long.
        if (const std::optional<QString> serviceCode = error.serviceCode())
            return QStringLiteral("视频服务拒绝了本次上传（服务码 ") + *serviceCode + QStringLiteral("）");
        return QStringLiteral("视频服务拒绝了本次上传");
    }
    // These are raised by the reply decoders below and by the value checks in vod_cos.cpp: the
    // service answered, but with something unusable.
    if (is({"vod_sign_missing", "vod_sign_malformed_envelope", "vod_sign_malformed_response",
            "vod_apply_malformed_envelope", "vod_apply_malformed_response", "vod_apply_missing_credential",
            "vod_apply_missing_session_key", "vod_bucket_incomplete", "vod_bucket_untrusted",
            "vod_region_missing", "vod_region_untrusted", "vod_storage_path_missing",
            "vod_storage_path_untrusted", "vod_commit_malformed_envelope", "vod_commit_malformed_response",
            "vod_commit_missing_file", "vod_commit_url_untrusted"}))
        return QStringLiteral("视频服务返回异常，请稍后重试");
    if (is({"vod_put_http_error", "vod_commit_http_error"}))
        return QStringLiteral("视频上传被拒绝，请重试");
    // Reached by any code not listed above, so a new code still gives the user a message.
    return QStringLiteral("上传失败，请稍后重试");
}

// --- the apply outcome ------------------------------------------------------------------

QString VodApplyOutcome::cosHost() const { return vodCosHost(bucket, region); }

QString VodApplyOutcome::cosUri() const { return vodCosUri(objectKey); }

QString VodApplyOutcome::putUri() const { return QStringLiteral("https://") + cosHost() + cosUri(); }

// Host and path come from the same two functions that putUri() uses, so the signature covers the
// address the PUT goes to. The window starts at `epochSecond`, so the clock value passed in
// matters.
QString VodApplyOutcome::authorizationAt(qint64 epochSecond) const
{
    return vodCosAuthorization(cosHost(), secretId, secretKey, epochSecond, cosUri());
}

QString VodApplyOutcome::toString() const
{
    return QStringLiteral("VodApplyOutcome(region=") + region + u')';
}

// --- addresses ----------------------------------------------------------------------------

bool isVodSignUrlAllowed(const QString& url)
{
    // Outer spaces are refused, not trimmed, because resolveVodSignUrl() returns the override
    // exactly as configured.
    if (url.isEmpty() || url != url.trimmed())
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    if (parsed.scheme().toLower() != QLatin1String("https"))
        return false;
    // The encoded form is ASCII, so an international host name is compared by its encoded
    // spelling.
    const QString host = parsed.host(QUrl::FullyEncoded).toLower();
    // The authority is searched as well, so an "@" that comes with empty user information is
    // refused too.
    if (host.isEmpty() || !parsed.userInfo().isEmpty() || parsed.authority().contains(u'@'))
        return false;
    if (!hasAllowedImVodRawPort(url))
        return false;
    if (parsed.port() != -1 && parsed.port() != 443)
        return false;
    // The "host." spelling is refused in its own right, even if signatureHost itself were
    // configured with a final dot.
    if (host.endsWith(u'.'))
        return false;
    return host == VodServiceSettings::instance().signatureHost;
}

std::optional<QString> resolveVodSignUrl()
{
    const VodServiceSettings& settings = VodServiceSettings::instance();
    if (!settings.signatureUrlOverride.isEmpty()) {
        // A refused override gives no address at all; the default one is not tried in its place.
        if (isVodSignUrlAllowed(settings.signatureUrlOverride))
            return settings.signatureUrlOverride;
        return std::nullopt;
    }
    // Encoding keeps the key one query value: a key "a&b" is sent as "a%26b" instead of starting a
    // second parameter.
    return QStringLiteral("https://") + settings.signatureHost + QStringLiteral("/api.do?apiKey=")
           + QString::fromLatin1(QUrl::toPercentEncoding(settings.signatureApiKey));
}

QString vodApplyUrl()
{
    return VodServiceSettings::instance().apiBaseUrl + QStringLiteral("/v3/index.php?Action=ApplyUploadUGC");
}

QString vodCommitUrl()
{
    return VodServiceSettings::instance().apiBaseUrl + QStringLiteral("/v3/index.php?Action=CommitUploadUGC");
}

QByteArray vodApplyRequestBody(const QString& signature, const QString& videoName, const QString& videoType)
{
    Json body = Json::object();
    body["signature"] = utf8Of(signature);
    body["videoName"] = utf8Of(videoName);
    body["videoType"] = utf8Of(videoType);
    // The JSON writer escapes quotes and backslashes, so a video name containing them stays a
    // single string.
    return QByteArray::fromStdString(body.dump());
}

QByteArray vodCommitRequestBody(const QString& signature, const QString& vodSessionKey)
{
    Json body = Json::object();
    body["signature"] = utf8Of(signature);
    body["vodSessionKey"] = utf8Of(vodSessionKey);
    return QByteArray::fromStdString(body.dump());
}

// --- envelope codes -------------------------------------------------------------------------

bool vodEnvelopeCodeIsSuccess(const Json* code)
{
    if (code == nullptr)
        return false;
    // Comparing as a double accepts both 0 and 0.0.
    if (code->is_number())
        return code->get<double>() == 0.0;
    // Only the text "0" counts after trimming; "00" and "0.0" are failures.
    if (code->is_string())
        return qStringOf(code->get_ref<const std::string&>()).trimmed() == QLatin1String("0");
    // Null, booleans, arrays and objects are failures, as is a missing code above: success has to
    // be stated.
    return false;
}

std::optional<QString> vodShortServiceCode(const Json* code)
{
    if (code == nullptr || code->is_null())
        return std::nullopt;
    const QString text = code->is_string() ? qStringOf(code->get_ref<const std::string&>()).trimmed()
                                           : qStringOf(code->dump());
    static const QRegularExpression shortCode(QStringLiteral("^-?[0-9]{1,7}$"));
    // At most a minus sign and seven digits: "-1234567" passes, while 12345678, 1.5 and "denied"
    // give nothing. This keeps free text from the service out of the exception and so out of its
    // diagnostic.
    if (text.isEmpty() || text.size() > 8 || !shortCode.match(text).hasMatch())
        return std::nullopt;
    return text;
}

// --- reply decoders -------------------------------------------------------------------------

QString parseVodSignResponse(const QByteArray& body)
{
    const QString stage = QStringLiteral("sign");
    const std::optional<Json> json = parseOutsideJson(body);
    const Json& data = vodEnvelopeData(json, QStringLiteral("vod_sign"), stage, "vod_sign_envelope_rejected");
    const QString signature = vodTextMember(data, "sign");
    // A missing, null or blank signature ends up here alike, since vodTextMember() turns each of
    // them into an empty text.
    if (signature.isEmpty())
        throw VodUploadException(QStringLiteral("vod_sign_missing"), stage);
    return signature;
}

VodApplyOutcome parseVodApplyResponse(const QByteArray& body)
{
    const QString stage = QStringLiteral("apply");
    const std::optional<Json> json = parseOutsideJson(body);
    const Json& data = vodEnvelopeData(json, QStringLiteral("vod_apply"), stage, "vod_apply_sign_rejected");
    const Json* certificate = vodObjectMember(data, "tempCertificate");
    const Json* video = vodObjectMember(data, "video");
    if (certificate == nullptr || video == nullptr)
        throw VodUploadException(QStringLiteral("vod_apply_malformed_envelope"), stage);

    // Filled step by step, and the first check that fails decides the code. Nothing is returned
    // until all of them have passed, so a caller never sees a half-filled outcome.
    VodApplyOutcome outcome;
    outcome.secretId = vodTextMember(*certificate, "secretId");
    outcome.secretKey = vodTextMember(*certificate, "secretKey");
    outcome.token = vodTextMember(*certificate, "token");
    if (outcome.secretId.isEmpty() || outcome.secretKey.isEmpty() || outcome.token.isEmpty())
        throw VodUploadException(QStringLiteral("vod_apply_missing_credential"), stage);

    outcome.region = vodTextMember(data, "storageRegionV5");
    // storageRegionV5 wins when both are given; storageRegion counts only when the first is
    // missing or blank.
    if (outcome.region.isEmpty())
        outcome.region = vodTextMember(data, "storageRegion");
    if (outcome.region.isEmpty())
        throw VodUploadException(QStringLiteral("vod_region_missing"), stage);

    outcome.vodSessionKey = vodTextMember(data, "vodSessionKey");
    if (outcome.vodSessionKey.isEmpty())
        throw VodUploadException(QStringLiteral("vod_apply_missing_session_key"), stage);

    // Both helpers raise their own codes with the stage "apply". The bucket is stored already
    // joined: "clips" and "125" give "clips-125".
    outcome.bucket = vodCosBucket(vodTextMember(data, "storageBucket"), vodTextMember(data, "storageAppId"));
    outcome.objectKey = vodCosObjectKey(vodTextMember(*video, "storagePath"));
    // Building the host once checks the region before anything is sent to it.
    (void)vodCosHost(outcome.bucket, outcome.region);
    return outcome;
}

VodCommitOutcome parseVodCommitResponse(const QByteArray& body)
{
    const QString stage = QStringLiteral("commit");
    const std::optional<Json> json = parseOutsideJson(body);
    const Json& data =
        vodEnvelopeData(json, QStringLiteral("vod_commit"), stage, "vod_commit_envelope_rejected");
    const QString fileId = vodTextMember(data, "fileId");
    const Json* video = vodObjectMember(data, "video");
    // A missing video object is treated like a missing address, so both give
    // "vod_commit_missing_file".
    const QString url = video != nullptr ? vodTextMember(*video, "url") : QString();
    if (fileId.isEmpty() || url.isEmpty())
        throw VodUploadException(QStringLiteral("vod_commit_missing_file"), stage);
    // Converted before the check, so a plain http reply is judged, and returned, in its https
    // form.
    const QString httpsUrl = vodToHttps(url);
    if (!isImVodUrlAllowed(httpsUrl))
        throw VodUploadException(QStringLiteral("vod_commit_url_untrusted"), stage);
    return VodCommitOutcome{.fileId = fileId, .url = httpsUrl};
}

// Reads Base64 text holding 20 digest bytes and then a query string. Text that cannot be read that
// way, or that has no usable expireTime, gives no value instead of an exception.
std::optional<qint64> parseVodSignExpireTime(const QString& signature)
{
    const QString trimmed = signature.trimmed();
    // Anything outside ASCII cannot be Base64, and toLatin1() would turn it into "?".
    for (const QChar c : trimmed) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    // Without the abort flag Qt skips characters outside the alphabet, and a damaged signature
    // would decode to shifted bytes.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        trimmed.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // 20 digest bytes and at least one byte of query are needed.
    if (decoded.decoded.size() < 21)
        return std::nullopt;
    // Only the part behind the digest has to be UTF-8; the digest itself may hold any bytes.
    const std::optional<QString> query = vodStrictUtf8(decoded.decoded.mid(20));
    if (!query)
        return std::nullopt;
    std::optional<QString> expireTime;
    for (const QString& pair : query->split(u'&', Qt::SkipEmptyParts)) {
        // A part without "=" is a key with an empty value, so a bare "expireTime" is found but
        // then fails as a number.
        const qsizetype equals = pair.indexOf(u'=');
        const QString rawKey = equals < 0 ? pair : pair.left(equals);
        const QString rawValue = equals < 0 ? QString() : pair.mid(equals + 1);
        const auto decode = [](QString part) {
            // "+" becomes a space before percent-decoding, so an encoded "%2B" survives as a real
            // plus. The other order would turn both into spaces.
            return QUrl::fromPercentEncoding(part.replace(u'+', u' ').toUtf8());
        };
        // The last one wins: "expireTime=5&expireTime=9" gives 9.
        if (decode(rawKey) == QLatin1String("expireTime"))
            expireTime = decode(rawValue);
    }
    if (!expireTime)
        return std::nullopt;
    bool ok = false;
    // Empty, non-decimal and out-of-range values clear `ok` and give no value.
    const qint64 value = expireTime->trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// --- names --------------------------------------------------------------------------------

QString vodToHttps(const QString& url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.size() > 7 && trimmed.left(7).toLower() == QLatin1String("http://"))
        return QStringLiteral("https://") + trimmed.mid(7);
    return trimmed;
}

QString vodVideoName(const QString& fileName)
{
    QString name = fileName.trimmed();
    // When no slash is found lastIndexOf() gives -1, and mid(0) keeps the whole name. Cutting at
    // both kinds of slash turns "C:\clips\my.trip.mp4" into "my.trip.mp4".
    name = name.mid(name.lastIndexOf(u'/') + 1);
    name = name.mid(name.lastIndexOf(u'\\') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension goes, leaving "my.trip". A dot in first place is kept, so ".mp4"
    // stays ".mp4" and does not become empty.
    if (dot > 0)
        name.truncate(dot);
    // Reached for an empty name and for a path ending in a slash, such as "clips/".
    if (name.trimmed().isEmpty())
        return QStringLiteral("video");
    return name;
}

// "a.MPG" gives "mpeg". No value means that the table has no row for the extension.
std::optional<QString> vodVideoTypeOf(const QString& fileName)
{
    const QString extension = vodFileExtension(fileName);
    for (const VodVideoFormat& format : kVodVideoFormats) {
        if (extension == QLatin1String(format.extension))
            return QString::fromLatin1(format.canonicalExtension);
    }
    return std::nullopt;
}

const QStringList& vodCanonicalVideoMimes()
{
    // Built on the first call and then shared, so the returned reference stays valid for later
    // callers.
    static const QStringList mimes = [] {
        QStringList list;
        for (const VodVideoFormat& format : kVodVideoFormats) {
            const QString mime = QString::fromLatin1(format.mime);
            if (!list.contains(mime))
                list.append(mime);
        }
        return list;
    }();
    return mimes;
}

} // namespace vandrel
