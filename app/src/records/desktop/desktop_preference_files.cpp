/*
 * Reads and writes the small JSON files for the desktop's text scale, sidebar width and sidebar
 * collapsed state. Each decoder goes through the shared size and parse check, then the version,
 * then the type of its value and, for the two numbers, the range, and gives none at the first
 * failure. The encoders do not check ranges, so a number outside them is written and reads back as
 * none.
 */
#include "records/desktop/desktop_preference_files.h"

#include "records/json_input.h"

#include <cmath>

namespace vandrel {

namespace {

// Each file holds two short members; anything larger is not ours.
constexpr qsizetype kMaxDesktopPreferenceBytes = 4096;

std::optional<Json> desktopPreferenceObject(const QByteArray& bytes)
{
    // Tested before parsing, so an oversized file costs no parse; exactly 4096 bytes still pass.
    if (bytes.size() > kMaxDesktopPreferenceBytes)
        return std::nullopt;
    std::optional<Json> json = parseOutsideJson(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

// The pointer leads into `object` and is valid only as long as that object lives.
const Json* desktopPreferenceMember(const Json& object, const char* key)
{
    const auto member = object.find(key);
    return member == object.end() ? nullptr : &*member;
}

// The sidebar's files: {"version": 1, <key>: value}; the member, copied out of the parsed
// object, when the version is the one we write.
std::optional<Json> sidebarPreferenceValue(const QByteArray& bytes, const char* key)
{
    const std::optional<Json> object = desktopPreferenceObject(bytes);
    if (!object)
        return std::nullopt;
    const Json* version = desktopPreferenceMember(*object, "version");
    // Stricter than the text scale file: the version must be written as an integer, so 1.0 gives
    // none.
    if (!version || !version->is_number_integer() || version->get<double>() != 1.0)
        return std::nullopt;
    const Json* value = desktopPreferenceMember(*object, key);
    return value ? std::optional<Json>(*value) : std::nullopt;
}

} // namespace

// Steps are counted from 0, not from the minimum, so a limit is itself allowed only if it is a
// multiple of the step.
bool isDesktopFontScalePercent(int percent)
{
    return percent >= kDesktopFontScaleMinPercent && percent <= kDesktopFontScaleMaxPercent
           && percent % kDesktopFontScaleStepPercent == 0;
}

std::optional<int> decodeDesktopFontScaleFile(const QByteArray& bytes)
{
    const std::optional<Json> object = desktopPreferenceObject(bytes);
    if (!object)
        return std::nullopt;
    // "equals 1": a version written as 1.0 is the same number.
    const Json* version = desktopPreferenceMember(*object, "schema_version");
    if (!version || !version->is_number() || version->get<double>() != 1.0)
        return std::nullopt;
    const Json* percent = desktopPreferenceMember(*object, "text_scale_percent");
    if (!percent || !percent->is_number_integer())
        return std::nullopt;
    // Through a double, so an integer far outside int's range cannot wrap into the set.
    const double value = percent->get<double>();
    // The range must be tested before int(value), as casting a double outside int's range is
    // undefined.
    if (value < kDesktopFontScaleMinPercent || value > kDesktopFontScaleMaxPercent
        || !isDesktopFontScalePercent(int(value)))
        return std::nullopt;
    return int(value);
}

QByteArray encodeDesktopFontScaleFile(int percent)
{
    Json object = Json::object();
    object["schema_version"] = 1;
    object["text_scale_percent"] = percent;
    return QByteArray::fromStdString(object.dump());
}

// Both limits are included and there is no step: any real between them is storable.
bool isStorableSidebarWidth(double width)
{
    return std::isfinite(width) && width >= kDesktopSidebarMinStoredWidth
           && width <= kDesktopSidebarMaxStoredWidth;
}

std::optional<double> decodeDesktopSidebarWidthFile(const QByteArray& bytes)
{
    const std::optional<Json> width = sidebarPreferenceValue(bytes, "preferred_width");
    // A whole width may be written either way, 240 or 240.0.
    if (!width || !width->is_number())
        return std::nullopt;
    const double value = width->get<double>();
    if (!isStorableSidebarWidth(value))
        return std::nullopt;
    return value;
}

QByteArray encodeDesktopSidebarWidthFile(double width)
{
    Json object = Json::object();
    // Must stay an integer, since sidebarPreferenceValue refuses a real here.
    object["version"] = 1;
    // A real, so a whole width keeps its ".0".
    object["preferred_width"] = double(width);
    return QByteArray::fromStdString(object.dump());
}

std::optional<bool> decodeDesktopSidebarCollapsedFile(const QByteArray& bytes)
{
    const std::optional<Json> collapsed = sidebarPreferenceValue(bytes, "collapsed");
    // 0, 1 or "true" are not taken as a state. None means unknown and must be told apart from a
    // stored false.
    if (!collapsed || !collapsed->is_boolean())
        return std::nullopt;
    return collapsed->get<bool>();
}

QByteArray encodeDesktopSidebarCollapsedFile(bool collapsed)
{
    Json object = Json::object();
    object["version"] = 1;
    object["collapsed"] = collapsed;
    return QByteArray::fromStdString(object.dump());
}

} // namespace vandrel
