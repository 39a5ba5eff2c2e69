/*
 * Converts the index of sent images between JSON bytes and a list of records. Decoding parses the
 * bytes, then builds the records one by one through fromJson, whose FormatError is caught at the
 * list level and turns the whole index into no result. Encoding runs toJson over the list and
 * dumps one array. File names pass through both ways as stored; isPlainSentImageFileName is a
 * separate test that decoding does not apply.
 */
#include "records/filecache/sent_image_record.h"

#include "base/errors.h"
#include "records/json_input.h"

#include <cmath>
#include <limits>

namespace vandrel {

namespace {

[[noreturn]] void throwSentImageFormat(const char* rule) { throw FormatError(QString::fromLatin1(rule)); }

// The fallback covers an absent or null value only: a stored "" is kept, so an empty status does
// not turn into "sending".
QString optionalSentImageText(const Json& json, const char* key, const QString& fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throwSentImageFormat("sent image record text field has the wrong type");
    return QString::fromStdString(it->get<std::string>());
}

qint64 sentImageSeconds(const Json& value)
{
    // The unsigned test comes first because is_number_integer() is also true for unsigned values.
    // A value such as 2^63 would not fit the signed read below; here it is capped at the largest
    // qint64.
    if (value.is_number_unsigned())
        return qint64(
            std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<qint64>::max()));
    if (value.is_number_integer())
        return value.get<qint64>();
    // Truncation goes toward zero, so 12.9 gives 12. The limits below stay inside the qint64
    // range, which keeps the last conversion defined.
    const double seconds = std::trunc(value.get<double>());
    if (!(seconds > -9.0e18 && seconds < 9.0e18))
        return seconds > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return qint64(seconds);
}

} // namespace

SentImageRecord SentImageRecord::fromJson(const Json& json)
{
    if (!json.is_object())
        throwSentImageFormat("sent image record is not an object");
    const auto ts = json.find("ts");
    if (ts == json.end() || !ts->is_number())
        throwSentImageFormat("sent image record ts must be a number");
    const auto corrId = json.find("corrId");
    if (corrId == json.end() || !corrId->is_string())
        throwSentImageFormat("sent image record corrId must be text");
    const auto files = json.find("files");
    if (files == json.end() || !files->is_array())
        throwSentImageFormat("sent image record files must be an array");
    QStringList names;
    for (const Json& file : *files) {
        if (!file.is_string())
            throwSentImageFormat("sent image record file names must be text");
        names.append(QString::fromStdString(file.get<std::string>()));
    }
    return SentImageRecord{
        .ts = sentImageSeconds(*ts),
        .corrId = QString::fromStdString(corrId->get<std::string>()),
        .sentText = optionalSentImageText(json, "sentText", QString()),
        .files = names,
        .status = optionalSentImageText(json, "status", QStringLiteral("sending")),
    };
}

// All five keys are written, so a record read without a status is stored again with "sending"
// spelled out.
Json SentImageRecord::toJson() const
{
    Json json = Json::object();
    json["ts"] = ts;
    json["corrId"] = corrId.toStdString();
    json["sentText"] = sentText.toStdString();
    Json names = Json::array();
    for (const QString& file : files)
        names.push_back(file.toStdString());
    json["files"] = std::move(names);
    json["status"] = status.toStdString();
    return json;
}

std::optional<QList<SentImageRecord>> decodeSentImageIndex(QByteArrayView bytes)
{
    const std::optional<Json> json = parseOutsideJson(bytes);
    if (!json || !json->is_array())
        return std::nullopt;
    QList<SentImageRecord> records;
    try {
        for (const Json& element : *json)
            records.append(SentImageRecord::fromJson(element));
    } catch (const FormatError&) {
        // Records already read before the bad element are dropped too. An empty array is
        // different: it gives an empty list, not nothing.
        return std::nullopt;
    }
    return records;
}

QByteArray encodeSentImageIndex(const QList<SentImageRecord>& records)
{
    Json array = Json::array();
    for (const SentImageRecord& record : records)
        array.push_back(record.toJson());
    return QByteArray::fromStdString(array.dump());
}

bool isPlainSentImageFileName(const QString& name)
{
    // Both separators are refused on every platform, and the dot names only as a whole: "a..b.png"
    // passes, "../b.png" does not.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
           && !name.contains(QChar(0));
}

} // namespace vandrel
