#pragma once

// The non-modal selection tolerance panel: the allowed difference of pixel values of the magic
// wand and the colour picker for the active series. A change rebuilds the last clicked
// selection at once. The delegate owns one panel for the whole run.

#include "dialogs/NSFilterDialog.h"
#include "shell/SeriesAccess.h"

class CDicomSeries;

class NSSelectionTolerance : public PlatformWindowController
{
public:
    NSSelectionTolerance();

    // May come before the window loads; the controls are filled when it does. The panel keeps
    // no pointer: it works on what stands in the series' place now (Revert, a plane rebuild),
    // and on nothing once the series is closed.
    void setSeries(CDicomSeries* series);
    CDicomSeries* getSeries() const { return m_series.get(); }
    void initializeControls();

    void onSliderTolerance();
    void onStepperTolerance();

    NSValueControls tolerance;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void apply();

    // Asked for at each use: the series may have been replaced or closed since it was given.
    SeriesAccess::SeriesHandle m_series;
};
