#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace vandrel {

// A refused artifact value. The reason is both the message and the code:
// "invalid:<key or word>", "unknown_key:<key>" or "missing:<key>".
class ArtifactFormatException : public std::runtime_error {
public:
    explicit ArtifactFormatException(const QString& reason);

    const QString& reason() const { return m_reason; }
    const QString& code() const { return m_reason; }
    // What the user sees when an artifact could not be read.
    static QString userMessage() { return QStringLiteral("文件信息格式不正确，无法打开"); }

    static ArtifactFormatException invalid(const QString& what);
    static ArtifactFormatException unknownKey(const QString& key);
    static ArtifactFormatException missing(const QString& key);

private:
    QString m_reason;
};

} // namespace vandrel
