#pragma once

// What the engine core's tests share.

#include <chrono>
#include <functional>
#include <thread>

namespace netcoretest
{
// Polls the condition until it holds or the time is up.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace netcoretest
