// The series face of window and level: rescaled windows on the frames, the header's window
// restored, the VOI LUT questions and the display palette.
#include "series/CDicomSeries.h"

#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"

#include <algorithm>

// The range and addUndo flags pass straight through to UpdateWindow; only the centre and width are
// chosen here.
void CDicomSeries::SetDefaultWindow(bool range, bool addUndo)
{
    UpdateWindow(GetDefaultCenter(), GetDefaultWidth(), range, addUndo);
}

// Each frame gets the window its own file's header stores for it, so frames of one series can end
// up with different windows. Frames without a file or a stored window keep their current one and
// get no undo entry.
void CDicomSeries::ResetWindow(bool addUndo)
{
    for (unsigned long n = 0; n < GetFrameCount(); ++n)
    {
        CDicomFrame* frame = GetFrame(n);
        CDicomFile* file = frame != nullptr ? frame->GetDicomFile() : nullptr;
        // The header is asked by the frame's number inside its file, which differs from n once the
        // series spans several files.
        const unsigned long k = frame != nullptr ? static_cast<unsigned long>(frame->GetFrameNumber()) : 0;
        // A file that stores no window has nothing to go back to.
        double centre = 0, width = 0;
        if (file == nullptr || !file->GetHeaderWindow(k, centre, width))
            continue;
        frame->GetImage();
        frame->SetModalityWindow(centre, width);
        if (addUndo)
            frame->AddToUndoWindowBuffer();
    }
}

// Only the current frame changes and no undo entry is made.
void CDicomSeries::SetTemporaryWindow(int centre, int width)
{
    CDicomFrame* frame = GetFrame();
    if (frame == nullptr)
        return;
    frame->GetImage();
    frame->SetModalityWindow(centre, width);
}

// Calls the given getter on the current frame and converts the result through its file for that
// frame number. Without a file the stored value comes back unconverted, and without a frame 0. The
// centre flag must match the getter, since centres and widths convert differently.
int CDicomSeries::ReportActive(int (CDicomFrame::*value)() const, bool centre)
{
    CDicomFrame* frame = GetFrame();
    if (frame == nullptr)
        return 0;
    const int stored = (frame->*value)();
    CDicomFile* file = frame->GetDicomFile();
    if (file == nullptr)
        return stored;
    const uint64_t k = static_cast<uint64_t>(frame->GetFrameNumber());
    return centre ? file->GetSlopedWindowCenter(k, stored) : file->GetSlopedWindowWidth(k, stored);
}

int CDicomSeries::GetMinCenter()
{
    return ReportActive(&CDicomFrame::GetMinCenter, true);
}

int CDicomSeries::GetMaxCenter()
{
    return ReportActive(&CDicomFrame::GetMaxCenter, true);
}

int CDicomSeries::GetMinWidth()
{
    return ReportActive(&CDicomFrame::GetMinWidth, false);
}

int CDicomSeries::GetMaxWidth()
{
    return ReportActive(&CDicomFrame::GetMaxWidth, false);
}

unsigned long CDicomSeries::GetVOILUTCount()
{
    if (m_vpFrames.empty() || !HasVOILUT())
        return 0;
    // The smallest count wins, so an index below it is valid in every frame: counts of 3, 1 and 2
    // give 1.
    unsigned long count = m_vpFrames.front()->GetVOILUTCount();
    for (CDicomFrame* frame : m_vpFrames)
        count = std::min(count, frame->GetVOILUTCount());
    return count;
}

int CDicomSeries::GetVOILUT()
{
    CDicomFrame* frame = GetFrameCount() > 0 ? GetFrame() : nullptr;
    return frame != nullptr ? frame->GetVOILUT() : 0;
}

void CDicomSeries::SetPalette(int palette)
{
    m_nPalette = palette;
    auto apply = [palette](CDicomFrame* frame)
    {
        if (frame == nullptr)
            return;
        // The frame keeps the number too, so that an image decoded later shows it.
        frame->SetPalette(palette);
        // Checked before GetImage so that a palette change does not decode frames that have no
        // image yet.
        if (!frame->HasImage())
            return;
        frame->GetImage()->SetPalette(palette);
        frame->DiscardBitmap();
    };
    const unsigned long count = GetFrameCount();
    if (count < 2)
        apply(GetFrame());
    else
        for (unsigned long n = 0; n < count; ++n)
            apply(GetFrame(n));
}
