/*
 * Pins the exact output of Log::redact and LogRedactor::stripAddressDetails with tables of sample
 * text. Each _data function fills a table, and Qt Test runs its namesake once per row, fetching
 * the columns by name. The first table asks that secrets turn into *** while the text around them
 * comes back unchanged; the second nests and repeats keys and asks that a second pass changes
 * nothing. The class has no fields, so no row depends on another and rows can be added in any
 * order.
 */
#include "base/log/log.h"
#include "base/log/log_redactor.h"

#include <QTest>

using namespace vandrel;

// Qt Test finds the private slots through the meta-object and calls them in declaration order. A
// slot ending in _data supplies rows for its namesake and is not run as a test itself, so the two
// names must stay in step.
class TestLogRedaction : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void redactsCredentialsAndPhoneNumbers_data();
    void redactsCredentialsAndPhoneNumbers();
    void redactedLineIsItsOwnRedaction_data();
    void redactedLineIsItsOwnRedaction();
    void strayCodeUnitsDoNotStopRedaction();
    void addressDetailsAreStripped_data();
    void addressDetailsAreStripped();
};

void TestLogRedaction::redactsCredentialsAndPhoneNumbers_data()
{
    // Columns are looked up by name and type at run time. Renaming one here without changing its
    // QFETCH still compiles and fails only when the test runs.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    // The rows hold Chinese text and emoji, so the byte strings are decoded as UTF-8 explicitly.
    const auto row = [](const char* name, const char* message, const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(message) << QString::fromUtf8(expected);
    };

    row("plain text untouched", "room 42 opened, 3 unread", "room 42 opened, 3 unread");

    // JSON members whose key ends in token, ticket or session id.
    row("json token", R"({"accessToken": "abc.def", "n": 1})", R"({"accessToken": "***", "n": 1})");
    // Key matching ignores case, but the key's own spelling has to survive in the output.
    row("json TOKEN upper case", R"({"REFRESH_TOKEN":"x1"})", R"({"REFRESH_TOKEN":"***"})");
    // The blanks around the colon come back exactly as they were: only the text between the
    // value's quotes is replaced.
    row("json ticket with blanks", R"({"hub_ticket" :  "t-1"})", R"({"hub_ticket" :  "***"})");
    row("json session_id", R"({"session_id":"s1","user":"bob"})", R"({"session_id":"***","user":"bob"})");
    row("json sessionId", R"({"sessionId":"s1"})", R"({"sessionId":"***"})");
    row("json session-id", R"({"x-session-id":"s1"})", R"({"x-session-id":"***"})");
    row("json token with escaped quote", R"({"token":"ab\"cd","k":2})", R"({"token":"***","k":2})");
    // The key has to end in the word, not merely contain it; tokenCount ends in Count and keeps
    // its 5.
    row("json key not ending in token", R"({"tokenCount":"5"})", R"({"tokenCount":"5"})");

    // Secrets when quoting is involved.
    row("json password", R"({"password": "hunter2"})", R"({"password": "***"})");
    row("json PASSWORD upper case", R"({"PASSWORD":"hunter2"})", R"({"PASSWORD":"***"})");
    row("json key ending in password", R"({"newPassword":"a b\"c","user":"bob"})",
        R"({"newPassword":"***","user":"bob"})");
    row("json client_secret", R"({"client_secret":"x","id":"y"})", R"({"client_secret":"***","id":"y"})");
    // A bare number is replaced by a bare ***, without quotes. The result is no longer valid JSON,
    // so redacted text should not be parsed again.
    row("json numeric captcha", R"({"phone":"x","captcha": 123456})", R"({"phone":"x","captcha": ***})");
    row("json pwd", R"({"pwd":"p"})", R"({"pwd":"***"})");
    // Quotes stretch the value over blanks: both words go, while next after the closing quote
    // stays. An unquoted value, as in the PASSWD row below, ends at the first blank.
    row("quoted value after equals", R"(password="two words" next)", R"(password="***" next)");
    row("quoted value after colon", R"(secret: "s 1")", R"(secret: "***")");

    // Query parameters.
    row("query token", "GET /a?token=abc&x=1", "GET /a?token=***&x=1");
    // The value ends at & or a blank but not at #, so the fragment #f disappears together with
    // abc.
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
    // A Chinese character directly beside the number counts as a boundary, whereas the ASCII
    // letters and the underscore in the rows below do not. A boundary test that treats every
    // Unicode letter alike would miss this number.
    row("mobile next to chinese", "手机13812345678已绑定", "手机***已绑定");
    // Both runs have twelve digits and contain 13812345678, the first from its second digit on,
    // the second in its first eleven. A match must not start or stop inside a longer run, or order
    // numbers would be damaged.
    row("inside longer digit run", "order 913812345678 and 138123456789",
        "order 913812345678 and 138123456789");
    row("next to letters", "a13812345678 13812345678b", "a13812345678 13812345678b");
    row("next to underscore", "id_13812345678", "id_13812345678");
    // Eleven digits starting with 1 are not enough; a 2 in second place rules the number out.
    row("second digit out of range", "12812345678", "12812345678");

    row("several rules in one message", "token=abc phone 15900001111 Bearer xyz",
        "token=*** phone *** Bearer ***");

    // App sessions and revoke leases.
    row("json app_session", R"({"app_session":"as-1","user":"bob"})",
        R"({"app_session":"***","user":"bob"})");
    row("json appSession", R"({"appSession": "as-1"})", R"({"appSession": "***"})");
    row("json revoke_lease", R"({"revoke_lease":"rl-1"})", R"({"revoke_lease":"***"})");
    row("json revoke-lease upper case", R"({"REVOKE-LEASE":"rl-1"})", R"({"REVOKE-LEASE":"***"})");
    row("json revoke_lease number", R"({"revoke_lease": 8812, "n": 1})", R"({"revoke_lease": ***, "n": 1})");
    // Bare numbers are masked but null is kept, so a log still shows that there was no session.
    row("json app_session null stays", R"({"app_session":null})", R"({"app_session":null})");
    row("key-value app_session", "app_session=as-1&x=1", "app_session=***&x=1");
    row("key-value revoke_lease with colon", "revoke_lease: rl-1, next", "revoke_lease: ***, next");
    row("quoted app_session", R"(app_session="as 1" end)", R"(app_session="***" end)");
    row("app session header", "X-App-Session: as-1 rest", "X-App-Session: *** rest");

    // The video upload's storage credentials and the push registration's prepared lease.
    row("json vodSessionKey", R"({"signature":"s-1","vodSessionKey":"vk-1"})",
        R"({"signature":"***","vodSessionKey":"***"})");
    row("json secretKey", R"({"secretId":"id-1","secretKey": "sk-1","token":"t-1"})",
        R"({"secretId":"***","secretKey": "***","token":"***"})");
    row("json secret_key", R"({"secret_key":"sk-1"})", R"({"secret_key":"***"})");
    row("json signature number", R"({"signature": 884422, "n": 1})", R"({"signature": ***, "n": 1})");
    row("json prepared_lease", R"({"leases":[],"prepared_lease":"pl-1"})",
        R"({"leases":[],"prepared_lease":"***"})");
    row("json prepared_lease number", R"({"prepared_lease": 17})", R"({"prepared_lease": ***})");
    row("json x-cos-security-token", R"({"x-cos-security-token":"ct-1"})",
        R"({"x-cos-security-token":"***"})");
    // The first value has to stop at &, otherwise it would swallow the second key and the harmless
    // x=1 behind it.
    row("query signature and vodSessionKey", "POST /v3?signature=s-1&vodSessionKey=vk-1&x=1",
        "POST /v3?signature=***&vodSessionKey=***&x=1");
    row("query secretKey", "?secretKey=sk-1&x=1", "?secretKey=***&x=1");
    row("query prepared_lease", "?prepared_lease=pl-1&x=1", "?prepared_lease=***&x=1");
    // As the mock-token header, the value runs to the next blank.
    row("query x-cos-security-token", "?x-cos-security-token=ct-1&q-sign-time=1",
        "?x-cos-security-token=***");
    row("header x-cos-security-token", "x-cos-security-token: ct-1 rest", "x-cos-security-token: *** rest");
    row("header X-Cos-Security-Token equals", "X-Cos-Security-Token=ct-1", "X-Cos-Security-Token=***");
    row("header signature", "Signature: s-1 next", "Signature: *** next");
    row("header secretKey", "secretKey: sk-1", "secretKey: ***");
    row("header vod-session-key", "VOD-Session-Key: vk-1 next", "VOD-Session-Key: *** next");
    row("header prepared_lease", "prepared_lease: pl-1, next", "prepared_lease: ***, next");
    // Without a colon or equals sign after it, a key word is ordinary prose.
    row("the word signature alone stays", "signature checked", "signature checked");

    // The IM service's development session, in each form a credential travels in.
    row("json devSession", R"({"baseUrl":"https://im.example","devSession":"ds-1"})",
        R"({"baseUrl":"https://im.example","devSession":"***"})");
    row("json dev_session number", R"({"dev_session": 4411, "n": 1})", R"({"dev_session": ***, "n": 1})");
    row("query devSession", "GET /room.list.v2?devSession=ds-1&x=1", "GET /room.list.v2?devSession=***&x=1");
    row("header X-Dev-Session", "X-Dev-Session: ds-1 rest", "X-Dev-Session: *** rest");
    row("key-value dev-session", "dev-session=ds-1, next", "dev-session=***, next");
    row("the words dev session stay", "no dev session configured: disabled",
        "no dev session configured: disabled");

    // The video upload's key id, also as `q-ak` of an object-storage authorization.
    row("json secretId", R"({"secretId":"id-1"})", R"({"secretId":"***"})");
    row("json secret_id", R"({"credentials":{"secret_id":"id-1"}})",
        R"({"credentials":{"secret_id":"***"}})");
    row("query secretId", "?secretId=id-1&x=1", "?secretId=***&x=1");
    row("header SecretId", "SecretId: id-1 rest", "SecretId: *** rest");
    // Masks the key id and the signature but keeps the algorithm and the two time ranges. The
    // q-sign- parameters contain sign without being that key, and the semicolon in 1;2 is left
    // alone.
    row("object-storage authorization",
        "q-sign-algorithm=sha1&q-ak=AKID1&q-sign-time=1;2&q-key-time=1;2&q-signature=9f0a",
        "q-sign-algorithm=sha1&q-ak=***&q-sign-time=1;2&q-key-time=1;2&q-signature=***");

    // The signature service's `sign`.
    row("json sign", R"({"code":0,"data":{"sign":"s-1"}})", R"({"code":0,"data":{"sign":"***"}})");
    row("json SIGN number", R"({"SIGN": 90817})", R"({"SIGN": ***})");
    row("query ?sign=", "GET https://vod.example/upload?sign=abc failed",
        "GET https://vod.example/upload?sign=*** failed");
    row("query &sign=", "/api.do?t=1&sign=abc&x=1", "/api.do?t=1&sign=***&x=1");
    row("header Sign", "Sign: s-1 next", "Sign: *** next");
    // Each of these contains sign, but as part of a longer word or parameter name: sign-in,
    // design=, signal:, assign= and q-sign-time=. Matching sign without checking both of its sides
    // would mask harmless values.
    row("words holding sign stay", "sign-in failed; design=flat signal: 3 assign=x q-sign-time=1;2",
        "sign-in failed; design=flat signal: 3 assign=x q-sign-time=1;2");

    // API keys of the configuration centre and the signature service.
    row("form apiKey", "apiKey=nv-confc-a&jsonParam=%7B%7D", "apiKey=***&jsonParam=%7B%7D");
    row("query apiKey", "POST /api.do?apiKey=test-sign-key", "POST /api.do?apiKey=***");
    row("json apiKey", R"({"apiKey":"k-1","jsonParam":"{}"})", R"({"apiKey":"***","jsonParam":"{}"})");
    row("json api_key", R"({"api_key": "k-1"})", R"({"api_key": "***"})");
    row("header X-Api-Key", "X-Api-Key: k-1 rest", "X-Api-Key: *** rest");
    row("json header map x-api-key", R"({"x-api-key":"k-1","n":1})", R"({"x-api-key":"***","n":1})");

    // Basic credentials.
    row("basic header", "Authorization: Basic dXNlcjpwYXNz rest", "Authorization: Basic *** rest");
    row("basic lower case with equals", "authorization=basic dXNlcjpwYXNz", "authorization=basic ***");
    // The scheme and the credential share one JSON string, so the mask must stop before the
    // closing quote to leave the member x readable.
    row("basic in a json header map", R"({"Authorization":"Basic dXNlcjpwYXNz","x":1})",
        R"({"Authorization":"Basic ***","x":1})");
    row("proxy basic header", "Proxy-Authorization: Basic dXNlcjpwYXNz", "Proxy-Authorization: Basic ***");
    // Bearer is masked wherever it is followed by a value, but basic is a common English word; the
    // rows that mask it have an authorization key in front.
    row("the word basic alone stays", "basic info loaded", "basic info loaded");

    // Mobile numbers with country code, blanks or dashes.
    row("mobile with +86 and blanks", "call +86 138 0013 8000 now", "call *** now");
    row("mobile with 86 and dashes", "86-138-0013-8000", "***");
    row("mobile in blank-separated groups", "138 0013 8000", "***");
    row("mobile in dash-separated groups", "tel 138-0013-8000.", "tel ***.");
    row("mobile with +86 solid", "+8613800138000", "***");
    // Thirteen digits in one run are accepted here because the first two are the country code;
    // compare the twelve-digit runs above, which stay.
    row("mobile with 86 solid", "8613800138000", "***");
    row("mobile with +86 dash then solid", "+86-13800138000", "***");
    row("grouped mobile next to chinese", "电话+86 138 0013 8000。", "电话***。");
    // Taking the last two digits of 10086 for a country code would turn the room number into
    // 100***.
    row("number ending in 86 is no country code", "room 10086 13800138000", "room 10086 ***");
    // The first eleven digits would form a valid 3-4-4 number; the extra 1 at the end must prevent
    // the match instead of being left behind after the mask.
    row("groups with a digit too many stay", "138 0013 80001", "138 0013 80001");
    // Also eleven digits, but grouped 4-4-3, which is not taken for a phone number.
    row("other grouping stays", "1380 0138 000", "1380 0138 000");

    // Lines: a key at the end of one line never takes the next line's key for its value.
    row("json key on the line before", "{\"refresh_token\":\n\"access_token\":\"t-9\"}",
        "{\"refresh_token\":\n\"access_token\":\"***\"}");
    row("secret key on the line before", "password:\n\"pwd\": \"p-9\"", "password:\n\"pwd\": \"***\"");
    row("error and stack lines each redacted", "upload failed\npassword=abc\n#0 token=def",
        "upload failed\npassword=***\n#0 token=***");

    // Cut-off values and values without a separator before them.
    row("json string cut off at the end", R"({"access_token":"abc)", R"({"access_token":"***)");
    // A string that is cut off ends at the line break, so the following line is not lost.
    row("json string cut off at the line end", "{\"pwd\":\"abc\ndone", "{\"pwd\":\"***\ndone");
    // The last quote is escaped, so the string never closes and everything after the opening quote
    // is the value, including what looks like a session header inside it.
    row("quoted secret ending in an escaped quote", R"(captcha="a x-session-id:b\")", R"(captcha="***)");
    row("key right after another string", R"({"a":"b""access_token":"t-1"})",
        R"({"a":"b""access_token":"***"})");
    // The first value ends at the quote right before "refresh_token", not at the escaped one after
    // a. Both keys must be found although nothing separates them.
    row("two json tokens without a comma", R"({"access_token":"a\"b""refresh_token":"c"})",
        R"({"access_token":"***""refresh_token":"***"})");
}

void TestLogRedaction::redactsCredentialsAndPhoneNumbers()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    // An exact comparison catches masking too much as well as masking too little.
    QCOMPARE(Log::redact(message), expected);
}

void TestLogRedaction::redactedLineIsItsOwnRedaction_data()
{
    QTest::addColumn<QString>("message");
    // A value that must not survive the first pass (empty: none).
    QTest::addColumn<QString>("secret");

    const auto row = [](const char* name, const char* message, const char* secret) {
        QTest::newRow(name) << QString::fromUtf8(message) << QString::fromUtf8(secret);
    };
    row("string key after a string value", R"({"a":"b""access_token":"S3CRa"})", "S3CRa");
    row("quoted secret holding a session header", R"(captcha="a x-session-id:S3CRb\")", "S3CRb");
    row("session key used as a value and a key",
        R"(	"password":"revoke_lease": "Basic"access_token":"revoke_lease": id)", "Basic");
    // "revoke_lease" can be read as the value of password or as a key in front of "Basic".
    // Whichever reading is taken, "Basic" must be gone and the second pass must agree with the
    // first.
    row("session header inside a quoted secret", R"(sessioncaptcha="asessionX-Session-Id:\")", "");
    row("password value holding a secret key", R"(#token"password":"asecret:\"\)", "asecret");
    // No blank or & separates the bare value of token= from the JSON key, so two rules apply to
    // overlapping text.
    row("query token swallowing a json key", R"(token=a"access_token":"S3CRc")", "S3CRc");
    // The two backslashes are one escaped backslash, so the quote after them does close the
    // string. S3CR is the common start of both values, which lets one check cover the pair.
    row("escaped backslash before the closing quote", R"({"password":"S3CRd\\","token":"S3CRe"})", "S3CR");
    row("repeated secret keys", R"(pwd="S3CRf""pwd="S3CRg")", "S3CR");
    // With an empty secret this row asks only that a second pass changes nothing; it does not say
    // what becomes of S3CRh.
    row("bearer twice", "Bearer Bearer S3CRh", "");
    // Here the word after Basic is itself a scheme name. Masking just that word would leave S3CRi
    // in the line.
    row("basic then bearer", "Authorization: Basic Bearer S3CRi", "S3CRi");
    row("mock token twice", "x-mock-token: x-mock-token: abc", "");
    row("country code twice", "+86 86 138 0013 8000 0013 8000", "138");
    row("session ids in a row", R"("session_id":"S3CRj","session_id":"S3CRk")", "S3CR");
    row("cut-off token", R"({"access_token":"S3CRl)", "S3CRl");
    row("bare lease then quoted session", R"("revoke_lease": 12 "app_session": "S3CRm")", "S3CRm");
    // A mask standing where a value would be may be matched again, but has to be replaced by
    // itself.
    row("already redacted", R"({"token":"***","password":"***"} pwd=*** Bearer *** ***)", "");
    row("key on the line before", "\"x_token\":\n\"access_token\":\"S3CRn\"", "S3CRn");
    // The value of the first sign= is sign=S3CRo, which looks like another pair.
    row("sign keys in a row", R"(sign=sign=S3CRo&sign=S3CRp "sign":"S3CRq","sign":"S3CRr")", "S3CR");
    row("api key holding a dev session", R"(apiKey="devSession=S3CRs")", "S3CRs");
}

void TestLogRedaction::redactedLineIsItsOwnRedaction()
{
    QFETCH(QString, message);
    QFETCH(QString, secret);
    const QString once = Log::redact(message);
    // Compares with the first result instead of a stored string, so a row need not spell out how
    // awkward input is masked.
    QCOMPARE(Log::redact(once), once);
    // Every string contains the empty string, so without this guard the rows that name no secret
    // would fail.
    if (!secret.isEmpty())
        QVERIFY2(!once.contains(secret), qPrintable(once));
}

void TestLogRedaction::strayCodeUnitsDoNotStopRedaction()
{
    // A lone surrogate (from a server's text cut in the middle of a pair) must not switch
    // the rules off for the rest of the message.
    const QString message = QStringLiteral("token=abc ") + QChar(0xD83D)
                            + QStringLiteral(" 13812345678 password=x ") + QChar(0xDC00);
    // Each lone half becomes one U+FFFD. The two halves in the message are far apart, so they do
    // not form a pair, and the rules must work before, between and after them.
    const QString expected = QStringLiteral("token=*** ") + QChar(QChar::ReplacementCharacter)
                             + QStringLiteral(" *** password=*** ") + QChar(QChar::ReplacementCharacter);
    QCOMPARE(Log::redact(message), expected);
    // A well-formed pair stays as it is.
    const QString emoji = QString::fromUtf8("👍 pwd=1");
    // This emoji is D83D DC4D in UTF-16 and starts with the same high half that was replaced
    // above, so a half has to be judged together with its neighbour.
    QCOMPARE(Log::redact(emoji), QString::fromUtf8("👍 pwd=***"));
}

void TestLogRedaction::addressDetailsAreStripped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, const char* text, const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected);
    };
    row("no address", "Binding loop detected for property \"width\"",
        "Binding loop detected for property \"width\"");
    row("address without query stays", "Cannot open: https://img.example.com/a/b.png",
        "Cannot open: https://img.example.com/a/b.png");
    // The query ends at the blank, which keeps the status (404) in the message.
    row("query dropped", "QML Image: Cannot open: https://img.example.com/a.png?sign=abc&expires=9 (404)",
        "QML Image: Cannot open: https://img.example.com/a.png (404)");
    row("fragment dropped", "https://x.example/p#access_token=abc", "https://x.example/p");
    row("user information dropped", "ftp://bob:pw@files.example/f.txt", "ftp://files.example/f.txt");
    // The port belongs to the host and stays, while bob@, the query and the fragment go.
    row("user information and query dropped", "https://bob@x.example:8443/p?q=1#f",
        "https://x.example:8443/p");
    row("quoted address", R"(source: "https://x.example/i.png?t=1" failed)",
        R"(source: "https://x.example/i.png" failed)");
    row("image provider address", "image://avatar/u-7?size=64", "image://avatar/u-7");
    // The line and column numbers after a qrc path are needed to find the error and must not be
    // cut.
    row("qrc document with line", "qrc:/qt/qml/Vandrel/Main.qml:12:5: oops",
        "qrc:/qt/qml/Vandrel/Main.qml:12:5: oops");
    row("file address with query", "file:///tmp/a.png?x=1 gone", "file:///tmp/a.png gone");
    // Each address is cut separately, and an upper-case scheme is recognised and left in upper
    // case.
    row("two addresses", "a http://h/1?x=1 b HTTPS://h/2?y=2", "a http://h/1 b HTTPS://h/2");
    row("question in prose stays", "Why? Because: no", "Why? Because: no");
}

void TestLogRedaction::addressDetailsAreStripped()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(LogRedactor::stripAddressDetails(text), expected);
    // Stripping text that is already stripped must leave it alone.
    QCOMPARE(LogRedactor::stripAddressDetails(expected), expected);
}

// Runs under a QCoreApplication, so no display is needed. The moc include below has to follow the
// class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestLogRedaction)
#include "tst_log_redaction.moc"
