#pragma once

// Modal alerts: a message, an optional informative text and buttons, titled with the
// application's name. The first button answers 1000, each further one one more. Runs through
// the scripting seam (PlatformInteraction.h); main thread only.

#include "PlatformInteraction.h"

#include <string>
#include <vector>

class PlatformAlert
{
public:
    static constexpr int FirstButton = 1000;

    // The title of every alert (the application's name); set at start-up.
    static void SetApplicationTitle(const std::string& title);
    static std::string ApplicationTitle();

    static int Run(const AlertRequest& request);
    static int Run(AlertStyle style, const std::string& message, const std::string& informative = "",
                   const std::vector<std::string>& buttons = {"OK"}, const std::string& iconName = "");

    static int ShowInformation(const std::string& message) { return Run(AlertStyle::Information, message); }
    static int ShowWarning(const std::string& message) { return Run(AlertStyle::Warning, message); }
    static int ShowCritical(const std::string& message) { return Run(AlertStyle::Critical, message); }
};
