#pragma once

// The few platform services the shell needs before the platform layer's alerts, panels and
// standard folders are merged in: one thin seam, answered by Qt's own dialogs or, in tests,
// by a queue of scripted answers.

#include <deque>
#include <string>
#include <vector>

struct ShellPanelRequest
{
    std::string title;
    std::string prompt;
    std::string directory;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
};

class ShellServices
{
public:
    // A modal warning titled with the application's name and one "OK" button.
    static void ShowWarningMessage(const std::string& text);
    static void ShowInformationMessage(const std::string& text);
    // An open panel; the chosen paths, empty when cancelled.
    static std::vector<std::string> RunOpenPanel(const ShellPanelRequest& request);

    // The user's Documents folder (not created).
    static std::string DocumentsFolder();

    // Tests: while scripted, alerts are recorded instead of shown and panels take the queued
    // answers in order (an empty queue answers Cancel).
    static void SetScripted(bool scripted);
    static bool IsScripted();
    static void QueuePanelAnswer(const std::vector<std::string>& paths);
    static std::vector<std::string> TakeAlerts();
};
