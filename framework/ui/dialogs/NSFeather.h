#pragma once

// The feather width of the current selection in pixels: a slider that holds the value, with a
// stepper and a text field that follow it. The caller reads getPixels after OK. NSSelectPixels
// is the same window for the other pixel counts of the selection commands.

#include "PlatformWindowController.h"

#include <string>

class QLineEdit;
class QSlider;
class QSpinBox;

class NSFeather : public PlatformWindowController
{
public:
    NSFeather();

    void onSliderChanged();
    void onStepperChanged();
    virtual void buttonHelp();
    int getPixels() const;

    QSlider* sliderPixels = nullptr;
    QLineEdit* textFieldPixels = nullptr;
    QSpinBox* stepperPixels = nullptr;

protected:
    // A window of the same shape under another layout name, counting from minimum to maximum
    // and starting at start.
    NSFeather(std::string layoutName, int minimum, int maximum, int start);

    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    int m_nMinimum;
    int m_nMaximum;
    int m_nStart;
};
