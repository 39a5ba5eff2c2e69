// The user's data is theirs alone: what the stores write through the shared helpers is 0600 in
// 0700 folders whatever the umask, folders an older version left open are closed (from the
// application's data folder down, never above it or behind a link), and a write the disk
// refuses says whether the disk was full.
#include "base/app_paths.h"
#include "base/platform/atomic_file.h"
#include "base/platform/private_storage.h"

#include "disk_faults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// lstat() does not follow a link, so a link reports its own mode and not its target's. The mask
// drops the file type and keeps the permission and special bits: 0100600 for a plain file becomes
// 0600. A path that cannot be examined gives -1, which matches no mode a test expects.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// mkpath() is subject to the umask and chmod() is not, so the mode is set in a second step. Only
// the last folder gets it; parents made on the way keep what the umask left them.
bool makeFolderWithMode(const QString& path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Sets the process's umask for the life of the guard.
class ScopedUmask {
public:
    // umask() sets the new mask and returns the old one in the same call. The mask belongs to the
    // whole process, so it also applies to files other threads create meanwhile.
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_previous); }
    // A copy would put the old mask back a second time, perhaps over one set since.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

// The application's data folder inside a scratch folder whose own mode a test can see.
class ScopedSupportRoot {
public:
    ScopedSupportRoot()
    {
        m_outside = m_dir.filePath(QStringLiteral("share"));
        QDir().mkpath(m_outside);
        ::chmod(QFile::encodeName(m_outside).constData(), 0755);
        // Only the path is set. The application's folder is not created here, so a test sees the
        // mode that the code under test gives it.
        AppPaths::setRootOverride(support());
    }
    // Runs before m_dir is destroyed, so the override is gone before the folder it points into is
    // deleted.
    ~ScopedSupportRoot() { AppPaths::setRootOverride({}); }
    ScopedSupportRoot(const ScopedSupportRoot&) = delete;
    ScopedSupportRoot& operator=(const ScopedSupportRoot&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // A folder above the application's: the user's, not ours to change.
    const QString& outside() const { return m_outside; }
    QString support() const { return m_outside + QStringLiteral("/VandrelAI"); }
    QString scratch() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_outside;
};

} // namespace

// Lets QtTest carry the enum in a data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(vandrel::StorageFault)

class TestPrivateStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writtenFilesAndMadeFoldersAreTheUsersAlone_data()
    {
        QTest::addColumn<int>("umaskBits");
        QTest::newRow("the usual umask") << 022;
        QTest::newRow("a group-writable umask") << 02;
        QTest::newRow("no umask") << 0;
        // A mode passed only at creation would not survive this mask: 0600 would become 0400, and
        // 0700 would become 0500, a folder its owner could not create files in.
        QTest::newRow("a umask that takes the owner's bits") << 0277;
    }

    void writtenFilesAndMadeFoldersAreTheUsersAlone()
    {
        QFETCH(int, umaskBits);
        ScopedSupportRoot root;
        QVERIFY(root.isValid());
        const QString folder = AppPaths::documents() + QStringLiteral("/principal_cache/abc");
        const QString file = folder + QStringLiteral("/im_directory.json");
        {
            // The mask covers the write alone, so the checks and the removal of the scratch folder
            // run under the usual one.
            const ScopedUmask mask{mode_t(umaskBits)};
            // Nothing has created `folder` yet, so this one call has to make every folder from the
            // application's down as well as the file.
            QVERIFY(writeFileAtomically(file, "{\"names\":[]}").done());
        }
        QCOMPARE(bytesOf(file), QByteArray("{\"names\":[]}"));
        QCOMPARE(modeOf(file), 0600);
        for (const QString& made : {root.support(), AppPaths::documents(),
                                    AppPaths::documents() + QStringLiteral("/principal_cache"), folder})
            QCOMPARE(modeOf(made), 0700);
        // Hidden files are listed too, so a temporary file left under a dotted name would show up
        // here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"im_directory.json"});
        // Above the application's folder nothing changed.
        QCOMPARE(modeOf(root.outside()), 0755);
    }

    void aFileOthersCouldReadBecomesTheUsersAlone()
    {
        ScopedSupportRoot root;
        const QString file = AppPaths::documents() + QStringLiteral("/history.json");
        QVERIFY(QDir().mkpath(AppPaths::documents()));
        {
            // The inner scope closes the file, which flushes "[]" to disk before its mode is
            // changed and it is replaced.
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[]");
        }
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        // The new contents must not take over the 0644 of the file they replace.
        QVERIFY(replaceFileAtomically(file, "[1]"));
        QCOMPARE(bytesOf(file), QByteArray("[1]"));
        QCOMPARE(modeOf(file), 0600);
    }

    // Folders an earlier version made with the umask's 0755 are closed when a store uses them;
    // a folder above the application's, one behind a link, and the link's target stay.
    void openFoldersOfOlderVersionsAreClosed()
    {
        ScopedSupportRoot root;
        const QString cache = AppPaths::documents() + QStringLiteral("/principal_cache/abc/im_files");
        QVERIFY(makeFolderWithMode(cache, 0755));
        // makeFolderWithMode() set only the innermost folder to 0755, so those above it are opened
        // one by one.
        for (const QString& folder : {root.support(), AppPaths::documents(),
                                      AppPaths::documents() + QStringLiteral("/principal_cache"),
                                      AppPaths::documents() + QStringLiteral("/principal_cache/abc")})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        const QString elsewhere = root.scratch() + QStringLiteral("/elsewhere");
        QVERIFY(makeFolderWithMode(elsewhere, 0755));
        const QString link = AppPaths::documents() + QStringLiteral("/linked");
        QVERIFY(QFile::link(elsewhere, link));

        // One call on the deepest folder has to close all five, up to the application's own.
        QVERIFY(ensurePrivateFolder(cache).done());
        // The path runs through the link, so the new folder is really elsewhere/inner. It is to be
        // private, while `elsewhere`, which was there before, keeps its 0755.
        QVERIFY(ensurePrivateFolder(link + QStringLiteral("/inner")).done());

        for (const QString& folder : {root.support(), AppPaths::documents(),
                                      AppPaths::documents() + QStringLiteral("/principal_cache"),
                                      AppPaths::documents() + QStringLiteral("/principal_cache/abc"), cache})
            QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(root.outside()), 0755);
        QCOMPARE(modeOf(elsewhere), 0755);
        QVERIFY(QFileInfo(link).isSymLink());
        // A folder made now is made private, wherever it is.
        QCOMPARE(modeOf(elsewhere + QStringLiteral("/inner")), 0700);
    }

    void aFileInThePathIsNoFolder()
    {
        ScopedSupportRoot root;
        QVERIFY(QDir().mkpath(AppPaths::documents()));
        // A plain file now holds the name that the path needs for a folder.
        const QString blocker = AppPaths::documents() + QStringLiteral("/principal_cache");
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const DiskStep made = ensurePrivateFolder(blocker + QStringLiteral("/abc"));
        QVERIFY(!made);
        // The system's own error number has to come through, while the fault stays the general
        // one, as a blocked path is no lack of space.
        QCOMPARE(made.errorNumber(), ENOTDIR);
        QCOMPARE(made.fault(), std::optional(StorageFault::failed));
        QVERIFY(!writeFileAtomically(blocker + QStringLiteral("/abc/x.json"), "{}"));
        QVERIFY(QFileInfo(blocker).isFile());
    }

    // On a full disk the write fails as a full disk, the file there stays as it was and nothing
    // of the attempt is left beside it.
    void aFullDiskKeepsTheFileAndSaysSo()
    {
        QTemporaryDir dir;
        const QString mount = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(mount));
        const QString file = mount + QStringLiteral("/history.json");
        const QByteArray good = QByteArray("[\"kept\"]");
        // The first callback puts the good file in place and the second does the writing on the
        // full disk. Each check in the second has a number of its own, so a failed comparison at
        // the end names the step: 3, for instance, means the old contents were changed.
        const int answer = runOnFullDisk(
            mount,
            [&file, &good] {
                QFile prepared(file);
                return prepared.open(QIODevice::WriteOnly) && prepared.write(good) == good.size();
            },
            [&file, &good, &mount] {
                const DiskStep written = writeFileAtomically(file, QByteArray(64 * 1024, 'n'));
                if (written)
                    return 1;
                // Failing is not enough: the cause must be told apart from a general fault, as the
                // user is shown a different text for each.
                if (written.fault() != StorageFault::noSpace)
                    return 2;
                if (bytesOf(file) != good)
                    return 3;
                if (QFileInfo::exists(atomicWriteTemporaryPath(file)))
                    return 4;
                // A file written through a writer says so at the write.
                StoredFileWriter writer(openPrivateFileForWriting(mount + QStringLiteral("/part")));
                if (!writer.isOpen())
                    return 5;
                const DiskStep piece = writer.write(QByteArray(8192, 'p'));
                // Fails on a write that succeeded as well as on one that failed for another cause.
                if (piece || piece.fault() != StorageFault::noSpace)
                    return 6;
                return 0;
            });
        // Has to come before the comparison with 0, or a machine that cannot mount would fail the
        // test instead of skipping it.
        if (answer == kDiskFaultUnavailable)
            QSKIP("this machine does not let a user mount a file system of their own");
        QCOMPARE(answer, 0);
    }

    void faultsNameTheirCause_data()
    {
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<StorageFault>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("no space") << ENOSPC << StorageFault::noSpace << QStringLiteral("磁盘空间不足");
        // A used-up quota counts as a full disk, although the disk itself may have room left.
        QTest::newRow("quota") << EDQUOT << StorageFault::noSpace << QStringLiteral("磁盘空间不足");
        QTest::newRow("permission") << EACCES << StorageFault::failed << QStringLiteral("无法写入本机文件");
        QTest::newRow("read-only") << EROFS << StorageFault::failed << QStringLiteral("无法写入本机文件");
        // An error number of 0 must still make a failed step, with the general fault.
        QTest::newRow("unknown") << 0 << StorageFault::failed << QStringLiteral("无法写入本机文件");
    }

    void faultsNameTheirCause()
    {
        QFETCH(int, errorNumber);
        QFETCH(StorageFault, fault);
        QFETCH(QString, text);
        const DiskStep step = DiskStep::failed(errorNumber);
        QVERIFY(!step);
        // A mismatch or an empty optional ends the test here, so the dereference below has a
        // value.
        QCOMPARE(step.fault(), std::optional(fault));
        QCOMPARE(storageFaultText(*step.fault()), text);
        // The opposite case: a step that succeeded converts to true and carries no fault.
        QVERIFY(DiskStep(true).done());
        QVERIFY(!DiskStep(true).fault());
    }
};

QTEST_GUILESS_MAIN(TestPrivateStorage)
#include "tst_private_storage.moc"
