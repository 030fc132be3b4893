#include "WindowCommands.h"

#include "shell/AppDelegate.h"
#include "ui/dialogs/NSCompareFiles.h"
#include "ui/dialogs/NSCurrentSelectionInformation.h"

void RegisterWindowCommands(AppDelegate& app)
{
    // The statistics windows' Calculator button starts what the Utilities menu starts.
    NSCurrentSelectionInformation::setCalculatorLauncher(
        []
        {
            if (AppDelegate::shared() != nullptr)
                AppDelegate::shared()->performAction("onMenuUtilitiesCalculator:");
        });
    app.addAction("onMenuUtilitiesCompareFiles:",
                  [](QAction*)
                  {
                      // The window reads and frees its two files itself; nothing comes back.
                      NSCompareFiles window;
                      window.runModal();
                  });
}
