#pragma once

// The middle and right mouse buttons and the wheel, bound per group of left-button tools, with
// the wheel action for every other tool and the sensitivity. The controls change the options
// at once; OK stores them, Cancel reloads the stored ones.

#include "dialogs/NSFilterDialog.h"

#include <array>

class QComboBox;
class QRadioButton;

class NSMouseOptions : public PlatformWindowController
{
public:
    NSMouseOptions();

    void adjustRadioGroup1();
    void adjustRadioGroup2();
    void onComboTool();
    void onComboMiddleTool();
    void onComboRightTool();
    // Wheel action of the chosen group (value 0 to 2), and for every other tool.
    void onRadio1(int nValue);
    void onRadio2(int nValue);
    void onSliderSensitivity();
    void onStepperSensitivity();
    void onButtonOK() override;

    QComboBox* comboTool = nullptr;
    QComboBox* comboMiddleTool = nullptr;
    QComboBox* comboRightTool = nullptr;
    std::array<QRadioButton*, 3> radio1{};
    std::array<QRadioButton*, 3> radio2{};
    NSValueControls sensitivity;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    // The record of the tool group chosen; null before the options are loaded.
    struct NSMouseOption* chosen();
};
