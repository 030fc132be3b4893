#pragma once

// The main thread's run loop as the layer sees it: a pump that lets queued events, timers and
// main-queue blocks run between units of long work, and the depth of blocking modal runs,
// inside which the system's timers hold their ticks (PlatformTimer.h).

class PlatformRunLoop
{
public:
    // Dispatches every event already queued (input, timers that are due, main-queue blocks)
    // and returns; returns at once when none is queued. Main thread only; without an
    // application object it runs the layer's own main queue.
    static void PumpEvents();

    // Blocking modal runs under way (PlatformWindowController::runModal and the dialogs of the
    // scripting seam). The last one to end fires each timer tick that fell due inside.
    static int BlockingRunDepth();
    static void EnterBlockingRun();
    static void LeaveBlockingRun();
};
