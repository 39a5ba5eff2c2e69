#include "app_entry.h"

#include "app/app_startup.h"

extern "C" void vandrelAppMain(const VandrelEngineHandle* handle)
{
    if (!handle || !handle->window) {
        qWarning("vandrelAppMain: no window to run in");
        return;
    }
    vandrel::runVandrelApp(*handle);
}
