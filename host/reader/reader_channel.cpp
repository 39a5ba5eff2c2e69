/*
 * Checks a call on the reader's channel, passes it to one of two injected actions and turns the
 * outcome into a reply. handle sees only the method name and arguments and returns an enum value;
 * largeTextReaderResultValue then maps that value to the codec's result. Arguments are checked
 * before an action runs, so a malformed call never reaches one.
 */
#include "host/reader/reader_channel.h"

#include "channels/channel_map.h"

namespace vandrel {

LargeTextReaderMethodHandler::LargeTextReaderMethodHandler(
    std::function<bool(const QString& text)> showAction, std::function<bool()> clearAction)
    : m_showAction(std::move(showAction))
    , m_clearAction(std::move(clearAction))
{
}

LargeTextReaderMethodResponse
LargeTextReaderMethodHandler::handle(const QString& method, const channels::ChannelValue& arguments) const
{
    if (method == QLatin1String("show")) {
        if (!arguments.isMap() || arguments.toMap().size() != 1)
            return LargeTextReaderMethodResponse::invalidText;
        const channels::ChannelValue& text = arguments.value(QStringLiteral("text"));
        if (!text.isString())
            return LargeTextReaderMethodResponse::invalidText;
        const QString shown = text.toString();
        // Trimming serves only this test: " a " passes and reaches the action with its spaces.
        if (shown.trimmed().isEmpty() || shown.contains(QChar(u'\0')))
            return LargeTextReaderMethodResponse::invalidText;
        // An empty std::function is tested first because calling it would throw; it counts as
        // unavailable, just like an action that returns false.
        return m_showAction && m_showAction(shown) ? LargeTextReaderMethodResponse::success
                                                   : LargeTextReaderMethodResponse::readerUnavailable;
    }
    if (method == QLatin1String("clear")) {
        if (!arguments.isNull())
            return LargeTextReaderMethodResponse::invalidText;
        return m_clearAction && m_clearAction() ? LargeTextReaderMethodResponse::success
                                                : LargeTextReaderMethodResponse::readerUnavailable;
    }
    return LargeTextReaderMethodResponse::notImplemented;
}

channels::MethodResult largeTextReaderResultValue(LargeTextReaderMethodResponse response)
{
    switch (response) {
    case LargeTextReaderMethodResponse::success:
        return channels::MethodResult::success(true);
    case LargeTextReaderMethodResponse::invalidText:
        return channels::MethodResult::error(QStringLiteral("invalid_text"),
                                             QStringLiteral("text must be a non-empty string"));
    case LargeTextReaderMethodResponse::readerUnavailable:
        return channels::MethodResult::error(QStringLiteral("reader_unavailable"),
                                             QStringLiteral("large text reader is unavailable"));
    // Leaves the switch for the return below, which also answers a value outside the enum.
    case LargeTextReaderMethodResponse::notImplemented:
        break;
    }
    return channels::MethodResult::notImplemented();
}

} // namespace vandrel
