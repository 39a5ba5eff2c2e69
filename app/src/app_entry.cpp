/*
 * Gives the host an entry point with C linkage that accepts the engine handle and does nothing
 * with it.
 */
#include "app_entry.h"

extern "C" void vandrelAppMain(const VandrelEngineHandle* handle)
{
    Q_UNUSED(handle);
}
