#include "fuzz_support.h"
#include "records/json_input.h"
#include "records/provider/pellum_confc_reply.h"

#include <QSet>

using namespace vandrel;

namespace {

// A session read from a reply is a session the store keeps and reads back unchanged.
void checkSession(const Json& data)
{
    try {
        const ParsedPellumSession parsed = PellumConfcReply::parseSession(data);
        const PellumSessionLoadResult back =
            decodePellumSessionRecord(pellumSessionRecordText(parsed.session));
        if (back.status != PellumSessionLoadStatus::valid || back.session != parsed.session
            || !parsed.extProps.is_object()
            || parsed.session.pellumBaseUrls().size() > PellumBusinessSession::kMaxBaseUrls)
            __builtin_trap();
        PellumConfcReply::hasMultipleAccounts(parsed.extProps);
    } catch (const PellumConfcException& error) {
        if (error.kind() != PellumConfcFailureKind::badResponse || error.code())
            __builtin_trap();
    }
}

// Account sets come out with positive, distinct business units and labels.
void checkAccountSets(const Json& data)
{
    try {
        QSet<qint64> seen;
        for (const PellumAccessibleTenant& tenant : PellumConfcReply::accessibleTenantsFrom(data)) {
            if (tenant.bizUnitId() <= 0 || tenant.label().isEmpty() || !tenant.raw().is_object()
                || seen.contains(tenant.bizUnitId()))
                __builtin_trap();
            seen.insert(tenant.bizUnitId());
        }
    } catch (const PellumConfcException& error) {
        if (error.kind() != PellumConfcFailureKind::badResponse || error.code())
            __builtin_trap();
    }
}

} // namespace

// A configuration-centre reply body through every decoding step of the Pellum sign-in: the
// envelope, the session, the account-set announcement and the account-set rows. Only
// PellumConfcException may leave them; any other exception ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = fuzz::text(data, size);
    for (const bool absentDataAllowed : {false, true}) {
        try {
            const Json replyData =
                PellumConfcReply::dataOf({.statusCode = 200, .body = body}, absentDataAllowed);
            checkSession(replyData);
            checkAccountSets(replyData);
        } catch (const PellumConfcException&) {
        }
    }
    if (const std::optional<Json> json = parseOutsideJson(body)) {
        PellumConfcReply::mapEnvelopeFailure(*json);
        // The body read as the data itself reaches the rules the envelope would hide.
        checkSession(*json);
        checkAccountSets(*json);
        PellumConfcReply::hasMultipleAccounts(*json);
    }
    return 0;
}
