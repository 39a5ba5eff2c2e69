/*
 * Converts the stored directory of display names between file bytes and an ordered list of pairs.
 * decode drops unusable entries one by one but refuses the whole file when its outer shape is
 * wrong. encode serializes what toJson builds.
 */
#include "records/im/im_directory_file.h"

#include "records/im/im_record_json.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QHash>

#include <string>

namespace vandrel {

std::optional<ImDirectoryFile> ImDirectoryFile::decode(QByteArrayView bytes)
{
    const std::optional<Json> json = parseOutsideJson(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto member = json->find("names");
    if (member == json->end() || !member->is_object())
        return std::nullopt;
    ImDirectoryFile file;
    // Maps each principal to its index in file.names; the list only grows here, so the indexes
    // stay valid.
    QHash<QString, qsizetype> placeOf;
    for (auto it = member->begin(); it != member->end(); ++it) {
        if (!it.value().is_string())
            continue;
        const QString principal = qStringOf(it.key());
        const QString name = qStringOf(it.value().get_ref<const std::string&>());
        if (principal.isEmpty() || name.trimmed().isEmpty())
            continue;
        const auto known = placeOf.constFind(principal);
        if (known != placeOf.cend()) {
            // Meeting a, b, a with the names X, Y, Z leaves (a, Z), (b, Y).
            file.names[*known].second = name;
            continue;
        }
        // The size before the append is the index the new pair will get.
        placeOf.insert(principal, file.names.size());
        file.names.append({principal, name});
    }
    return file;
}

Json ImDirectoryFile::toJson() const
{
    Json namesJson = Json::object();
    for (const auto& [principal, name] : names)
        namesJson[utf8Of(principal)] = textJson(name);
    Json json = Json::object();
    json["names"] = std::move(namesJson);
    return json;
}

QByteArray ImDirectoryFile::encode() const
{
    const std::string text = toJson().dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace vandrel
