#pragma once

#include <QString>

namespace vandrel {

// Strips credentials and phone numbers out of a log message before it is buffered.
// The rules run in a fixed order; each keeps the key and separator it matched and
// replaces only the value, except the phone-number rule, which replaces the number.
// No rule reaches past the end of a line, and a redacted message is its own redaction.
class LogRedactor {
public:
    static QString redact(const QString& message);

    // The text with every address cut down to its scheme, host and path: user information,
    // query and fragment (signatures, keys, expiry stamps) are dropped. For texts the
    // application does not write itself, such as the UI framework's warnings.
    static QString stripAddressDetails(const QString& text);
};

} // namespace vandrel
