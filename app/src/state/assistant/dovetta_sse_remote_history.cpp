// The REST half of DovettaSseAssistantService: credentials, status and envelope, and the
// server-kept conversations.

#include "state/assistant/dovetta_sse_assistant_service.h"

#include "base/log/log.h"

#include <QUrlQuery>

namespace vandrel {

namespace {

const QString kDovettaRestLogTag = QString::fromLatin1("dovetta-ai");

// Callers must go on with the returned id, not their argument, because it is trimmed. Renaming and
// archiving append it to a URL path, so its shape is checked before any request is built.
QString dovettaValidConversationId(const QString& conversationId)
{
    const QString id = conversationId.trimmed();
    if (!isDovettaConversationId(id))
        throw AssistantException(AssistantErrorKind::badResponse, false);
    return id;
}

// The result refers into data, so data must outlive it. A missing key and a value that is not an
// array are both a bad response, while an empty array passes and yields an empty list.
const Json& dovettaDataList(const Json& data, const char* key)
{
    const auto found = data.find(key);
    if (found == data.end() || !found->is_array())
        throw AssistantException(AssistantErrorKind::badResponse, false);
    return *found;
}

// Takes the object by value, so the caller's copy stays as it was. A member already stored under
// the key is overwritten.
Json dovettaWithMember(Json object, const char* key, Json value)
{
    object[key] = std::move(value);
    return object;
}

// An exception from one element ends the whole conversion; no partial list is returned.
QList<AssistantConversation> dovettaConversationsOf(const Json& data)
{
    QList<AssistantConversation> conversations;
    for (const Json& element : dovettaDataList(data, "conversations"))
        conversations.append(readDovettaConversation(element));
    return conversations;
}

// The conversation id comes from the request and is handed to the reader with each element.
QList<AssistantMessage> dovettaMessagesOf(const Json& data, const QString& conversationId)
{
    QList<AssistantMessage> messages;
    for (const Json& element : dovettaDataList(data, "messages"))
        messages.append(readDovettaMessage(element, conversationId));
    return messages;
}

// Holds just the history parameters; getEnvelope puts the credentials in front. The limit is fixed
// at 50 and no further page is requested.
QList<std::pair<QString, QString>> dovettaHistoryQuery(const QString& conversationId)
{
    return {{QStringLiteral("conversationId"), conversationId},
            {QStringLiteral("limit"), QStringLiteral("50")}};
}

} // namespace

QUrl DovettaSseAssistantService::endpoint(const QString& path,
                                          const QList<std::pair<QString, QString>>& query) const
{
    QUrl url(m_session.apiBaseUrl);
    url.setPath(path);
    url.setFragment(QString());
    if (query.isEmpty()) {
        url.setQuery(QString());
        return url;
    }
    // Every value fully percent-encoded: a "+" or "&" in a session id must reach the server as
    // itself.
    QByteArray encoded;
    for (const auto& [name, value] : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        // The separators are added outside the encoding, so they stay plain while the same
        // characters inside a value do not. A value "a+b&c" becomes "a%2Bb%26c".
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    // The text is pure ASCII after encoding, so fromLatin1 loses nothing. Strict mode takes it as
    // already encoded instead of repairing it.
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

// Used for GET requests and for opening the stream. The names must match those in
// credentialBody(), which serves the posts.
QList<std::pair<QString, QString>> DovettaSseAssistantService::credentialQuery() const
{
    return {{QString::fromLatin1("baseUrl"), m_session.erpBaseUrl},
            {QString::fromLatin1("sessionId"), m_session.sessionId},
            {QString::fromLatin1("simSessionId"), m_session.simSessionId}};
}

// Returns a fresh object on each call, so callers can add their own members to it without
// affecting later requests.
Json DovettaSseAssistantService::credentialBody() const
{
    Json body = Json::object();
    body["baseUrl"] = m_session.erpBaseUrl.toStdString();
    body["sessionId"] = m_session.sessionId.toStdString();
    body["simSessionId"] = m_session.simSessionId.toStdString();
    return body;
}

// The order of the checks matters: the special codes below 500 must be picked out before the
// general test for them. The second argument of each exception says whether another try is
// worthwhile.
void DovettaSseAssistantService::checkStatus(int status, bool questionCall, const QString& operation)
{
    if (status >= 200 && status <= 299)
        return;
    Log::w(kDovettaRestLogTag, QString::fromLatin1("%1 answered HTTP %2").arg(operation).arg(status));
    if (status == 401 || status == 403) {
        // Set before throwing, so the refusal outlives this one call.
        m_authRejected = true;
        throw AssistantException(AssistantErrorKind::unauthenticated, false);
    }
    if (status == 429)
        throw AssistantException(AssistantErrorKind::unavailable, true);
    // Only a question's 400 is read this way; a 400 on rename, archive, a list or the stream
    // itself falls through to badResponse. The old stream object is kept here, and the next
    // connectStream() cancels it first.
    if (status == 400 && questionCall) {
        // The server no longer knows this stream's session: the next question reconnects.
        m_connected = false;
        throw AssistantException(AssistantErrorKind::unavailable, true);
    }
    // Catches what is left below 500, for example 302 or 404, as final. A 503 passes this test and
    // is reported as retryable.
    if (status < 500)
        throw AssistantException(AssistantErrorKind::badResponse, false);
    throw AssistantException(AssistantErrorKind::unavailable, true);
}

namespace {

// A REST call that never got an answer: a time-out or any other transport failure, both worth
// another try.
[[noreturn]] void throwDovettaRestFailure(const DovettaTransportException& error, const QString& operation)
{
    Log::w(kDovettaRestLogTag, QString::fromLatin1("%1 failed: %2").arg(operation, error.failure()));
    const bool timedOut = error.kind() == DovettaTransportException::Kind::timeout;
    throw AssistantException(timedOut ? AssistantErrorKind::timeout : AssistantErrorKind::unavailable, true);
}

} // namespace

QCoro::Task<Json> DovettaSseAssistantService::postEnvelope(QString path, Json body, bool questionCall,
                                                           QString operation)
{
    // Runs before the request is built, so a service whose flags forbid work sends nothing.
    checkFlags();
    // The service can be destroyed while the request is under way, which would leave this
    // dangling. The catch block calls a free function and needs no member, so the check can wait
    // until just before checkStatus().
    QPointer<DovettaSseAssistantService> self(this);
    DovettaRestResponse response;
    try {
        response = co_await m_transport->postJson(endpoint(path), QByteArray::fromStdString(body.dump()));
    } catch (const DovettaTransportException& error) {
        throwDovettaRestFailure(error, operation);
    }
    if (!self)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    // The status is judged before the body, so an error page is not parsed as an envelope.
    checkStatus(response.status, questionCall, operation);
    co_return readDovettaEnvelope(response.body);
}

QCoro::Task<Json> DovettaSseAssistantService::getEnvelope(QString path,
                                                          QList<std::pair<QString, QString>> query,
                                                          QString operation)
{
    checkFlags();
    QPointer<DovettaSseAssistantService> self(this);
    DovettaRestResponse response;
    try {
        // The credentials come first and the call's own parameters after them. The whole URL is
        // built before the coroutine suspends.
        response = co_await m_transport->getJson(endpoint(path, credentialQuery() + query));
    } catch (const DovettaTransportException& error) {
        throwDovettaRestFailure(error, operation);
    }
    if (!self)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    // Passing false makes a 400 here a bad response and leaves the stream's connection flag alone.
    checkStatus(response.status, false, operation);
    co_return readDovettaEnvelope(response.body);
}

QCoro::Task<QList<AssistantConversation>> DovettaSseAssistantService::listConversations()
{
    // The empty list adds no parameters, so the query holds just the three credentials.
    const Json data = co_await getEnvelope(QString::fromLatin1("/api/sse/conversations"), {},
                                           QString::fromLatin1("conversation list"));
    co_return dovettaConversationsOf(data);
}

QCoro::Task<QList<AssistantMessage>>
DovettaSseAssistantService::loadConversationMessages(QString conversationId)
{
    // Checked first, so a malformed id fails without a network call.
    const QString id = dovettaValidConversationId(conversationId);
    const Json data = co_await getEnvelope(QString::fromLatin1("/api/sse/history"), dovettaHistoryQuery(id),
                                           QString::fromLatin1("history"));
    co_return dovettaMessagesOf(data, id);
}

QCoro::Task<> DovettaSseAssistantService::renameRemoteConversation(QString conversationId, QString title)
{
    const QString id = dovettaValidConversationId(conversationId);
    const QString trimmedTitle = title.trimmed();
    // A title of blanks alone is refused locally, with the same error kind as a malformed id.
    if (trimmedTitle.isEmpty())
        throw AssistantException(AssistantErrorKind::badResponse, false);
    // Renaming and archiving post to the same path; the member added to the credentials, "title"
    // or "archived", tells the server which is meant. The envelope's data is not used, but reading
    // it can still throw.
    co_await postEnvelope(QString::fromLatin1("/api/sse/conversations/") + id,
                          dovettaWithMember(credentialBody(), "title", Json(trimmedTitle.toStdString())),
                          false, QString::fromLatin1("rename"));
}

QCoro::Task<> DovettaSseAssistantService::archiveRemoteConversation(QString conversationId)
{
    const QString id = dovettaValidConversationId(conversationId);
    // Archiving is one-way here: the member is sent as true and there is no call that sends false.
    co_await postEnvelope(QString::fromLatin1("/api/sse/conversations/") + id,
                          dovettaWithMember(credentialBody(), "archived", Json(true)), false,
                          QString::fromLatin1("archive"));
}

} // namespace vandrel
