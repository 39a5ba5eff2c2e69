#include "records/identity/principal_cache_namespace.h"

#include "base/errors.h"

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
    m_id = QString::fromLatin1(
        m_subject.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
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
