/*
 * Builds the exception for a refused value: each factory puts its category in front of the key or
 * word, so missing("size") carries "missing:size", which what(), reason() and code() then give
 * alike.
 */
#include "records/artifact/artifact_format_exception.h"

namespace vandrel {

ArtifactFormatException::ArtifactFormatException(const QString& reason)
    : std::runtime_error(reason.toStdString())
    , m_reason(reason)
{
}

ArtifactFormatException ArtifactFormatException::invalid(const QString& what)
{
    return ArtifactFormatException(QStringLiteral("invalid:") + what);
}

ArtifactFormatException ArtifactFormatException::unknownKey(const QString& key)
{
    return ArtifactFormatException(QStringLiteral("unknown_key:") + key);
}

ArtifactFormatException ArtifactFormatException::missing(const QString& key)
{
    return ArtifactFormatException(QStringLiteral("missing:") + key);
}

} // namespace vandrel
