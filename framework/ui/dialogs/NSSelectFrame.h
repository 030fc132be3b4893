#pragma once

// The frame chooser: the frame numbers of a series in a list, the active one chosen. OK and
// Cancel end the modal run (1 and 0) and leave the window to the caller.

#include "PlatformWindowController.h"

#include <cstdint>

class QComboBox;

class NSSelectFrame : public PlatformWindowController
{
public:
    NSSelectFrame();

    // Sent after the window has loaded.
    void initWithFrameCount(uint64_t nCount, int32_t nActive);
    void buttonOK();
    void buttonCancel();
    // -1 when no frame was chosen.
    int32_t getSelectedFrame() const { return selected; }

    void onButtonOK() override { buttonOK(); }
    void onButtonCancel() override { buttonCancel(); }

    int32_t selected = 0;
    QComboBox* comboFrames = nullptr;

protected:
    void buildWindow(QDialog& window) override;
};
