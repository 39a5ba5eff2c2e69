#include "fuzz_support.h"
#include "records/im/im_url_allow_lists.h"

using namespace vandrel;

namespace {

bool onDocumentDomain(QString host)
{
    host = host.toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    return host == QLatin1String("vdocs.test") || host.endsWith(QLatin1String(".vdocs.test"));
}

} // namespace

// Where the IM file download follows a redirect: the "Location" value, resolved against the
// address that answered (the first byte picks one of a few), goes on only to an https address
// without user information on a document domain, and the address fetched next is the one that
// was checked: read back from its text it names the same host.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ImUrlAllowLists lists({QStringLiteral("vdocs.test")},
                                       QStringLiteral("vod.example-cdn.test"));
    ImUrlAllowLists::setInstance(&lists);
    if (size < 1)
        return 0;
    static const QUrl currents[] = {
        QUrl(QStringLiteral("https://dl.vdocs.test/f/doc_1/report.pdf")),
        QUrl(QStringLiteral("https://dl.vdocs.test:8443/a/b/c?sig=1#part")),
        QUrl(QStringLiteral("https://vdocs.test/")),
        QUrl(QStringLiteral("https://dl.vdocs.test/%E6%96%87%20a/")),
    };
    const QUrl& current = currents[data[0] % std::size(currents)];
    const QByteArray location = fuzz::bytes(data + 1, size - 1).toByteArray();

    const std::optional<QUrl> target = imFileRedirectTarget(current, location);
    if (!target)
        return 0;
    if (!target->isValid() || target->scheme().toLower() != QLatin1String("https")
        || !target->userInfo().isEmpty() || !onDocumentDomain(target->host(QUrl::FullyEncoded)))
        __builtin_trap();
    const QString checked = target->toString(QUrl::FullyEncoded);
    if (!isImFileUrlAllowed(checked))
        __builtin_trap();
    const QUrl reread(checked, QUrl::TolerantMode);
    if (reread.host(QUrl::FullyEncoded).toLower() != target->host(QUrl::FullyEncoded).toLower())
        __builtin_trap();
    return 0;
}
