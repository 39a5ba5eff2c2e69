#pragma once

#include "base/json.h"

#include <QString>

#include <optional>

namespace vandrel {

// What the host tells the library about push notifications: the target of a notification,
// the state of the platform's push registration, and a notification as it arrived.

// The room message a push notification points at. Built only by tryParse, so every field
// holds its rule: texts are trimmed and not empty, both numbers are at least 1.
struct NotificationIntent {
    QString eventId;
    QString roomId;
    qint64 messageId = 0;
    qint64 roomSeq = 0;

    // The payload of a notification as an object: "event_id", "room_id" and "event_type" must
    // be strings that are not blank (kept trimmed; the type is checked, not kept); "message_id"
    // and "room_seq" integers of at least 1, or strings that trimmed read as such. Anything
    // else, a payload that is not an object included, gives none. Never throws.
    static std::optional<NotificationIntent> tryParse(const Json& payload);

    friend bool operator==(const NotificationIntent&, const NotificationIntent&) = default;
};

enum class PushPermissionState { granted, denied, notDetermined, unavailable };

QString pushPermissionStateName(PushPermissionState state);

// What the host reported when asked to prepare push.
struct PushDeviceSnapshot {
    QString platform = QStringLiteral("macos");
    QString provider = QStringLiteral("apns");
    QString packageId;
    QString environment = QStringLiteral("production");
    PushPermissionState permission = PushPermissionState::unavailable;
    bool configured = false;
    std::optional<QString> token;

    // The host's status map as an object. Texts are trimmed; a value that is not a string or is
    // blank counts as absent and leaves the default. "permission" compares exactly
    // ("granted", "denied", "not_determined"); "configured" is true only for the literal true.
    // Anything that is not an object gives the defaults.
    static PushDeviceSnapshot fromStatusMap(const Json& status);

    PushDeviceSnapshot copyWith(std::optional<QString> newToken) const;

    friend bool operator==(const PushDeviceSnapshot&, const PushDeviceSnapshot&) = default;
};

// A notification the host handed over: opened when the user clicked it, otherwise it only
// arrived while the application was running.
struct PushNotificationEvent {
    NotificationIntent intent;
    bool opened = false;

    friend bool operator==(const PushNotificationEvent&, const PushNotificationEvent&) = default;
};

} // namespace vandrel
