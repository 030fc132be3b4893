#pragma once

// The button row of the option dialogs: Help (when the dialog has a help anchor), Cancel and
// OK, the last two being the window's standard buttons.

class PlatformWindowController;
class QBoxLayout;
class QDialog;
class QTableView;

void AddOptionButtons(PlatformWindowController& controller, QDialog& window, QBoxLayout& layout,
                      const char* helpAnchor);

// The first selected row of a table, -1 when none.
int FirstSelectedRow(const QTableView* view);
