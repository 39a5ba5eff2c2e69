/*
 * Derives where an uploaded video is stored and signs its PUT. Bucket, application id, storage
 * path and region are trimmed and checked on their way into a host or key, and a value that fails
 * raises a VodUploadException. The host and the encoded path built here are what
 * vodCosAuthorization() is given to sign, so the request must use the same two texts. No state is
 * kept; the storage domain is read from the settings.
 */
#include "records/im/vod_cos.h"

#include "records/im/vod_records.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QStringList>

namespace vandrel {

namespace {

const QString kVodCosStage = QStringLiteral("apply");

[[noreturn]] void refuseVodCosValue(const char* code)
{
    throw VodUploadException(QString::fromLatin1(code), kVodCosStage);
}

// Matches the whole text only because each pattern carries ^ and $. The $ also matches before a
// final newline, which the callers rule out by trimming first.
bool matchesWhole(const QString& text, const char* pattern)
{
    const QRegularExpression expression(QString::fromLatin1(pattern));
    return expression.match(text).hasMatch();
}

// Qt takes the message first and the key second. The result is lower-case hex, and that text, not
// the raw digest, becomes the key of the second HMAC in the signature.
QByteArray hmacSha1Hex(const QByteArray& key, const QByteArray& message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1).toHex();
}

} // namespace

QString vodCosBucket(const QString& bucket, const QString& appId)
{
    const QString trimmedBucket = bucket.trimmed();
    const QString trimmedAppId = appId.trimmed();
    if (trimmedBucket.isEmpty() || trimmedAppId.isEmpty())
        refuseVodCosValue("vod_bucket_incomplete");
    if (!matchesWhole(trimmedBucket, "^[A-Za-z0-9][A-Za-z0-9-]{0,62}$")
        || !matchesWhole(trimmedAppId, "^[0-9]{1,20}$"))
        refuseVodCosValue("vod_bucket_untrusted");
    return trimmedBucket + u'-' + trimmedAppId;
}

QString vodCosObjectKey(const QString& storagePath)
{
    QString key = storagePath.trimmed();
    qsizetype slashes = 0;
    while (slashes < key.size() && key.at(slashes) == u'/')
        ++slashes;
    // "//a/b.mp4" becomes "a/b.mp4"; vodCosUri() puts a single leading slash back.
    key.remove(0, slashes);
    if (key.isEmpty())
        refuseVodCosValue("vod_storage_path_missing");
    if (key.contains(u'?') || key.contains(u'#') || key.contains(u'\\'))
        refuseVodCosValue("vod_storage_path_untrusted");
    for (const QString& segment : key.split(u'/')) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            refuseVodCosValue("vod_storage_path_untrusted");
    }
    return key;
}

QString vodCosHost(const QString& bucket, const QString& region)
{
    const QString trimmedRegion = region.trimmed();
    if (trimmedRegion.isEmpty())
        refuseVodCosValue("vod_region_missing");
    if (!matchesWhole(trimmedRegion, "^[a-z0-9][a-z0-9-]{0,31}$"))
        refuseVodCosValue("vod_region_untrusted");
    // Only the region is checked here, so the bucket must already have passed vodCosBucket().
    return bucket + QStringLiteral(".cos.") + trimmedRegion + u'.' + VodServiceSettings::instance().cosDomain;
}

QString vodCosPercentEncode(const QString& text, const QByteArray& spared)
{
    // Qt keeps exactly the unreserved characters and writes upper-case digits, as the object
    // storage's canonical form wants.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(spared));
}

QString vodCosUri(const QString& objectKey) { return u'/' + vodCosPercentEncode(objectKey, "/"); }

QString vodCosAuthorization(const QString& host, const QString& secretId, const QString& secretKey,
                            qint64 epochSecond, const QString& uriPath)
{
    // Start and end in seconds: 1000 gives "1000;4600". The same text is signed and sent twice in
    // the header, so its uses must stay identical.
    const QByteArray keyTime = QByteArray::number(epochSecond) + ';' + QByteArray::number(epochSecond + 3600);
    const QByteArray signKey = hmacSha1Hex(secretKey.toUtf8(), keyTime);
    // The empty line is the empty parameter list announced by q-url-param-list, and host is the
    // one header announced by q-header-list.
    const QByteArray httpString =
        "put\n" + uriPath.toUtf8() + "\n\nhost=" + vodCosPercentEncode(host).toUtf8() + '\n';
    const QByteArray stringToSign = "sha1\n" + keyTime + '\n'
                                    + QCryptographicHash::hash(httpString, QCryptographicHash::Sha1).toHex()
                                    + '\n';
    const QByteArray signature = hmacSha1Hex(signKey, stringToSign);
    return QStringLiteral("q-sign-algorithm=sha1&q-ak=") + secretId + QStringLiteral("&q-sign-time=")
           + QString::fromLatin1(keyTime) + QStringLiteral("&q-key-time=") + QString::fromLatin1(keyTime)
           + QStringLiteral("&q-header-list=host&q-url-param-list=&q-signature=")
           + QString::fromLatin1(signature);
}

} // namespace vandrel
