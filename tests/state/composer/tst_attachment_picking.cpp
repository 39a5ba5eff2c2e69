// Picking files and photos to attach: the extension rule, the system file picker with its
// 100 MiB notice and its failure notice, photos written to files of the application's own
// (exclusive, 0600, owned), the attachment sheet's choices and the avatar's file.
#include "fake_clock.h"
#include "state/composer/attachment_picking.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Reads the mode with lstat, so a symbolic link reports itself and not its target. A failed call
// gives -1, which matches no expected mode.
int pickedFileMode(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type bits but keeps set-id and sticky, so a regular file of mode
    // 0100600 gives 0600 and a stray set-id bit still fails the comparison.
    return int(info.st_mode & 07777);
}

// The notices a view got, and whether it is still there.
struct FeedbackLog {
    bool alive = true;
    QList<AttachNotice> notices;

    // Both callbacks capture the log by pointer and read `alive` only when called, so the log has
    // to outlive the task that was given them.
    AttachFeedback feedback()
    {
        return AttachFeedback{.viewAlive = [this] { return alive; },
                              .notice = [this](const AttachNotice& notice) { notices << notice; }};
    }
};

// One entry on each side of the limit: 10 MiB is 10485760 bytes, 150 MiB is 157286400, and 100 MiB
// lies between at 104857600.
QCoro::Task<QList<ImPickedEntry>> twoPickedFiles()
{
    co_return QList<ImPickedEntry>{
        {.path = QStringLiteral("/home/u/style-sheet.pdf"), .reportedSize = 10 * 1024 * 1024},
        {.path = QStringLiteral("/home/u/lookbook.mov"), .reportedSize = 150 * 1024 * 1024}};
}

QCoro::Task<QList<ImPickedEntry>> aFailingPanel()
{
    throw std::runtime_error("no portal");
    // Never reached, but the co_return makes this function a coroutine. Without it the exception
    // would leave the plain call before there was any task to carry it.
    co_return QList<ImPickedEntry>();
}

// The value lives in the closure, not in the coroutine's frame, so the returned function has to
// stay alive until its task has finished.
template <typename T> std::function<QCoro::Task<T>()> answering(T value)
{
    return [value]() -> QCoro::Task<T> { co_return value; };
}

// Fails with a message that the gallery row of theSheet() expects to find again at the end of its
// notice.
QCoro::Task<QList<PendingImage>> aFailingGallery()
{
    throw FormatError(QStringLiteral("camera image decode failed"));
    co_return QList<PendingImage>();
}

} // namespace

// QtTest runs the private slots in order and calls each slot once per row of its `_data` partner.
// Each test builds its own log, clock and folders, so none depends on an earlier one.
class TestAttachmentPicking : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extensionOfPath_data();
    void extensionOfPath();
    void pickingTenAndOneHundredFiftyMegabytes();
    void aFailingPickerShowsItsNotice();
    void noNoticeOnceTheViewIsGone();
    void threePhotosBecomeThreeOwnedFiles();
    void theSheet_data();
    void theSheet();
    void anAvatarKeepsItsPickedFile();
};

// The extension is lower-cased, and "jpg" stands in wherever the path's ending can't serve as one.
void TestAttachmentPicking::extensionOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::newRow("IMG.PNG") << "/photos/IMG.PNG"
                             << "png";
    QTest::newRow("a.jpeg") << "/x/a.jpeg"
                            << "jpeg";
    QTest::newRow("no dot") << "/x/photo"
                            << "jpg";
    QTest::newRow("ends with a dot") << "/x/photo."
                                     << "jpg";
    // "photos" is too long to count as an extension, while the three and four letters of the rows
    // above pass.
    QTest::newRow("six characters") << "/x/a.photos"
                                    << "jpg";
    // The last dot of the whole path is in the folder's name, and what follows it, "y/photo", is
    // no extension.
    QTest::newRow("dot in a folder") << "/x.y/photo"
                                     << "jpg";
    // "b c" has only three characters, so a check of the length alone would accept it; the space
    // rules it out.
    QTest::newRow("space") << "/x/a.b c"
                           << "jpg";
    QTest::newRow("heic") << "/x/IMG_0001.HEIC"
                          << "heic";
}

void TestAttachmentPicking::extensionOfPath()
{
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QCOMPARE(extOfPath(path), extension);
}

// A file over the limit costs only itself: the smaller one is still returned, and the view gets
// one notice about the other.
void TestAttachmentPicking::pickingTenAndOneHundredFiftyMegabytes()
{
    FeedbackLog log;
    const ImSystemFilePicker picker(&twoPickedFiles);
    const QList<LocalFile> files =
        awaitTask(pickImFilesWithFeedback([&picker] { return picker.pickFiles(); }, log.feedback()));
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.first().name, QStringLiteral("style-sheet.pdf"));
    QCOMPARE(files.first().size, qint64(10 * 1024 * 1024));
    // The user's own file: never deleted after its send.
    QVERIFY(!files.first().ownedSource);
    QCOMPARE(log.notices.size(), 1);
    QCOMPARE(log.notices.first().text, QStringLiteral("文件超过 100MB 限制"));
    QCOMPARE(log.notices.first().duration, std::chrono::milliseconds(4000));
}

// The panel's exception doesn't reach the caller. It becomes an empty list and a fixed text,
// without the exception's own "no portal".
void TestAttachmentPicking::aFailingPickerShowsItsNotice()
{
    FeedbackLog log;
    const ImSystemFilePicker picker(&aFailingPanel);
    const QList<LocalFile> files =
        awaitTask(pickImFilesWithFeedback([&picker] { return picker.pickFiles(); }, log.feedback()));
    QVERIFY(files.isEmpty());
    QCOMPARE(log.notices, (QList<AttachNotice>{{.text = QStringLiteral("无法打开系统文件选择器，请重试"),
                                                .duration = std::chrono::seconds(4),
                                                .error = true}}));
}

// The view is gone before the pick starts. That silences the size notice but doesn't change the
// result: the 10 MiB file still comes back.
void TestAttachmentPicking::noNoticeOnceTheViewIsGone()
{
    FeedbackLog log;
    log.alive = false;
    const ImSystemFilePicker picker(&twoPickedFiles);
    const QList<LocalFile> files =
        awaitTask(pickImFilesWithFeedback([&picker] { return picker.pickFiles(); }, log.feedback()));
    QCOMPARE(files.size(), 1);
    QVERIFY(log.notices.isEmpty());
}

// Follows photos through both steps: toPendingImages() settles bytes, name and extension, then
// imagesToTempLocalFiles() writes each image to its own file.
void TestAttachmentPicking::threePhotosBecomeThreeOwnedFiles()
{
    QTemporaryDir photos;
    QTemporaryDir folder;
    FakeClock clock;
    QFile stored(photos.path() + "/IMG_7.HEIC");
    QVERIFY(stored.open(QIODevice::WriteOnly));
    stored.write("heic bytes");
    // Closing flushes the buffered bytes to disk; the second photo carries none of its own and is
    // read back from this file.
    stored.close();
    const qint64 batchMs = clock.nowMs();
    const QList<PendingImage> images =
        awaitTask(toPendingImages({{.path = "/gallery/a.PNG", .bytes = QByteArray("png bytes")},
                                   {.path = stored.fileName(), .bytes = std::nullopt},
                                   {.path = "/gallery/no-extension", .bytes = QByteArray("jpeg bytes")}},
                                  batchMs));
    QCOMPARE(images.size(), 3);
    QCOMPARE(images.at(1).bytes, QByteArray("heic bytes"));
    // The path has no extension, so the name falls back to "jpg"; the 2 is the photo's position in
    // the batch, counted from 0.
    QCOMPARE(images.at(2).fileName, attachFilename(2, "jpg", batchMs));

    const QString path = folder.path();
    const QList<LocalFile> files = awaitTask(imagesToTempLocalFiles(
        images, DraftImageFileSettings{.temporaryDirectory = [path] { return path; }, .clock = &clock}));
    QCOMPARE(files.size(), 3);
    // Read after the files were written, so the expected names match only while the fake clock
    // stands still.
    const QString stamp = QString::number(clock.nowMs());
    const QStringList expected{"im-img-" + stamp + "-0.png", "im-img-" + stamp + "-1.heic",
                               "im-img-" + stamp + "-2.jpg"};
    // The path and the shown name differ on purpose: the file on disk is "im-img-", stamp and
    // index, while `name` keeps the pending image's own file name.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(files.at(i).path, folder.path() + "/" + expected.at(i));
        QCOMPARE(files.at(i).name, images.at(i).fileName);
        QCOMPARE(files.at(i).size, images.at(i).bytes.size());
        QVERIFY(files.at(i).ownedSource);
        QCOMPARE(pickedFileMode(files.at(i).path), 0600);
    }
    // The bytes are just the text "png bytes", so the type can't have come from the content; it
    // follows the extension.
    QCOMPARE(files.at(0).mime, QStringLiteral("image/png"));

    // A name that is taken is never written through: that image is skipped.
    const QList<LocalFile> again = awaitTask(imagesToTempLocalFiles(
        images.mid(0, 1),
        DraftImageFileSettings{.temporaryDirectory = [path] { return path; }, .clock = &clock}));
    // The same clock reading and index 0 lead to the same "-0.png" name as before, which now
    // exists.
    QVERIFY(again.isEmpty());
    // Nine is the length of "png bytes", so the first file was neither emptied nor extended.
    QCOMPARE(QFileInfo(files.at(0).path).size(), qint64(9));
}

// `source` sets what gallery and camera deliver, while `files` and `notice` are the expected
// outcome. Leaving the sheet or the camera without a photo is no failure and stays silent.
void TestAttachmentPicking::theSheet_data()
{
    QTest::addColumn<int>("choice"); // -1: dismissed
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("notice");
    QTest::newRow("dismissed") << -1 << "" << 0 << "";
    QTest::newRow("camera left without a photo") << int(AttachSheetChoice::camera) << "none" << 0 << "";
    QTest::newRow("camera photo") << int(AttachSheetChoice::camera) << "one" << 1 << "";
    // Here the notice does carry the exception's message, after a fixed prefix.
    QTest::newRow("gallery fails") << int(AttachSheetChoice::gallery) << "fails" << 0
                                   << "无法选取：camera image decode failed";
    // The size notice of the file picker comes through the sheet unchanged, along with the one
    // file that fits.
    QTest::newRow("files") << int(AttachSheetChoice::file) << "" << 1 << "文件超过 100MB 限制";
}

void TestAttachmentPicking::theSheet()
{
    QFETCH(int, choice);
    QFETCH(QString, source);
    QFETCH(int, files);
    QFETCH(QString, notice);
    QTemporaryDir folder;
    FakeClock clock;
    FeedbackLog log;
    const ImSystemFilePicker picker(&twoPickedFiles);
    const QList<PendingImage> taken =
        source == "one" ? QList<PendingImage>{{.bytes = "jpeg", .fileName = "1-0.jpg", .extension = "jpg"}}
                        : QList<PendingImage>();
    const QString path = folder.path();
    // A choice of -1 becomes an empty optional before any cast to the enum. The sources stay in a
    // local variable because the closures in them must live until the sheet's task is done.
    AttachSheetSources sources{
        .showSheet = answering(choice < 0 ? std::optional<AttachSheetChoice>()
                                          : std::optional<AttachSheetChoice>(AttachSheetChoice(choice))),
        .pickFiles = [&picker] { return picker.pickFiles(); },
        .pickFromGallery = source == "fails"
                               ? std::function<QCoro::Task<QList<PendingImage>>()>(&aFailingGallery)
                               : answering(taken),
        .pickFromCamera = answering(taken),
        .files = DraftImageFileSettings{.temporaryDirectory = [path] { return path; }, .clock = &clock}};
    const QList<LocalFile> picked = awaitTask(showImAttachSheet(sources, log.feedback()));
    QCOMPARE(picked.size(), files);
    QCOMPARE(log.notices.size(), notice.isEmpty() ? 0 : 1);
    if (!notice.isEmpty())
        QCOMPARE(log.notices.first().text, notice);
}

// An avatar keeps the path it was picked from and gets only a new name, "avatar-", the time in
// milliseconds and the lower-cased extension. It isn't owned, as the file belongs to the user.
void TestAttachmentPicking::anAvatarKeepsItsPickedFile()
{
    const LocalFile avatar = avatarLocalFile("/photos/IMG_9.HEIC", 2048, 1773482400000);
    QCOMPARE(avatar.path, QStringLiteral("/photos/IMG_9.HEIC"));
    QCOMPARE(avatar.name, QStringLiteral("avatar-1773482400000.heic"));
    QCOMPARE(avatar.mime, QStringLiteral("image/heic"));
    QCOMPARE(avatar.size, qint64(2048));
    QVERIFY(!avatar.ownedSource);

    FeedbackLog log;
    const auto dismissed = awaitTask(showAvatarSheet(
        answering(std::optional<AvatarSheetChoice>()),
        [](AvatarSheetChoice) -> QCoro::Task<std::optional<LocalFile>> { co_return std::nullopt; },
        log.feedback()));
    QVERIFY(!dismissed.has_value());
    QVERIFY(log.notices.isEmpty());
    // An exception from the pick callback ends as an empty result plus an error notice, so callers
    // see the same return value as for a dismissed sheet and only the notice tells them apart.
    const auto failed = awaitTask(showAvatarSheet(
        answering(std::optional<AvatarSheetChoice>(AvatarSheetChoice::camera)),
        [](AvatarSheetChoice) -> QCoro::Task<std::optional<LocalFile>> {
            throw StateError(QStringLiteral("camera unavailable"));
            co_return std::nullopt;
        },
        log.feedback()));
    QVERIFY(!failed.has_value());
    QCOMPARE(log.notices.size(), 1);
    QCOMPARE(log.notices.first().text, QStringLiteral("无法选取图片：camera unavailable"));
    QVERIFY(log.notices.first().error);
}

QTEST_GUILESS_MAIN(TestAttachmentPicking)
#include "tst_attachment_picking.moc"
