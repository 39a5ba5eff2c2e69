/*
 * Checks how a room page takes attachments in: pasted images and screenshots go into the
 * composer's draft, while dropped files, picked files and voice recordings are uploaded as
 * messages. AttachFixture sets a RoomAttachments over a live room and a composer session, and its
 * open() waits for the connection before it hands the controller to both. AttachUploads notes the
 * name and mime type of an upload and then fails it, so the cases read what was queued from its
 * lists. Work runs in coroutines, so a case awaits the task or waits for a state, and drains
 * events before it claims that nothing happened.
 */
#include "room_page_fixture.h"

#include "base/app_paths.h"
#include "records/im/attachment_rules.h"
#include "state/composer/voice_message_controller.h"
#include "ui/composer/composer_key_event.h"
#include "ui/composer/screen_capturer.h"
#include "ui/room/room_attachments.h"
#include "ui/room/room_composer_session.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;

namespace {

// Encodes a filled image in memory, so the PNG header carries a true width and height. The paste
// case reads them back as a ratio: 80 by 20 gives 4.0 and 30 by 60 gives 0.5.
QByteArray attachPngBytes(int width = 40, int height = 20)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns the path so that a call can stand inside an expression, or an empty string if the file
// cannot be opened. The QFile closes on return, so the caller finds the bytes on the disk.
QString attachWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

// A file of `size` bytes that takes no room on the disk.
QString attachSparse(const QString& path, qint64 size)
{
    QFile file(path);
    // Growing a new file with resize() gives it the full reported size with no bytes written,
    // which keeps the cases with files above 100 MB quick.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return path;
}

// The screenshot service's scripted answer, with the settings it opened.
class AttachScriptedCapturer final : public ImScreenCapturer {
public:
    // The answer runs at each capture and not here, so it can create the screenshot file at the
    // moment the capture is asked for.
    explicit AttachScriptedCapturer(std::function<ImScreenCaptureResult()> answer)
        : m_answer(std::move(answer))
    {
    }
    QCoro::Task<ImScreenCaptureResult> captureRegion() override
    {
        ++captures;
        co_return m_answer();
    }
    QCoro::Task<> openScreenRecordingSettings() override
    {
        ++settingsOpened;
        co_return;
    }
    // Both counters are public because the cases read them through a bare pointer after the
    // capturer has been moved into the attachments.
    int captures = 0;
    int settingsOpened = 0;

private:
    std::function<ImScreenCaptureResult()> m_answer;
};

// A recorder that records at once into the file it is given.
class AttachVoiceRecorder final : public VoiceMessageRecorder {
public:
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<> start(QString file) override
    {
        // The path is kept for the two ways a recording ends: stop() hands it back and leaves the
        // file, cancel() deletes the file.
        path = file;
        // The 256 bytes make the file non-empty, since an empty recording is refused when it is
        // queued.
        attachWrite(file, QByteArray(256, 'a'));
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override { co_return std::optional<QString>(path); }
    QCoro::Task<> cancel() override
    {
        QFile::remove(path);
        co_return;
    }
    QString path;
};

// The uploads the room started, by file name; each fails at once, which leaves its row failed.
struct AttachUploads {
    // Both lists grow together, so the same index in names and mimes belongs to the same upload,
    // in the order the uploads started.
    QStringList names;
    QStringList mimes;

    // The returned functions capture this object, so it must outlive the room that holds them.
    // They are plain lambdas that call static coroutines: parameters are kept in the coroutine's
    // frame, whereas the captures of a coroutine lambda stay in the closure and are lost with it.
    RoomUploadLegs legs()
    {
        RoomUploadLegs legs;
        legs.docUpload = [this](QString, QString name, QString mime, RoomUploadLegs::Progress,
                                std::optional<ImUploadCancelToken>) -> QCoro::Task<InlineImageUpload> {
            return failDoc(this, std::move(name), std::move(mime));
        };
        // Both legs write to the same lists, so a case need not know which of them the room picks
        // for a file.
        legs.mediaUpload = [this](QString, QString name, QString mime, qint64, RoomUploadLegs::Progress,
                                  std::optional<ImUploadCancelToken>) -> QCoro::Task<ImFileUploadResult> {
            return failMedia(this, std::move(name), std::move(mime));
        };
        return legs;
    }
    static QCoro::Task<InlineImageUpload> failDoc(AttachUploads* self, QString name, QString mime)
    {
        self->names.append(name);
        self->mimes.append(mime);
        // Thrown inside the coroutine, the error is stored in the task and reaches whoever awaits
        // it. The co_return below cannot be reached, but it is what makes this function a
        // coroutine; without it the throw would leave the call itself.
        throw std::runtime_error("no upload in this test");
        co_return InlineImageUpload{};
    }
    static QCoro::Task<ImFileUploadResult> failMedia(AttachUploads* self, QString name, QString mime)
    {
        self->names.append(name);
        self->mimes.append(mime);
        throw std::runtime_error("no upload in this test");
        co_return ImFileUploadResult{};
    }
};

// The page's attachments over a live room and its composer session; the draft images and the
// user's files in folders of their own.
struct AttachFixture {
    // Declaration order matters, as members are destroyed in reverse: the clock outlives the scope
    // that installs it, and the uploads outlive the rooms whose legs point at them.
    FakeClock clock;
    ScopedClock scoped{clock};
    QTemporaryDir home;
    // Kept apart from the user's folder so that a file left in here shows something the page
    // failed to delete, while files in the user's folder must survive.
    QTemporaryDir drafts;
    QTemporaryDir user;
    PageHistoryService history;
    AttachUploads uploads;
    std::unique_ptr<PageRoom> room;
    // Filled only by the case that switches rooms; elsewhere it stays null and its reset does
    // nothing.
    std::unique_ptr<PageRoom> otherRoom;
    QStringList composerNotices;
    std::unique_ptr<RoomComposerSession> session;
    std::unique_ptr<RoomAttachments> attachments;
    // The clipboard source reads these two at the time of the paste, so a case may set them after
    // the fixture is built.
    QByteArray clipboardBytes;
    QStringList clipboardPaths;

    AttachFixture()
    {
        Log::resetForTesting();
        AppPaths::setRootOverride(home.path());
        history.fill(3);
        room = std::make_unique<PageRoom>(history, QStringLiteral("面料采购群"), uploads.legs());
        session = std::make_unique<RoomComposerSession>(
            [this](const QString& text) { composerNotices.append(text); }, nullptr);
        attachments = std::make_unique<RoomAttachments>();
        attachments->setComposer(session.get());
        attachments->setDraftImageSettings(
            DraftImageFileSettings{.temporaryDirectory = [this] { return drafts.path(); }});
        attachments->setClipboardSource(RoomClipboardSource{.imageBytes = [this] { return clipboardBytes; },
                                                            .filePaths = [this] { return clipboardPaths; }});
    }
    ~AttachFixture()
    {
        // The attachments point at the session and the controller, and the session points at the
        // controller, so each goes before the thing it uses.
        attachments.reset();
        session.reset();
        room.reset();
        otherRoom.reset();
        // Both rooms connect to the one history service, so the loop waits for every connection it
        // has seen. The result is dropped, so a connection that does not close in time does not
        // fail the case.
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        // Runs in the destructor's body, so the path root no longer points at home by the time
        // that member deletes its directory.
        AppPaths::setRootOverride(QString());
        Log::resetForTesting();
    }

    [[nodiscard]] bool open()
    {
        room->attachAll();
        // The controller is handed on only once connected, because the attachments act only for a
        // live room. A wait that runs out returns false, and the case stops at its QVERIFY.
        if (!waitFor([&] { return room->controller->connected(); }))
            return false;
        session->setController(room->controller.get());
        attachments->setController(room->controller.get());
        return true;
    }

    InlineImageController* input() const { return session->input(); }
    int images() const { return int(input()->attachmentCount()); }
    QStringList draftFiles() const { return QDir(drafts.path()).entryList(QDir::Files); }
    QString userFile(const QString& name, const QByteArray& bytes)
    {
        return attachWrite(user.filePath(name), bytes);
    }

    // Fills the draft with `count` images of its own files.
    void fillDraft(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString path =
                attachWrite(drafts.filePath(QStringLiteral("held-%1.png").arg(i)), attachPngBytes());
            // The stated size of 64 is not the real length of the PNG. The images go straight into
            // the input, past the paste and its limits, so a count of 9 leaves held-0.png to
            // held-8.png in the folder.
            input()->insertAttachmentAtCursor(
                InlineAttachment::of(LocalFile{.path = path,
                                               .name = QStringLiteral("held.png"),
                                               .size = 64,
                                               .mime = QStringLiteral("image/png")}));
        }
    }
    QStringList newDraftFiles() const
    {
        // The negative lookahead keeps names that do not begin with held-, so held-3.png is left
        // out and im-screenshot-1.png stays in.
        return draftFiles().filter(QRegularExpression(QStringLiteral("^(?!held-)")));
    }
};

} // namespace

// QtTest runs each private slot as a case. A slot whose name ends in _data is not run by itself
// but fills the rows for the slot it is named after.
class TstRoomAttachments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pasteTakesAnImageOrLeavesTheTextPaste_data();
    void pasteTakesAnImageOrLeavesTheTextPaste();
    void aPasteWithNineImagesDeletesTheImageAndSaysSo();
    void aPasteThatCouldNotBeStagedSaysSo();
    void pasteKeysGoThroughTheImagePaste();
    void droppedFilesAreQueuedInOrderAndTheOversizedOnesNamed();
    void aDroppedFolderSendsNothing();
    void theDropHoverFollowsTheDragAndNamesTheRoom();
    void screenshotOutcomes_data();
    void screenshotOutcomes();
    void aFinishedRecordingIsQueuedAsAVoiceMessage();
    void aRecordingForAnotherRoomIsDeletedUnsent();
    void badRecordingsAreDeletedWithANotice_data();
    void badRecordingsAreDeletedWithANotice();
    void voiceNoticesAreShownAsTheRoomWordsThem_data();
    void voiceNoticesAreShownAsTheRoomWordsThem();
    void pickedFilesAreQueued();
    void aRecordingEndsWhenTheWindowGoesAway_data();
    void aRecordingEndsWhenTheWindowGoesAway();
};

void TstRoomAttachments::pasteTakesAnImageOrLeavesTheTextPaste_data()
{
    // The clipboard value is a tag that the case turns into bytes or a file. Taken means that no
    // text paste follows, and images is both the count in the draft and the count of files left in
    // the draft folder.
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("mentionPanel");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("notice");

    QTest::newRow("image bytes") << "bytes" << false << true << 1 << "";
    QTest::newRow("only text") << "" << false << false << 0 << "";
    QTest::newRow("an image file copied") << "file" << false << true << 1 << "";
    QTest::newRow("a file that is no image") << "text file" << false << false << 0 << "";
    // An oversized image counts as taken although nothing is added: the user gets the notice and
    // no text paste in its place.
    QTest::newRow("a 150 MB image") << "huge bytes" << false << true << 0 << kImFileTooLargeText;
    QTest::newRow("a 120 MB image file") << "huge file" << false << true << 0 << kImFileTooLargeText;
    // With the mention panel open even image bytes are left to the text paste, and no file is
    // written.
    QTest::newRow("mention panel open") << "bytes" << true << false << 0 << "";
}

void TstRoomAttachments::pasteTakesAnImageOrLeavesTheTextPaste()
{
    QFETCH(QString, clipboard);
    QFETCH(bool, mentionPanel);
    QFETCH(bool, taken);
    QFETCH(int, images);
    QFETCH(QString, notice);

    AttachFixture f;
    QVERIFY(f.open());
    QString source;
    // The oversized bytes and the oversized file hold zeros and no real image, so the size notice
    // they expect does not depend on readable content.
    if (clipboard == QLatin1String("bytes"))
        f.clipboardBytes = attachPngBytes(80, 20);
    else if (clipboard == QLatin1String("huge bytes"))
        f.clipboardBytes = QByteArray(150 * 1024 * 1024, '\0');
    else if (clipboard == QLatin1String("file"))
        source = f.userFile(QStringLiteral("布样.png"), attachPngBytes(30, 60));
    else if (clipboard == QLatin1String("text file"))
        source = f.userFile(QStringLiteral("notes.txt"), "plain words");
    else if (clipboard == QLatin1String("huge file"))
        source = attachSparse(f.user.filePath(QStringLiteral("big.png")), 120LL * 1024 * 1024);
    // The source stays empty for the rows that use bytes or only text, which leaves the clipboard
    // without paths.
    if (!source.isEmpty())
        f.clipboardPaths = {source};
    f.attachments->setMentionPanelOpen(mentionPanel);

    // The spy is connected before the paste, as the signal may already be sent during the call.
    QSignalSpy textPaste(f.attachments.get(), &RoomAttachments::pasteTextRequested);
    f.attachments->paste();
    // The busy flag only tells that the paste has ended. Draining events afterwards delivers
    // whatever is still queued, so a count of 0 means that no text paste is on its way.
    QVERIFY(waitFor([&] { return !f.attachments->pasteBusy(); }));
    drainEvents();

    QCOMPARE(textPaste.count(), taken ? 0 : 1);
    QCOMPARE(f.images(), images);
    QCOMPARE(f.attachments->notice(), notice);
    // Only what went into the draft stays on the disk, as a file of the application's own.
    QCOMPARE(f.draftFiles().size(), images);
    if (images == 1) {
        const InlineAttachment& attachment = f.input()->attachments().front();
        // The draft holds a copy the application owns and may delete. For a copied file this must
        // not be the user's own, which has to exist still after the paste.
        QVERIFY(attachment.file.ownedSource);
        QVERIFY(attachment.file.path.startsWith(f.drafts.path()));
        QVERIFY(source.isEmpty() || QFile::exists(source));
        // The thumbnail's shape comes from the image's header.
        QCOMPARE(attachment.aspectRatio, clipboard == QLatin1String("file") ? 0.5 : 4.0);
    }
}

void TstRoomAttachments::aPasteWithNineImagesDeletesTheImageAndSaysSo()
{
    AttachFixture f;
    QVERIFY(f.open());
    f.fillDraft(9);
    f.clipboardBytes = attachPngBytes();

    // The result is true although the tenth image is refused: the keystroke was for an image, so
    // it must not turn into a text paste.
    QVERIFY(awaitTask(f.attachments->handlePasteIntent()));
    QCOMPARE(f.images(), 9);
    QCOMPARE(f.attachments->notice(), RoomAttachments::kFullNotice);
    // A full draft is an ordinary notice, unlike a paste that failed, which is marked as an error.
    QVERIFY(!f.attachments->noticeError());
    // The nine held files are meant to stay, so only other files count as left behind.
    QVERIFY2(f.newDraftFiles().isEmpty(), qPrintable(f.newDraftFiles().join(u',')));
}

void TstRoomAttachments::aPasteThatCouldNotBeStagedSaysSo()
{
    // A page without its composer cannot take the image: the paste is still not a text paste,
    // so it must say that the image did not arrive rather than swallow the keystroke.
    AttachFixture f;
    QVERIFY(f.open());
    f.attachments->setComposer(nullptr);
    f.clipboardBytes = attachPngBytes();

    QVERIFY(awaitTask(f.attachments->handlePasteIntent()));
    QCOMPARE(f.attachments->notice(), RoomAttachments::kPasteFailedNotice);
    QVERIFY(f.attachments->noticeError());
    QVERIFY(f.draftFiles().isEmpty());
    // The flag has to drop on the failing path too, since the cases take it as the sign that a
    // paste is over.
    QVERIFY(!f.attachments->pasteBusy());
}

void TstRoomAttachments::pasteKeysGoThroughTheImagePaste()
{
    AttachFixture f;
    QVERIFY(f.open());
    f.clipboardBytes = attachPngBytes();
    struct Key {
        int key;
        int modifiers;
        bool taken;
    };
    // Ctrl+V and Shift+Insert paste, while an added Shift or a missing Ctrl leaves the key alone.
    // The pasted images add up over the loop, so the expected count runs 1, 2, 2, 2.
    const QList<Key> keys{{Qt::Key_V, Qt::ControlModifier, true},
                          {Qt::Key_Insert, Qt::ShiftModifier, true},
                          {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, false},
                          {Qt::Key_V, Qt::NoModifier, false}};
    int expected = 0;
    for (const Key& key : keys) {
        ComposerKeyEvent event(key.key, key.modifiers, QString(), QStringLiteral("down"));
        QCOMPARE(f.attachments->keyPreview(&event), key.taken);
        // A key that is not taken must also stay unaccepted, so that it can still be handled as
        // ordinary input.
        QCOMPARE(event.accepted(), key.taken);
        expected += key.taken ? 1 : 0;
        // Waits for the paste to finish before the next key, so that one key's image is not
        // counted for another.
        QVERIFY(waitFor([&] { return !f.attachments->pasteBusy() && f.images() == expected; }));
    }
    // Only the press pastes. If the release were taken as well, one keystroke would add the image
    // twice.
    ComposerKeyEvent release(Qt::Key_V, Qt::ControlModifier, QString(), QStringLiteral("up"));
    QVERIFY(!f.attachments->keyPreview(&release));
}

void TstRoomAttachments::droppedFilesAreQueuedInOrderAndTheOversizedOnesNamed()
{
    AttachFixture f;
    QVERIFY(f.open());
    const QString first = f.userFile(QStringLiteral("报价单.pdf"), QByteArray(300, 'p'));
    const QString big = attachSparse(f.user.filePath(QStringLiteral("样衣.mov")), 120LL * 1024 * 1024);
    const QString second = f.userFile(QStringLiteral("photo.PNG"), attachPngBytes());
    QVERIFY(QDir(f.user.path()).mkdir(QStringLiteral("folder")));
    // Six entries give two uploads: the oversized film, the folder, the missing file and the
    // remote address drop out, and the other two keep their order. Only the film leads to a
    // notice.
    const QList<QUrl> urls{QUrl::fromLocalFile(first),
                           QUrl::fromLocalFile(big),
                           QUrl::fromLocalFile(f.user.filePath(QStringLiteral("folder"))),
                           QUrl::fromLocalFile(f.user.filePath(QStringLiteral("gone.txt"))),
                           QUrl(QStringLiteral("https://example.com/remote.txt")),
                           QUrl::fromLocalFile(second)};

    // Starts the hover as a real drag would, so the check after the drop shows that handleDrop()
    // ends it.
    f.attachments->dragEntered();
    awaitTask(f.attachments->handleDrop(urls));
    QVERIFY(!f.attachments->dropHover());
    // The uploads may start after handleDrop() has finished, so the case waits for both before it
    // compares the order.
    QVERIFY(waitFor([&] { return f.uploads.names.size() == 2; }));
    QCOMPARE(f.uploads.names, (QStringList{QStringLiteral("报价单.pdf"), QStringLiteral("photo.PNG")}));
    QCOMPARE(f.uploads.mimes.first(), QStringLiteral("application/pdf"));
    QCOMPARE(f.attachments->notice(), kImFileTooLargeText);
    // Dropped images are file messages, never inline images; the user's files stay.
    QCOMPARE(f.images(), 0);
    QVERIFY(QFile::exists(first) && QFile::exists(second));
}

void TstRoomAttachments::aDroppedFolderSendsNothing()
{
    AttachFixture f;
    QVERIFY(f.open());
    QVERIFY(QDir(f.user.path()).mkdir(QStringLiteral("only")));
    awaitTask(f.attachments->handleDrop({QUrl::fromLocalFile(f.user.filePath(QStringLiteral("only")))}));
    // Gives an upload the chance to start, so that the empty list means none was queued. A folder
    // is skipped without a word, unlike an oversized file.
    drainEvents();
    QVERIFY(f.uploads.names.isEmpty());
    QCOMPARE(f.attachments->notice(), QString());
}

void TstRoomAttachments::theDropHoverFollowsTheDragAndNamesTheRoom()
{
    RoomAttachments attachments;
    // The spy listens from the start, so the count of 2 further down also shows that the title
    // changes send no signal.
    QSignalSpy changes(&attachments, &RoomAttachments::stateChanged);
    QCOMPARE(attachments.dropTitle(), RoomAttachments::kDefaultDropTitle);
    // Blanks around the title are trimmed, and a title of nothing but blanks falls back to the
    // default.
    attachments.setTitle(QStringLiteral("  面料采购群 "));
    QCOMPARE(attachments.dropTitle(), QStringLiteral("面料采购群"));
    attachments.setTitle(QStringLiteral("   "));
    QCOMPARE(attachments.dropTitle(), RoomAttachments::kDefaultDropTitle);

    attachments.dragEntered();
    // Entering twice is one change: of the three drag calls only the first entry and the exit
    // alter the hover, which gives the two signals.
    attachments.dragEntered();
    QVERIFY(attachments.dropHover());
    attachments.dragExited();
    QVERIFY(!attachments.dropHover());
    QCOMPARE(changes.count(), 2);
    // Without a live room a drop only ends the hover.
    attachments.dragEntered();
    // No controller was set on this object, so the URL goes nowhere, but the hover must still end
    // or the page would keep showing it.
    awaitTask(attachments.handleDrop({QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))}));
    QVERIFY(!attachments.dropHover());
}

void TstRoomAttachments::screenshotOutcomes_data()
{
    // The status travels as an int and is cast back to the enum in the scripted answer. Images is
    // the number in the draft afterwards, with the held ones included.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("heldImages");
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("settingsOpened");

    QTest::newRow("captured") << int(ImScreenCaptureStatus::captured) << 0 << 1 << "" << false << 0;
    // The capture succeeds but the draft has no place for a tenth image, so the count stays at 9
    // and the file is deleted.
    QTest::newRow("captured, nine held")
        << int(ImScreenCaptureStatus::captured) << 9 << 9 << RoomAttachments::kFullNotice << false << 0;
    QTest::newRow("cancelled") << int(ImScreenCaptureStatus::cancelled) << 0 << 0 << "" << false << 0;
    // The only outcome that opens the system's recording settings, and it does so once. A
    // cancelled capture shows nothing at all, since the user ended it.
    QTest::newRow("permission denied") << int(ImScreenCaptureStatus::permissionDenied) << 0 << 0
                                       << kScreenCapturePermissionNotice << true << 1;
    QTest::newRow("failed") << int(ImScreenCaptureStatus::failed) << 0 << 0 << kScreenCaptureFailedNotice
                            << true << 0;
}

void TstRoomAttachments::screenshotOutcomes()
{
    QFETCH(int, status);
    QFETCH(int, heldImages);
    QFETCH(int, images);
    QFETCH(QString, notice);
    QFETCH(bool, error);
    QFETCH(int, settingsOpened);

    AttachFixture f;
    QVERIFY(f.open());
    f.fillDraft(heldImages);
    const QString shot = f.drafts.filePath(QStringLiteral("im-screenshot-1.png"));
    // Captures the case's locals by reference, which holds because the capture is awaited before
    // they go. The file is written only for a captured status, so for the other rows the path does
    // not exist.
    auto capturer = std::make_unique<AttachScriptedCapturer>([&]() {
        ImScreenCaptureResult result{.status = ImScreenCaptureStatus(status)};
        // The result is marked as owned by the application, because the full draft expects the
        // screenshot to be deleted and not merely left out.
        if (result.status == ImScreenCaptureStatus::captured)
            result.file = LocalFile{.path = attachWrite(shot, attachPngBytes(50, 50)),
                                    .name = QStringLiteral("截图-1.png"),
                                    .size = 100,
                                    .mime = QStringLiteral("image/png"),
                                    .ownedSource = true};
        return result;
    });
    // Taken before the move, as the attachments own the capturer from then on. The pointer holds
    // as long as they keep it.
    AttachScriptedCapturer* script = capturer.get();
    f.attachments->setScreenCapturer(std::move(capturer));

    awaitTask(f.attachments->captureDesktopScreenshot());
    QCOMPARE(script->captures, 1);
    QVERIFY(!f.attachments->capturing());
    QCOMPARE(f.images(), images);
    QCOMPARE(f.attachments->notice(), notice);
    QCOMPARE(f.attachments->noticeError(), error);
    QCOMPARE(script->settingsOpened, settingsOpened);
    // The capture stays only when it went into the draft.
    QCOMPARE(QFile::exists(shot), images > heldImages);

    // A room that is not live takes no screenshot.
    f.attachments->setController(nullptr);
    awaitTask(f.attachments->captureDesktopScreenshot());
    QCOMPARE(script->captures, 1);
}

void TstRoomAttachments::aFinishedRecordingIsQueuedAsAVoiceMessage()
{
    AttachFixture f;
    QVERIFY(f.open());
    // The scripted recorder writes into the draft folder, so no microphone is needed and leftovers
    // can be seen there.
    f.attachments->setVoiceRecorder(std::make_unique<VoiceMessageController>(
        std::make_unique<AttachVoiceRecorder>(), [&] { return f.drafts.path(); }));
    VoiceMessageController* recorder = f.attachments->voiceRecorder();
    QVERIFY(awaitTask(recorder->start()));
    // The room is noted when the recording starts, not when it is handed over. It decides later
    // whether a recording still belongs to the room on the page.
    QCOMPARE(f.attachments->recordingRoom(), f.room->controller.get());
    // Lets 2.5 s pass between start and stop on the fake clock, without real waiting.
    f.clock.advance(std::chrono::milliseconds(2500));
    const std::optional<VoiceMessageRecording> recording = awaitTask(recorder->stop());
    QVERIFY(recording);
    f.attachments->queueVoiceRecording(recording->path, recording->durationMs);
    QVERIFY(waitFor([&] { return f.uploads.names.size() == 1; }));
    QVERIFY(f.uploads.names.first().endsWith(QLatin1String(".m4a")));
    QCOMPARE(f.uploads.mimes.first(), QStringLiteral("audio/mp4"));
    // Queuing uses the noted room up, so one started recording can be handed over only once.
    QCOMPARE(f.attachments->recordingRoom(), nullptr);
    QCOMPARE(f.attachments->notice(), QString());
}

void TstRoomAttachments::aRecordingForAnotherRoomIsDeletedUnsent()
{
    AttachFixture f;
    QVERIFY(f.open());
    f.attachments->setVoiceRecorder(std::make_unique<VoiceMessageController>(
        std::make_unique<AttachVoiceRecorder>(), [&] { return f.drafts.path(); }));
    VoiceMessageController* recorder = f.attachments->voiceRecorder();
    QVERIFY(awaitTask(recorder->start()));

    // The page turns to another room: the recording is cancelled and a hand-off that still
    // arrives for the first room is deleted.
    f.otherRoom = std::make_unique<PageRoom>(f.history, QStringLiteral("另一个群"), f.uploads.legs());
    // Changing the room starts the cancellation, which finishes in its own time, hence the wait
    // for the recorder. The second room shares the upload lists, so an upload sent to either room
    // would be seen.
    f.attachments->setController(f.otherRoom->controller.get());
    QVERIFY(waitFor([&] { return !recorder->isRecording(); }));
    // The name, the size and the 3000 ms are all acceptable, so the change of room is the only
    // reason to refuse this file.
    const QString late =
        attachWrite(f.drafts.filePath(QStringLiteral("voice-late.m4a")), QByteArray(512, 'v'));
    f.attachments->queueVoiceRecording(late, 3000);
    drainEvents();
    QVERIFY(!QFile::exists(late));
    QVERIFY(f.uploads.names.isEmpty());
    // The user left the room on purpose, so the deletion passes without a notice.
    QCOMPARE(f.attachments->notice(), QString());

    // Nor is a recording queued that no recording of this page started.
    const QString stray =
        attachWrite(f.drafts.filePath(QStringLiteral("voice-stray.m4a")), QByteArray(512, 'v'));
    f.attachments->queueVoiceRecording(stray, 3000);
    QVERIFY(!QFile::exists(stray));
}

void TstRoomAttachments::badRecordingsAreDeletedWithANotice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<bool>("queued");

    QTest::newRow("good") << "voice-1.m4a" << 400 << qint64(1200) << true;
    // Tests two limits at once: the extension is compared without regard to case, and exactly
    // 60000 ms still passes, while the last row fails at 60001.
    QTest::newRow("upper-case extension") << "voice-1.M4A" << 400 << qint64(60000) << true;
    // From here each row breaks a single condition, so a failing row points to the check that is
    // wrong.
    QTest::newRow("not m4a") << "voice-1.wav" << 400 << qint64(1200) << false;
    QTest::newRow("empty") << "voice-1.m4a" << 0 << qint64(1200) << false;
    QTest::newRow("no length") << "voice-1.m4a" << 400 << qint64(0) << false;
    QTest::newRow("too long") << "voice-1.m4a" << 400 << qint64(60001) << false;
}

void TstRoomAttachments::badRecordingsAreDeletedWithANotice()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(qint64, durationMs);
    QFETCH(bool, queued);

    AttachFixture f;
    QVERIFY(f.open());
    f.attachments->setVoiceRecorder(std::make_unique<VoiceMessageController>(
        std::make_unique<AttachVoiceRecorder>(), [&] { return f.drafts.path(); }));
    // A recording has to be running, because that is what notes the room. Without it even the good
    // rows would be deleted as strays and the notice would not appear.
    QVERIFY(awaitTask(f.attachments->voiceRecorder()->start()));

    // This file stands for the finished recording. The one the recorder writes is separate, so the
    // row alone sets the name and size under test.
    const QString path = attachWrite(f.drafts.filePath(name), QByteArray(size, 'v'));
    f.attachments->queueVoiceRecording(path, durationMs);
    if (queued) {
        QVERIFY(waitFor([&] { return f.uploads.names.size() == 1; }));
        QCOMPARE(f.attachments->notice(), QString());
    } else {
        drainEvents();
        QVERIFY(f.uploads.names.isEmpty());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(f.attachments->notice(), RoomAttachments::kVoiceFailedNotice);
        QVERIFY(f.attachments->noticeError());
    }
    // Ends the recording begun above, which was never stopped, before the fixture takes its parts
    // down.
    awaitTask(f.attachments->voiceRecorder()->cancel());
}

void TstRoomAttachments::voiceNoticesAreShownAsTheRoomWordsThem_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");

    // Only the permission and the too short notices pass through unchanged, as they tell the user
    // what to do. A failed start and unknown text become the room's general failure notice.
    QTest::newRow("permission") << VoiceMessageController::kPermissionNotice
                                << VoiceMessageController::kPermissionNotice;
    QTest::newRow("too short") << VoiceMessageController::kTooShortNotice
                               << VoiceMessageController::kTooShortNotice;
    QTest::newRow("start failed") << VoiceMessageController::kStartFailedNotice
                                  << RoomAttachments::kVoiceFailedNotice;
    QTest::newRow("anything else") << "boom" << RoomAttachments::kVoiceFailedNotice;
}

void TstRoomAttachments::voiceNoticesAreShownAsTheRoomWordsThem()
{
    QFETCH(QString, given);
    QFETCH(QString, shown);
    RoomAttachments attachments;
    attachments.showVoiceNotice(given);
    QCOMPARE(attachments.notice(), shown);
    QVERIFY(attachments.noticeError());
    // Nothing shows once the page went.
    attachments.dispose();
    // The first notice must be gone as well, since the compare sees whatever is left from before
    // dispose().
    attachments.showVoiceNotice(given);
    QCOMPARE(attachments.notice(), QString());
}

void TstRoomAttachments::pickedFilesAreQueued()
{
    AttachFixture f;
    QVERIFY(f.open());
    const QString picked = f.userFile(QStringLiteral("合同.docx"), QByteArray(900, 'd'));
    const QString big = attachSparse(f.user.filePath(QStringLiteral("huge.zip")), 110LL * 1024 * 1024);
    int opened = 0;
    // The panel is a coroutine lambda that works on references to the case's locals. They outlive
    // it here because the pick is awaited inside the case.
    f.attachments->setFilePanel([&]() -> QCoro::Task<QList<ImPickedEntry>> {
        ++opened;
        co_return QList<ImPickedEntry>{{.path = picked}, {.path = big}};
    });
    awaitTask(f.attachments->pickDesktopFiles());
    QCOMPARE(opened, 1);
    // One oversized entry does not hold up the rest: the document is uploaded and the notice
    // speaks for the 110 MB file.
    QVERIFY(waitFor([&] { return f.uploads.names.size() == 1; }));
    QCOMPARE(f.uploads.names.first(), QStringLiteral("合同.docx"));
    QCOMPARE(f.attachments->notice(), kImFileTooLargeText);
}

void TstRoomAttachments::aRecordingEndsWhenTheWindowGoesAway_data()
{
    QTest::addColumn<bool>("applicationActive");
    QTest::addColumn<bool>("windowVisible");
    // Either flag going false is enough to end the recording, so the rows cover each alone and
    // both together.
    QTest::newRow("closed to the tray or minimised") << true << false;
    QTest::newRow("another program in front") << false << true;
    QTest::newRow("hidden while another program is in front") << false << false;
}

// The page as the messages pane shows it, its lifecycle following the window: a recording
// started with the microphone button ends with the window, its file deleted, and the 60 s
// limit has nothing left to send.
void TstRoomAttachments::aRecordingEndsWhenTheWindowGoesAway()
{
    QFETCH(bool, applicationActive);
    QFETCH(bool, windowVisible);
    AttachFixture f;
    // The fixture's open() is not used, because the page builds its own attachments. From the
    // fixture come only the room, the clock, the draft folder and the upload lists.
    f.room->attachAll();
    PageWindowActivity activity;
    // The activity, the adapter and the view are declared in the order they depend on each other,
    // so the view goes first and the fixture's room last.
    AppLifecycleAdapter lifecycle(&activity);
    PageView view;
    QVERIFY(view.state);
    // Set before show(), so that the page follows the window from the start. The cast makes the
    // variant hold a plain QObject pointer, which a property of the scene can take.
    view.scene.root()->setProperty("lifecycle", QVariant::fromValue(static_cast<QObject*>(&lifecycle)));
    view.show(f.room->controller.get());
    auto* attachments = view.scene.root()->property("attachments").value<RoomAttachments*>();
    QVERIFY(attachments);
    // Replaces the page's recorder before the button is pressed, so the click reaches the scripted
    // one.
    attachments->setVoiceRecorder(std::make_unique<VoiceMessageController>(
        std::make_unique<AttachVoiceRecorder>(), [&] { return f.drafts.path(); }));
    VoiceMessageController* recorder = attachments->voiceRecorder();
    QVERIFY(waitFor([&] { return f.room->controller->connected(); }));
    // A click on a button that is hidden or still disabled would be lost, so the case waits until
    // it can be pressed.
    QVERIFY(waitFor([&] {
        QQuickItem* mic = view.item(QStringLiteral("composer-mic"));
        return mic && mic->isVisible() && mic->isEnabled();
    }));

    view.click(QStringLiteral("composer-mic"));
    QVERIFY(waitFor([&] { return recorder->isRecording(); }));
    QVERIFY(
        waitFor([&] { return PageView::visibleItem(view.scene.root(), "desktop-voice-recording-toolbar"); }));
    // The draft folder was empty until now, so its one file must be the recording, and its name
    // can be read from there.
    QCOMPARE(f.draftFiles().size(), 1);
    const QString recording = f.drafts.filePath(f.draftFiles().first());
    // Another case queues a recording of 2.5 s with success, so these 3 s are enough and the file
    // cannot go missing for being too short.
    f.clock.advance(std::chrono::milliseconds(3000));

    // The page is told of the window only through the activity; nothing calls the recorder
    // directly, so the stop has to come by way of the lifecycle.
    activity.set(applicationActive, windowVisible);
    QVERIFY(waitFor([&] { return !recorder->isRecording(); }));
    QVERIFY(!QFile::exists(recording));
    QVERIFY(f.draftFiles().isEmpty());
    // Long past the limit that would have stopped and sent it.
    f.clock.advance(std::chrono::seconds(65));
    // The clock now stands 68 s after the start, past the 60 s limit, so a timer left over from
    // the recording would act here and show up in the upload list.
    drainEvents();
    QVERIFY(f.uploads.names.isEmpty());
    QVERIFY(!PageView::visibleItem(view.scene.root(), "desktop-voice-recording-toolbar"));
    QCOMPARE(attachments->notice(), QString());
}

QTEST_MAIN(TstRoomAttachments)
#include "tst_room_attachments.moc"
