#pragma once

// The progress window of long work on the main thread: a message, a progress bar and a Cancel
// button that can be hidden. The caller sets the message, the maximum and whether Cancel shows
// before the window loads, begins a modal session, and between units of work sets the message
// (which pumps events), sets the position and asks isCanceled.

#include "PlatformWindowController.h"

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;

class NSWaitProgressCancel : public PlatformWindowController
{
public:
    NSWaitProgressCancel();

    // Stores the message; once the window is loaded, shows it and runs the event pump.
    void setMessageString(const std::string& message);
    // The maximum for the window's load; a window already loaded keeps its maximum.
    void setProgressMaxValue(uint64_t maxValue);
    void setProgressPosition(uint64_t position);
    bool isCanceled() const { return m_bCanceled; }
    // Hides the Cancel button when the window loads (no effect on a loaded window).
    void hideCancelButton() { bHideCancel = true; }
    // Sets the cancelled flag and disables the button; the window stays up until the caller ends
    // the session.
    void onButtonCancel() override;

    QLabel* textFieldMessage = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* buttonCancel = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // Ends the application's modal run with code 1.
    void windowWillClose() override;
    // The close box and Esc press Cancel when it shows; the window stays up either way.
    void windowCloseRequested() override;

private:
    bool m_bCanceled = false;
    std::optional<std::string> strMessage;
    uint64_t nMaxValue = 0;
    bool bHideCancel = false;
    // The bar counts in steps of this many units when the maximum does not fit its range.
    uint64_t m_nUnitsPerStep = 1;
};
