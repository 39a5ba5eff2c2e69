#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// An identity record from a server broke one of its strict rules. The message is one of a fixed
// set of English texts naming the first rule that failed; callers map it to their own contract
// error before anything reaches the user.
class IdentityFormatError : public std::runtime_error {
public:
    explicit IdentityFormatError(const QString& message);

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace vandrel
