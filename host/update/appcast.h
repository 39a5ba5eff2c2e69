#pragma once

#include "host/update/update_engine.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace vandrel {

// The appcast as served: the RSS body and, when the feed is signed, the Ed25519 signature of
// that body, carried in a closing comment "<!-- vandrel-feed-signature: BASE64 -->".
struct SignedFeed {
    QByteArray body;
    std::optional<QByteArray> signature; // decoded; an undecodable one is kept empty
};

SignedFeed splitFeedSignature(const QByteArray& feed);

// The items of an RSS appcast; none when the XML is broken or is no RSS channel. Items without
// a version or without an archive address are left out.
std::optional<QList<AppcastItem>> parseAppcast(const QByteArray& xml);

// Dotted versions compared part by part, numerically where both parts are numbers; a missing
// part counts as 0. Negative when `a` is older.
int compareUpdateVersions(const QString& a, const QString& b);

} // namespace vandrel
