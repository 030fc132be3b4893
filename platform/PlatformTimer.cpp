#include "PlatformTimer.h"

#include "PlatformRunLoop.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

struct PlatformTimer::Impl
{
    QTimer timer;
    std::function<void()> action;
    bool held = false; // a tick fell due inside a blocking modal run
};

namespace
{
// Timers whose tick a blocking run held; main thread only.
std::vector<std::weak_ptr<PlatformTimer::Impl>> g_held;

void Tick(const std::shared_ptr<PlatformTimer::Impl>& impl)
{
    if (PlatformRunLoop::BlockingRunDepth() > 0)
    {
        // Held: one tick fires when the run ends, however many fell due.
        if (!impl->held)
        {
            impl->held = true;
            g_held.push_back(impl);
        }
        return;
    }
    // A copy: the action may restart its own timer with a new one.
    if (std::function<void()> action = impl->action)
        action();
}
} // namespace

PlatformTimer::PlatformTimer() : m_impl(std::make_shared<Impl>())
{
    std::weak_ptr<Impl> weak = m_impl;
    QObject::connect(&m_impl->timer, &QTimer::timeout,
                     [weak]
                     {
                         if (std::shared_ptr<Impl> impl = weak.lock())
                             Tick(impl);
                     });
}

PlatformTimer::~PlatformTimer()
{
    m_impl->timer.stop();
}

void PlatformTimer::Start(double seconds, bool repeats, std::function<void()> action)
{
    m_impl->action = std::move(action);
    m_impl->held = false;
    m_impl->timer.setSingleShot(!repeats);
    m_impl->timer.start(std::max(0, int(std::lround(seconds * 1000.0))));
}

void PlatformTimer::Stop()
{
    m_impl->timer.stop();
    m_impl->held = false;
}

bool PlatformTimer::IsActive() const
{
    return m_impl->timer.isActive() || m_impl->held;
}

void PlatformTimer::Fire()
{
    Tick(m_impl);
}

void PlatformTimer::FireHeldTicks()
{
    std::vector<std::weak_ptr<Impl>> held;
    held.swap(g_held);
    for (const std::weak_ptr<Impl>& weak : held)
    {
        std::shared_ptr<Impl> impl = weak.lock();
        if (!impl || !impl->held)
            continue;
        impl->held = false;
        if (std::function<void()> action = impl->action)
            action();
    }
}
