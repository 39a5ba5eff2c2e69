#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// One key event of the composer's text field as the room screen's key hook sees it, before the
// composer's own Enter handling: the hook sets `accepted` to keep the composer (and the field)
// from acting on it.
class ComposerKeyEvent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composer for each key event")

    Q_PROPERTY(int key READ key CONSTANT)
    Q_PROPERTY(int modifiers READ modifiers CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    // "down", "repeat" (a held key's auto-repeat) or "up".
    Q_PROPERTY(QString phase READ phase CONSTANT)
    Q_PROPERTY(bool accepted READ accepted WRITE setAccepted NOTIFY acceptedChanged)

public:
    ComposerKeyEvent(int key, int modifiers, QString text, QString phase, QObject* parent = nullptr);

    int key() const { return m_key; }
    int modifiers() const { return m_modifiers; }
    QString text() const { return m_text; }
    QString phase() const { return m_phase; }
    bool accepted() const { return m_accepted; }
    void setAccepted(bool accepted);

Q_SIGNALS:
    void acceptedChanged();

private:
    int m_key = 0;
    int m_modifiers = 0;
    QString m_text;
    QString m_phase;
    bool m_accepted = false;
};

} // namespace vandrel
