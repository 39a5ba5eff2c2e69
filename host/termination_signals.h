#pragma once

#include <QObject>

class QSocketNotifier;

namespace vandrel {

// Turns SIGTERM, SIGINT and SIGHUP (a session ending, a service manager stopping us, Ctrl+C
// in a terminal) into an orderly quit of the event loop, so the window remembers its frame
// and everything is torn down as on a normal quit. One per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signal);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vandrel
