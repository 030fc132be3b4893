/*
 * Keeps the state of one transient notice and drives its showing and hiding. Show queues
 * ShowOnMain on the main queue, which records the message, calls the presenter if there is one,
 * and schedules a hide step. That step carries the generation it was made for and acts only while
 * the number still matches. The presenter and scheduler pointers sit behind a mutex, while the
 * notice state has no lock and belongs to the main thread.
 */
#include "PlatformNotice.h"

#include "Dispatch.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>

NoticePresenter::~NoticePresenter() = default;

namespace
{

// Main-thread state; only the scheduler and presenter pointers are set from elsewhere.
struct NoticeState
{
    bool showing = false;
    std::string message;
    // Counts replaced notices too, and hiding does not lower it.
    size_t shown = 0;
    unsigned long long generation = 0; // tells a replaced notice's hide step from the current one
};

NoticeState g_state;
std::mutex g_hookMutex;
NoticePresenter* g_presenter = nullptr;
PlatformNotice::DelayScheduler g_scheduler;

NoticePresenter* CurrentPresenter()
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_presenter;
}

void Schedule(double seconds, std::function<void()> step)
{
    PlatformNotice::DelayScheduler scheduler;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        // Copied under the lock and called after it is released: a scheduler that calls
        // SetDelayScheduler, or runs the step at once and so reaches CurrentPresenter, would
        // otherwise lock the same non-recursive mutex twice.
        scheduler = g_scheduler;
    }
    if (scheduler)
    {
        scheduler(seconds, std::move(step));
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
    {
        // Rounded to whole milliseconds, so 1.5 seconds waits 1500. With app as the context
        // object, the step runs in its thread and is dropped if app is destroyed first.
        QTimer::singleShot(int(std::lround(seconds * 1000.0)), app, std::move(step));
        return;
    }
    // No event loop to wait in: the notice goes with the next pass of the main queue.
    Dispatch::AsyncMain(std::move(step));
}

void ShowOnMain(const std::string& message, double seconds, double opacity)
{
    const unsigned long long generation = ++g_state.generation;
    g_state.showing = true;
    g_state.message = message;
    ++g_state.shown;
    if (NoticePresenter* presenter = CurrentPresenter())
        presenter->Present(message, std::clamp(opacity, 0.0, 1.0));
    // Written as a negation so that NaN, which fails every comparison, also hides at once and
    // never reaches the rounding in Schedule.
    if (!(seconds > 0.0))
    {
        PlatformNotice::Hide();
        return;
    }
    Schedule(seconds,
             [generation]
             {
                 // If notice 1 is replaced by notice 2 before its delay ends, its step compares 1
                 // with 2 and leaves the new notice up.
                 if (generation == g_state.generation)
                     PlatformNotice::Hide();
             });
}

} // namespace

void PlatformNotice::Show(const std::string& message, double seconds, double opacity)
{
    // Deferred even on the main thread: it shows after the caller's current event.
    Dispatch::AsyncMain([message, seconds, opacity] { ShowOnMain(message, seconds, opacity); });
}

void PlatformNotice::Hide()
{
    if (!g_state.showing)
        return;
    g_state.showing = false;
    // Makes the pending step of a notice hidden early stale as well.
    ++g_state.generation;
    if (NoticePresenter* presenter = CurrentPresenter())
        presenter->Dismiss();
}

bool PlatformNotice::IsShowing()
{
    return g_state.showing;
}

std::string PlatformNotice::CurrentMessage()
{
    return g_state.showing ? g_state.message : std::string();
}

size_t PlatformNotice::ShownCount()
{
    return g_state.shown;
}

void PlatformNotice::SetPresenter(NoticePresenter* presenter)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_presenter = presenter;
}

NoticePresenter* PlatformNotice::Presenter()
{
    return CurrentPresenter();
}

void PlatformNotice::SetDelayScheduler(DelayScheduler scheduler)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_scheduler = std::move(scheduler);
}
