#pragma once

#include "records/im/local_file.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

// What the signed-in user's profile card shows.
struct DesktopProfileValues {
    QString displayName;
    QString accountLabel;
    // Trimmed; may be empty.
    QString department;
    std::optional<QString> avatarUrl;
    std::optional<QString> signature;

    friend bool operator==(const DesktopProfileValues&, const DesktopProfileValues&) = default;
};

// The messaging session's operations on the user's profile; an empty one is not offered.
struct DesktopProfileActions {
    // The stored signature (normalised), or a failure.
    std::function<QCoro::Task<std::optional<QString>>(QString text)> saveSignature;
    // The new avatar address, or none when the upload failed (the session tells why) or went
    // stale.
    std::function<QCoro::Task<std::optional<QString>>(LocalFile file)> uploadAvatar;
};

} // namespace vandrel
