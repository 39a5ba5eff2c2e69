#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// An operation met a state it must not continue from (a reply that contradicts the request,
// an object used after it was retired). The message is English, for developers and logs.
class StateError : public std::logic_error {
public:
    explicit StateError(const QString& message);

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace vandrel
