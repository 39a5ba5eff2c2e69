#pragma once

#include "state/messaging/window_activity.h"
#include "state/session/identity_resume.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace vandrel {

// The application's lifecycle on the desktop, made of what the window activity source says: a
// main window that is hidden, minimised or not exposed by the compositor is paused; a shown
// window of the active application is resumed; a shown window while another application has
// the input is inactive. Only real changes are reported.
class AppLifecycleAdapter : public QObject {
    Q_OBJECT

public:
    explicit AppLifecycleAdapter(WindowActivitySource* source, QObject* parent = nullptr);

    static AppLifecycleState stateFor(bool applicationActive, bool windowVisible);

    // The state last reported; none before the source has been read.
    std::optional<AppLifecycleState> state() const { return m_state; }
    // Reads the source now and reports a change.
    void refresh();

Q_SIGNALS:
    void lifecycleStateChanged(vandrel::AppLifecycleState state);

private:
    QPointer<WindowActivitySource> m_source;
    std::optional<AppLifecycleState> m_state;
};

} // namespace vandrel
