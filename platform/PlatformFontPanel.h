#pragma once

// The font list and the shared font panel (Qt's own font dialog, one for the process), and the
// modal font choice of the scripting seam.

#include "PlatformInteraction.h"

#include <functional>
#include <string>
#include <vector>

class PlatformFontPanel
{
public:
    // The installed font families, sorted.
    static std::vector<std::string> AvailableFamilies();

    // Asks for one font modally (through the scripting seam).
    static FontResult Choose(const FontRequest& request);

    // Shows the shared panel, not modal; each change goes to the action. Main thread.
    static void Show(const FontChoice& font, std::function<void(const FontChoice&)> action);
    static void Hide();
    static bool IsVisible();
};
