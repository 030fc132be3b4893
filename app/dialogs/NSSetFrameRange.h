#pragma once

// The first and last frame (inclusive) of the series' frame range. The dialog writes the range
// into the series itself on OK; Cancel leaves the series' range as it was.

#include "PlatformWindowController.h"

class CDicomSeries;
class QComboBox;

class NSSetFrameRange : public PlatformWindowController
{
public:
    NSSetFrameRange();

    // Borrowed; the lists are filled when the window loads.
    void setSeries(CDicomSeries* series) { pSeries = series; }

    void onComboFromFrameChanged();
    void onComboToFrameChanged();
    void onButtonOK() override;

    QComboBox* comboFromFrame = nullptr;
    QComboBox* comboToFrame = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    CDicomSeries* pSeries = nullptr;
};
