// The series' undo and redo: every frame one step together, then the files' matrix sizes from
// the restored images.

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

bool CDicomSeries::CanUndo()
{
    for (CDicomFrame* frame : AllFrames())
        if (frame->CanUndo())
            return true;
    return false;
}

bool CDicomSeries::CanRedo()
{
    for (CDicomFrame* frame : AllFrames())
        if (frame->CanRedo())
            return true;
    return false;
}

bool CDicomSeries::StepAllFrames(bool redo)
{
    bool moved = false;
    for (CDicomFrame* frame : AllFrames())
        if (redo ? frame->CanRedo() : frame->CanUndo())
        {
            if (redo)
                frame->Redo();
            else
                frame->Undo();
            moved = true;
        }
    if (!moved)
        return false;
    // Reformatted series of a series not built from files are not made from its images.
    if (IsDicomFile())
    {
        UpdateFileSizesFromFrames();
        DeleteDerivedSeries();
    }
    return true;
}

bool CDicomSeries::Undo()
{
    return StepAllFrames(false);
}

bool CDicomSeries::Redo()
{
    return StepAllFrames(true);
}
