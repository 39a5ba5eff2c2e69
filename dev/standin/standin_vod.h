#pragma once

#include "base/json.h"
#include "fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vandrel::standin {

// The video upload's three services, as their wire forms are: the maker's signature gateway
// ("/api.do?apiKey=…"), Tencent Cloud VOD's apply and commit calls
// ("/v3/index.php?Action=ApplyUploadUGC" and "…CommitUploadUGC") and the object storage's PUT
// of the video to the path the apply answer names. The program reaches these only on port 443
// (its rules for the signature and storage addresses), so a development build still sends its
// videos to the real services; the stand-ins serve them for the endpoint check and for a
// machine that forwards port 443 to them.
class StandinVod {
public:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    std::optional<Reply> handle(const Request& request);

    // The steps asked, in order: {"step", "status"}.
    const QList<Json>& requests() const { return m_requests; }

private:
    struct Upload {
        QString signature;
        QString storagePath;
        std::optional<QByteArray> bytes;
    };

    Reply sign() const;
    Reply apply(const Request& request);
    Reply put(const Request& request);
    Reply commit(const Request& request);

    QHash<QString, Upload> m_uploads; // VOD session key → its upload
    QList<Json> m_requests;
    int m_next = 0;
};

} // namespace vandrel::standin
