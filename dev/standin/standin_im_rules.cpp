/*
 * Turns principals into names, roles and picture addresses, and gives the request handlers one way
 * to read bodies and build refusals. A handler parses the body once with standinJsonBody and then
 * reads its fields with standinText and standinInteger. None of these functions keeps state
 * between calls.
 */
#include "standin_im_rules.h"

#include "records/json_input.h"
#include "standin_account.h"
#include "standin_directory.h"

#include <QDateTime>

namespace vandrel::standin {

// The agents are matched first, then the directory is asked. Any other principal shows what
// follows its first colon, so "staff:9" becomes "9".
QString standinDisplayName(const QString& principal)
{
    if (principal == kStandinAgent)
        return kStandinAgentName;
    if (principal == QLatin1String("agent:quote-helper"))
        return QStringLiteral("报价助手");
    if (const std::optional<QString> name = StandinDirectory::nameOf(principal))
        return *name;
    return principal.section(u':', 1);
}

QString standinRoleOf(const QString& principal)
{
    return principal.startsWith(QLatin1String("agent:")) ? QStringLiteral("agent") : QStringLiteral("team");
}

QString standinIsoTime(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

QString standinIsoNow() { return standinIsoTime(QDateTime::currentDateTimeUtc()); }

testing::FakeHttpServer::Reply standinImError(int status, const char* code, const char* message)
{
    Json body = Json::object();
    body["code"] = code;
    body["error"] = message;
    return testing::FakeHttpServer::Reply::json(status, body);
}

std::optional<Json> standinJsonBody(const testing::FakeHttpServer::Request& request)
{
    std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object())
        return std::nullopt;
    return body;
}

QString standinText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A number written as 5.0 is a float to the parser and counts as missing, as does "5" in quotes.
std::optional<qint64> standinInteger(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

// The key is copied because replace changes the string in place. "staff:1002" ends in
// "avatar-staff-1002".
QString standinAvatarUrl(const QString& origin, const QString& key)
{
    return origin + QStringLiteral("/doc/files/avatar-") + QString(key).replace(u':', u'-');
}

} // namespace vandrel::standin
