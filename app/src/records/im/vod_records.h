#pragma once

#include "base/json.h"
#include "records/im/im_upload.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// The video upload's services are build values. Packaging names the real ones; the defaults
// here are placeholders for development, except the VOD API and the object storage domain,
// which are Tencent Cloud's public ones, and the signature service's API key, which is the one
// the maker's gateway issues to this application.
#ifndef VANDREL_VOD_SIGNATURE_HOST
#define VANDREL_VOD_SIGNATURE_HOST "api.vandrel.example"
#endif
// A full signature address that replaces the default one; empty uses the default.
#ifndef VANDREL_VOD_SIGNATURE_URL
#define VANDREL_VOD_SIGNATURE_URL ""
#endif
#ifndef VANDREL_VOD_SIGNATURE_API_KEY
#define VANDREL_VOD_SIGNATURE_API_KEY "jg-iyHdkcfYpcs-jyuMqcs"
#endif
#ifndef VANDREL_VOD_API_BASE_URL
#define VANDREL_VOD_API_BASE_URL "https://vod2.qcloud.com"
#endif
#ifndef VANDREL_VOD_COS_DOMAIN
#define VANDREL_VOD_COS_DOMAIN "myqcloud.com"
#endif

namespace vandrel {

// Where the video upload talks to: the signature service, the VOD upload API and the object
// storage's public domain. The build's values unless a test installed others.
struct VodServiceSettings {
    // Lower case; the only host a signature address may name.
    QString signatureHost;
    // A full signature address replacing the default one; empty for none.
    QString signatureUrlOverride;
    QString signatureApiKey;
    // The VOD upload API, without a trailing "/".
    QString apiBaseUrl;
    QString cosDomain;

    static const VodServiceSettings& buildDefaults();
    static const VodServiceSettings& instance();
    // Installs `settings` (nullptr restores the build's); the caller keeps it alive.
    static void setInstance(const VodServiceSettings* settings);
};

// The one failure of the video upload. It never holds a credential, a signature, a file name
// or an address, so its diagnostic is fit for the log.
class VodUploadException : public std::exception, public ImUploadFailure {
public:
    VodUploadException(QString code, std::optional<QString> stage, std::optional<int> httpStatus = {},
                       std::optional<QString> serviceCode = {}, bool ambiguous = false);

    QString code() const override { return m_code; }
    std::optional<QString> stage() const override { return m_stage; }
    std::optional<int> httpStatus() const { return m_httpStatus; }
    std::optional<QString> serviceCode() const { return m_serviceCode; }
    bool ambiguous() const override { return m_ambiguous; }
    // "code=vod_put_http_error stage=put http=503 ambiguous=true"
    QString safeDiagnostic() const override;
    // "VodUploadException(" + safeDiagnostic() + ")"
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    std::optional<QString> m_stage;
    std::optional<int> m_httpStatus;
    std::optional<QString> m_serviceCode;
    bool m_ambiguous = false;
    QByteArray m_what;
};

// The user's text for a failed video upload.
QString vodUploadFailureText(const VodUploadException& error);

// What ApplyUploadUGC hands out for one upload: temporary object-storage credentials, where the
// object goes, and the session the commit names. Every value is checked and trimmed.
struct VodApplyOutcome {
    QString secretId;
    QString secretKey;
    QString token;
    // Already joined with the application id ("bucket-1250000000").
    QString bucket;
    QString region;
    QString objectKey;
    QString vodSessionKey;

    QString cosHost() const;
    // "/" + the percent-encoded object key.
    QString cosUri() const;
    // "https://" + cosHost() + cosUri()
    QString putUri() const;
    // The "authorization" header of the PUT, signed at `epochSecond`.
    QString authorizationAt(qint64 epochSecond) const;
    // "VodApplyOutcome(region=ap-guangzhou)": never a credential or the key.
    QString toString() const;

    friend bool operator==(const VodApplyOutcome&, const VodApplyOutcome&) = default;
};

// What CommitUploadUGC confirms: the video's file id and its https playback address.
struct VodCommitOutcome {
    QString fileId;
    QString url;

    QString toString() const { return QStringLiteral("VodCommitOutcome(<redacted>)"); }

    friend bool operator==(const VodCommitOutcome&, const VodCommitOutcome&) = default;
};

// The signature address of this build, or none when a configured override is not one the
// build trusts.
std::optional<QString> resolveVodSignUrl();
// An https address on the signature host, port absent or 443, without user information.
bool isVodSignUrlAllowed(const QString& url);

// The reply decoders. Each raises a VodUploadException (never ambiguous) naming the first broken
// rule; only a refused envelope carries the service's code.
QString parseVodSignResponse(const QByteArray& body);
VodApplyOutcome parseVodApplyResponse(const QByteArray& body);
VodCommitOutcome parseVodCommitResponse(const QByteArray& body);
// The "expireTime" that a VOD client-upload signature carries behind its 20-byte digest.
std::optional<qint64> parseVodSignExpireTime(const QString& signature);

// The request bodies of the apply and commit calls.
QByteArray vodApplyRequestBody(const QString& signature, const QString& videoName, const QString& videoType);
QByteArray vodCommitRequestBody(const QString& signature, const QString& vodSessionKey);
// The apply and commit addresses on the build's (or a test's) VOD API.
QString vodApplyUrl();
QString vodCommitUrl();

// 0 as a number, or a text that trims to "0".
bool vodEnvelopeCodeIsSuccess(const Json* code);
// A failing envelope's code when it is a short decimal number ("-1", "70001").
std::optional<QString> vodShortServiceCode(const Json* code);

// "http://" at the head (any letter case) becomes "https://".
QString vodToHttps(const QString& url);
// The file's base name without its last extension; "video" when nothing is left.
QString vodVideoName(const QString& fileName);
// The canonical extension the VOD service takes as the video type, when the name routes to VOD.
std::optional<QString> vodVideoTypeOf(const QString& fileName);
// The nine canonical video MIME types the video upload accepts, exactly as written.
const QStringList& vodCanonicalVideoMimes();

} // namespace vandrel
