#include "app/app_startup.h"
#include "app/framework_error_hook.h"
#include "app/package_metadata.h"
#include "app/root_application.h"
#include "base/app_paths.h"
#include "base/log/log.h"
#include "base/platform/media_runtime.h"
#include "base/platform/shared_library_lookup.h"
#include "fake_clock.h"
#include "records/im/room_client_metadata.h"
#include "ui/artifact/artifact_mpv_library.h"
#include "ui/artifact/mpv_artifact_player.h"
#include "wait_bounds.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace vandrel;

namespace {

QStringList linesContaining(const QString& text)
{
    QStringList found;
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(text))
            found << line;
    }
    return found;
}

// What a media runtime callback saw when it ran.
struct ReadyProbe {
    int calls = 0;
    ImMediaRuntimeAvailability received = ImMediaRuntimeAvailability::unavailable;
    ImMediaRuntimeAvailability processValueAtCall = ImMediaRuntimeAvailability::unavailable;
};

QCoro::Task<> recordReady(ReadyProbe* probe, ImMediaRuntimeAvailability availability)
{
    ++probe->calls;
    probe->received = availability;
    probe->processValueAtCall = imMediaRuntimeAvailability();
    co_return;
}

// A window that is shown but never draws, as one mapped on another desktop: it ignores
// being shown and exposed, so the scene graph never renders it.
class WindowThatNeverDraws : public QQuickWindow {
protected:
    void showEvent(QShowEvent*) override {}
    void exposeEvent(QExposeEvent*) override {}
};

// Every line of the log so far: what the start wrote to its files, then what is still pending.
QStringList allLogLines(const QString& root)
{
    QCoro::waitFor(Log::flush());
    QStringList lines;
    QDirIterator it(root, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    return lines + Log::pendingLinesForTesting();
}

QStringList linesWith(const QStringList& lines, const QString& text) { return lines.filter(text); }

// The message handler that was in place before the hook: it must still see everything.
QStringList g_forwarded;
void recordingHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_forwarded << message;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        Log::resetForTesting();
        resetImMediaRuntimeForTesting();
    }

    void cleanup()
    {
        FrameworkErrorHook::uninstallForTesting();
        Log::resetForTesting();
        resetImMediaRuntimeForTesting();
    }

    void packageMetadata_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("buildNumber");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("expectedVersion");
        QTest::addColumn<qint64>("expectedBuild");
        QTest::addColumn<QString>("failureType"); // empty: no warning

        QTest::newRow("valid") << "1.4.2"
                               << "57" << false << "1.4.2" << qint64(57) << "";
        QTest::newRow("plus in version")
            << "1.4.2+7"
            << "57" << false << "1.0.0" << qint64(1) << "vandrel::RoomClientMetadataError";
        QTest::newRow("upper case in version")
            << "1.4.2-Beta"
            << "57" << false << "1.0.0" << qint64(1) << "vandrel::RoomClientMetadataError";
        QTest::newRow("build not a number")
            << "1.4.2"
            << "57b" << false << "1.0.0" << qint64(1) << "vandrel::RoomClientMetadataError";
        QTest::newRow("build zero") << "1.4.2"
                                    << "0" << false << "1.0.0" << qint64(1)
                                    << "vandrel::RoomClientMetadataError";
        QTest::newRow("unreadable") << ""
                                    << "" << true << "1.0.0" << qint64(1) << "std::runtime_error";
    }

    void packageMetadata()
    {
        QFETCH(QString, version);
        QFETCH(QString, buildNumber);
        QFETCH(bool, throws);
        QFETCH(QString, expectedVersion);
        QFETCH(qint64, expectedBuild);
        QFETCH(QString, failureType);

        const PackageInfoReader reader = [=]() -> PackageInfo {
            if (throws)
                throw std::runtime_error("no package information");
            return {version, buildNumber};
        };
        const RoomClientMetadata metadata = resolvePackageMetadata(reader);
        QCOMPARE(metadata.version, expectedVersion);
        QCOMPARE(metadata.build, expectedBuild);
        QCOMPARE(metadata.client, QStringLiteral("vandrel"));
        QCOMPARE(metadata.capabilities, QStringList{QStringLiteral("managed-file-read-v2")});

        const QStringList warnings = linesContaining(QStringLiteral("package metadata unavailable"));
        if (failureType.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
            return;
        }
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(
            warnings.first().contains(QStringLiteral(" W [im] package metadata unavailable: ") + failureType),
            qPrintable(warnings.first()));
    }

    void buildPackageInfoIsValid()
    {
        // The version and build this program was built with make valid metadata as they are.
        const PackageInfo info = readBuildPackageInfo();
        const RoomClientMetadata metadata = resolvePackageMetadata(&readBuildPackageInfo);
        QCOMPARE(metadata.version, info.version);
        QCOMPARE(QString::number(metadata.build), info.buildNumber);
        QVERIFY(linesContaining(QStringLiteral("package metadata unavailable")).isEmpty());
    }

    void mediaRuntime_data()
    {
        QTest::addColumn<int>("probe"); // 0 fails, 1 succeeds, 2 throws
        QTest::addColumn<bool>("available");
        QTest::newRow("runtime starts") << 1 << true;
        QTest::newRow("runtime fails") << 0 << false;
        QTest::newRow("runtime throws") << 2 << false;
    }

    void mediaRuntime()
    {
        QFETCH(int, probe);
        QFETCH(bool, available);
        setImMediaRuntimeProbeForTesting([probe]() -> bool {
            if (probe == 2)
                throw std::runtime_error("libmpv missing");
            return probe == 1;
        });
        const ImMediaRuntimeAvailability expected =
            available ? ImMediaRuntimeAvailability::available : ImMediaRuntimeAvailability::unavailable;

        ReadyProbe ready;
        const ImMediaRuntimeAvailability result = QCoro::waitFor(initializeImMediaRuntime(
            [&ready](ImMediaRuntimeAvailability availability) { return recordReady(&ready, availability); }));

        QCOMPARE(result, expected);
        QCOMPARE(imMediaRuntimeAvailability(), expected);
        // Exactly one call, and the process-wide value was already set when it came.
        QCOMPARE(ready.calls, 1);
        QCOMPARE(ready.received, expected);
        QCOMPARE(ready.processValueAtCall, expected);

        const QStringList unavailable = linesContaining(QStringLiteral("runtime unavailable"));
        QCOMPARE(unavailable.size(), available ? 0 : 1);
        if (!available)
            QVERIFY(unavailable.first().contains(QStringLiteral(" W [im.media] runtime unavailable")));
    }

    // The start only looks for libmpv: nothing of it is mapped until a player needs it. A file
    // found under its name that does not load as libmpv makes the runtime unavailable when the
    // first player tries, with the one "runtime unavailable" line the start would have written.
    void mediaRuntimeLoadsNothingBeforeAPlayer_data()
    {
        QTest::addColumn<QString>("library"); // "installed", or what stands under libmpv's name
        QTest::addColumn<bool>("foundAtStart");
        QTest::addColumn<bool>("playerMade");
        QTest::addColumn<bool>("availableAfter");

        // The rows share the process, and a libmpv once loaded stays: the real one comes last.
        QTest::newRow("a file that is not a library") << "text" << false << false << false;
        QTest::newRow("a library that is not libmpv") << "other library" << true << false << false;
        QTest::newRow("libmpv installed") << "installed" << true << true << true;
    }

    void mediaRuntimeLoadsNothingBeforeAPlayer()
    {
        QFETCH(QString, library);
        QFETCH(bool, foundAtStart);
        QFETCH(bool, playerMade);
        QFETCH(bool, availableAfter);
        resetArtifactMpvLibraryForTesting();
        // The system's libmpv, by the file the loader would map.
        const QString installed =
            QFileInfo(findSharedLibrary(QStringLiteral("libmpv.so.2"))).canonicalFilePath();
        const auto libmpvMapped = [&installed] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return !installed.isEmpty() && maps.open(QIODevice::ReadOnly)
                   && maps.readAll().contains(QFile::encodeName(installed));
        };
        QVERIFY(!libmpvMapped());
        QTemporaryDir dir;
        const QString stand = dir.filePath(QStringLiteral("libmpv.so.2"));
        if (library == QLatin1String("text")) {
            QFile file(stand);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is not a shared library\n");
        } else if (library == QLatin1String("other library")) {
            const QString zlib = findSharedLibrary(QStringLiteral("libz.so.1"));
            QVERIFY(!zlib.isEmpty());
            QVERIFY(QFile::copy(zlib, stand));
        }
        if (library != QLatin1String("installed"))
            setImMediaRuntimeLibraryForTesting(stand);

        const ImMediaRuntimeAvailability atStart = QCoro::waitFor(initializeImMediaRuntime({}));
        if (library == QLatin1String("installed") && atStart != ImMediaRuntimeAvailability::available)
            QSKIP("libmpv is not installed here");
        QCOMPARE(atStart == ImMediaRuntimeAvailability::available, foundAtStart);
        QVERIFY2(!libmpvMapped(), "the start loaded libmpv");

        MpvArtifactPlayer::setAudioOutputForTesting(QStringLiteral("null"));
        const auto restore = qScopeGuard([] { MpvArtifactPlayer::setAudioOutputForTesting({}); });
        std::unique_ptr<MpvArtifactPlayer> player = MpvArtifactPlayer::create(false);
        QCOMPARE(player != nullptr, playerMade);
        QCOMPARE(libmpvMapped(), playerMade);
        QCOMPARE(imMediaRuntimeAvailability() == ImMediaRuntimeAvailability::available, availableAfter);
        // A second player finds out nothing new and says nothing more.
        QCOMPARE(MpvArtifactPlayer::create(false) != nullptr, playerMade);
        QCOMPARE(linesContaining(QStringLiteral(" W [im.media] runtime unavailable")).size(),
                 availableAfter ? 0 : 1);
        player.reset();
        QVERIFY(vandrel::testing::waitFor([] { return ArtifactMpvCore::liveCount() == 0; },
                                          std::chrono::seconds(30)));
    }

    // The start as the host runs it, up to the root view. The media runtime's attempt waits
    // for the window's first frame, and the root view for the attempt's end; a window the host
    // does not show gets both without a frame. With libmpv unloadable (a file that is not a
    // library under its name) the window still gets its root view, with media unavailable.
    void startLoadsTheRootViewAfterTheMediaRuntime_data()
    {
        QTest::addColumn<int>("probe"); // -1 the real one with libmpv unloadable, 0 fails, 1 succeeds
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("draws"); // false: the wait for a frame runs out first
        QTest::addColumn<bool>("available");

        QTest::newRow("libmpv unloadable") << -1 << true << true << false;
        QTest::newRow("runtime starts") << 1 << true << true << true;
        QTest::newRow("runtime fails") << 0 << true << true << false;
        QTest::newRow("window not shown") << 1 << false << true << true;
        QTest::newRow("window shown, no frame in time") << 1 << true << false << true;
    }

    void startLoadsTheRootViewAfterTheMediaRuntime()
    {
        QFETCH(int, probe);
        QFETCH(bool, shown);
        QFETCH(bool, draws);
        QFETCH(bool, available);

        // Stands still unless moved, so only the row that moves it runs out the wait.
        testing::FakeClock clock;
        const testing::ScopedClock useClock(clock);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        AppPaths::setRootOverride(dir.filePath(QStringLiteral("support")));
        // The log store the start attached writes into `dir`: let go of it before `dir` goes.
        const auto restore = qScopeGuard([] {
            Log::resetForTesting();
            AppPaths::setRootOverride({});
        });

        std::unique_ptr<QQuickWindow> owner(draws ? new QQuickWindow : new WindowThatNeverDraws);
        QQuickWindow& window = *owner;
        window.resize(640, 480);
        std::atomic<int> frames = 0;
        connect(
            &window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; }, Qt::DirectConnection);

        // What the start had done when the runtime's attempt began.
        int framesAtAttempt = -1;
        bool rootAtAttempt = false;
        if (probe < 0) {
            const QString fake = dir.filePath(QStringLiteral("libmpv.so.2"));
            QFile file(fake);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is not a shared library\n");
            file.close();
            setImMediaRuntimeLibraryForTesting(fake);
        } else {
            setImMediaRuntimeProbeForTesting([&, probe] {
                framesAtAttempt = frames;
                rootAtAttempt = window.findChild<RootApplication*>() != nullptr;
                return probe == 1;
            });
        }

        const VandrelEngineHandle handle{&window, nullptr};
        runVandrelApp(handle);
        // Nothing of the runtime before the event loop has turned.
        QVERIFY(!window.findChild<RootApplication*>());
        QCOMPARE(framesAtAttempt, -1);
        if (shown)
            window.show();
        if (!draws) {
            // Without a frame, only the end of the wait starts the attempt.
            QCoreApplication::processEvents();
            QVERIFY(!window.findChild<RootApplication*>());
            clock.advance(std::chrono::minutes(1));
        }

        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<RootApplication*>(), 20000);
        RootApplication* root = window.findChild<RootApplication*>();
        QVERIFY(root->rootItem());
        QCOMPARE(root->rootItem()->parentItem(), window.contentItem());
        QVERIFY(root->rootItem()->findChild<QQuickItem*>(QStringLiteral("home-page")));
        QCOMPARE(imMediaRuntimeAvailability(),
                 available ? ImMediaRuntimeAvailability::available : ImMediaRuntimeAvailability::unavailable);
        if (probe >= 0) {
            if (shown && draws)
                QVERIFY2(framesAtAttempt >= 1, "the attempt began before the first frame");
            else
                QCOMPARE(framesAtAttempt, 0);
            QVERIFY2(!rootAtAttempt, "the root view loaded before the attempt");
        }

        const QStringList lines = allLogLines(dir.path());
        QCOMPARE(linesWith(lines, QStringLiteral(" W [im.media] runtime unavailable")).size(),
                 available ? 0 : 1);
        QCOMPARE(linesWith(lines, available ? QStringLiteral(" I [app] media runtime available")
                                            : QStringLiteral(" I [app] media runtime unavailable"))
                     .size(),
                 1);
        QCOMPARE(linesWith(lines, QStringLiteral(" I [app] root view loaded")).size(), 1);
        QVERIFY2(linesWith(lines, QStringLiteral("[crash]")).isEmpty(), qPrintable(lines.join(u'\n')));
        if (probe < 0) {
            // Why, for whoever reads the log: the loader's own words about the file.
            const QStringList why = linesWith(lines, QStringLiteral(" D [im.media] libmpv not loaded: "));
            QCOMPARE(why.size(), 1);
            QVERIFY2(why.first().contains(QStringLiteral("libmpv.so.2")), qPrintable(why.first()));
        }
    }

    void frameworkErrorFilter_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("logged");

        QTest::newRow("qml warning") << int(QtWarningMsg) << "qml"
                                     << "" << true;
        QTest::newRow("js critical") << int(QtCriticalMsg) << "js"
                                     << "" << true;
        QTest::newRow("qt.qml category") << int(QtWarningMsg) << "qt.qml.binding"
                                         << "" << true;
        QTest::newRow("component error by file") << int(QtWarningMsg) << "default"
                                                 << "qrc:/x/Main.qml" << true;
        QTest::newRow("script file") << int(QtWarningMsg) << "default"
                                     << "qrc:/x/util.js" << true;
        QTest::newRow("qml debug") << int(QtDebugMsg) << "qml"
                                   << "" << false;
        QTest::newRow("qml info") << int(QtInfoMsg) << "qml"
                                  << "" << false;
        QTest::newRow("other warning") << int(QtWarningMsg) << "default"
                                       << "main.cpp" << false;
        QTest::newRow("network warning") << int(QtWarningMsg) << "qt.network.ssl"
                                         << "" << false;
    }

    void frameworkErrorFilter()
    {
        QFETCH(int, type);
        QFETCH(QString, category);
        QFETCH(QString, file);
        QFETCH(bool, logged);
        const QByteArray c = category.toUtf8();
        const QByteArray f = file.toUtf8();
        QCOMPARE(FrameworkErrorHook::isFrameworkError(QtMsgType(type), c.constData(),
                                                      file.isEmpty() ? nullptr : f.constData()),
                 logged);
    }

    void frameworkErrorsAreLoggedAndPassedOn()
    {
        g_forwarded.clear();
        const QtMessageHandler original = qInstallMessageHandler(&recordingHandler);
        FrameworkErrorHook::install();

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nItem { width: undefinedName * 2 }\n",
                          QUrl("qrc:/test/Broken.qml"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY(object);
        qWarning("an ordinary warning");
        const QLoggingCategory qml("qml");
        qCCritical(qml) << "the view cannot go on";

        FrameworkErrorHook::uninstallForTesting();
        qInstallMessageHandler(original);

        // A binding's error is a warning of the view, under its own tag; only what is critical
        // is logged as a crash.
        const QStringList warnings = linesContaining(QStringLiteral(" W [qml] qt: "));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QStringLiteral("undefinedName")), qPrintable(warnings.first()));
        const QStringList crash = linesContaining(QStringLiteral(" E [crash] qt: "));
        QCOMPARE(crash.size(), 1);
        QVERIFY2(crash.first().contains(QStringLiteral("the view cannot go on")), qPrintable(crash.first()));
        // The earlier handler still got all three, the framework error unchanged.
        QCOMPARE(g_forwarded.size(), 3);
        QVERIFY(g_forwarded.first().contains(QStringLiteral("undefinedName")));
        QCOMPARE(g_forwarded.at(1), QStringLiteral("an ordinary warning"));
    }

    void rootViewFillsTheWindow()
    {
        QQuickWindow window;
        window.resize(640, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        RootApplication* root = QCoro::waitFor(runAppWithPackageMetadata(QPointer<QQuickWindow>(&window)));
        QVERIFY(root);
        QCOMPARE(root->parent(), &window);
        QCOMPARE(window.title(), QStringLiteral("VandrelAI"));
        QCOMPARE(root->metadata(), resolvePackageMetadata(&readBuildPackageInfo));

        QQuickItem* item = root->rootItem();
        QVERIFY(item);
        QCOMPARE(item->parentItem(), window.contentItem());
        QCOMPARE(item->size(), QSizeF(640, 480));
        window.resize(900, 700);
        QTRY_COMPARE(item->size(), QSizeF(900, 700));

        auto* page = item->findChild<QQuickItem*>(QStringLiteral("home-page"));
        QVERIFY(page);
        QCOMPARE(page->property("color").value<QColor>(), QColor(0xF6, 0xF4, 0xF1));
        QCOMPARE(linesContaining(QStringLiteral("I [app] root view loaded")).size(), 1);
    }

    void rootViewWithoutWindow()
    {
        auto* window = new QQuickWindow;
        const QPointer<QQuickWindow> gone(window);
        delete window;
        QVERIFY(!QCoro::waitFor(runAppWithPackageMetadata(gone)));
        QCOMPARE(linesContaining(QStringLiteral("W [app] no window for the root view")).size(), 1);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
