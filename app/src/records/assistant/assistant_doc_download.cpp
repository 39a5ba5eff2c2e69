/*
 * Supplies the value logic around a document download: the folder name for a scope, names for
 * failures, progress and outcome readers, and the two steps of following a redirect. A redirect is
 * first resolved to an absolute URL and then judged by the trust check, which also fits any other
 * URL about to be fetched.
 */
#include "records/assistant/assistant_doc_download.h"

#include "records/assistant/assistant_doc_file.h"

#include <QCryptographicHash>

#include <algorithm>

namespace vandrel {

QString assistantDocScopeFolderName(const QString& scopeKey)
{
    // Hex digits encode four bits each, so the 32 kept here carry the first 128 bits of the
    // digest.
    const QByteArray digest = QCryptographicHash::hash(scopeKey.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.left(32));
}

QString assistantDocDownloadFailureName(AssistantDocDownloadFailure failure)
{
    // Without a default label, compilers can warn when a new failure has no case; the return below
    // covers a value outside the enum.
    switch (failure) {
    case AssistantDocDownloadFailure::unavailable:
        return QStringLiteral("unavailable");
    case AssistantDocDownloadFailure::offline:
        return QStringLiteral("offline");
    case AssistantDocDownloadFailure::untrusted:
        return QStringLiteral("untrusted");
    case AssistantDocDownloadFailure::integrity:
        return QStringLiteral("integrity");
    case AssistantDocDownloadFailure::oversize:
        return QStringLiteral("oversize");
    case AssistantDocDownloadFailure::storage:
        return QStringLiteral("storage");
    }
    return QStringLiteral("unavailable");
}

std::optional<double> AssistantDocDownloadSnapshot::progress() const
{
    // A total of 0 would divide by zero, so it counts as unknown.
    if (!totalBytes || *totalBytes <= 0)
        return std::nullopt;
    return std::clamp(double(receivedBytes) / double(*totalBytes), 0.0, 1.0);
}

std::optional<QString> AssistantDocDownloadOutcome::path() const
{
    // get_if yields null when the variant holds the other alternative, so no exception arises and
    // path() is empty for a failed download.
    if (const QString* saved = std::get_if<QString>(&value))
        return *saved;
    return std::nullopt;
}

std::optional<AssistantDocDownloadFailure> AssistantDocDownloadOutcome::failure() const
{
    if (const auto* failed = std::get_if<AssistantDocDownloadFailure>(&value))
        return *failed;
    return std::nullopt;
}

AssistantDocRedirect resolveAssistantDocRedirect(const QUrl& current,
                                                 const std::optional<QByteArray>& location)
{
    if (!location || location->trimmed().isEmpty())
        return AssistantDocRedirectProblem::missing;
    const QByteArray trimmed = location->trimmed();
    // Raw bytes outside printable ASCII are not a URI reference; QUrl would quietly encode them.
    for (const char c : trimmed) {
        // Plain char may be signed; the cast gives a byte such as 0xC3 its value 195 for the range
        // test. Space is refused too, as only inner blanks are left after trimming.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f)
            return AssistantDocRedirectProblem::unparsable;
    }
    const QUrl reference = QUrl::fromEncoded(trimmed, QUrl::StrictMode);
    if (!reference.isValid())
        return AssistantDocRedirectProblem::unparsable;
    // A relative reference takes its missing parts from `current`: "../b" against the path
    // "/a/c/d" gives "/a/b" on the same host.
    const QUrl resolved = current.resolved(reference);
    if (!resolved.isValid())
        return AssistantDocRedirectProblem::unparsable;
    return resolved;
}

bool assistantDocUrlIsTrusted(const QUrl& url)
{
    // QUrl lower-cases the scheme while parsing, so "HTTPS" passes this comparison too.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
           && url.userInfo().isEmpty() && isTrustedAssistantDocHost(url.host());
}

} // namespace vandrel
