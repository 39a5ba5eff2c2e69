/*
 * Checks how replies of the document service are decoded and how upload failures are put into
 * words. Raw reply bytes go through DocServiceEnvelope::fromBody, parsed data through
 * docIdFromUploadData and chooseDocDownloadUrl, and unusable input gives an empty optional instead
 * of an exception. The failure tests build DocUploadException objects and compare their diagnostic
 * line and display text. Table-driven tests come in pairs: a _data slot fills columns that the
 * slot of the same name fetches, so column names and types must agree. The address test also needs
 * URL allow lists, which it installs for its own scope.
 */
#include "records/im/doc_upload_records.h"

#include "scoped_im_url_allow_lists.h"

#include <QTest>

#include <stdexcept>

using namespace vandrel;
using vandrel::testing::ScopedImUrlAllowLists;

namespace {

// Returns the optional, not a plain QString, because a value streamed into a test row must have
// exactly the type its column was declared with.
std::optional<QString> docText(const char* utf8) { return QString::fromUtf8(utf8); }

// The stage is fixed to upload and the HTTP status and message id stay unset, so a test that needs
// other values builds Details itself.
DocUploadException docFailure(const QString& code, bool ambiguous = false,
                              std::optional<QString> serviceCode = std::nullopt)
{
    return DocUploadException(DocUploadException::Details{.code = code,
                                                          .ambiguous = ambiguous,
                                                          .stage = doc_upload_stage::kUpload,
                                                          .serviceCode = std::move(serviceCode)});
}

} // namespace

class TestDocUploadRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void envelope_data();
    void envelope();
    void documentId_data();
    void documentId();
    void downloadAddress_data();
    void downloadAddress();
    void diagnosticsHoldOnlyCodes();
    void failureText_data();
    void failureText();
    void anotherErrorGetsTheGeneralText();
};

// isEnvelope says whether the body decodes at all; the other columns count only when it is true. A
// refused or odd code still makes an envelope, just not a successful one, while a body that is no
// JSON object makes none.
void TestDocUploadRecords::envelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("isEnvelope");
    QTest::addColumn<bool>("successful");
    QTest::addColumn<std::optional<QString>>("serviceCode");
    QTest::addColumn<std::optional<QString>>("messageId");

    const std::optional<QString> none;
    QTest::newRow("number zero") << QByteArray(R"({"code":0,"data":{}})") << true << true << docText("0")
                                 << none;
    // Number and text forms of a code end up as the same text, so 0 and "0" both give success with
    // service code "0".
    QTest::newRow("text zero") << QByteArray(R"({"code":"0"})") << true << true << docText("0") << none;
    // Codes are not trimmed: " 0" is no code, and without a readable code the reply must not count
    // as success.
    QTest::newRow("text zero with a blank")
        << QByteArray(R"({"code":" 0"})") << true << false << none << none;
    QTest::newRow("refusal with an id") << QByteArray(R"({"code":1,"msgId":"m-1_a.B"})") << true << false
                                        << docText("1") << docText("m-1_a.B");
    QTest::newRow("negative code") << QByteArray(R"({"code":"-42"})") << true << false << docText("-42")
                                   << none;
    // 12345678901 has eleven digits and is dropped whole, not cut short; the envelope itself
    // survives.
    QTest::newRow("eleven digits are no code")
        << QByteArray(R"({"code":12345678901})") << true << false << none << none;
    QTest::newRow("real code") << QByteArray(R"({"code":1.5})") << true << false << none << none;
    // A bad message id costs only the id. The code 2 beside it is still reported.
    QTest::newRow("message id with a blank")
        << QByteArray(R"({"code":2,"msgId":"a b"})") << true << false << docText("2") << none;
    QTest::newRow("numeric message id")
        << QByteArray(R"({"code":2,"msgId":42})") << true << false << docText("2") << docText("42");
    // Built by joining pieces because the id is 65 letters long; at that length it is dropped
    // while code 3 stays.
    QTest::newRow("message id of 65 characters")
        << (QByteArray(R"({"code":3,"msgId":")") + QByteArray(65, 'a') + "\"}") << true << false
        << docText("3") << none;
    QTest::newRow("no code") << QByteArray("{}") << true << false << none << none;
    QTest::newRow("null code") << QByteArray(R"({"code":null})") << true << false << none << none;
    QTest::newRow("array") << QByteArray("[]") << false << false << none << none;
    QTest::newRow("text") << QByteArray(R"("ok")") << false << false << none << none;
    QTest::newRow("not JSON") << QByteArray("<html>") << false << false << none << none;
    QTest::newRow("empty") << QByteArray() << false << false << none << none;
}

void TestDocUploadRecords::envelope()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, isEnvelope);
    QFETCH(bool, successful);
    QFETCH(std::optional<QString>, serviceCode);
    QFETCH(std::optional<QString>, messageId);

    const std::optional<DocServiceEnvelope> envelope = DocServiceEnvelope::fromBody(body);
    QCOMPARE(envelope.has_value(), isEnvelope);
    // Rows without an envelope end here, since reading through the empty optional below would be
    // undefined behaviour.
    if (!envelope)
        return;
    QCOMPARE(envelope->successful, successful);
    QCOMPARE(envelope->serviceCode, serviceCode);
    QCOMPARE(envelope->serviceMessageId, messageId);
}

// An id may be text, which is trimmed, or a number, which becomes text: 12345 gives "12345". Blank
// text counts as no id, so callers never get an empty string as a document id in that case.
void TestDocUploadRecords::documentId_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::optional<QString>>("docId");

    const std::optional<QString> none;
    QTest::newRow("trimmed text") << QByteArray(R"({"id":"  doc-7 "})") << docText("doc-7");
    QTest::newRow("number") << QByteArray(R"({"id":12345})") << docText("12345");
    QTest::newRow("blanks") << QByteArray(R"({"id":"   "})") << none;
    // Keys match by exact case, so "ID" does not stand in for "id".
    QTest::newRow("missing") << QByteArray(R"({"ID":"x"})") << none;
    QTest::newRow("null") << QByteArray(R"({"id":null})") << none;
    QTest::newRow("boolean") << QByteArray(R"({"id":true})") << none;
    QTest::newRow("object") << QByteArray(R"({"id":{"v":"x"}})") << none;
    QTest::newRow("data is a list") << QByteArray(R"([{"id":"x"}])") << none;
}

void TestDocUploadRecords::documentId()
{
    QFETCH(QByteArray, data);
    QFETCH(std::optional<QString>, docId);
    QCOMPARE(docIdFromUploadData(Json::parse(data.toStdString())), docId);
}

// The choice is made from the "org" list by sorted order and allow list together, not by position
// in the reply. A value that is no list, or a list without a usable entry, gives no address.
void TestDocUploadRecords::downloadAddress_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::optional<QString>>("url");

    const std::optional<QString> none;
    QTest::newRow("first in code-unit order")
        << QByteArray(R"({"org":["https://b.vdocs.test/f","https://a.vdocs.test/f"]})")
        << docText("https://a.vdocs.test/f");
    // "http:" sorts before "https:" because ':' is below 's', so the plain http entry comes first
    // in order and has to be passed over for its https twin.
    QTest::newRow("https twin chosen over http")
        << QByteArray(R"({"org":["http://a.vdocs.test/f","https://a.vdocs.test/f"]})")
        << docText("https://a.vdocs.test/f");
    // The foreign address sorts first ("a" before "f"), so the search must go on after a refused
    // entry instead of giving up.
    QTest::newRow("first allowed after a foreign host")
        << QByteArray(R"({"org":["https://a.evil.test/f","https://files.example.com/f"]})")
        << docText("https://files.example.com/f");
    QTest::newRow("trimmed") << QByteArray(R"({"org":["  https://vdocs.test/t  "]})")
                             << docText("https://vdocs.test/t");
    QTest::newRow("non-text entries skipped")
        << QByteArray(R"({"org":[7,null,"https://vdocs.test/z"]})") << docText("https://vdocs.test/z");
    // The first host merely begins with an allowed name, which must not be enough; the second is
    // an allowed host over http, which is refused too.
    QTest::newRow("only foreign hosts")
        << QByteArray(R"({"org":["https://vdocs.test.evil/f","http://vdocs.test/f"]})") << none;
    QTest::newRow("only blanks") << QByteArray(R"({"org":[""," "]})") << none;
    QTest::newRow("empty list") << QByteArray(R"({"org":[]})") << none;
    QTest::newRow("org is text") << QByteArray(R"({"org":"https://vdocs.test/f"})") << none;
    QTest::newRow("no org") << QByteArray(R"({"url":"https://vdocs.test/f"})") << none;
}

void TestDocUploadRecords::downloadAddress()
{
    QFETCH(QByteArray, data);
    QFETCH(std::optional<QString>, url);
    // Never read by name, but it must stay alive until the comparison below is done: the sample
    // lists decide which hosts are accepted.
    const ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
    QCOMPARE(chooseDocDownloadUrl(Json::parse(data.toStdString())), url);
}

void TestDocUploadRecords::diagnosticsHoldOnlyCodes()
{
    const DocUploadException full(DocUploadException::Details{.code = doc_upload_code::kRejected,
                                                              .stage = doc_upload_stage::kUpload,
                                                              .httpStatus = 200,
                                                              .serviceCode = QStringLiteral("1"),
                                                              .serviceMessageId = QStringLiteral("m-1")});
    // Pins the order of the parts. ambiguous was left out of Details above and still prints, as
    // false.
    QCOMPARE(
        full.safeDiagnostic(),
        QStringLiteral("code=doc_upload_rejected stage=upload http=200 service_code=1 service_msg_id=m-1 "
                       "ambiguous=false"));
    QCOMPARE(full.toString(), QStringLiteral("DocUploadException(") + full.safeDiagnostic() + u')');
    QCOMPARE(QString::fromStdString(full.what()), full.toString());

    // A local failure has no stage, and unset parts vanish from the line together with their
    // labels instead of printing empty.
    const DocUploadException local = DocUploadException::local(doc_upload_code::kEmpty);
    QCOMPARE(local.safeDiagnostic(), QStringLiteral("code=doc_upload_empty ambiguous=false"));
    QCOMPARE(local.stage(), std::nullopt);

    const DocUploadException ambiguous = docFailure(doc_upload_code::kAmbiguous, true);
    QCOMPARE(ambiguous.safeDiagnostic(),
             QStringLiteral("code=doc_upload_ambiguous stage=upload ambiguous=true"));
    // Goes through the general upload failure type, so code that knows only that type can still
    // tell an unknown outcome from a plain failure. The pointer is checked before it is used.
    const ImUploadFailure* failure = ImUploadFailure::of(ambiguous);
    QVERIFY(failure);
    QVERIFY(failure->ambiguous());
}

void TestDocUploadRecords::failureText_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("ambiguous");
    QTest::addColumn<std::optional<QString>>("serviceCode");
    QTest::addColumn<QString>("text");

    namespace codes = doc_upload_code;
    const std::optional<QString> none;
    // Several codes share one text on purpose of the table: an unreadable file and a failed digest
    // read the same, as do a malformed reply and a missing id further down.
    QTest::newRow("missing file") << codes::kMissingFile << false << none << "本机文件无法读取，请重新选择";
    QTest::newRow("digest") << codes::kMd5Failed << false << none << "本机文件无法读取，请重新选择";
    QTest::newRow("empty") << codes::kEmpty << false << none << "文件为空，无法发送";
    QTest::newRow("too large") << codes::kTooLarge << false << none << "文件超过 100MB 上限";
    QTest::newRow("cancelled") << codes::kCancelled << false << none << "已取消发送";
    // The one row with the ambiguous flag set. Its text tells the user to check the conversation
    // first and not to retry at once, as the outcome of the upload is unknown.
    QTest::newRow("ambiguous") << codes::kAmbiguous << true << none
                               << "上传结果未知，请稍后在会话里确认，勿立即重试";
    QTest::newRow("unreachable") << codes::kUnreachable << false << none << "文档服务暂不可用，请稍后重试";
    QTest::newRow("rejected") << codes::kRejected << false << none << "文档服务拒绝了该文件";
    // Same code as the row above; the service code, when there is one, is appended in full-width
    // brackets.
    QTest::newRow("rejected with a service code")
        << codes::kRejected << false << docText("1") << "文档服务拒绝了该文件（服务码 1）";
    QTest::newRow("malformed") << codes::kMalformedResponse << false << none
                               << "文档服务返回异常，请稍后重试";
    QTest::newRow("missing id") << codes::kMissingId << false << none << "文档服务返回异常，请稍后重试";
    QTest::newRow("resolve") << codes::kResolveFailed << false << none
                             << "文件已上传，但地址解析失败，请稍后重试";
    QTest::newRow("not started") << codes::kNotStarted << false << none << "上传失败，请稍后重试";
}

// Both overloads must agree. make_exception_ptr copies the failure with its full type, so the
// pointer overload can recover the code and service code by rethrowing.
void TestDocUploadRecords::failureText()
{
    QFETCH(QString, code);
    QFETCH(bool, ambiguous);
    QFETCH(std::optional<QString>, serviceCode);
    QFETCH(QString, text);
    const DocUploadException failure = docFailure(code, ambiguous, serviceCode);
    QCOMPARE(docUploadFailureText(failure), text);
    QCOMPARE(docUploadFailureText(std::make_exception_ptr(failure)), text);
}

void TestDocUploadRecords::anotherErrorGetsTheGeneralText()
{
    // The message holds a file path to show that text from an unrelated exception does not reach
    // the user.
    const std::runtime_error foreign("read of /Users/someone/secret.pdf failed");
    QCOMPARE(docUploadFailureText(foreign), QStringLiteral("上传失败，请稍后重试"));
    // An int is no std::exception, so the pointer overload must also cope with thrown values that
    // have no message.
    QCOMPARE(docUploadFailureText(std::make_exception_ptr(42)), QStringLiteral("上传失败，请稍后重试"));
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below
// supplies the meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDocUploadRecords)
#include "test_metatypes.h"
#include "tst_doc_upload_records.moc"
