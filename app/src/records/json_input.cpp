#include "records/json_input.h"

#include <QByteArray>

#include <string>
#include <string_view>

namespace vandrel {

namespace {

using JsonDomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds the value as nlohmann's own parser does, but stops the parse at the first value that
// lies deeper than the limit, so nothing deeper is ever built.
class DepthLimitedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit DepthLimitedBuilder(Json& result)
        : m_dom(result, /*allow_exceptions=*/false)
    {
    }

    bool null() { return admitScalar() && m_dom.null(); }
    bool boolean(bool value) { return admitScalar() && m_dom.boolean(value); }
    bool number_integer(number_integer_t value) { return admitScalar() && m_dom.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return admitScalar() && m_dom.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text)
    {
        return admitScalar() && m_dom.number_float(value, text);
    }
    bool string(string_t& value) { return admitScalar() && m_dom.string(value); }
    bool binary(binary_t& value) { return admitScalar() && m_dom.binary(value); }

    bool start_object(std::size_t elements) { return admitContainer() && m_dom.start_object(elements); }
    bool key(string_t& value) { return m_dom.key(value); }
    bool end_object()
    {
        --m_open;
        return m_dom.end_object();
    }
    bool start_array(std::size_t elements) { return admitContainer() && m_dom.start_array(elements); }
    bool end_array()
    {
        --m_open;
        return m_dom.end_array();
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error)
    {
        m_dom.parse_error(position, token, error);
        return false;
    }

private:
    // A value's level is the number of containers around it.
    bool admitScalar() const { return m_open <= kMaxOutsideJsonNesting; }
    bool admitContainer()
    {
        if (m_open > kMaxOutsideJsonNesting)
            return false;
        ++m_open;
        return true;
    }

    JsonDomBuilder m_dom;
    int m_open = 0;
};

bool isJsonHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of the "\uXXXX" escape at `at` (the backslash), or -1 when there is none.
int escapedCodeUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        if (!isJsonHexDigit(c))
            return -1;
        unit = unit * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

bool isHighSurrogateUnit(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool isLowSurrogateUnit(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `text` with every escape of an unpaired surrogate half rewritten to "\ufffd" (which nlohmann
// accepts), or none when there is nothing to rewrite. One pass that follows string boundaries
// and skips escaped characters, so "\\ud800" (a backslash, then letters) stays as it is.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text)
{
    static constexpr std::string_view kReplacement = "\\ufffd";
    std::optional<std::string> rewritten;
    std::size_t copiedUpTo = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\')
            continue;
        const int unit = escapedCodeUnit(text, i);
        if (unit < 0) {
            ++i; // a one-character escape, or a broken one the parser will refuse
            continue;
        }
        if (isHighSurrogateUnit(unit) && isLowSurrogateUnit(escapedCodeUnit(text, i + 6))) {
            i += 11;
            continue;
        }
        if (isHighSurrogateUnit(unit) || isLowSurrogateUnit(unit)) {
            if (!rewritten)
                rewritten.emplace().reserve(text.size());
            rewritten->append(text.substr(copiedUpTo, i - copiedUpTo));
            rewritten->append(kReplacement);
            copiedUpTo = i + 6;
        }
        i += 5;
    }
    if (rewritten)
        rewritten->append(text.substr(copiedUpTo));
    return rewritten;
}

std::optional<Json> parseWithinLimits(std::string_view utf8)
{
    std::optional<Json> result(std::in_place);
    DepthLimitedBuilder builder(*result);
    if (!Json::sax_parse(utf8.begin(), utf8.end(), &builder))
        return std::nullopt;
    return result;
}

} // namespace

std::optional<Json> parseOutsideJson(QByteArrayView utf8)
{
    const std::string_view text(utf8.data(), static_cast<std::size_t>(utf8.size()));
    // nlohmann's lexer reads a NUL byte as the end of its input, so "{...}", a NUL and any
    // text after it would pass as the object alone. No JSON text holds a raw NUL (inside a
    // string it must be escaped), so a body or file with one is refused whole.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (const std::optional<std::string> rewritten = withLoneSurrogatesReplaced(text))
        return parseWithinLimits(*rewritten);
    return parseWithinLimits(text);
}

std::optional<Json> parseOutsideJson(const QString& text)
{
    return parseOutsideJson(QByteArrayView(text.toUtf8()));
}

} // namespace vandrel
