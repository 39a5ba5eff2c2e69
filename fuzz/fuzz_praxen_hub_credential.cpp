#include "fuzz_support.h"
#include "records/hub/praxen_hub_credential.h"

using namespace vandrel;

namespace {

const QString kFuzzStaffId = QStringLiteral("42");
const QString kFuzzInstanceId = QStringLiteral("vandrel-0123456789abcdef0123456789abcdef0123456789abcdef");

// What every credential a decoder gives must hold: it is the requested staff id's, it carries
// this installation's id, its text form hides the token, and its stored record reads back as the
// same credential.
void checkCredential(const PraxenHubCredential& credential)
{
    if (credential.staffId() != kFuzzStaffId || credential.instanceId() != kFuzzInstanceId)
        __builtin_trap();
    if (!credential.toString().endsWith(QLatin1String(", token: <redacted>)")))
        __builtin_trap();
    if (decodePraxenHubCredentialRecord(praxenHubCredentialRecordText(credential)) != credential)
        __builtin_trap();
}

} // namespace

// The two local bootstrap-file forms and the stored credential record, over the same bytes.
// Nothing throws; a refusal names its rule; what decodes keeps the credential's invariants.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    QString problem;
    if (const auto credential = decodePraxenHubBootstrapConfig(text, kFuzzStaffId, kFuzzInstanceId, &problem))
        checkCredential(*credential);
    else if (problem.isEmpty())
        __builtin_trap();
    problem.clear();
    if (const auto credential = decodeLegacyPraxenConfig(text, kFuzzStaffId, kFuzzInstanceId, &problem)) {
        checkCredential(*credential);
        if (credential->hubUrl() != builtInPraxenHubUrl())
            __builtin_trap();
    } else if (problem.isEmpty()) {
        __builtin_trap();
    }
    if (const auto stored = decodePraxenHubCredentialRecord(text)) {
        if (decodePraxenHubCredentialRecord(praxenHubCredentialRecordText(*stored)) != stored)
            __builtin_trap();
    }
    return 0;
}
