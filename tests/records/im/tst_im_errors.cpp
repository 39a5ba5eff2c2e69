/*
 * Tests how IM server failures become typed errors: the mapping from status and code to a kind,
 * which kinds may be retried, the text form of the exception, the reading of error bodies, and the
 * wait time taken from a response. The tables record precedence: a known code goes before the
 * status, a usable Retry-After header before the details, and top-level invalid items before
 * nested ones. Most malformed input leads to an absent value or a fallback instead of an
 * exception. Expected absence is written as an empty optional, which is distinct from an empty
 * string.
 */
#include "records/im/im_errors.h"

#include <QTest>

using namespace vandrel;

// Needed for the response to serve as a data column in retryAfter_data().
Q_DECLARE_METATYPE(vandrel::ImHttpResponse)

namespace {

// The result holds a value in every case; rows that expect or pass no text use their own empty
// optional.
std::optional<QString> text(const char* value) { return QString::fromUtf8(value); }

// Builds a 429 reply with an empty body and a single header, so the header is the only source of a
// wait time in the reply itself.
ImHttpResponse replyWithHeader(const char* name, const char* value)
{
    return ImHttpResponse{429, QString(), {{QString::fromLatin1(name), QString::fromLatin1(value)}}};
}

} // namespace

class TstImErrors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row of the first group with a recognised code uses a status that would give a different
    // kind by itself, so a lookup that tried the status first would fail.
    void kindFor_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<ImErrorKind>("kind");
        QTest::addColumn<bool>("retriable");

        const std::optional<QString> none;
        // The server's code wins over the status, compared exactly.
        QTest::newRow("payload conflict")
            << 409 << text("REQUEST_PAYLOAD_CONFLICT") << ImErrorKind::requestPayloadConflict << false;
        // Two different codes, for epoch and owner version, share the kind staleState, while a
        // stale receipt has a kind of its own.
        QTest::newRow("stale epoch") << 409 << text("STALE_MEMBERSHIP_EPOCH") << ImErrorKind::staleState
                                     << false;
        QTest::newRow("stale owner") << 409 << text("STALE_OWNER_VERSION") << ImErrorKind::staleState
                                     << false;
        QTest::newRow("stale receipt")
            << 409 << text("STALE_TERMINAL_RECEIPT") << ImErrorKind::staleTerminalReceipt << false;
        QTest::newRow("disbanded beats 404")
            << 404 << text("ROOM_DISBANDED") << ImErrorKind::roomDisbanded << false;
        QTest::newRow("read cursor") << 400 << text("INVALID_READ_CURSOR") << ImErrorKind::invalidReadCursor
                                     << false;
        // Status 502 without a code gives server, as a later row shows. Both kinds are retriable,
        // but the code gives the more exact one.
        QTest::newRow("dependency") << 502 << text("DEPENDENCY_UNAVAILABLE")
                                    << ImErrorKind::dependencyUnavailable << true;
        QTest::newRow("capability code")
            << 400 << text("CAPABILITY_DENIED") << ImErrorKind::capabilityDenied << false;
        QTest::newRow("not recallable")
            << 409 << text("message_not_recallable") << ImErrorKind::messageNotRecallable << false;
        QTest::newRow("room unavailable")
            << 404 << text("room_unavailable") << ImErrorKind::roomUnavailable << false;
        // The code differs from ROOM_DISBANDED only in case, so it is not recognised and the 404
        // decides.
        QTest::newRow("code case matters") << 404 << text("Room_Disbanded") << ImErrorKind::notFound << false;
        // Then the status.
        QTest::newRow("401") << 401 << none << ImErrorKind::sessionInvalid << false;
        // For 403 the code still matters after the known codes have been tried: a missing code or
        // NOT_MEMBER means notMember, and another code such as FORBIDDEN means capabilityDenied.
        QTest::newRow("403 without code") << 403 << none << ImErrorKind::notMember << false;
        QTest::newRow("403 NOT_MEMBER") << 403 << text("NOT_MEMBER") << ImErrorKind::notMember << false;
        QTest::newRow("403 other code") << 403 << text("FORBIDDEN") << ImErrorKind::capabilityDenied << false;
        QTest::newRow("404") << 404 << none << ImErrorKind::notFound << false;
        // An unrecognised code does not make the kind unknown; the status still gives conflict.
        QTest::newRow("409") << 409 << text("SOMETHING") << ImErrorKind::conflict << false;
        QTest::newRow("429") << 429 << none << ImErrorKind::rateLimited << true;
        // 503 is kept apart from the other 5xx rows, 500 and 502, which give server.
        QTest::newRow("503") << 503 << none << ImErrorKind::authUnavailable << true;
        QTest::newRow("400") << 400 << none << ImErrorKind::badRequest << false;
        // A 4xx status without a rule of its own falls back to the same kind as 400.
        QTest::newRow("418") << 418 << none << ImErrorKind::badRequest << false;
        QTest::newRow("500") << 500 << none << ImErrorKind::server << true;
        QTest::newRow("502") << 502 << none << ImErrorKind::server << true;
        // Statuses outside the 4xx and 5xx ranges, a plain 200 included, end as unknown and are
        // not retried.
        QTest::newRow("302") << 302 << none << ImErrorKind::unknown << false;
        QTest::newRow("200") << 200 << none << ImErrorKind::unknown << false;
    }

    void kindFor()
    {
        QFETCH(int, status);
        QFETCH(std::optional<QString>, code);
        QFETCH(ImErrorKind, kind);
        QFETCH(bool, retriable);

        QCOMPARE(ImApiException::kindFor(status, code), kind);
        // The exception is built from the expected kind, so this checks the retry rule separately
        // from the mapping above.
        QCOMPARE(ImApiException(kind, status).isRetriable(), retriable);
    }

    // Walks the enum by number, which relies on requestPayloadConflict being first, unknown being
    // last and the values between having no gaps. A kind placed outside that range would not be
    // visited.
    void retriableKindsAreExactlyTheTransientOnes()
    {
        QList<ImErrorKind> retriable;
        for (int k = int(ImErrorKind::requestPayloadConflict); k <= int(ImErrorKind::unknown); ++k) {
            if (isRetriableImErrorKind(ImErrorKind(k)))
                retriable.append(ImErrorKind(k));
        }
        // The expected list must follow enum order, since the loop appends in that order. The
        // extra parentheses keep the commas in the braces from splitting the macro arguments. The
        // network kind belongs here although no row of kindFor_data() yields it.
        QCOMPARE(retriable, (QList<ImErrorKind>{ImErrorKind::dependencyUnavailable, ImErrorKind::rateLimited,
                                                ImErrorKind::authUnavailable, ImErrorKind::server,
                                                ImErrorKind::network}));
    }

    void textForm()
    {
        const ImApiException full(ImErrorKind::roomDisbanded, 404, QStringLiteral("gone"),
                                  QStringLiteral("ROOM_DISBANDED"));
        QCOMPARE(
            full.toString(),
            QStringLiteral(
                "ImApiException(ImErrorKind.roomDisbanded, status=404, code=ROOM_DISBANDED, error=gone)"));
        // what() has to give the same text as toString(), encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(full.what()), full.toString());

        // With only a kind given, status, code and error are printed as null instead of being left
        // out.
        const ImApiException bare(ImErrorKind::network);
        QCOMPARE(bare.toString(),
                 QStringLiteral("ImApiException(ImErrorKind.network, status=null, code=null, error=null)"));
        QCOMPARE(imErrorKindText(ImErrorKind::staleTerminalReceipt),
                 QStringLiteral("ImErrorKind.staleTerminalReceipt"));
    }

    void errorBody_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<bool>("hasDetails");
        QTest::addColumn<QList<qint64>>("invalidIds");

        const std::optional<QString> none;
        // The page is 6 + 494 = 500 characters long, well over the 200 that are kept.
        const QString page = QStringLiteral("<html>") + QString(494, QLatin1Char('x'));
        QTest::newRow("empty") << QString() << none << none << false << QList<qint64>{};
        // Whitespace alone counts as an empty body, so the error is absent and not an empty
        // string.
        QTest::newRow("blank") << QStringLiteral("  \n ") << none << none << false << QList<qint64>{};
        QTest::newRow("error object")
            << QStringLiteral(R"({"error":"nope","code":"ROOM_DISBANDED","details":{"a":1}})") << text("nope")
            << text("ROOM_DISBANDED") << true << QList<qint64>{};
        // The bare 3 in the list is not an object and is skipped, while the entry with id 7 is
        // kept.
        QTest::newRow("message when error is missing") << QStringLiteral(
            R"({"message":"said","details":{"invalid_items":[{"source_msg_id":7,"reason_code":"gone"},3]}})")
                                                       << text("said") << none << true << QList<qint64>{7};
        QTest::newRow("error wins over message") << QStringLiteral(R"({"error":"e","message":"m"})")
                                                 << text("e") << none << false << QList<qint64>{};
        // A member of the wrong type is treated as missing without spoiling the rest. Details
        // given as an array do not count as details.
        QTest::newRow("non-string members ignored")
            << QStringLiteral(R"({"error":5,"code":false,"details":[1]})") << none << none << false
            << QList<qint64>{};
        // The two lists are not merged: the top-level one gives id 1, and id 2 from the details is
        // ignored.
        QTest::newRow("top-level invalid items win") << QStringLiteral(
            R"({"invalid_items":[{"source_msg_id":1}],"details":{"invalid_items":[{"source_msg_id":2}]}})")
                                                     << none << none << true << QList<qint64>{1};
        // A null list counts as absent, so the nested list is used.
        QTest::newRow("null top-level items fall back to details")
            << QStringLiteral(R"({"invalid_items":null,"details":{"invalid_items":[{"source_msg_id":2}]}})")
            << none << none << true << QList<qint64>{2};
        // Trimming comes before the cut. Cutting first would keep the two leading spaces and only
        // 198 characters of the page.
        QTest::newRow("html page cut to 200")
            << (QStringLiteral("  ") + page + QStringLiteral("  ")) << std::optional<QString>(page.left(200))
            << none << false << QList<qint64>{};
        // Valid JSON that is not an object is handled as plain text, with its outer spaces
        // trimmed.
        QTest::newRow("json array is raw text")
            << QStringLiteral(" [1,2] ") << text("[1,2]") << none << false << QList<qint64>{};
        // An object entry whose source_msg_id is text rejects the whole parse, unlike a non-object
        // entry, which is skipped. The error is then the entire body and not "x".
        QTest::newRow("broken invalid item makes the body raw")
            << QStringLiteral(R"({"error":"x","invalid_items":[{"source_msg_id":"7"}]})")
            << text(R"({"error":"x","invalid_items":[{"source_msg_id":"7"}]})") << none << false
            << QList<qint64>{};
    }

    void errorBody()
    {
        QFETCH(QString, body);
        QFETCH(std::optional<QString>, error);
        QFETCH(std::optional<QString>, code);
        QFETCH(bool, hasDetails);
        QFETCH(QList<qint64>, invalidIds);

        const ImErrorBody parsed = ImErrorBody::parse(body);
        QCOMPARE(parsed.error, error);
        QCOMPARE(parsed.code, code);
        QCOMPARE(parsed.details.has_value(), hasDetails);
        // Only the ids are compared, and their order counts.
        QList<qint64> ids;
        for (const ImForwardInvalidItem& item : parsed.invalidItems)
            ids.append(item.sourceMsgId);
        QCOMPARE(ids, invalidIds);
    }

    void retryAfter_data()
    {
        QTest::addColumn<ImHttpResponse>("response");
        QTest::addColumn<QString>("details");
        QTest::addColumn<std::optional<qint64>>("seconds");

        const std::optional<qint64> none;
        QTest::newRow("header") << replyWithHeader("Retry-After", "7") << QString()
                                << std::optional<qint64>(7);
        QTest::newRow("header any case, blanks")
            << replyWithHeader("retry-after", " 12 ") << QString() << std::optional<qint64>(12);
        // Zero is a real answer, so the 5 in the details must not replace it.
        QTest::newRow("header zero") << replyWithHeader("Retry-After", "0")
                                     << QStringLiteral(R"({"retry_after_seconds":5})")
                                     << std::optional<qint64>(0);
        // A negative header is unusable. The details then apply, and 2.9 is truncated to 2 instead
        // of being rounded to 3.
        QTest::newRow("negative header falls to details")
            << replyWithHeader("Retry-After", "-1") << QStringLiteral(R"({"retry_after_seconds":2.9})")
            << std::optional<qint64>(2);
        // Only a number of seconds is read from the header; the date form is passed over in favour
        // of the details.
        QTest::newRow("date header falls to details")
            << replyWithHeader("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT")
            << QStringLiteral(R"({"retry_after_seconds":4})") << std::optional<qint64>(4);
        // Text is not converted to a number here, unlike the header, whose value is text by
        // nature.
        QTest::newRow("details text is not a number")
            << ImHttpResponse{429, QString()} << QStringLiteral(R"({"retry_after_seconds":"4"})") << none;
        QTest::newRow("nothing") << ImHttpResponse{429, QString()} << QString() << none;
    }

    void retryAfter()
    {
        QFETCH(ImHttpResponse, response);
        QFETCH(QString, details);
        QFETCH(std::optional<qint64>, seconds);

        std::optional<Json> detailsJson;
        // Empty text stands for absent details. It must not reach the parser, since it is not
        // valid JSON.
        if (!details.isEmpty())
            detailsJson = Json::parse(details.toStdString());
        QCOMPARE(ImErrorBody::retryAfterSeconds(response, detailsJson), seconds);
    }

    void responseHeaderLookupIgnoresCase()
    {
        // Both names match the lookup once case is ignored, so this also fixes that the first of
        // two duplicates wins.
        const ImHttpResponse response{
            200,
            QString(),
            {{QStringLiteral("X-One"), QStringLiteral("a")}, {QStringLiteral("x-one"), QStringLiteral("b")}}};
        QCOMPARE(response.header(QStringLiteral("X-ONE")), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(response.header(QStringLiteral("x-two")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TstImErrors)
#include "test_metatypes.h"
#include "tst_im_errors.moc"
