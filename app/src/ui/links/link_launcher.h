#pragma once

#include <QUrl>

namespace vandrel {

// The one way the application hands a link to the system's default browser. Every link a user
// taps (room text, link cards, markdown) goes out through here, so tests put a recorder in its
// place and nothing leaves the machine.
class LinkLauncher {
public:
    virtual ~LinkLauncher() = default;
    // Whether the system took the link; may throw when the platform fails outright.
    virtual bool openExternally(const QUrl& url) = 0;
};

// The launcher in force: the one installed by ScopedLinkLauncher, else the system's.
LinkLauncher& linkLauncher();

// Puts `launcher` in force for its own lifetime (tests); the previous one returns after it.
class ScopedLinkLauncher {
public:
    explicit ScopedLinkLauncher(LinkLauncher* launcher);
    ~ScopedLinkLauncher();
    ScopedLinkLauncher(const ScopedLinkLauncher&) = delete;
    ScopedLinkLauncher& operator=(const ScopedLinkLauncher&) = delete;

private:
    LinkLauncher* m_previous = nullptr;
};

} // namespace vandrel
