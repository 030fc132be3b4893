#pragma once

// The physical size of one pixel of an ultrasound region, horizontally and vertically. The
// fields keep only what a number can be made of; the caller reads getDeltaX after OK.

#include "PlatformWindowController.h"

class QLineEdit;

class NSPhysicalDelta : public PlatformWindowController
{
public:
    NSPhysicalDelta();

    // Sent after the window has loaded.
    void setDeltaX(double x, double y);
    void getDeltaX(double* x, double* y) const;
    // Drops from the field's text every character no number is made of.
    void controlTextDidChange(QLineEdit& field);
    void onButtonOK() override;

    double deltaX = 0;
    double deltaY = 0;
    QLineEdit* textFieldDeltaX = nullptr;
    QLineEdit* textFieldDeltaY = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
