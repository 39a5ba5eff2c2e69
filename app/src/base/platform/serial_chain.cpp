/*
 * Marks the gate open at once, but announces it through the event loop.
 */
#include "base/platform/serial_chain.h"

namespace vandrel {

void SerialChainGate::open()
{
    if (m_open)
        return;
    m_open = true;
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT opened(); }, Qt::QueuedConnection);
}

} // namespace vandrel
