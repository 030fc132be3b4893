#pragma once

// The commands that ask in a dialog first: the frame range, image and canvas size, ultrasound
// region details, showing and hiding frames, pixel spacing and the movie options.

class AppDelegate;
class CDicomSeries;

namespace DialogCommands
{
// The frame time of the active frame's file, 66.7 ms when it has none.
double activeFrameTime(CDicomSeries* pSeries);
// Every file of the series takes the frame time; a one-file series whose data set holds Frame
// Time also has that element rewritten, with one header undo step per frame of the file.
void setFrameTime(CDicomSeries* pSeries, double dMilliseconds);
} // namespace DialogCommands

void RegisterDialogCommands(AppDelegate& delegate);
