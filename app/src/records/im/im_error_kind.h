#pragma once

#include <QString>

namespace vandrel {

// Why an IM service call failed. Classified from the server's error code first and the HTTP
// status second (ImApiException::kindFor).
enum class ImErrorKind {
    requestPayloadConflict,
    staleState,
    staleTerminalReceipt,
    roomDisbanded,
    invalidReadCursor,
    dependencyUnavailable,
    capabilityDenied,
    messageNotRecallable,
    roomUnavailable,
    sessionInvalid,
    notMember,
    notFound,
    conflict,
    rateLimited,
    badRequest,
    authUnavailable,
    server,
    network,
    unknown,
};

// The kind's bare name ("network").
QString imErrorKindName(ImErrorKind kind);
// The kind as logs and text forms print it ("ImErrorKind.network").
QString imErrorKindText(ImErrorKind kind);
// Whether a call that failed this way may be tried again: the service or the way to it was
// unavailable for a while, not the request itself wrong.
bool isRetriableImErrorKind(ImErrorKind kind);

} // namespace vandrel
