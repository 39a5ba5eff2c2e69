#pragma once

#include <QString>

#include <optional>

// The device hub's WebSocket address of this build; packaging may pass another one with
// -DVANDREL_HUB_URL=... The same address gives the origin of the hub sign-in service.
#ifndef VANDREL_HUB_URL
#define VANDREL_HUB_URL "wss://hub.vandrel.example/ws"
#endif

namespace vandrel {


// What the device hub client needs to connect for one identity. The token is a secret: this
// type has no text form and nothing logs its fields.
class HubConfig {
public:
    HubConfig() = default;
    HubConfig(QString hubUrl, QString clientId, QString token, QString userId, QString asrToken, QString asrBaseUrl);

    const QString& hubUrl() const { return m_hubUrl; }
    const QString& clientId() const { return m_clientId; }
    // Empty for CRM identities, which open the hub with tickets instead.
    const QString& token() const { return m_token; }
    const QString& userId() const { return m_userId; }
    const QString& asrToken() const { return m_asrToken; }
    const QString& asrBaseUrl() const { return m_asrBaseUrl; }

    bool operator==(const HubConfig&) const = default;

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

private:
    QString m_hubUrl;
    QString m_clientId;
    QString m_token;
    QString m_userId;
    QString m_asrToken;
    QString m_asrBaseUrl;
};

} // namespace vandrel
