#pragma once

// The status of a study: 0 unread, 1 read. OK and Cancel end the modal run (1 and 0) and
// leave the window to the caller; closing the window while it runs counts as OK.

#include "PlatformWindowController.h"

#include <cstdint>

class QRadioButton;

class NSSetStudyStatus : public PlatformWindowController
{
public:
    NSSetStudyStatus();

    void setSelection(int64_t value);
    int64_t getSelection() const { return selection; }
    void setRadioState();
    void onRadio1();
    void onRadio2();
    void onButtonOK() override;
    void onButtonCancel() override;

    int64_t selection = 0;
    QRadioButton* radioButton1 = nullptr;
    QRadioButton* radioButton2 = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;
};
