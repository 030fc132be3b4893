#pragma once

// The Region, Volume and Image menus: ultrasound regions, volumes, frame stepping (with the
// synchronised series), zoom, window presets, frame order, units, palettes and the palette
// viewer. The series-wide image operations belong to the framework series.

class AppDelegate;
class CDicomSeries;

class ImageCommands
{
public:
    enum class Step
    {
        First,
        Previous,
        Next,
        Last
    };
    // Steps the active series (and, with synchronised frames, every open series of the same
    // orientation), then updates the slider and the views.
    static void stepFrames(AppDelegate& delegate, Step step);
    // The palette of every frame (0 grey scale ... 11 slope); the display images are made again.
    static void setPalette(CDicomSeries* pSeries, int nPalette);
};

void RegisterImageCommands(AppDelegate& delegate);
