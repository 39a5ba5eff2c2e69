#include "base/log/log.h"

#include <QTest>

using namespace vandrel;

class TestLogRedaction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void redactsCredentialsAndPhoneNumbers_data();
    void redactsCredentialsAndPhoneNumbers();
};

void TestLogRedaction::redactsCredentialsAndPhoneNumbers_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, const char* message, const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(message) << QString::fromUtf8(expected);
    };

    row("plain text untouched", "room 42 opened, 3 unread", "room 42 opened, 3 unread");

    // JSON members whose key ends in token, ticket or session id.
    row("json token", R"({"accessToken": "abc.def", "n": 1})", R"({"accessToken": "***", "n": 1})");
    row("json TOKEN upper case", R"({"REFRESH_TOKEN":"x1"})", R"({"REFRESH_TOKEN":"***"})");
    row("json ticket with blanks", R"({"hub_ticket" :  "t-1"})", R"({"hub_ticket" :  "***"})");
    row("json session_id", R"({"session_id":"s1","user":"bob"})", R"({"session_id":"***","user":"bob"})");
    row("json sessionId", R"({"sessionId":"s1"})", R"({"sessionId":"***"})");
    row("json session-id", R"({"x-session-id":"s1"})", R"({"x-session-id":"***"})");
    row("json token with escaped quote", R"({"token":"ab\"cd","k":2})", R"({"token":"***","k":2})");
    row("json key not ending in token", R"({"tokenCount":"5"})", R"({"tokenCount":"5"})");

    // Secrets when quoting is involved.
    row("json password", R"({"password": "hunter2"})", R"({"password": "***"})");
    row("json PASSWORD upper case", R"({"PASSWORD":"hunter2"})", R"({"PASSWORD":"***"})");
    row("json key ending in password", R"({"newPassword":"a b\"c","user":"bob"})",
        R"({"newPassword":"***","user":"bob"})");
    row("json client_secret", R"({"client_secret":"x","id":"y"})", R"({"client_secret":"***","id":"y"})");
    row("json numeric captcha", R"({"phone":"x","captcha": 123456})", R"({"phone":"x","captcha": ***})");
    row("json pwd", R"({"pwd":"p"})", R"({"pwd":"***"})");
    row("quoted value after equals", R"(password="two words" next)", R"(password="***" next)");
    row("quoted value after colon", R"(secret: "s 1")", R"(secret: "***")");

    // Query parameters.
    row("query token", "GET /a?token=abc&x=1", "GET /a?token=***&x=1");
    row("query access_token", "/cb?access_token=abc#f", "/cb?access_token=***");
    row("query TICKET", "?TICKET=zz y", "?TICKET=*** y");

    // Bearer values and mock-token headers.
    row("bearer", "Authorization: Bearer eyJ.abc.def done", "Authorization: Bearer *** done");
    row("bearer lower case, many blanks", "bearer   tok", "bearer   ***");
    row("x-mock-token colon", "X-Mock-Token: abc rest", "X-Mock-Token: *** rest");
    row("x-mock-token equals", "x-mock-token=abc", "x-mock-token=***");

    // Session ids.
    row("x-session-id header", "X-Session-Id: s-1, next", "X-Session-Id: ***, next");
    row("session_id query", "?session_id=abc&x=1", "?session_id=***&x=1");
    row("sessionid", "SESSIONID=abc", "SESSIONID=***");

    // Secrets in key-value form.
    row("password", "password=hunter2&x=1", "password=***&x=1");
    row("passwd upper case", "PASSWD: abc def", "PASSWD: *** def");
    row("pwd", "pwd=abc", "pwd=***");
    row("captcha", "captcha = 123456", "captcha = ***");
    row("Secret", "Secret=s3 end", "Secret=*** end");

    // Mainland mobile numbers.
    row("mobile alone", "call 13812345678 now", "call *** now");
    row("mobile at both ends", "13812345678,19912345678", "***,***");
    row("mobile next to chinese", "手机13812345678已绑定", "手机***已绑定");
    row("inside longer digit run", "order 913812345678 and 138123456789",
        "order 913812345678 and 138123456789");
    row("next to letters", "a13812345678 13812345678b", "a13812345678 13812345678b");
    row("next to underscore", "id_13812345678", "id_13812345678");
    row("second digit out of range", "12812345678", "12812345678");

    row("several rules in one message", "token=abc phone 15900001111 Bearer xyz",
        "token=*** phone *** Bearer ***");
}

void TestLogRedaction::redactsCredentialsAndPhoneNumbers()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(Log::redact(message), expected);
}

QTEST_GUILESS_MAIN(TestLogRedaction)
#include "tst_log_redaction.moc"
