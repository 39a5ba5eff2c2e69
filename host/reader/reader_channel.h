#pragma once

#include "channels/channel_value.h"
#include "channels/standard_method_codec.h"

#include <QString>

#include <functional>

namespace vandrel {

// The outcome of one call on the reader's channel.
enum class LargeTextReaderMethodResponse { success, invalidText, readerUnavailable, notImplemented };

// The request rules of "com.norvane.vandrel/desktop_large_text_reader": "show" takes a map of
// exactly one entry "text", a string that is not blank and holds no NUL, and hands the text as it
// came to the show action; "clear" takes no arguments at all. Each action answers whether it did
// its work.
class LargeTextReaderMethodHandler {
public:
    static inline const QString kChannelName =
        QStringLiteral("com.norvane.vandrel/desktop_large_text_reader");

    LargeTextReaderMethodHandler(std::function<bool(const QString& text)> showAction,
                                 std::function<bool()> clearAction);

    LargeTextReaderMethodResponse handle(const QString& method,
                                         const channels::ChannelValue& arguments) const;

private:
    std::function<bool(const QString&)> m_showAction;
    std::function<bool()> m_clearAction;
};

// The reply for an outcome: true, the errors "invalid_text" and "reader_unavailable", or not
// implemented.
channels::MethodResult largeTextReaderResultValue(LargeTextReaderMethodResponse response);

} // namespace vandrel
