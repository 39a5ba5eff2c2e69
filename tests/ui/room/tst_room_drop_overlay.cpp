// The room page while files from the system are dragged over it, under both scene graphs: the
// overlay naming the room shows while the drag is over the page (saved and looked at), goes
// when it leaves, and a drop sends the files and takes the overlay away.
#include "room_page_fixture.h"
#include "scene_graph_run.h"

#include "ui/room/room_attachments.h"
#include "ui/style/theme.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roompage;
using vandrel::test::SceneGraphRun;

namespace {

// The positions expected in the test are worked from this size: its middle is (600, 380), and the
// card's height on the page follows from the 760.
const QSize kDropPaneSize(1200, 760);

// A connected room and its page, set up in two steps: the constructor makes the room, open() makes
// the page. view is null until open() has got that far, so a test checks open() before it touches
// view or attachments().
struct DropFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    QTemporaryDir files;
    PageHistoryService history;
    QStringList uploaded;
    std::unique_ptr<PageRoom> room;
    std::unique_ptr<PageView> view;

    DropFixture()
    {
        Log::resetForTesting();
        history.fill(12);
        RoomUploadLegs legs;
        // The lambda is no coroutine itself: it hands this and the name to a static one, whose
        // parameters live in the coroutine's own frame. The running task then needs nothing from
        // the lambda's captures.
        legs.docUpload = [this](QString, QString name, QString, RoomUploadLegs::Progress,
                                std::optional<ImUploadCancelToken>) { return refuse(this, std::move(name)); };
        room = std::make_unique<PageRoom>(history, QStringLiteral("面料采购群"), legs);
    }
    ~DropFixture()
    {
        // The page goes before the room whose controller it shows, and the room goes before its
        // connections are waited for. The remaining events are drained while history and the
        // scoped clock still stand.
        view.reset();
        room.reset();
        for (int connection = 0; connection < history.service.ws.connectionCount(); ++connection)
            (void)history.service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }
    // The co_return after the throw is never reached, but it makes this function a coroutine, so
    // the failure travels in the task to whoever awaits it and does not leave the call itself.
    static QCoro::Task<InlineImageUpload> refuse(DropFixture* self, QString name)
    {
        self->uploaded.append(name);
        throw std::runtime_error("not uploaded here");
        co_return InlineImageUpload{};
    }

    // False when the room does not connect or the page comes up without its state. The window has
    // to be exposed before the test can send it drags and grab its picture.
    [[nodiscard]] bool open()
    {
        room->attachAll();
        if (!waitFor([&] { return room->controller->connected(); }))
            return false;
        view = std::make_unique<PageView>(kDropPaneSize);
        if (!view->state)
            return false;
        view->scene.root()->setProperty("title", QStringLiteral("面料采购群"));
        view->scene.root()->setProperty("offersVoiceMessages", false);
        view->show(room->controller.get());
        return QTest::qWaitForWindowExposed(&view->scene.window());
    }
    RoomAttachments* attachments() const
    {
        return view->scene.root()->property("attachments").value<RoomAttachments*>();
    }
    // Returns the full path, or an empty string when the file cannot be opened. The bytes are
    // flushed as out goes out of scope, so the caller gets the path of a finished file.
    QString file(const QString& name, qint64 size)
    {
        QFile out(files.filePath(name));
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(QByteArray(size, 'x'));
        return out.fileName();
    }
};

} // namespace

class TstRoomDropOverlay : public QObject {
    Q_OBJECT

public:
    static void initMain() { SceneGraphRun::prepare(); }

private Q_SLOTS:
    void theOverlayShowsWhileFilesAreOverThePage();
};

void TstRoomDropOverlay::theOverlayShowsWhileFilesAreOverThePage()
{
    DropFixture f;
    QVERIFY(f.open());
    QQuickWindow& window = f.view->scene.window();
    QQuickItem* overlay = f.view->item(QStringLiteral("desktop-drop-overlay"));
    QVERIFY(overlay);
    QVERIFY(!overlay->isVisible());

    // The drag events keep a pointer to data without owning it, so it has to outlive the last of
    // them, the drop.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(f.file(QStringLiteral("报价单.pdf"), 400)),
                  QUrl::fromLocalFile(f.file(QStringLiteral("样衣尺寸表.xlsx"), 800))});
    const QPoint at(600, 380);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the overlay is checked straight away, with no wait.
    QCoreApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(overlay->isVisible());
    QQuickItem* text = f.view->item(QStringLiteral("desktop-drop-text"));
    QVERIFY(text);
    QCOMPARE(text->property("text").toString(), QStringLiteral("📥 松开发送文件到「面料采购群」"));
    // Inset 10 at the sides, 70 from the top and 200 from the bottom, the card centred.
    QQuickItem* card = f.view->item(QStringLiteral("desktop-drop-card"));
    QVERIFY(card);
    const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    QVERIFY(cardRect.width() <= 360);
    QVERIFY(qAbs(cardRect.center().x() - 600.0) <= 1);
    // 70 + (760 - 270) / 2 is 315, above the pane's own middle of 380 because the bottom inset is
    // the larger one. One pixel either way allows for rounding.
    QVERIFY(qAbs(cardRect.center().y() - (70 + (760 - 270) / 2.0)) <= 1);

    // The composer offers the file picker and the screenshot; its glyphs are drawn before the
    // picture is taken.
    QQuickItem* fileButton = f.view->item(QStringLiteral("composer-file"));
    QQuickItem* screenshotButton = f.view->item(QStringLiteral("composer-screenshot"));
    QVERIFY(fileButton && fileButton->isVisible());
    QVERIFY(screenshotButton && screenshotButton->isVisible());
    QVERIFY(SceneGraphRun::waitForMarks(window, f.view->scene.root(), QStringLiteral("composer-glyph"),
                                        Theme::background()));
    const QString path = SceneGraphRun::screenshotPath(window, QStringLiteral("room-drop-overlay"));
    QVERIFY(!path.isEmpty());
    QVERIFY(window.grabWindow().save(path));

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&window, &leave);
    QVERIFY(!overlay->isVisible());

    // The leave ended the first drag, so the move and the drop need an enter of their own.
    QDragEnterEvent again(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &again);
    QVERIFY(overlay->isVisible());
    QDragMoveEvent move(at + QPoint(20, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    QVERIFY(overlay->isVisible());
    QDropEvent drop(at + QPoint(20, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    QVERIFY(!overlay->isVisible());
    // Both files stand in the room as file messages on their way, in the order they were dropped.
    const auto pendingFiles = [&f]() {
        // Read afresh at each poll, in the order of the controller's rows, so the comparison below
        // checks the order of the files as well as their names.
        QStringList names;
        for (const RoomChatRow& row : f.room->controller->rows()) {
            if (row.filePhase && row.fileMeta)
                names.append(row.fileMeta->name);
        }
        return names;
    };
    QVERIFY(waitFor([&] { return pendingFiles().size() == 2; }));
    QCOMPARE(pendingFiles(), (QStringList{QStringLiteral("报价单.pdf"), QStringLiteral("样衣尺寸表.xlsx")}));
    QVERIFY(f.attachments());
}

QTEST_MAIN(TstRoomDropOverlay)
#include "tst_room_drop_overlay.moc"
