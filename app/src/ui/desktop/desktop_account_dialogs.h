#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class DesktopShellInputs;
class UpdateController;

// The dialogs the account menu opens over the signed-in window: the software update dialog
// (one in the whole process: a second open while one shows does nothing) and the user's own
// profile card (only while the identity has a messaging client).
class DesktopAccountDialogs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop shell's state holds the account dialogs")

    Q_PROPERTY(bool softwareUpdateOpen READ softwareUpdateOpen NOTIFY changed)
    Q_PROPERTY(bool profileCardOpen READ profileCardOpen NOTIFY changed)
    Q_PROPERTY(bool profileCardAvailable READ profileCardAvailable NOTIFY changed)
    // The process's update controller, unless one was given.
    Q_PROPERTY(QObject* updateController READ updateControllerObject NOTIFY changed)

public:
    explicit DesktopAccountDialogs(QObject* parent = nullptr);
    ~DesktopAccountDialogs() override;

    void setInputs(DesktopShellInputs* inputs);
    void setUpdateController(UpdateController* controller);

    bool softwareUpdateOpen() const { return m_softwareUpdateOpen; }
    bool profileCardOpen() const { return m_profileCardOpen; }
    bool profileCardAvailable() const;
    QObject* updateControllerObject() const;

    Q_INVOKABLE void openSoftwareUpdate();
    Q_INVOKABLE void closeSoftwareUpdate();
    Q_INVOKABLE void openProfileCard();
    Q_INVOKABLE void closeProfileCard();

Q_SIGNALS:
    void changed();

private:
    QPointer<DesktopShellInputs> m_inputs;
    QMetaObject::Connection m_inputsConnection;
    QPointer<UpdateController> m_updateController;
    bool m_softwareUpdateOpen = false;
    bool m_profileCardOpen = false;
};

} // namespace vandrel
