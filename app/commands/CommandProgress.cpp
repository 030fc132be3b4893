/*
 * Shows how far a long command has come and passes on a press of Cancel. A loop on the main thread
 * calls step before each unit, which also serves events; work driven by the event loop calls
 * showDone, which only updates the label and the bar. Both return false after Cancel, and the
 * caller then has to stop. UnpackUnderProgress applies step to the entries of an archive.
 */
#include "CommandProgress.h"

#include "PlatformZip.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QDialog>
#include <QLabel>

#include <algorithm>
#include <optional>

namespace
{
// A static inside the function exists from the first call on. It starts empty, so callers test it
// before calling it.
CommandProgress::Observer& TheObserver()
{
    static CommandProgress::Observer observer;
    return observer;
}

std::string CountText(const std::string& what, uint64_t nStep, uint64_t nCount)
{
    return what + " " + std::to_string(nStep) + " from " + std::to_string(nCount) + "...";
}
} // namespace

void CommandProgress::setObserver(Observer observer)
{
    TheObserver() = std::move(observer);
}

CommandProgress::CommandProgress(std::string what, uint64_t nCount, Shown shown)
    : m_what(std::move(what)), m_nCount(nCount), m_pWindow(std::make_unique<NSWaitProgressCancel>())
{
    // A count of 0 is shown as "1 from 1..." rather than "1 from 0...".
    m_pWindow->setMessageString(CountText(m_what, 1, std::max<uint64_t>(m_nCount, 1)));
    m_pWindow->setProgressMaxValue(m_nCount);
    if (shown == Shown::Beside)
    {
        if (QDialog* window = m_pWindow->window())
        {
            window->setWindowModality(Qt::NonModal);
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            window->show();
        }
        return;
    }
    m_pWindow->beginModalSession();
    m_pWindow->runModalSession();
}

CommandProgress::~CommandProgress()
{
    m_pWindow->endModalSession();
}

bool CommandProgress::step(uint64_t nUnits)
{
    if (m_pWindow->isCanceled())
        return false;
    // With 4 units counted, step(3) shows unit 5, moves the counter to 7 and hands the observer 4.
    // When more units come than were expected, the total grows with them: the 11th of 10 reads "11
    // from 11...".
    const uint64_t nFirst = m_nStep + 1;
    m_nStep += std::max<uint64_t>(nUnits, 1);
    const auto now = std::chrono::steady_clock::now();
    const std::string text = CountText(m_what, nFirst, std::max(m_nCount, m_nStep));
    // The first step serves events in every case. With the default interval of 0 the time test
    // fails, so each later step serves them too.
    if (nFirst > 1 && now - m_lastServed < m_serveEvery && m_pWindow->textFieldMessage != nullptr)
        m_pWindow->textFieldMessage->setText(QString::fromStdString(text));
    else
    {
        m_pWindow->setMessageString(text);
        m_lastServed = std::chrono::steady_clock::now();
    }
    m_pWindow->setProgressPosition(nFirst);
    if (TheObserver())
        TheObserver()(*m_pWindow, nFirst - 1);
    // The events served while the message was set may have pressed Cancel.
    return !m_pWindow->isCanceled();
}

bool CommandProgress::showDone(uint64_t nDone)
{
    if (m_pWindow->isCanceled())
        return false;
    // With 3 of 10 done this gives unit 4; with 10 done it stays at 10. Calls that find the same
    // unit again leave the label and the bar alone.
    const uint64_t nUnit = std::min(nDone + 1, std::max<uint64_t>(m_nCount, 1));
    if (nUnit != m_nStep || m_nStep == 0)
    {
        m_nStep = nUnit;
        if (m_pWindow->textFieldMessage != nullptr)
            m_pWindow->textFieldMessage->setText(
                QString::fromStdString(CountText(m_what, m_nStep, std::max(m_nCount, m_nStep))));
        m_pWindow->setProgressPosition(nDone);
    }
    if (TheObserver())
        TheObserver()(*m_pWindow, nDone);
    return !m_pWindow->isCanceled();
}

bool CommandProgress::cancelled() const
{
    return m_pWindow->isCanceled();
}

std::string CommandProgress::cancelledText(const std::string& command, const char* unit, const char* done) const
{
    // The unit is passed in the singular: "file" becomes "3 of 10 files were written", or "0 of 1
    // file was written".
    return "The " + command + " was cancelled: " + std::to_string(m_nWritten) + " of " + std::to_string(m_nCount) +
           " " + unit + (m_nCount == 1 ? " was " : "s were ") + done + ".";
}

bool UnpackUnderProgress(const std::string& zipPath, const std::string& folder, bool& bCancelled)
{
    // The window comes up with the first entry, once their count is known.
    std::optional<CommandProgress> progress;
    const bool bUnpacked =
        PlatformZip::ExtractToFolder(zipPath, folder,
                                     [&progress](uint64_t, uint64_t nCount)
                                     {
                                         if (!progress)
                                         {
                                             progress.emplace("Unpacking entry", nCount);
                                             progress->serveEventsEvery(std::chrono::milliseconds(15));
                                         }
                                         return progress->step();
                                     });
    // Without a first entry there was no window and so no Cancel. A cancelled run returns false
    // whatever the extraction reported.
    bCancelled = progress && progress->cancelled();
    return bUnpacked && !bCancelled;
}
