#pragma once

// The Options menu's windows (tile layout, level-window presets, mouse options, other options,
// UID roots, annotation fonts, default annotations), the About box, and the View menu commands
// that show the non-modal window/level and selection tolerance panels.

class AppDelegate;
class PlatformWindowController;

void RegisterOptionCommands(AppDelegate& app);

// Shows a non-modal panel, or closes it when its window is up.
void TogglePanel(PlatformWindowController& panel);
