/*
 * Turns artifact descriptors and scopes into JSON, reads descriptors back, and refuses values that
 * break a rule. fromJson checks the JSON shape and then hands the values to create, which holds
 * the field rules, so both ways in end at the same checks. decodeList is the tolerant layer on
 * top: it catches the format exception of a single entry, reports its index and goes on. Scopes
 * and cache scopes follow the same pattern of create or raise, and the hash functions let the
 * records serve as hash keys.
 */
#include "records/artifact/artifact_records.h"

#include "records/artifact/artifact_format.h"

#include <QHashFunctions>

#include <array>

namespace vandrel {

namespace {

// The exact key set of a descriptor: a new field has to be added here as well as in fromJson and
// toJson, or reading and writing drift apart.
constexpr std::array<std::string_view, 8> kDescriptorKeys = {
    "schema_version", "artifact_id", "name", "mime", "size", "sha256", "render_type", "capabilities"};

ArtifactFormatException invalid(const char* what)
{
    return ArtifactFormatException::invalid(QString::fromLatin1(what));
}

// Works on the raw names, because the order rule is about text and not about enum values. The
// caller must have checked the key set first, since at() on an absent key raises the JSON
// library's own exception.
QList<ArtifactCapability> readCapabilities(const Json& object)
{
    const Json& value = object.at("capabilities");
    if (!value.is_array() || value.empty() || value.size() > 2)
        throw invalid("capabilities");
    QList<ArtifactCapability> capabilities;
    // Points at the string inside the JSON value, which stays unchanged during the loop.
    const std::string* previous = nullptr;
    for (const Json& element : value) {
        if (!element.is_string())
            throw invalid("capabilities");
        const std::string& name = element.get_ref<const std::string&>();
        // Ordinal comparison of the names; a repeat is "not greater" and reports the order.
        if (previous != nullptr && !(*previous < name))
            throw invalid("capabilities_order");
        // Looked up after the order test, so a second entry that is both unknown and out of order
        // reports "capabilities_order".
        const auto capability = artifactEnumFromName<ArtifactCapability>(name);
        if (!capability)
            throw invalid("capabilities");
        capabilities.append(*capability);
        previous = &name;
    }
    return capabilities;
}

} // namespace

ArtifactDescriptorV1 ArtifactDescriptorV1::create(QString artifactId, QString name, QString mime, qint64 size,
                                                  QString sha256, ArtifactRenderType renderType,
                                                  QList<ArtifactCapability> capabilities)
{
    if (!isArtifactOpaqueId(artifactId))
        throw invalid("artifact_id");
    // No result to test here: a refused name leaves as an exception from inside the call.
    requireArtifactName(name);
    if (!isArtifactMediaType(mime))
        throw invalid("mime");
    if (!isArtifactSize(size))
        throw invalid("size");
    if (!isArtifactSha256(sha256))
        throw invalid("sha256");
    // A repeated capability reports "capabilities" here, while the same repeat in JSON has already
    // been reported as "capabilities_order" by readCapabilities.
    if (capabilities.isEmpty() || capabilities.size() > 2
        || (capabilities.size() == 2 && capabilities.at(0) == capabilities.at(1)))
        throw invalid("capabilities");
    // Compares the wire names rather than the enum values, so the list toJson writes has the order
    // readCapabilities demands.
    if (capabilities.size() == 2
        && !(artifactEnumName(capabilities.at(0)) < artifactEnumName(capabilities.at(1))))
        throw invalid("capabilities_order");
    return ArtifactDescriptorV1{std::move(artifactId), std::move(name), std::move(mime),        size,
                                std::move(sha256),     renderType,      std::move(capabilities)};
}

ArtifactDescriptorV1 ArtifactDescriptorV1::fromJson(const Json& object)
{
    if (!object.is_object())
        throw invalid("descriptor");
    requireExactKeySet(object, kDescriptorKeys);
    const Json& schema = object.at("schema_version");
    // The type is tested as well as the value, because the JSON library finds 1.0 equal to 1.
    if (!schema.is_number_integer() || schema != 1)
        throw invalid("schema_version");
    // Read before the other fields, so a bad capability list is reported ahead of a bad
    // artifact_id, although create tests them the other way round.
    QList<ArtifactCapability> capabilities = readCapabilities(object);
    QString artifactId = requireJsonString(object, "artifact_id");
    QString name = requireJsonString(object, "name");
    QString mime = requireJsonString(object, "mime");
    const qint64 size = requireJsonInteger(object, "size");
    QString sha256 = requireJsonString(object, "sha256");
    const auto renderType = requireArtifactEnum<ArtifactRenderType>(object, "render_type");
    return create(std::move(artifactId), std::move(name), std::move(mime), size, std::move(sha256),
                  renderType, std::move(capabilities));
}

Json ArtifactDescriptorV1::toJson() const
{
    // Nothing is checked on writing; the output reads back through fromJson only if the descriptor
    // keeps the rules of create.
    Json names = Json::array();
    for (const ArtifactCapability capability : capabilities)
        names.push_back(std::string(artifactEnumName(capability)));
    Json object = Json::object();
    object["schema_version"] = 1;
    object["artifact_id"] = artifactId.toStdString();
    object["name"] = name.toStdString();
    object["mime"] = mime.toStdString();
    object["size"] = size;
    object["sha256"] = sha256.toStdString();
    object["render_type"] = std::string(artifactEnumName(renderType));
    object["capabilities"] = std::move(names);
    return object;
}

QList<ArtifactDescriptorV1> ArtifactDescriptorV1::decodeList(const Json& value,
                                                             const FailureReport& onFailure)
{
    QList<ArtifactDescriptorV1> accepted;
    if (value.is_null())
        return accepted;
    // Calling an empty std::function would raise std::bad_function_call, and the default onFailure
    // is empty.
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
        // The limit counts accepted entries, not positions. With [bad, a, b, c, d], index 0
        // reports invalidDescriptor, a, b and c are taken, and index 4 reports tooMany. Once the
        // list is full, a broken entry is reported as tooMany as well.
        if (accepted.size() >= kMaxListSize) {
            report(index, ArtifactDecodeFailure::tooMany);
        } else if (!element.is_object()) {
            report(index, ArtifactDecodeFailure::invalidDescriptor);
        } else {
            // Only format exceptions turn into a report; anything else, such as a failed
            // allocation, passes through to the caller.
            try {
                accepted.append(fromJson(element));
            } catch (const ArtifactFormatException&) {
                report(index, ArtifactDecodeFailure::invalidDescriptor);
            }
        }
        ++index;
    }
    return accepted;
}

size_t qHash(const ArtifactDescriptorV1& descriptor, size_t seed)
{
    size_t hash = qHashMulti(seed, descriptor.artifactId, descriptor.name, descriptor.mime, descriptor.size,
                             descriptor.sha256, static_cast<int>(descriptor.renderType));
    // The hash so far seeds the next step, so the order of the capabilities counts, as it does in
    // list equality.
    for (const ArtifactCapability capability : descriptor.capabilities)
        hash = qHashMulti(hash, static_cast<int>(capability));
    return hash;
}

ArtifactScope ArtifactScope::create(QString id, ArtifactScopeKind kind)
{
    // Measured in UTF-8 bytes, not QString units: a Chinese character of three bytes fits 63 times
    // into a conversation id (189 bytes), while 64 of them (192) exceed the 191 allowed.
    const qsizetype bytes = id.toUtf8().size();
    const int limit = kind == ArtifactScopeKind::room ? kMaxRoomIdBytes : kMaxConversationIdBytes;
    if (bytes < 1 || bytes > limit)
        throw ArtifactFormatException::invalid(QStringLiteral("scope_id"));
    // Comes after the length test, so a room id that is too long and has odd characters reports
    // "scope_id". Conversation ids have no character rule here.
    if (kind == ArtifactScopeKind::room && !isArtifactIdCharacters(id))
        throw ArtifactFormatException::invalid(QStringLiteral("room_id"));
    return ArtifactScope{kind, std::move(id)};
}

const char* ArtifactScope::jsonKey() const
{
    return kind == ArtifactScopeKind::room ? "room_id" : "conversation_id";
}

Json ArtifactScope::toJson() const
{
    Json object = Json::object();
    object[jsonKey()] = id.toStdString();
    return object;
}

size_t qHash(const ArtifactScope& scope, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(scope.kind), scope.id);
}

ArtifactCacheScope ArtifactCacheScope::create(BusinessProviderCode provider, QString principalNamespace,
                                              ArtifactScope scope)
{
    // Only emptiness is tested; the scope is taken as given and not checked again.
    if (principalNamespace.isEmpty())
        throw ArtifactFormatException::invalid(QStringLiteral("principal_namespace"));
    return ArtifactCacheScope{provider, std::move(principalNamespace), std::move(scope)};
}

size_t qHash(const ArtifactCacheScope& scope, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(scope.provider), scope.principalNamespace, qHash(scope.scope));
}

} // namespace vandrel
