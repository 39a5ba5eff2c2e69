/*
 * Turns the home page's picker request into the options and sources of a people picker page, opens
 * that page and waits for its end. While one page is open a second request gets no room id at
 * once. Dismissing only closes the session; the waiting show then clears the current page and has
 * it deleted.
 */
#include "ui/picker/person_picker_presenter.h"

namespace vandrel {

PersonPickerPresenter::PersonPickerPresenter(QObject* parent)
    : QObject(parent)
{
}

PersonPickerPresenter::~PersonPickerPresenter() { dismiss(); }

PersonPickerOptions PersonPickerPresenter::optionsOf(const HomePeoplePicker& picker)
{
    // A picker for a new conversation has no members yet, so the existing ones stay empty.
    return PersonPickerOptions{.mode = picker.mode,
                               .excludedPrincipals = picker.excludedPrincipals,
                               .existingMembers = {},
                               .presentAsDialog = picker.asDialog};
}

PersonPickerSources PersonPickerPresenter::sourcesOf(const HomePeoplePicker& picker)
{
    PersonPickerSources sources;
    sources.searchPeople = picker.searchPeople;
    sources.browseRecentPeople = picker.browseRecentPeople;
    sources.startDirectChat = picker.chatWithPerson;
    // Wrapped only when set: a lambda around an empty function would itself count as a present
    // source.
    if (picker.agentList) {
        const auto agentList = picker.agentList;
        sources.listAgents = [agentList](std::optional<QString> cursor, int limit, QString query) {
            return agentList(std::move(cursor), limit, std::move(query));
        };
    }
    sources.startAgentChat = picker.chatWithAgent;
    sources.createGroupChat = picker.confirm;
    sources.searchDepartments = picker.searchDepartments;
    sources.resolveSelection = picker.resolveSelection;
    return sources;
}

QCoro::Task<std::optional<QString>> PersonPickerPresenter::showForHome(HomePeoplePicker picker)
{
    return show(optionsOf(picker), sourcesOf(picker));
}

QCoro::Task<std::optional<QString>> PersonPickerPresenter::show(PersonPickerOptions options,
                                                                PersonPickerSources sources)
{
    if (m_current)
        co_return std::nullopt;
    // The presenter can go while show is suspended, so after the await it is reached only through
    // this guarded pointer.
    const QPointer<PersonPickerPresenter> self(this);
    const QPointer<PersonPickerPageModel> model(
        new PersonPickerPageModel(std::move(options), std::move(sources), this));
    m_current = model;
    Q_EMIT currentChanged();
    const std::optional<QString> roomId = co_await model->result();
    if (self && self->m_current == model) {
        self->m_current = nullptr;
        Q_EMIT self->currentChanged();
    }
    // Deferred, so code of the model that is still on the call stack can return first.
    if (model)
        model->deleteLater();
    co_return roomId;
}

void PersonPickerPresenter::dismiss()
{
    if (m_current && !m_current->closed())
        m_current->session()->close();
}

} // namespace vandrel
