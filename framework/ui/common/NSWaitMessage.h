#pragma once

// A wait window with a message only, for work that cannot be stopped.

#include "PlatformWindowController.h"

#include <optional>
#include <string>

class QLabel;

class NSWaitMessage : public PlatformWindowController
{
public:
    NSWaitMessage();

    // Stores the message for the window's load only; a loaded window does not change.
    void setMessageString(const std::string& message) { strMessage = message; }
    // Stores and shows the message, then lets the run loop make one pass so that it is drawn.
    void updateMessageString(const std::string& message);

    QLabel* textFieldMessage = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // Nothing to cancel: the close box and Esc leave the window up.
    void windowCloseRequested() override {}

private:
    std::optional<std::string> strMessage;
};
