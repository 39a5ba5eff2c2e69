#pragma once

#include "ui/update/software_update_view.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class UpdateController;

// The software update dialog's state over the process's UpdateController: what the view table
// says for the controller's snapshot and the user's request, the version and check lines, the
// progress bar and the status indicator. The dialog only reads the controller and asks it to
// update now; it never asks for a refresh.
class SoftwareUpdateDialogState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // The controller shown; the process's own unless set before the dialog completes.
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setControllerObject NOTIFY changed)
    // The desktop asks for fewer animations (a dot instead of the spinner); follows the
    // desktop's setting unless written.
    Q_PROPERTY(bool reduceAnimations READ reduceAnimations WRITE setReduceAnimations NOTIFY changed)
    Q_PROPERTY(bool updateRequested READ updateRequested NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    // "ok", "busy" or "err", and its dot's colour.
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    Q_PROPERTY(QColor toneColor READ toneColor NOTIFY changed)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    // "none", "disabled" or "enabled".
    Q_PROPERTY(QString buttonMode READ buttonMode NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(QString currentVersionText READ currentVersionText NOTIFY changed)
    Q_PROPERTY(QString checkTimeText READ checkTimeText NOTIFY changed)
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY changed)
    Q_PROPERTY(qreal progress READ progress NOTIFY changed)

public:
    explicit SoftwareUpdateDialogState(QObject* parent = nullptr);
    ~SoftwareUpdateDialogState() override;

    void classBegin() override {}
    void componentComplete() override;

    QObject* controllerObject() const;
    void setControllerObject(QObject* controller);
    void setController(UpdateController* controller);
    bool reduceAnimations() const { return m_reduceAnimations; }
    void setReduceAnimations(bool reduce);
    bool updateRequested() const { return m_updateRequested; }

    const SoftwareUpdateView& view() const { return m_view; }
    QString title() const { return m_view.title; }
    QString detail() const { return m_view.detail; }
    QString tone() const { return softwareUpdateToneName(m_view.tone); }
    QColor toneColor() const { return softwareUpdateToneColour(m_view.tone); }
    bool showSpinner() const { return m_view.busy && !m_reduceAnimations; }
    QString buttonMode() const { return softwareUpdateButtonModeName(m_view.buttonMode); }
    QString buttonLabel() const { return m_view.buttonLabel; }
    QString currentVersionText() const;
    QString checkTimeText() const;
    bool progressVisible() const;
    qreal progress() const;

    // The primary button: the request is noted at once, then the controller asked without
    // waiting. Nothing unless the button takes presses.
    Q_INVOKABLE void pressPrimary();

    // One update dialog at a time in the process: the first claim wins until it is released.
    static bool claimOpenDialog();
    static void releaseOpenDialog();
    static bool dialogOpen();

Q_SIGNALS:
    void changed();

private:
    void onControllerChanged();
    void rebuild();

    QPointer<UpdateController> m_controller;
    QMetaObject::Connection m_controllerConnection;
    bool m_reduceAnimations = false;
    bool m_reduceAnimationsWritten = false;
    bool m_updateRequested = false;
    SoftwareUpdateView m_view;
};

} // namespace vandrel
