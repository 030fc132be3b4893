/*
 * Opens the batch and search tools and the structured report, each as a window on the stack that
 * lives for one runModal call, so every use starts with a new window object. RegisterBatchCommands
 * ties each menu action to a lambda that runs one window type; showStructuredReport takes its
 * series directly from the caller.
 */
#include "commands/BatchCommands.h"

#include "browsers/NSSearchForFiles.h"
#include "dialogs/NSBatchConvertDICOMToImage.h"
#include "dialogs/NSBatchConvertDICOMToVideo.h"
#include "dialogs/NSBatchExportDICOMHeaders.h"
#include "dialogs/NSSearchForTags.h"
#include "dialogs/NSStructuredReport.h"
#include "shell/AppDelegate.h"

namespace
{
template <class Window> void RunWindow()
{
    Window window;
    window.runModal();
}

// The delegate is set before runModal, since the window is gone soon after that call returns.
template <class Window> void RunSearch(AppDelegate& app)
{
    Window window;
    window.setDelegate(&app);
    window.runModal();
}
} // namespace

void RegisterBatchCommands(AppDelegate& app)
{
    app.addAction("onMenuFileBatchConvertDICOMToImageFormat:",
                  [](QAction*) { RunWindow<NSBatchConvertDICOMToImage>(); });
    app.addAction("onMenuFileBatchConvertDICOMToMovie:", [](QAction*) { RunWindow<NSBatchConvertDICOMToVideo>(); });
    app.addAction("onMenuFileBatchExportDICOMHeaders:", [](QAction*) { RunWindow<NSBatchExportDICOMHeaders>(); });
    app.addAction("onMenuFileSearchFolderForFiles:", [&app](QAction*) { RunSearch<NSSearchForFiles>(app); });
    app.addAction("onMenuFileSearchFolderForTags:", [&app](QAction*) { RunSearch<NSSearchForTags>(app); });
}

void BatchCommands::showStructuredReport(CDicomSeries* pSeries)
{
    NSStructuredReport window;
    window.setDicomSeries(pSeries);
    window.runModal();
}
