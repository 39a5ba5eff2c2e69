// The file actions against a recording desktop: what is saved where, what is opened and what is
// only revealed, and what the desktop cannot do.
#include "base/log/log.h"
#include "state/filecache/im_file_actions.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Records every request; answers as the test scripts it.
class RecordingDesktop final : public ImFileDesktop {
public:
    // The panel's answer: nullopt, the default, stands for a cancelled panel. A string, even an
    // empty one, counts as an answer that the code under test has to judge.
    std::optional<QString> savePath;
    // These two flags set return values alone. The request is recorded either way, so a test can
    // tell a refused request from one that was never made.
    bool fileManagerAnswers = true;
    bool urlOpens = true;
    QStringList saveRequests; // "title|suggested name"
    QList<QUrl> openedUrls;
    QStringList revealed;

    // Without a co_await in the body the task is finished when it is returned, so any waiting a
    // test sees comes from the code under test.
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName) override
    {
        saveRequests.append(title + u'|' + suggestedName);
        // A copy: QCoro moves from a returned lvalue, and the next request needs the answer too.
        co_return std::optional<QString>(savePath);
    }
    bool openUrl(const QUrl& url) override
    {
        openedUrls.append(url);
        return urlOpens;
    }
    QCoro::Task<bool> showInFileManager(QString absolutePath) override
    {
        revealed.append(absolutePath);
        co_return fileManagerAnswers;
    }
};

// Writes the file and hands the path back, so a test can create and name it in one expression. It
// stops the run with qFatal because QVERIFY returns without a value and so can't be used in a
// function that returns one.
QString putActionFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write a test file");
    file.write(bytes);
    file.close();
    // Adds the owner's execute bit to the permissions the file already has, so it stays readable.
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// An unreadable file and an empty one both give an empty array. The callers expect text, so a
// missing file fails their comparison.
QByteArray actionFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test makes its own RecordingDesktop, but m_dir is shared by the whole run. File names
// therefore differ between tests, and nothing may create gone.pdf, which revealOfAMissingFileFails
// needs to be absent.
class TestImFileActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function and data row, so the line failedSaveKeepsTheFileThatWasThere
    // looks for comes from its own save.
    void init() { Log::resetForTesting(); }
    void savesACopyWhereTheUserChose();
    void failedSaveKeepsTheFileThatWasThere_data();
    void failedSaveKeepsTheFileThatWasThere();
    void savingOntoItselfCopiesNothing();
    void cancelledPanelSavesNothing();
    void openUsesTheDefaultApplication();
    void filesThatCouldRunAreRevealedNotOpened_data();
    void filesThatCouldRunAreRevealedNotOpened();
    void revealFallsBackToTheFolder();
    void revealOfAMissingFileFails();
    void sharingIsUnavailableHere();

private:
    QTemporaryDir m_dir;
};

void TestImFileActions::savesACopyWhereTheUserChose()
{
    RecordingDesktop desktop;
    const QString source = putActionFile(m_dir.filePath(QStringLiteral("k-1.pdf")), "pdf bytes");
    const QString target = m_dir.filePath(QStringLiteral("saved.pdf"));
    // The target exists beforehand with other content, so this also shows that a chosen file is
    // replaced.
    putActionFile(target, "an older file there");
    desktop.savePath = target;
    // The panel answered at once; the copy runs on the thread pool, so the caller goes on.
    QCoro::Task<std::optional<QString>> save =
        saveImFileToPath(desktop, source, QStringLiteral("application/pdf"), QStringLiteral("报告"));
    // Has to come before awaitTask, which takes the task over by move.
    QVERIFY(!save.isReady());
    QCOMPARE(awaitTask(std::move(save)), std::optional<QString>(target));
    // The name passed in has no suffix and the panel is offered one with .pdf. The cached file's
    // own name, k-1, does not reach the user.
    QCOMPARE(desktop.saveRequests, QStringList{QStringLiteral("保存到电脑|报告.pdf")});
    QCOMPARE(actionFileBytes(target), QByteArray("pdf bytes"));
    QCOMPARE(actionFileBytes(source), QByteArray("pdf bytes"));
}

// Two ways for the copy to fail: in the first row nothing is created at the source path, in the
// second a folder is.
void TestImFileActions::failedSaveKeepsTheFileThatWasThere_data()
{
    QTest::addColumn<bool>("sourceIsAFolder");
    QTest::newRow("the cached file is gone") << false;
    QTest::newRow("a folder stands at the cached path") << true;
}

void TestImFileActions::failedSaveKeepsTheFileThatWasThere()
{
    QFETCH(bool, sourceIsAFolder);
    RecordingDesktop desktop;
    // A directory of its own for each row, so a folder made as cached.pdf by one row can't be
    // there in another.
    const QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("cached.pdf"));
    if (sourceIsAFolder)
        QVERIFY(QDir().mkdir(source));
    // The target sits apart from the source, so the listing below holds the user's file and
    // whatever the save left behind.
    const QString folder = dir.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkdir(folder));
    const QString target = putActionFile(folder + QStringLiteral("/report.pdf"), "the user's own report");
    desktop.savePath = target;

    QCOMPARE(awaitTask(saveImFileToPath(desktop, source, QStringLiteral("application/pdf"),
                                        QStringLiteral("report.pdf"))),
             std::nullopt);
    QCOMPARE(actionFileBytes(target), QByteArray("the user's own report"));
    // Hidden entries are listed too, so a temporary copy left under a dot name would fail the
    // comparison.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("report.pdf")});
    // Searches for part of a line, so whatever the log puts before or after the message does not
    // matter.
    bool logged = false;
    for (const QString& line : Log::pendingLinesForTesting())
        logged = logged || line.contains(QLatin1String("save failed err=copy failed"));
    QVERIFY(logged);
}

void TestImFileActions::savingOntoItselfCopiesNothing()
{
    RecordingDesktop desktop;
    const QString source = putActionFile(m_dir.filePath(QStringLiteral("self.pdf")), "pdf bytes");
    // filePath joins without tidying, so this path has an extra "./" and differs from source as
    // text while naming the same file. A plain string comparison would not notice that. The result
    // is expected in the spelling of source.
    desktop.savePath = QDir(m_dir.path()).filePath(QStringLiteral("./self.pdf"));
    QCOMPARE(awaitTask(saveImFileToPath(desktop, source, QString(), QString())),
             std::optional<QString>(source));
    // Opening the target for writing would have emptied the source before it was read.
    QCOMPARE(actionFileBytes(source), QByteArray("pdf bytes"));
    // saveImFile gives the same outcome as a bool: a save that had nothing to copy still counts as
    // done.
    QVERIFY(awaitTask(saveImFile(desktop, source, QString(), QString())));
}

void TestImFileActions::cancelledPanelSavesNothing()
{
    RecordingDesktop desktop;
    const QString source = putActionFile(m_dir.filePath(QStringLiteral("c.pdf")), "pdf bytes");
    desktop.savePath = std::nullopt;
    QCOMPARE(awaitTask(saveImFileToPath(desktop, source, QString(), QString())), std::nullopt);
    QVERIFY(!awaitTask(saveImFile(desktop, source, QString(), QString())));
    // An optional that holds an empty path: has_value() is true, yet there is nowhere to save, so
    // it must end like a cancelled panel.
    desktop.savePath = QString();
    QVERIFY(!awaitTask(saveImFile(desktop, source, QString(), QString())));
}

void TestImFileActions::openUsesTheDefaultApplication()
{
    RecordingDesktop desktop;
    const QString pdf = putActionFile(m_dir.filePath(QStringLiteral("open.pdf")), "%PDF-1.4\n");
    QVERIFY(awaitTask(openImFile(desktop, pdf, QStringLiteral("application/pdf"))));
    QCOMPARE(desktop.openedUrls, QList<QUrl>{QUrl::fromLocalFile(pdf)});
    QVERIFY(desktop.revealed.isEmpty());
    // A refusal by the desktop has to come back as false and not be lost on the way.
    desktop.urlOpens = false;
    QVERIFY(!awaitTask(openImFile(desktop, pdf, QString())));
}

// The rows differ in what gives the file away: its name, its first bytes or its permission. In the
// elf, text and permission rows the name looks harmless, so a check of the suffix alone would miss
// them.
void TestImFileActions::filesThatCouldRunAreRevealedNotOpened_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("executableBit");
    QTest::newRow("desktop launcher") << "app.desktop" << QByteArray("[Desktop Entry]\nExec=sh\n") << false;
    QTest::newRow("shell script") << "run.sh" << QByteArray("#!/bin/sh\necho\n") << false;
    // The literal is split after \x7F because E is a hex digit and would be read as part of the
    // escape. The length is 1 + 3 + 3 = 7 bytes.
    QTest::newRow("elf named as a picture") << "photo.jpg"
                                            << QByteArray("\x7F"
                                                          "ELF\x02\x01\x01",
                                                          7)
                                            << false;
    QTest::newRow("script content named as text")
        << "notes.txt" << QByteArray("#!/bin/sh\nrm -rf ~\n") << false;
    QTest::newRow("executable permission") << "report.pdf" << QByteArray("%PDF-1.4\n") << true;
    QTest::newRow("windows program") << "setup.exe" << QByteArray("MZ") << false;
}

void TestImFileActions::filesThatCouldRunAreRevealedNotOpened()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, executableBit);
    RecordingDesktop desktop;
    const QString path = putActionFile(m_dir.filePath(name), bytes, executableBit);
    QVERIFY(isImFileExecutableType(path));
    // True although nothing was opened: revealing the file counts as success, and the desktop's
    // file manager answers by default.
    QVERIFY(awaitTask(openImFile(desktop, path, QString())));
    QCOMPARE(desktop.revealed, QStringList{QFileInfo(path).absoluteFilePath()});
    QVERIFY(desktop.openedUrls.isEmpty());
}

// One desktop serves all three steps and its lists keep growing. openedUrls must be empty after
// the first step, so that the single address after the second can come from the fallback alone.
void TestImFileActions::revealFallsBackToTheFolder()
{
    RecordingDesktop desktop;
    const QString path = putActionFile(m_dir.filePath(QStringLiteral("shown.pdf")), "pdf");
    QVERIFY(awaitTask(revealImFile(desktop, path)));
    QVERIFY(desktop.openedUrls.isEmpty());

    desktop.fileManagerAnswers = false;
    QVERIFY(awaitTask(revealImFile(desktop, path)));
    // The fallback opens the folder that holds the file, not the file itself.
    QCOMPARE(desktop.openedUrls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});

    // With the file manager and the fallback both refusing, no way is left and the call reports
    // false.
    desktop.urlOpens = false;
    QVERIFY(!awaitTask(revealImFile(desktop, path)));
}

// The desktop would answer true here, so the false result must come from revealImFile finding no
// file before it asks.
void TestImFileActions::revealOfAMissingFileFails()
{
    RecordingDesktop desktop;
    QVERIFY(!awaitTask(revealImFile(desktop, m_dir.filePath(QStringLiteral("gone.pdf")))));
    QVERIFY(desktop.revealed.isEmpty());
    QVERIFY(desktop.openedUrls.isEmpty());
}

void TestImFileActions::sharingIsUnavailableHere()
{
    QVERIFY(!isImFileSharingAvailable());
    // The call has to agree with isImFileSharingAvailable: it ends with false and does not wait
    // for something that can't come.
    QVERIFY(!awaitTask(
        shareImFile(m_dir.filePath(QStringLiteral("any.pdf")), QStringLiteral("application/pdf"))));
}

// The class is declared in this .cpp, so the moc output has to be included below it for the
// Q_OBJECT code to be built.
QTEST_MAIN(TestImFileActions)
#include "tst_im_file_actions.moc"
