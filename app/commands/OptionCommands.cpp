/*
 * Binds Options, View and About menu commands, by name, to lambdas that open windows. The
 * level-window, tolerance and annotation font panels come from the delegate, which may give none;
 * the other dialogs are built on the stack, run modally and vanish with the lambda. Where an
 * answer affects what is already on screen, such as the tile layout, the presets or the default
 * annotations, the lambda refreshes the view or menu once the dialog has returned.
 */
#include "OptionCommands.h"

#include "shell/AppDelegate.h"
#include "views/NSViewFrames.h"
#include "views/NSViewSeries.h"

#include "dialogs/NSAboutPanel.h"
#include "dialogs/NSAnnotationFontSetup.h"
#include "dialogs/NSDefaultAnnotations.h"
#include "dialogs/NSDefineUIDRoots.h"
#include "dialogs/NSLevelWindowPresets.h"
#include "dialogs/NSLevelWindowPanel.h"
#include "dialogs/NSMouseOptions.h"
#include "dialogs/NSOtherOptions.h"
#include "dialogs/NSSelectionTolerance.h"
#include "dialogs/NSTilesLayout.h"

#include <QDialog>

void TogglePanel(PlatformWindowController& panel)
{
    // The loaded test comes first because window() builds the window on demand, which a mere
    // visibility check should not trigger. Qt counts a covered or minimised window as visible, so
    // the command closes such a panel rather than bringing it forward.
    if (panel.isWindowLoaded() && panel.window()->isVisible())
    {
        panel.closeWindow(PlatformWindowController::CloseCancel);
        return;
    }
    panel.window()->show();
    // Showing a window does not settle its place in the stack, so it is also raised above its
    // siblings.
    panel.window()->raise();
}

void RegisterOptionCommands(AppDelegate& app)
{
    // The lambdas copy this pointer and run long after this function has returned, so the delegate
    // must outlive its actions.
    AppDelegate* d = &app;
    app.addAction("onMenuViewLevelWindowPanel:",
                  [d](QAction*)
                  {
                      if (NSLevelWindowPanel* panel = d->getLevelWindowPanel())
                          TogglePanel(*panel);
                  });
    app.addAction("onMenuViewSelectionTolerancePanel:",
                  [d](QAction*)
                  {
                      if (NSSelectionTolerance* panel = d->getSelectionTolerancePanel())
                          TogglePanel(*panel);
                  });
    app.addAction("onMenuOptionsTilesLayout:",
                  [d](QAction*)
                  {
                      // The frames view when it is shown, else the series view.
                      const bool bFrames = !d->getFramesView()->isHidden();
                      // The view is chosen once, before the dialog opens, so the dialog and the
                      // redraw after it concern the same view.
                      NSTilesLayout dialog;
                      dialog.initWithView(bFrames);
                      if (dialog.runModal() == 1)
                      {
                          if (bFrames)
                              d->getFramesView()->update();
                          else
                              d->getSeriesView()->update();
                      }
                  });
    app.addAction("onMenuOptionsMouseOptions:", [](QAction*) { NSMouseOptions().runModal(); });
    app.addAction("onMenuOptionsOtherOptions:", [](QAction*) { NSOtherOptions().runModal(); });
    app.addAction("onMenuOptionsDefineUIDRoots:", [](QAction*) { NSDefineUIDRoots().runModal(); });
    app.addAction("onMenuOptionsLevelWindowPresets:",
                  [d](QAction*)
                  {
                      NSLevelWindowPresets dialog;
                      // The command is registered without a condition, so with no active series
                      // this passes null.
                      dialog.setSeries(d->activeDicomSeries());
                      dialog.runModal();
                      // OK stored a new list and Cancel read the stored one back: the menu follows.
                      d->fillLevelWindowMenu();
                  });
    app.addAction("onMenuOptionsAnnotationFontSetup:",
                  [d](QAction*)
                  {
                      // Unlike the two View panels, this one is only shown: choosing the command
                      // again does not close it.
                      if (NSAnnotationFontSetup* panel = d->getAnnotationFontSetupPanel())
                          panel->showWindow();
                  });
    // The views redraw whatever the editor's answer.
    app.addAction("onMenuOptionsModalityDefaultAnnotations:",
                  [d](QAction*)
                  {
                      NSDefaultAnnotations().runModal();
                      d->redrawViews();
                  });
    for (const char* about : {"onMenuAbout:", "onMenuHelpAbout:"})
        app.addAction(about, [](QAction*) { NSAboutPanel().runModal(); });
}
