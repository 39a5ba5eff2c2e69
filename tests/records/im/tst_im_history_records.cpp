/*
 * Checks how history pages, forwarded bundles, forward results and recall results are read from
 * JSON and written back. Most tests decode a text, compare fields, then encode and compare again,
 * so what is lost or added on the way becomes visible. Across these records, list entries of the
 * wrong kind are skipped, while a number field holding text raises ImWireTypeError. File decoding
 * also depends on a shared set of allowed hosts, which is installed before the first test and
 * removed after the last.
 */
#include "records/im/im_errors.h"
#include "records/im/im_history.h"
#include "records/im/im_url_allow_lists.h"

#include "im_record_test_support.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The host in kFileObject's url must match this one, or the file rows would lose their file meta.
const char* const kHistoryDocDomain = "files.vandrel-docs.cn";

const char* const kFileObject =
    R"({"doc_id":"d9","url":"https://files.vandrel-docs.cn/d/9","name":"样衣.jpg","size":4096,"mime":"image/jpeg","w":800,"h":600})";

// Has an artifact_id but neither doc_id nor url, so a bundle item yields a descriptor from it and
// no file meta.
const char* const kHistoryDescriptor =
    R"({"schema_version":1,"artifact_id":"art_2","name":"库存.xlsx","mime":"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet","size":5000,"sha256":"abcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcd","render_type":"spreadsheet","capabilities":["download"]})";

// A bundle item whose "file_meta" is the given JSON value.
ImBundleItem itemWithFileMeta(const Json& fileMeta)
{
    // The other fields are fixed, so differences between rows come from file_meta alone. A null is
    // stored under the key as well, and the item treats it as absent.
    Json item = Json::object();
    item["ordinal"] = 1;
    item["render_type"] = "file";
    item["file_meta"] = fileMeta;
    return ImBundleItem::fromJson(item);
}

} // namespace

class TestImHistoryRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void historyPage_data();
    void historyPage();
    void historyPageRoundTrips();
    void historyPageRaisesForBrokenMessages();
    void bundleDetailRoundTrips();
    void bundleItemFiles_data();
    void bundleItemFiles();
    void bundleItemObjectAndTextAgree();
    void forwardResults();
    void forwardBatchIds_data();
    void forwardBatchIds();
    void forwardInvalidItems();
    void recallResult_data();
    void recallResult();
    void numberFieldsRaise_data();
    void numberFieldsRaise();

private:
    // Kept as a member because setInstance() gets its address: the object has to live as long as
    // the tests that decode files.
    ImUrlAllowLists m_allowLists{{QString::fromLatin1(kHistoryDocDomain)},
                                 QStringLiteral("vod.vandrel-media.cn")};
};

void TestImHistoryRecords::initTestCase() { ImUrlAllowLists::setInstance(&m_allowLists); }

// Clears the shared pointer while m_allowLists still exists, so it never points to a destroyed
// member.
void TestImHistoryRecords::cleanupTestCase() { ImUrlAllowLists::setInstance(nullptr); }

void TestImHistoryRecords::historyPage_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QList<qint64>>("seqs");
    QTest::addColumn<bool>("hasMore");

    QTest::newRow("no messages key") << R"({})" << QList<qint64>{} << false;
    // An object in place of the array gives no messages, yet has_more is still read from the same
    // reply.
    QTest::newRow("messages not an array")
        << R"({"messages":{"room_seq":1},"has_more":true})" << QList<qint64>{} << true;
    // The three entries that are not objects are dropped. The rest keep the order of the reply, 3
    // before 2, and are not sorted.
    QTest::newRow("non-objects skipped")
        << R"({"messages":[{"room_seq":3},4,"x",null,{"room_seq":2}]})" << QList<qint64>{3, 2} << false;
    // The text "true" is not a JSON true, so the flag stays false and nothing is raised.
    QTest::newRow("has_more as text") << R"({"messages":[],"has_more":"true"})" << QList<qint64>{} << false;
}

void TestImHistoryRecords::historyPage()
{
    QFETCH(QString, json);
    QFETCH(QList<qint64>, seqs);
    QFETCH(bool, hasMore);
    const ImHistoryPage page = ImHistoryPage::fromJson(js(json));
    QList<qint64> found;
    for (const ImMessage& message : page.messages)
        found << message.roomSeq;
    QCOMPARE(found, seqs);
    QCOMPARE(page.hasMore, hasMore);
}

void TestImHistoryRecords::historyPageRoundTrips()
{
    // The input puts "has_more" first on purpose of the key order check below. The second message
    // carries a preview list, so the round trip covers nested data too.
    const ImHistoryPage page = ImHistoryPage::fromJson(js(QString::fromUtf8(
        R"({"has_more":true,"messages":[{"room_seq":9,"msg_type":"text","content":"早上好","msg_id":5},
            {"room_seq":8,"msg_type":"forward_bundle","content":"聊天记录",
             "bundle_preview":[{"sender_display_name":"张三","summary":"价格"}]}]})")));
    const Json encoded = page.toJson();
    // "messages" first, then "has_more", whatever order the server used.
    QCOMPARE(encoded.begin().key(), "messages");
    QCOMPARE(encoded.size(), size_t(2));
    QCOMPARE(ImHistoryPage::fromJson(encoded), page);
    QCOMPARE(page.messages.at(1).bundlePreview.size(), 1);
}

// One message with a wrongly typed number fails the whole page, including the good message before
// it. That differs from entries that are not objects, which are only skipped.
void TestImHistoryRecords::historyPageRaisesForBrokenMessages()
{
    QVERIFY_THROWS_EXCEPTION(
        ImWireTypeError, ImHistoryPage::fromJson(js(R"({"messages":[{"room_seq":1},{"room_seq":"2"}]})")));
}

void TestImHistoryRecords::bundleDetailRoundTrips()
{
    // Written in the encoder's own key order and without extra spaces, because the encoded detail
    // must match it character for character.
    const QString text = QString::fromUtf8(
        R"({"title":"张三和李四的聊天记录","count":12,"items":[{"ordinal":1,"sender_display_name":"张三","sent_at":"2024-05-01T08:00:00Z","render_type":"text","text":"这批货什么时候到"},{"ordinal":2,"sender_display_name":"李四","sent_at":"2024-05-01T08:01:00Z","render_type":"file","file_meta":{"doc_id":"d9","url":"https://files.vandrel-docs.cn/d/9","name":"样衣.jpg","size":4096,"mime":"image/jpeg"}},{"ordinal":3,"sender_display_name":"","sent_at":"","render_type":"card"}]})");
    const ImBundleDetail detail = ImBundleDetail::fromJson(js(text));
    QCOMPARE(detail.title, QString::fromUtf8("张三和李四的聊天记录"));
    // The count is the number stated in the reply, 12, and is not derived from the three items
    // listed.
    QCOMPARE(detail.count, 12);
    QCOMPARE(detail.items.size(), 3);
    QCOMPARE(*detail.items.at(0).text, QString::fromUtf8("这批货什么时候到"));
    QVERIFY(detail.items.at(1).fileMeta());
    // An item without text has no value here, not an empty one, so encoding leaves the key out as
    // well.
    QVERIFY(!detail.items.at(2).text);
    QCOMPARE(dumped(detail.toJson()), text);

    // The bare 1 is skipped. In the remaining item the numeric text and the null file_meta are
    // dropped, and encoding writes just the four basic keys with their defaults.
    const ImBundleDetail lenient =
        ImBundleDetail::fromJson(js(R"({"items":[1,{"text":7,"file_meta":null}]})"));
    QCOMPARE(lenient.items.size(), 1);
    QCOMPARE(dumped(lenient.items.first().toJson()),
             R"({"ordinal":0,"sender_display_name":"","sent_at":"","render_type":""})");
}

// The three flags state which views of one file_meta value exist: the file itself, the envelope
// with its presentation facts, and the artifact descriptor.
void TestImHistoryRecords::bundleItemFiles_data()
{
    QTest::addColumn<Json>("fileMeta");
    QTest::addColumn<bool>("hasFileMeta");
    QTest::addColumn<bool>("hasEnvelope");
    QTest::addColumn<bool>("hasDescriptor");

    QTest::newRow("file object") << Json::parse(kFileObject) << true << true << false;
    // Building a Json from a std::string gives a JSON string and does not parse it, so this row is
    // the same file wrapped in text.
    QTest::newRow("file as json text") << Json(std::string(kFileObject)) << true << true << false;
    // An artifact has an envelope like a file does, but no file meta.
    QTest::newRow("descriptor object") << Json::parse(kHistoryDescriptor) << false << true << true;
    QTest::newRow("descriptor as text") << Json(std::string(kHistoryDescriptor)) << false << true << true;
    Json outside = Json::parse(kFileObject);
    outside["url"] = "https://files.elsewhere.cn/d/9";
    // Listed (presentation facts) but never fetched.
    QTest::newRow("url outside allow-list") << outside << false << true << false;
    // The name alone takes 4096 bytes, so with its other keys the object goes over the limit and
    // all three views stay empty.
    Json huge = Json::parse(kFileObject);
    huge["name"] = std::string(4096, 'a');
    QTest::newRow("over 4096 bytes") << huge << false << false << false;
    QTest::newRow("number") << Json(5) << false << false << false;
    QTest::newRow("array") << Json::parse(R"([{"doc_id":"d"}])") << false << false << false;
    // A default Json is null, which stands for a missing file_meta.
    QTest::newRow("absent") << Json() << false << false << false;
}

void TestImHistoryRecords::bundleItemFiles()
{
    QFETCH(Json, fileMeta);
    QFETCH(bool, hasFileMeta);
    QFETCH(bool, hasEnvelope);
    QFETCH(bool, hasDescriptor);
    // The views are worked out from the raw value, which the item keeps: even an oversized or
    // numeric file_meta goes back out, and a file sent as text stays text.
    const ImBundleItem item = itemWithFileMeta(fileMeta);
    QCOMPARE(item.fileMeta().has_value(), hasFileMeta);
    QCOMPARE(item.artifactEnvelope().has_value(), hasEnvelope);
    QCOMPARE(item.artifactDescriptor().has_value(), hasDescriptor);
    // Written back exactly as received.
    QCOMPARE(item.toJson().contains("file_meta"), !fileMeta.is_null());
    if (!fileMeta.is_null())
        QCOMPARE(dumped(item.toJson()["file_meta"]), dumped(fileMeta));
}

// The table only checks which views exist. Here their contents are compared, so both ways of
// sending a file must give equal values.
void TestImHistoryRecords::bundleItemObjectAndTextAgree()
{
    const ImBundleItem asObject = itemWithFileMeta(Json::parse(kFileObject));
    const ImBundleItem asText = itemWithFileMeta(Json(std::string(kFileObject)));
    QCOMPARE(*asObject.fileMeta(), *asText.fileMeta());
    QCOMPARE(asObject.fileMeta()->name, QString::fromUtf8("样衣.jpg"));
    QCOMPARE(asObject.artifactEnvelope(), asText.artifactEnvelope());
    QCOMPARE(itemWithFileMeta(Json::parse(kHistoryDescriptor)).artifactDescriptor()->artifactId, "art_2");
}

void TestImHistoryRecords::forwardResults()
{
    // With "replayed" missing the flag is false, yet it is still written. A missing bundle_id
    // stays absent and its key is left out.
    const ImForwardResult plain = ImForwardResult::fromJson(js(R"({"room_seq":31,"target_message_id":500})"));
    QCOMPARE(plain, (ImForwardResult{500, 31, false, std::nullopt}));
    QCOMPARE(dumped(plain.toJson()), R"({"target_message_id":500,"room_seq":31,"replayed":false})");

    // 7.0 is accepted as the whole number 7 and is written back without the fraction.
    const ImForwardResult bundle = ImForwardResult::fromJson(
        js(R"({"target_message_id":501,"room_seq":32,"replayed":true,"bundle_id":7.0})"));
    QCOMPARE(bundle, (ImForwardResult{501, 32, true, 7}));
    QCOMPARE(dumped(bundle.toJson()),
             R"({"target_message_id":501,"room_seq":32,"replayed":true,"bundle_id":7})");
}

void TestImHistoryRecords::forwardBatchIds_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QList<qint64>>("ids");

    // The text "6" and the null are skipped, not raised as errors. 7.8 is cut to 7, and -2 passes
    // because no range is enforced.
    QTest::newRow("mixed entries") << R"({"target_message_ids":[5,"6",7.8,null,-2]})"
                                   << QList<qint64>{5, 7, -2};
    QTest::newRow("not an array") << R"({"target_message_ids":"5,6"})" << QList<qint64>{};
    QTest::newRow("absent") << R"({})" << QList<qint64>{};
}

void TestImHistoryRecords::forwardBatchIds()
{
    QFETCH(QString, json);
    QFETCH(QList<qint64>, ids);
    const ImForwardBatchResult result = ImForwardBatchResult::fromJson(js(json));
    QCOMPARE(result.targetMessageIds, ids);
    QCOMPARE(ImForwardBatchResult::fromJson(result.toJson()), result);
    // Does not depend on the row. It pins key names and order, which the round trip above cannot
    // show.
    QCOMPARE(dumped(ImForwardBatchResult{{1, 2}, 40, true}.toJson()),
             R"({"target_message_ids":[1,2],"first_room_seq":40,"replayed":true})");
}

void TestImHistoryRecords::forwardInvalidItems()
{
    const Json body =
        js(R"({"invalid_items":[{"source_msg_id":3,"reason_code":"RESTRICTED"},"x",{"source_msg_id":4.5}]})");
    // The "x" is skipped, 4.5 is cut to 4, and the missing reason code becomes an empty text.
    const QList<ImForwardInvalidItem> items =
        ImForwardInvalidItem::decodeList(imField(body, "invalid_items"));
    QCOMPARE(items, (QList<ImForwardInvalidItem>{{3, "RESTRICTED"}, {4, ""}}));
    QCOMPARE(dumped(items.first().toJson()), R"({"source_msg_id":3,"reason_code":"RESTRICTED"})");
    // Indexing a const Json requires the key to exist, so the missing one is looked up through
    // imField(), and the list comes back empty.
    QVERIFY(ImForwardInvalidItem::decodeList(imField(body, "missing")).isEmpty());
    // A single object is not taken as a list of one.
    QVERIFY(ImForwardInvalidItem::decodeList(js(R"({"source_msg_id":3})")).isEmpty());
    QCOMPARE(ImForwardInvalidItem::decodeList(body["invalid_items"]), items);
}

void TestImHistoryRecords::recallResult_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("hasMessage");
    QTest::addColumn<qint64>("systemRoomSeq");

    QTest::newRow("full")
        << R"({"room_id":"r1","message_id":70,"room_seq":12,"recalled":true,"replayed":false,
        "system_room_seq":13,"message":{"room_seq":12,"msg_id":70,"msg_type":"text","content":"x"}})"
        << true << qint64(13);
    // A message sent as text is not parsed, even though "{}" would be valid JSON. The result
    // simply has no message.
    QTest::newRow("message as text") << R"({"message_id":70,"message":"{}"})" << false << qint64(0);
    QTest::newRow("no system seq") << R"({"message_id":70,"recalled":true})" << false << qint64(0);
}

void TestImHistoryRecords::recallResult()
{
    QFETCH(QString, json);
    QFETCH(bool, hasMessage);
    QFETCH(qint64, systemRoomSeq);
    const ImMessageRecallResult result = ImMessageRecallResult::fromJson(js(json));
    QCOMPARE(result.messageId, 70);
    QCOMPARE(result.message.has_value(), hasMessage);
    QCOMPARE(result.systemRoomSeq, systemRoomSeq);

    const Json encoded = result.toJson();
    // Collects the keys in the order they were written. All seven must appear in each row, so
    // absent values are encoded as defaults and a missing message as null.
    QStringList keys;
    for (const auto& [key, value] : encoded.items())
        keys << QString::fromStdString(key);
    QCOMPARE(keys, (QStringList{"room_id", "message_id", "room_seq", "recalled", "replayed",
                                "system_room_seq", "message"}));
    QCOMPARE(encoded["message"].is_null(), !hasMessage);
    QCOMPARE(ImMessageRecallResult::fromJson(encoded), result);
}

// The first column picks the decoder by a short name that the test body compares against.
void TestImHistoryRecords::numberFieldsRaise_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("json");

    QTest::newRow("bundle count") << "bundle"
                                  << R"({"count":"3"})";
    // The error inside an item reaches the caller of the bundle decoder, so one bad ordinal fails
    // the whole bundle.
    QTest::newRow("bundle item ordinal") << "bundle"
                                         << R"({"items":[{"ordinal":"1"}]})";
    QTest::newRow("forward room_seq") << "forward"
                                      << R"({"room_seq":"1"})";
    QTest::newRow("forward bundle_id") << "forward"
                                       << R"({"bundle_id":"b1"})";
    QTest::newRow("batch first_room_seq") << "batch"
                                          << R"({"first_room_seq":[1]})";
    QTest::newRow("invalid item id") << "invalid"
                                     << R"({"source_msg_id":"1"})";
    QTest::newRow("recall message_id") << "recall"
                                       << R"({"message_id":"70"})";
    // An object with a wrongly typed field fails the whole recall result, whereas a message that
    // is no object at all is only dropped.
    QTest::newRow("recall nested message") << "recall"
                                           << R"({"message":{"room_id":1}})";
}

void TestImHistoryRecords::numberFieldsRaise()
{
    QFETCH(QString, record);
    QFETCH(QString, json);
    const Json object = js(json);
    try {
        if (record == "bundle")
            ImBundleDetail::fromJson(object);
        else if (record == "forward")
            ImForwardResult::fromJson(object);
        else if (record == "batch")
            ImForwardBatchResult::fromJson(object);
        else if (record == "invalid")
            ImForwardInvalidItem::fromJson(object);
        else
            ImMessageRecallResult::fromJson(object);
        QFAIL("expected a type error");
    } catch (const ImWireTypeError&) {
    }
}

QTEST_GUILESS_MAIN(TestImHistoryRecords)
#include "test_metatypes.h"
#include "tst_im_history_records.moc"
