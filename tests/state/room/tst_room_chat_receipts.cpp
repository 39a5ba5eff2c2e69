// What arrives over an open room's live channel and is answered: acknowledgements, the
// connection state, and the room's own sends coming back and retiring their pending echoes.
#include "base/log/log.h"
#include "fake_clock.h"
#include "net/im/im_test_support.h"
#include "room_chat_controller_fixture.h"
#include "room_chat_test_support.h"
#include "state/room/room_chat_controller.h"
#include "state/room/room_chat_types.h"
#include "test_wait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// Data rows hold this copyable recipe rather than a PendingEcho, which carries its own timer
// object and is moved into the room. A row giving just id and text yields a pending echo of age
// zero.
struct ReceiptEchoSetup {
    QString id;
    QString text;
    int ageSeconds = 0;
    RoomRowState state = RoomRowState::pending;
};

// Both contents below arrive as type "file" and equal their echo's text, so the shape of the JSON
// decides: one with an artifact_id leaves the echo alone, one with a doc_id and url retires it.
const char* kReceiptArtifactContent =
    R"({"schema_version":1,"artifact_id":"art_1","name":"月报.pdf","mime":"application/pdf","size":1200,"sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","render_type":"pdf","capabilities":["download","preview"]})";

const char* kReceiptUploadContent =
    R"({"doc_id":"d1","url":"https://files.example/d1","name":"a.pdf","size":3,"mime":"application/pdf"})";

} // namespace

Q_DECLARE_METATYPE(vandrel::ImMessage)
Q_DECLARE_METATYPE(QList<ReceiptEchoSetup>)
class TstRoomChatReceipts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is a small script that acknowledgements() plays in order on the fake clock. The
    // expected list covers the whole run, so for the history 1, 2, 3 it starts with the ack for 3,
    // written at open or once the channel connects.
    void acknowledgements_data()
    {
        QTest::addColumn<QList<qint64>>("history");
        QTest::addColumn<bool>("connectedAtOpen");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<qint64>>("written");

        const QList<qint64> three{1, 2, 3};
        QTest::newRow("a connected channel is acked at open")
            << three << true << QStringList{} << QList<qint64>{3};
        QTest::newRow("a connecting channel is acked once connected")
            << three << false << QStringList{QStringLiteral("connect")} << QList<qint64>{3};
        QTest::newRow("nothing held, nothing acked")
            << QList<qint64>{} << false << QStringList{QStringLiteral("connect")} << QList<qint64>{};
        // Ack 3 goes out at 0 ms and ack 4 at 2500 ms. Messages 5 and 6 arrive at 3000 and 3500
        // ms, 500 and 1000 ms after that ack, so both fall inside the 2 s window and are still
        // unacked when the script ends.
        QTest::newRow("three messages within 2 s send one ack")
            << three << true << QStringList{QStringLiteral("wait 2500"), QStringLiteral("msg 4"),
                                            QStringLiteral("wait 500"),  QStringLiteral("msg 5"),
                                            QStringLiteral("wait 500"),  QStringLiteral("msg 6")}
            << QList<qint64>{3, 4};
        // Detaching does not wait for the window: 6 is written 1000 ms after 4. There is no ack
        // for 5, since the newest seq stands for those below it.
        QTest::newRow("and a detach right after sends the newest")
            << three << true << QStringList{QStringLiteral("wait 2500"), QStringLiteral("msg 4"),
                                            QStringLiteral("wait 500"),  QStringLiteral("msg 5"),
                                            QStringLiteral("wait 500"),  QStringLiteral("msg 6"),
                                            QStringLiteral("detach")}
            << QList<qint64>{3, 4, 6};
        // The limit is inclusive: an ack may follow the previous one after 2000 ms, while the next
        // row shows 1999 ms holding it back.
        QTest::newRow("exactly 2 s passes")
            << three << true << QStringList{QStringLiteral("wait 2000"), QStringLiteral("msg 4")}
            << QList<qint64>{3, 4};
        QTest::newRow("1999 ms does not")
            << three << true << QStringList{QStringLiteral("wait 1999"), QStringLiteral("msg 4")}
            << QList<qint64>{3};
        // The clock is long past the window here, so what holds back 4 and 5 is the connection
        // alone. On reconnect one ack for the newest, 5, covers both.
        QTest::newRow("an ack lost while disconnected goes out on reconnect")
            << three << true << QStringList{QStringLiteral("disconnect"), QStringLiteral("wait 3000"),
                                            QStringLiteral("msg 4"),      QStringLiteral("wait 100"),
                                            QStringLiteral("msg 5"),      QStringLiteral("connect")}
            << QList<qint64>{3, 5};
        // No time passes between messages 4 and 5, so 5 could not be written if the failed attempt
        // for 4 had started a new 2 s window. A failure must leave the throttle as it was.
        QTest::newRow("a write that failed is retried by the next message")
            << three << true
            << QStringList{QStringLiteral("fail"), QStringLiteral("wait 3000"), QStringLiteral("msg 4"),
                           QStringLiteral("ok"), QStringLiteral("msg 5")}
            << QList<qint64>{3, 5};
        QTest::newRow("a reconnect acks only what is new")
            << three << true << QStringList{QStringLiteral("disconnect"), QStringLiteral("connect")}
            << QList<qint64>{3};
        QTest::newRow("detach with nothing new sends nothing")
            << three << true << QStringList{QStringLiteral("detach")} << QList<qint64>{3};
        QTest::newRow("seq 0 is neither held nor acked")
            << three << true << QStringList{QStringLiteral("wait 3000"), QStringLiteral("msg 0")}
            << QList<qint64>{3};
        // Message 4 was acked on arrival, so neither the detach nor the second attach has anything
        // newer to report. The acked mark has to outlast the detach.
        QTest::newRow("the next attach acks only what arrived since")
            << three << true
            << QStringList{QStringLiteral("wait 3000"), QStringLiteral("msg 4"), QStringLiteral("detach"),
                           QStringLiteral("attach")}
            << QList<qint64>{3, 4};
        // With 3 s gone the window is open, so a second ack of 3 would show up here if the room
        // compared times and not seqs.
        QTest::newRow("a message held again is not acked again")
            << three << true << QStringList{QStringLiteral("wait 3000"), QStringLiteral("msg 3")}
            << QList<qint64>{3};
    }

    void acknowledgements()
    {
        QFETCH(QList<qint64>, history);
        QFETCH(bool, connectedAtOpen);
        QFETCH(QStringList, script);
        QFETCH(QList<qint64>, written);
        RoomFixture f;
        f.api->page = historyOf(history);
        f.connectAtOpen = connectedAtOpen;
        f.make();
        f.attach();

        // Steps are a verb and, for wait and msg, a number. Messages come from another sender,
        // which keeps the room's own sends out of this test, and an unknown verb fails the row
        // instead of being skipped.
        for (const QString& step : script) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words[0] == QLatin1String("wait"))
                f.clock.advance(std::chrono::milliseconds(words[1].toLongLong()));
            else if (words[0] == QLatin1String("msg"))
                f.deliver(
                    roomText(words[1].toLongLong(), QStringLiteral("live"), QStringLiteral("staff:other")));
            else if (words[0] == QLatin1String("connect"))
                f.channel()->setConnected(true);
            else if (words[0] == QLatin1String("disconnect"))
                f.channel()->setConnected(false);
            else if (words[0] == QLatin1String("fail"))
                f.record().failWrites = true;
            else if (words[0] == QLatin1String("ok"))
                f.record().failWrites = false;
            else if (words[0] == QLatin1String("detach"))
                f.detach();
            else if (words[0] == QLatin1String("attach"))
                f.attach();
            else
                QFAIL(qPrintable(step));
        }
        QCOMPARE(f.writtenAcks(), written);
    }

    void connectionChanges()
    {
        RoomFixture f;
        f.make();
        f.attach();
        QVERIFY(!f.room->connected());
        QSignalSpy changed(f.room.get(), &RoomChatController::changed);

        f.channel()->setConnected(true);
        QVERIFY(f.room->connected());
        QCOMPARE(changed.count(), 1);
        f.channel()->setConnected(false);
        QVERIFY(!f.room->connected());
        QCOMPARE(changed.count(), 2);
    }

    // A correlation id decides alone when there is one. Without it the room compares trimmed text,
    // under conditions on echo state, age, sender and message kind that the rows try in turn. The
    // last column lists the echo ids left over.
    void echoReclaim_data()
    {
        QTest::addColumn<QList<ReceiptEchoSetup>>("echoes");
        QTest::addColumn<ImMessage>("message");
        QTest::addColumn<std::optional<QString>>("me");
        QTest::addColumn<QStringList>("remaining");

        const RoomRowState failed = RoomRowState::failed;
        const QList<ReceiptEchoSetup> oneHi{{QStringLiteral("a"), QStringLiteral("hi")}};
        const QList<ReceiptEchoSetup> twoHi{{QStringLiteral("a"), QStringLiteral("hi")},
                                            {QStringLiteral("b"), QStringLiteral("hi")}};
        const std::optional<QString> me = kMe;
        const QStringList none;
        const QStringList justA{QStringLiteral("a")};

        // Both echoes read "hi", and text matching would take a, the first sent; b leaving instead
        // proves the id was used.
        QTest::newRow("corr id takes its echo")
            << twoHi << roomText(8, QStringLiteral("hi"), kMe, QStringLiteral("b")) << me << justA;
        // Text, age and state would each rule this echo out of a text match. None of them counts
        // once the id names it.
        QTest::newRow("corr id takes a failed echo")
            << QList<ReceiptEchoSetup>{{QStringLiteral("a"), QStringLiteral("x"), 500, failed}}
            << roomText(8, QStringLiteral("other"), kMe, QStringLiteral("a")) << me << none;
        QTest::newRow("an unknown corr id takes nothing, whatever the text")
            << oneHi << roomText(8, QStringLiteral("hi"), kMe, QStringLiteral("zz")) << me << justA;
        QTest::newRow("an empty corr id falls back to the text")
            << oneHi << roomText(8, QStringLiteral("hi"), kMe, QString()) << me << none;
        QTest::newRow("content is trimmed") << oneHi << roomText(8, QStringLiteral("  hi \n")) << me << none;
        QTest::newRow("the same text twice goes in send order")
            << twoHi << roomText(8, QStringLiteral("hi")) << me << QStringList{QStringLiteral("b")};
        QTest::newRow("a failed echo is not taken by text")
            << QList<ReceiptEchoSetup>{{QStringLiteral("a"), QStringLiteral("hi"), 0, failed},
                                       {QStringLiteral("b"), QStringLiteral("hi")}}
            << roomText(8, QStringLiteral("hi")) << me << justA;
        // Together with the next row this pins the age limit: 120 s matches, 121 s does not.
        QTest::newRow("older than 120 s")
            << QList<ReceiptEchoSetup>{{QStringLiteral("a"), QStringLiteral("hi"), 121}}
            << roomText(8, QStringLiteral("hi")) << me << justA;
        QTest::newRow("exactly 120 s still matches")
            << QList<ReceiptEchoSetup>{{QStringLiteral("a"), QStringLiteral("hi"), 120}}
            << roomText(8, QStringLiteral("hi")) << me << none;
        QTest::newRow("another sender")
            << oneHi << roomText(8, QStringLiteral("hi"), QStringLiteral("staff:other")) << me << justA;
        // An unknown identity on either side does not block the match: here the message names no
        // sender, and in the next row the room does not know its user, so even a message from
        // staff:other takes the echo.
        QTest::newRow("no sender principal")
            << oneHi << roomText(8, QStringLiteral("hi"), std::nullopt) << me << none;
        QTest::newRow("a room that does not know its user")
            << oneHi << roomText(8, QStringLiteral("hi"), QStringLiteral("staff:other"))
            << std::optional<QString>() << none;

        // Restricted and recalled messages are built from the same "hi" that matches elsewhere, so
        // the flag or the recall info is the one difference that leaves the echo standing.
        ImMessage restricted = roomText(8, QStringLiteral("hi"));
        restricted.restricted = true;
        QTest::newRow("restricted") << oneHi << restricted << me << justA;

        ImMessage recalled = roomText(8, QStringLiteral("hi"));
        recalled.recalled = ImRecallInfo{80, 8, kMe, QStringLiteral("我"), kMe, QStringLiteral("我")};
        QTest::newRow("recalled") << oneHi << recalled << me << justA;

        // Trimmed, the content equals the empty echo text, so without a rule against blank content
        // the two would match.
        QTest::newRow("blank content") << QList<ReceiptEchoSetup>{{QStringLiteral("a"), QString()}}
                                       << roomText(8, QStringLiteral("  ")) << me << justA;

        const QString artifact = QString::fromUtf8(kReceiptArtifactContent);
        ImMessage artifactFile = roomText(8, artifact);
        artifactFile.msgType = QStringLiteral("file");
        QTest::newRow("an agent's artifact")
            << QList<ReceiptEchoSetup>{{QStringLiteral("a"), artifact}} << artifactFile << me << justA;

        const QString upload = QString::fromUtf8(kReceiptUploadContent);
        ImMessage uploadedFile = roomText(8, upload);
        uploadedFile.msgType = QStringLiteral("file");
        QTest::newRow("an uploaded file")
            << QList<ReceiptEchoSetup>{{QStringLiteral("a"), upload}} << uploadedFile << me << none;
    }

    void echoReclaim()
    {
        QFETCH(QList<ReceiptEchoSetup>, echoes);
        QFETCH(ImMessage, message);
        QFETCH(std::optional<QString>, me);
        QFETCH(QStringList, remaining);
        RoomFixture f;
        f.make(0, me);
        f.attach();
        for (const ReceiptEchoSetup& setup : echoes)
            f.room->addPendingEcho(
                pendingEcho(setup.id, setup.text, std::chrono::seconds(setup.ageSeconds), setup.state));

        f.deliver(message);

        QCOMPARE(echoIds(*f.room), remaining);
        // A seq counts as the user's own exactly when its message retired an echo; the message
        // itself is held either way, as the next check shows.
        QCOMPARE(f.room->mySeqs().contains(message.roomSeq), remaining.size() < echoes.size());
        QVERIFY(f.room->messages().contains(message.roomSeq));
    }

    // The echoes exist before the room opens, so it is the loaded page that retires them. Both
    // messages read the same and each takes one echo: 4 and 5 empty the list rather than both
    // claiming c1.
    void historyReclaimsToo()
    {
        RoomFixture f;
        f.make();
        f.room->addPendingEcho(pendingEcho(QStringLiteral("c1"), QStringLiteral("早")));
        f.room->addPendingEcho(pendingEcho(QStringLiteral("c2"), QStringLiteral("早")));
        f.api->page.messages = {roomText(4, QStringLiteral("早")), roomText(5, QStringLiteral("早"))};
        f.attach();

        QVERIFY(f.room->pendingEchoes().empty());
        QCOMPARE(f.room->mySeqs(), (QSet<qint64>{4, 5}));
    }

    void consumingAnEchoRetiresItsTimerAndOwnedFile()
    {
        RoomFixture f;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString owned = dir.filePath(QStringLiteral("voice.m4a"));
        const QString picked = dir.filePath(QStringLiteral("report.pdf"));
        for (const QString& path : {owned, picked}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        f.make();
        f.attach();

        PendingEcho voice = pendingEcho(QStringLiteral("v"), QStringLiteral("{}"));
        voice.msgType = QStringLiteral("file");
        voice.filePhase = ImFileSendPhase::sending;
        voice.localFile = LocalFile{.path = owned, .name = QStringLiteral("voice.m4a"), .ownedSource = true};
        PendingEcho document = pendingEcho(QStringLiteral("d"), QStringLiteral("{}"));
        document.msgType = QStringLiteral("file");
        document.localFile = LocalFile{.path = picked, .name = QStringLiteral("report.pdf")};
        // Taken before the echo is moved into the room, while it can still be reached through
        // voice. A QPointer turns null once its object is destroyed, which lets the test see the
        // timer's end without owning it.
        const QPointer<Timer> voiceTimer = voice.echoTimer.get();
        f.room->addPendingEcho(std::move(voice));
        f.room->addPendingEcho(std::move(document));
        QCOMPARE(f.clock.activeTimerCount(), 2);

        f.deliver(roomText(9, QStringLiteral("{}"), kMe, QStringLiteral("v")));
        f.deliver(roomText(10, QStringLiteral("{}"), kMe, QStringLiteral("d")));

        QVERIFY(f.room->pendingEchoes().empty());
        // The timers must be inactive as soon as the messages are delivered. The timer object and
        // the file are checked after pending events have run, so either may be removed a little
        // later.
        QCOMPARE(f.clock.activeTimerCount(), 0);
        drainEvents();
        QVERIFY(voiceTimer.isNull());
        QVERIFY(!QFile::exists(owned));
        // A file the user picked is the user's: it stays.
        QVERIFY(QFile::exists(picked));
        QCOMPARE(f.room->mySeqs(), (QSet<qint64>{9, 10}));
    }
};

QTEST_GUILESS_MAIN(TstRoomChatReceipts)
#include "test_metatypes.h"
#include "tst_room_chat_receipts.moc"
