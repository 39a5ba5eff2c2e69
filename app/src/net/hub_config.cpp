/*
 * Builds a hub configuration from a private JSON file under the home directory or from a signed-in
 * identity. For the file, absence or rejection gives no configuration, while readable content of
 * the wrong shape throws HubConfigFormatError. The identity route checks the user id and the
 * capability, and can carry over the ASR token of an existing configuration. Both routes derive
 * the ASR base address from the hub address when they have none.
 */
#include "net/hub_config.h"

#include "auth/me.h"
#include "log/log.h"
#include "net/hub_config_format_error.h"
#include "net/private_config_file.h"

#include <QStringDecoder>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace vandrel {

namespace {

using Json = nlohmann::ordered_json;

const QString kTag = QStringLiteral("hub");

// An empty string passes; a missing key, null or another type throws.
QString requiredText(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw HubConfigFormatError(QStringLiteral("hub config \"%1\" must be a string").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

// Absent and null both give an empty string, so a caller cannot tell them from a field that is
// present but empty.
QString optionalText(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw HubConfigFormatError(
            QStringLiteral("hub config \"%1\" must be a string or null").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

bool hasInnerWhiteSpace(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

} // namespace

HubConfig::HubConfig(QString hubUrl, QString clientId, QString token, QString userId, QString asrToken,
                     QString asrBaseUrl)
    : m_hubUrl(std::move(hubUrl))
    , m_clientId(std::move(clientId))
    , m_token(std::move(token))
    , m_userId(std::move(userId))
    , m_asrToken(std::move(asrToken))
    , m_asrBaseUrl(std::move(asrBaseUrl))
{
}

QString HubConfig::builtInHubUrl() { return QStringLiteral(VANDREL_HUB_URL); }

// Keeps the scheme's security, the host and a written port, and drops path, query and user info.
// Only ws becomes http; other schemes, http included, become https. So ws on port 8080 gives http
// on port 8080. An address that is invalid or has no host gives an empty string.
QString HubConfig::deriveAsrBaseUrl(const QString& hubUrl)
{
    const QUrl url(hubUrl);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QUrl base;
    base.setScheme(url.scheme() == QLatin1String("ws") ? QStringLiteral("http") : QStringLiteral("https"));
    base.setHost(url.host());
    if (url.port() >= 0)
        base.setPort(url.port());
    return base.toString(QUrl::FullyEncoded);
}

// Unlike deriveAsrBaseUrl, this passes schemes other than ws and wss through, so http stays http,
// and it does not test the address first.
QString HubConfig::authBaseFrom(const QString& hubUrl)
{
    const QUrl url(hubUrl);
    QString scheme = url.scheme();
    if (scheme == QLatin1String("wss"))
        scheme = QStringLiteral("https");
    else if (scheme == QLatin1String("ws"))
        scheme = QStringLiteral("http");
    QUrl base;
    base.setScheme(scheme);
    base.setHost(url.host());
    if (url.port() >= 0)
        base.setPort(url.port());
    return base.toString(QUrl::FullyEncoded);
}

QString HubConfig::localFilePath(const QString& homeDirectory)
{
    return homeDirectory + QStringLiteral("/.lumadeck/hub/config.json");
}

std::optional<HubConfig> HubConfig::loadLocal()
{
    // With an empty HOME the path would begin at the file system root, so no file is looked for.
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return std::nullopt;
    return loadLocalFile(localFilePath(home));
}

std::optional<HubConfig> HubConfig::loadLocalFile(const QString& path)
{
    const PrivateConfigFile::Result file = PrivateConfigFile::read(path);
    if (file.status == PrivateConfigFile::Status::missing)
        return std::nullopt;
    // A rejected file is treated like a missing one, except that the reason is logged.
    if (file.status == PrivateConfigFile::Status::rejected) {
        Log::w(kTag, QStringLiteral("local hub config ignored: ") + file.reason);
        return std::nullopt;
    }

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(file.bytes);
    if (decoder.hasError())
        throw HubConfigFormatError(QStringLiteral("hub config is not UTF-8"));
    Json json;
    try {
        json = Json::parse(text.toStdString());
    } catch (const Json::exception&) {
        // The parser's own message can quote the text it last read, which here may be part of a
        // token, so a fixed text is thrown in its place.
        throw HubConfigFormatError(QStringLiteral("hub config is not JSON"));
    }
    if (!json.is_object())
        throw HubConfigFormatError(QStringLiteral("hub config is not an object"));

    const QString hubUrl = requiredText(json, "hub_url");
    const QString clientId = requiredText(json, "client_id");
    const QString token = requiredText(json, "token");
    const QString userId = requiredText(json, "user_id");
    const QString asrToken = optionalText(json, "asr_token");
    QString asrBaseUrl = optionalText(json, "asr_base_url");
    if (asrBaseUrl.isEmpty())
        asrBaseUrl = deriveAsrBaseUrl(hubUrl);
    return HubConfig(hubUrl, clientId, token, userId, asrToken, asrBaseUrl);
}

// Blanks around the id are removed, but blanks inside it make it unusable: " 42 " gives "42",
// while "4 2" gives none.
std::optional<QString> normalizedLumadeckUserId(const Me& me)
{
    const std::optional<QString>& raw = me.principal().lumadeckUserId();
    if (!raw)
        return std::nullopt;
    const QString trimmed = raw->trimmed();
    if (trimmed.isEmpty() || hasInnerWhiteSpace(trimmed))
        return std::nullopt;
    return trimmed;
}

QString lumadeckHubClientId(const QString& userId) { return QStringLiteral("mobile-") + userId; }

std::optional<HubConfig> lumadeckHubConfigFor(const Me& me, const std::optional<HubConfig>& existing,
                                              const QString& hubUrl)
{
    const std::optional<QString> userId = normalizedLumadeckUserId(me);
    if (!userId || !me.capabilities().lumadeck())
        return std::nullopt;

    QString asrToken;
    QString asrBaseUrl;
    // A token from the identity comes first. A blank one counts as missing, but one that is used
    // is taken untrimmed.
    if (me.asrToken() && !me.asrToken()->trimmed().isEmpty()) {
        // asrBaseUrl stays empty on this branch, so a token from the identity is paired with the
        // address derived from hubUrl, not with the existing one.
        asrToken = *me.asrToken();
    } else if (existing && existing->userId() == *userId && !existing->asrToken().isEmpty()) {
        // The old token is reused only for the same user id, so it does not pass to another user
        // after a change of identity. Its address comes along with it.
        asrToken = existing->asrToken();
        asrBaseUrl = existing->asrBaseUrl();
    }
    if (asrBaseUrl.isEmpty())
        asrBaseUrl = HubConfig::deriveAsrBaseUrl(hubUrl);
    return HubConfig(hubUrl, lumadeckHubClientId(*userId), QString(), *userId, asrToken, asrBaseUrl);
}

} // namespace vandrel
