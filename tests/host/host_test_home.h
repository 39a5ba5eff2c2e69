#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace vandrel::testing {

// The environment of a host program started by a test: this environment's own, with a home,
// data, configuration, cache and runtime folders of its own under `home` and no session bus, so
// the program neither reads nor writes anything of the user running the tests. False where the runtime
// folder could not be made.
inline bool isolatedHostEnvironment(const QTemporaryDir& home, QProcessEnvironment* env)
{
    if (!home.isValid() || !QDir(home.path()).mkpath(QStringLiteral("runtime")))
        return false;
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    *env = QProcessEnvironment::systemEnvironment();
    env->insert(QStringLiteral("HOME"), home.path());
    env->insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env->insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env->insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env->insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    // A session bus that is not there: the program's tray item and notifications reach nothing of
    // the machine's desktop (without the variable, the bus library would look for one itself).
    env->insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                QStringLiteral("unix:path=") + home.filePath(QStringLiteral("runtime/no-session-bus")));
    return true;
}

} // namespace vandrel::testing
