#pragma once

// A repeating or single-shot timer of the main thread for the system's periodic work (network
// poll, selection outline, cine). Its ticks do not fire inside a blocking modal run: a tick
// that falls due there fires once when the run ends. Pumps of stepped modal sessions
// (PlatformRunLoop::PumpEvents) let them fire.

#include <functional>
#include <memory>

class PlatformTimer
{
public:
    PlatformTimer();
    ~PlatformTimer();
    PlatformTimer(const PlatformTimer&) = delete;
    PlatformTimer& operator=(const PlatformTimer&) = delete;

    // Starts (or restarts) with the interval in seconds; the action runs on the main thread.
    void Start(double seconds, bool repeats, std::function<void()> action);
    void Stop();
    bool IsActive() const;

    // Runs the action as a tick would, unless a blocking modal run holds it (then it fires
    // when the run ends). The system's own ticks come this way.
    void Fire();

    // Fires the ticks that blocking runs held; called when the last blocking run ends.
    static void FireHeldTicks();

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};
