#pragma once

// The shared colour panel (Qt's own colour dialog, one for the process) and the modal colour
// choice of the scripting seam.

#include "PlatformInteraction.h"

#include <functional>

class PlatformColorPanel
{
public:
    // Asks for one colour modally (through the scripting seam).
    static ColorResult Choose(const ColorRequest& request);

    // Shows the shared panel, not modal, with the colour; each change the person makes goes to
    // the action (which replaces the previous one). Main thread.
    static void Show(const PlatformColor& color, std::function<void(const PlatformColor&)> action);
    static void Hide();
    static bool IsVisible();
    // The panel's current colour (invalid before it was first shown).
    static PlatformColor Color();
};
