/*
 * Gives bridges without local notifications a default that completes at once.
 */
#include "state/push/push_platform_bridge.h"

namespace vandrel {

QCoro::Task<> PushPlatformBridge::presentNotification(LocalMessageNotification notification)
{
    Q_UNUSED(notification);
    co_return;
}

} // namespace vandrel
