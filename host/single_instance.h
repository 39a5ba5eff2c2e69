#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace vandrel {

// Keeps one running program per data folder: two programs writing the same logs, caches and
// stores would corrupt them. The first start listens on a local socket in the user's private
// runtime folder; a later start only asks it to show its window and then ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `key` names the instance; by default it is derived from the application's data folder.
    explicit SingleInstance(QString key = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one that runs; false after a running one was asked to
    // show itself. When no socket can be set up at all, this process runs anyway.
    bool claim();

    const QString& serverName() const { return m_serverName; }

    static QString defaultKey();

Q_SIGNALS:
    // Another start of the program asked this one to show itself.
    void activationRequested();

private:
    void acceptConnections();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace vandrel
