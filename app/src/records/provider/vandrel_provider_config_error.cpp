/*
 * Holds why the provider setting was refused, as a kind to branch on and a message to show, and
 * joins both into one line.
 */
#include "records/provider/vandrel_provider_config_error.h"

namespace vandrel {

VandrelProviderConfigError::VandrelProviderConfigError(VandrelProviderConfigErrorKind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
}

QString VandrelProviderConfigError::toString() const
{
    // Stays empty for a value outside the enum.
    QString kind;
    switch (m_kind) {
    case VandrelProviderConfigErrorKind::invalidFixedProviderCode:
        kind = QStringLiteral("invalidFixedProviderCode");
        break;
    }
    return QStringLiteral("VandrelProviderConfigError(") + kind + QStringLiteral("): ") + m_message;
}

} // namespace vandrel
