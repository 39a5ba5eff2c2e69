#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>

// What every target shares: Qt types over the fuzzer's bytes, and one application object for
// code that asks for one.
namespace fuzz {

inline QByteArrayView bytes(const uint8_t* data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QString text(const uint8_t* data, size_t size) { return QString::fromUtf8(bytes(data, size)); }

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
