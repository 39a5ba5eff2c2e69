// The forwarded-bundle viewer's rules and state: date and time labels in local time, the body an
// item shows, the rows with their date separators, the count, the one load with its failure and
// late answers, and the room's loader over the loopback IM service.
#include "../../state/picker/picker_test_kit.h"
#include "../../state/room/room_commands_test_support.h"
#include "scoped_im_url_allow_lists.h"
#include "ui/room/room_bundle_detail_model.h"

#include <QTest>

#include <ctime>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Builds the metadata of a file as JSON text, with a fixed document id and address, so that a test
// row varies just the name, type and size. The text goes into an item as a JSON string holding the
// serialized object, not as a nested object; bodies() does that wrapping.
QString bundleFileContent(const QString& name, const QString& mime, qint64 size)
{
    Json file = Json::object();
    file["doc_id"] = "doc-7";
    file["url"] = "https://vdocs.test/files/doc-7";
    file["name"] = name.toStdString();
    file["size"] = size;
    file["mime"] = mime.toStdString();
    return QString::fromStdString(file.dump());
}

// An item with a fixed sender. With the defaults it is a plain text message without file metadata,
// so a test names just the ordinal and the time it is about. The designated initializers have to
// follow the order in which ImBundleItem declares its fields.
ImBundleItem bundleItem(qint64 ordinal, const QString& sentAt, const QString& type = QStringLiteral("text"),
                        std::optional<QString> text = QStringLiteral("好的"), Json fileMeta = Json(nullptr))
{
    return ImBundleItem{.ordinal = ordinal,
                        .senderDisplayName = QStringLiteral("周敏"),
                        .sentAt = sentAt,
                        .renderType = type,
                        .text = std::move(text),
                        .rawFileMeta = std::move(fileMeta)};
}

// Flattens the rows into strings, a separator as its date in brackets and a message as its
// ordinal. One comparison of lists then checks the order of the messages and the place of each
// separator together.
QStringList bundleRowLabels(const QList<RoomBundleRow>& rows)
{
    QStringList labels;
    for (const RoomBundleRow& row : rows)
        labels.append(row.separator ? QStringLiteral("[") + row.dateLabel + QStringLiteral("]")
                                    : QString::number(row.ordinal));
    return labels;
}

} // namespace

class TestRoomBundleDetail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The labels are local time: the test fixes the zone.
        qputenv("TZ", "Asia/Shanghai");
        // Setting the variable only changes the environment; tzset makes the C library take the
        // zone up before a label is computed.
        tzset();
    }

    void labels_data()
    {
        QTest::addColumn<QString>("sentAt");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");

        // Shanghai is eight hours ahead of UTC: 01:05 becomes 09:05 on the same day.
        QTest::newRow("UTC into local time") << QStringLiteral("2025-03-07T01:05:00Z")
                                             << QStringLiteral("2025年3月7日") << QStringLiteral("09:05");
        // 16:30 plus eight hours is 00:30 of the next day, so the date label must come from the
        // converted time and not from the text's own date. The fraction of a second must parse and
        // leaves no trace in the label.
        QTest::newRow("across midnight") << QStringLiteral("2025-03-06T16:30:00.250Z")
                                         << QStringLiteral("2025年3月7日") << QStringLiteral("00:30");
        // 23:59 at eight hours behind UTC is 07:59 UTC on 1 January, which is 15:59 in Shanghai.
        // The date moves into the next year, so the offset in the text has to be honoured.
        QTest::newRow("an offset of its own") << QStringLiteral("2025-12-31T23:59:00-08:00")
                                              << QStringLiteral("2026年1月1日") << QStringLiteral("15:59");
        // A null text and an unparsable one give the same wording for the date and for the time,
        // never an empty label.
        QTest::newRow("missing") << QString() << QStringLiteral("时间未知") << QStringLiteral("时间未知");
        QTest::newRow("unparsable") << QStringLiteral("yesterday") << QStringLiteral("时间未知")
                                    << QStringLiteral("时间未知");
    }

    void labels()
    {
        QFETCH(QString, sentAt);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QCOMPARE(roomBundleDateLabel(sentAt), date);
        QCOMPARE(roomBundleTimeLabel(sentAt), time);
    }

    void rowsFollowTheOrdinalsUnderDateSeparators()
    {
        // Delivered out of order; a date that returns after another gets a separator again.
        const ImBundleDetail detail{.title = QStringLiteral("聊天记录"),
                                    .count = 5,
                                    .items = {bundleItem(5, QStringLiteral("2025-03-07T03:00:00Z")),
                                              bundleItem(1, QStringLiteral("2025-03-07T01:00:00Z")),
                                              bundleItem(3, QStringLiteral("2025-03-07T02:40:00Z")),
                                              bundleItem(2, QStringLiteral("2025-03-07T02:00:00Z")),
                                              bundleItem(4, QStringLiteral("not a time"))}};
        // Ordinals 1 to 3 fall on 7 March and share one separator. Item 4 has no readable time and
        // stands under the unknown label; item 5 is on 7 March again and gets a second separator.
        // Separators thus compare with the row before, and the order comes from the ordinals, not
        // from the times.
        QCOMPARE(bundleRowLabels(roomBundleRows(detail)),
                 (QStringList{QStringLiteral("[2025年3月7日]"), QStringLiteral("1"), QStringLiteral("2"),
                              QStringLiteral("3"), QStringLiteral("[时间未知]"), QStringLiteral("4"),
                              QStringLiteral("[2025年3月7日]"), QStringLiteral("5")}));
    }

    void countAndSender()
    {
        ImBundleDetail detail{
            .count = 0,
            .items = {bundleItem(1, {}), bundleItem(2, {}), bundleItem(3, {}), bundleItem(4, {})}};
        // A stated count of 0 gives way to the number of items delivered, here 4.
        QCOMPARE(roomBundleCountLabel(detail), QStringLiteral("4 条消息"));
        // A positive count wins over the items at hand: 12 is shown though the bundle still holds
        // four.
        detail.count = 12;
        QCOMPARE(roomBundleCountLabel(detail), QStringLiteral("12 条消息"));
        QCOMPARE(roomBundleSenderLabel(QStringLiteral("  陈刚 ")), QStringLiteral("陈刚"));
        // A name of nothing but white space counts as missing once it is trimmed.
        QCOMPARE(roomBundleSenderLabel(QStringLiteral(" \t")), QStringLiteral("未知发送者"));
    }

    // An empty fileMeta column stands for an item with null metadata. The kind travels as an int,
    // and bodies() casts the result the same way before comparing.
    void bodies_data()
    {
        QTest::addColumn<QString>("renderType");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("fileMeta");
        QTest::addColumn<int>("kind");

        const std::optional<QString> none;
        QTest::newRow("text") << QStringLiteral("text")
                              << std::optional<QString>(QStringLiteral("三百米起订")) << QString()
                              << int(RoomBundleBodyKind::text);
        // White space alone is no body: the item falls to unsupported like one with no text at
        // all.
        QTest::newRow("blank text") << QStringLiteral("text")
                                    << std::optional<QString>(QStringLiteral("  \n")) << QString()
                                    << int(RoomBundleBodyKind::unsupported);
        QTest::newRow("no text") << QStringLiteral("text") << none << QString()
                                 << int(RoomBundleBodyKind::unsupported);
        // The type decides before the text does: an unknown type stays unsupported even when a
        // text came with it.
        QTest::newRow("another type")
            << QStringLiteral("voice") << std::optional<QString>(QStringLiteral("x")) << QString()
            << int(RoomBundleBodyKind::unsupported);
        QTest::newRow("a usable file")
            << QStringLiteral("file") << none
            << bundleFileContent(QStringLiteral("报价单.pdf"), QStringLiteral("application/pdf"), 2048)
            << int(RoomBundleBodyKind::file);
        // Differs from the usable file in its size alone, so the negative size is what turns it
        // down.
        QTest::newRow("a file of negative size")
            << QStringLiteral("file") << none
            << bundleFileContent(QStringLiteral("报价单.pdf"), QStringLiteral("application/pdf"), -1)
            << int(RoomBundleBodyKind::unsupported);
        QTest::newRow("a file without a type")
            << QStringLiteral("file") << none
            << bundleFileContent(QStringLiteral("报价单.pdf"), QString(), 10)
            << int(RoomBundleBodyKind::unsupported);
        QTest::newRow("a file without metadata")
            << QStringLiteral("file") << none << QString() << int(RoomBundleBodyKind::unsupported);
    }

    void bodies()
    {
        QFETCH(QString, renderType);
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, fileMeta);
        QFETCH(int, kind);
        // The lists have to stay in force for the whole test, since both roomBundleBodyOf and
        // roomBundleFileUsable judge the file below.
        ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
        const ImBundleItem item = bundleItem(
            1, {}, renderType, text, fileMeta.isEmpty() ? Json(nullptr) : Json(fileMeta.toStdString()));
        const RoomBundleBody body = roomBundleBodyOf(item);
        QCOMPARE(int(body.kind), kind);
        // The file is looked into just for the file kind; the other kinds are not expected to
        // carry one.
        if (body.kind == RoomBundleBodyKind::file) {
            QCOMPARE(body.file->name, QStringLiteral("报价单.pdf"));
            QVERIFY(roomBundleFileUsable(*body.file));
        }
    }

    void aBundleBeyondItsBoundIsShownInPart()
    {
        ImBundleDetail detail;
        // Items arrive in falling order, the highest ordinals first. Were the list cut before it
        // is sorted, ordinals 51 and up would remain and the last row would exceed the bound.
        for (qint64 i = kRoomBundleMaxItems + 50; i > 0; --i)
            detail.items.append(bundleItem(i, QStringLiteral("2025-03-07T01:00:00Z")));
        const QList<RoomBundleRow> rows = roomBundleRows(detail);
        // All items share one time, so a single separator adds one row to the items kept.
        QCOMPARE(rows.size(), kRoomBundleMaxItems + 1);
        QCOMPARE(rows.last().ordinal, kRoomBundleMaxItems);
    }

    void theModelLoadsOnce()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        ScriptedCalls<ImBundleDetail, int> loads;
        RoomBundleDetailModel model([&loads] { return loads.call(0); }, true);
        // Building the model starts the load by itself; nothing else has to ask for it.
        QCOMPARE(loads.count(), 1);
        QVERIFY(model.loading());
        QCOMPARE(model.countLabel(), QString());
        loads.answerLast(ImBundleDetail{.count = 2,
                                        .items = {bundleItem(2, QStringLiteral("2025-03-07T01:06:00Z")),
                                                  bundleItem(1, QStringLiteral("2025-03-07T01:05:00Z"))}});
        QVERIFY(!model.loading());
        QVERIFY(!model.failed());
        QVERIFY(!model.empty());
        QCOMPARE(model.countLabel(), QStringLiteral("2 条消息"));
        // One separator and two messages make three rows. Row 0 is the separator, so index 1 is
        // the message with ordinal 1, though it was delivered second; its 01:05 UTC reads 09:05.
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(1), RoomBundleDetailModel::KeyRole).toString(),
                 QStringLiteral("room-bundle-detail-item:1"));
        QCOMPARE(model.data(model.index(1), RoomBundleDetailModel::TimeRole).toString(),
                 QStringLiteral("09:05"));
        QCOMPARE(model.data(model.index(1), RoomBundleDetailModel::BodyKindRole).toString(),
                 QStringLiteral("text"));
        // Neither the answer nor reading the rows starts another load.
        QCOMPARE(loads.count(), 1);
    }

    // A failure ends the loading state and leaves no rows. The count label stays empty rather than
    // telling of zero messages, which would look like an empty bundle.
    void aFailedLoadShowsTheNoticeWithoutACount()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        ScriptedCalls<ImBundleDetail, int> loads;
        RoomBundleDetailModel model([&loads] { return loads.call(0); }, true);
        loads.failLast(
            ImApiException(ImErrorKind::notFound, 404, QStringLiteral("not_found"), QStringLiteral("gone")));
        QVERIFY(!model.loading());
        QVERIFY(model.failed());
        QCOMPARE(model.countLabel(), QString());
        QCOMPARE(model.rowCount(), 0);
    }

    // Closing does not take back the call in flight, so its answer can still arrive. The item it
    // carries would make rows and a count if the closed model took it.
    void anAnswerAfterClosingIsDropped()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        ScriptedCalls<ImBundleDetail, int> loads;
        RoomBundleDetailModel model([&loads] { return loads.call(0); }, true);
        model.close();
        QVERIFY(model.closed());
        loads.answerLast(ImBundleDetail{.count = 1, .items = {bundleItem(1, {})}});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.countLabel(), QString());
    }

    void theRoomLoadsTheBundleFromItsService()
    {
        CmdsRoomFixture f;
        f.open(Json::array());
        const ImBundleDetail served{.title = QStringLiteral("聊天记录"),
                                    .count = 1,
                                    .items = {bundleItem(1, QStringLiteral("2025-03-07T01:05:00Z"))}};
        // The reply is queued before the loader runs, so the request finds it waiting.
        f.service.enqueueReply("GET", QStringLiteral("/message.forward.bundle.detail"),
                               FakeHttpServer::Reply::json(200, served.toJson()));
        const auto load = f.room->bundleDetailLoader(77);
        // The room may go while the load runs: the loader keeps what it needs.
        f.room.reset();
        const ImBundleDetail detail = awaitTask(load());
        // The served detail was written with toJson and read back by the loader, so equality
        // checks the whole round trip, including the null metadata of the item.
        QCOMPARE(detail, served);
        const QList<FakeHttpServer::Request> requests =
            f.service.requestsTo("GET", QStringLiteral("/message.forward.bundle.detail"));
        // One call of the loader sends one request, with the id 77 as text in the query.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().queryValue(QStringLiteral("message_id")), QStringLiteral("77"));
    }
};

// Nothing here opens a window, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestRoomBundleDetail)
#include "tst_room_bundle_detail.moc"
