#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// A bottom sheet of choices (the attachment sheet, the avatar sheet) as the picking flows ask
// it: ask() opens the sheet and answers the choice, or none when it was dismissed.
class ComposerSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    using QObject::QObject;

    bool isOpen() const { return m_open; }

    QCoro::Task<std::optional<QString>> ask();

    // The sheet's rows: "gallery", "camera", "file"; dismissing gives none.
    Q_INVOKABLE void choose(const QString& choice);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void openChanged();
    void answered();

private:
    void close(std::optional<QString> choice);

    bool m_open = false;
    std::optional<QString> m_choice;
};

} // namespace vandrel
