/*
 * Plays a series as a movie by stepping it on a repeating timer. start sets the movie tool, mode,
 * interval and series ID before the timer runs; each tick enters playMovieTimer, which checks that
 * the series and the tool are still there and lets stepOnce choose the step. Playback finishes
 * through end, whether by stop, a closed series, another tool or a mode that has run out of
 * frames. The player is a child of the AppDelegate, where Cine::of finds it by object name.
 */
#include "Cine.h"

#include "EditViewCommands.h"
#include "ImageCommands.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"

#include "PlatformTimer.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"

#include <QAction>

#include <cmath>

Cine::Cine(AppDelegate& delegate)
    : QObject(&delegate), m_delegate(delegate), timerMovie(std::make_unique<PlatformTimer>())
{
    setObjectName("Cine");
}

// The timer's callback holds this, so the timer is stopped before the members go.
Cine::~Cine()
{
    timerMovie->Stop();
}

Cine* Cine::of(const AppDelegate& delegate)
{
    return delegate.findChild<Cine*>("Cine", Qt::FindDirectChildrenOnly);
}

// The frame time is in milliseconds and the result in seconds: 40 ms gives 0.04, or 0.02 for the
// sweep. The test is written as !(x > 0) so that NaN falls to the default too, as infinity does
// through isfinite.
double Cine::intervalOf(CDicomSeries* pSeries, bool bSweep)
{
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    const double dFrameTime = pFile != nullptr ? pFile->m_dFrameTime : 0.0;
    double dMilliseconds = bSweep ? dFrameTime / 2 : dFrameTime;
    // A frame time that is no positive number counts as none.
    if (!(dMilliseconds > 0) || !std::isfinite(dMilliseconds))
        dMilliseconds = bSweep ? 33.3 : 66.7;
    return dMilliseconds / 1000.0;
}

bool Cine::isPlaying() const
{
    return timerMovie->IsActive();
}

void Cine::start(int nMode)
{
    DICOMSeries* series = CommandSupport::activeSeries(m_delegate);
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr)
        return;
    // A movie already running is stopped first, so its ticks cannot mix with the new mode and
    // interval.
    timerMovie->Stop();
    NSTool::setTool(NSTool::kMoviePlayback);
    cineTool = nMode;
    if (nMode == Sweep)
        cineDirection = 0;
    m_dInterval = intervalOf(pSeries, nMode == Sweep);
    m_nSeriesID = series->getSeriesID();
    ImageCommands::stepFrames(m_delegate,
                              nMode == PlayReverse ? ImageCommands::Step::Last : ImageCommands::Step::First);
    // The toolbar waits while the movie plays.
    m_delegate.validateToolbar();
    timerMovie->Start(m_dInterval, true, [this]() { playMovieTimer(); });
}

void Cine::stop()
{
    if (isPlaying())
        end(true);
}

// Restoring the tool is left out when another one was chosen during playback, so that the choice
// stands.
void Cine::end(bool bRestoreTool)
{
    timerMovie->Stop();
    if (bRestoreTool)
        NSTool::restoreTool();
    m_delegate.validateToolbar();
    m_delegate.redrawViews();
}

bool Cine::stepOnce(CDicomSeries& series)
{
    using Step = ImageCommands::Step;
    const long a = series.GetActiveFrame();
    const long n = static_cast<long>(series.GetFrameCount());
    Step step = Step::Next;
    switch (cineTool)
    {
        case Play:
        case FastForward:
            if (a + 1 >= n)
                return false;
            break;
        case PlayReverse:
            if (a <= 0)
                return false;
            step = Step::Previous;
            break;
        // Loop has no end of its own: with 5 frames, frame 4 is followed by frame 0.
        case Loop: step = a + 1 < n ? Step::Next : Step::First; break;
        case Sweep:
            // With 3 frames the sweep shows 0, 1, 2, 1, 0, 1: at frame 2 the direction turns to 1
            // before the step is chosen, so an end frame is shown once per turn.
            if (cineDirection == 0 && a + 1 >= n)
                cineDirection = 1;
            else if (cineDirection == 1 && a <= 0)
                cineDirection = 0;
            step = cineDirection == 0 ? Step::Next : Step::Previous;
            break;
        default: return true;
    }
    ImageCommands::stepFrames(m_delegate, step);
    return true;
}

void Cine::playMovieTimer()
{
    DICOMDocument* doc = m_delegate.getDocument();
    // The series that played has closed: playback ends with it.
    if (doc == nullptr || doc->getSeriesOfID(m_nSeriesID) == nullptr)
    {
        end(NSTool::getTool() == NSTool::kMoviePlayback);
        return;
    }
    DICOMSeries* series = CommandSupport::activeSeries(m_delegate);
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr || NSTool::getTool() != NSTool::kMoviePlayback)
    {
        // Another tool was chosen: it stays.
        end(false);
        return;
    }
    // Playback follows whichever series is active now.
    m_nSeriesID = series->getSeriesID();
    if (cineTool > FastForward)
        return;
    // One frame a tick, however late it comes: no frame is skipped, and on a slow machine the
    // frame time stretches.
    if (!stepOnce(*pSeries))
        end(true);
}

void RegisterCineCommands(AppDelegate& delegate)
{
    // Registering again reuses the player the delegate already has, so there is still one timer.
    Cine* cine = Cine::of(delegate);
    if (cine == nullptr)
        cine = new Cine(delegate);
    AppDelegate* d = &delegate;
    const struct
    {
        const char* action;
        int mode;
    } plays[] = {
        {"onMenuMoviePlay:", Cine::Play},
        {"onMenuMoviePlayReverse:", Cine::PlayReverse},
        {"onMenuMoviePlayLoop:", Cine::Loop},
        {"onMenuMoviePlaySweep:", Cine::Sweep},
        {"onMenuMoviePlayFastForward:", Cine::FastForward},
    };
    for (const auto& each : plays)
    {
        const int nMode = each.mode;
        d->addAction(each.action, [cine, nMode](QAction*) { cine->start(nMode); });
    }
    d->addAction("onMenuMovieStop:", [cine](QAction*) { cine->stop(); });
    d->addAction("onMenuMovieRewind:", [d](QAction*) { ImageCommands::stepFrames(*d, ImageCommands::Step::First); });
}
