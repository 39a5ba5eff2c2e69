/*
 * Feeds JSON text through the hub's frame, hello and snapshot records and checks both what is
 * accepted and the exact text written back. Two helpers decode and encode again, turning a
 * FormatError into the word "malformed", so one table can hold good and bad input side by side.
 * Expected values are compared as text, which makes key order, omitted keys and number forms part
 * of the check. The tests share no state and can run in any order. Two of them also compare
 * decoded records directly, to show that writing loses nothing that equality looks at.
 */
#include "base/errors.h"
#include "records/devicehub/device_snapshot.h"
#include "records/devicehub/hub_envelope.h"

#include <QTest>

using namespace vandrel;

namespace {

Json hubJson(const char* text) { return Json::parse(text); }
// The dump is made without indentation, so expected texts in the tables must be compact, with no
// blanks between tokens.
QString hubText(const Json& json) { return QString::fromStdString(json.dump()); }

// The decoded-then-encoded form of a frame, or "malformed".
QString envelopeRoundTrip(const QString& frame)
{
    // Only FormatError becomes "malformed". Another exception type leaves the helper and fails the
    // test, so a row expecting "malformed" also proves which type was raised.
    try {
        return Envelope::parseFrame(frame).toFrameText();
    } catch (const FormatError&) {
        return QStringLiteral("malformed");
    }
}

// Takes plain JSON text, not a frame: the payload is parsed first and handed to the record as a
// Json value. Rows therefore use well-formed JSON, and "malformed" there means the record refused
// the content.
QString snapshotRoundTrip(const char* payload)
{
    try {
        return hubText(FullSnapshotPayload::fromJson(hubJson(payload)).toJson());
    } catch (const FormatError&) {
        return QStringLiteral("malformed");
    }
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data, and runs it once for each
// row that one adds. Rename both together, or the test loses its rows.
class TestDeviceHubRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void envelopeDecodesByItsRules_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("encoded");

        // An empty device_id is accepted and written back. It moves ahead of kind, and the absent
        // session_id and corr_id are not added.
        QTest::newRow("projection frame")
            << QStringLiteral(
                   R"({"kind":"projection_begin","device_id":"","seq":4,"ts":9,"payload":{"projection_id":7}})")
            << QStringLiteral(
                   R"({"device_id":"","kind":"projection_begin","seq":4,"ts":9,"payload":{"projection_id":7}})");
        // The input has its keys in another order, so the output order can only come from the
        // encoder. The requester_user_id missing from stamped_meta is written as empty text,
        // unlike the optional keys of the frame itself.
        QTest::newRow("key order on encode")
            << QStringLiteral(
                   R"({"stamped_meta":{"stamp_v":2,"hub_received_ts":5},"payload":{},"corr_id":"c-1","session_id":"s","ts":1,"seq":0,"kind":"command_result","device_id":"d"})")
            << QStringLiteral(
                   R"({"device_id":"d","kind":"command_result","seq":0,"ts":1,"session_id":"s","corr_id":"c-1","payload":{},"stamped_meta":{"requester_user_id":"","hub_received_ts":5,"stamp_v":2}})");
        // Real numbers are cut toward zero, not rounded down: 2.5 gives 2 and -3.9 gives -3, not
        // -4.
        QTest::newRow("seq truncated") << QStringLiteral(R"({"device_id":"","kind":"k","seq":2.5,"ts":-3.9})")
                                       << QStringLiteral(R"({"device_id":"","kind":"k","seq":2,"ts":-3})");
        // Absent and null both mean 0 here, and the zeros are still written out.
        QTest::newRow("seq and ts absent or null")
            << QStringLiteral(R"({"device_id":"","kind":"k","ts":null})")
            << QStringLiteral(R"({"device_id":"","kind":"k","seq":0,"ts":0})");
        // A null in an optional field counts as absent, so none of the four keys returns in the
        // output, not even as null.
        QTest::newRow("stamped meta null, optional texts null")
            << QStringLiteral(
                   R"({"device_id":"d","kind":"k","stamped_meta":null,"session_id":null,"corr_id":null,"payload":null})")
            << QStringLiteral(R"({"device_id":"d","kind":"k","seq":0,"ts":0})");
        // Empty text is a valid device_id, but the key itself must be there.
        QTest::newRow("missing device_id")
            << QStringLiteral(R"({"kind":"projection_end","payload":{"projection_id":7}})")
            << QStringLiteral("malformed");
        QTest::newRow("null device_id")
            << QStringLiteral(R"({"device_id":null,"kind":"k"})") << QStringLiteral("malformed");
        QTest::newRow("missing kind") << QStringLiteral(R"({"device_id":""})") << QStringLiteral("malformed");
        QTest::newRow("seq as text") << QStringLiteral(R"({"device_id":"","kind":"k","seq":"1"})")
                                     << QStringLiteral("malformed");
        // A flag must not pass for a number, so true is refused and not read as 1.
        QTest::newRow("seq as flag") << QStringLiteral(R"({"device_id":"","kind":"k","seq":true})")
                                     << QStringLiteral("malformed");
        // Null would be taken as no stamped meta, but a value of another shape refuses the frame.
        QTest::newRow("stamped meta array")
            << QStringLiteral(R"({"device_id":"","kind":"k","stamped_meta":[]})")
            << QStringLiteral("malformed");
        // A wrong type inside the nested object refuses the whole frame; the stamp is not dropped
        // or replaced by a default.
        QTest::newRow("stamped meta bad stamp")
            << QStringLiteral(R"({"device_id":"","kind":"k","stamped_meta":{"stamp_v":"1"}})")
            << QStringLiteral("malformed");
        QTest::newRow("payload array")
            << QStringLiteral(R"({"device_id":"","kind":"k","payload":[]})") << QStringLiteral("malformed");
        QTest::newRow("session id number")
            << QStringLiteral(R"({"device_id":"","kind":"k","session_id":3})") << QStringLiteral("malformed");
        // The element inside would be a valid frame by itself, so it is the enclosing array that
        // is refused.
        QTest::newRow("top level array")
            << QStringLiteral(R"([{"device_id":"","kind":"k"}])") << QStringLiteral("malformed");
        // The closing brace is missing. A syntax error has to come out as the same FormatError as
        // a wrong field.
        QTest::newRow("not json") << QStringLiteral(R"({"device_id":"")") << QStringLiteral("malformed");
    }

    void envelopeDecodesByItsRules()
    {
        QFETCH(QString, frame);
        QFETCH(QString, encoded);
        QCOMPARE(envelopeRoundTrip(frame), encoded);
    }

    void helloEncodesInWireOrder()
    {
        // The role is not set here, yet it appears first in the encoded text as "client".
        const HelloPayload hello{.token = QStringLiteral("t"), .userId = QStringLiteral("u")};
        QCOMPARE(hubText(hello.toJson()), QStringLiteral(R"({"role":"client","token":"t","user_id":"u"})"));
        QCOMPARE(HelloPayload::fromJson(hello.toJson()), hello);
    }

    void snapshotDecodesByItsRules_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("encoded");

        // Keys with a default are written even when the input lacks them: controllable as false
        // and sessions as an empty array. Usage and pi_models are left out when absent.
        QTest::newRow("minimal, sessions absent")
            << QStringLiteral(R"({"device":{"label":"Mac","device_id":"d1"}})")
            << QStringLiteral(
                   R"({"device":{"device_id":"d1","label":"Mac","controllable":false},"sessions":[]})");
        // Flags are lenient where numbers are not: the text "true" is read as false and does not
        // refuse the snapshot. The two flags are also written differently, since a false
        // controllable stays and a false claude_provider_launch is left out.
        QTest::newRow("flags: text true is false, launch false omitted")
            << QStringLiteral(
                   R"({"device":{"device_id":"d1","label":"L","controllable":"true","claude_provider_launch":false},"sessions":null})")
            << QStringLiteral(
                   R"({"device":{"device_id":"d1","label":"L","controllable":false},"sessions":[]})");
        // Only a real true counts as a capability. Markdown is given as 1, so it is missing from
        // the output, while text and image come back in the encoder's order.
        QTest::newRow("praxen host in order")
            << QStringLiteral(
                   R"({"device":{"claude_provider_launch":true,"controllable":true,"praxen":{"capabilities":{"image":true,"text":true,"markdown":1},"agent_id":"a","staff_id":"7"},"kind":"praxen_host","label":"H","device_id":"h"}})")
            << QStringLiteral(
                   R"({"device":{"device_id":"h","label":"H","kind":"praxen_host","praxen":{"staff_id":"7","agent_id":"a","capabilities":{"text":true,"image":true}},"controllable":true,"claude_provider_launch":true},"sessions":[]})");
        // Whole-number fields are cut here too: revision 3.7 becomes 3 and created_at 5.5 becomes
        // 5. The absent mtime is written as 0, and question_input passes through as an object.
        QTest::newRow("session with pending in order")
            << QStringLiteral(
                   R"({"device":{"device_id":"d","label":"L"},"sessions":[{"revision":3.7,"question_input":{"q":1},"subject":"T","claude_pid":12,"pending":[{"cause_key":"c","created_at":5.5,"tool_input":"{}","tool_name":"Bash","cwd":"/w","source":"claude","session_id":"s","tool_use_id":"tu","id":"p"}],"offset":2,"state":"idle","source":"claude","cwd":"/w","session_id":"s"}]})")
            << QStringLiteral(
                   R"({"device":{"device_id":"d","label":"L","controllable":false},"sessions":[{"session_id":"s","cwd":"/w","source":"claude","state":"idle","mtime":0,"offset":2,"pending":[{"id":"p","session_id":"s","source":"claude","cwd":"/w","tool_name":"Bash","tool_input":"{}","created_at":5,"tool_use_id":"tu","cause_key":"c"}],"claude_pid":12,"subject":"T","question_input":{"q":1},"revision":3}]})");
        // Percentages stay real numbers, so 12 is written as 12.0, while the reset time 9.9 is cut
        // to 9. An empty grok object is kept as present but empty, and a model without a name gets
        // an empty one.
        QTest::newRow("usage and models in order")
            << QStringLiteral(
                   R"({"pi_models":{"options":[{"model_id":"m","provider":"p"}],"default_model":"m"},"usage":{"grok":{},"claude":{"ts":4,"cost_usd":1.5,"five_hour_pct":12,"tier":"max","weekly_resets_at":9.9}},"device":{"device_id":"d","label":"L"}})")
            << QStringLiteral(
                   R"({"device":{"device_id":"d","label":"L","controllable":false},"sessions":[],"usage":{"claude":{"tier":"max","five_hour_pct":12.0,"weekly_resets_at":9,"cost_usd":1.5,"ts":4},"grok":{}},"pi_models":{"options":[{"provider":"p","model_id":"m","name":""}],"default_model":"m"}})");
        QTest::newRow("device absent") << QStringLiteral(R"({"sessions":[]})") << QStringLiteral("malformed");
        QTest::newRow("device label missing")
            << QStringLiteral(R"({"device":{"device_id":"d"}})") << QStringLiteral("malformed");
        QTest::newRow("device kind number")
            << QStringLiteral(R"({"device":{"device_id":"d","label":"L","kind":1}})")
            << QStringLiteral("malformed");
        // The first session is complete. One bad element refuses the whole snapshot, so a list is
        // never silently shortened.
        QTest::newRow("one non-object session") << QStringLiteral(
            R"({"device":{"device_id":"d","label":"L"},"sessions":[{"session_id":"s","cwd":"c","source":"x","state":"y"},3]})")
                                                << QStringLiteral("malformed");
        QTest::newRow("sessions object")
            << QStringLiteral(R"({"device":{"device_id":"d","label":"L"},"sessions":{}})")
            << QStringLiteral("malformed");
        // Everything else this pending entry needs is there, so the row isolates tool_input. The
        // error travels up through session and snapshot.
        QTest::newRow("pending without tool_input") << QStringLiteral(
            R"({"device":{"device_id":"d","label":"L"},"sessions":[{"session_id":"s","cwd":"c","source":"x","state":"y","pending":[{"id":"p","session_id":"s","source":"x","cwd":"c","tool_name":"t"}]}]})")
                                                    << QStringLiteral("malformed");
        // Unlike the controllable flag, a number given as text is an error and does not fall back
        // to a default.
        QTest::newRow("usage pct as text") << QStringLiteral(
            R"({"device":{"device_id":"d","label":"L"},"usage":{"kimi":{"weekly_pct":"3"}}})")
                                           << QStringLiteral("malformed");
        QTest::newRow("question input array") << QStringLiteral(
            R"({"device":{"device_id":"d","label":"L"},"sessions":[{"session_id":"s","cwd":"c","source":"x","state":"y","question_input":[]}]})")
                                              << QStringLiteral("malformed");
        // The praxen object may be absent, but once present it needs its staff_id. The agent_id
        // may be missing, as the re-encoding test below shows.
        QTest::newRow("praxen without staff")
            << QStringLiteral(R"({"device":{"device_id":"d","label":"L","praxen":{}}})")
            << QStringLiteral("malformed");
        // A provider is required for an option, whereas a missing name is filled with empty text.
        QTest::newRow("model option without provider") << QStringLiteral(
            R"({"device":{"device_id":"d","label":"L"},"pi_models":{"options":[{"model_id":"m"}]}})")
                                                       << QStringLiteral("malformed");
    }

    void snapshotDecodesByItsRules()
    {
        QFETCH(QString, payload);
        QFETCH(QString, encoded);
        // The temporary UTF-8 bytes live until the end of the whole statement, so the pointer
        // stays valid while the helper runs.
        QCOMPARE(snapshotRoundTrip(payload.toUtf8().constData()), encoded);
    }

    void reencodedSnapshotDecodesToTheSameRecord()
    {
        // Many optional fields are left out on purpose, among them agent_id, mtime and
        // tool_use_id. Their defaults must survive being written or omitted and then read again.
        const FullSnapshotPayload first = FullSnapshotPayload::fromJson(hubJson(
            R"({"device":{"device_id":"d","label":"L","praxen":{"staff_id":"7"}},"sessions":[{"session_id":"s","cwd":"c","source":"x","state":"y","pending":[{"id":"p","session_id":"s","source":"x","cwd":"c","tool_name":"t","tool_input":"i"}]}],"usage":{"pi":{"total_tokens":4}}})"));
        // Records are compared here, not text, so a field that the encoder forgot would show up as
        // a difference.
        QCOMPARE(FullSnapshotPayload::fromJson(first.toJson()), first);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestDeviceHubRecords)
#include "tst_device_hub_records.moc"
