#pragma once

#include "state/picker/person_picker_session.h"
#include "ui/picker/agent_picker_model.h"
#include "ui/picker/person_picker_row_model.h"

#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// The people picker page as its view shows it: a PersonPickerSession in view terms (texts,
// keys, the rows of each list, which hint or state shows) and the user's actions handed back to
// it. Nothing here throws towards QML. The page ends once, with the room id an operation
// produced or with none; `result` gives that end to the one who opened it.
class PersonPickerPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home page and the room information page open the people picker")

    // "direct", "group" or "managementAdd".
    Q_PROPERTY(QString mode READ mode CONSTANT)
    Q_PROPERTY(bool selectionMode READ selectionMode CONSTANT)
    Q_PROPERTY(bool presentAsDialog READ presentAsDialog CONSTANT)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

    // The search field.
    Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
    Q_PROPERTY(QString searchHint READ searchHint NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)

    // The main view: its entries and its content (a list of people, or one hint).
    Q_PROPERTY(bool directoryAvailable READ directoryAvailable CONSTANT)
    Q_PROPERTY(QString departmentEntryLine READ departmentEntryLine CONSTANT)
    Q_PROPERTY(bool agentChoiceAvailable READ agentChoiceAvailable CONSTANT)
    Q_PROPERTY(bool recentLabelVisible READ recentLabelVisible NOTIFY changed)
    Q_PROPERTY(bool mainShowsList READ mainShowsList NOTIFY changed)
    Q_PROPERTY(vandrel::PersonPickerRowModel* mainRows READ mainRows CONSTANT)
    // "spinner", "hint" or empty (a list); the hint's key, text, icon and action.
    Q_PROPERTY(QString mainState READ mainState NOTIFY changed)
    Q_PROPERTY(QString mainKey READ mainKey NOTIFY changed)
    Q_PROPERTY(QString mainText READ mainText NOTIFY changed)
    Q_PROPERTY(QString mainIcon READ mainIcon NOTIFY changed)
    Q_PROPERTY(bool mainRetry READ mainRetry NOTIFY changed)

    // Sub-views.
    Q_PROPERTY(bool departmentView READ departmentView NOTIFY changed)
    Q_PROPERTY(bool agentView READ agentView NOTIFY changed)
    Q_PROPERTY(vandrel::AgentPickerModel* agents READ agents CONSTANT)

    // The department view.
    Q_PROPERTY(QStringList breadcrumbs READ breadcrumbs NOTIFY changed)
    Q_PROPERTY(bool selectAllVisible READ selectAllVisible NOTIFY changed)
    Q_PROPERTY(bool selectAllSelected READ selectAllSelected NOTIFY changed)
    Q_PROPERTY(QString selectAllNote READ selectAllNote NOTIFY changed)
    Q_PROPERTY(QString selectAllAccessibleName READ selectAllAccessibleName NOTIFY changed)
    Q_PROPERTY(vandrel::PersonPickerRowModel* departmentRows READ departmentRows CONSTANT)

    // The selection.
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(vandrel::PersonPickerRowModel* selectedRows READ selectedRows CONSTANT)
    Q_PROPERTY(QString groupTitle READ groupTitle NOTIFY changed)
    Q_PROPERTY(bool canCreateGroup READ canCreateGroup NOTIFY changed)
    Q_PROPERTY(bool canSubmitMembers READ canSubmitMembers NOTIFY changed)
    // The resolve banner: text (empty: none), "spinner", "error" or "info", its key, and
    // whether it offers "重试".
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString bannerStyle READ bannerStyle NOTIFY changed)
    Q_PROPERTY(QString bannerKey READ bannerKey NOTIFY changed)
    Q_PROPERTY(bool bannerRetry READ bannerRetry NOTIFY changed)

public:
    PersonPickerPageModel(PersonPickerOptions options, PersonPickerSources sources,
                          QObject* parent = nullptr);
    ~PersonPickerPageModel() override;

    PersonPickerSession* session() const { return m_session; }
    // The room id the page closed with, once it has closed (none: left without one).
    QCoro::Task<std::optional<QString>> result();

    QString mode() const;
    bool selectionMode() const { return m_session->isSelectionMode(); }
    bool presentAsDialog() const { return m_session->presentAsDialog(); }
    bool closed() const { return m_session->isClosed(); }
    QString title() const { return m_session->title(); }
    bool busy() const { return m_session->isBusy(); }
    QString errorText() const { return m_session->errorText().value_or(QString()); }
    QString searchText() const { return m_session->searchText(); }
    QString searchHint() const;
    bool searching() const { return m_session->isSearching(); }
    bool directoryAvailable() const { return m_session->directory() != nullptr; }
    QString departmentEntryLine() const;
    bool agentChoiceAvailable() const { return m_session->agentChoiceAvailable(); }
    bool recentLabelVisible() const;
    bool mainShowsList() const;
    PersonPickerRowModel* mainRows() const { return m_mainRows; }
    QString mainState() const { return m_mainState; }
    QString mainKey() const { return m_mainKey; }
    QString mainText() const { return m_mainText; }
    QString mainIcon() const { return m_mainIcon; }
    bool mainRetry() const { return m_mainRetry; }
    bool departmentView() const { return m_session->isDepartmentView(); }
    bool agentView() const { return m_session->isAgentView(); }
    AgentPickerModel* agents() const { return m_agents; }
    QStringList breadcrumbs() const;
    bool selectAllVisible() const;
    bool selectAllSelected() const;
    QString selectAllNote() const;
    QString selectAllAccessibleName() const;
    PersonPickerRowModel* departmentRows() const { return m_departmentRows; }
    int selectedCount() const { return int(m_selectedRows->count()); }
    PersonPickerRowModel* selectedRows() const { return m_selectedRows; }
    QString groupTitle() const { return m_session->groupTitle(); }
    bool canCreateGroup() const { return m_session->canCreateGroup(); }
    bool canSubmitMembers() const { return m_session->directorySelectionReady(); }
    QString bannerText() const { return m_bannerText; }
    QString bannerStyle() const { return m_bannerStyle; }
    QString bannerKey() const { return m_bannerKey; }
    bool bannerRetry() const { return m_bannerRetry; }

    // The view's first frame is on screen.
    Q_INVOKABLE void firstFrameShown();
    // Calls firstFrameShown after `window` next shows a frame (the page is in it, visible).
    Q_INVOKABLE void watchFirstFrame(QQuickWindow* window);
    Q_INVOKABLE void editSearchText(const QString& text);
    Q_INVOKABLE void editGroupTitle(const QString& title);
    // The "重试" of the main content's hint.
    Q_INVOKABLE void retryMain();
    // A row of `list` ("main", "department" or "selected") tapped, by its index.
    Q_INVOKABLE void activatePerson(const QString& list, int row);
    Q_INVOKABLE void removeSelected(const QString& principal);
    Q_INVOKABLE void openDepartment(int row);
    Q_INVOKABLE void toggleDepartment(int row);
    // The action of a state row of the department list.
    Q_INVOKABLE void runRowAction(const QString& action);
    Q_INVOKABLE void jumpToDepth(int depth);
    Q_INVOKABLE void toggleSelectAll();
    Q_INVOKABLE void openDepartments();
    Q_INVOKABLE void openAgents();
    Q_INVOKABLE void createGroup();
    Q_INVOKABLE void submitMembers();
    Q_INVOKABLE void retryResolve();
    Q_INVOKABLE void back();
    Q_INVOKABLE void close();
    // Escape or another back request of the system; true when the page closed.
    Q_INVOKABLE bool systemBack();

Q_SIGNALS:
    void changed();
    // The page ended; once.
    void finished();

private:
    void rebuild();
    void rebuildMain();
    void rebuildDepartments();
    void rebuildSelection();
    PersonPickerRow personRow(const ImPersonOption& person) const;
    PersonPickerRow departmentRow(const DirectoryDepartment& department) const;
    QList<PersonPickerRow> directoryFailureRows(bool search) const;
    const PersonPickerRowModel* listNamed(const QString& list) const;

    PersonPickerSession* m_session;
    AgentPickerModel* m_agents = nullptr;
    PersonPickerRowModel* m_mainRows;
    PersonPickerRowModel* m_departmentRows;
    PersonPickerRowModel* m_selectedRows;
    QString m_mainState;
    QString m_mainKey;
    QString m_mainText;
    QString m_mainIcon;
    bool m_mainRetry = false;
    QString m_bannerText;
    QString m_bannerStyle;
    QString m_bannerKey;
    bool m_bannerRetry = false;
};

} // namespace vandrel
