/*
 * Turns one call of a chosen client into a task that yields a short text, so that different
 * exception types can be compared as strings. runHttpClientRow picks a small coroutine by row and
 * gives it the server's address and, where needed, a file, the registry or TLS settings from the
 * kit. That coroutine returns normally only when its call has succeeded, reading streamed bodies
 * to the end; describeHttpClientCall awaits it and passes a thrown exception to
 * describeHttpClientFailure. The server and the kit have to outlive the task, and a new client
 * needs an enumerator, a coroutine and a case.
 */
#pragma once

// Every HTTP client of the application, started against one loopback server: the rows of the
// tables that hold each client to the transport's limits. A row runs one call of one client to
// its end and describes how it ended, so one table can compare them all.

#include "fake_https_server.h"
#include "scoped_im_url_allow_lists.h"
#include "test_wait.h"

#include "base/activity/activity_registry.h"
#include "net/artifact/io_artifact_content_transport.h"
#include "net/artifact/io_artifact_upload_byte_transport.h"
#include "net/assistant/assistant_doc_transport.h"
#include "net/customer/customer_user_center_client.h"
#include "net/dovetta/dovetta_ai_transport.h"
#include "net/dovetta/dovetta_sim_api.h"
#include "net/filecache/im_file_http_client.h"
#include "net/http/confc_form_post.h"
#include "net/identity/quorlin_identity_api.h"
#include "net/im/im_http_transport.h"
#include "net/pellum/pellum_ai_transport.h"
#include "net/pellum/pellum_confc_api.h"
#include "net/signin/crm_sign_in_client.h"
#include "net/upload/doc_upload_client.h"
#include "net/upload/vod_http_transport.h"
#include "records/assistant/assistant_doc_file.h"
#include "records/customer/customer_records.h"
#include "records/im/doc_upload_records.h"
#include "records/im/im_errors.h"
#include "records/provider/pellum_confc_reply.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroSignal>

#include <chrono>
#include <exception>
#include <memory>

namespace vandrel::testing {

// Several rows may use one client: imCommand and imRead are the same function called with POST and
// GET, and vodSign and vodApply differ in the same way.
enum class HttpClientRow {
    crmSendCode,
    crmSignIn,
    identityMe,
    identityTokenExchange,
    confcForm,
    pellumSendCode,
    userCentreSendCode,
    dovettaSignIn,
    dovettaQuestion,
    dovettaConversations,
    dovettaEventStream,
    imCommand,
    imRead,
    imPutBytes,
    imFileDownload,
    imFileInMemory,
    vodSign,
    vodApply,
    vodPut,
    docUpload,
    docResolve,
    assistantDocDownload,
    artifactDownload,
    artifactUpload,
    pellumQuestion,
    pellumHistory,
};

// What a row needs besides its server: files to send, and the registry a document upload holds
// its lease in.
struct HttpClientRowKit {
    // The directory and its files are removed with the kit, so the kit has to live until an upload
    // that reads from it has ended.
    QTemporaryDir dir;
    // Handed to the document client as a raw pointer, which is a second reason for the kit to
    // outlive the task.
    ActivityRegistry registry;
    // Used by the two rows that httpClientRowNeedsTls names; the other rows ignore it.
    std::optional<QSslConfiguration> tls;

    QString file(const QByteArray& bytes) const
    {
        // The name is fixed, so a second call on the same kit overwrites the bytes of the first.
        // One kit should serve one upload at a time.
        const QString path = dir.filePath(QStringLiteral("body.bin"));
        QFile out(path);
        // A short write counts as a failure as well as a file that will not open. The process
        // stops here, because a helper outside a test function cannot end the test by returning.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write a test file");
        return path;
    }
};

// How a call ended, in a few words: "ok", or the failure's type and what it says of itself.
inline QString describeHttpClientFailure(const std::exception_ptr& error)
{
    // Rethrowing lets the handlers pick the text by type. They are tried from top to bottom, so
    // std::exception has to stay last, and a handler for a new type derived from it belongs above
    // it. Something thrown that is not a std::exception leaves this function.
    try {
        std::rethrow_exception(error);
    } catch (const CrmSignInException& e) {
        return QStringLiteral("CrmSignInException(%1)").arg(e.statusCode());
    } catch (const IdentityApiException& e) {
        return QStringLiteral("IdentityApiException(") + identityApiErrorKindName(e.kind()) + u')';
    } catch (const PellumConfcException& e) {
        return e.toString();
    } catch (const CustomerApiException& e) {
        return e.toString();
    } catch (const DovettaSimException& e) {
        return QStringLiteral("DovettaSimException(") + toString(e.kind()) + u')';
    } catch (const DovettaTransportException& e) {
        return e.kind() == DovettaTransportException::Kind::timeout
                   ? QStringLiteral("DovettaTransport(timeout)")
                   : QStringLiteral("DovettaTransport(failed)");
    } catch (const ImTransportException& e) {
        return QStringLiteral("ImTransport(") + e.failureName() + u')';
    } catch (const ImFileTransferError& e) {
        return QStringLiteral("ImFileTransfer(") + e.reason() + u')';
    } catch (const VodTransportTimeout&) {
        return QStringLiteral("VodTransportTimeout");
    } catch (const VodRequestNotEstablished&) {
        return QStringLiteral("VodRequestNotEstablished");
    } catch (const DocUploadException& e) {
        return QStringLiteral("DocUpload(") + e.code() + u')';
    } catch (const AssistantDocTransportError& e) {
        return e.kind() == AssistantDocTransportError::Kind::offline ? QStringLiteral("AssistantDoc(offline)")
                                                                     : QStringLiteral("AssistantDoc(other)");
    } catch (const ArtifactContentIoError&) {
        return QStringLiteral("ArtifactContentIoError");
    } catch (const ArtifactAccessException& e) {
        // The text tells whether a retry is allowed, so two failures of one kind that differ in
        // this are not taken for equal.
        return QStringLiteral("ArtifactAccess(") + artifactEnumNameText(e.kind())
               + (e.retriable() ? QStringLiteral(", retriable)") : QStringLiteral(", final)"));
    } catch (const PellumAiTransportException& e) {
        return e.failure() == PellumAiTransportFailure::timeout ? QStringLiteral("PellumAiTransport(timeout)")
                                                                : QStringLiteral("PellumAiTransport(other)");
    } catch (const std::exception& e) {
        // Catches types without a handler above and also the runtime errors thrown in this header:
        // a form post without a reply reads "other: no whole reply".
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

namespace detail {

// Takes the call by value, so this frame owns it until it has ended. The failure is passed on as
// an exception_ptr, which keeps its real type for the handlers.
inline QCoro::Task<QString> describeHttpClientCall(QCoro::Task<> call)
{
    try {
        co_await std::move(call);
    } catch (...) {
        co_return describeHttpClientFailure(std::current_exception());
    }
    co_return QStringLiteral("ok");
}

// These coroutines take the address by value and keep the client as a local. Both then live in the
// coroutine frame across each suspension, where a reference to a caller's temporary would dangle.
inline QCoro::Task<> crmSendCodeCall(QUrl base)
{
    const CrmSignInClient client(base.toString(QUrl::RemovePath));
    co_await client.sendCaptcha(QStringLiteral("13800000000"));
}

inline QCoro::Task<> crmSignInCall(QUrl base)
{
    const CrmSignInClient client(base.toString(QUrl::RemovePath));
    co_await client.login(QStringLiteral("13800000000"), QStringLiteral("123456"));
}

inline QCoro::Task<> identityMeCall(QUrl base)
{
    // Resolving against /svc/ gives /svc/api.do. The trailing slash of the base matters: from /svc
    // the last segment would be replaced and the result would be /api.do.
    const QuorlinIdentityApi api(QStringLiteral("sess-1"),
                                 base.resolved(QUrl(QStringLiteral("api.do"))).toString());
    co_await api.me();
}

inline QCoro::Task<> identityTokenCall(QUrl base)
{
    const QuorlinIdentityApi api(QStringLiteral("sess-1"),
                                 base.resolved(QUrl(QStringLiteral("api.do"))).toString());
    co_await api.tokenExchange(QStringLiteral("room-service"),
                               {QStringLiteral("im.read"), QStringLiteral("im.write")});
}

inline QCoro::Task<> confcFormCall(QUrl base)
{
    const std::optional<ConfcFormReply> reply =
        co_await postConfcForm(confcApiAddress(base.toString()),
                               {{QStringLiteral("apiKey"), QStringLiteral("k")}}, QStringLiteral("test"));
    // This client reports a failure as an empty optional and not as an exception. Without the
    // throw, such a row would be described as "ok".
    if (!reply)
        throw std::runtime_error("no whole reply");
}

inline QCoro::Task<> pellumSendCodeCall(QUrl base)
{
    const PellumConfcApi api(base.toString());
    co_await api.sendCaptcha(QStringLiteral("13800000000"));
}

inline QCoro::Task<> userCentreSendCodeCall(QUrl base)
{
    const CustomerUserCenterClient client(base.toString());
    co_await client.sendCaptcha(QStringLiteral("13800000000"));
}

inline QCoro::Task<> dovettaSignInCall(QUrl base)
{
    const DovettaSimApi api(base.toString(QUrl::RemovePath), QStringLiteral("https://erp.example.com"));
    co_await api.login(QStringLiteral("shop-1"), QStringLiteral("secret"));
}

inline QCoro::Task<> dovettaQuestionCall(QUrl base)
{
    IoDovettaAssistantTransport transport;
    co_await transport.postJson(base, QByteArray(R"({"text":"今天卖了多少？"})"));
}

inline QCoro::Task<> dovettaConversationsCall(QUrl base)
{
    IoDovettaAssistantTransport transport;
    co_await transport.getJson(base);
}

inline QCoro::Task<> dovettaEventStreamCall(QUrl base)
{
    IoDovettaAssistantTransport transport;
    // The task for opening the stream ends before the events have been read, so the call goes on
    // until the body reports its end.
    const DovettaStreamResponse response = co_await transport.openStream(base);
    // Empty while the stream runs, then true if it broke off and false if it ended properly. The
    // slot shares ownership, so it does not refer to a local of this frame.
    auto failed = std::make_shared<std::optional<bool>>();
    QObject::connect(response.body.get(), &DovettaEventStream::ended, response.body.get(),
                     [failed](bool broken) { *failed = broken; });
    // Started only after the slot is connected, so an end reported at once is not missed.
    response.body->start();
    // The flag is tested before each wait. If the end came during start, waiting for another
    // signal would never finish.
    while (!*failed)
        co_await qCoro(response.body.get(), &DovettaEventStream::ended);
    // The first star goes through the shared pointer and the second through the optional, which is
    // set once the loop has ended.
    if (**failed)
        throw std::runtime_error("event stream broke off");
}

inline QCoro::Task<> imCall(QUrl base, QByteArray method)
{
    ImNetworkTransport transport;
    // A read is sent with no body at all, which is not the same as an empty one; the POST row
    // sends a small JSON object.
    const std::optional<QByteArray> body =
        method == "GET" ? std::nullopt : std::optional<QByteArray>(QByteArray(R"({"room_id":"r1"})"));
    co_await transport.send(method, base, {{"Content-Type", "application/json"}}, body,
                            std::chrono::seconds(15));
}

inline QCoro::Task<> imPutBytesCall(QUrl base)
{
    ImNetworkTransport transport;
    auto body = std::make_shared<QBuffer>();
    // The 4096 bytes have to agree with the length passed to putBytes below. The buffer must also
    // be open for reading before it is handed over.
    body->setData(QByteArray(4096, 'v'));
    body->open(QIODevice::ReadOnly);
    co_await transport.putBytes(base, {}, body, 4096, std::chrono::seconds(15));
}

inline QCoro::Task<> imFileDownloadCall(QUrl base)
{
    std::unique_ptr<ImFileHttpResponse> response = co_await ImFileHttpClient::get(base, false);
    // The first await gives only the response, so the loop reads the body to its end. A failure in
    // the middle of the body then surfaces here instead of being missed.
    while (co_await response->nextChunk()) {
    }
}

// A room's picture or an avatar photo: a small file read whole, from an allowed https address.
inline QCoro::Task<> imFileInMemoryCall(QUrl base, std::optional<QSslConfiguration> tls)
{
    // Lets the loopback host pass the address check. The guard is a local of the coroutine, so the
    // list stays in force across the whole download and not just while it starts.
    const ScopedImUrlAllowLists allowed(ImUrlAllowLists({base.host()}, QString()));
    co_await downloadImFileInMemory(ImFileHttpClient::getter({.tls = tls, .redirectAllowed = {}}),
                                    base.toString(), 8 * 1024 * 1024);
}

inline QCoro::Task<> vodControlCall(QUrl base, bool post)
{
    // One function covers both control calls, as they share a transport and differ only in method
    // and body.
    QtVodHttpTransport transport;
    if (post)
        co_await transport.postJson(base.toString(), QByteArray(R"({"a":1})"), {});
    else
        co_await transport.get(base.toString(), {});
}

inline QCoro::Task<> vodPutCall(QUrl base, QString path)
{
    QtVodHttpTransport transport;
    // The body comes from a factory and is not passed ready-made, so the transport opens the file
    // when it asks for it. The lambda copies the path and does not depend on this frame.
    VodPutRequest request{.url = base.toString(),
                          .contentType = QStringLiteral("video/mp4"),
                          .bytes = 4096,
                          .authorization = QStringLiteral("q-sign"),
                          .securityToken = QStringLiteral("t"),
                          .openBody =
                              [path] {
                                  // The declared size has to equal the file that runHttpClientRow
                                  // writes for this row, which is also 4096 bytes.
                                  auto body = std::make_unique<VodPutBody>(path, 4096, nullptr, std::nullopt);
                                  // A file that will not open gives a null pointer, so the
                                  // transport learns of it from the return value and not from an
                                  // exception.
                                  if (!body->openBody())
                                      return std::unique_ptr<VodPutBody>();
                                  return body;
                              },
                          .cancelToken = std::nullopt};
    co_await transport.putStream(std::move(request), {});
}

inline QCoro::Task<> docUploadCall(QUrl base, QString path, ActivityRegistry* registry)
{
    DocUploadSettings settings;
    // The loopback server is the only base address in the list, so there is no other address to
    // turn to after a failure.
    settings.baseUrls = {base.toString()};
    settings.activityRegistry = registry;
    const DocUploadClient client(settings);
    co_await client.upload(path, QStringLiteral("报表.pdf"), QStringLiteral("application/pdf"));
}

inline QCoro::Task<> docResolveCall(QUrl base, ActivityRegistry* registry)
{
    DocUploadSettings settings;
    settings.baseUrls = {base.toString()};
    settings.activityRegistry = registry;
    const DocUploadClient client(settings);
    co_await client.resolveUrl(QStringLiteral("doc-1"));
}

inline QCoro::Task<> assistantDocDownloadCall(QUrl base)
{
    IoAssistantDocTransport transport;
    const std::unique_ptr<AssistantDocResponse> response =
        co_await transport.get(base, std::make_shared<AssistantDocAbortSignal>());
    // An unfinished body is no success, so the call counts as done only when no further chunk
    // comes.
    while (co_await response->nextChunk()) {
    }
}

inline QCoro::Task<> artifactDownloadCall(QUrl base)
{
    IoArtifactContentTransport transport;
    const std::unique_ptr<ArtifactContentResponse> response =
        co_await transport.get(ResolvedArtifactAccess{.accessUrl = base}, std::nullopt, nullptr);
    while (co_await response->nextChunk()) {
    }
}

inline QCoro::Task<> artifactUploadCall(QUrl base, std::optional<QSslConfiguration> tls)
{
    IoArtifactUploadByteTransport transport(tls);
    // The size, the allowed maximum and the SHA-256 below are all derived from this array, so
    // changing its length or contents keeps the request consistent. The maximum equals the size,
    // which puts the upload exactly at its bound.
    const QByteArray content(4096, 'a');
    auto stream = std::make_shared<QBuffer>();
    stream->setData(content);
    stream->open(QIODevice::ReadOnly);
    co_await transport.put(ArtifactUploadBytesRequest{
        .stream = stream,
        .cancellation = std::make_shared<ArtifactCancellationSignal>(),
        .size = content.size(),
        .contentType = QStringLiteral("text/csv"),
        .onProgress = {},
        .prepared = ArtifactUploadPrepareResponseV1{.uploadSessionId = QStringLiteral("us_1"),
                                                    .writeUrl = base,
                                                    .expiresAt = {},
                                                    .maxBytes = content.size()},
        .sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()),
    });
}

inline QCoro::Task<> pellumQuestionCall(QUrl base)
{
    IoPellumAiTransport transport;
    const PellumAiTransportResponse response = co_await transport.postJson(base, Json{{"question", "今天"}});
    // The answer arrives in pieces, and the row ends with the last of them, so an interruption
    // between two pieces is part of what it describes.
    while (co_await response.body->nextPiece()) {
    }
}

inline QCoro::Task<> pellumHistoryCall(QUrl base) { co_await ioPellumAiV3Get(base); }

} // namespace detail

// Starts the row's call against `server`; the task gives "ok" or the failure's description.
inline QCoro::Task<QString> runHttpClientRow(HttpClientRow row, const FakeHttpServer& server,
                                             HttpClientRowKit& kit)
{
    using namespace detail;
    // The trailing slash is needed by the identity calls, which resolve a relative name against
    // this address.
    const QUrl url = server.url(QStringLiteral("/svc/"));
    // There is no default case, so a compiler that checks switches over enums can point out a row
    // without one.
    switch (row) {
    case HttpClientRow::crmSendCode:
        return describeHttpClientCall(crmSendCodeCall(url));
    case HttpClientRow::crmSignIn:
        return describeHttpClientCall(crmSignInCall(url));
    case HttpClientRow::identityMe:
        return describeHttpClientCall(identityMeCall(url));
    case HttpClientRow::identityTokenExchange:
        return describeHttpClientCall(identityTokenCall(url));
    case HttpClientRow::confcForm:
        return describeHttpClientCall(confcFormCall(url));
    case HttpClientRow::pellumSendCode:
        return describeHttpClientCall(pellumSendCodeCall(url));
    case HttpClientRow::userCentreSendCode:
        return describeHttpClientCall(userCentreSendCodeCall(url));
    case HttpClientRow::dovettaSignIn:
        return describeHttpClientCall(dovettaSignInCall(url));
    case HttpClientRow::dovettaQuestion:
        return describeHttpClientCall(dovettaQuestionCall(url));
    case HttpClientRow::dovettaConversations:
        return describeHttpClientCall(dovettaConversationsCall(url));
    case HttpClientRow::dovettaEventStream:
        return describeHttpClientCall(dovettaEventStreamCall(url));
    case HttpClientRow::imCommand:
        return describeHttpClientCall(imCall(url, "POST"));
    case HttpClientRow::imRead:
        return describeHttpClientCall(imCall(url, "GET"));
    case HttpClientRow::imPutBytes:
        return describeHttpClientCall(imPutBytesCall(url));
    case HttpClientRow::imFileDownload:
        return describeHttpClientCall(imFileDownloadCall(url));
    case HttpClientRow::imFileInMemory:
        return describeHttpClientCall(imFileInMemoryCall(url, kit.tls));
    case HttpClientRow::vodSign:
        return describeHttpClientCall(vodControlCall(url, false));
    case HttpClientRow::vodApply:
        return describeHttpClientCall(vodControlCall(url, true));
    case HttpClientRow::vodPut:
        // The file is written before the coroutine is called, so it is complete when the transport
        // first opens it.
        return describeHttpClientCall(vodPutCall(url, kit.file(QByteArray(4096, 'v'))));
    case HttpClientRow::docUpload:
        return describeHttpClientCall(docUploadCall(url, kit.file(QByteArray(4096, 'd')), &kit.registry));
    case HttpClientRow::docResolve:
        return describeHttpClientCall(docResolveCall(url, &kit.registry));
    case HttpClientRow::assistantDocDownload:
        return describeHttpClientCall(assistantDocDownloadCall(url));
    case HttpClientRow::artifactDownload:
        return describeHttpClientCall(artifactDownloadCall(url));
    case HttpClientRow::artifactUpload:
        return describeHttpClientCall(artifactUploadCall(url, kit.tls));
    case HttpClientRow::pellumQuestion:
        return describeHttpClientCall(pellumQuestionCall(url));
    case HttpClientRow::pellumHistory:
        return describeHttpClientCall(pellumHistoryCall(url));
    }
    // Reached only with a value outside the enumerators, for instance after a cast from int; the
    // function still has to return a task.
    return describeHttpClientCall(detail::pellumHistoryCall(url));
}

// Rows that need an https address.
inline bool httpClientRowNeedsTls(HttpClientRow row)
{
    // Has to agree with runHttpClientRow, where these two rows are the ones that receive the kit's
    // TLS settings. A table can use it to choose the server before it starts the call.
    return row == HttpClientRow::artifactUpload || row == HttpClientRow::imFileInMemory;
}

} // namespace vandrel::testing

// Lets a row be a typed test data column. The macro stands outside the namespace and therefore
// uses the qualified name.
Q_DECLARE_METATYPE(vandrel::testing::HttpClientRow)
