#pragma once

// The platform services the shell uses, in one place: alerts, the open panel and the standard
// folders of the platform layer. Everything that waits for a person goes through the
// platform's scripting seam, so tests answer it with a ScriptedInteraction.

#include <string>
#include <vector>

class CDicomDir;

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

    // The password prompt of a protected file set: on OK the entered password becomes the file
    // set's and true is answered; any other answer leaves it alone and answers false.
    static bool AskPassword(CDicomDir& dir, const std::string& message);

    // The user's Documents folder (not created).
    static std::string DocumentsFolder();

    // The builders' series-splitting switches follow the user's choice for one build only.
    struct SplittingSwitches
    {
        SplittingSwitches();
        ~SplittingSwitches();
    };
};
