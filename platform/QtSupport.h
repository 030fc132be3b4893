#pragma once

// Helpers shared by the Qt side of the platform layer; included by its sources only.

// Makes sure a GUI application object exists so that fonts, images and painting work: tools
// and toolkit tests get a headless one (the "offscreen" platform) that lives until the process
// ends; the process locale is left as it was. False when a console-only application object
// was made by someone else, which cannot paint text.
bool EnsureGuiApplication();
