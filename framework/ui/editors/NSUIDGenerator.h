#pragma once

// Makes a new SOP Instance, Series Instance or Study Instance UID under the process-wide UID
// roots and copies it to the pasteboard on request. Nothing is returned to the caller.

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
