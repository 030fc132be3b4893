#include "WindowCommands.h"

#include "shell/AppDelegate.h"
#include "ui/dialogs/NSCompareFiles.h"

void RegisterWindowCommands(AppDelegate& app)
{
    app.addAction("onMenuUtilitiesCompareFiles:",
                  [](QAction*)
                  {
                      // The window reads and frees its two files itself; nothing comes back.
                      NSCompareFiles window;
                      window.runModal();
                  });
}
