#include "fuzz_support.h"
#include "net/identity/quorlin_identity_api.h"
#include "records/identity/me.h"

#include <exception>

using namespace vandrel;

namespace {

const QString kEnvelopeFuzzAudience = QStringLiteral("pellum-ai");
const QStringList kEnvelopeFuzzScopes{QStringLiteral("chat:read"), QStringLiteral("chat:write")};

// A failure of a reply is an IdentityApiException of a kind a reply can give; nothing else.
void checkReplyFailure(const IdentityApiException& failure)
{
    switch (failure.kind()) {
    case IdentityApiErrorKind::contract:
    case IdentityApiErrorKind::unauthorized:
    case IdentityApiErrorKind::rejected:
        return;
    default:
        __builtin_trap();
    }
}

} // namespace

// The identity service's "ActionResult" envelope, under both its contracts (the first byte
// chooses), and what its data holds for the calls that read it: the current identity and a
// token exchange. Every refusal is an IdentityApiException; an exchanged token is exactly
// what was asked for, and its text form never shows it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool directoryContract = (data[0] & 1) != 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1).toByteArray();

    Json payload;
    try {
        payload = identityReplyData(body, directoryContract);
    } catch (const IdentityApiException& failure) {
        checkReplyFailure(failure);
        return 0;
    }
    if (!payload.is_object())
        __builtin_trap();

    try {
        const Me me = Me::fromJsonStrict(payload);
        if (Me::fromJsonStrict(me.toJson()) != me)
            __builtin_trap();
    } catch (const IdentityFormatError&) {
    }
    try {
        const ServiceToken token = serviceTokenFromReply(payload, kEnvelopeFuzzAudience, kEnvelopeFuzzScopes);
        if (!ServiceToken::isOneToken(token.accessToken) || token.audience != kEnvelopeFuzzAudience
            || token.scopes != kEnvelopeFuzzScopes || token.expiresIn < 1)
            __builtin_trap();
        // No run of the text form without a blank is this long, so a long token found in it
        // can only be the token itself.
        if (token.accessToken.size() > 30 && token.toString().contains(token.accessToken))
            __builtin_trap();
    } catch (const IdentityApiException& failure) {
        if (failure.kind() != IdentityApiErrorKind::contract)
            __builtin_trap();
    }
    return 0;
}
