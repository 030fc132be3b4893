#pragma once

// One window/level preset entered or changed: its title, level (window centre) and window
// (width). The caller sets the values before the window loads and reads them after it closes.

#include "PlatformWindowController.h"

#include <cstdint>
#include <string>

class QLineEdit;

class NSInsertLevelWindow : public PlatformWindowController
{
public:
    NSInsertLevelWindow();

    void enableButtonOK();
    void onButtonOK() override;

    std::string title;
    int64_t level = 0;
    int64_t nWindow = 0; // the width; "window" is the controller's window

    QLineEdit* textFieldTitle = nullptr;
    QLineEdit* textFieldLevel = nullptr;
    QLineEdit* textFieldWindow = nullptr;

protected:
    void buildWindow(QDialog& dialog) override;
    void windowDidLoad() override;
};
