#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// A room's new title as a management event reports it: trimmed, 1 to 80 code points.
class ImRoomTitleChange {
public:
    static constexpr qsizetype kMaxTitleCodePoints = 80;

    // A JSON object whose "title" is a string that, trimmed, is 1 to 80 code points long;
    // anything else gives null.
    static std::optional<ImRoomTitleChange> tryFromProjection(const Json& value);
    // {"title"}
    Json toJson() const;

    const QString& title() const { return m_title; }

    friend bool operator==(const ImRoomTitleChange&, const ImRoomTitleChange&) = default;

private:
    explicit ImRoomTitleChange(QString title);

    QString m_title;
};

} // namespace vandrel
