#pragma once

// The one way JSON from outside the process becomes a value: HTTP replies and error bodies,
// live frames, files, message contents that hold JSON, identity and sign-in replies. Whatever
// a server or a file holds, parsing it costs time linear in its length and builds a value that
// can be copied, compared and encoded without deep recursion.

#include "base/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vandrel {

// How far below the top-level value (level 0) any value of outside JSON may lie. Copying,
// comparing and encoding a value recurse once per level, so a reply nested tens of thousands
// deep would overflow the stack wherever it is next copied; no format we read comes near this.
inline constexpr int kMaxOutsideJsonNesting = 64;

// The JSON value of `utf8`, or none when it is not one well-formed JSON text (UTF-8 included;
// a raw NUL byte anywhere makes it none) or nests deeper than kMaxOutsideJsonNesting; the
// deep value is never built. A "\u" escape of
// one half of a surrogate pair without its other half is valid JSON syntax that names no
// character: it reads as U+FFFD, like any other broken text we show, and the rest is kept.
std::optional<Json> parseOutsideJson(QByteArrayView utf8);
inline std::optional<Json> parseOutsideJson(const QByteArray& utf8)
{
    return parseOutsideJson(QByteArrayView(utf8));
}
// The same for text already decoded: it is read as its UTF-8 encoding.
std::optional<Json> parseOutsideJson(const QString& text);

} // namespace vandrel
