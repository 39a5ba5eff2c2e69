#pragma once

#include "base/errors.h"
#include "base/json.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace vandrel {

// A document the assistant produced on the document service (a report as a spreadsheet or a
// PDF). Its name ends up on the user's disk and its URL is fetched, so both are checked when
// the record is built: a record that exists is safe to show and to download.

// A refused document file. The code is the message: "unknown_key:<key>", "missing:<key>" or
// "invalid:<what>".
class AssistantDocFormatException : public FormatError {
public:
    explicit AssistantDocFormatException(const QString& code);

    const QString& code() const { return m_code; }

    static AssistantDocFormatException invalid(const QString& what);

private:
    QString m_code;
};

// Why decodeList dropped an element.
enum class AssistantDocFileDecodeFailure { invalidList, invalidFile, tooMany };

struct AssistantDocFileV1 {
    static constexpr int kMaxListSize = 3;
    static constexpr qint64 kMaxBytes = 10000000;

    QString docId;
    QString name;
    QString mime;
    qint64 size = 0;
    QString sha256;
    QUrl url;

    // Checks doc id, name, media type, size, digest and URL in this order; raises
    // AssistantDocFormatException at the first broken rule.
    static AssistantDocFileV1 create(QString docId, QString name, QString mime, qint64 size, QString sha256,
                                     QUrl url);

    // The strict parse: exactly the eight keys, exact JSON types.
    static AssistantDocFileV1 fromJson(const Json& object);
    // {"schema_version": 1, "storage": "doc", "doc_id", "name", "mime", "size", "sha256", "url"}
    Json toJson() const;

    using FailureReport = std::function<void(int index, AssistantDocFileDecodeFailure failure)>;
    // The first three valid records of a JSON list. Null gives none silently; a value that is
    // not a list reports (-1, invalidList); bad elements report invalidFile, elements after the
    // third kept one tooMany. Never raises a format error.
    static QList<AssistantDocFileV1> decodeList(const Json& value, const FailureReport& onFailure = {});

    friend bool operator==(const AssistantDocFileV1&, const AssistantDocFileV1&) = default;
};

size_t qHash(const AssistantDocFileV1& file, size_t seed = 0);

// A host that is, in lower case, one of the document service's domains or a subdomain of one.
bool isTrustedAssistantDocHost(const QString& host);
// The URL of `text` when it is an absolute https URL on a trusted host, without user
// information and without fragment; raises "invalid:url" otherwise.
QUrl parseTrustedAssistantDocUrl(const QString& text);
// Raises "invalid:name" unless `name` is safe as a file name on any desktop system.
void validateAssistantDocFileName(const QString& name);

} // namespace vandrel
