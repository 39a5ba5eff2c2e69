// Copies over an existing file go through a sibling of their own and a rename: the file the user
// had is replaced by a whole copy or not touched at all.
#include "base/platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;

namespace {

// A short write counts as failure too, so a test does not go on with half a fixture.
bool putAtomicTestFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The placeholder differs from the contents the tests write, so a missing file fails the
// comparison instead of passing as an empty one.
QByteArray atomicTestFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// What goes wrong with the copy.
enum class CopyFault { sourceMissing, sourceIsAFolder, sourceIsAFifo, targetIsAFolder };

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copyReplacesTheTargetWholeAndKeepsItsMode();
    void copyIntoANewFile();
    void failedCopyLeavesTheTargetAsItWas_data();
    void failedCopyLeavesTheTargetAsItWas();
    void uniqueSiblingsNeverCollide();
};

void TestAtomicFile::copyReplacesTheTargetWholeAndKeepsItsMode()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("cache/payload.pdf"));
    const QString target = dir.filePath(QStringLiteral("saved/报告.pdf"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cache"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("saved"))));
    // Nine bytes repeated 20000 times give 180000 bytes, so a copy cut short after its first
    // blocks would show up in the comparison.
    const QByteArray bytes = QByteArray("%PDF-1.7 ").repeated(20000);
    QVERIFY(putAtomicTestFile(source, bytes));
    QVERIFY(putAtomicTestFile(target, "the user's older copy"));
    // 0640 differs from the 0644 a new file gets under the common umask of 022, so the mode check
    // below can tell a kept mode from a default one.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);

    QVERIFY(copyFileAtomically(source, target));
    QCOMPARE(atomicTestFileBytes(target), bytes);
    QCOMPARE(atomicTestFileBytes(source), bytes);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0640);
    // Hidden files are listed as well, so a leftover sibling with a leading dot would also fail
    // this.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("saved"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("报告.pdf")});
}

void TestAtomicFile::copyIntoANewFile()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.txt"));
    const QString target = dir.filePath(QStringLiteral("b.txt"));
    QVERIFY(putAtomicTestFile(source, "abc"));
    QVERIFY(copyFileAtomically(source, target));
    QCOMPARE(atomicTestFileBytes(target), QByteArray("abc"));
    // The two are a.txt and b.txt; a third entry would be a leftover of the copy.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestAtomicFile::failedCopyLeavesTheTargetAsItWas_data()
{
    QTest::addColumn<CopyFault>("fault");
    QTest::newRow("the source is gone") << CopyFault::sourceMissing;
    QTest::newRow("the source is a folder") << CopyFault::sourceIsAFolder;
    QTest::newRow("the source is a FIFO") << CopyFault::sourceIsAFifo;
    QTest::newRow("the target is a folder") << CopyFault::targetIsAFolder;
}

// Each row breaks the copy in one way, then checks that it reports failure, that the old contents
// survive and that the folder holds no leftover.
void TestAtomicFile::failedCopyLeavesTheTargetAsItWas()
{
    QFETCH(CopyFault, fault);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    QString target = dir.filePath(QStringLiteral("kept.txt"));
    QVERIFY(putAtomicTestFile(target, "keep me"));
    switch (fault) {
    case CopyFault::sourceMissing:
        // Nothing to set up, since source was never created.
        break;
    case CopyFault::sourceIsAFolder:
        QVERIFY(QDir().mkdir(source));
        break;
    case CopyFault::sourceIsAFifo:
        // Opening a FIFO for reading normally blocks until a writer appears, and there is none
        // here. A copy that opened it plainly would hang the test instead of returning false.
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        break;
    case CopyFault::targetIsAFolder:
        QVERIFY(putAtomicTestFile(source, "new"));
        // From here target names the folder, and kept.txt plays no further part in this row. The
        // source is a good file, so the failure can come from the target alone.
        target = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkdir(target));
        // The file inside shows that the folder was neither replaced nor emptied.
        QVERIFY(putAtomicTestFile(target + QStringLiteral("/inside.txt"), "keep me"));
        break;
    }

    QVERIFY(!copyFileAtomically(source, target));
    if (fault == CopyFault::targetIsAFolder)
        QCOMPARE(atomicTestFileBytes(target + QStringLiteral("/inside.txt")), QByteArray("keep me"));
    else
        QCOMPARE(atomicTestFileBytes(target), QByteArray("keep me"));
    // No sibling is left behind.
    const QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : left)
        QVERIFY2(!name.endsWith(QLatin1String(".tmp")), qPrintable(name));
}

void TestAtomicFile::uniqueSiblingsNeverCollide()
{
    QTemporaryDir dir;
    // The character takes three bytes in UTF-8, so 85 of them make 255 bytes, the longest name
    // common Linux file systems accept. Adding .part would make 260, so the sibling's name has to
    // shorten the stem.
    const QString path = dir.filePath(QStringLiteral("名").repeated(85));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString sibling = createUniqueSibling(path, QStringLiteral(".part"));
        QVERIFY(!sibling.isEmpty());
        // The call creates the file as well as choosing its name. The siblings stay on disk
        // through the loop, so later calls meet the names already taken.
        QVERIFY(QFileInfo(sibling).isFile());
        QVERIFY(QFileInfo(sibling).fileName().toUtf8().size() <= 255);
        QVERIFY(sibling.endsWith(QLatin1String(".part")));
        QVERIFY(!seen.contains(sibling));
        seen.insert(sibling);
    }
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
