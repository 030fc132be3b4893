/*
 * One process-wide atomic count, raised and lowered by scopes, tells whether such work is pending.
 */
#include "ForegroundWork.h"

#include <atomic>

namespace
{
std::atomic<int> g_nForeground{0};
} // namespace

ForegroundWork::Scope::Scope()
{
    ++g_nForeground;
}

ForegroundWork::Scope::~Scope()
{
    --g_nForeground;
}

bool ForegroundWork::Busy()
{
    return g_nForeground.load() > 0;
}
