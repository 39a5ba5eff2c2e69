#pragma once

// What the read cursor tests share: a scratch application root for the file, the identity's
// namespace, and reading and planting file bytes.
#include "base/app_paths.h"
#include "records/identity/principal_cache_namespace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace vandrel::testing::roomlist {

inline QString q(const char* text) { return QString::fromUtf8(text); }

// Points the application's folders at a fresh scratch folder for the life of the guard.
class ScratchRoot {
public:
    ScratchRoot() { AppPaths::setRootOverride(m_dir.path()); }
    ~ScratchRoot() { AppPaths::setRootOverride({}); }
    ScratchRoot(const ScratchRoot&) = delete;
    ScratchRoot& operator=(const ScratchRoot&) = delete;

private:
    QTemporaryDir m_dir;
};

inline const QString kSelf = QStringLiteral("staff:7");

inline PrincipalCacheNamespace testNamespace()
{
    return PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, kSelf);
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace vandrel::testing::roomlist
