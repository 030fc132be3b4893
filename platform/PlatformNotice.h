#pragma once

// The transient notice: one line of text in a translucent panel that goes away by itself after
// a number of seconds. It never blocks: Show returns at once from any thread and the showing
// runs on the main queue; a new notice replaces the one on screen.
//
// The look comes from a presenter that the user-interface layer installs; without one the
// notice only keeps its state (tools, tests). The delay is injectable: tests take the hide step
// into their own hands instead of waiting.

#include <functional>
#include <string>

class NoticePresenter
{
public:
    virtual ~NoticePresenter();
    // Puts the text on screen at the opacity (0 to 1), replacing what is shown.
    virtual void Present(const std::string& message, double opacity) = 0;
    virtual void Dismiss() = 0;
};

class PlatformNotice
{
public:
    // Queues the showing on the main queue and returns at once. seconds <= 0 shows and hides
    // within the same pass of the main queue.
    static void Show(const std::string& message, double seconds, double opacity = 1.0);
    // Hides the notice now (main thread).
    static void Hide();

    // Main thread: whether a notice is showing, its text, and how many were shown so far.
    static bool IsShowing();
    static std::string CurrentMessage();
    static size_t ShownCount();

    // The presenter (not owned); null leaves only the state.
    static void SetPresenter(NoticePresenter* presenter);
    static NoticePresenter* Presenter();

    // Schedules a hide step after the delay; the default is a single-shot timer of the main
    // thread. Tests install one that keeps the step and run it themselves. Null restores the
    // default. A hide step of a notice that was replaced does nothing.
    using DelayScheduler = std::function<void(double seconds, std::function<void()> step)>;
    static void SetDelayScheduler(DelayScheduler scheduler);
};
