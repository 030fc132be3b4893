#pragma once

// The non-modal window/level panel: centre and width of the active series, and its VOI LUT
// switch and choice. Every change goes to the series at once and the views redraw. The
// delegate owns one panel for the whole run and tells it the active series.

#include "dialogs/NSFilterDialog.h"
#include "shell/SeriesAccess.h"

class CDicomSeries;
class QCheckBox;
class QComboBox;

class NSLevelWindowPanel : public PlatformWindowController
{
public:
    NSLevelWindowPanel();

    // May come before the window loads; the controls are filled when it does. The panel keeps
    // no pointer: it works on what stands in the series' place now (Revert, a plane rebuild),
    // and on nothing once the series is closed.
    void setSeries(CDicomSeries* series);
    CDicomSeries* getSeries() const { return m_series.get(); }
    void initializeControls();
    void updateWindowControls();
    void updateVoiLUTControl();

    void onSliderCenter();
    void onStepperCenter();
    void onSliderWidth();
    void onStepperWidth();
    void onComboLUTChanged();
    void onCheckLUT();

    NSValueControls center;
    NSValueControls width;
    QComboBox* comboLUT = nullptr;
    QCheckBox* checkEnableLUT = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void fillWindowControls();
    void enableWindowControls(bool bEnable);
    void applyWindow();

    // Asked for at each use: the series may have been replaced or closed since it was given.
    SeriesAccess::SeriesHandle m_series;
};

// Drops the cached display images of the series' frames (the active frame's alone below two
// frames), so that the next drawing converts them again.
void DiscardUIImages(CDicomSeries* series);
