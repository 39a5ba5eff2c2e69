/*
 * Converts two small JSON preference files, a card height and a list of recent emoji, between
 * bytes and values. Both decoders check size and shape through composerPreferenceObject and then
 * their own member; what fails gives no height or an empty list. The encoders use the same member
 * names as the decoders, so a name changes in both.
 */
#include "records/composer/composer_preference_files.h"

#include "records/json_input.h"

#include <cmath>

namespace vandrel {

namespace {

// A height file holds one short member and a recents file a few emoji; anything larger is
// not ours.
constexpr qsizetype kMaxComposerHeightFileBytes = 4096;
constexpr qsizetype kMaxEmojiRecentsFileBytes = 16 * 1024;

std::optional<Json> composerPreferenceObject(const QByteArray& bytes, qsizetype limit)
{
    if (bytes.size() > limit)
        return std::nullopt;
    std::optional<Json> json = parseOutsideJson(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

} // namespace

std::optional<double> decodeComposerHeightFile(const QByteArray& bytes)
{
    const std::optional<Json> object = composerPreferenceObject(bytes, kMaxComposerHeightFileBytes);
    if (!object)
        return std::nullopt;
    const auto member = object->find("desktop_card_height");
    if (member == object->end() || !member->is_number())
        return std::nullopt;
    const double height = member->get<double>();
    // NaN compares false with both bounds and would pass without the finite test. The bounds
    // themselves are accepted.
    if (!std::isfinite(height) || height < kComposerHeightMinStored || height > kComposerHeightMaxStored)
        return std::nullopt;
    return height;
}

// The range is not checked here: a height outside the bounds is written but reads back as none.
QByteArray encodeComposerHeightFile(double height)
{
    Json object = Json::object();
    // A real, so a whole height keeps its ".0".
    object["desktop_card_height"] = double(height);
    return QByteArray::fromStdString(object.dump());
}

QStringList decodeEmojiRecentsFile(const QByteArray& bytes)
{
    const std::optional<Json> object = composerPreferenceObject(bytes, kMaxEmojiRecentsFileBytes);
    if (!object)
        return {};
    const auto member = object->find("recents");
    if (member == object->end() || !member->is_array())
        return {};
    QStringList recents;
    for (const Json& entry : *member) {
        // Counts kept strings, so skipped entries use up no place.
        if (recents.size() >= kEmojiRecentsMaxRead)
            break;
        if (!entry.is_string())
            continue;
        const std::string& text = entry.get_ref<const std::string&>();
        if (!text.empty())
            recents << QString::fromStdString(text);
    }
    return recents;
}

// Writes the whole list; decoding keeps only its front part when it is longer.
QByteArray encodeEmojiRecentsFile(const QStringList& recents)
{
    Json list = Json::array();
    for (const QString& emoji : recents)
        list.push_back(emoji.toStdString());
    Json object = Json::object();
    object["recents"] = std::move(list);
    return QByteArray::fromStdString(object.dump());
}

} // namespace vandrel
