/*
 * Gives each failure kind its printed name and tells callers which kinds are worth another try.
 * imErrorKindText builds on imErrorKindName, so a renamed kind changes both forms. The functions
 * keep no state and depend on the kind alone.
 */
#include "records/im/im_error_kind.h"

namespace vandrel {

QString imErrorKindName(ImErrorKind kind) {
    switch (kind) {
    case ImErrorKind::requestPayloadConflict:
        return QStringLiteral("requestPayloadConflict");
    case ImErrorKind::staleState:
        return QStringLiteral("staleState");
    case ImErrorKind::staleTerminalReceipt:
        return QStringLiteral("staleTerminalReceipt");
    case ImErrorKind::roomDisbanded:
        return QStringLiteral("roomDisbanded");
    case ImErrorKind::invalidReadCursor:
        return QStringLiteral("invalidReadCursor");
    case ImErrorKind::dependencyUnavailable:
        return QStringLiteral("dependencyUnavailable");
    case ImErrorKind::capabilityDenied:
        return QStringLiteral("capabilityDenied");
    case ImErrorKind::messageNotRecallable:
        return QStringLiteral("messageNotRecallable");
    case ImErrorKind::roomUnavailable:
        return QStringLiteral("roomUnavailable");
    case ImErrorKind::sessionInvalid:
        return QStringLiteral("sessionInvalid");
    case ImErrorKind::notMember:
        return QStringLiteral("notMember");
    case ImErrorKind::notFound:
        return QStringLiteral("notFound");
    case ImErrorKind::conflict:
        return QStringLiteral("conflict");
    case ImErrorKind::rateLimited:
        return QStringLiteral("rateLimited");
    case ImErrorKind::badRequest:
        return QStringLiteral("badRequest");
    case ImErrorKind::authUnavailable:
        return QStringLiteral("authUnavailable");
    case ImErrorKind::server:
        return QStringLiteral("server");
    case ImErrorKind::network:
        return QStringLiteral("network");
    case ImErrorKind::unknown:
        return QStringLiteral("unknown");
    }
    // The switch has no default, which lets a compiler warn about an enumerator without a case;
    // this line serves values outside the enumeration.
    return QStringLiteral("unknown");
}

QString imErrorKindText(ImErrorKind kind) {
    return QStringLiteral("ImErrorKind.") + imErrorKindName(kind);
}

// The kinds come from ImApiException::kindFor: a 429 without a known code becomes rateLimited and
// gives true, a 404 becomes notFound and gives false.
bool isRetriableImErrorKind(ImErrorKind kind) {
    switch (kind) {
    case ImErrorKind::authUnavailable:
    case ImErrorKind::dependencyUnavailable:
    case ImErrorKind::network:
    case ImErrorKind::rateLimited:
    case ImErrorKind::server:
        return true;
    // A kind added to the enumeration counts as not retriable until it is listed above.
    default:
        return false;
    }
}

} // namespace vandrel
