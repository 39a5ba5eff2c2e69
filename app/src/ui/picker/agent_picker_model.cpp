/*
 * Turns the agents held by a picker into list rows for QML and joins that list to the operation
 * that adds the chosen agent. The list model keeps its own copy of the agents and replaces it when
 * the picker signals a change, while the search text, loading and paging state are read from the
 * picker when asked. Edits and taps go the other way, to the picker or to the owner's callback.
 * The page model creates the picker, the add operation and the list, and disables the list while
 * an add runs.
 */
#include "ui/picker/agent_picker_model.h"

#include "base/platform/guarded_start.h"

namespace vandrel {

AgentPickerModel::AgentPickerModel(SharedAgentPicker* picker, std::function<void(const ImAgent&)> choose,
                                   QObject* parent)
    : QAbstractListModel(parent)
    , m_picker(picker)
    , m_choose(std::move(choose))
{
    if (m_picker) {
        connect(m_picker, &SharedAgentPicker::changed, this, &AgentPickerModel::sync);
        m_agents = m_picker->agents();
    }
}

int AgentPickerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_agents.size());
}

QVariant AgentPickerModel::data(const QModelIndex& index, int role) const
{
    // A stale or out-of-range index gets an empty value here, which keeps the indexing below
    // within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ImAgent& agent = m_agents[index.row()];
    switch (role) {
    case KeyRole:
        return sharedAgentKey(agent.agentId);
    case AgentIdRole:
        return agent.agentId;
    case DisplayNameRole:
        return agent.displayName;
    case AvatarUrlRole:
        return agent.avatarUrl.value_or(QString());
    case RuntimeKindRole:
        return agent.runtimeKind;
    case RuntimeLabelRole:
        return sharedAgentRuntimeLabel(agent.runtimeKind);
    default:
        return {};
    }
}

QHash<int, QByteArray> AgentPickerModel::roleNames() const
{
    return {{KeyRole, "key"},
            {AgentIdRole, "agentId"},
            {DisplayNameRole, "displayName"},
            {AvatarUrlRole, "avatarUrl"},
            {RuntimeKindRole, "runtimeKind"},
            {RuntimeLabelRole, "runtimeLabel"}};
}

void AgentPickerModel::sync()
{
    const QList<ImAgent> agents = m_picker ? m_picker->agents() : QList<ImAgent>();
    // The reset is skipped when the agents are equal, so views keep their delegates and position.
    // changed() still goes out below, because the search text, loading or failure can move without
    // the rows.
    if (agents != m_agents) {
        beginResetModel();
        m_agents = agents;
        endResetModel();
    }
    Q_EMIT changed();
}

QString AgentPickerModel::searchText() const { return m_picker ? m_picker->searchText() : QString(); }

bool AgentPickerModel::loading() const { return m_picker && m_picker->isLoading(); }

bool AgentPickerModel::hasMore() const { return m_picker && m_picker->nextCursor().has_value(); }

QString AgentPickerModel::content() const
{
    // A failure shows only when there is nothing to list: if a load fails with 20 agents already
    // present, the answer is "list".
    if (m_picker && m_picker->hasFailed() && m_agents.isEmpty())
        return QStringLiteral("error");
    if (m_agents.isEmpty())
        return loading() ? QStringLiteral("loading") : QStringLiteral("empty");
    return QStringLiteral("list");
}

void AgentPickerModel::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT changed();
}

void AgentPickerModel::editSearchText(const QString& text)
{
    if (m_picker && m_enabled)
        m_picker->setSearchText(text);
}

void AgentPickerModel::reload()
{
    if (m_picker && m_enabled)
        m_picker->reload();
}

void AgentPickerModel::loadMore()
{
    if (m_picker && m_enabled)
        m_picker->loadMore();
}

void AgentPickerModel::scrolledNear(qreal distanceToEnd)
{
    if (m_picker)
        m_picker->scrolledNear(distanceToEnd);
}

void AgentPickerModel::choose(int row)
{
    if (!m_enabled || row < 0 || row >= m_agents.size() || !m_choose)
        return;
    // Copied because the callback may lead to sync(), which replaces m_agents and would leave a
    // reference dangling.
    const ImAgent agent = m_agents[row];
    guardedCall([this, &agent]() { m_choose(agent); }, "picker.agent-choice");
}

AgentPickerPageModel::AgentPickerPageModel(SharedAgentPageLoader loadPage, SharedAgentAddPage::AddAgent add,
                                           QObject* parent)
    : QObject(parent)
    , m_picker(new SharedAgentPicker(std::move(loadPage), this))
    , m_page(new SharedAgentAddPage(std::move(add), this))
{
    const QPointer<SharedAgentAddPage> page(m_page);
    m_agents = new AgentPickerModel(
        m_picker,
        [page](const ImAgent& agent) {
            if (page)
                guardedStart(page->select(agent), "picker.agent-add");
        },
        this);
    connect(m_page, &SharedAgentAddPage::changed, this, [this]() {
        m_agents->setEnabled(!m_page->isAdding());
        Q_EMIT changed();
    });
    connect(m_page, &SharedAgentAddPage::closed, this, [this]() {
        m_picker->close();
        Q_EMIT closed();
    });
    // Opened last, once the list listens to the picker and the page's signals are connected, so a
    // change announced during open() is not missed.
    m_picker->open();
}

void AgentPickerPageModel::back() { m_page->back(); }

} // namespace vandrel
