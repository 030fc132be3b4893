#pragma once

// The Filter menu, and the way long series-wide changes run: on the dispatch pool while the
// progress window keeps the interface responsive and offers Cancel.

#include <functional>
#include <string>

class AppDelegate;
class CDicomSeries;
class DICOMSeries;
class NSWaitProgressCancel;

class LongSeriesOperation
{
public:
    using Operation = std::function<bool(CDicomSeries&)>;

    // Runs the operation on a worker of the pool while the progress window shows the message.
    // The series' operations commit every frame at once when they end, so the series is never
    // half changed; Cancel is answered when the operation is over, by taking its one undo step
    // back on every frame and dropping it from the redo list, which leaves the series as it was.
    // A series that keeps no undo cannot be put back: its window shows no Cancel.
    // Meanwhile the windows do not repaint and the system's timers hold their ticks, so that
    // nothing on the main thread reads frames that the worker is changing.
    // True when the series changed and kept the change; the display images are then made
    // again from the frames.
    static bool run(DICOMSeries& series, const std::string& message, const Operation& operation);

    // Called on every turn of the wait, with the progress window up (tests press Cancel there).
    using Observer = std::function<void(NSWaitProgressCancel&)>;
    static void setObserver(Observer observer);
};

void RegisterFilterCommands(AppDelegate& delegate);
