#pragma once

#include "state/home/home_messaging_session.h"
#include "state/picker/person_picker_session.h"
#include "ui/picker/person_picker_page_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// Where the home page shows its people picker: at most one at a time, as `current`, which the
// view shows as a dialog (or a page) while it is set. `show` ends with the room id the picker
// closed with; `dismiss` closes the one that is open (the page leaves its signed-in screen or
// goes), which ends its `show` with none.
class PersonPickerPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home page presents its people picker")
    Q_PROPERTY(vandrel::PersonPickerPageModel* current READ current NOTIFY currentChanged)

public:
    explicit PersonPickerPresenter(QObject* parent = nullptr);
    ~PersonPickerPresenter() override;

    PersonPickerPageModel* current() const { return m_current; }

    // None at once while another picker is open.
    QCoro::Task<std::optional<QString>> show(PersonPickerOptions options, PersonPickerSources sources);
    // The home page's picker of a new conversation, with what its messaging session hands in.
    QCoro::Task<std::optional<QString>> showForHome(HomePeoplePicker picker);
    void dismiss();

    static PersonPickerOptions optionsOf(const HomePeoplePicker& picker);
    static PersonPickerSources sourcesOf(const HomePeoplePicker& picker);

Q_SIGNALS:
    void currentChanged();

private:
    QPointer<PersonPickerPageModel> m_current;
};

} // namespace vandrel
