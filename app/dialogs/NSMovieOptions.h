#pragma once

// Cine speed dialog: enter ms per frame or frames per second (the other follows), or go back
// to the starting value. Storing the result is up to the caller.

#include "PlatformWindowController.h"

class QComboBox;
class QLineEdit;

class NSMovieOptions : public PlatformWindowController
{
public:
    NSMovieOptions();

    // Milliseconds; before the window loads.
    void setFrameTime(double dMilliseconds);
    double getFrameTime() const { return dFrameTime; }
    double getFramesPerSecond() const { return dFramePerSec; }

    void onComboFrameTimeChanged();
    void onButtonOriginalValue();
    void onButtonHelp();
    void controlTextDidChange(QLineEdit* field);

    // The integer part of x * 100 + 0.5, in hundredths.
    static double Hundredths(double x);

    QComboBox* comboFrameTime = nullptr;
    QLineEdit* textFieldFrameTime = nullptr;
    QLineEdit* textFieldFramesPerSecond = nullptr;
    QPushButton* buttonOriginalValue = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    double dFrameTime = 0;
    double dFramePerSec = 0;
    double dHeaderFrameTime = 0;
};
