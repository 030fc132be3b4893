/*
 * Shuts down the dispatch pool, then blocks until Qt's global pool is idle.
 */
#include "ProgramEnd.h"

#include "Dispatch.h"

#include <QThreadPool>

void EndThreads()
{
    Dispatch::Shutdown();
    QThreadPool::globalInstance()->waitForDone();
}
