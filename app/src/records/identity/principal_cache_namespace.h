#pragma once

#include "records/provider/business_provider.h"

#include <QHashFunctions>
#include <QString>

namespace vandrel {

// The per-identity folder of every cache, so identities never see each other's data and one
// identity's caches can be purged as a whole. The id is a file-name-safe encoding of the subject.
class PrincipalCacheNamespace {
public:
    // Throw ArgumentError ("stableSubject") for a subject that is blank; the subject is used untrimmed.
    static PrincipalCacheNamespace forProvider(BusinessProviderCode provider, const QString& stableSubject);
    // An identity signed in through a legacy hub configuration (no app session).
    static PrincipalCacheNamespace forLegacyHub(BusinessProviderCode provider, const QString& stableSubject);

    // "provider:<wire code>:<stable subject>" (or with ":legacy-hub:" before the subject).
    const QString& subject() const { return m_subject; }
    // Unpadded Base64url of the subject's UTF-8 bytes; past 255 bytes, its first 238 followed by
    // "~" and 16 hex digits of a hash of the whole (boundedFileName), so it always names a folder.
    const QString& id() const { return m_id; }

    // base + "/principal_cache/" + id; nothing is created here.
    QString directoryUnder(const QString& base) const;
    QString toString() const;

    bool operator==(const PrincipalCacheNamespace& other) const { return m_subject == other.m_subject; }

private:
    explicit PrincipalCacheNamespace(QString subject);

    QString m_subject;
    QString m_id;
};

inline size_t qHash(const PrincipalCacheNamespace& ns, size_t seed = 0) { return qHash(ns.subject(), seed); }

} // namespace vandrel
