#pragma once

#include "records/im/im_url_allow_lists.h"

namespace vandrel::testing {

// Installs test allow-lists for the life of the scope (tests link vandrel_records).
class ScopedImUrlAllowLists {
public:
    explicit ScopedImUrlAllowLists(const ImUrlAllowLists& lists)
        : m_lists(lists)
    {
        ImUrlAllowLists::setInstance(&m_lists);
    }
    ~ScopedImUrlAllowLists() { ImUrlAllowLists::setInstance(nullptr); }
    ScopedImUrlAllowLists(const ScopedImUrlAllowLists&) = delete;
    ScopedImUrlAllowLists& operator=(const ScopedImUrlAllowLists&) = delete;

    // Two document domains and a VOD playback domain that no real deployment uses.
    static ImUrlAllowLists sample()
    {
        return ImUrlAllowLists({QStringLiteral("vdocs.test"), QStringLiteral("Files.Example.COM")},
                               QStringLiteral("vod.example-cdn.test"));
    }

private:
    ImUrlAllowLists m_lists;
};

} // namespace vandrel::testing
