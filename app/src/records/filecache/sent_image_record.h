#pragma once

#include "base/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

// One send in the index of a sent-image folder ("index.json", a JSON array of these).
struct SentImageRecord {
    qint64 ts = 0; // seconds since the epoch
    QString corrId;
    QString sentText;  // null or absent: ""
    QStringList files; // names relative to the record's folder, as stored
    QString status;    // null or absent: "sending"

    // Raises FormatError for a missing required key or a value of the wrong type.
    static SentImageRecord fromJson(const Json& json);
    Json toJson() const;

    friend bool operator==(const SentImageRecord&, const SentImageRecord&) = default;
};

// The records of an index file; nothing when the bytes are not a JSON array of valid records.
std::optional<QList<SentImageRecord>> decodeSentImageIndex(QByteArrayView bytes);
QByteArray encodeSentImageIndex(const QList<SentImageRecord>& records);

// Whether a stored file name stays inside its record's folder: not empty, not "." or "..", no
// path separator of any platform and no NUL. An index is outside input; a name such as
// "../../x" must never reach a delete.
bool isPlainSentImageFileName(const QString& name);

} // namespace vandrel
