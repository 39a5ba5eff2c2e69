/*
 * Sets up everything a video upload needs on loopback: building VodUploadRig starts the servers,
 * writes a clip into a temporary directory and installs replies that let an upload succeed. A
 * request from the client goes through RecordingVodTransport, which logs it, and then through the
 * Qt transport, whose address map picks a local port by host name. One FakeClock drives the
 * servers and both of the client's time sources, so a test changes timing by moving it. Tests
 * replace single replies after construction, then await upload() or hand its task to
 * VodRunningUpload::start and read the outcome later.
 */
#pragma once

// The loopback services of a video upload and a client wired to them: the signature service,
// the VOD API and the object storage are three real HTTP servers that the client reaches
// through its transport's address map, on a fake clock.

#include "fake_clock.h"
#include "fake_http_server.h"
#include "scoped_im_url_allow_lists.h"
#include "scoped_vod_service_settings.h"
#include "test_wait.h"

#include "base/activity/activity_registry.h"
#include "net/upload/vod_upload_client.h"

#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

namespace vandrel::testing {

// Passes every request to the real transport and notes when each began and ended.
class RecordingVodTransport final : public VodHttpTransport {
public:
    struct Call {
        QString kind; // "get", "post" or "put"
        qint64 startedMs = 0;
        bool ended = false;
    };

    explicit RecordingVodTransport(std::shared_ptr<VodHttpTransport> inner)
        : m_inner(std::move(inner))
    {
    }

    // finish() finds its entry by index, so a test must not remove entries while a call is still
    // running.
    QList<Call> calls;
    // Runs after a call ended, with its kind (a test moves the upload's clock here).
    std::function<void(const QString&)> afterCall;

    QCoro::Task<VodControlReply> get(QString url, VodAbortHook hook) override
    {
        return recorded<VodControlReply>(QStringLiteral("get"),
                                         m_inner->get(std::move(url), std::move(hook)));
    }
    QCoro::Task<VodControlReply> postJson(QString url, QByteArray json, VodAbortHook hook) override
    {
        return recorded<VodControlReply>(QStringLiteral("post"),
                                         m_inner->postJson(std::move(url), std::move(json), std::move(hook)));
    }
    QCoro::Task<int> putStream(VodPutRequest request, VodAbortHook hook) override
    {
        return recorded<int>(QStringLiteral("put"), m_inner->putStream(std::move(request), std::move(hook)));
    }

    int endedCalls() const
    {
        return int(std::count_if(calls.begin(), calls.end(), [](const Call& call) { return call.ended; }));
    }

private:
    template <typename T> QCoro::Task<T> recorded(QString kind, QCoro::Task<T> inner)
    {
        // The size before the append is the new entry's index: with two entries logged, the next
        // is 2. An index is passed on, not a reference, because a later append may move the list's
        // storage while this call is suspended.
        const qsizetype index = calls.size();
        calls.append(Call{kind, Clock::instance().nowMs(), false});
        return finish<T>(this, index, std::move(inner));
    }
    // Keeps a raw pointer to the transport across the await, so the transport must outlive its
    // running calls.
    template <typename T>
    static QCoro::Task<T> finish(RecordingVodTransport* self, qsizetype index, QCoro::Task<T> inner)
    {
        // An exception is held back until the entry is marked and the hook has run, so failed and
        // aborted calls are logged as ended too.
        std::exception_ptr error;
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(inner));
        } catch (...) {
            error = std::current_exception();
        }
        // Set before the hook, so endedCalls() already counts this call inside afterCall. The hook
        // in turn runs before the client gets the outcome, so a clock moved there has moved by the
        // time the client resumes.
        self->calls[index].ended = true;
        if (self->afterCall)
            self->afterCall(self->calls[index].kind);
        if (error)
            std::rethrow_exception(error);
        co_return std::move(*value);
    }

    std::shared_ptr<VodHttpTransport> m_inner;
};

struct VodUploadRig {
    // Members are destroyed in reverse order, so the client goes before the transport, cache and
    // registry it was given, and the clock goes last. The lambdas made in the constructor capture
    // this, so a rig must stay where it was built.
    FakeClock clock;
    ScopedClock scopedClock{clock};
    ScopedVodServiceSettings settings{ScopedVodServiceSettings::sample()};
    ScopedImUrlAllowLists allowLists{ScopedImUrlAllowLists::sample()};
    FakeHttpServer signServer;
    FakeHttpServer apiServer;
    FakeHttpServer cosServer;
    // A port where nothing listens: a connection to it is refused.
    quint16 refusedPort = 0;
    // Read each time the address map runs, so a test can redirect a host after construction; a
    // host missing here goes to refusedPort.
    QHash<QString, quint16> portOfHost;
    ActivityRegistry registry;
    VodSignCache signCache;
    // Added to the elapsed time only. With the clock at 1000 and an offset of 5000 the client
    // reads 6000 elapsed milliseconds, but still 1 wall second.
    qint64 elapsedOffsetMs = 0;
    std::shared_ptr<RecordingVodTransport> transport;
    std::unique_ptr<VodUploadClient> client;
    QTemporaryDir dir;
    QString videoPath;
    QByteArray video;

    // The same id is written out in commitReply(); change both together.
    static constexpr const char* kFileId = "5285890800000000001";

    VodUploadRig()
    {
        // Port 0 lets the system choose a free port. The number has to be read before close(),
        // since a server that is not listening reports port 0.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        refusedPort = closed.serverPort();
        closed.close();

        portOfHost.insert(QStringLiteral("sign.vod-maker.test"), signServer.port());
        portOfHost.insert(QStringLiteral("vod-api.vod-maker.test"), apiServer.port());
        // This host is put together from the storageBucket, storageAppId and storageRegionV5 that
        // applyReply() returns, so they have to change together.
        portOfHost.insert(QStringLiteral("b0a1c-1250000000.cos.ap-guangzhou.cos-store.test"),
                          cosServer.port());
        for (FakeHttpServer* server : {&signServer, &apiServer, &cosServer})
            server->useClock(clock);

        const VodUploadTimeouts timeouts;
        auto real = std::make_shared<QtVodHttpTransport>(timeouts, [this](const QUrl& url) {
            QUrl local(url);
            // Only scheme, host and port are replaced, so the path and query reach the server as
            // the client wrote them.
            local.setScheme(QStringLiteral("http"));
            local.setHost(QStringLiteral("127.0.0.1"));
            local.setPort(portOfHost.value(url.host(), refusedPort));
            return local;
        });
        transport = std::make_shared<RecordingVodTransport>(real);
        client = std::make_unique<VodUploadClient>(
            registry, signCache, transport, timeouts,
            VodUploadClient::TimeSources{.elapsedMs = [this] { return clock.nowMs() + elapsedOffsetMs; },
                                         .wallSeconds = [this] { return clock.nowMs() / 1000; }});

        video = QByteArray(300 * 1024, 'v');
        // Breaks up the run of equal bytes so that misplaced data shows in a comparison: byte 997,
        // for instance, becomes 997 % 251 = 244.
        for (qsizetype i = 0; i < video.size(); i += 997)
            video[i] = char(i % 251);
        videoPath = dir.filePath(QStringLiteral("clip.mp4"));
        writeVideo(video);
        serveEverythingWell();
    }

    // Leaves the video member alone, and upload() declares video.size(), so writing bytes of
    // another length makes the declared size differ from the file's.
    void writeVideo(const QByteArray& bytes) const
    {
        QFile file(videoPath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }

    // The expiry is in seconds on the fake clock: at 10000 ms the default gives expireTime=86410.
    // A negative expiresIn gives a signature that has already expired, and another tag gives a
    // different signature with the same expiry.
    QString signature(qint64 expiresIn = 86400, char tag = 's') const
    {
        const QByteArray query =
            "secretId=AKID&expireTime=" + QByteArray::number(clock.nowMs() / 1000 + expiresIn);
        return QString::fromLatin1((QByteArray(20, tag) + query).toBase64());
    }

    static FakeHttpServer::Reply signReply(const QString& signature)
    {
        Json body = Json::parse(R"({"code":0,"data":{}})");
        body["data"]["sign"] = signature.toStdString();
        return FakeHttpServer::Reply::json(200, body);
    }

    static FakeHttpServer::Reply applyReply()
    {
        return FakeHttpServer::Reply::json(200, R"({"code":0,"data":{
            "video":{"storagePath":"/vod/视频 1/f0.mp4"},"storageAppId":"1250000000","storageBucket":"b0a1c",
            "storageRegionV5":"ap-guangzhou","vodSessionKey":"sess-key-1",
            "tempCertificate":{"secretId":"AKIDtemp","secretKey":"SKtemp","token":"TOKtemp"}}})");
    }

    static FakeHttpServer::Reply commitReply()
    {
        return FakeHttpServer::Reply::json(
            200,
            R"({"code":0,"data":{"fileId":"5285890800000000001","video":{"url":"http://v.vod.example-cdn.test/f0.mp4"}}})");
    }

    void serveEverythingWell()
    {
        // The signature is made once, here, so its expiry stays put while the clock moves on.
        signServer.setFallback("GET", QStringLiteral("/api.do"), signReply(signature()));
        apiServer.setHandler([](const FakeHttpServer::Request& request) {
            if (request.queryValue(QStringLiteral("Action")) == QLatin1String("CommitUploadUGC"))
                return commitReply();
            // Any action other than the commit gets this reply, even a request with no Action at
            // all.
            return applyReply();
        });
        cosServer.setFallback("PUT", QStringLiteral("/vod/视频 1/f0.mp4"), FakeHttpServer::Reply::empty(200));
    }

    QList<FakeHttpServer::Request> applies() const
    {
        return requestsWithAction(QStringLiteral("ApplyUploadUGC"));
    }
    QList<FakeHttpServer::Request> commits() const
    {
        return requestsWithAction(QStringLiteral("CommitUploadUGC"));
    }
    QList<FakeHttpServer::Request> requestsWithAction(const QString& action) const
    {
        QList<FakeHttpServer::Request> found;
        for (const FakeHttpServer::Request& request : apiServer.requests()) {
            if (request.queryValue(QStringLiteral("Action")) == action)
                found.append(request);
        }
        return found;
    }

    QCoro::Task<ImFileUploadResult> upload(std::optional<ImUploadCancelToken> token = {},
                                           VodUploadClient::Progress progress = {})
    {
        return client->upload(videoPath, QStringLiteral("我的 clip.mp4"), QStringLiteral("video/mp4"),
                              video.size(), std::move(progress), std::move(token));
    }
};

// The end of an upload that a test lets run while it moves the clock.
struct VodRunningUpload {
    // Set last, once the outcome is stored, so a test can wait for it and then read the fields
    // below, of which at most one is filled.
    bool done = false;
    std::optional<ImFileUploadResult> result;
    std::optional<VodUploadException> failure;
    QString otherFailure;

    // The shared pointer is taken by value, so the coroutine keeps the object alive even if the
    // test lets go of its own.
    static QCoro::Task<> run(QCoro::Task<ImFileUploadResult> task, std::shared_ptr<VodRunningUpload> into)
    {
        try {
            into->result = co_await std::move(task);
        } catch (const VodUploadException& error) {
            into->failure = error;
        } catch (const std::exception& error) {
            into->otherFailure = QString::fromUtf8(error.what());
        }
        into->done = true;
    }

    static std::shared_ptr<VodRunningUpload> start(QCoro::Task<ImFileUploadResult> task)
    {
        auto running = std::make_shared<VodRunningUpload>();
        // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
        // after its Task object is gone.
        run(std::move(task), running);
        return running;
    }
};

} // namespace vandrel::testing
