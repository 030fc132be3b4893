#pragma once

// Helpers shared by the Qt side of the platform layer; included by its sources only.

// Makes sure an application object exists so that fonts, images, painting and widgets work:
// tools and tests get a headless widget application (the "offscreen" platform) that lives
// until the process ends; the process locale is left as it was. False when a console-only
// application object was made by someone else, which cannot paint text.
bool EnsureGuiApplication();

// As EnsureGuiApplication, and false also when the application object cannot host widgets.
bool EnsureWidgetApplication();
