#pragma once

#include "channels/channel_value.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTest>

namespace vandrel::channels {

// Lets QCOMPARE print channel values on failure.
inline char* toString(const ChannelValue& value) { return QTest::toString(value.toDebugString()); }

} // namespace vandrel::channels

namespace vandrel::testing {

// Hex with optional spaces, so golden bytes can be grouped by field.
inline QByteArray hexBytes(const char* hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }

// Runs everything queued on the event loop, including work queued by what just ran.
inline void drainEvents()
{
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace vandrel::testing
