// The profile and push-installation operations of ImClient.
#include "net/im/im_client.h"

#include "net/im/im_argument_checks.h"
#include "records/im/im_errors.h"
#include "records/im/im_member_records.h"
#include "records/im/push_installation.h"
#include "records/json_input.h"

namespace vandrel {

// Reads and changes the user's profile and registers or revokes push installations. Most calls go
// through get or post and decode the reply, but revoking with a lease goes through
// sendUnauthorised on the pipeline and judges the raw response itself. The setters return what the
// service reports as stored, which may differ from what was sent.
QCoro::Task<ImProfile> ImClient::profileGet()
{
    const std::optional<Json> reply = co_await get(QStringLiteral("/profile.get"));
    co_return ImProfile::fromJson(asObject(reply));
}

// A null signature in the reply gives nullopt, a string is normalised, and a missing field or any
// other type throws ImFormatError.
QCoro::Task<std::optional<QString>> ImClient::profileSignatureSet(QString signature)
{
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/profile.signature.set"), jsonWith("signature", utf8Of(signature)));
    // Kept in a local because stored points into it.
    const Json object = asObject(reply);
    const Json* stored = imField(object, "signature");
    if (stored == nullptr)
        throw ImFormatError(QStringLiteral("profile.signature.set missing signature"));
    // Must come before the string test, which would refuse null as invalid.
    if (stored->is_null())
        co_return std::nullopt;
    if (!stored->is_string())
        throw ImFormatError(QStringLiteral("profile.signature.set invalid signature"));
    co_return normalizeImSignature(qStringOf(stored->get<std::string>()));
}

// Falls back to the URL that was sent when the reply supplies none.
QCoro::Task<QString> ImClient::profileAvatarSet(QString avatarUrl)
{
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/profile.avatar.set"), jsonWith("avatar_url", utf8Of(avatarUrl)));
    co_return stringOrNull(asObject(reply), "avatar_url").value_or(avatarUrl);
}

QCoro::Task<PushInstallationResult> ImClient::upsertPushInstallation(PushInstallationUpsert upsert)
{
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/push.installation.upsert"), upsert.toJson());
    co_return PushInstallationResult::fromJson(asObject(reply));
}

QCoro::Task<bool> ImClient::revokePushInstallation(QString appInstanceId)
{
    const QString id = ImArgumentChecks::requireNonEmpty(appInstanceId, QStringLiteral("appInstanceId"));
    const std::optional<Json> reply =
        co_await post(QStringLiteral("/push.installation.revoke"), jsonWith("app_instance_id", utf8Of(id)));
    co_return trueOnly(asObject(reply), "revoked");
}

QCoro::Task<bool> ImClient::revokePushInstallationWithLease(QString appInstanceId, QString revokeLease)
{
    const QString id = ImArgumentChecks::requireNonEmpty(appInstanceId, QStringLiteral("appInstanceId"));
    const QString lease = ImArgumentChecks::requireNonEmpty(revokeLease, QStringLiteral("revokeLease"));
    Json body = Json::object();
    body["app_instance_id"] = utf8Of(id);
    body["revoke_lease"] = utf8Of(lease);
    co_return co_await sendLeaseRevocation(m_pipeline, std::move(body));
}

// Takes the pipeline as a shared pointer and uses no client member, so the request can finish
// without relying on the client's lifetime.
QCoro::Task<bool> ImClient::sendLeaseRevocation(std::shared_ptr<const ImRequestPipeline> pipeline, Json body)
{
    // Stays empty if sending throws anything at all; the test below then turns that into a single
    // network error.
    std::optional<ImHttpResponse> response;
    try {
        response = co_await ImRequestPipeline::sendUnauthorised(
            pipeline, QStringLiteral("/push.installation.revoke.lease"), std::move(body), kLeaseTimeout);
    } catch (...) {
        // Runs after sign-out, when nobody is there to read a log line about it.
    }
    if (!response)
        throw ImApiException(ImErrorKind::network);
    // Only 200 to 299 counts as success, so 304 is a failure.
    if (response->status < 200 || response->status > 299)
        throw ImRequestPipeline::failureOf(*response);
    // A success status with an unreadable body is still an error, and it keeps the status for the
    // caller.
    const std::optional<Json> decoded = parseOutsideJson(response->body);
    if (!decoded)
        throw ImApiException(ImErrorKind::unknown, response->status);
    co_return trueOnly(asObject(decoded), "revoked");
}

} // namespace vandrel
