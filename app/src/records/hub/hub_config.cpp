/*
 * Loads the local hub configuration and derives http(s) origins from hub addresses. loadLocal
 * finds the path under HOME and loadLocalFile takes it through the file checks, UTF-8 decoding,
 * JSON parsing and the field rules in that order. A missing or rejected file ends as no
 * configuration, while bad content in an accepted file raises HubConfigFormatError. When the file
 * names no ASR address, one is derived from its hub URL.
 */
#include "records/hub/hub_config.h"

#include "base/log/log.h"
#include "base/standin_ports.h"
#include "records/hub/private_config_file.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QStringDecoder>
#include <QUrl>

namespace vandrel {

namespace {

const QString kHubTag = QStringLiteral("hub");

QString requiredText(const Json& json, const char* key)
{
    // The message carries the key and not the value, which matters because one of these fields is
    // the token.
    return requiredString(json, key, [key] {
        throw HubConfigFormatError(
            QStringLiteral("hub config \"%1\" must be a string").arg(QLatin1String(key)));
    });
}

QString optionalText(const Json& json, const char* key)
{
    const std::optional<QString> text = nullableString(json, key, [key] {
        throw HubConfigFormatError(
            QStringLiteral("hub config \"%1\" must be a string or null").arg(QLatin1String(key)));
    });
    return text.value_or(QString());
}

} // namespace

HubConfigFormatError::HubConfigFormatError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString HubConfig::builtInHubUrl() { return serviceSetting(QStringLiteral(VANDREL_HUB_URL)); }

QString HubConfig::deriveAsrBaseUrl(const QString& hubUrl)
{
    const QUrl url(hubUrl);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QUrl base;
    base.setScheme(url.scheme() == QLatin1String("ws") ? QStringLiteral("http") : QStringLiteral("https"));
    base.setHost(url.host());
    // port() is -1 when the URL names none, and then the origin names none either.
    if (url.port() >= 0)
        base.setPort(url.port());
    return base.toString(QUrl::FullyEncoded);
}

QString HubConfig::authBaseFrom(const QString& hubUrl)
{
    const QUrl url(hubUrl);
    QString scheme = url.scheme();
    // Schemes other than wss and ws are kept as they are: an http address stays http here, while
    // deriveAsrBaseUrl would make it https.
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
    const QString home = qEnvironmentVariable("HOME");
    // Without this check an empty HOME would lead to a path at the file system root.
    if (home.isEmpty())
        return std::nullopt;
    return loadLocalFile(localFilePath(home));
}

std::optional<HubConfig> HubConfig::loadLocalFile(const QString& path)
{
    const PrivateConfigFile::Result file = PrivateConfigFile::read(path);
    if (file.status == PrivateConfigFile::Status::missing)
        return std::nullopt;
    if (file.status == PrivateConfigFile::Status::rejected) {
        Log::w(kHubTag, QStringLiteral("local hub config ignored: ") + file.reason);
        return std::nullopt;
    }

    // Stateless makes a character cut off at the end of the file an error instead of saving it for
    // a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to a QString, so hasError() means something
    // only after this line.
    const QString text = decoder.decode(file.bytes);
    if (decoder.hasError())
        throw HubConfigFormatError(QStringLiteral("hub config is not UTF-8"));
    const std::optional<Json> parsed = parseOutsideJson(text);
    if (!parsed)
        throw HubConfigFormatError(QStringLiteral("hub config is not JSON"));
    if (!parsed->is_object())
        throw HubConfigFormatError(QStringLiteral("hub config is not an object"));
    const Json& json = *parsed;

    const QString hubUrl = requiredText(json, "hub_url");
    const QString clientId = requiredText(json, "client_id");
    const QString token = requiredText(json, "token");
    const QString userId = requiredText(json, "user_id");
    const QString asrToken = optionalText(json, "asr_token");
    QString asrBaseUrl = optionalText(json, "asr_base_url");
    // An empty "asr_base_url" counts the same as none. If the hub URL is unusable too, the field
    // stays empty.
    if (asrBaseUrl.isEmpty())
        asrBaseUrl = deriveAsrBaseUrl(hubUrl);
    // The values are matched to the fields by position and all are QString, so reordering the
    // struct would still compile but mix them up.
    return HubConfig{hubUrl, clientId, token, userId, asrToken, asrBaseUrl};
}

} // namespace vandrel
