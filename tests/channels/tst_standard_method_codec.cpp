/*
 * Checks how method calls and their replies are laid out on top of the standard message codec. A
 * call is the method name followed by the arguments, two values back to back. A reply starts with
 * an envelope byte, 00 for success or 01 for an error, and a reply of no bytes means not
 * implemented. Tables of fixed bytes are tested in both directions, malformed input must fail at
 * an exact offset, and the last test follows a result into the exceptions it throws.
 */
#include "channel_test_support.h"

#include "channels/channel_errors.h"
#include "channels/standard_method_codec.h"

#include <QTest>

using namespace vandrel::channels;
using namespace vandrel::testing;

// Lets MethodResult be a column of a test table, since QFETCH gets the values back through Qt's
// meta-type system.
Q_DECLARE_METATYPE(MethodResult)

namespace vandrel::channels {

// QCOMPARE finds this overload by argument-dependent lookup, so it has to be in the namespace of
// MethodResult; elsewhere a failed comparison would not print the result. The returned array is
// allocated by QTest::toString and belongs to the caller.
char* toString(const MethodResult& result)
{
    QString text;
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        text = QStringLiteral("success(%1)").arg(result.value().toDebugString());
        break;
    case MethodResult::Kind::Error:
        // The placeholder keeps an absent message distinguishable from an empty one in the output.
        text = QStringLiteral("error(%1, %2, %3)")
                   .arg(result.errorCode(), result.errorMessage().value_or(QStringLiteral("<none>")),
                        result.errorDetails().toDebugString());
        break;
    case MethodResult::Kind::NotImplemented:
        text = QStringLiteral("notImplemented");
        break;
    }
    return QTest::toString(text);
}

} // namespace vandrel::channels

class TestStandardMethodCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encodesCalls_data();
    void encodesCalls();
    void rejectsMalformedCalls_data();
    void rejectsMalformedCalls();
    void encodesEnvelopes_data();
    void encodesEnvelopes();
    void rejectsMalformedEnvelopes_data();
    void rejectsMalformedEnvelopes();
    void absentReplyIsNotImplemented();
    void resultsThrowTheirErrors();
};

void TestStandardMethodCodec::encodesCalls_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<ChannelValue>("arguments");
    QTest::addColumn<QByteArray>("bytes");

    // A call without arguments still carries a null, the last 00. Leaving it out is an error, as
    // the table of malformed calls shows.
    QTest::newRow("no arguments") << "clear" << ChannelValue() << hexBytes("07 05 636c656172 00");
    QTest::newRow("map arguments") << "show" << ChannelValue(ChannelMap{{"text", "hi"}})
                                   << hexBytes("07 04 73686f77 0d 01 07 04 74657874 07 02 6869");
    QTest::newRow("string argument") << "tokenChanged" << ChannelValue("t")
                                     << hexBytes("07 0c 746f6b656e4368616e676564 07 01 74");
    // The padding counts from the start of the call, not from the start of the arguments.
    QTest::newRow("double argument aligns to the call")
        << "ab" << ChannelValue(1.5) << hexBytes("07 02 6162 06 000000 000000000000f83f");
}

void TestStandardMethodCodec::encodesCalls()
{
    QFETCH(QString, method);
    QFETCH(ChannelValue, arguments);
    QFETCH(QByteArray, bytes);
    const MethodCall call(method, arguments);
    QCOMPARE(StandardMethodCodec::encodeMethodCall(call).toHex(' '), bytes.toHex(' '));
    const MethodCall decoded = StandardMethodCodec::decodeMethodCall(bytes);
    QCOMPARE(decoded.method(), method);
    QCOMPARE(decoded.arguments(), arguments);
    // Compares the whole call as well, which covers MethodCall's own equality.
    QVERIFY(decoded == call);
}

void TestStandardMethodCodec::rejectsMalformedCalls_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("offset");

    QTest::newRow("empty") << QByteArray() << qsizetype(0);
    // A name of the wrong type is reported where its value starts, not after it has been read.
    QTest::newRow("method name is a number") << hexBytes("03 01000000 00") << qsizetype(0);
    QTest::newRow("method name is null") << hexBytes("00 00") << qsizetype(0);
    QTest::newRow("arguments missing") << hexBytes("07 01 61") << qsizetype(3);
    // The name ends at offset 3 and the null arguments take that byte, so the first byte left over
    // is at 4.
    QTest::newRow("trailing bytes") << hexBytes("07 01 61 00 00") << qsizetype(4);
    // The arguments are a map at offset 3 whose count of 5 cannot fit. The error points to the
    // count at 4, measured from the start of the call rather than of the arguments.
    QTest::newRow("broken arguments") << hexBytes("07 01 61 0d 05") << qsizetype(4);
}

void TestStandardMethodCodec::rejectsMalformedCalls()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, offset);
    try {
        const MethodCall call = StandardMethodCodec::decodeMethodCall(bytes);
        QFAIL(qPrintable(QStringLiteral("decoded a call to %1").arg(call.method())));
    } catch (const ChannelDecodeError& error) {
        QCOMPARE(error.offset(), offset);
    }
}

void TestStandardMethodCodec::encodesEnvelopes_data()
{
    QTest::addColumn<MethodResult>("result");
    QTest::addColumn<QByteArray>("bytes");

    // The first 00 is the envelope byte and not a null; the value true is the 01 after it.
    QTest::newRow("success true") << MethodResult::success(true) << hexBytes("00 01");
    QTest::newRow("success null") << MethodResult::success() << hexBytes("00 00");
    // The envelope byte counts towards alignment: the double's type byte is at offset 1, so six
    // padding bytes follow instead of the seven a lone double needs.
    QTest::newRow("success aligns to the reply")
        << MethodResult::success(0.5) << hexBytes("00 06 000000000000 000000000000e03f");
    // The two zeros are the absent message and the absent details, which are both written as null.
    QTest::newRow("error without message") << MethodResult::error("e") << hexBytes("01 07 01 65 00 00");
    QTest::newRow("error with message and details")
        << MethodResult::error("bad", QStringLiteral("msg"), ChannelMap{{"k", 1}})
        << hexBytes("01 07 03 626164 07 03 6d7367 0d 01 07 01 6b 03 01000000");
    // Absence is decided by the optional and not by the string: a present but null QString is
    // written as an empty string, 07 00, and not as 00.
    QTest::newRow("error with empty message keeps it")
        << MethodResult::error("e", QString()) << hexBytes("01 07 01 65 07 00 00");
    QTest::newRow("not implemented is empty") << MethodResult::notImplemented() << QByteArray();
}

void TestStandardMethodCodec::encodesEnvelopes()
{
    QFETCH(MethodResult, result);
    QFETCH(QByteArray, bytes);
    QCOMPARE(StandardMethodCodec::encodeResult(result).toHex(' '), bytes.toHex(' '));
    QCOMPARE(StandardMethodCodec::decodeEnvelope(bytes), result);
}

void TestStandardMethodCodec::rejectsMalformedEnvelopes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("offset");

    // An empty reply is not in this table because it is valid and means not implemented.
    QTest::newRow("unknown envelope") << hexBytes("02 00") << qsizetype(0);
    QTest::newRow("success without value") << hexBytes("00") << qsizetype(1);
    QTest::newRow("success with trailing bytes") << hexBytes("00 01 01") << qsizetype(2);
    QTest::newRow("error code is a number") << hexBytes("01 03 01000000 00 00") << qsizetype(1);
    // The code must be a string, while the message may be a string or null. That is why a null is
    // refused here but a null message passes in the rows below.
    QTest::newRow("error code is null") << hexBytes("01 00 00 00") << qsizetype(1);
    QTest::newRow("error message is a bool") << hexBytes("01 07 01 65 01 00") << qsizetype(4);
    QTest::newRow("error details missing") << hexBytes("01 07 01 65 00") << qsizetype(5);
    // Code, message and details end at offset 6, so the seventh byte is the first one too many.
    QTest::newRow("error with a trailing value") << hexBytes("01 07 01 65 00 00 00") << qsizetype(6);
}

void TestStandardMethodCodec::rejectsMalformedEnvelopes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, offset);
    try {
        const MethodResult result = StandardMethodCodec::decodeEnvelope(bytes);
        QFAIL(qPrintable(QStringLiteral("decoded %1").arg(QString::fromLatin1(toString(result)))));
    } catch (const ChannelDecodeError& error) {
        QCOMPARE(error.offset(), offset);
    }
}

void TestStandardMethodCodec::absentReplyIsNotImplemented()
{
    // No reply at all and a reply of zero bytes must give the same outcome.
    QVERIFY(StandardMethodCodec::decodeEnvelope(std::optional<QByteArray>()).isNotImplemented());
    QVERIFY(StandardMethodCodec::decodeEnvelope(std::optional<QByteArray>(QByteArray())).isNotImplemented());
    QVERIFY(StandardMethodCodec::decodeEnvelope(std::optional<QByteArray>(hexBytes("00 01"))).isSuccess());
}

void TestStandardMethodCodec::resultsThrowTheirErrors()
{
    // The channel and method names serve only the exceptions; a success returns its value.
    QCOMPARE(MethodResult::success(3).valueOrThrow("c", "m"), ChannelValue(3));
    // Reading a part that belongs to another kind of result gives null instead of throwing.
    QVERIFY(MethodResult::success(3).errorDetails().isNull());
    QVERIFY(MethodResult::error("c", std::nullopt, 5).value().isNull());

    try {
        MethodResult::error("invalid_text", QStringLiteral("text must be a non-empty string"), "d")
            .valueOrThrow("c", "m");
        // Reached only when valueOrThrow returns, so a missing exception fails the test instead of
        // passing unnoticed.
        QFAIL("no exception");
    } catch (const MethodChannelError& error) {
        QCOMPARE(error.code(), QStringLiteral("invalid_text"));
        QCOMPARE(error.message(), std::optional<QString>(QStringLiteral("text must be a non-empty string")));
        QCOMPARE(error.details(), ChannelValue("d"));
        QCOMPARE(error.kind(), ChannelErrorKind::Remote);
        QCOMPARE(QByteArray(error.typeName()), QByteArray("MethodChannelError"));
    }

    try {
        // The result itself knows neither channel nor method, so the exception has to take both
        // from these arguments.
        MethodResult::notImplemented().valueOrThrow("com.norvane.vandrel/update", "getState");
        QFAIL("no exception");
    } catch (const MissingMethodError& error) {
        QCOMPARE(error.channel(), QStringLiteral("com.norvane.vandrel/update"));
        QCOMPARE(error.method(), QStringLiteral("getState"));
        QCOMPARE(error.kind(), ChannelErrorKind::NotImplemented);
        QVERIFY(QByteArray(error.what()).contains("getState"));
        QVERIFY(!error.userMessage().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestStandardMethodCodec)
#include "tst_standard_method_codec.moc"
