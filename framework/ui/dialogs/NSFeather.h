#pragma once

// The feather width of the current selection in pixels: a slider that holds the value, with a
// stepper and a text field that follow it. The caller reads getPixels after OK.

#include "PlatformWindowController.h"

class QLineEdit;
class QSlider;
class QSpinBox;

class NSFeather : public PlatformWindowController
{
public:
    NSFeather();

    void onSliderChanged();
    void onStepperChanged();
    void buttonHelp();
    int getPixels() const;

    QSlider* sliderPixels = nullptr;
    QLineEdit* textFieldPixels = nullptr;
    QSpinBox* stepperPixels = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
