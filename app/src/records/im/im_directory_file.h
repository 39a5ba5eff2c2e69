#pragma once

#include "base/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vandrel {

// The content of "im_directory.json": the display names of the people met in messaging, by
// principal, from the least to the most recently remembered.
struct ImDirectoryFile {
    static inline const QString kFileName = QStringLiteral("im_directory.json");

    // Principal and display name in file order. Principals are not empty; names are kept as
    // they were stored (not trimmed) but are never blank.
    QList<std::pair<QString, QString>> names;

    // The file's bytes decoded; none when they are not JSON, the top level is not an object or
    // its "names" is not an object. Within "names", an entry with an empty key or a value that
    // is not a string with something besides white space is skipped; a key that appears twice
    // keeps the place of its first appearance and the value of its last. Never throws.
    static std::optional<ImDirectoryFile> decode(QByteArrayView bytes);

    // {"names": {principal: name, ...}} in order, as compact UTF-8 JSON.
    Json toJson() const;
    QByteArray encode() const;

    friend bool operator==(const ImDirectoryFile&, const ImDirectoryFile&) = default;
};

} // namespace vandrel
