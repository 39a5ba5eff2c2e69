#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

class Me;

// The scopes an identity may ask for in a token of `audience`, in the order the identity
// service expects them; none when the identity may not have such a token at all.
std::optional<QStringList> serviceTokenScopesFor(const Me& me, const QString& audience);

} // namespace vandrel
