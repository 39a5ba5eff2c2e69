#pragma once

#include "ui/artifact/artifact_mpv_library.h"

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vandrel {

// How the bytes of a remote video reach libmpv: never through a network protocol of its own
// (FFmpeg would follow redirects by itself, past the allow-list), but through a stream
// protocol of ours, "vandrel-media", registered on every core that takes streams. Its reads are
// served by a RemoteMediaReader (net/media) on the program's media transport thread: every hop
// checked, the body bounded and read as the player asks for it, ranges for seeking. libmpv's
// demuxer thread blocks in the reads, never the UI thread, and the transport thread never
// waits for libmpv.

// What one player may read.
struct MediaStreamSource {
    QUrl url;
    // The allow-list the address passed, applied again to every redirect hop.
    std::function<bool(const QString& url)> allowed;
    // Overrides the TLS configuration (tests trust only their own CA through it).
    std::optional<QSslConfiguration> tls;
};

// Makes `source` readable by libmpv until forgotten: answers the address "loadfile" takes
// ("vandrel-media://" and a random token).
QString addMediaStreamSource(MediaStreamSource source);
void forgetMediaStreamSource(const QString& address);

// Registers the stream protocol on a core; false where this libmpv lacks the stream API.
bool registerMediaStreamProtocol(const ArtifactMpvLibrary* mpv, mpv_handle* handle);

// The streams libmpv holds open now (each ends with its close callback).
int openMediaStreamCount();

} // namespace vandrel
