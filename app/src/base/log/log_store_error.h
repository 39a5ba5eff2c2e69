#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// The one failure LogStore reports: there is no folder to keep the log in.
class LogStoreError : public std::runtime_error {
public:
    enum class Kind { noApplicationSupport };

    explicit LogStoreError(Kind kind)
        : std::runtime_error("log store: application support directory unavailable")
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    QString userMessage() const { return QStringLiteral("无法打开日志目录"); }

private:
    Kind m_kind;
};

} // namespace vandrel
