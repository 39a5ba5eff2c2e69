// Pasted and dropped images as files of the application's own: the signatures that tell an
// image, the 100 MiB limit exactly (sparse files of 104857600 and 104857601 bytes), refusals
// that leave nothing behind, and the files themselves: made exclusively with mode 0600 in the
// private folder, owned by the send, with distinct names for two drops in the same microsecond.
#include "base/app_paths.h"
#include "fake_clock.h"
#include "records/composer/image_signature.h"
#include "state/composer/draft_image_files.h"
#include "test_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The length is given because the fifth byte is zero: read as a C string, the constant would end
// after four bytes instead of ten.
const QByteArray kJpegStart("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);

// Gives the permission bits of the entry itself. lstat does not follow a symbolic link, so a link
// in place of the file would show its own mode. A failed call gives -1, which equals no mode and
// so fails the comparison with 0600.
int draftFileMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and keeps the permissions with the setuid, setgid and sticky
    // bits: a regular file's 0100600 becomes 0600.
    return int(info.st_mode & 07777);
}

// A file of `size` bytes that begins with `head`; the rest is a hole, so even 100 MiB costs
// nothing on disk.
QString writeSparseImage(const QString& path, const QByteArray& head, qint64 size)
{
    QFile file(path);
    // The head goes in first and the resize then extends the file behind it, so `size` must not be
    // below the head's length or the head is cut. Any failing step gives an empty path, which
    // copies() checks before it uses the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || !file.resize(size))
        return {};
    return path;
}

// Sources and results live in separate folders, so files() counts only what the code under test
// made. The settings keep a bare pointer to this rig's clock, so neither they nor a copy of them
// may be used after the rig is gone.
struct DraftRig {
    QTemporaryDir sources;
    QTemporaryDir folder;
    FakeClock clock;
    DraftImageFileSettings settings;

    DraftRig()
    {
        // The closure holds its own copy of the path and needs nothing from the rig when it is
        // called.
        const QString path = folder.path();
        settings.temporaryDirectory = [path] { return path; };
        settings.clock = &clock;
    }

    // Lists plain files only: folders and names that begin with a dot do not show up in the
    // counts.
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files); }
    // Whole milliseconds times 1000, so the last three digits are always zero. The tests build the
    // expected file names from this number.
    qint64 micros() const { return clock.now().toMSecsSinceEpoch() * 1000; }
};

} // namespace

class TestDraftImageFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signatures_data();
    void signatures();
    void pastedBytesBecomeAnOwnedPrivateFile();
    void pastedBytesThatAreNoImageGiveNothing();
    void pastedBytesOverTheLimitAreRefusedAtOnce();
    void copies_data();
    void copies();
    void aCopyIsOwnedAndPrivate();
    void twoDropsInTheSameMicrosecondGetTwoNames();
    void theStreamStopsPastItsLimit();
    void byDefaultFilesGoToThePrivateFolder();
};

void TestDraftImageFiles::signatures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension"); // empty: none

    // Eight bytes of signature and two zeros. The explicit length keeps the zeros, which would
    // otherwise end the string.
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n\0\0", 10) << "png";
    // Lacks only the closing line feed of the eight-byte signature, so a partial match must not
    // count.
    QTest::newRow("png cut short") << QByteArray("\x89PNG\r\n\x1A", 7) << "";
    // No length is given here, so the array ends at the first zero and holds just the two letters,
    // which are enough for a bmp.
    QTest::newRow("bmp") << QByteArray("BM\0\0") << "bmp";
    QTest::newRow("jpeg") << kJpegStart << "jpg";
    QTest::newRow("two jpeg bytes") << QByteArray("\xFF\xD8", 2) << "";
    QTest::newRow("gif87a") << QByteArray("GIF87a....") << "gif";
    QTest::newRow("gif89a") << QByteArray("GIF89a") << "gif";
    QTest::newRow("gif88a") << QByteArray("GIF88a....") << "";
    QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBP", 12) << "webp";
    // One byte short of the row above: the form type after the RIFF size must be there in full.
    QTest::newRow("eleven bytes of RIFF are no webp") << QByteArray("RIFF\x10\0\0\0WEB", 11) << "";
    QTest::newRow("riff of a wave") << QByteArray("RIFF\x10\0\0\0WAVE", 12) << "";
    QTest::newRow("text") << QByteArray("hello, world") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestDraftImageFiles::signatures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    const std::optional<ImClipboardImageFormat> format = detectImClipboardImageFormat(bytes);
    // A missing format is turned into an empty string, so the rows can write "none" as "".
    QCOMPARE(format ? format->extension : QString(), extension);
}

void TestDraftImageFiles::pastedBytesBecomeAnOwnedPrivateFile()
{
    DraftRig rig;
    // 46 bytes, of which only the first six are GIF; the filler shows that the signature alone
    // decides.
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(40, 'x');
    const std::optional<LocalFile> file = awaitTask(writeImClipboardImageBytes(gif, rig.settings));
    QVERIFY(file.has_value());
    const QString stamp = QString::number(rig.micros());
    QCOMPARE(file->path, rig.folder.path() + "/im-paste-" + stamp + ".gif");
    QCOMPARE(file->name, "image-" + stamp + ".gif");
    QCOMPARE(file->size, gif.size());
    QCOMPARE(file->mime, QStringLiteral("image/gif"));
    QVERIFY(!file->kind.has_value());
    // The application made it for this send, so the send deletes it.
    QVERIFY(file->ownedSource);
    QCOMPARE(draftFileMode(file->path), 0600);
    QFile written(file->path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), gif);

    // A second paste in the same microsecond takes the next free name.
    const std::optional<LocalFile> second = awaitTask(writeImClipboardImageBytes(gif, rig.settings));
    QVERIFY(second.has_value());
    QVERIFY(second->path != file->path);
    QCOMPARE(rig.files().size(), 2);
}

void TestDraftImageFiles::pastedBytesThatAreNoImageGiveNothing()
{
    DraftRig rig;
    QVERIFY(!awaitTask(writeImClipboardImageBytes("just some text", rig.settings)).has_value());
    // Without a private folder nothing is written anywhere else.
    DraftImageFileSettings nowhere = rig.settings;
    nowhere.temporaryDirectory = [] { return QString(); };
    // The bytes are a valid JPEG start, so the missing folder is the only reason left for the
    // refusal.
    QVERIFY(!awaitTask(writeImClipboardImageBytes(kJpegStart, nowhere)).has_value());
    QVERIFY(rig.files().isEmpty());
}

void TestDraftImageFiles::pastedBytesOverTheLimitAreRefusedAtOnce()
{
    DraftRig rig;
    QByteArray bytes = kJpegStart;
    // The grown array still begins as a JPEG, so it can be refused for its size alone, one byte
    // past the limit.
    bytes.resize(kImDraftImageSizeLimit + 1, '\0');
    bool refused = false;
    try {
        awaitTask(writeImClipboardImageBytes(std::move(bytes), rig.settings));
    } catch (const ImClipboardImageTooLargeException&) {
        // A paste that is too large arrives as an exception through awaitTask, while a dropped
        // file reports the same case as the status tooLarge. The flag fails the test when nothing
        // is thrown.
        refused = true;
    }
    QVERIFY(refused);
    QVERIFY(rig.files().isEmpty());
}

void TestDraftImageFiles::copies_data()
{
    // The status travels through the table as an int, and copies() casts the result's status the
    // same way before comparing.
    QTest::addColumn<QString>("source"); // "spaces", "missing", "fifo", or a kind of file
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("status");

    // 100 * 1024 * 1024 = 104857600: the limit itself is still accepted, and the next row, one
    // byte longer, is not.
    QTest::newRow("jpeg of exactly 104857600 bytes")
        << "jpeg" << qint64(104857600) << int(ImDraftImageCopyStatus::copied);
    QTest::newRow("jpeg of 104857601 bytes")
        << "jpeg" << qint64(104857601) << int(ImDraftImageCopyStatus::tooLarge);
    QTest::newRow("small png") << "png" << qint64(300) << int(ImDraftImageCopyStatus::copied);
    // copies() names this file ".png" although it holds plain words, so the content decides and
    // not the extension.
    QTest::newRow("text file") << "text" << qint64(64) << int(ImDraftImageCopyStatus::unsupported);
    QTest::newRow("path of spaces") << "spaces" << qint64(0) << int(ImDraftImageCopyStatus::unreadable);
    QTest::newRow("missing file") << "missing" << qint64(0) << int(ImDraftImageCopyStatus::unreadable);
    // A blocking open of a FIFO for reading waits for a writer, and none ever comes here, so the
    // copy has to answer "unreadable" without such a wait.
    QTest::newRow("fifo") << "fifo" << qint64(0) << int(ImDraftImageCopyStatus::unreadable);
}

void TestDraftImageFiles::copies()
{
    QFETCH(QString, source);
    QFETCH(qint64, size);
    QFETCH(int, status);
    DraftRig rig;
    // "missing" matches no branch below, so this path is used as it is and names a file that was
    // never made.
    QString path = rig.sources.path() + "/dropped";
    if (source == "jpeg")
        path = writeSparseImage(path + ".jpg", kJpegStart, size);
    else if (source == "png")
        path = writeSparseImage(path + ".png", QByteArray("\x89PNG\r\n\x1A\n", 8), size);
    else if (source == "text")
        path = writeSparseImage(path + ".png", QByteArray("plain words, not a picture"), size);
    else if (source == "spaces")
        path = "   ";
    else if (source == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Stops the row when writeSparseImage failed; otherwise an empty path would be tested in place
    // of the intended file.
    QVERIFY(!path.isEmpty());

    const ImDraftImageCopyResult result = awaitTask(copyImImageToOwnedDraft(path, rig.settings));
    QCOMPARE(int(result.status), status);
    if (status != int(ImDraftImageCopyStatus::copied)) {
        QVERIFY(!result.file.has_value());
        // A refusal must leave no partial copy behind; the message lists what was left.
        QVERIFY2(rig.files().isEmpty(), qPrintable(rig.files().join(',')));
        return;
    }
    QVERIFY(result.file.has_value());
    QCOMPARE(result.file->size, size);
    // The size is checked on disk as well as in the result, so a copy that was cut short cannot
    // pass on the reported number alone.
    QCOMPARE(QFileInfo(result.file->path).size(), size);
    QCOMPARE(rig.files().size(), 1);
}

void TestDraftImageFiles::aCopyIsOwnedAndPrivate()
{
    DraftRig rig;
    const QString source = writeSparseImage(rig.sources.path() + "/a.gif", "GIF87a", 120);
    const ImDraftImageCopyResult result = awaitTask(copyImImageToOwnedDraft(source, rig.settings));
    QCOMPARE(result.status, ImDraftImageCopyStatus::copied);
    const LocalFile& file = *result.file;
    // The name is checked up to the time and the process id. What follows is left open, since it
    // is the part that may differ between two drops.
    const QString prefix =
        QString::number(rig.micros()) + "-" + QString::number(QCoreApplication::applicationPid()) + "-";
    QVERIFY2(file.path.startsWith(rig.folder.path() + "/im-draft-" + prefix), qPrintable(file.path));
    QVERIFY(file.path.endsWith(".gif"));
    // The shown name is the file's own with "im-draft-" exchanged for "image-", so
    // "im-draft-X.gif" reads "image-X.gif".
    QCOMPARE(file.name, "image-" + QFileInfo(file.path).fileName().mid(QStringLiteral("im-draft-").size()));
    QCOMPARE(file.mime, QStringLiteral("image/gif"));
    QVERIFY(file.ownedSource);
    QCOMPARE(draftFileMode(file.path), 0600);
    // The source is the user's and stays.
    QVERIFY(QFile::exists(source));
}

void TestDraftImageFiles::twoDropsInTheSameMicrosecondGetTwoNames()
{
    DraftRig rig;
    const QString source =
        writeSparseImage(rig.sources.path() + "/b.png", QByteArray("\x89PNG\r\n\x1A\n", 8), 4096);
    // Both start before either finishes, at the same (standing) time.
    auto first = std::make_shared<detail::TaskOutcome<ImDraftImageCopyResult>>();
    auto second = std::make_shared<detail::TaskOutcome<ImDraftImageCopyResult>>();
    detail::collectOutcome(copyImImageToOwnedDraft(source, rig.settings), first);
    detail::collectOutcome(copyImImageToOwnedDraft(source, rig.settings), second);
    // QVERIFY leaves the test when the wait fails, so the values below are read only once both
    // outcomes are done.
    QVERIFY(waitFor([&] { return first->done && second->done; }));
    QCOMPARE(first->value->status, ImDraftImageCopyStatus::copied);
    QCOMPARE(second->value->status, ImDraftImageCopyStatus::copied);
    QVERIFY(first->value->file->path != second->value->file->path);
    QVERIFY(first->value->file->name != second->value->file->name);
    QCOMPARE(rig.files().size(), 2);
}

void TestDraftImageFiles::theStreamStopsPastItsLimit()
{
    QTemporaryDir dir;
    const QString sourcePath = writeSparseImage(dir.path() + "/s", "GIF89a", 1000);
    QFile source(sourcePath);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QFile target(dir.path() + "/t");
    QVERIFY(target.open(QIODevice::WriteOnly));
    // 1000 bytes against a limit of 999 must stop as too large; the same file passes below with a
    // limit of exactly 1000.
    QCOMPARE(streamImDraftImageFileWithLimit(source, target, 999), DraftImageStreamOutcome::tooLarge);
    // The first run moved the source's position and may have written to the target. Rewinding the
    // one and emptying the other makes the size of 1000 the second run's work alone.
    QVERIFY(source.seek(0));
    QVERIFY(target.resize(0));
    QCOMPARE(streamImDraftImageFileWithLimit(source, target, 1000), DraftImageStreamOutcome::copied);
    QCOMPARE(target.size(), qint64(1000));
}

void TestDraftImageFiles::byDefaultFilesGoToThePrivateFolder()
{
    QTemporaryDir root;
    // Set before the folder is asked for, and before the calls below that run without settings and
    // so find their folder themselves.
    AppPaths::setRootOverride(root.path());
    const QString privateFolder = AppPaths::temporary();
    QVERIFY(!privateFolder.isEmpty());
    const std::optional<LocalFile> pasted = awaitTask(writeImClipboardImageBytes(kJpegStart));
    QVERIFY(pasted.has_value());
    // Never in the shared temporary folder, where another user could have placed the name.
    QCOMPARE(QFileInfo(pasted->path).absolutePath(), privateFolder);
    // The test root normally lies beneath the shared temporary folder itself, so the check is for
    // an "im-" file directly in it and not for any path below it.
    QVERIFY(!pasted->path.startsWith(QDir::tempPath() + "/im-"));
    const QString source = writeSparseImage(root.path() + "/c.jpg", kJpegStart, 64);
    const ImDraftImageCopyResult copied = awaitTask(copyImImageToOwnedDraft(source));
    QCOMPARE(copied.status, ImDraftImageCopyStatus::copied);
    QCOMPARE(QFileInfo(copied.file->path).absolutePath(), privateFolder);
    // The override is not tied to this function, while the folder it names is deleted on return,
    // so it is cleared here.
    AppPaths::setRootOverride({});
}

// Runs with a QCoreApplication: the tasks get their event loop and no display is needed.
QTEST_GUILESS_MAIN(TestDraftImageFiles)
#include "tst_draft_image_files.moc"
