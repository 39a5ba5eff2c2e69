#pragma once

#include "base/json.h"
#include "fake_http_server.h"
#include "records/artifact/artifact_format.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vandrel::standin {

class StandinStateFolder;

// The artifact service behind both stand-in owners of artifacts (the Praxen Hub and the IM
// service): the files agents produced, each with its descriptor, its bytes and, for a type that
// is shown through a converted rendition (a spreadsheet), the bytes of that rendition; the
// files users upload (prepare, the bytes written to a short-lived address, finalize); resolve
// answers that hand out access addresses under "/artifacts/artifact/content/<token>".
class StandinArtifacts {
public:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    explicit StandinArtifacts(QString origin);

    // Keeps an artifact and answers its descriptor ({"schema_version", "artifact_id", ...}).
    // `preview` is the rendition a preview fetches when the original is not shown as it is.
    Json add(const QString& artifactId, const QString& name, const QString& mime,
             ArtifactRenderType renderType, QByteArray bytes,
             std::optional<QByteArray> preview = std::nullopt);
    bool contains(const QString& artifactId) const { return m_artifacts.contains(artifactId); }

    // The resolve answer for `artifactId` and the purpose named in `request` ("preview" or
    // "download"); none for an artifact it does not hold.
    std::optional<Json> resolve(const QString& artifactId, const QString& purpose);
    // A prepare command's answer, or none when the request breaks a rule.
    std::optional<Json> prepareUpload(const Json& request);
    // A finalize command's answer (the descriptor of the uploaded file), or none when the
    // session is unknown or its bytes do not match what the prepare announced.
    std::optional<Json> finalizeUpload(const Json& request);
    // Takes an artifact back; false when it was not held.
    bool revoke(const QString& artifactId);

    // The bytes of an access address, the write of an upload address; none for a path that is
    // neither.
    std::optional<Reply> handle(const Request& request);

    // What was asked, for the end-to-end checks: {"artifact_id", "purpose", "state"} per
    // resolve, {"name", "size", "state"} per upload, in order.
    const QList<Json>& resolves() const { return m_resolves; }
    const QList<Json>& uploads() const { return m_uploadRecord; }

    // The artifacts and uploads kept from one start to the next (standin_assistant_state.cpp).
    Json saveState(StandinStateFolder& folder) const;
    void restoreState(const Json& state, const StandinStateFolder& folder);

private:
    struct Stored {
        Json descriptor;
        QString mime;
        QByteArray bytes;
        std::optional<QByteArray> preview;
        bool revoked = false;
    };
    struct Upload {
        QString name;
        QString mime;
        qint64 size = 0;
        QString sha256;
        std::optional<QByteArray> bytes;
        bool finalized = false;
    };
    struct Access {
        QString artifactId;
        bool preview = false;
    };

    QString m_origin;
    QHash<QString, Stored> m_artifacts;
    QHash<QString, Access> m_tokens;
    QHash<QString, QString> m_uploadTokens;  // write token → upload session id
    QHash<QString, Upload> m_uploads;        // upload session id → the upload
    QHash<QString, QString> m_clientUploads; // client upload id → upload session id
    QList<Json> m_resolves;
    QList<Json> m_uploadRecord;
    int m_next = 0;
};

} // namespace vandrel::standin
