#include "base/errors.h"

namespace vandrel {

namespace {

QString describe(const QString& name, const QString& message, const QString& shownValue)
{
    QString text = QStringLiteral("Invalid argument (%1): %2").arg(name, message);
    if (!shownValue.isEmpty())
        text += QStringLiteral(": ") + shownValue;
    return text;
}

} // namespace

ArgumentError::ArgumentError(QString name, QString message, QString shownValue)
    : std::invalid_argument(describe(name, message, shownValue).toStdString())
    , m_name(std::move(name))
    , m_message(std::move(message))
    , m_shownValue(std::move(shownValue))
{
}

QString ArgumentError::toString() const { return describe(m_name, m_message, m_shownValue); }

StateError::StateError(const QString& message)
    : std::logic_error(message.toStdString())
{
}

} // namespace vandrel
