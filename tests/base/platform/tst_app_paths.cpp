/*
 * Checks the folders the application derives from its root, first under an override and then from
 * the platform's standard locations. The override is process-wide state, so the tests point it at
 * temporary folders and it is reset after each one.
 */
#include "base/app_paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;

namespace {

// The folder's own mode bits (not following a link), or -1 when it is no plain folder.
int folderMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    // The mask keeps the setuid, setgid and sticky bits too, so a comparison with 0700 fails if
    // one of those is set.
    return int(info.st_mode & 07777);
}

} // namespace

class TestAppPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs after a test that failed halfway too, so its root cannot leak into the next one.
    void cleanup() { AppPaths::setRootOverride({}); }
    void overrideRootsEverything();
    void temporaryFolderIsPrivateAndStable();
    void emptyOverrideRestoresPlatformLocations();
};

void TestAppPaths::overrideRootsEverything()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    AppPaths::setRootOverride(root.path());
    QCOMPARE(AppPaths::applicationSupport(), root.path());
    QCOMPARE(AppPaths::documents(), root.path() + "/documents");
    QVERIFY(AppPaths::temporary().startsWith(root.path() + "/tmp/vandrel-"));
}

void TestAppPaths::temporaryFolderIsPrivateAndStable()
{
    QTemporaryDir first, second;
    AppPaths::setRootOverride(first.path());
    const QString temporary = AppPaths::temporary();
    QCOMPARE(folderMode(temporary), 0700);
    // A second call gives the same path while the folder still exists.
    QCOMPARE(AppPaths::temporary(), temporary);

    // Removed behind our back: a fresh private folder, never the old name reused blindly.
    QVERIFY(QDir(temporary).removeRecursively());
    const QString recreated = AppPaths::temporary();
    QCOMPARE(folderMode(recreated), 0700);

    // A changed root must take effect at once, although a folder under the first root was already
    // handed out.
    AppPaths::setRootOverride(second.path());
    const QString moved = AppPaths::temporary();
    QVERIFY(moved.startsWith(second.path() + "/tmp/vandrel-"));
    QCOMPARE(folderMode(moved), 0700);
}

void TestAppPaths::emptyOverrideRestoresPlatformLocations()
{
    QTemporaryDir root;
    AppPaths::setRootOverride(root.path());
    AppPaths::setRootOverride({});
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(!support.isEmpty());
    QCOMPARE(AppPaths::applicationSupport(), support);
    QCOMPARE(AppPaths::documents(), support + "/documents");
    const QString temporary = AppPaths::temporary();
    QVERIFY(temporary.startsWith(QDir::tempPath() + "/vandrel-"));
    // This folder lies in the system's temporary directory, outside root, so QTemporaryDir does
    // not remove it.
    QDir(temporary).removeRecursively();
}

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_app_paths.moc"
