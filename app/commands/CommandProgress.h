#pragma once

// The progress window of a command that works through many files or frames on the main thread.
// It comes up when the command starts, counts the units of work, serves events between them (so
// that the window repaints, timers run and Cancel can be pressed) and stops the command at the
// next unit once Cancel was pressed. A unit is never broken off: what was written stays whole.
// Work that the event loop drives itself (a loader's timer ticks) shows its count through
// showDone instead, which serves no events.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class NSWaitProgressCancel;

class CommandProgress
{
public:
    // Modal: the window holds the viewer while the command works on the main thread. Beside: the
    // window shows next to the viewer, without taking the focus, for work that runs elsewhere
    // while the person goes on; its owner reads the work's state from a timer.
    enum class Shown
    {
        Modal,
        Beside
    };
    // what names the unit in the message ("Exporting file", "Copying file"); nCount is the
    // number of units the command expects.
    CommandProgress(std::string what, uint64_t nCount, Shown shown = Shown::Modal);
    ~CommandProgress();
    CommandProgress(const CommandProgress&) = delete;
    CommandProgress& operator=(const CommandProgress&) = delete;

    // Before the next unit (or the next nUnits together): "<what> k from N" for the first of
    // them, the bar, then events; false once Cancel was pressed (they are then not to be done).
    bool step(uint64_t nUnits = 1);
    // Units of a few hundred microseconds each: step serves events only when this long has
    // passed since it last did, so that the window's repainting does not outweigh the work.
    void serveEventsEvery(std::chrono::milliseconds interval) { m_serveEvery = interval; }
    // For work the event loop drives: "<what> k from N" for the unit after the nDone finished,
    // and the bar, without serving events; false once Cancel was pressed.
    bool showDone(uint64_t nDone);
    // Counts one output that was written whole.
    void written() { ++m_nWritten; }
    void setWrittenCount(uint64_t nWritten) { m_nWritten = nWritten; }
    uint64_t writtenCount() const { return m_nWritten; }
    bool cancelled() const;
    // "The <command> was cancelled: n of N files were written." for the command's message; done
    // is the word for what happened to them ("written", "read").
    std::string cancelledText(const std::string& command, const char* unit, const char* done = "written") const;

    // Tests: called after each step with the window and the 0-based unit about to be done.
    using Observer = std::function<void(NSWaitProgressCancel& progress, uint64_t nUnit)>;
    static void setObserver(Observer observer);

private:
    std::string m_what;
    uint64_t m_nCount = 0;
    uint64_t m_nStep = 0;
    uint64_t m_nWritten = 0;
    std::chrono::milliseconds m_serveEvery{0};
    std::chrono::steady_clock::time_point m_lastServed;
    std::unique_ptr<NSWaitProgressCancel> m_pWindow;
};

// Unpacks the archive into the folder entry by entry under the progress window ("Unpacking
// entry k from N"). False when it could not be unpacked, or when Cancel was pressed (bCancelled
// then; the entries before stay in the folder, the one under way is not begun).
bool UnpackUnderProgress(const std::string& zipPath, const std::string& folder, bool& bCancelled);
