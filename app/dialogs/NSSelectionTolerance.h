#pragma once

// The non-modal selection tolerance panel: the allowed difference of pixel values of the magic
// wand and the colour picker for the active series. A change rebuilds the last clicked
// selection at once. The delegate owns one panel for the whole run.

#include "dialogs/NSFilterDialog.h"

class CDicomSeries;

class NSSelectionTolerance : public PlatformWindowController
{
public:
    NSSelectionTolerance();

    // May come before the window loads; the controls are filled when it does.
    void setSeries(CDicomSeries* series);
    CDicomSeries* getSeries() const { return pSeries; }
    void initializeControls();

    void onSliderTolerance();
    void onStepperTolerance();

    NSValueControls tolerance;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void apply();

    CDicomSeries* pSeries = nullptr;
};
