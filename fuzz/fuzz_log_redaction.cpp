#include "base/log/log.h"
#include "base/log/log_redactor.h"
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

using vandrel::LogRedactor;

// Log redaction over any text: a redacted line is its own redaction, and a credential or a
// phone number written in a known form on a line of its own never survives, whatever the
// lines around it hold (including stray UTF-16 surrogates). Written to the log, no control
// character of the text survives, so nothing logged can start a line of its own.
namespace {

// "%s" is where the secret goes.
constexpr std::array kCredentialForms{
    R"({"access_token":"%s","n":1})",
    R"({"refresh_token" : "%s"})",
    R"({"hub_ticket":"%s"})",
    R"({"session_id":"%s","user":"bob"})",
    R"({"app_session":"%s"})",
    R"({"revoke_lease":"%s"})",
    R"({"revoke_lease": %s})",
    R"({"password": "%s"})",
    R"({"captcha": %s})",
    R"(pwd="%s" next)",
    R"(secret: "%s")",
    "GET /a?token=%s&x=1",
    "/cb?access_token=%s",
    "Authorization: Bearer %s done",
    "Authorization: Basic %s",
    R"({"Authorization":"Basic %s"})",
    "X-Mock-Token: %s",
    "X-Session-Id: %s, next",
    "session_id=%s&x=1",
    "app_session=%s",
    "revoke_lease: %s",
    "password=%s&x=1",
    "captcha = %s",
    "Secret=%s end",
    R"({"signature":"%s","vodSessionKey":"x"})",
    R"({"vodSessionKey":"%s"})",
    R"({"secretId":"id","secretKey": "%s"})",
    R"({"signature": %s})",
    R"({"prepared_lease":"%s"})",
    R"({"prepared_lease": %s})",
    R"({"x-cos-security-token":"%s"})",
    "signature=%s&vodSessionKey=x",
    "vodSessionKey=%s&x=1",
    "secretKey: %s",
    "prepared_lease=%s&x=1",
    "x-cos-security-token: %s",
    "PUT /f?x-cos-security-token=%s&q-sign-time=1",
    R"({"devSession":"%s"})",
    "GET /room.list.v2?devSession=%s&x=1",
    "X-Dev-Session: %s",
    R"({"secretId":"%s"})",
    "q-sign-algorithm=sha1&q-ak=%s&q-sign-time=1;2",
    R"({"data":{"sign":"%s"}})",
    "GET /upload?sign=%s&t=1",
    "apiKey=%s&jsonParam=%7B%7D",
    R"({"api_key": "%s"})",
    "X-Api-Key: %s",
};

// Characters a credential is made of (JWTs, base64, ids). The marker in front appears in no
// form, so finding it after redaction means the secret survived.
const char kSecretAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._~+/=-";
const QString kSecretMarker = QStringLiteral("QX9");

QString randomText(FuzzedDataProvider& provider)
{
    if (provider.ConsumeBool()) {
        // Raw code units: lone surrogates and all.
        const std::string raw = provider.ConsumeRandomLengthString(2048);
        return QString(reinterpret_cast<const QChar*>(raw.data()), qsizetype(raw.size() / 2));
    }
    return QString::fromUtf8(provider.ConsumeRandomLengthString(2048));
}

QString secret(FuzzedDataProvider& provider)
{
    QString out = kSecretMarker;
    const int length = provider.ConsumeIntegralInRange(1, 40);
    for (int i = 0; i < length; ++i)
        out += QLatin1Char(
            kSecretAlphabet[provider.ConsumeIntegralInRange<size_t>(0, sizeof kSecretAlphabet - 2)]);
    return out;
}

// A mainland mobile number in one of its written forms.
QString phoneNumber(FuzzedDataProvider& provider)
{
    QString digits = QStringLiteral("1");
    digits += QChar(u'3' + provider.ConsumeIntegralInRange(0, 6));
    for (int i = 0; i < 9; ++i)
        digits += QChar(u'0' + provider.ConsumeIntegralInRange(0, 9));
    static const std::array<const char*, 3> separators{"", " ", "-"};
    const QString separator = QString::fromLatin1(separators[provider.ConsumeIntegralInRange<size_t>(0, 2)]);
    QString number = digits.left(3) + separator + digits.mid(3, 4) + separator + digits.mid(7);
    static const std::array<const char*, 3> prefixes{"", "+86", "86"};
    const QString prefix = QString::fromLatin1(prefixes[provider.ConsumeIntegralInRange<size_t>(0, 2)]);
    if (!prefix.isEmpty())
        number =
            prefix + QString::fromLatin1(separators[provider.ConsumeIntegralInRange<size_t>(0, 2)]) + number;
    static const std::array<const char*, 3> contexts{"%s", "tel %s end", "电话%s。"};
    return QString::fromUtf8(contexts[provider.ConsumeIntegralInRange<size_t>(0, 2)])
        .replace(QStringLiteral("%s"), number);
}

[[noreturn]] void fail(const char* what, const QString& input, const QString& output)
{
    std::fprintf(stderr, "%s\ninput:  %s\noutput: %s\n", what, qPrintable(input), qPrintable(output));
    std::abort();
}

void checkFixedPoint(const QString& input)
{
    const QString once = LogRedactor::redact(input);
    if (LogRedactor::redact(once) != once)
        fail("redacting a redacted line changed it", input, once);
    const QString stripped = LogRedactor::stripAddressDetails(input);
    if (LogRedactor::stripAddressDetails(stripped) != stripped)
        fail("stripping a stripped text changed it", input, stripped);
}

bool isControlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// Logs `message` as a warning and as an error with `error` as both its error and its stack
// trace, and checks the events as written: a warning is one line, an error one line per part
// given, whatever control characters the parts hold; and `secret`, when given, appears in
// neither.
void checkWrittenEvents(const QString& message, const QString& error, const QString& secret)
{
    vandrel::Log::resetForTesting();
    vandrel::Log::w(QStringLiteral("fuzz"), message);
    vandrel::Log::e(QStringLiteral("fuzz"), message, error, error);
    const QStringList events = vandrel::Log::pendingLinesForTesting();
    vandrel::Log::resetForTesting();
    if (events.size() != 2)
        fail("an event was not logged", message, events.join(u'|'));
    const qsizetype partBreaks = error.isEmpty() ? 0 : 2;
    for (int i = 0; i < 2; ++i) {
        const QString& event = events[i];
        qsizetype breaks = 0;
        for (const QChar c : event) {
            if (c == u'\n')
                ++breaks;
            else if (isControlCharacter(c))
                fail("a control character survived in a written event", message, event);
        }
        if (breaks != (i == 0 ? 0 : partBreaks))
            fail("a written event has a line break of the logged text", message, event);
        if (!secret.isEmpty() && event.contains(secret))
            fail("a secret survived in a written event", message, event);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes as one text first, as a log message would arrive.
    checkFixedPoint(fuzz::text(data, size));

    FuzzedDataProvider provider(data, size);
    const bool phone = provider.ConsumeBool();
    const size_t form = provider.ConsumeIntegralInRange<size_t>(0, kCredentialForms.size() - 1);
    const QString value = phone ? QString() : secret(provider);
    const QString line =
        phone ? phoneNumber(provider)
              : QString::fromLatin1(kCredentialForms[form]).replace(QStringLiteral("%s"), value);
    const QString before = randomText(provider);
    const QString after = randomText(provider);
    const QString message = before + u'\n' + line + u'\n' + after;

    checkFixedPoint(message);
    // Redaction keeps every line break, so the form's line is found by counting them.
    const QString redacted = LogRedactor::redact(message);
    const QString redactedLine = redacted.split(u'\n').value(before.count(u'\n') + 1);
    const bool survived = phone ? redactedLine.contains(QRegularExpression(QStringLiteral("[0-9]")))
                                : redactedLine.contains(kSecretMarker);
    if (survived)
        fail("a secret survived redaction", message, redacted);

    // The secret is looked for in the whole event, so only where the text around it does not
    // hold the marker by chance.
    const bool markerOnlyInSecret =
        !phone && !before.contains(kSecretMarker) && !after.contains(kSecretMarker);
    checkWrittenEvents(message, after, markerOnlyInSecret ? kSecretMarker : QString());
    return 0;
}
