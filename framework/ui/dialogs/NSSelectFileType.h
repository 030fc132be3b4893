#pragma once

// The kind of DICOM file to make: one multi-frame file (0) or single-frame files (1). There is
// no Cancel: every way of closing answers 1 with the choice on screen.

#include "PlatformWindowController.h"

#include <cstdint>

class QRadioButton;

class NSSelectFileType : public PlatformWindowController
{
public:
    NSSelectFileType();

    int64_t getSelection() const { return nSelection; }
    void onRadioMultiFrame();
    void onRadioSingleFrame();

    int64_t nSelection = 0;
    QRadioButton* radioMultiFrame = nullptr;
    QRadioButton* radioSingleFrame = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    void showSelection();
};
