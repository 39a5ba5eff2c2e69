#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace vandrel::channels {

enum class ChannelErrorKind {
    Decode,         // bytes that are not a valid message of the standard codec
    Encode,         // a value the codec cannot represent (too large or too deeply nested)
    Remote,         // the other side answered with an error envelope
    NotImplemented, // the other side has no handler or does not know the method
};

// Base of every failure of the channel library. what() is an English text for logs;
// userMessage() is the Chinese text a view may show.
class ChannelError : public std::runtime_error {
public:
    ChannelError(ChannelErrorKind kind, const std::string& what);

    ChannelErrorKind kind() const noexcept { return m_kind; }
    QString userMessage() const;
    // The failure's type name as it appears in log lines ("exception=<name>").
    virtual const char* typeName() const noexcept = 0;

private:
    ChannelErrorKind m_kind;
};

} // namespace vandrel::channels
