// The Praxen Hub client's leased subscription to the staff member's chat events: taken once per
// connection, renewed on a timer before the lease runs out, and resumed after the last event
// seen; the events it brings are checked against the subscription before anyone hears of them.

#include "net/praxen/praxen_hub_client.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/websocket/web_socket_client.h"
#include "records/wire_rules.h"

namespace vandrel {

namespace {

const QString kPraxenSubscriptionTag = QStringLiteral("praxen-hub");
// Serves both as the kind sent and as the operation the result must name.
const QString kPraxenSubscribeKind = QStringLiteral("praxen_chat_events_sub");

} // namespace

void PraxenHubClient::onPraxenEvent(const PraxenHubEnvelope& envelope)
{
    const PraxenHubChatEvent decoded =
        decodePraxenHubChatEvent(envelope, routingKey(), m_subscriptionCorrelationId, m_credential.staffId());
    // Decoding comes first, so an event that is refused leaves the resume point where it was. The
    // id is stored before the signal, so a listener already finds the resume point moved past this
    // event.
    m_lastEventId = decoded.eventId;
    Q_EMIT eventReceived(decoded.event);
}

// Callers that arrive while an attempt is running share its outcome instead of sending a second
// subscription.
QCoro::Task<> PraxenHubClient::ensureEventSubscription()
{
    // The local copy keeps the shot alive for the await, since the member is cleared when the
    // attempt ends.
    std::shared_ptr<PraxenHubOneShot> call = m_subscribing;
    if (!call) {
        call = std::make_shared<PraxenHubOneShot>();
        // Must precede the start: a QCoro task runs at once and may finish straight away, and it
        // clears m_subscribing only if its own shot is stored there.
        m_subscribing = call;
        guardedStart(runPublicSubscription(call), "praxen-hub.subscribe");
    }
    co_await PraxenHubOneShot::outcome(call);
}

QCoro::Task<> PraxenHubClient::runPublicSubscription(std::shared_ptr<PraxenHubOneShot> shot)
{
    QPointer<PraxenHubClient> self(this);
    std::exception_ptr error;
    try {
        co_await subscribeOnce(false);
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared before the shot completes, so that a waiter which asks again after a failure starts
    // a new attempt.
    if (self && m_subscribing == shot)
        m_subscribing.reset();
    if (error)
        shot->fail(error);
    else
        shot->succeed();
}

QCoro::Task<> PraxenHubClient::subscribeOnce(bool force)
{
    QPointer<PraxenHubClient> self(this);
    co_await ensureConnected();
    if (!self)
        throw PraxenHubClientException(PraxenHubClientFailure::closed);
    // With both generations at 3 nothing is sent; once the connection is at 4 the subscription is
    // taken again. A renewal passes force because it must send even when they match.
    if (!force && m_subscriptionGeneration == m_connectionGeneration)
        co_return;
    const int generation = m_connectionGeneration;
    Json payload = Json::object();
    if (m_lastEventId)
        payload["last_event_id"] = utf8Of(*m_lastEventId);
    payload["lease_seconds"] = kEventLeaseSeconds;
    // The fixed id is the one onPraxenEvent() checks events against.
    const PraxenHubCommandResult result = co_await requestWithin(
        kPraxenSubscribeKind, payload, kSubscriptionTimeout, m_subscriptionCorrelationId);
    if (!self)
        throw PraxenHubClientException(PraxenHubClientFailure::closed);
    if (!result.ok || result.op != kPraxenSubscribeKind)
        throw PraxenHubClientException(PraxenHubClientFailure::unavailable);
    // If the connection changed during the request, the result belongs to the old one and must not
    // mark the new one as subscribed.
    if (generation == m_connectionGeneration && m_channel)
        m_subscriptionGeneration = generation;
    // The timer is created after the first success and then kept, so later subscriptions do not
    // add another.
    if (!m_renewalTimer) {
        m_renewalTimer = Clock::instance().createTimer();
        m_renewalTimer->setSingleShot(false);
        connect(m_renewalTimer.get(), &Timer::timeout, this,
                guarded(
                    [this] {
                        // A tick is skipped while a public attempt runs, since both use the same
                        // correlation id and requestWithin() refuses one that is still pending.
                        if (!m_closed && !m_authRejected && !m_subscribing)
                            guardedStart(renewSubscription(), "praxen-hub.renew");
                    },
                    "praxen-hub.renewal"));
        m_renewalTimer->start(kRenewalInterval);
    }
}

QCoro::Task<> PraxenHubClient::renewSubscription()
{
    try {
        co_await subscribeOnce(true);
    } catch (...) {
        // A failed renewal is retried by the next tick; nothing waits for it.
        Log::d(kPraxenSubscriptionTag, QStringLiteral("Praxen Hub subscription renewal failed"));
    }
}

} // namespace vandrel
