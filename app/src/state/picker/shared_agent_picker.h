#pragma once

#include "records/im/im_agent_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class Timer;

// The shared agents a user may add to a group or start a chat with: a searchable, paged list
// (SharedAgentPicker), the "添加 Agent" page of a group around it (SharedAgentAddPage), and the
// look-up of one agent by id that a member card uses to tell whether the agent is still
// discoverable.

// (query, cursor, limit) → one page of the service's agent list.
using SharedAgentPageLoader =
    std::function<QCoro::Task<ImAgentPage>(QString query, std::optional<QString> cursor, int limit)>;

// The hub's own end-to-end agent, which is never offered.
inline const QString kHiddenSharedAgentId = QStringLiteral("hub-mini-e2e-v1");

// Shared, with a non-blank id that is not the hidden one.
bool isOfferedSharedAgent(const ImAgent& agent);
// The subtitle of an agent row: "Praxen · Shared", "hub-mini · Shared", "<kind> · Shared", or
// "Shared Agent" for a blank kind.
QString sharedAgentRuntimeLabel(const QString& runtimeKind);
// What the "添加 Agent" page says when adding failed, by the messaging error's kind.
QString sharedAgentAddErrorText(std::exception_ptr failure);
// "shared-agent:" and the id: a row's stable key.
QString sharedAgentKey(const QString& agentId);
// The first offered agent whose id equals `agentId`, following the pages' cursors (each cursor
// once); none for a blank id or when no page has it. Failures of `loadPage` reach the caller.
QCoro::Task<std::optional<ImAgent>> findDiscoverableSharedAgentById(SharedAgentPageLoader loadPage,
                                                                    QString agentId);

// The list with its search: the first page when it opens, a new search 300 ms after the last
// change of the text (on the process clock), the next page on request. Answers of a superseded
// search are dropped; at most one next-page load runs at a time.
class SharedAgentPicker : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{300};
    static constexpr int kPageSize = 20;
    // Scrolled to within this many pixels of the end, the next page loads.
    static constexpr qreal kLoadMoreDistance = 160;

    explicit SharedAgentPicker(SharedAgentPageLoader loadPage, QObject* parent = nullptr);
    ~SharedAgentPicker() override;

    // Opens the list and loads its first page; closing drops the timer, the text and every
    // answer still on its way.
    void open();
    void close();
    bool isOpen() const { return m_open; }

    void setSearchText(const QString& text);
    const QString& searchText() const { return m_searchText; }
    // From the start again (the failure's "加载失败，点此重试").
    void reload();
    // The next page, when there is one and nothing loads.
    void loadMore();
    // The list was scrolled to `distanceToEnd` pixels before its end.
    void scrolledNear(qreal distanceToEnd);

    bool isLoading() const { return m_loading; }
    bool hasFailed() const { return m_failed; }
    const std::optional<QString>& nextCursor() const { return m_nextCursor; }
    QList<ImAgent> agents() const;

Q_SIGNALS:
    void changed();

private:
    void load(bool reset);
    QCoro::Task<> runLoad(bool reset, quint64 generation, QString query, std::optional<QString> cursor);
    void stopDebounce();

    SharedAgentPageLoader m_loadPage;
    bool m_open = false;
    QString m_searchText;
    std::unique_ptr<Timer> m_debounce;
    quint64 m_generation = 0;
    bool m_loading = false;
    bool m_failed = false;
    std::optional<QString> m_nextCursor;
    QStringList m_order;
    QHash<QString, ImAgent> m_agents;
};

// The "添加 Agent" page of a group: the picker's choice goes to the add operation (the room's
// controller); success closes the page, a failure stays on it with its text. While an add runs
// the page takes no other choice and cannot be left.
class SharedAgentAddPage : public QObject {
    Q_OBJECT
public:
    using AddAgent = std::function<QCoro::Task<>(ImAgent agent)>;

    SharedAgentAddPage(AddAgent add, QObject* parent = nullptr);

    QCoro::Task<> select(ImAgent agent);
    // The back button: nothing while adding.
    void back();

    bool isAdding() const { return m_adding; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    void changed();
    void closed();

private:
    void closePage();

    AddAgent m_add;
    bool m_adding = false;
    std::optional<QString> m_errorText;
    bool m_closed = false;
};

} // namespace vandrel
