#pragma once

#include "records/im/vod_records.h"

namespace vandrel::testing {

// Installs test video-upload services for the life of the scope (tests link vandrel_records).
class ScopedVodServiceSettings {
public:
    explicit ScopedVodServiceSettings(VodServiceSettings settings)
        : m_settings(std::move(settings))
    {
        VodServiceSettings::setInstance(&m_settings);
    }
    ~ScopedVodServiceSettings() { VodServiceSettings::setInstance(nullptr); }
    ScopedVodServiceSettings(const ScopedVodServiceSettings&) = delete;
    ScopedVodServiceSettings& operator=(const ScopedVodServiceSettings&) = delete;

    // Hosts under .test that no real deployment uses.
    static VodServiceSettings sample()
    {
        return VodServiceSettings{
            .signatureHost = QStringLiteral("sign.vod-maker.test"),
            .signatureUrlOverride = {},
            .signatureApiKey = QStringLiteral("test-sign-key"),
            .apiBaseUrl = QStringLiteral("https://vod-api.vod-maker.test"),
            .cosDomain = QStringLiteral("cos-store.test"),
        };
    }

private:
    VodServiceSettings m_settings;
};

} // namespace vandrel::testing
