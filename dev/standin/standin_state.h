#pragma once

#include "base/json.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace vandrel::standin {

// The folder where the stand-ins keep what the user made (messages, rooms, settings, assistant
// conversations, uploaded files) from one start to the next. Each service keeps one JSON file
// ("<name>.json"); the bytes of files go to "blobs/", named by their SHA-256, written once.
// Every file is written to a sibling and renamed into place, so a stop at any moment leaves
// the last whole state.
class StandinStateFolder {
public:
    explicit StandinStateFolder(QString folder);

    const QString& path() const { return m_folder; }

    // The service's kept state; none when there is none or it cannot be read (a file that
    // cannot be read is set aside first, so no later save writes over it).
    std::optional<Json> read(const QString& name) const;
    // Moves the service's file out of the way ("<name>.json" to "<name>.<time>.aside.json"),
    // for a state the service did not take.
    void setAside(const QString& name) const;
    bool write(const QString& name, const Json& state) const;

    // Keeps `bytes` and answers their name; the same bytes are kept once.
    QString putBlob(const QByteArray& bytes);
    // The bytes kept under `name`; empty for an unknown or damaged one.
    QByteArray blob(const QString& name) const;

private:
    QString m_folder;
    QHash<QString, bool> m_writtenBlobs; // names known to be on disk
};

// Values of the services' state files.
QString stateText(const Json& object, const char* key);
qint64 stateInteger(const Json& object, const char* key, qint64 fallback = 0);
const Json& stateArray(const Json& object, const char* key);

} // namespace vandrel::standin
