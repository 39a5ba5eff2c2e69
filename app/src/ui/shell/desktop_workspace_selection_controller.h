#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// How the home page asks the desktop shell to show the messages mode (for example for an
// opened notification): every request raises the counter, and the shell acts on a counter
// it has not handled yet.
class DesktopWorkspaceSelectionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int requestCounter READ requestCounter NOTIFY changed)

public:
    explicit DesktopWorkspaceSelectionController(QObject* parent = nullptr);

    int requestCounter() const { return m_requestCounter; }

    Q_INVOKABLE void showMessages();

Q_SIGNALS:
    void changed();

private:
    int m_requestCounter = 0;
};

} // namespace vandrel
