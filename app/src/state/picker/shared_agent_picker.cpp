/*
 * Lists shared agents page by page with a debounced search, looks one up by id, and runs the
 * adding of a chosen agent. Opening, reloading, a finished search wait and scrolling all lead to
 * one load function, whose coroutine fetches a page, filters it and merges it into an id order
 * plus a map. A generation number, raised by each reset and by closing, marks answers that come
 * too late. The adding page runs one add at a time and closes once, after a success or on going
 * back. Failed loads and adds in these two classes become state for the view instead of being
 * thrown on.
 */
#include "state/picker/shared_agent_picker.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/platform/guarded_start.h"
#include "records/im/im_errors.h"
#include "records/wire_rules.h"

#include <QPointer>
#include <QSet>

namespace vandrel {

namespace {

constexpr int kLookupPageSize = 50;

} // namespace

bool isOfferedSharedAgent(const ImAgent& agent)
{
    // Trimmed before both tests, so an id of blanks counts as missing and a padded form of the
    // hidden id is still recognised.
    const QString id = imTrimmed(agent.agentId);
    return agent.shared && !id.isEmpty() && id != kHiddenSharedAgentId;
}

QString sharedAgentRuntimeLabel(const QString& runtimeKind)
{
    if (runtimeKind == QLatin1String("connector"))
        return QStringLiteral("Praxen · Shared");
    if (runtimeKind == QLatin1String("hub-mini"))
        return QStringLiteral("hub-mini · Shared");
    // An unlisted kind is shown as it came: "abc" gives "abc · Shared". Only a blank one falls
    // through to the general label.
    if (!isImBlank(runtimeKind))
        return runtimeKind + QStringLiteral(" · Shared");
    return QStringLiteral("Shared Agent");
}

QString sharedAgentAddErrorText(std::exception_ptr failure)
{
    try {
        // An exception_ptr can be inspected only by rethrowing it. A null pointer, an unlisted
        // error kind and any other exception type all end at the general text below.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ImApiException& error) {
        switch (error.kind()) {
        case ImErrorKind::capabilityDenied:
            return QStringLiteral("当前账号无权添加 Agent");
        case ImErrorKind::conflict:
            return QStringLiteral("该 Agent 已在群聊中");
        case ImErrorKind::notFound:
            return QStringLiteral("该 Agent 已不可用");
        case ImErrorKind::sessionInvalid:
            return QStringLiteral("登录已失效，请重新登录");
        case ImErrorKind::network:
            return QStringLiteral("网络不可用，请检查网络");
        case ImErrorKind::authUnavailable:
        case ImErrorKind::dependencyUnavailable:
        case ImErrorKind::rateLimited:
        case ImErrorKind::server:
            return QStringLiteral("服务暂时不可用，请稍后重试");
        default:
            break;
        }
    } catch (...) {
    }
    return QStringLiteral("操作失败，请重试");
}

QString sharedAgentKey(const QString& agentId) { return QStringLiteral("shared-agent:") + agentId; }

// The id is sent as the search query, and the answers are then compared exactly, since a search
// may also return other agents. A failing loader is not caught here, so its exception reaches the
// awaiting caller.
QCoro::Task<std::optional<ImAgent>> findDiscoverableSharedAgentById(SharedAgentPageLoader loadPage,
                                                                    QString agentId)
{
    if (isImBlank(agentId))
        co_return std::nullopt;
    std::optional<QString> cursor;
    // Holding every cursor followed also ends longer cycles: with A, B, A the lookup stops at the
    // second A.
    QSet<QString> seen;
    while (true) {
        const ImAgentPage page = co_await loadPage(agentId, cursor, kLookupPageSize);
        for (const ImAgent& agent : page.agents) {
            if (agent.agentId == agentId && isOfferedSharedAgent(agent))
                co_return agent;
        }
        const QString next = imTrimmed(page.nextCursor.value_or(QString()));
        // A service that hands the same cursor back would otherwise be asked for ever.
        if (next.isEmpty() || seen.contains(next))
            co_return std::nullopt;
        seen.insert(next);
        cursor = next;
    }
}

SharedAgentPicker::SharedAgentPicker(SharedAgentPageLoader loadPage, QObject* parent)
    : QObject(parent)
    , m_loadPage(std::move(loadPage))
{
}

SharedAgentPicker::~SharedAgentPicker() = default;

QList<ImAgent> SharedAgentPicker::agents() const
{
    QList<ImAgent> agents;
    agents.reserve(m_order.size());
    for (const QString& id : m_order)
        agents.append(m_agents.value(id));
    return agents;
}

void SharedAgentPicker::open()
{
    if (m_open)
        return;
    m_open = true;
    load(true);
}

void SharedAgentPicker::close()
{
    if (!m_open)
        return;
    m_open = false;
    stopDebounce();
    // Every answer on its way now belongs to a picker that closed.
    ++m_generation;
    m_searchText.clear();
    m_loading = false;
    m_failed = false;
    m_nextCursor.reset();
    m_order.clear();
    m_agents.clear();
    Q_EMIT changed();
}

void SharedAgentPicker::stopDebounce()
{
    // Releasing empties the pointer, so a repeated call does nothing. Deletion is deferred because
    // this can run from inside the timer's own timeout, when a listener of changed() closes the
    // picker or edits the text.
    if (m_debounce) {
        m_debounce->stop();
        m_debounce.release()->deleteLater();
    }
}

void SharedAgentPicker::setSearchText(const QString& text)
{
    // Unchanged text does not restart the wait; each real edit replaces the timer, so only the
    // last edit in a burst loads.
    if (!m_open || text == m_searchText)
        return;
    m_searchText = text;
    stopDebounce();
    m_debounce = Clock::instance().createTimer();
    m_debounce->setSingleShot(true);
    connect(m_debounce.get(), &Timer::timeout, this,
            guarded([this]() { load(true); }, "picker.agent-search"));
    m_debounce->start(kDebounce);
    Q_EMIT changed();
}

void SharedAgentPicker::reload() { load(true); }

void SharedAgentPicker::loadMore() { load(false); }

void SharedAgentPicker::scrolledNear(qreal distanceToEnd)
{
    // The loading test keeps a stream of scroll events from requesting the same page repeatedly.
    if (distanceToEnd <= kLoadMoreDistance && !m_loading && m_nextCursor)
        load(false);
}

void SharedAgentPicker::load(bool reset)
{
    // A reset may overtake a running load, but a further page has to wait for it.
    if (!m_open || (m_loading && !reset))
        return;
    if (!reset && !m_nextCursor)
        return;
    // A further page keeps the generation of the list it extends, so a reset started meanwhile
    // makes its answer stale.
    if (reset)
        ++m_generation;
    const std::optional<QString> cursor = reset ? std::nullopt : m_nextCursor;
    m_loading = true;
    m_failed = false;
    if (reset)
        m_nextCursor.reset();
    Q_EMIT changed();
    guardedStart(runLoad(reset, m_generation, imTrimmed(m_searchText), cursor), "picker.agent-page");
}

QCoro::Task<> SharedAgentPicker::runLoad(bool reset, quint64 generation, QString query,
                                         std::optional<QString> cursor)
{
    // The picker may be destroyed while the page is awaited. The guarded pointer detects that, and
    // the local copy of the loader lives in the coroutine frame, independent of the picker.
    const QPointer<SharedAgentPicker> self(this);
    const SharedAgentPageLoader loadPage = m_loadPage;
    std::optional<ImAgentPage> page;
    try {
        if (!loadPage)
            throw StateError(QStringLiteral("no agent list"));
        page = co_await loadPage(std::move(query), std::move(cursor), kPageSize);
    } catch (...) {
        page.reset();
    }
    // Members are touched only after this test. A stale answer also leaves the loading flag alone,
    // because it now belongs to the newer load or was cleared by closing.
    if (!self || !self->m_open || generation != self->m_generation)
        co_return;
    self->m_loading = false;
    if (!page) {
        // What is listed stays, and so does the way to the next page.
        self->m_failed = true;
        Q_EMIT self->changed();
        co_return;
    }
    // The old list is dropped only once the new first page has arrived, so it stays visible during
    // the load.
    if (reset) {
        self->m_order.clear();
        self->m_agents.clear();
    }
    for (const ImAgent& agent : page->agents) {
        if (!isOfferedSharedAgent(agent))
            continue;
        // A repeated id keeps its place but takes the newer record: A, B followed by B, C gives A,
        // B, C with the second B.
        if (!self->m_agents.contains(agent.agentId))
            self->m_order.append(agent.agentId);
        self->m_agents.insert(agent.agentId, agent);
    }
    const QString next = imTrimmed(page->nextCursor.value_or(QString()));
    self->m_nextCursor = next.isEmpty() ? std::nullopt : std::optional<QString>(next);
    Q_EMIT self->changed();
}

SharedAgentAddPage::SharedAgentAddPage(AddAgent add, QObject* parent)
    : QObject(parent)
    , m_add(std::move(add))
{
}

QCoro::Task<> SharedAgentAddPage::select(ImAgent agent)
{
    // A second choice during a running add is ignored, so two adds never overlap on one page.
    if (m_adding || m_closed)
        co_return;
    m_adding = true;
    m_errorText.reset();
    Q_EMIT changed();
    const QPointer<SharedAgentAddPage> self(this);
    const AddAgent add = m_add;
    std::exception_ptr failure;
    try {
        if (!add)
            throw StateError(QStringLiteral("no add operation"));
        co_await add(std::move(agent));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_closed)
        co_return;
    if (!failure) {
        self->closePage();
        co_return;
    }
    self->m_adding = false;
    self->m_errorText = sharedAgentAddErrorText(failure);
    Q_EMIT self->changed();
}

void SharedAgentAddPage::back()
{
    // Going back is refused while an add runs; its result then either closes the page or shows an
    // error.
    if (!m_adding)
        closePage();
}

void SharedAgentAddPage::closePage()
{
    if (m_closed)
        return;
    // Set before the signals, so a listener that calls back into the page cannot close it twice.
    m_closed = true;
    Q_EMIT changed();
    Q_EMIT closed();
}

} // namespace vandrel
