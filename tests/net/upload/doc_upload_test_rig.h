/*
 * Supplies canned replies and a rig from which an upload test starts. A test scripts the rig's
 * servers by index, builds a client from settings(), uploads a file made with writeFile() and then
 * counts the requests per server. The settings point into the rig, so the rig must outlive the
 * clients built from them.
 */
#pragma once

// What the upload suites share: three loopback document servers on a fake clock, a registry for
// the upload's lease, allow-lists that accept the fake download hosts, and files on disk.

#include "fake_clock.h"
#include "fake_http_server.h"
#include "scoped_im_url_allow_lists.h"
#include "test_wait.h"

#include "base/activity/activity_registry.h"
#include "net/upload/doc_upload_client.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <memory>

namespace vandrel::testing {

using DocReply = FakeHttpServer::Reply;

inline const QString kDocUploadPath = QStringLiteral("/doc/v3/upload.do");
inline const QString kDocResolvePath = QStringLiteral("/doc/v3/urls.do");

// The id is pasted into the JSON text as it is, so it must not contain characters that need
// escaping.
inline DocReply docStoredReply(const char* id = "doc-1")
{
    return DocReply::json(200, QByteArray(R"({"code":0,"data":{"id":")") + id + "\"}}");
}

inline DocReply docResolvedReply()
{
    return DocReply::json(
        200, R"({"code":0,"data":{"org":["https://b.vdocs.test/d/1","https://a.vdocs.test/d/1"]}})");
}

// The reply above lists host b first, yet this is the address expected, so a client that took the
// first entry would fail.
inline const QString kDocResolvedUrl = QStringLiteral("https://a.vdocs.test/d/1");

struct DocUploadRig {
    FakeClock clock;
    ScopedClock scopedClock{clock};
    ScopedImUrlAllowLists allowLists{ScopedImUrlAllowLists::sample()};
    ActivityRegistry registry;
    QTemporaryDir dir;
    std::array<std::unique_ptr<FakeHttpServer>, 3> servers{std::make_unique<FakeHttpServer>(),
                                                           std::make_unique<FakeHttpServer>(),
                                                           std::make_unique<FakeHttpServer>()};

    FakeHttpServer& server(int index) { return *servers[size_t(index)]; }
    QString baseUrl(int index) const
    {
        return servers[size_t(index)]->url(QStringLiteral("/doc/")).toString();
    }

    DocUploadSettings settings()
    {
        DocUploadSettings settings;
        settings.baseUrls = {baseUrl(0), baseUrl(1), baseUrl(2)};
        // Only a pointer is handed over; tests read the same registry to see whether the lease was
        // closed.
        settings.activityRegistry = &registry;
        return settings;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // A short write counts as a failure too. qFatal ends the whole run, since no test could
        // say anything without its file.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a test file");
        return path;
    }

    int uploadsTo(int index) { return int(server(index).requestsTo("POST", kDocUploadPath).size()); }
    int resolvesTo(int index) { return int(server(index).requestsTo("GET", kDocResolvePath).size()); }

    // The address of a port nothing listens on: connecting is refused.
    static QString refusingBaseUrl()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot find a free port");
        // Read before closing, because a server that no longer listens reports port 0.
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1/doc/").arg(port);
    }
};

} // namespace vandrel::testing
