#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace vandrel {

// Who a CRM identity is: its subject ("staff:<id>" or "review:<n>"), its type and the
// optional staff details the identity service hands back.
class Principal {
public:
    Principal() = default;
    Principal(QString sub, QString principalType, std::optional<qint64> staffId, std::optional<QString> name,
              std::optional<QString> depName, std::optional<QString> lumadeckUserId);

    const QString& sub() const { return m_sub; }
    const QString& principalType() const { return m_principalType; }
    std::optional<qint64> staffId() const { return m_staffId; }
    const std::optional<QString>& name() const { return m_name; }
    const std::optional<QString>& depName() const { return m_depName; }
    const std::optional<QString>& lumadeckUserId() const { return m_lumadeckUserId; }

    // Lenient reading; only the strict identity parser calls it, after its own checks.
    static Principal fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const Principal&) const = default;

private:
    QString m_sub;
    QString m_principalType = QStringLiteral("staff");
    std::optional<qint64> m_staffId;
    std::optional<QString> m_name;
    std::optional<QString> m_depName;
    std::optional<QString> m_lumadeckUserId;
};

} // namespace vandrel
