#pragma once

#include <QString>

namespace vandrel {

// Where the object storage keeps an uploaded video and how its PUT is authorised. Every function
// is pure; the ones that check a value raise a VodUploadException of stage "apply", since the
// values come from the apply reply.

// bucket + "-" + application id, both trimmed and checked.
QString vodCosBucket(const QString& bucket, const QString& appId);
// The storage path without its leading slashes; refused when it could leave its folder or
// carry a query.
QString vodCosObjectKey(const QString& storagePath);
// bucket + ".cos." + region + "." + the object storage's domain.
QString vodCosHost(const QString& bucket, const QString& region);
// "/" + the key percent-encoded, its slashes kept.
QString vodCosUri(const QString& objectKey);
// Every UTF-8 byte other than an ASCII letter, digit, "-", ".", "_", "~" or one of `spared` as
// "%" and two upper-case hexadecimal digits.
QString vodCosPercentEncode(const QString& text, const QByteArray& spared = {});
// The "authorization" header of a PUT of `uriPath` to `host`, signed with the temporary secret
// at `epochSecond` and valid for an hour.
QString vodCosAuthorization(const QString& host, const QString& secretId, const QString& secretKey,
                            qint64 epochSecond, const QString& uriPath);

} // namespace vandrel
