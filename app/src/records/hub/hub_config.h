#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

// The device hub's WebSocket address of this build; packaging may pass another one with
// -DVANDREL_HUB_URL=... The same address gives the origin of the hub sign-in service.
#ifndef VANDREL_HUB_URL
#define VANDREL_HUB_URL "wss://hub.vandrel.example/ws"
#endif

namespace vandrel {

// A local device-hub configuration file that passed its file checks but does not hold the
// expected JSON. Start-up treats the CRM provider as signed out when it sees one.
class HubConfigFormatError : public std::runtime_error {
public:
    explicit HubConfigFormatError(const QString& message);

    QString message() const { return QString::fromStdString(what()); }
};

// What the device hub client needs to connect for one identity. The token is a secret: this
// type has no text form and nothing logs its fields.
struct HubConfig {
    QString hubUrl;
    QString clientId;
    // Empty for CRM identities, which open the hub with tickets instead.
    QString token;
    QString userId;
    QString asrToken;
    QString asrBaseUrl;

    friend bool operator==(const HubConfig&, const HubConfig&) = default;

    static QString builtInHubUrl();

    // "http"/"https" origin of a hub URL (port kept only when named); empty for an unusable URL.
    static QString deriveAsrBaseUrl(const QString& hubUrl);
    // The http(s) origin of the hub address: the base of the hub sign-in service.
    static QString authBaseFrom(const QString& hubUrl = builtInHubUrl());

    // The local configuration file under $HOME, or none when there is no usable one. The file can
    // sign the user in, so it counts only as a regular file of 1 to 65536 bytes readable and
    // writable by its owner alone (mode 0600) that did not change while it was read; anything else
    // is skipped with a warning. A file that passes those checks but holds malformed JSON throws
    // HubConfigFormatError.
    static std::optional<HubConfig> loadLocal();
    static std::optional<HubConfig> loadLocalFile(const QString& path);
    static QString localFilePath(const QString& homeDirectory);
};

// What the device hub socket is opened with: a "lumadeck-hub" access token and when it
// expires. The token is a secret and has no text form.
struct HubTicket {
    QString accessToken;
    QDateTime expiresAt;

    friend bool operator==(const HubTicket&, const HubTicket&) = default;
};

// What the Praxen Hub socket is opened with: a "praxen-hub" access token and when it
// expires. The token is a secret and has no text form.
struct PraxenHubTicket {
    QString accessToken;
    QDateTime expiresAt;

    friend bool operator==(const PraxenHubTicket&, const PraxenHubTicket&) = default;
};

} // namespace vandrel
