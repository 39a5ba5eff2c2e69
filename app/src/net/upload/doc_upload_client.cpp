/*
 * Uploads a document in a chain of coroutines: check the file, hash it, post the form, read the
 * service's envelope, then ask for the download address. The length measured at the start governs
 * the hash, the body and the declared size alike. Both network steps walk the base addresses in
 * order, but by different rules: the upload stops as soon as the outcome is unknown or refused,
 * while the address lookup moves on after any failed answer. Settings travel by value into each
 * coroutine, so running work does not depend on the client object.
 */
#include "net/upload/doc_upload_client.h"

#include "base/activity/activity_registry.h"
#include "base/clock.h"
#include "base/log/log.h"
#include "base/standin_ports.h"
#include "net/http/network_reply.h"
#include "net/upload/doc_upload_body.h"
#include "records/im/attachment_rules.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QUrl>

#include <coroutine>

namespace vandrel {

namespace {

const QString kDocClientLogTag = QStringLiteral("doc-upload");
constexpr qint64 kDocDigestChunkBytes = 512 * 1024;

namespace codes = doc_upload_code;
namespace stages = doc_upload_stage;

// Lets the event loop run between digest chunks, so a cancel can land and the window stays
// responsive while a large file is hashed. A posted call, not a timer: no time passes.
struct DocDigestYield {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // The coroutine goes on in the thread of the application object, once the events queued
        // before this call have been handled.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

bool isDocCancelled(const std::optional<ImUploadCancelToken>& token) { return token && token->isCancelled(); }

DocUploadException docUploadFailure(const QString& code, std::optional<int> status = std::nullopt)
{
    return DocUploadException(
        DocUploadException::Details{.code = code, .stage = stages::kUpload, .httpStatus = status});
}

// Every failed lookup shares one code; the status and the service's own codes tell the cases
// apart, and the latter are filled in only when an envelope is passed.
DocUploadException docResolveFailure(std::optional<int> status = std::nullopt,
                                     const std::optional<DocServiceEnvelope>& envelope = std::nullopt)
{
    DocUploadException::Details details{
        .code = codes::kResolveFailed, .stage = stages::kResolve, .httpStatus = status};
    if (envelope) {
        details.serviceCode = envelope->serviceCode;
        details.serviceMessageId = envelope->serviceMessageId;
    }
    return DocUploadException(std::move(details));
}

// Microseconds since the epoch in lower-case hexadecimal, on the application clock.
QString docMicrosHex() { return QString::number(Clock::instance().nowMs() * 1000, 16); }

bool isDocSuccessStatus(int status) { return status >= 200 && status <= 299; }

// The lower-case hexadecimal MD5 of the file's first `length` bytes, read as a stream; none
// when the file ended early.
QCoro::Task<std::optional<QString>> digestDocFile(QString path, qint64 length,
                                                  std::optional<ImUploadCancelToken> cancelToken)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UploadTransferError(UploadTransferError::Kind::fileRead,
                                  QStringLiteral("the file could not be opened"));
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk;
    qint64 remaining = length;
    while (remaining > 0) {
        // Sizing the chunk by what is left keeps the hash to the measured length even if the file
        // has grown. A length of 1200000 is read as 524288, 524288 and 151424 bytes when each read
        // is filled.
        chunk.resize(qsizetype(std::min(remaining, kDocDigestChunkBytes)));
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            throw UploadTransferError(UploadTransferError::Kind::fileRead,
                                      QStringLiteral("the file could not be read"));
        // End of file before the measured length means the file shrank; the caller turns the
        // missing digest into its own failure code.
        if (read == 0)
            co_return std::nullopt;
        // A read may return less than the chunk holds, so only the bytes really read are hashed
        // and counted.
        hash.addData(QByteArrayView(chunk.constData(), read));
        remaining -= read;
        if (isDocCancelled(cancelToken))
            throw DocUploadException::local(codes::kCancelled);
        // There is no yield after the last chunk, so a file of up to 512 KiB that is read in one
        // go is hashed without giving up the thread.
        if (remaining > 0)
            co_await DocDigestYield{};
    }
    co_return QString::fromLatin1(hash.result().toHex());
}

// Posts the form to the base addresses in order until one answers 2xx, and hands back that
// answer's status and body.
QCoro::Task<UploadHttpExchange::Result> postDocForm(DocUploadSettings settings, DocUploadForm form,
                                                    QString filePath, qint64 fileLength,
                                                    ImUploadProgressCallback onProgress,
                                                    std::optional<ImUploadCancelToken> cancelToken)
{
    // Holds the latest failure that allowed another try. It is thrown only when the addresses run
    // out: unreachable, then 503, then 503 ends as unreachable with status 503, whereas a 404 from
    // the third address is thrown at once as rejected.
    std::optional<DocUploadException> remembered;
    for (const QString& baseUrl : settings.baseUrls) {
        if (isDocCancelled(cancelToken))
            throw DocUploadException::local(codes::kCancelled);
        // Each address gets a fresh body that starts at offset 0, so progress starts over too. It
        // is a local of this coroutine and stays alive across the co_await, which the pointer
        // given to the exchange relies on.
        DocUploadBody body(form, filePath, fileLength, cancelToken, onProgress);
        if (!body.openBody())
            throw UploadTransferError(UploadTransferError::Kind::fileRead,
                                      QStringLiteral("the file could not be opened"));
        // The path is appended as plain text, so a base address has to end with a slash.
        QNetworkRequest request(QUrl(baseUrl + QStringLiteral("v3/upload.do?_cid=0")));
        // The header carries the bare boundary; the form puts two more dashes before it on each
        // delimiter line.
        request.setRawHeader("content-type", "multipart/form-data; boundary=" + form.boundary);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        UploadHttpExchange::Result result = co_await UploadHttpExchange::run(
            std::move(request), &body, {.connect = settings.shortTimeout, .total = settings.uploadTimeout},
            cancelToken, settings.tlsConfiguration);

        using Outcome = UploadHttpExchange::Outcome;
        // A continue in this switch goes to the next base address, while the break under "replied"
        // leads to the reply checks below. Unreachable is the one outcome without a reply that
        // permits another address.
        switch (result.outcome) {
        case Outcome::unreachable:
            Log::w(kDocClientLogTag, QStringLiteral("upload attempt unreachable: ") + result.failure);
            remembered = docUploadFailure(codes::kUnreachable);
            continue;
        case Outcome::timedOut:
        case Outcome::broken:
            // The service may hold the file now: never try it again anywhere.
            Log::w(kDocClientLogTag, QStringLiteral("upload outcome unknown: ") + result.failure);
            throw DocUploadException(DocUploadException::Details{
                .code = codes::kAmbiguous, .ambiguous = true, .stage = stages::kUpload});
        case Outcome::cancelled:
            throw DocUploadException::local(codes::kCancelled);
        // A local read problem ends the upload here, since the next address would be sent the same
        // file.
        case Outcome::bodyFailed:
            throw UploadTransferError(UploadTransferError::Kind::fileRead,
                                      QStringLiteral("the file could not be read to its length"));
        case Outcome::tlsFailed:
            throw UploadTransferError(UploadTransferError::Kind::tlsHandshake,
                                      QStringLiteral("the TLS handshake failed"));
        case Outcome::replied:
            break;
        }
        // This runs before the status is looked at, so a 503 whose body is not UTF-8 ends the
        // upload instead of moving on. An oversized body skips the check and is judged by its
        // status alone.
        if (!result.bodyTooLarge && !strictUtf8(result.body))
            throw UploadTransferError(UploadTransferError::Kind::replyEncoding,
                                      QStringLiteral("the reply is not UTF-8"));
        if (isDocSuccessStatus(result.status))
            co_return result;
        if (result.status >= 500) {
            Log::w(kDocClientLogTag, QStringLiteral("upload attempt failed status=%1").arg(result.status));
            remembered = docUploadFailure(codes::kUnreachable, result.status);
            continue;
        }
        // Whatever is neither 2xx nor at least 500 lands here, a redirect such as 302 included,
        // and no further address is tried.
        throw docUploadFailure(codes::kRejected, result.status);
    }
    if (remembered)
        throw *remembered;
    // Reached only when the list of base addresses is empty.
    throw DocUploadException::local(codes::kNotStarted);
}

// Asking for an address sends no file, so time-outs, refusals and unusable answers all lead on to
// the next base address, and the last failure is the one thrown.
QCoro::Task<QString> resolveDocUrl(DocUploadSettings settings, QString docId)
{
    std::optional<DocUploadException> remembered;
    // Encoding keeps the id inside its query parameter: "a&b" is sent as "a%26b" and cannot start
    // a second parameter.
    const QByteArray encodedId = QUrl::toPercentEncoding(docId);
    for (const QString& baseUrl : settings.baseUrls) {
        const QUrl url = QUrl::fromEncoded(baseUrl.toUtf8() + "v3/urls.do?_cid=0&id=" + encodedId);
        const UploadHttpExchange::Result result = co_await UploadHttpExchange::run(
            QNetworkRequest(url), nullptr, {.connect = settings.shortTimeout, .total = settings.shortTimeout},
            std::nullopt, settings.tlsConfiguration);
        if (result.outcome != UploadHttpExchange::Outcome::replied || !strictUtf8(result.body)) {
            Log::w(kDocClientLogTag, QStringLiteral("resolve attempt failed: ") + result.failure);
            remembered = docResolveFailure();
            continue;
        }
        const std::optional<DocServiceEnvelope> envelope =
            result.bodyTooLarge ? std::nullopt : DocServiceEnvelope::fromBody(result.body);
        if (isDocSuccessStatus(result.status) && envelope) {
            // The service answered but refused, so its own code and message id are kept in the
            // remembered failure.
            if (!envelope->successful) {
                Log::w(kDocClientLogTag, QStringLiteral("resolve refused status=%1").arg(result.status));
                remembered = docResolveFailure(result.status, envelope);
                continue;
            }
            if (std::optional<QString> chosen = chooseDocDownloadUrl(envelope->data))
                co_return *chosen;
            Log::w(kDocClientLogTag, QStringLiteral("resolve gave no allowed download address"));
        } else {
            Log::w(kDocClientLogTag, QStringLiteral("resolve attempt failed status=%1").arg(result.status));
        }
        // Shared by two cases: a reply that is no usable 2xx envelope, and a successful one
        // without an acceptable address.
        remembered = docResolveFailure(result.status);
    }
    if (remembered)
        throw *remembered;
    throw docResolveFailure();
}

QCoro::Task<DocUploadResult> uploadDocument(DocUploadSettings settings, QString filePath, QString fileName,
                                            QString mime, ImUploadProgressCallback onProgress,
                                            std::optional<ImUploadCancelToken> cancelToken)
{
    ActivityRegistry& registry =
        settings.activityRegistry ? *settings.activityRegistry : ActivityRegistry::instance();
    // The lease is a local of the coroutine, so a return and an exception both release it.
    ActivityLease lease = registry.acquire(ActivitySite::docUpload);

    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile())
        throw DocUploadException::local(codes::kMissingFile);
    // Measured once and reused for the hash and the body. If the file shrinks later, the digest
    // comes back empty or the body read fails, so a shorter file does not pass as complete.
    const qint64 length = info.size();
    if (length == 0)
        throw DocUploadException::local(codes::kEmpty);
    // A file of exactly the limit still passes.
    if (length > kImFileSizeLimit)
        throw DocUploadException::local(codes::kTooLarge);

    const std::optional<QString> md5 = co_await digestDocFile(filePath, length, cancelToken);
    if (!md5)
        throw DocUploadException::local(codes::kMd5Failed);

    const QString boundary = QStringLiteral("----lmdk") + docMicrosHex();
    const QString clientRequestId = QStringLiteral("lm-") + docMicrosHex();
    // Built after hashing because the digest is one of its fields, and built once so that each
    // address receives the same request id and boundary.
    const DocUploadForm form =
        DocUploadForm::build(boundary, *md5, settings.bizId, clientRequestId, fileName, mime);
    const UploadHttpExchange::Result reply =
        co_await postDocForm(settings, form, filePath, length, std::move(onProgress), cancelToken);

    const std::optional<DocServiceEnvelope> envelope =
        reply.bodyTooLarge ? std::nullopt : DocServiceEnvelope::fromBody(reply.body);
    // A 2xx status is not enough: a reply that is too large or holds no envelope gives no document
    // id to go on with.
    if (!envelope)
        throw docUploadFailure(codes::kMalformedResponse, reply.status);
    // A refusal can arrive under a 2xx status; the service's codes are passed along with it.
    if (!envelope->successful) {
        throw DocUploadException(DocUploadException::Details{.code = codes::kRejected,
                                                             .stage = stages::kUpload,
                                                             .httpStatus = reply.status,
                                                             .serviceCode = envelope->serviceCode,
                                                             .serviceMessageId = envelope->serviceMessageId});
    }
    const std::optional<QString> docId = docIdFromUploadData(envelope->data);
    if (!docId)
        throw docUploadFailure(codes::kMissingId, reply.status);

    // The service has already issued an id by now, so a failure from here on concerns the download
    // address and carries the resolve stage. The cancel token is not passed on, so a cancel does
    // not interrupt this step.
    QString url = co_await resolveDocUrl(settings, *docId);
    co_return DocUploadResult{.docId = *docId, .url = std::move(url)};
}

} // namespace

QStringList DocUploadSettings::buildBaseUrls()
{
    // Empty parts are dropped, so "a,,b" gives two addresses. An empty list makes an upload fail
    // as not started and a lookup fail as unresolved.
    return serviceSetting(QString::fromUtf8(VANDREL_DOC_SERVICE_BASE_URLS)).split(u',', Qt::SkipEmptyParts);
}

DocUploadClient::DocUploadClient(DocUploadSettings settings)
    : m_settings(std::move(settings))
{
}

QCoro::Task<DocUploadResult> DocUploadClient::upload(QString filePath, QString fileName, QString mime,
                                                     ImUploadProgressCallback onProgress,
                                                     std::optional<ImUploadCancelToken> cancelToken) const
{
    // The settings are copied into the coroutine's frame as a parameter, so the returned task can
    // outlive this client.
    return uploadDocument(m_settings, std::move(filePath), std::move(fileName), std::move(mime),
                          std::move(onProgress), std::move(cancelToken));
}

QCoro::Task<QString> DocUploadClient::resolveUrl(QString docId) const
{
    return resolveDocUrl(m_settings, std::move(docId));
}

} // namespace vandrel
