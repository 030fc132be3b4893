#pragma once

// Small tool window: generates a fresh instance, series or study UID from our UID roots and can
// put it on the clipboard. It gives nothing back to whoever opened it.

#include "PlatformWindowController.h"

class QLineEdit;
class QRadioButton;

class NSUIDGenerator : public PlatformWindowController
{
public:
    NSUIDGenerator();

    void onRadioSOPInstanceUID();
    void onRadioSeriesInstanceUID();
    void onRadioStudyInstanceUID();
    void onButtonGenerate();
    void onButtonCopyToPasteboard();
    void onButtonHelp();
    void adjustRadioButtons();
    long long selected() const { return selectedRadio; }

    QRadioButton* radioSOPInstanceUID = nullptr;
    QRadioButton* radioSeriesInstanceUID = nullptr;
    QRadioButton* radioStudyInstanceUID = nullptr;
    QLineEdit* textFieldUID = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void select(long long radio);

    long long selectedRadio = 0;
};
