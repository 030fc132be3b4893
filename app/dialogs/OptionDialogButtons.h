#pragma once

// The button row of the option dialogs: Help (when the dialog has a help anchor), Cancel and
// OK, the last two being the window's standard buttons.

class PlatformWindowController;
class QBoxLayout;
class QDialog;

void AddOptionButtons(PlatformWindowController& controller, QDialog& window, QBoxLayout& layout,
                      const char* helpAnchor);
