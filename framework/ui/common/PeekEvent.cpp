/*
 * Runs queued event handlers inside the caller's own call.
 */
#include "ui/common/PeekEvent.h"

#include "PlatformRunLoop.h"

void PeekEvent()
{
    PlatformRunLoop::PumpEvents();
}
