#include "commands/BatchCommands.h"

#include "dialogs/NSBatchConvertDICOMToImage.h"
#include "dialogs/NSBatchConvertDICOMToVideo.h"
#include "dialogs/NSBatchExportDICOMHeaders.h"
#include "dialogs/NSStructuredReport.h"
#include "shell/AppDelegate.h"

namespace
{
template <class Window> void RunWindow()
{
    Window window;
    window.runModal();
}
} // namespace

void RegisterBatchCommands(AppDelegate& app)
{
    app.addAction("onMenuFileBatchConvertDICOMToImageFormat:",
                  [](QAction*) { RunWindow<NSBatchConvertDICOMToImage>(); });
    app.addAction("onMenuFileBatchConvertDICOMToMovie:", [](QAction*) { RunWindow<NSBatchConvertDICOMToVideo>(); });
    app.addAction("onMenuFileBatchExportDICOMHeaders:", [](QAction*) { RunWindow<NSBatchExportDICOMHeaders>(); });
}

void BatchCommands::showStructuredReport(CDicomSeries* pSeries)
{
    NSStructuredReport window;
    window.setDicomSeries(pSeries);
    window.runModal();
}
