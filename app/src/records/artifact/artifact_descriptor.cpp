/*
 * Turns artifact JSON into validated descriptors and back. A strict parse first settles the key
 * set, the schema version and the JSON types, then hands the values to the constructor, which
 * applies the field rules, so a descriptor built directly meets the same rules as a parsed one.
 * The list decoder runs that parse on each object until its limit is reached and turns a format
 * exception into a reported index, so one bad entry doesn't cost its neighbours. Capability order
 * is checked on both paths because the list takes part in equality and hashing.
 */
#include "records/artifact/artifact_descriptor.h"

#include "records/artifact/artifact_field_rules.h"
#include "records/artifact/artifact_format_exception.h"

#include <QHashFunctions>

#include <array>

namespace vandrel {

namespace {

using Json = nlohmann::ordered_json;

// The order matters when several keys are absent: requireExactKeySet names the first missing one
// in this order. toJson writes its keys in the same order, and a key added here must be added
// there too, or fromJson will refuse what toJson wrote.
constexpr std::array<std::string_view, 8> kDescriptorKeys = {
    "schema_version", "artifact_id", "name", "mime", "size", "sha256", "render_type", "capabilities"};

ArtifactFormatException invalid(const char* what)
{
    return ArtifactFormatException::invalid(QString::fromLatin1(what));
}

// Calls at() without a lookup, so the key set must have been checked first. Order is tested before
// the name is looked up: ["download", "archive"] reports capabilities_order, while ["preview",
// "zoom"] passes the order test and reports capabilities.
QList<ArtifactCapability> readCapabilities(const Json& object)
{
    const Json& value = object.at("capabilities");
    if (!value.is_array() || value.empty() || value.size() > 2)
        throw invalid("capabilities");
    QList<ArtifactCapability> capabilities;
    // Points into the JSON array, not at a copy; this holds because the array is not changed
    // during the loop. Null marks the first element, which has nothing to be compared with.
    const std::string* previous = nullptr;
    for (const Json& element : value) {
        if (!element.is_string())
            throw invalid("capabilities");
        const std::string& name = element.get_ref<const std::string&>();
        // Ordinal comparison of the names; a repeat is "not greater" and reports the order.
        if (previous != nullptr && !(*previous < name))
            throw invalid("capabilities_order");
        const auto capability = artifactEnumFromName<ArtifactCapability>(name);
        if (!capability)
            throw invalid("capabilities");
        capabilities.append(*capability);
        previous = &name;
    }
    return capabilities;
}

} // namespace

ArtifactDescriptorV1::ArtifactDescriptorV1(QString artifactId, QString name, QString mime, qint64 size,
                                           QString sha256, ArtifactRenderType renderType,
                                           QList<ArtifactCapability> capabilities)
    : m_artifactId(std::move(artifactId))
    , m_name(std::move(name))
    , m_mime(std::move(mime))
    , m_size(size)
    , m_sha256(std::move(sha256))
    , m_renderType(renderType)
    , m_capabilities(std::move(capabilities))
{
    // The checks read the members because the parameters have already been moved from. Throwing
    // here means no object comes into existence.
    if (!isArtifactOpaqueId(m_artifactId))
        throw invalid("artifact_id");
    requireArtifactName(m_name);
    if (!isArtifactMediaType(m_mime))
        throw invalid("mime");
    if (!isArtifactSize(m_size))
        throw invalid("size");
    if (!isArtifactSha256(m_sha256))
        throw invalid("sha256");
    // An equal pair is caught here, before the order test, so direct construction reports it as
    // capabilities. The same pair in JSON is stopped earlier by readCapabilities and reports
    // capabilities_order.
    if (m_capabilities.isEmpty() || m_capabilities.size() > 2
        || (m_capabilities.size() == 2 && m_capabilities.at(0) == m_capabilities.at(1)))
        throw invalid("capabilities");
    // Compares the wire names, not the enumerator positions, so reordering the enum doesn't change
    // which order is accepted. For two capabilities that leaves only download followed by preview.
    if (m_capabilities.size() == 2
        && !(artifactEnumName(m_capabilities.at(0)) < artifactEnumName(m_capabilities.at(1))))
        throw invalid("capabilities_order");
}

ArtifactDescriptorV1 ArtifactDescriptorV1::fromJson(const Json& object)
{
    if (!object.is_object())
        throw invalid("descriptor");
    // Must come before the at() calls below: once it passes, each listed key exists, so a lookup
    // cannot raise the JSON library's own exception, which decodeList does not catch.
    requireExactKeySet(object, kDescriptorKeys);
    const Json& schema = object.at("schema_version");
    // The integer test comes first because the JSON library compares numbers across types: 1.0
    // would equal 1, but is refused as a floating-point value.
    if (!schema.is_number_integer() || schema != 1)
        throw invalid("schema_version");
    // Capabilities are read before the other fields, so a descriptor with a bad capability list
    // and a bad artifact_id reports the capabilities.
    QList<ArtifactCapability> capabilities = readCapabilities(object);
    QString artifactId = requireJsonString(object, "artifact_id");
    QString name = requireJsonString(object, "name");
    QString mime = requireJsonString(object, "mime");
    const qint64 size = requireJsonInteger(object, "size");
    QString sha256 = requireJsonString(object, "sha256");
    const auto renderType = requireArtifactEnum<ArtifactRenderType>(object, "render_type");
    return ArtifactDescriptorV1(std::move(artifactId), std::move(name), std::move(mime), size, std::move(sha256),
                                renderType, std::move(capabilities));
}

Json ArtifactDescriptorV1::toJson() const
{
    Json capabilities = Json::array();
    for (const ArtifactCapability capability : m_capabilities)
        capabilities.push_back(std::string(artifactEnumName(capability)));
    Json object = Json::object();
    object["schema_version"] = 1;
    object["artifact_id"] = m_artifactId.toStdString();
    object["name"] = m_name.toStdString();
    object["mime"] = m_mime.toStdString();
    object["size"] = m_size;
    object["sha256"] = m_sha256.toStdString();
    object["render_type"] = std::string(artifactEnumName(m_renderType));
    object["capabilities"] = std::move(capabilities);
    return object;
}

QList<ArtifactDescriptorV1> ArtifactDescriptorV1::decodeList(const Json& value, const FailureReport& onFailure)
{
    QList<ArtifactDescriptorV1> accepted;
    if (value.is_null())
        return accepted;
    const auto report = [&onFailure](int index, ArtifactDecodeFailure failure) {
        if (onFailure)
            onFailure(index, failure);
    };
    if (!value.is_array()) {
        report(-1, ArtifactDecodeFailure::invalidList);
        return accepted;
    }
    int index = 0;
    for (const Json& element : value) {
        // The limit counts accepted entries, not positions. With one broken entry followed by four
        // good ones, index 0 reports invalidDescriptor, 1 to 3 are accepted and 4 reports tooMany.
        // Once the list is full, later entries are not parsed, so a malformed one also reports
        // tooMany.
        if (accepted.size() >= kMaxListSize) {
            report(index, ArtifactDecodeFailure::tooMany);
        } else if (!element.is_object()) {
            report(index, ArtifactDecodeFailure::invalidDescriptor);
        } else {
            try {
                accepted.append(fromJson(element));
            } catch (const ArtifactFormatException&) {
                report(index, ArtifactDecodeFailure::invalidDescriptor);
            }
        }
        // Advances for refused entries too, so a reported index is the position in the incoming
        // array.
        ++index;
    }
    return accepted;
}

// Covers the same fields as the defaulted equality, so equal descriptors hash alike. Each
// capability is mixed in with the previous hash as its seed; a field added to the class belongs
// here as well.
size_t qHash(const ArtifactDescriptorV1& descriptor, size_t seed)
{
    size_t hash = qHashMulti(seed, descriptor.artifactId(), descriptor.name(), descriptor.mime(), descriptor.size(),
                             descriptor.sha256(), static_cast<int>(descriptor.renderType()));
    for (const ArtifactCapability capability : descriptor.capabilities())
        hash = qHashMulti(hash, static_cast<int>(capability));
    return hash;
}

} // namespace vandrel
