#include "base/errors.h"
#include "fuzz_support.h"
#include "net/http/network_reply.h"
#include "net/signin/crm_sign_in_client.h"
#include "records/identity/business_sign_in.h"
#include "records/identity/login_result.h"
#include "records/json_input.h"

#include <exception>
#include <optional>

using namespace vandrel;

namespace {

const QString kCrmFuzzBase = QStringLiteral("https://hub.example.test:8443");

// What every sign-in the reply gives must hold: a v2 result's stored form makes the same
// result again (what a restart reads back is what signed in), and a hub credential always
// points at this sign-in origin's hub, whatever the reply says.
void checkLoginResult(const LoginResult& result)
{
    if (result.hubConfig && result.hubConfig->hubUrl != CrmSignInClient::hubUrlFor(kCrmFuzzBase))
        __builtin_trap();
    if (!result.isV2()) {
        if (!result.hubConfig || result.hubConfig->clientId.isEmpty() || result.hubConfig->token.isEmpty()
            || result.hubConfig->userId.isEmpty())
            __builtin_trap();
        return;
    }
    if (result.appSession->isEmpty() || !isValidIdentityApiUrl(*result.identityApiUrl))
        __builtin_trap();
    // The outcome the login page hands on: refused only for an identity without a subject.
    try {
        const BusinessLoginOutcome outcome{CrmBusinessLoginOutcome(result)};
        if (outcome.stableSubject().isEmpty() || outcome.providerCode() != BusinessProviderCode::crm)
            __builtin_trap();
    } catch (const FormatError&) {
    }
    const std::optional<StoredAppSession> stored = StoredAppSession::fromLoginResult(result);
    if (!stored)
        __builtin_trap();
    const LoginResult again =
        LoginResult::v2(stored->appSession, stored->identityApiUrl, stored->me.toJson(), result.hubConfig);
    if (!(again == result))
        __builtin_trap();
}

} // namespace

// The CRM sign-in service's reply: "<status>\n<body>". A body of a 2xx status is the sign-in
// reply as the client reads it; it signs in a checked result or fails with the contract error
// (502). Any other status gives the Chinese message shown for it, for either call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<fuzz::StatusAndBody> input = fuzz::statusAndBody(fuzz::bytes(data, size));
    if (!input)
        return 0;
    const int status = input->status;
    const QByteArray& body = input->body;
    // The client reads nothing of a body that is not UTF-8: that is a network failure.
    if (!strictUtf8(body))
        return 0;

    if (status < 200 || status > 299) {
        for (const auto endpoint :
             {CrmSignInClient::Endpoint::login, CrmSignInClient::Endpoint::sendCaptcha}) {
            if (CrmSignInClient::messageForStatus(status, body, endpoint).trimmed().isEmpty())
                __builtin_trap();
        }
        return 0;
    }

    // As the client hands it on: the JSON object, none for an empty body or another value.
    std::optional<Json> reply;
    if (!body.isEmpty()) {
        reply = parseOutsideJson(body);
        if (!reply)
            return 0;
        if (!reply->is_object())
            reply.reset();
    }
    try {
        checkLoginResult(CrmSignInClient::loginResultFromReply(reply, kCrmFuzzBase));
    } catch (const CrmSignInException& failure) {
        if (failure.statusCode() != 502 || failure.message().isEmpty())
            __builtin_trap();
    }
    return 0;
}
