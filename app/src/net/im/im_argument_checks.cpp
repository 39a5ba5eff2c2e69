/*
 * Stateless guards that either throw ArgumentError or let the value through, so a caller can put
 * the result straight into the request it builds. Only requireNonEmpty hands back something
 * different from its input, the trimmed text.
 */
#include "net/im/im_argument_checks.h"

#include "base/errors.h"

namespace vandrel {

QString ImArgumentChecks::requireNonEmpty(const QString& value, const QString& name)
{
    QString trimmed = imTrimmed(value);
    if (trimmed.isEmpty())
        throw ArgumentError(name, QStringLiteral("must not be empty"), value);
    return trimmed;
}

// The result refers to the caller's own string, so it must not be kept longer than that string
// lives.
const QString& ImArgumentChecks::requireWireId(const QString& value, const QString& name)
{
    // Padding is refused rather than repaired: " r1" differs from its trimmed copy "r1" and
    // throws.
    if (value.isEmpty() || imTrimmed(value) != value)
        throw ArgumentError(name, QStringLiteral("must be non-empty and unpadded"), value);
    return value;
}

qint64 ImArgumentChecks::requirePositive(qint64 value, const QString& name)
{
    if (value <= 0)
        throw ArgumentError(name, QStringLiteral("must be positive"), QString::number(value));
    return value;
}

const QString& ImArgumentChecks::requireClientRequestId(const QString& value)
{
    // Counted in encoded bytes because size() counts UTF-16 units: 43 characters of three bytes
    // each make 129 bytes and are refused.
    const qsizetype bytes = value.toUtf8().size();
    if (bytes < 1 || bytes > kMaxClientRequestIdBytes)
        throw ArgumentError(QStringLiteral("clientRequestId"),
                            QStringLiteral("must contain 1..128 UTF-8 bytes"), value);
    return value;
}

void ImArgumentChecks::requireGovernancePayload(const Json& body)
{
    // dump() writes UTF-8, so its size is the encoded byte count.
    if (qsizetype(body.dump().size()) > kMaxGovernancePayloadBytes)
        throw ArgumentError(QStringLiteral("request"), QStringLiteral("must not exceed 64 KiB"));
}

void ImArgumentChecks::requireMsgIds(const QList<qint64>& ids, qsizetype minimum, const QString& name)
{
    // Only the count is judged, not the ids; a minimum of 0 admits an empty list.
    if (ids.size() < minimum || ids.size() > kMaxMsgIds)
        throw ArgumentError(name, QStringLiteral("must contain %1..100 ids").arg(minimum),
                            QStringLiteral("%1 ids").arg(ids.size()));
}

} // namespace vandrel
