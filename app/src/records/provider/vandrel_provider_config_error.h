#pragma once

#include <QString>

namespace vandrel {

enum class VandrelProviderConfigErrorKind { invalidFixedProviderCode };

// The build's provider setting could not be read; start-up shows a configuration-error state.
class VandrelProviderConfigError {
public:
    VandrelProviderConfigError(VandrelProviderConfigErrorKind kind, QString message);

    VandrelProviderConfigErrorKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // "VandrelProviderConfigError(<kind>): <message>"
    QString toString() const;

    bool operator==(const VandrelProviderConfigError&) const = default;

private:
    VandrelProviderConfigErrorKind m_kind;
    QString m_message;
};

} // namespace vandrel
