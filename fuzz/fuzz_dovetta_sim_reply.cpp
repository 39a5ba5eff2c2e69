/*
 * Splits the input into a status and a body, passes both to the sign-in reply reader with a fixed
 * account and service address, and traps when the session or the failure that comes back breaks
 * its rules.
 */
#include "fuzz_support.h"
#include "net/dovetta/dovetta_sim_api.h"
#include "net/http/network_reply.h"

#include <exception>

using namespace vandrel;

// The reply of the shop-diary sign-in: "<status>\n<body>". Whatever the service answers, the
// reply either signs in a checked session or fails with a DovettaSimException whose message
// is fit to show; nothing else escapes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const std::optional<fuzz::StatusAndBody> input = fuzz::statusAndBody(fuzz::bytes(data, size));
    if (!input)
        return 0;
    const int status = input->status;
    const std::optional<QString> body = strictUtf8(input->body);
    if (!body)
        return 0;

    const QString account = QStringLiteral("shop-7");
    const QString service = QStringLiteral("https://diary.example.com");
    try {
        const DovettaBusinessSession session =
            DovettaSimApi::readLoginReply(DovettaHttpResponse{status, *body}, account, service);
        // A session may come only from a 2xx status, and its account and service address must be
        // the ones passed in, whatever the body names.
        if (status < 200 || status > 299 || session.account != account || session.apiBaseUrl != service)
            __builtin_trap();
        // Building the session again from its own fields must change nothing.
        const DovettaBusinessSession checked = DovettaBusinessSession::create(
            session.account, session.apiBaseUrl, session.erpBaseUrl, session.sessionId, session.simSessionId);
        if (!(checked == session))
            __builtin_trap();
    } catch (const DovettaSimException& failure) {
        if (failure.message().isEmpty() || failure.message().size() > 200)
            __builtin_trap();
        // Two kinds carry a fixed code in place of the reply's: a 200 that fails as badResponse
        // must report 502. The rest pass the received status through.
        switch (failure.kind()) {
        case DovettaSimFailureKind::badResponse:
            if (failure.statusCode() != 502)
                __builtin_trap();
            break;
        case DovettaSimFailureKind::sessionConflict:
            if (failure.statusCode() != 409)
                __builtin_trap();
            break;
        default:
            if (failure.statusCode() != status)
                __builtin_trap();
            break;
        }
    }
    return 0;
}
