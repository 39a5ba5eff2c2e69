#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace vandrel {

// Keeps one running program per data folder: two programs writing the same logs, caches and
// stores would corrupt them. The program that takes the lock on a file in the data folder runs;
// it then listens on a local socket in the user's private runtime folder, and a later start
// only asks it there to show its window and then ends. The lock is the kernel's, taken in one
// step, so of programs started together exactly one wins, and it goes with the process, so a
// crash leaves nothing that blocks the next start.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `dataFolder` is the folder guarded; by default the application's data folder.
    explicit SingleInstance(QString dataFolder = {}, QObject* parent = nullptr);
    // Ends the claim: the lock is released and the socket closed.
    ~SingleInstance() override;

    // True when this process is the one that runs; false once another one holds the data
    // folder (it has then been asked to show itself, when it answered within a few seconds).
    // When the folder cannot be locked at all, only the socket decides; when no socket can
    // be set up either, this process runs anyway.
    bool claim();

    const QString& serverName() const { return m_serverName; }
    QString lockFilePath() const;

    // The key of the application's data folder, which names its socket.
    static QString defaultKey();

Q_SIGNALS:
    // Another start of the program asked this one to show itself.
    void activationRequested();

private:
    enum class Lock { taken, heldElsewhere, unavailable };

    Lock takeLock();
    bool askRunningToShow(int boundMs) const;
    bool listen();
    void acceptConnections();

    QString m_dataFolder;
    QString m_serverName;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace vandrel
