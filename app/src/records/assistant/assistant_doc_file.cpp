/*
 * Reads, checks and writes the record that describes one assistant document. fromJson settles the
 * key set and the JSON types, then hands the values to create, which checks their content; a
 * refusal is an exception whose code names the field. decodeList runs fromJson over an array and
 * turns those exceptions into reports, so one bad element does not cost the others. toJson writes
 * the same eight keys that fromJson demands, and the host test here also serves the download code.
 */
#include "records/assistant/assistant_doc_file.h"

#include "records/artifact/artifact_format.h"
#include "records/im/im_url_allow_lists.h"
#include "records/wire_rules.h"

#include <QHashFunctions>

#include <array>
#include <string_view>

namespace vandrel {

namespace {

// Serves both as the list of permitted keys and as the list of required ones, so a key added here
// makes records without it fail. When several are missing, the order decides which one is
// reported.
constexpr std::array<std::string_view, 8> kAssistantDocKeys = {"schema_version", "storage", "doc_id", "name",
                                                               "mime",           "size",    "sha256", "url"};

// Expects the stem in upper case and compares it exactly. COM and LPT count only with one digit
// from 1 to 9: "COM1" is reserved, "COM0" and "COM10" are not.
bool isReservedDeviceName(const QString& stem)
{
    static const std::array<QLatin1StringView, 4> plain = {QLatin1StringView("CON"), QLatin1StringView("PRN"),
                                                           QLatin1StringView("AUX"),
                                                           QLatin1StringView("NUL")};
    for (const QLatin1StringView name : plain) {
        if (stem == name)
            return true;
    }
    if (stem.size() == 4
        && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))) {
        const char16_t digit = stem.at(3).unicode();
        return digit >= u'1' && digit <= u'9';
    }
    return false;
}

bool isForbiddenNameCharacter(char32_t c)
{
    switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
        return true;
    default:
        return false;
    }
}

// The pointer refers into `object` and is valid only while that object lives unchanged. Null means
// an absent key, which differs from a key holding JSON null.
const Json* assistantDocField(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Absent and non-string values give the same "invalid:" code with the key's name. An empty string
// passes here and is left to the content checks.
QString requireAssistantDocText(const Json& object, const char* key)
{
    const Json* value = assistantDocField(object, key);
    if (!value || !value->is_string())
        throw AssistantDocFormatException::invalid(QString::fromUtf8(key));
    return QString::fromStdString(value->get_ref<const std::string&>());
}

} // namespace

AssistantDocFormatException::AssistantDocFormatException(const QString& code)
    : FormatError(code)
    , m_code(code)
{
}

AssistantDocFormatException AssistantDocFormatException::invalid(const QString& what)
{
    return AssistantDocFormatException(QStringLiteral("invalid:") + what);
}

bool isTrustedAssistantDocHost(const QString& host)
{
    // Only the host is lower-cased; the list's domains are compared as they stand.
    const QString lower = host.toLower();
    if (lower.isEmpty())
        return false;
    // The assistant's documents live on the same document service as message files.
    for (const QString& domain : ImUrlAllowLists::instance().documentDomains()) {
        // An empty entry would make the suffix a lone dot, which matches a host written with a
        // trailing dot.
        if (domain.isEmpty())
            continue;
        // The added dot keeps the match on a label boundary: for the domain "d.test", "a.d.test"
        // passes and "ad.test" does not.
        if (lower == domain || lower.endsWith(u'.' + domain))
            return true;
    }
    return false;
}

QUrl parseTrustedAssistantDocUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Stricter than assistantDocUrlIsTrusted, which accepts a fragment. The '@' and '#' tests look
    // at the authority and the raw text in addition to the parsed parts.
    const bool shapeOk = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
                         && url.userInfo().isEmpty() && !url.authority().contains(u'@') && !url.hasFragment()
                         && !text.contains(u'#');
    if (!shapeOk || !isTrustedAssistantDocHost(url.host()))
        throw AssistantDocFormatException::invalid(QStringLiteral("url"));
    return url;
}

void validateAssistantDocFileName(const QString& name)
{
    const auto refuse = [] { return AssistantDocFormatException::invalid(QStringLiteral("name")); };
    // The limit counts UTF-8 bytes, not characters: 128 letters of two bytes each make 256 and are
    // refused.
    const qsizetype bytes = name.toUtf8().size();
    if (bytes < 1 || bytes > 255)
        throw refuse();
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        throw refuse();
    if (name.toLower().startsWith(QLatin1String("file:")))
        throw refuse();
    // Outer blanks are refused rather than cut off, so an accepted name is kept exactly as it was
    // sent.
    if (imTrimmed(name) != name)
        throw refuse();
    if (name.endsWith(u'.'))
        throw refuse();
    // Going through UCS-4 makes a surrogate pair one code point, so each test sees a whole
    // character.
    for (const char32_t c : name.toUcs4()) {
        if (c < 32 || c == 127 || isForbiddenNameCharacter(c))
            throw refuse();
    }
    // Windows reserves device names whatever the extension, so the stem ends at the first dot:
    // "con.tar.gz" gives "CON" and is refused. A name such as ".notes" has an empty stem and
    // passes.
    const qsizetype dot = name.indexOf(u'.');
    const QString stem = (dot < 0 ? name : name.left(dot)).toUpper();
    if (isReservedDeviceName(stem))
        throw refuse();
}

AssistantDocFileV1 AssistantDocFileV1::create(QString docId, QString name, QString mime, qint64 size,
                                              QString sha256, QUrl url)
{
    // Checks run in a fixed order and the first failure decides the code, so with both a bad id
    // and a bad size the caller sees "invalid:doc_id".
    if (!isArtifactOpaqueId(docId))
        throw AssistantDocFormatException::invalid(QStringLiteral("doc_id"));
    validateAssistantDocFileName(name);
    if (!isArtifactMediaType(mime))
        throw AssistantDocFormatException::invalid(QStringLiteral("mime"));
    if (size < 1 || size > kMaxBytes)
        throw AssistantDocFormatException::invalid(QStringLiteral("size"));
    if (!isArtifactSha256(sha256))
        throw AssistantDocFormatException::invalid(QStringLiteral("sha256"));
    // The URL is checked again as it stands, so a record never holds an address it would refuse.
    parseTrustedAssistantDocUrl(url.toString(QUrl::FullyEncoded));
    // The strings are moved only after every check has read them.
    return AssistantDocFileV1{.docId = std::move(docId),
                              .name = std::move(name),
                              .mime = std::move(mime),
                              .size = size,
                              .sha256 = std::move(sha256),
                              .url = std::move(url)};
}

AssistantDocFileV1 AssistantDocFileV1::fromJson(const Json& object)
{
    if (!object.is_object())
        throw AssistantDocFormatException::invalid(QStringLiteral("doc_file"));
    // Unknown keys are refused before missing ones are looked for, so a misspelt key is reported
    // as "unknown_key:" and not as the absence of the right one.
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const std::string_view key : kAssistantDocKeys)
            known = known || it.key() == key;
        if (!known)
            throw AssistantDocFormatException(QStringLiteral("unknown_key:")
                                              + QString::fromStdString(it.key()));
    }
    for (const std::string_view key : kAssistantDocKeys) {
        if (object.find(std::string(key)) == object.end())
            throw AssistantDocFormatException(QStringLiteral("missing:")
                                              + QString::fromUtf8(key.data(), qsizetype(key.size())));
    }
    // The loop above has proved that all eight keys exist, so at() cannot throw for this key or
    // the ones below.
    const Json& schema = object.at("schema_version");
    if (!schema.is_number_integer() || schema.get<std::int64_t>() != 1
        || (schema.is_number_unsigned() && schema.get<std::uint64_t>() != 1))
        throw AssistantDocFormatException::invalid(QStringLiteral("schema_version"));
    const Json& storage = object.at("storage");
    if (!storage.is_string() || storage.get_ref<const std::string&>() != "doc")
        throw AssistantDocFormatException::invalid(QStringLiteral("storage"));
    const Json& size = object.at("size");
    // Only JSON integers count; 5.0 is a floating-point number and is refused, even though its
    // value is whole.
    if (!size.is_number_integer())
        throw AssistantDocFormatException::invalid(QStringLiteral("size"));
    // An unsigned value past 63 bits is out of range either way.
    const qint64 sizeValue = size.is_number_unsigned() && size.get<std::uint64_t>() > std::uint64_t(kMaxBytes)
                                 ? kMaxBytes + 1
                                 : size.get<std::int64_t>();
    QString docId = requireAssistantDocText(object, "doc_id");
    QString name = requireAssistantDocText(object, "name");
    QString mime = requireAssistantDocText(object, "mime");
    QString sha256 = requireAssistantDocText(object, "sha256");
    const QString urlText = requireAssistantDocText(object, "url");
    // The URL is parsed before create runs, so a bad address is reported ahead of a bad id, name,
    // media type, size or digest.
    QUrl url = parseTrustedAssistantDocUrl(urlText);
    // A size too large for the limit arrives as kMaxBytes + 1 and fails create's upper bound,
    // giving "invalid:size"; negative values fail the lower one.
    return create(std::move(docId), std::move(name), std::move(mime), sizeValue, std::move(sha256),
                  std::move(url));
}

Json AssistantDocFileV1::toJson() const
{
    Json object = Json::object();
    object["schema_version"] = 1;
    object["storage"] = "doc";
    object["doc_id"] = utf8Of(docId);
    object["name"] = utf8Of(name);
    object["mime"] = utf8Of(mime);
    object["size"] = size;
    object["sha256"] = utf8Of(sha256);
    // This is the encoded form that create checked, so the written address passes the same test
    // when it is read back.
    object["url"] = url.toString(QUrl::FullyEncoded).toStdString();
    return object;
}

QList<AssistantDocFileV1> AssistantDocFileV1::decodeList(const Json& value, const FailureReport& onFailure)
{
    // The callback may be empty; failures are then dropped silently and decoding goes on.
    const auto report = [&onFailure](int index, AssistantDocFileDecodeFailure failure) {
        if (onFailure)
            onFailure(index, failure);
    };
    QList<AssistantDocFileV1> kept;
    // Null counts as no list at all and is not reported, unlike a value of another type, which is
    // reported with index -1.
    if (value.is_null())
        return kept;
    if (!value.is_array()) {
        report(-1, AssistantDocFileDecodeFailure::invalidList);
        return kept;
    }
    int index = 0;
    for (const Json& element : value) {
        // The limit counts kept records, not elements: refused ones use up no place. Once it is
        // reached, the rest are reported one by one without being decoded.
        if (kept.size() >= kMaxListSize) {
            report(index++, AssistantDocFileDecodeFailure::tooMany);
            continue;
        }
        // Only format refusals are caught; another exception, such as a failed allocation, leaves
        // the function and the list is lost.
        try {
            // JSON object keys are always text here, so only the element's type can fail.
            kept.append(fromJson(element));
        } catch (const AssistantDocFormatException&) {
            report(index, AssistantDocFileDecodeFailure::invalidFile);
        }
        // The index advances for refused elements too, so a report gives the position in the
        // source array: if element 0 is bad, the next keeps index 1.
        ++index;
    }
    return kept;
}

size_t qHash(const AssistantDocFileV1& file, size_t seed)
{
    // Equal records must hash equally for QHash and QSet to find them, so a field that equality
    // ignores must not be mixed in here.
    return qHashMulti(seed, file.docId, file.name, file.mime, file.size, file.sha256, file.url);
}

} // namespace vandrel
