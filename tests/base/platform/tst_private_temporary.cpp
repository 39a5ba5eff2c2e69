// The application's own temporary files: created exclusively with mode 0600 (never through a
// name or link that is there already), and the private folders of ended runs swept at the next
// start while those of living processes stay.
#include "base/app_paths.h"
#include "base/platform/private_temporary.h"
#include "wait_bounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;

namespace {

int privateFileMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The id of a process that has ended.
qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    if (!process.waitForStarted(vandrel::testing::scaledMs(30000)))
        return -1;
    const qint64 pid = process.processId();
    process.waitForFinished(vandrel::testing::scaledMs(30000));
    return pid;
}

// A private folder as a run of the application leaves it: its lock file names `pid`.
bool makeRunFolder(const QString& folder, qint64 pid)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile(folder + "/voice-1.m4a").open(QIODevice::WriteOnly);
    QLockFile lock(folder + "/owner.lock");
    if (!lock.tryLock(0))
        return false;
    QFile file(folder + "/owner.lock");
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray content = file.readAll();
    file.close();
    lock.unlock();
    // The same lock, as the run with `pid` wrote it.
    content = QByteArray::number(pid) + content.mid(content.indexOf('\n'));
    QFile rewritten(folder + "/owner.lock");
    return rewritten.open(QIODevice::WriteOnly) && rewritten.write(content) == content.size();
}

} // namespace

class TestPrivateTemporary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { AppPaths::setRootOverride({}); }
    void createsExclusivelyWithOwnerOnlyMode();
    void neverWritesThroughALink();
    void sweepsTheFoldersOfEndedRunsOnly();
};

void TestPrivateTemporary::createsExclusivelyWithOwnerOnlyMode()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/im-paste-1.png";
    PrivateFile made = createPrivateFileExclusively(path);
    QCOMPARE(made.outcome, PrivateFileCreation::created);
    QVERIFY(made.file && made.file->isOpen());
    QCOMPARE(made.file->write("png"), qint64(3));
    made.file.reset();
    QCOMPARE(privateFileMode(path), 0600);
    // The name is taken now: a second creation does not open what is there.
    QCOMPARE(createPrivateFileExclusively(path).outcome, PrivateFileCreation::nameTaken);
    QCOMPARE(QFileInfo(path).size(), qint64(3));
    QCOMPARE(createPrivateFileExclusively(dir.path() + "/missing/x").outcome, PrivateFileCreation::failed);
}

void TestPrivateTemporary::neverWritesThroughALink()
{
    QTemporaryDir dir;
    const QString target = dir.path() + "/target";
    QVERIFY(QFile::link(target, dir.path() + "/planted"));
    QCOMPARE(createPrivateFileExclusively(dir.path() + "/planted").outcome, PrivateFileCreation::nameTaken);
    QVERIFY(!QFile::exists(target));
}

void TestPrivateTemporary::sweepsTheFoldersOfEndedRunsOnly()
{
    QTemporaryDir root;
    AppPaths::setRootOverride(root.path());
    const QString current = AppPaths::temporary();
    QVERIFY(!current.isEmpty());
    const QString parent = root.path() + "/tmp";
    QVERIFY(QFile::exists(current + "/owner.lock"));

    const qint64 ended = endedProcessId();
    QVERIFY(ended > 0);
    QVERIFY(makeRunFolder(parent + "/vandrel-Ab12Cd", ended));
    // A living process: this one, as another run would be.
    QVERIFY(makeRunFolder(parent + "/vandrel-Zz99Yy", QCoreApplication::applicationPid()));
    // Not told apart from a living run: no lock.
    QVERIFY(QDir().mkpath(parent + "/vandrel-NoLock"));
    // Not a folder of ours by name, and a link to an ended run's folder.
    QVERIFY(makeRunFolder(parent + "/other-folder", ended));
    QVERIFY(makeRunFolder(root.path() + "/elsewhere", ended));
    QVERIFY(QFile::link(root.path() + "/elsewhere", parent + "/vandrel-Link00"));

    QCOMPARE(sweepStaleTemporaryFoldersUnder(parent, current), 1);
    QVERIFY(!QFile::exists(parent + "/vandrel-Ab12Cd"));
    QVERIFY(QFile::exists(parent + "/vandrel-Zz99Yy/voice-1.m4a"));
    QVERIFY(QFile::exists(parent + "/vandrel-NoLock"));
    QVERIFY(QFile::exists(parent + "/other-folder/voice-1.m4a"));
    QVERIFY(QFile::exists(root.path() + "/elsewhere/voice-1.m4a"));
    QVERIFY(QFile::exists(current + "/owner.lock"));
    // Once more: nothing left to sweep.
    QCOMPARE(sweepStaleTemporaryFoldersUnder(parent, current), 0);
}

QTEST_GUILESS_MAIN(TestPrivateTemporary)
#include "tst_private_temporary.moc"
