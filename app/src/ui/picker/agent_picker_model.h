#pragma once

#include "records/im/im_agent_records.h"
#include "state/picker/shared_agent_picker.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vandrel {

// The shared agents as a view shows them: one row per agent (its key "shared-agent:" and the
// id, name, avatar, runtime kind and label), the search text, and which content shows instead
// of the rows ("error", "loading", "empty" or "list"). A chosen row goes to the owner's
// operation; while `enabled` is false the view takes no taps and the model ignores them.
class AgentPickerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A picker makes its agent list")
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        AgentIdRole,
        DisplayNameRole,
        AvatarUrlRole,
        RuntimeKindRole,
        RuntimeLabelRole
    };
    Q_ENUM(Role)

    // Shows `picker` (which it does not own); `choose` gets the chosen agent.
    AgentPickerModel(SharedAgentPicker* picker, std::function<void(const ImAgent&)> choose,
                     QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString searchText() const;
    bool loading() const;
    bool hasMore() const;
    QString content() const;
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int count() const { return int(m_agents.size()); }

    Q_INVOKABLE void editSearchText(const QString& text);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void scrolledNear(qreal distanceToEnd);
    Q_INVOKABLE void choose(int row);

Q_SIGNALS:
    void changed();

private:
    void sync();

    QPointer<SharedAgentPicker> m_picker;
    std::function<void(const ImAgent&)> m_choose;
    QList<ImAgent> m_agents;
    bool m_enabled = true;
};

// The "添加 Agent" page of a group: the agent list and, while an agent is being added, no other
// choice and no way back; a failure shows its text above the list, success closes the page.
class AgentPickerPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The room information page makes the agent page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool adding READ adding NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool closed READ isClosed NOTIFY changed)
    Q_PROPERTY(vandrel::AgentPickerModel* agents READ agents CONSTANT)

public:
    AgentPickerPageModel(SharedAgentPageLoader loadPage, SharedAgentAddPage::AddAgent add,
                         QObject* parent = nullptr);

    QString title() const { return QStringLiteral("添加 Agent"); }
    bool adding() const { return m_page->isAdding(); }
    QString errorText() const { return m_page->errorText().value_or(QString()); }
    bool isClosed() const { return m_page->isClosed(); }
    AgentPickerModel* agents() const { return m_agents; }

    // The back button: nothing while adding.
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();
    void closed();

private:
    SharedAgentPicker* m_picker;
    SharedAgentAddPage* m_page;
    AgentPickerModel* m_agents;
};

} // namespace vandrel
