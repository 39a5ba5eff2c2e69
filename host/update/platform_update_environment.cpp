/*
 * Decides whether this build and installation can update themselves and, if so, gathers what the
 * update coordinator needs. The feed and key come from compile-time macros, the folder and program
 * name from the running executable, so the QCoreApplication must exist first. A failed check is
 * logged and yields none. The engine is not built here but later, by a factory that holds a copy
 * of the settings; these carry the relaunch function and the same wake source that the coordinator
 * gets.
 */
#include "host/update/platform_update_environment.h"

#include "host/update/desktop_session.h"
#include "host/update/linux_update_engine.h"
#include "host/update/update_log.h"
#include "host/update/update_signature.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#ifndef VANDREL_UPDATE_FEED_URL
#define VANDREL_UPDATE_FEED_URL ""
#endif
#ifndef VANDREL_UPDATE_PUBLIC_KEY
#define VANDREL_UPDATE_PUBLIC_KEY ""
#endif
#ifndef VANDREL_VERSION
#define VANDREL_VERSION ""
#endif
#ifndef VANDREL_BUILD_NUMBER
#define VANDREL_BUILD_NUMBER ""
#endif

namespace vandrel {

QString combinedBundleVersion(const QString& shortVersion, const QString& buildVersion)
{
    if (shortVersion.isEmpty())
        return buildVersion;
    if (buildVersion.isEmpty())
        return shortVersion;
    // For example, "1.4" and "207" give "1.4+207".
    return shortVersion + QLatin1Char('+') + buildVersion;
}

bool relaunchInstalledProgram(const QString& installDir)
{
    // The file name is taken from the running executable, so the program in `installDir` must bear
    // the same one.
    const QString program =
        installDir + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The paths travel as arguments, never as script text.
    const bool started = QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$0\""), program,
         QString::number(QCoreApplication::applicationPid())});
    // The shell has the program as $0 and this process's id as $1: it polls with kill -0 until the
    // id is gone, then exec turns it into the program. Quitting goes through the event loop, so
    // the caller still gets its result first. If no shell started, this process keeps running.
    if (started)
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    return started;
}

std::optional<UpdateCoordinatorEnvironment> platformUpdateEnvironment()
{
    const QUrl feedUrl(QStringLiteral(VANDREL_UPDATE_FEED_URL), QUrl::StrictMode);
    // Strict decoding turns a malformed key into no key, where the lenient default would skip the
    // bad characters.
    const auto key = QByteArray::fromBase64Encoding(QByteArrayLiteral(VANDREL_UPDATE_PUBLIC_KEY),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!feedUrl.isValid() || feedUrl.scheme() != QLatin1String("https") || !key
        || key.decoded.size() != kUpdatePublicKeyBytes) {
        updateLog(QStringLiteral("updates unavailable: this build names no feed or key"));
        return std::nullopt;
    }
    const QString installDir = QCoreApplication::applicationDirPath();
    const QFileInfo install(installDir);
    // Replacing a folder also changes the entries of its parent, so both must be writable.
    if (!install.isWritable() || !QFileInfo(install.absolutePath()).isWritable()) {
        updateLog(QStringLiteral("updates unavailable: the installation is read-only"));
        return std::nullopt;
    }
    // One wake source for the install gate's grace and the engine's own schedule.
    auto* wakeSource = new LogindWakeSource(QCoreApplication::instance());
    LinuxUpdateEngineSettings settings{
        .feedUrl = feedUrl,
        .publicKey = *key,
        .installDir = installDir,
        .programName = QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
        .currentVersion = QStringLiteral(VANDREL_BUILD_NUMBER),
        .relaunch = relaunchInstalledProgram,
        .wakeSource = wakeSource,
    };
    UpdateCoordinatorEnvironment environment;
    // Captured by value, because the factory is called after this function has returned.
    environment.engineFactory = [settings](UpdaterUserDriver& driver, UpdaterDelegate& delegate) {
        return std::make_unique<LinuxUpdateEngine>(settings, driver, delegate);
    };
    environment.defaults = new QSettings(QCoreApplication::instance());
    // The coordinator gets the combined version, while the engine's settings carry the build
    // number alone.
    environment.currentVersionProvider = [] {
        return combinedBundleVersion(QStringLiteral(VANDREL_VERSION), QStringLiteral(VANDREL_BUILD_NUMBER));
    };
    environment.hidIdleSeconds = [] { return desktopSessionIdleSeconds(); };
    environment.observeWake = true;
    environment.wakeSource = wakeSource;
    environment.bundlePath = [installDir] { return installDir; };
    return environment;
}

} // namespace vandrel
