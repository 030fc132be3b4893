#include "PrintCommands.h"

#include "PrintView.h"
#include "UtilityCommands.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"

#include "PlatformPrint.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"

namespace
{
// The open series to print by type: 0 the active one, 1 those of its study, 2 of its patient,
// in the document's order.
std::vector<std::shared_ptr<DICOMSeries>> SeriesToPrint(const DICOMDocument& document,
                                                        const std::shared_ptr<DICOMSeries>& active, int type)
{
    if (type != 1 && type != 2)
        return {active};
    CDicomSeries* own = active->getDICOMSeries();
    std::vector<std::shared_ptr<DICOMSeries>> list;
    for (unsigned long n = 0; n < document.getSeriesCount(); ++n)
    {
        auto series = document.getSeries(n);
        CDicomSeries* other = series ? series->getDICOMSeries() : nullptr;
        if (other == nullptr)
            continue;
        if (series == active || (type == 1 ? own->IsTheSameStudy(*other) : own->IsTheSamePatient(*other)))
            list.push_back(series);
    }
    return list;
}

void Print(NSViewPrint& view, CDicomSeries* series)
{
    CDicomFile* file = series->GetDicomFile();
    const std::string title = file != nullptr ? NSUtilities::patientLine(file) : std::string("Vistrel");
    std::unique_ptr<QPrinter> printer = PlatformPrint::BeginPrint(title);
    if (printer && !view.print(*printer))
        NSUtilities::showWarningMessage("The pages could not be printed.");
}

void PrintWithOptions(AppDelegate& app, bool withHeader)
{
    const std::shared_ptr<DICOMSeries> active = app.getDocument()->getSeries();
    CDicomSeries* series = active ? active->getDICOMSeries() : nullptr;
    if (series == nullptr)
        return;
    NSPrintInformation options;
    options.setSeries(series);
    if (options.runModal() != 1)
        return;
    NSViewPrint::setForcePrintTitle(false);
    NSViewPrint::setImageFrom(options.getImageFrom());
    NSViewPrint::setImageTo(options.getImageTo());
    NSViewPrint view;
    view.setSeries(SeriesToPrint(*app.getDocument(), active, options.getPrintType()));
    view.setPrintHeader(withHeader);
    view.setPrintImages(true);
    if (withHeader)
        view.setHeaderPages(NSViewPrint::calculatePagesForHeaderOfSeries(series, PlatformPrint::SharedPrinter()));
    Print(view, series);
}

void PrintSeriesHeader(AppDelegate& app)
{
    const std::shared_ptr<DICOMSeries> active = app.getDocument()->getSeries();
    CDicomSeries* series = active ? active->getDICOMSeries() : nullptr;
    if (series == nullptr)
        return;
    NSViewPrint::setForcePrintTitle(true);
    NSViewPrint view;
    view.setSeries({active});
    view.setHeaderPages(NSViewPrint::calculatePagesForHeaderOfSeries(series, PlatformPrint::SharedPrinter()));
    view.setPrintHeader(true);
    view.setPrintImages(false);
    Print(view, series);
}
} // namespace

void RegisterPrintCommands(AppDelegate& app)
{
    const auto hasActive = [&app](QAction*) { return app.activeDicomSeries() != nullptr; };
    app.addAction("onMenuFilePageSetup:", [](QAction*) { PlatformPrint::RunPageLayout(); });
    app.addAction(
        "onMenuFilePrintSeries:", [&app](QAction*) { PrintWithOptions(app, true); }, hasActive);
    app.addAction(
        "onMenuFilePrint:", [&app](QAction*) { PrintWithOptions(app, true); }, hasActive);
    app.addAction(
        "onMenuFilePrintImages:", [&app](QAction*) { PrintWithOptions(app, false); }, hasActive);
    app.addAction(
        "onMenuFilePrintSeriesHeader:", [&app](QAction*) { PrintSeriesHeader(app); }, hasActive);
}
