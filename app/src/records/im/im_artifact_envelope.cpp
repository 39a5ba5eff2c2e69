/*
 * Decides whether the content of a file message is an artifact descriptor or a plain file, and
 * refuses content whose top-level object repeats a key. fromContent checks the size, scans the
 * keys, parses, and only then picks the shape. The scan needs the raw bytes, because a parsed
 * object no longer shows that a key came twice. KeyScanner goes through the object member by
 * member: readKey records a key, scanValue skips its value, and both advance the shared m_pos.
 */
#include "records/im/im_artifact_envelope.h"

#include "records/artifact/artifact_format.h"
#include "records/json_input.h"

#include <string>
#include <unordered_set>
#include <utility>

namespace vandrel {

namespace {

// The scan works on UTF-8 bytes: every byte it looks for is ASCII, and no byte of a
// multi-byte sequence is ever ASCII.
class KeyScanner {
public:
    explicit KeyScanner(std::string_view text)
        : m_text(text)
    {
    }

    // Meant for one call per scanner, since m_pos and m_seen keep their state. A trailing comma,
    // as in {"a":1,}, also gives false, because readKey then meets a brace instead of a quote.
    bool run()
    {
        skipWhiteSpace();
        if (atEnd() || m_text[m_pos] != '{')
            return false;
        ++m_pos;
        skipWhiteSpace();
        if (!atEnd() && m_text[m_pos] == '}')
            return true;
        for (;;) {
            if (!readKey())
                return false;
            skipWhiteSpace();
            if (atEnd() || m_text[m_pos] != ':')
                return false;
            ++m_pos;
            switch (scanValue()) {
            case ValueEnd::member:
                continue;
            case ValueEnd::object:
                return true;
            case ValueEnd::broken:
                return false;
            }
        }
    }

private:
    // A value ended by a comma must be followed by another key, and one ended by the outer brace
    // finishes the scan. Unbalanced brackets or text that runs out count as broken.
    enum class ValueEnd { member, object, broken };

    bool atEnd() const { return m_pos >= m_text.size(); }

    void skipWhiteSpace()
    {
        while (!atEnd()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    bool readKey()
    {
        skipWhiteSpace();
        if (atEnd() || m_text[m_pos] != '"')
            return false;
        const size_t open = m_pos;
        size_t i = open + 1;
        for (;;) {
            if (i >= m_text.size())
                return false;
            const char c = m_text[i];
            if (c == '\\') {
                // Steps over the escaped character too, so an escaped quote does not end the key.
                // A backslash as the last byte moves i past the end, which the bound check at the
                // top of the loop catches.
                i += 2;
                continue;
            }
            if (c == '"')
                break;
            ++i;
        }
        // The slice keeps both quotes to form a complete JSON string: in {"a":1} open is 1 and
        // close is 3, so three bytes are decoded.
        const size_t close = i;
        // Read by the same rules as the whole content, so both agree on every key.
        const std::optional<Json> decoded = parseOutsideJson(m_text.substr(open, close - open + 1));
        if (!decoded || !decoded->is_string())
            return false;
        if (!m_seen.insert(decoded->get<std::string>()).second)
            return false;
        m_pos = close + 1;
        return true;
    }

    // Finds where the value ends without checking the value itself. Brackets and braces are
    // counted separately, so crossed nesting such as [{]} passes here and is left to the parser.
    ValueEnd scanValue()
    {
        bool inString = false;
        bool escaped = false;
        int braces = 0;
        int brackets = 0;
        for (; !atEnd(); ++m_pos) {
            const char c = m_text[m_pos];
            // Commas and brackets inside a string are text and must not affect the counts.
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
                continue;
            }
            switch (c) {
            case '"':
                inString = true;
                break;
            case '{':
                ++braces;
                break;
            case '[':
                ++brackets;
                break;
            case ']':
                if (--brackets < 0)
                    return ValueEnd::broken;
                break;
            case '}':
                // run() consumed the outer opening brace without counting it, so a closing brace
                // at depth zero belongs to the outer object. Likewise in {"a":[1,2],"b":3} the
                // comma inside the brackets is passed over and the one after them ends the member.
                if (braces == 0 && brackets == 0) {
                    ++m_pos;
                    return ValueEnd::object;
                }
                if (--braces < 0)
                    return ValueEnd::broken;
                break;
            case ',':
                if (braces == 0 && brackets == 0) {
                    ++m_pos;
                    return ValueEnd::member;
                }
                break;
            default:
                break;
            }
        }
        return ValueEnd::broken;
    }

    std::string_view m_text;
    size_t m_pos = 0;
    std::unordered_set<std::string> m_seen;
};

} // namespace

std::optional<ImArtifactEnvelope> ImArtifactEnvelope::fromContent(const std::optional<QString>& content,
                                                                  const ImUrlAllowLists& allowLists)
{
    if (!content || content->isEmpty())
        return std::nullopt;
    const QByteArray utf8 = content->toUtf8();
    // The limit counts UTF-8 bytes, not QString characters, so non-ASCII text reaches it sooner.
    if (utf8.size() > im_file_content::kMaxContentBytes)
        return std::nullopt;
    const std::string_view text(utf8.constData(), static_cast<size_t>(utf8.size()));
    if (!hasUniqueTopLevelJsonObjectKeys(text))
        return std::nullopt;
    const std::optional<Json> parsed = parseOutsideJson(utf8);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& object = *parsed;

    bool looksLikeArtifact = false;
    // One listed key is enough, whatever its value: {"sha256":null} already takes the descriptor
    // path.
    for (const char* key : kArtifactKeys)
        looksLikeArtifact = looksLikeArtifact || object.contains(key);
    if (looksLikeArtifact) {
        // Descriptor-looking content is a descriptor or nothing: falling back to the file
        // shape would let a broken artifact pose as a plain download.
        try {
            return ImArtifactEnvelope{.descriptor = ArtifactDescriptorV1::fromJson(object)};
        } catch (const ArtifactFormatException&) {
            return std::nullopt;
        }
    }

    // The content was parsed and size-checked once; the file rules read the same object.
    std::optional<ImFilePresentationFacts> facts = ImFilePresentationFacts::fromObject(object);
    if (!facts)
        return std::nullopt;
    return ImArtifactEnvelope{.facts = std::move(*facts),
                              .fileMeta = ImFileMeta::fromObject(object, allowLists)};
}

bool hasUniqueTopLevelJsonObjectKeys(std::string_view utf8) { return KeyScanner(utf8).run(); }

} // namespace vandrel
