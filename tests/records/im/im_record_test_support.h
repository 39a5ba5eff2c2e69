#pragma once

// Helpers the IM record tests share: reading JSON fixtures, printing JSON for comparisons,
// and the checks every record's encoder has to pass.

#include "records/wire_rules.h"

#include <QString>
#include <QTest>

#include <cstddef>
#include <optional>

namespace vandrel::testing {

inline Json js(const QString& text) { return Json::parse(text.toStdString()); }

inline QString dumped(const Json& json) { return QString::fromStdString(json.dump()); }

// The short name of "no value" in the tables.
inline const QString kNull = QStringLiteral("<null>");

inline QString orNull(const std::optional<QString>& text) { return text ? *text : kNull; }

// `record` encodes to exactly `encoded`, and what it encodes to decodes to an equal record.
// A failure is recorded on the running test; the caller goes on only with checks that stay
// safe after one.
template <typename Record> void checkReencodes(const Record& record, const QString& encoded)
{
    QCOMPARE(dumped(record.toJson()), encoded);
    QCOMPARE(Record::fromJson(record.toJson()), record);
}

// Decoding `entry` and encoding it again writes all `keyCount` keys, and `key` as `encoded`.
template <typename Record>
void checkFieldRule(const QString& entry, const QString& key, const QString& encoded, std::size_t keyCount)
{
    const Json json = Record::fromJson(js(entry)).toJson();
    QCOMPARE(json.size(), keyCount);
    QCOMPARE(dumped(json.at(key.toStdString())), encoded);
}

} // namespace vandrel::testing
