#include "platform/app_paths.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

QString g_rootOverride;
QString g_temporary;
QString g_temporaryRoot;

QString makePrivateFolder(const QString& parent)
{
    QDir().mkpath(parent);
    QByteArray pattern = QDir(parent).filePath(QStringLiteral("vandrel-XXXXXX")).toLocal8Bit();
    // mkdtemp creates the folder exclusively with mode 0700, so no other user can plant
    // files in it or race us to its name.
    if (!::mkdtemp(pattern.data()))
        return {};
    return QString::fromLocal8Bit(pattern);
}

} // namespace

QString AppPaths::applicationSupport()
{
    if (!g_rootOverride.isEmpty())
        return g_rootOverride;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString AppPaths::documents() { return applicationSupport() + QStringLiteral("/documents"); }

QString AppPaths::temporary()
{
    const QString parent = g_rootOverride.isEmpty() ? QDir::tempPath() : g_rootOverride + QStringLiteral("/tmp");
    if (g_temporary.isEmpty() || g_temporaryRoot != parent || !QDir(g_temporary).exists()) {
        g_temporary = makePrivateFolder(parent);
        g_temporaryRoot = parent;
    }
    return g_temporary;
}

void AppPaths::setRootOverride(const QString& dir) { g_rootOverride = dir; }

} // namespace vandrel
