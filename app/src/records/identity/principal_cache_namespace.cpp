#include "records/identity/principal_cache_namespace.h"

#include "base/errors.h"
#include "base/platform/file_names.h"

#include <QByteArray>

namespace vandrel {

namespace {

const QString kBlank = QStringLiteral("must not be empty or whitespace");

void requireSubject(const QString& stableSubject)
{
    if (stableSubject.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("stableSubject"), kBlank);
}

} // namespace

PrincipalCacheNamespace::PrincipalCacheNamespace(QString subject)
    : m_subject(std::move(subject))
{
    if (m_subject.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("sub"), kBlank);
    // A folder name: a subject of more than 191 bytes (a long Dovetta address or account) would
    // give an id past what a file system takes, so such an id is shortened with a hash. Every
    // shorter subject keeps the id its folder has always had.
    m_id = boundedFileName(QString::fromLatin1(
        m_subject.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
}

PrincipalCacheNamespace PrincipalCacheNamespace::forProvider(BusinessProviderCode provider,
                                                             const QString& stableSubject)
{
    requireSubject(stableSubject);
    return PrincipalCacheNamespace(QStringLiteral("provider:") + wireCode(provider) + QLatin1Char(':')
                                   + stableSubject);
}

PrincipalCacheNamespace PrincipalCacheNamespace::forLegacyHub(BusinessProviderCode provider,
                                                              const QString& stableSubject)
{
    requireSubject(stableSubject);
    return PrincipalCacheNamespace(QStringLiteral("provider:") + wireCode(provider)
                                   + QStringLiteral(":legacy-hub:") + stableSubject);
}

QString PrincipalCacheNamespace::directoryUnder(const QString& base) const
{
    return base + QStringLiteral("/principal_cache/") + m_id;
}

QString PrincipalCacheNamespace::toString() const
{
    return QStringLiteral("PrincipalCacheNamespace(") + m_id + QLatin1Char(')');
}

} // namespace vandrel
