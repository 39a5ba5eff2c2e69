// Changing and resetting an agent's avatar in a room after its profile card answered: the
// picked file's checks (type, the 5 MiB bound), the chooser's failures, the confirmation, and
// what reaches the loopback IM service.
#include "../../state/room/room_commands_test_support.h"
#include "ui/room/room_member_profile_card.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

const QString kAvatarSetPath = QStringLiteral("/agent.room.avatar.set");
// One answer serves both changing and resetting. Its profile_version 2 is one above the
// expected_version 1 that change() looks for in the request.
const Json kAvatarSetAnswer{{"room_id", "r1"},     {"agent_id", "x"},      {"effective_avatar_url", nullptr},
                            {"customized", false}, {"profile_version", 2}, {"system_room_seq", 14},
                            {"replayed", false}};
const Json kAvatarRoomMembers = Json::array({cmdsListed("staff:me"), cmdsListed("agent:x", "agent", 4)});

// Holds one "path|name|mime" line for each upload. It is shared between the fixture and the upload
// coroutine, so either may go first.
struct AvatarUploadScript {
    QStringList calls;
};

// A free coroutine with by-value parameters: they are copied into its frame and stay valid across
// a suspension, which a reference or the captures of a coroutine lambda would not ensure.
QCoro::Task<InlineImageUpload> avatarChangeUpload(std::shared_ptr<AvatarUploadScript> script, QString path,
                                                  QString name, QString mime)
{
    script->calls.append(path + QLatin1Char('|') + name + QLatin1Char('|') + mime);
    co_return InlineImageUpload{QStringLiteral("doc-1"), QStringLiteral("https://docs.example/avatar.png")};
}

// The throw happens inside the coroutine, so a failing chooser is met when its task is awaited,
// not when filePanel is called.
QCoro::Task<QList<ImPickedEntry>> avatarPanelAnswer(QList<ImPickedEntry> entries, bool fails)
{
    if (fails)
        throw std::runtime_error("no portal");
    co_return entries;
}

QCoro::Task<bool> avatarConfirmAnswer(bool yes) { co_return yes; }

// A room with the staff member and agent:x, plus what the avatar flow shows its user. The
// callbacks made by screen() point back into this object, so it must stay in place and alive until
// the awaited task has ended.
struct AvatarRoom {
    CmdsRoomFixture f;
    std::shared_ptr<AvatarUploadScript> uploads = std::make_shared<AvatarUploadScript>();
    // The full history of errors. clearError leaves it alone, so a test can still see a message
    // that was taken down later.
    QStringList errors;
    // What the page's error notice shows now.
    QString shownError;
    // Read when the flow asks, not when the screen is made; false plays a page that is no longer
    // there.
    bool shown = true;

    AvatarRoom()
    {
        // The lambda takes its own shared pointer instead of this, so the record lives as long as
        // the upload function does.
        const auto script = uploads;
        f.uploads.docUpload = [script](QString path, QString name, QString mime, RoomUploadLegs::Progress,
                                       std::optional<ImUploadCancelToken>) {
            return avatarChangeUpload(script, std::move(path), std::move(name), std::move(mime));
        };
        f.open(Json::array(), kAvatarRoomMembers);
    }

    // Builds the entry from the room's current member list. If agent:x is not listed, the result
    // is a default entry and nothing fails here.
    RoomRosterMember agentEntry() const
    {
        for (const ImMember& member : f.room->members()) {
            if (member.principal == QLatin1String("agent:x"))
                return RoomRosterMember::fromMemberList(member);
        }
        return {};
    }

    // Plays the page for one attempt: the picked files, the chooser's failure and the answer to
    // the confirmation are fixed by value, while shown and the error notice work on this room.
    // With the defaults the chooser succeeds and the reset is confirmed.
    RoomAgentAvatarScreen screen(QList<ImPickedEntry> picked, bool panelFails = false, bool confirm = true)
    {
        RoomAgentAvatarScreen screen;
        screen.desktop = true;
        screen.filePanel = [picked, panelFails] { return avatarPanelAnswer(picked, panelFails); };
        screen.shown = [this] { return shown; };
        screen.showError = [this](const QString& text) {
            errors.append(text);
            shownError = text;
        };
        screen.clearError = [this] { shownError.clear(); };
        screen.confirmRestore = [confirm] { return avatarConfirmAnswer(confirm); };
        return screen;
    }
};

} // namespace

class TestRoomAgentAvatarChange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void change_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("panelFails");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("sent");

        // The bound is inclusive: 5 × 1024 × 1024 = 5242880 bytes are still sent, and 5242881 in
        // the next row are refused.
        QTest::newRow("exactly 5 MiB")
            << QStringLiteral("/tmp/face.png") << qint64(5242880) << false << QString() << true;
        QTest::newRow("one byte more") << QStringLiteral("/tmp/face.png") << qint64(5242881) << false
                                       << QStringLiteral("图片过大（>5MB），请换一张") << false;
        // At 100 bytes the size is no obstacle, so the type alone causes this refusal.
        QTest::newRow("a PDF") << QStringLiteral("/tmp/price.pdf") << qint64(100) << false
                               << QStringLiteral("请选择图片文件") << false;
        // An empty path becomes an empty list of picks, as when the chooser is closed without a
        // choice: no error and no request.
        QTest::newRow("nothing chosen") << QString() << qint64(0) << false << QString() << false;
        // The file itself would pass both checks, so the error can come from nothing but the
        // chooser.
        QTest::newRow("the chooser fails") << QStringLiteral("/tmp/face.png") << qint64(1) << true
                                           << QStringLiteral("无法打开系统文件选择器，请重试") << false;
    }

    void change()
    {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(bool, panelFails);
        QFETCH(QString, error);
        QFETCH(bool, sent);
        AvatarRoom room;
        // Queued for each row, including those that must send nothing; the count of posts below
        // tells them apart.
        room.f.service.enqueuePost(kAvatarSetPath, kAvatarSetAnswer);
        const QList<ImPickedEntry> picked =
            path.isEmpty() ? QList<ImPickedEntry>{} : QList<ImPickedEntry>{ImPickedEntry{path, size}};
        awaitTask(changeRoomAgentAvatar(QPointer<RoomChatController>(room.f.room.get()), room.agentEntry(),
                                        room.screen(picked, panelFails)));
        QCOMPARE(room.errors, error.isEmpty() ? QStringList{} : QStringList{error});
        QCOMPARE(room.f.posted(kAvatarSetPath), sent ? 1 : 0);
        // The upload is counted as well as the post, because a refused file must not be uploaded
        // either.
        QCOMPARE(room.uploads->calls.size(), sent ? 1 : 0);
        if (sent) {
            const Json body = room.f.service.postedTo(kAvatarSetPath).first();
            QCOMPARE(body.at("mode").get<std::string>(), std::string("custom"));
            // The request carries the bare id "x", without the "agent:" prefix of the member's
            // principal.
            QCOMPARE(body.at("agent_id").get<std::string>(), std::string("x"));
            QCOMPARE(body.at("expected_version").get<qint64>(), 1);
            // The test supplies just a path and a size; the name face.png and the type image/png
            // are worked out by the code under test.
            QCOMPARE(room.uploads->calls.first(), QStringLiteral("/tmp/face.png|face.png|image/png"));
        }
    }

    void aRoomThatWentAwayMeanwhileGetsNothing()
    {
        AvatarRoom room;
        // Set before the attempt starts. The file is a valid one, so the page being gone is what
        // holds back both the request and any message.
        room.shown = false;
        awaitTask(changeRoomAgentAvatar(QPointer<RoomChatController>(room.f.room.get()), room.agentEntry(),
                                        room.screen({ImPickedEntry{QStringLiteral("/tmp/face.png"), 10}})));
        QCOMPARE(room.f.posted(kAvatarSetPath), 0);
        QVERIFY(room.errors.isEmpty());
    }

    void aRefusedChangeShowsItsFailure()
    {
        AvatarRoom room;
        // The service answers 409 with version_conflict; the person sees the general failure text,
        // not that code.
        room.f.service.enqueueRefusal("POST", kAvatarSetPath, 409, QStringLiteral("version_conflict"));
        awaitTask(changeRoomAgentAvatar(QPointer<RoomChatController>(room.f.room.get()), room.agentEntry(),
                                        room.screen({ImPickedEntry{QStringLiteral("/tmp/face.jpg"), 10}})));
        QCOMPARE(room.errors, QStringList{QStringLiteral("头像设置失败，请重试")});
    }

    // An error still shown from an earlier attempt goes once another attempt is made, so it
    // does not stand beside the avatar that did change.
    void aLaterAttemptTakesDownTheEarlierError_data()
    {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("shown");
        QTest::newRow("changed") << false << false << QString();
        QTest::newRow("reset") << true << false << QString();
        QTest::newRow("changed, refused again") << false << true << QStringLiteral("头像设置失败，请重试");
        // The reset has a failure text of its own, so this row shows that the second attempt's
        // message has replaced the first one's.
        QTest::newRow("reset, refused") << true << true << QStringLiteral("恢复默认头像失败，请重试");
    }

    void aLaterAttemptTakesDownTheEarlierError()
    {
        QFETCH(bool, restore);
        QFETCH(bool, refused);
        QFETCH(QString, shown);
        AvatarRoom room;
        // The first attempt is always refused, which leaves an error standing for the second one
        // to deal with.
        room.f.service.enqueueRefusal("POST", kAvatarSetPath, 409, QStringLiteral("version_conflict"));
        const QPointer<RoomChatController> controller(room.f.room.get());
        awaitTask(changeRoomAgentAvatar(controller, room.agentEntry(),
                                        room.screen({ImPickedEntry{QStringLiteral("/tmp/face.jpg"), 10}})));
        // Makes sure there is an error to take down; without it an empty notice at the end would
        // prove nothing.
        QCOMPARE(room.shownError, QStringLiteral("头像设置失败，请重试"));

        // The second answer is queued after the first attempt has used up its refusal.
        if (refused)
            room.f.service.enqueueRefusal("POST", kAvatarSetPath, 409, QStringLiteral("version_conflict"));
        else
            room.f.service.enqueuePost(kAvatarSetPath, kAvatarSetAnswer);
        if (restore)
            awaitTask(restoreRoomAgentAvatar(controller, room.agentEntry(), room.screen({})));
        else
            awaitTask(
                changeRoomAgentAvatar(controller, room.agentEntry(),
                                      room.screen({ImPickedEntry{QStringLiteral("/tmp/face.png"), 10}})));
        QCOMPARE(room.f.posted(kAvatarSetPath), 2);
        // Compares the notice as it stands now, since errors would still hold the first attempt's
        // message.
        QCOMPARE(room.shownError, shown);
    }

    void reset_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("posts");
        QTest::addColumn<QStringList>("errors");

        QTest::newRow("confirmed") << true << false << 1 << QStringList{};
        // Declining the confirmation is not a failure: nothing is posted and no error appears.
        QTest::newRow("cancelled") << false << false << 0 << QStringList{};
        QTest::newRow("refused") << true << true << 1
                                 << QStringList{QStringLiteral("恢复默认头像失败，请重试")};
    }

    void reset()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, refused);
        QFETCH(int, posts);
        QFETCH(QStringList, errors);
        AvatarRoom room;
        if (refused)
            room.f.service.enqueueRefusal("POST", kAvatarSetPath, 409, QStringLiteral("version_conflict"));
        else
            room.f.service.enqueuePost(kAvatarSetPath, kAvatarSetAnswer);
        // The list of picks is empty because a reset takes no file; the last argument is the
        // answer to the confirmation.
        awaitTask(restoreRoomAgentAvatar(QPointer<RoomChatController>(room.f.room.get()), room.agentEntry(),
                                         room.screen({}, false, confirm)));
        QCOMPARE(room.f.posted(kAvatarSetPath), posts);
        QCOMPARE(room.errors, errors);
        // The cancelled row has no request, and first() must not be called on an empty list.
        if (posts > 0)
            QCOMPARE(room.f.service.postedTo(kAvatarSetPath).first().at("mode").get<std::string>(),
                     std::string("default"));
        // A reset posts the mode "default" and never goes through the upload, whether it succeeds,
        // is refused or is cancelled.
        QVERIFY(room.uploads->calls.isEmpty());
    }

    void anEntryWithoutAnAgentIdDoesNothing()
    {
        AvatarRoom room;
        RoomRosterMember entry = room.agentEntry();
        // The profile version is what is taken away; the rest of the entry stays as listed.
        // Without it neither call may post.
        entry.agentProfileVersion.reset();
        awaitTask(changeRoomAgentAvatar(QPointer<RoomChatController>(room.f.room.get()), entry,
                                        room.screen({ImPickedEntry{QStringLiteral("/tmp/face.png"), 10}})));
        // The confirmation defaults to yes here, so the missing version is what stops the reset.
        awaitTask(
            restoreRoomAgentAvatar(QPointer<RoomChatController>(room.f.room.get()), entry, room.screen({})));
        QCOMPARE(room.f.posted(kAvatarSetPath), 0);
    }
};

// Runs without a GUI application: the chooser, the confirmation and the error notice are all
// callbacks from AvatarRoom.
QTEST_GUILESS_MAIN(TestRoomAgentAvatarChange)
#include "tst_room_agent_avatar_change.moc"
