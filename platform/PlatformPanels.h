#pragma once

// Open and save panels: Qt's own file dialog (never the desktop's), the same on every machine.
// They run through the scripting seam (PlatformInteraction.h); main thread only.

#include "PlatformInteraction.h"

#include <functional>
#include <string>

class PlatformPanels
{
public:
    // Runs the panel modally and answers the choice.
    static PanelResult Run(const PanelRequest& request);
    static PanelResult RunOpen(PanelRequest request);
    static PanelResult RunSave(PanelRequest request);
    // An open panel that chooses one folder and may create one: the chosen folder, or "" when
    // the user cancelled. Without a start folder it starts in the working folder.
    static std::string ChooseFolder(const std::string& title, const std::string& prompt = "Select",
                                    const std::string& start = "");

    // A panel begun as a sheet: returns at once; the panel runs when the main queue next gets
    // control and then calls the completion with the choice.
    static void Begin(const PanelRequest& request, std::function<void(const PanelResult&)> completion);

    // The folder where panels start when a request names none: the last one used by a panel
    // (kept for the process), else the Documents folder.
    static std::string WorkingFolder();
    static void SetWorkingFolder(const std::string& folder);
};
