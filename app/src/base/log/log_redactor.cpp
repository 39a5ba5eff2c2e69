#include "base/log/log_redactor.h"

#include <QRegularExpression>

#include <array>

namespace vandrel {

namespace {

using Opt = QRegularExpression::PatternOption;

QRegularExpression compile(const char* pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression re(QString::fromLatin1(pattern), options);
    re.optimize();
    return re;
}

// A JSON string literal; escaped quotes stay inside it, so `"a\"b"` cannot leave a tail
// of the secret behind.
#define VANDREL_JSON_STRING R"re("(?:[^"\\]|\\.)*")re"

struct Rule {
    QRegularExpression pattern;
    // Written after the kept prefix (capture 1) in place of the value.
    QString replacement;
};

// The credential rules, in the order they run.
const std::array<Rule, 8>& credentialRules()
{
    constexpr auto ci = Opt::CaseInsensitiveOption;
    static const std::array<Rule, 8> all{{
        // JSON members whose key ends in a token, ticket or session-id word.
        {compile(R"re(("[a-z_-]*(?:token|ticket|session[_-]?id)"\s*:\s*))re" VANDREL_JSON_STRING, ci),
         QStringLiteral("\"***\"")},
        // Secrets written with a quoted key or a quoted value ("password": "x", pwd="x"):
        // the key-value rule below stops at a double quote, so without these a quoted
        // secret would pass through untouched.
        {compile(R"re(((?:password|passwd|pwd|captcha|secret)"?\s*[:=]\s*))re" VANDREL_JSON_STRING, ci),
         QStringLiteral("\"***\"")},
        {compile(R"re(((?:password|passwd|pwd|captcha|secret)"\s*:\s*)[^"\s,}\]]+)re", ci),
         QStringLiteral("***")},
        // Query parameters.
        {compile(R"re(((?:token|ticket)=)[^&\s]+)re", ci), QStringLiteral("***")},
        // Bearer credentials.
        {compile(R"re((bearer\s+)\S+)re", ci), QStringLiteral("***")},
        // Mock-token headers.
        {compile(R"re((x-mock-token\s*[:=]\s*)\S+)re", ci), QStringLiteral("***")},
        // Session ids.
        {compile(R"re(((?:x-session-id|session[_-]?id)\s*[:=]\s*)[^&\s",]+)re", ci), QStringLiteral("***")},
        // Secrets in key-value form.
        {compile(R"re(((?:password|passwd|pwd|captcha|secret)\s*[:=]\s*)[^&\s"]+)re", ci),
         QStringLiteral("***")},
    }};
    return all;
}

// Every credential rule needs one of these words, so a message without any of them
// skips all eight with a single scan. Same options as the rules, so both agree on
// what matches case-insensitively.
const QRegularExpression& credentialWords()
{
    static const QRegularExpression words =
        compile("token|ticket|session|bearer|passw|pwd|captcha|secret", Opt::CaseInsensitiveOption);
    return words;
}

// Mainland mobile numbers, whole words only and case-sensitive. ASCII word boundaries
// let a number written right next to Chinese text still match.
const Rule& mobileNumberRule()
{
    static const Rule rule{compile(R"re(()\b1[3-9]\d{9}\b)re", Opt::NoPatternOption), QStringLiteral("***")};
    return rule;
}

// A mobile number needs a run of at least 11 ASCII digits; most messages have none.
bool hasLongDigitRun(const QString& text)
{
    int run = 0;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            if (++run >= 11)
                return true;
        } else {
            run = 0;
        }
    }
    return false;
}

#undef VANDREL_JSON_STRING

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

} // namespace

QString LogRedactor::redact(const QString& message)
{
    QString text = message;
    if (credentialWords().match(text).hasMatch()) {
        for (const Rule& rule : credentialRules())
            text = applyRule(text, rule);
    }
    // Replacements only insert "***", never digits, so checking the current text is as
    // good as checking the original.
    if (hasLongDigitRun(text))
        text = applyRule(text, mobileNumberRule());
    return text;
}

} // namespace vandrel
