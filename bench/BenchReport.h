#pragma once

// What every side-by-side row reports beside its times: the peak memory of the process (each
// case runs in its own process, so the peak is the case's own), the machine's load and the
// dispatch pool's threads.
#include "Dispatch.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sys/resource.h>

namespace bench
{

inline void Report(benchmark::State& state)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        state.counters["load"] = load[0];
    state.counters["threads"] = static_cast<double>(Dispatch::WorkerCount());
}

} // namespace bench
