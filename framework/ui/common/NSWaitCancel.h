#pragma once

// A wait window with a message and a Cancel button, no progress bar (folder scans, network
// sends and queries). Its callers run the event pump themselves between units of work.

#include "PlatformWindowController.h"

#include <optional>
#include <string>

class QLabel;

class NSWaitCancel : public PlatformWindowController
{
public:
    NSWaitCancel();

    // Stores the message; once the window is loaded, shows it (no event pump).
    void setMessageString(const std::string& message);
    // The caller cancels, for example when the work it waits for has stopped.
    void setCancel() { m_bCanceled = true; }
    bool isCanceled() const { return m_bCanceled; }
    // Sets the cancelled flag and disables the button.
    void onButtonCancel() override;

    QLabel* textFieldMessage = nullptr;
    QPushButton* buttonCancel = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The close box and Esc press Cancel; the window stays up until the caller ends the session.
    void windowCloseRequested() override;

private:
    bool m_bCanceled = false;
    std::optional<std::string> strMessage;
};
