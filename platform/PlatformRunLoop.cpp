#include "PlatformRunLoop.h"

#include "Dispatch.h"
#include "PlatformTimer.h"

#include <QCoreApplication>

namespace
{
int g_blockingDepth = 0; // main thread only
} // namespace

void PlatformRunLoop::PumpEvents()
{
    if (!QCoreApplication::instance())
    {
        Dispatch::DrainMainQueue();
        return;
    }
    // Events posted while the pump runs are dispatched too; it never waits for new ones.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int PlatformRunLoop::BlockingRunDepth()
{
    return g_blockingDepth;
}

void PlatformRunLoop::EnterBlockingRun()
{
    ++g_blockingDepth;
}

void PlatformRunLoop::LeaveBlockingRun()
{
    if (g_blockingDepth > 0 && --g_blockingDepth == 0)
        PlatformTimer::FireHeldTicks();
}
