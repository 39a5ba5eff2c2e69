#pragma once

#include <QString>

namespace vandrel {

// Strips credentials and phone numbers out of a log message before it is buffered.
// The rules run in a fixed order; each keeps the key and separator it matched and
// replaces only the value, except the phone-number rule, which replaces the number.
class LogRedactor {
public:
    static QString redact(const QString& message);
};

} // namespace vandrel
