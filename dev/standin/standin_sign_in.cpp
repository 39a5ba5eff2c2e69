/*
 * Signs the demo account in and answers its identity calls. login() hands out an app session and
 * the identity address; identity() then requires that session in its parameters before it answers
 * the profile, a service token or a directory lookup. Apart from a counter for issued tokens no
 * state is kept, so sessions are recognised by isStandinToken() and not by a list.
 */
#include "standin_sign_in.h"

#include "records/identity/me.h"
#include "records/identity/service_token.h"
#include "records/json_input.h"
#include "standin_account.h"
#include "standin_directory.h"

#include <QUuid>

#include <iostream>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

// How long a token lasts; the program renews it a minute before the end.
constexpr int kTokenSeconds = 3600;

// Plain error body for the "/auth/" paths; the identity calls use the envelope below.
Reply errorReply(int status, const char* text)
{
    Json body = Json::object();
    body["error"] = text;
    return Reply::json(status, body);
}

// The identity service's envelope ("ActionResult").
Reply actionResult(Json data)
{
    Json body = Json::object();
    body["code"] = 0;
    body["data"] = std::move(data);
    // msg is present as null on success, not left out.
    body["msg"] = nullptr;
    body["success"] = true;
    return Reply::json(200, body);
}

// A refusal inside the envelope is still HTTP 200: the caller has to read success and code. There
// is no data member.
Reply actionFailure(int code, const char* message)
{
    Json body = Json::object();
    body["code"] = code;
    body["msg"] = message;
    body["success"] = false;
    return Reply::json(200, body);
}

std::optional<Json> jsonBody(const testing::FakeHttpServer::Request& request)
{
    // Valid JSON that is not an object, such as a list, is turned down as well, so callers can
    // look up fields directly.
    std::optional<Json> body = parseOutsideJson(QString::fromUtf8(request.body));
    if (!body || !body->is_object())
        return std::nullopt;
    return body;
}

QString textField(const Json& object, const char* key)
{
    // A field of another type reads like a missing one: a mobile sent as a number gives an empty
    // string.
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

StandinSignIn::StandinSignIn(QString origin)
    : m_origin(std::move(origin))
{
}

bool StandinSignIn::hasStandinBearer(const Request& request)
{
    // "Bearer " is 7 characters long, so mid(7) is the bare token. The scheme is compared with its
    // exact case.
    const QByteArray header = request.header("Authorization");
    return header.startsWith("Bearer ") && isStandinToken(QString::fromUtf8(header.mid(7)));
}

// Path and method must both match. A GET on one of these paths gives nullopt, and the caller goes
// on to the next service.
std::optional<Reply> StandinSignIn::handle(const Request& request)
{
    if (request.path == QLatin1String("/auth/send-captcha") && request.method == "POST")
        return sendCaptcha(request);
    if (request.path == QLatin1String("/auth/login") && request.method == "POST")
        return login(request);
    if (request.path == QLatin1String("/identity/api.do") && request.method == "POST")
        return identity(request);
    return std::nullopt;
}

Reply StandinSignIn::sendCaptcha(const Request& request)
{
    const std::optional<Json> body = jsonBody(request);
    if (!body)
        return errorReply(400, "请求参数有误");
    // Any other number gets the service's refusal, which the login page shows.
    if (textField(*body, "mobile") != QLatin1String(kDemoPhone))
        return Reply::empty(401);
    // No message is sent anywhere; the code to type in appears on the console.
    std::cout << "standin: code " << kDemoCode << " sent to the demo phone" << std::endl;
    return Reply::json(200, "{}");
}

// An unreadable body gets 400; a wrong phone or a wrong code gets an empty 401.
Reply StandinSignIn::login(const Request& request)
{
    const std::optional<Json> body = jsonBody(request);
    if (!body)
        return errorReply(400, "请求参数有误");
    if (textField(*body, "mobile") != QLatin1String(kDemoPhone))
        return Reply::empty(401);
    if (textField(*body, "captcha") != QLatin1String(kDemoCode))
        return Reply::empty(401); // "验证码不正确或已过期" on the login page
    Json reply = Json::object();
    // Each login gets a fresh random session. It starts with kTokenPrefix like the service tokens,
    // and identity() checks it with isStandinToken().
    reply["app_session"] = (QLatin1String(kTokenPrefix) + QStringLiteral("session-")
                            + QUuid::createUuid().toString(QUuid::WithoutBraces))
                               .toStdString();
    reply["identity_api_url"] = identityApiUrl().toStdString();
    reply["me"] = demoMe();
    return Reply::json(200, reply);
}

Reply StandinSignIn::identity(const Request& request)
{
    // The call is form encoded: apiKey names the operation and jsonParam holds its parameters as
    // JSON text.
    const QString operation = request.formValue(QStringLiteral("apiKey"));
    const std::optional<Json> parameters = parseOutsideJson(request.formValue(QStringLiteral("jsonParam")));
    if (!parameters || !parameters->is_object())
        return Reply::json(400, "{}");
    // An app session that these stand-ins did not hand out is one the service no longer knows.
    if (!isStandinToken(textField(*parameters, "app_session")))
        return actionFailure(46101, "app session expired");
    if (operation == QLatin1String("nv-quorlin-auth-me"))
        return actionResult(demoMe());
    if (operation == QLatin1String("nv-quorlin-auth-tokenExchange"))
        return tokenExchange(*parameters);
    // The directory is asked only after the two operations above, and nullopt from it means the
    // operation is unknown.
    if (std::optional<Reply> directory = StandinDirectory::handle(operation, *parameters))
        return std::move(*directory);
    // The status is 200 here, so only the header lets StandinServices::handle() record the call as
    // unserved.
    return actionFailure(40400, "unknown operation").withHeader("X-Standin-Unserved", "1");
}

Reply StandinSignIn::tokenExchange(const Json& parameters)
{
    const QString audience = textField(parameters, "audience");
    const std::optional<QStringList> scopes = serviceTokenScopesFor(Me::fromJsonStrict(demoMe()), audience);
    // An audience for which the demo profile yields no scopes is refused with a bare 403, outside
    // the envelope.
    if (!scopes)
        return Reply::json(403, "{}");
    Json data = Json::object();
    // The counter runs across all audiences: if the third token issued is for "im", it ends in
    // "im-3". It starts again with each run.
    data["access_token"] =
        QStringLiteral("%1%2-%3").arg(QLatin1String(kTokenPrefix), audience).arg(++m_issued).toStdString();
    data["audience"] = audience.toStdString();
    // A duration in seconds, here one hour, not a point in time.
    data["expires_in"] = kTokenSeconds;
    // Scopes go out as one string separated by spaces, the form OAuth 2.0 uses.
    data["scope"] = scopes->join(QLatin1Char(' ')).toStdString();
    return actionResult(data);
}

} // namespace vandrel::standin
