#pragma once

class AppDelegate;

// The controls under the image views: the active-frame button opens the frame chooser, the
// VOI LUT check box switches the active series' VOI LUT display.
void RegisterMainControlCommands(AppDelegate& app);
