#include "fuzz_support.h"
#include "records/identity/stored_login.h"

#include <QList>

using namespace vandrel;

// The stored CRM sign-in entries as secure storage hands them back. The input is the entries'
// texts separated by NUL bytes: the app session, the identity API address and the identity JSON,
// then the six entries of the hub credential; an entry past the end of the input is absent. What
// decodes must decode again to the same thing from the texts the stores would write for it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = fuzz::bytes(data, size).toByteArray().split('\0');
    const auto entry = [&parts](qsizetype index) -> std::optional<QString> {
        if (index >= parts.size())
            return std::nullopt;
        return QString::fromUtf8(parts.at(index));
    };

    const AppSessionLoadResult session = decodeStoredAppSession(entry(0), entry(1), entry(2));
    if (session.session.has_value() != (session.status == AppSessionLoadStatus::valid))
        __builtin_trap();
    if (session.session) {
        const StoredAppSession& stored = *session.session;
        if (stored.appSession.isEmpty() || stored.appSession != stored.appSession.trimmed())
            __builtin_trap();
        if (!(decodeStoredAppSession(stored.appSession, stored.identityApiUrl, storedMeJsonText(stored.me))
              == session))
            __builtin_trap();
    }

    const std::optional<HubConfig> hub = decodeStoredHubCredential(StoredHubCredentialTexts{
        .hubUrl = entry(3),
        .clientId = entry(4),
        .userId = entry(5),
        .token = entry(6),
        .asrToken = entry(7),
        .asrBaseUrl = entry(8),
    });
    if (hub) {
        if (hub->hubUrl.isEmpty() || hub->clientId.isEmpty() || hub->userId.isEmpty() || hub->token.isEmpty())
            __builtin_trap();
        const std::optional<HubConfig> again = decodeStoredHubCredential(StoredHubCredentialTexts{
            hub->hubUrl, hub->clientId, hub->userId, hub->token, hub->asrToken, hub->asrBaseUrl});
        if (again != hub)
            __builtin_trap();
    }
    return 0;
}
