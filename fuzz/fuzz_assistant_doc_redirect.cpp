#include "fuzz_support.h"
#include "records/assistant/assistant_doc_download.h"
#include "records/assistant/assistant_doc_file.h"
#include "records/im/im_url_allow_lists.h"

using namespace vandrel;

// The "Location" value a document host answers with a redirect: it resolves against the current
// URL or is refused, and the trust check of what it resolves to never throws and never trusts
// anything but https on a document domain without user information.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ImUrlAllowLists lists({QStringLiteral("vdocs.test")},
                                       QStringLiteral("vod.example-cdn.test"));
    ImUrlAllowLists::setInstance(&lists);
    const QUrl current(QStringLiteral("https://dl.vdocs.test/d/doc_1/report.xlsx"));
    const AssistantDocRedirect redirect =
        resolveAssistantDocRedirect(current, QByteArray(fuzz::bytes(data, size).data(), qsizetype(size)));
    if (const QUrl* target = std::get_if<QUrl>(&redirect)) {
        if (!target->isValid())
            __builtin_trap();
        if (assistantDocUrlIsTrusted(*target)
            && (target->scheme() != QLatin1String("https") || !target->userInfo().isEmpty()
                || !isTrustedAssistantDocHost(target->host())))
            __builtin_trap();
    }
    return 0;
}
