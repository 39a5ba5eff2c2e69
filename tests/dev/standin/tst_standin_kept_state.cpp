#include "net/im/im_room_channel.h"
#include "net/praxen/praxen_hub_client.h"
#include "records/hub/praxen_hub_credential.h"
#include "records/im/im_history.h"
#include "records/im/im_room_records.h"
#include "standin_ca.h"
#include "standin_test_kit.h"

#include <QDir>
#include <QHttpMultiPart>
#include <QSaveFile>
#include <QTest>

#include <future>
#include <sys/stat.h>

using namespace vandrel;
using vandrel::standin::StandinCa;
using vandrel::standin::StandinServices;
using vandrel::testing::awaitTask;
using vandrel::testing::StandinTestKit;
using vandrel::testing::waitFor;

namespace {

const QString kKeptDirect = QStringLiteral("room-direct-zhou");

QByteArray keptFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int keptMode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Sends `text` into the room over its socket, as the program does, and waits until the room
// holds it.
bool keptSend(StandinTestKit& kit, const QString& roomId, const QString& text)
{
    const std::shared_ptr<ImClient> im = kit.im();
    std::unique_ptr<ImRoomChannel> channel = im->openRoom(
        roomId, awaitTask(im->historyPaginate(roomId, 1)).messages.last().roomSeq, [](const ImMessage&) {},
        [](ImErrorKind) {});
    if (!waitFor([&] { return channel->connected(); }, std::chrono::seconds(20)))
        return false;
    channel->send(text, QStringLiteral("corr-kept"), {}, std::nullopt, std::nullopt);
    const bool held = waitFor(
        [&] {
            const Json transcript = kit.control("GET", QStringLiteral("im/messages?room_id=") + roomId);
            return transcript.is_array() && !transcript.empty()
                   && transcript.back().value("content", std::string()) == text.toStdString();
        },
        std::chrono::seconds(20));
    awaitTask(channel->close());
    return held;
}

// The room's messages as the program reads them, oldest first.
QStringList keptTexts(StandinTestKit& kit, const QString& roomId)
{
    QStringList texts;
    for (const ImMessage& message : awaitTask(kit.im()->historyPaginate(roomId, 50)).messages)
        texts.append(message.content.value_or(QString()));
    return texts;
}

// Uploads `bytes` to the document service as the program's upload client writes it; answers
// the document id.
QString keptUpload(StandinTestKit& kit, const QByteArray& bytes)
{
    QNetworkAccessManager network;
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"kept.txt\""));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    part.setBody(bytes);
    form->append(part);
    QNetworkReply* reply =
        network.post(QNetworkRequest(QUrl(kit.origin() + QStringLiteral("/doc/v3/upload.do"))), form);
    form->setParent(reply);
    [[maybe_unused]] const bool done = waitFor([reply] { return reply->isFinished(); });
    const Json answer = parseOutsideJson(reply->readAll()).value_or(Json());
    delete reply;
    return answer.contains("data") ? QString::fromStdString(answer["data"].value("id", std::string()))
                                   : QString();
}

// Asks the Praxen Hub one question and waits for its answer to end.
bool keptAsk(StandinServices& services, const QString& question)
{
    const PraxenHubCredential credential = PraxenHubCredential::create(
        QStringLiteral("wss://127.0.0.1:%1/ws").arg(services.praxenPort()), QStringLiteral("vandrel-desktop"),
        QStringLiteral("standin-praxen-hub-1"), QStringLiteral("instance-1"), QStringLiteral("1001"));
    PraxenHubClient client(credential);
    bool done = false;
    QObject::connect(&client, &PraxenHubClient::eventReceived, &client, [&done](const PraxenHubEvent& event) {
        done = done || event.event == QLatin1String("done");
    });
    awaitTask(client.ensureEventSubscription());
    Json asked = Json::object();
    asked["conversation_id"] = "conv-kept";
    asked["text"] = question.toStdString();
    asked["content_format"] = "text";
    asked["client_message_id"] = "msg:kept";
    const bool sent = awaitTask(client.request(QStringLiteral("praxen_chat_send"), asked)).ok;
    const bool answered = sent && waitFor([&] { return done; }, std::chrono::seconds(30));
    awaitTask(client.close());
    return answered;
}

Json keptConversations(StandinServices& services)
{
    const PraxenHubCredential credential = PraxenHubCredential::create(
        QStringLiteral("wss://127.0.0.1:%1/ws").arg(services.praxenPort()), QStringLiteral("vandrel-desktop"),
        QStringLiteral("standin-praxen-hub-1"), QStringLiteral("instance-1"), QStringLiteral("1001"));
    PraxenHubClient client(credential);
    Json list = Json::object();
    list["limit"] = 50;
    const PraxenHubCommandResult result =
        awaitTask(client.request(QStringLiteral("praxen_chat_conversation_list"), list));
    awaitTask(client.close());
    return result.ok ? result.data.at("conversations") : Json();
}

} // namespace

// What the stand-ins keep from one start to the next in a build folder: their certificate
// authority (a program started earlier keeps trusting them) and, given a state folder, what the
// user made there.
class TestStandinKeptState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The authority is made once, its key readable by the owner only, and every later start
    // serves under it: a client that trusts the first start's CA file reaches the next start.
    void authorityIsKeptAcrossStarts()
    {
        QTemporaryDir folder;
        const QString caFile = folder.filePath(QStringLiteral("standin/ca.pem"));
        QByteArray first;
        {
            StandinTestKit kit(StandinServices::Options{.caFile = caFile});
            first = keptFile(caFile);
            QVERIFY(!first.isEmpty());
            QCOMPARE(keptMode(StandinServices::authorityFileFor(caFile)), 0600);
        }
        // The stopped stand-ins leave the CA file to the program that trusts it.
        QCOMPARE(keptFile(caFile), first);
        StandinTestKit again(StandinServices::Options{.caFile = caFile});
        QCOMPARE(keptFile(caFile), first);
        // The kit trusts the CA file as the program does: signing in needs the handshake.
        QVERIFY(!awaitTask(again.im()->roomListV2()).rooms.isEmpty());
    }

    // Starts at the same moment (scenarios run side by side) all come out with one authority,
    // and a damaged authority file is replaced by a good one.
    void authorityIsMadeOnce_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("none yet") << QByteArray();
        QTest::newRow("damaged") << QByteArray("-----BEGIN CERTIFICATE-----\nnot one\n");
    }

    void authorityIsMadeOnce()
    {
        QFETCH(QByteArray, before);
        QTemporaryDir folder;
        const QString authorityFile = folder.filePath(QStringLiteral("ca-key.pem"));
        if (!before.isEmpty()) {
            QSaveFile damaged(authorityFile);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(before);
            QVERIFY(damaged.commit());
        }
        std::vector<std::future<std::optional<QSslCertificate>>> starts;
        for (int i = 0; i < 3; ++i)
            starts.push_back(
                std::async(std::launch::async, [authorityFile]() -> std::optional<QSslCertificate> {
                    QString error;
                    const std::optional<StandinCa> ca = StandinCa::open(authorityFile, &error);
                    return ca ? std::optional(ca->caCertificate()) : std::nullopt;
                }));
        QList<QSslCertificate> made;
        for (auto& start : starts) {
            const std::optional<QSslCertificate> certificate = start.get();
            QVERIFY(certificate && !certificate->isNull());
            made.append(*certificate);
        }
        QCOMPARE(made.at(1), made.at(0));
        QCOMPARE(made.at(2), made.at(0));
        QCOMPARE(keptMode(authorityFile), 0600);
        QCOMPARE(QSslCertificate::fromData(keptFile(authorityFile), QSsl::Pem).value(0), made.at(0));
        // Nothing of the making is left about.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("ca-key.pem")});
    }

    // Started again with the same state folder, the stand-ins have what the user made: the
    // message sent, the uploaded file (and the next upload takes a new id), the assistant's
    // conversation. Without the folder, or with one kept for another account size, they start
    // from the demo account, and rooms it cannot take (kept for the other size, or damaged) are
    // set aside.
    void keptStateComesBack_data()
    {
        QTest::addColumn<bool>("sameFolder");
        QTest::addColumn<int>("extraRoomsAfter");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same folder") << true << 0 << false << true;
        QTest::newRow("no folder") << false << 0 << false << false;
        QTest::newRow("another account size") << true << 3 << false << false;
        QTest::newRow("a damaged rooms file") << true << 0 << true << false;
    }

    void keptStateComesBack()
    {
        QFETCH(bool, sameFolder);
        QFETCH(int, extraRoomsAfter);
        QFETCH(bool, damaged);
        QFETCH(bool, kept);
        QTemporaryDir folder;
        const QString state = folder.filePath(QStringLiteral("state"));
        const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
        const QString text = QStringLiteral("明天上午十点发货");
        const QByteArray fileBytes = "kept across starts\n";
        QString uploaded;
        {
            StandinTestKit kit(StandinServices::Options{.caFile = caFile, .stateFolder = state});
            QVERIFY(keptSend(kit, kKeptDirect, text));
            uploaded = keptUpload(kit, fileBytes);
            QVERIFY(!uploaded.isEmpty());
            QVERIFY(keptAsk(*kit.services, QStringLiteral("夏天卖什么面料？")));
        }
        if (damaged) {
            QFile rooms(QDir(state).filePath(QStringLiteral("im.json")));
            QVERIFY(rooms.open(QIODevice::WriteOnly | QIODevice::Truncate));
            rooms.write("{\"version\":1,\"rooms\":[");
        }
        StandinTestKit again(StandinServices::Options{
            .caFile = caFile, .extraRooms = extraRoomsAfter, .stateFolder = sameFolder ? state : QString()});
        QCOMPARE(keptTexts(again, kKeptDirect).contains(text), kept);
        // Rooms it did not take are set aside, not written over by the next save.
        const QStringList aside = QDir(state).entryList({QStringLiteral("im.*.aside.json")}, QDir::Files);
        QCOMPARE(aside.size(), sameFolder && !kept ? 1 : 0);
        if (!aside.isEmpty())
            QCOMPARE(keptFile(QDir(state).filePath(aside.first())).contains(text.toUtf8()), !damaged);
        QCOMPARE(again.fetch(QUrl(again.origin() + QStringLiteral("/doc/files/") + uploaded)),
                 kept ? fileBytes : QByteArray());
        const QString next = keptUpload(again, "another file\n");
        QVERIFY(!next.isEmpty());
        QCOMPARE(next != uploaded, kept);
        if (extraRoomsAfter == 0)
            QCOMPARE(keptConversations(*again.services).size(), sameFolder ? 1u : 0u);
        else {
            const QList<ImRoomSummaryV2> rooms = awaitTask(again.im()->roomListV2()).rooms;
            QVERIFY(std::any_of(rooms.cbegin(), rooms.cend(), [&](const ImRoomSummaryV2& room) {
                return room.roomId == QStringLiteral("room-bulk-%1").arg(extraRoomsAfter);
            }));
        }
    }
};

QTEST_MAIN(TestStandinKeptState)
#include "tst_standin_kept_state.moc"
