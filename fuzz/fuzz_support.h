#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

// What every target shares: Qt types over the fuzzer's bytes, and one application object for
// code that asks for one.
namespace fuzz {

inline QByteArrayView bytes(const uint8_t* data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QString text(const uint8_t* data, size_t size) { return QString::fromUtf8(bytes(data, size)); }

// A reply as targets of HTTP clients take it: "<status>\n<body>", a status of one to three
// digits, at least 100. None for input of another shape.
struct StatusAndBody {
    int status = 0;
    QByteArray body;
};

inline std::optional<StatusAndBody> statusAndBody(QByteArrayView input)
{
    const qsizetype newline = input.indexOf('\n');
    if (newline < 1 || newline > 3)
        return std::nullopt;
    bool isNumber = false;
    const int status = input.first(newline).toByteArray().toInt(&isNumber);
    if (!isNumber || status < 100)
        return std::nullopt;
    return StatusAndBody{status, input.sliced(newline + 1).toByteArray()};
}

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Decodes `json` as a Record or lets it refuse; what decodes must write JSON that decodes to
// the same record.
template <typename Record, typename Json> void checkRoundTrip(const Json& json)
{
    try {
        const Record record = Record::fromJson(json);
        if (!(Record::fromJson(record.toJson()) == record))
            __builtin_trap();
    } catch (const std::exception&) {
    }
}

} // namespace fuzz
