#include "base/log/log_redactor.h"

#include <QRegularExpression>

#include <array>
#include <string_view>

namespace vandrel {

namespace {

using Opt = QRegularExpression::PatternOption;

QRegularExpression compile(const char* pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression re(QString::fromLatin1(pattern), options);
    re.optimize();
    return re;
}

// Every rule stays within one line: the blanks around a separator are `\h` (never a line
// break) and no value runs past the end of its line. A rule that reached into the next line
// could take that line's key for its own value and leave the secret after it in place.

// A JSON string literal without its closing quote; escaped quotes stay inside it, so `"a\"b"`
// cannot leave a tail of the secret behind. The closing quote is left in place because in
// `"a":"b""access_token":"c"` it also opens the next key, which must be found in the same
// pass. A string cut off by the end of its line (a truncated body) ends there, so its
// secret goes as well. Possessive, so a long string costs no backtracking memory.
#define VANDREL_JSON_STRING R"re("(?:[^"\\\r\n]++|\\[^\r\n])*+(?:(?=")|\\?(?=[\r\n]|\z)))re"
// A bare JSON value (number, unquoted word) up to the next delimiter.
#define VANDREL_BARE_VALUE R"re([^"\s,}\]]++)re"
// Keys of session credentials besides tokens, tickets and session ids: the app session, the IM
// service's development session and the push leases (the one revoked and the one prepared for
// a registration).
#define VANDREL_SESSION_KEYS R"re((?:(?:app|dev)[_-]?session|(?:revoke|prepared)[_-]?lease))re"
// Keys of secrets the user typed or was sent: besides passwords and captchas, the video
// upload's temporary storage key and key id (`q-ak` in an object-storage authorization), its
// signature, its upload session key and the signature service's `sign`, and the API keys of
// the services that take one. `sign` and `q-ak` only as words of their own, so "design" and
// "q-sign-time" stay.
#define VANDREL_SECRET_KEYS                                                                                  \
    R"re((?:password|passwd|pwd|captcha|secret[_-]?key|secret[_-]?id|secret|signature|)re"                   \
    R"re(vod[_-]?session[_-]?key|api[_-]?key|(?<![a-z0-9])(?:sign|q-ak)))re"

struct Rule {
    QRegularExpression pattern;
    // Written after the kept prefix (capture 1) in place of the value.
    QString replacement;
};

// The credential rules, in the order they run. Each keeps its key and separator and
// replaces the value with a fixed text that its own pattern matches again, and no
// replacement adds a key or a quote where a rule could start anew; so a redacted line
// is its own redaction.
const std::array<Rule, 10>& credentialRules()
{
    constexpr auto ci = Opt::CaseInsensitiveOption;
    static const std::array<Rule, 10> all{{
        // JSON members whose key ends in a token, ticket, session-id, app-session or
        // push-lease word.
        {compile(R"re(("[a-z_-]*(?:token|ticket|session[_-]?id|)re" VANDREL_SESSION_KEYS
                 R"re()"\h*:\h*))re" VANDREL_JSON_STRING,
                 ci),
         QStringLiteral("\"***")},
        // App sessions and push leases given as a bare JSON value (a number, say).
        {compile(R"re(("[a-z_-]*)re" VANDREL_SESSION_KEYS
                 R"re("\h*:\h*)(?!(?:null|true|false)\b))re" VANDREL_BARE_VALUE,
                 ci),
         QStringLiteral("***")},
        // Secrets written with a quoted key or a quoted value ("password": "x", pwd="x"):
        // the key-value rules below stop at a double quote, so without these a quoted
        // secret would pass through untouched.
        {compile(R"re(((?:)re" VANDREL_SECRET_KEYS "|" VANDREL_SESSION_KEYS
                 R"re()"?\h*[:=]\h*))re" VANDREL_JSON_STRING,
                 ci),
         QStringLiteral("\"***")},
        {compile(R"re(()re" VANDREL_SECRET_KEYS R"re("\h*:\h*))re" VANDREL_BARE_VALUE, ci),
         QStringLiteral("***")},
        // Query parameters.
        {compile(R"re(((?:token|ticket)=)[^&\s]+)re", ci), QStringLiteral("***")},
        // Bearer credentials.
        {compile(R"re((bearer\h+)\S+)re", ci), QStringLiteral("***")},
        // Basic credentials, in a header line or a JSON map of headers.
        {compile(R"re((authorization"?\h*[:=]\h*"?basic\h+)[^\s"',;&]+)re", ci), QStringLiteral("***")},
        // Mock-token and object-storage security-token headers.
        {compile(R"re((x-(?:mock|cos-security)-token\h*[:=]\h*)\S+)re", ci), QStringLiteral("***")},
        // Session ids, app sessions and push leases in key-value form.
        {compile(R"re(((?:x-session-id|session[_-]?id|)re" VANDREL_SESSION_KEYS
                 R"re()\h*[:=]\h*)[^&\s",]+)re",
                 ci),
         QStringLiteral("***")},
        // Secrets in key-value form.
        {compile(R"re(()re" VANDREL_SECRET_KEYS R"re(\h*[:=]\h*)[^&\s"]+)re", ci), QStringLiteral("***")},
    }};
    return all;
}

#undef VANDREL_JSON_STRING
#undef VANDREL_BARE_VALUE
#undef VANDREL_SESSION_KEYS
#undef VANDREL_SECRET_KEYS

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c; }

bool startsWith(const char16_t* at, const char16_t* end, std::u16string_view word)
{
    if (end - at < qsizetype(word.size()))
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (asciiLower(at[i]) != word[i])
            return false;
    }
    return true;
}

// Every credential rule needs one of these words, in any letter case; a message without any of
// them skips all the rules. Looked up by their first letter, since this runs at every character.
bool startsCredentialWord(const char16_t* at, const char16_t* end)
{
    switch (asciiLower(*at)) {
    case u't':
        return startsWith(at, end, u"token") || startsWith(at, end, u"ticket");
    case u's':
        return startsWith(at, end, u"session") || startsWith(at, end, u"secret")
               || startsWith(at, end, u"sign");
    case u'l':
        return startsWith(at, end, u"lease");
    case u'b':
        return startsWith(at, end, u"bearer");
    case u'a':
        return startsWith(at, end, u"authoriz") || startsWith(at, end, u"api");
    case u'p':
        return startsWith(at, end, u"passw") || startsWith(at, end, u"pwd");
    case u'c':
        return startsWith(at, end, u"captcha");
    case u'q':
        return startsWith(at, end, u"q-ak");
    default:
        return false;
    }
}

// What one pass over a message tells: which rules can match at all, and whether it must be
// made valid UTF-16 first (the regular expressions refuse to match anything in a text that is
// not, so a single stray surrogate would let every secret of the message through).
struct MessageScan {
    bool loneSurrogate = false;
    bool credentialWord = false;
    // At least 11 ASCII digits in a run that only blanks, dashes and plus signs interrupt: what
    // a mobile number needs. Most messages have none.
    bool longDigitRun = false;
};

MessageScan scanMessage(QStringView text)
{
    MessageScan scan;
    const char16_t* const end = text.utf16() + text.size();
    int digits = 0;
    for (const char16_t* at = text.utf16(); at != end; ++at) {
        const char16_t c = *at;
        if (c >= u'0' && c <= u'9') {
            scan.longDigitRun = scan.longDigitRun || ++digits >= 11;
            continue;
        }
        if (c != u' ' && c != u'-' && c != u'+')
            digits = 0;
        if (c < 0x80) {
            scan.credentialWord = scan.credentialWord || startsCredentialWord(at, end);
        } else if (c == 0x212A || c == 0x017F) {
            // The Kelvin sign and the long s match "k" and "s" when letter case is ignored.
            scan.credentialWord = true;
        } else if (QChar::isHighSurrogate(c) && at + 1 != end && QChar::isLowSurrogate(at[1])) {
            ++at;
        } else if (QChar::isSurrogate(c)) {
            scan.loneSurrogate = true;
        }
    }
    return scan;
}

// Mainland mobile numbers, whole words only and case-sensitive, with or without the
// country code ("+86", "86") and written solid or in groups of 3-4-4 split by blanks or
// dashes. ASCII word boundaries let a number written right next to Chinese text still match.
const Rule& mobileNumberRule()
{
    static const Rule rule{
        compile(R"re(()(?:\+86[ -]?|\b86[ -]?|\b)1[3-9]\d(?:[ -]?\d{4}){2}\b)re", Opt::NoPatternOption),
        QStringLiteral("***")};
    return rule;
}

// Replaces every match of `rule` in `text`, keeping capture 1.
QString applyRule(const QString& text, const Rule& rule)
{
    QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append(QStringView(text).mid(copied, m.capturedEnd(1) - copied));
        out.append(rule.replacement);
        copied = m.capturedEnd(0);
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

// The regular expressions refuse to match anything in a text that is not valid UTF-16, so a
// single stray surrogate would let every secret of the message through. Such code units
// become U+FFFD first.
QString validUtf16(const QString& text)
{
    if (text.isValidUtf16())
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
        } else if (c.isSurrogate()) {
            out.append(QChar::ReplacementCharacter);
        } else {
            out.append(c);
        }
    }
    return out;
}

// An address: a scheme with "//" and an authority, or a qrc/file path; then the user
// information up to the authority's last "@" (capture 2), the rest up to a query or fragment
// (capture 3), and the query and fragment (capture 4).
const QRegularExpression& addressPattern()
{
    static const QRegularExpression pattern =
        compile(R"re(\b((?:[a-z][a-z0-9+.-]*://|(?:qrc|file):(?!//)))([^\s/?#"'<>]*@)?)re"
                R"re(([^\s?#"'<>]*)([?#][^\s"'<>]*)?)re",
                Opt::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QString LogRedactor::redact(const QString& message)
{
    const MessageScan scan = scanMessage(message);
    if (!scan.credentialWord && !scan.longDigitRun && !scan.loneSurrogate)
        return message;
    QString text = scan.loneSurrogate ? validUtf16(message) : message;
    if (scan.credentialWord) {
        for (const Rule& rule : credentialRules())
            text = applyRule(text, rule);
    }
    // Replacements only insert "***", never digits, so the run found in the message is the only
    // one the text can hold.
    if (scan.longDigitRun)
        text = applyRule(text, mobileNumberRule());
    return text;
}

QString LogRedactor::stripAddressDetails(const QString& text)
{
    const QString valid = validUtf16(text);
    QRegularExpressionMatchIterator it = addressPattern().globalMatch(valid);
    QString out;
    qsizetype copied = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!m.hasCaptured(2) && !m.hasCaptured(4))
            continue;
        out.append(QStringView(valid).mid(copied, m.capturedStart(0) - copied));
        out.append(m.capturedView(1));
        out.append(m.capturedView(3));
        copied = m.capturedEnd(0);
    }
    if (copied == 0)
        return valid;
    out.append(QStringView(valid).mid(copied));
    return out;
}

} // namespace vandrel
