/*
 * Turns the desktop portal's two-step exchange, a method reply followed by a Response signal, into
 * one awaited answer. callDesktopPortal() holds a request object, a listener that connects it to
 * the bus and a watcher for the portal's name, and sleeps until the request is answered. Whichever
 * comes first, the Response or the portal's exit, settles the request, and later ones are ignored.
 */
#include "ui/portal/desktop_portal_request.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <QCoroSignal>

#include <memory>

namespace vandrel {

namespace {

const QString kPortalRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
quint64 g_portalRequests = 0;

// The path the portal gives a request of this connection and token.
QString portalRequestPathOf(const QDBusConnection& bus, const QString& token)
{
    // The connection's unique name becomes one path element: ":1.42" with the token "pick_1" gives
    // a path ending in /request/1_42/pick_1.
    QString sender = bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return kDesktopPortalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

// Listens to one request path's Response for as long as it lives.
class ResponseListener {
public:
    // The slot is named by text, so the signature here must stay in step with onResponse(). The
    // request is borrowed and must outlive the listener.
    ResponseListener(QDBusConnection bus, QString path, DesktopPortalRequest* request)
        : m_bus(std::move(bus))
        , m_path(std::move(path))
        , m_request(request)
    {
        m_bus.connect(kDesktopPortalService, m_path, kPortalRequestInterface, QStringLiteral("Response"),
                      m_request, SLOT(onResponse(uint, QVariantMap)));
    }
    ~ResponseListener()
    {
        m_bus.disconnect(kDesktopPortalService, m_path, kPortalRequestInterface, QStringLiteral("Response"),
                         m_request, SLOT(onResponse(uint, QVariantMap)));
    }
    ResponseListener(const ResponseListener&) = delete;
    ResponseListener& operator=(const ResponseListener&) = delete;

    const QString& path() const { return m_path; }

private:
    QDBusConnection m_bus;
    QString m_path;
    DesktopPortalRequest* m_request;
};

} // namespace

void DesktopPortalRequest::onResponse(uint response, const QVariantMap& results)
{
    if (m_answered)
        return;
    // The answer is stored before the signal, since the waiting coroutine may go on from inside
    // the emit and read it.
    m_answered = true;
    m_response = response;
    m_results = results;
    Q_EMIT finished();
}

void DesktopPortalRequest::onPortalGone()
{
    if (m_answered)
        return;
    // The response stays at its initial 2 and the results stay empty.
    m_answered = true;
    Q_EMIT finished();
}

// The parameters are taken by value because the coroutine still uses them after it has suspended,
// when the caller's own may be gone.
QCoro::Task<DesktopPortalAnswer> callDesktopPortal(QDBusConnection bus, QString interface, QString method,
                                                   QVariantList arguments, QVariantMap options,
                                                   QString tokenPrefix)
{
    const QString token = tokenPrefix + QStringLiteral("_%1").arg(++g_portalRequests);
    auto request = std::make_unique<DesktopPortalRequest>();
    auto listener = std::make_unique<ResponseListener>(bus, portalRequestPathOf(bus, token), request.get());
    QDBusServiceWatcher portalWatcher(kDesktopPortalService, bus,
                                      QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&portalWatcher, &QDBusServiceWatcher::serviceUnregistered, request.get(),
                     &DesktopPortalRequest::onPortalGone);

    QDBusMessage call =
        QDBusMessage::createMethodCall(kDesktopPortalService, kDesktopPortalPath, interface, method);
    // Replaces any handle_token the caller put in, as the path listened on was built from this
    // one.
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    call.setArguments(arguments);
    QDBusPendingCallWatcher pending(bus.asyncCall(call));
    if (!pending.isFinished())
        co_await qCoro(&pending, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusObjectPath> reply = pending;
    if (reply.isError())
        co_return DesktopPortalAnswer{.callError = reply.error()};
    // An older portal answers with a path of its own making.
    const QString answeredPath = reply.value().path();
    // The answer may already have come during the wait for the reply; then the path no longer
    // matters.
    if (answeredPath != listener->path() && !request->answered()) {
        listener.reset();
        listener = std::make_unique<ResponseListener>(bus, answeredPath, request.get());
    }
    // finished() is emitted once, so waiting for it after the answer has come would never end.
    if (!request->answered())
        co_await qCoro(request.get(), &DesktopPortalRequest::finished);
    co_return DesktopPortalAnswer{.response = request->response(), .results = request->results()};
}

} // namespace vandrel
