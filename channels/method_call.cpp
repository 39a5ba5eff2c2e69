/*
 * Moves the name and arguments into the call, sparing a second copy.
 */
#include "channels/method_call.h"

namespace vandrel::channels {

MethodCall::MethodCall(QString method, ChannelValue arguments)
    : m_method(std::move(method))
    , m_arguments(std::move(arguments))
{
}

} // namespace vandrel::channels
