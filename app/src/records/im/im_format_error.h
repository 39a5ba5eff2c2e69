#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// An IM reply decoded but broke a rule its operation cannot do without (a missing key, a value
// of the wrong kind). The message is a fixed English text naming the rule.
class ImFormatError : public std::runtime_error {
public:
    explicit ImFormatError(const QString& message);

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace vandrel
