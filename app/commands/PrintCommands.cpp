/*
 * Turns the File menu's print commands into a configured NSViewPrint and sends it to the printer.
 * Each command starts from the document's active series, measures the view against the shared
 * printer, hands it the series, the header page count and the parts to print, and ends in Print,
 * which runs the print panel and paints. The title flag and image range are static settings of the
 * view class, so they outlast a single print.
 */
#include "PrintCommands.h"

#include "UtilityCommands.h"
#include "dialogs/NSPrintInformation.h"
#include "dialogs/NSViewPrint.h"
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
                                                        const std::shared_ptr<DICOMSeries>& active, long type)
{
    // Any type but 1 and 2 prints the active series alone. The active series must hold a
    // CDicomSeries, which the caller has checked.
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
        // The active series is kept without being compared. With A and C of one study, B of
        // another study of the same patient, and C active, type 1 gives A, C and type 2 gives A,
        // B, C.
        if (series == active || (type == 1 ? own->IsTheSameStudy(*other) : own->IsTheSamePatient(*other)))
            list.push_back(series);
    }
    return list;
}

// Prints the view through the print panel; a print that was started and could not be painted is
// reported, a cancelled one is not.
void Print(NSViewPrint& view)
{
    std::unique_ptr<QPrinter> printer = PlatformPrint::BeginPrint(view.patient());
    if (printer && !view.printOn(*printer))
        NSUtilities::showWarningMessage("The pages could not be printed.");
}

void PrintWithOptions(AppDelegate& app, bool withHeader)
{
    // This shared pointer keeps the DICOMSeries object alive while the options dialog and the
    // print panel run.
    const std::shared_ptr<DICOMSeries> active = app.getDocument()->getSeries();
    CDicomSeries* series = active ? active->getDICOMSeries() : nullptr;
    if (series == nullptr)
        return;
    NSPrintInformation options;
    options.setSeries(series);
    if (options.runModal() != 1)
        return;
    // PrintSeriesHeader leaves this static flag on, so it is cleared here; otherwise image pages
    // printed afterwards would still have the forced title.
    NSViewPrint::setForcePrintTitle(false);
    NSViewPrint::setImageFrom(options.getImageFrom());
    NSViewPrint::setImageTo(options.getImageTo());
    const NSViewPrint::SeriesList list = SeriesToPrint(*app.getDocument(), active, options.getPrintType());
    const QPrinter& info = PlatformPrint::SharedPrinter();
    // The pages are counted for the header the view lists: that of the first series printed,
    // which for a study or a patient need not be the active one.
    CDicomSeries* header = NSViewPrint::headerSeriesOfList(list);
    // The frame is a constructor argument, so it is worked out before the view exists, from the
    // same list that setSeries then receives.
    NSViewPrint view(withHeader ? NSViewPrint::calculateFrameForHeaderOfSeries(header, list, info)
                                : NSViewPrint::calculateFrameForImagesOfSeries(list, info));
    view.setSeries(list);
    if (withHeader)
        view.setHeaderPages(NSViewPrint::calculatePagesForHeaderOfSeries(header, info));
    view.setPrintHeader(withHeader);
    view.setPrintImages(true);
    Print(view);
}

// Prints without an options dialog: only the active series, header pages only, with the title
// forced on. The image range is left as it was, since no images are printed.
void PrintSeriesHeader(AppDelegate& app)
{
    const std::shared_ptr<DICOMSeries> active = app.getDocument()->getSeries();
    CDicomSeries* series = active ? active->getDICOMSeries() : nullptr;
    if (series == nullptr)
        return;
    NSViewPrint::setForcePrintTitle(true);
    const QPrinter& info = PlatformPrint::SharedPrinter();
    NSViewPrint view(NSViewPrint::calculateFrameForHeaderOfSeries(series, info));
    view.setSeries({active});
    view.setHeaderPages(NSViewPrint::calculatePagesForHeaderOfSeries(series, info));
    view.setPrintHeader(true);
    view.setPrintImages(false);
    Print(view);
}
} // namespace

void RegisterPrintCommands(AppDelegate& app)
{
    // Goes with the four print commands as their condition; Page Setup needs no series and is
    // registered without it.
    const auto hasActive = [&app](QAction*) { return app.activeDicomSeries() != nullptr; };
    app.addAction("onMenuFilePageSetup:", [](QAction*) { PlatformPrint::RunPageLayout(); });
    app.addAction(
        "onMenuFilePrintSeries:", [&app](QAction*) { PrintWithOptions(app, true); }, hasActive);
    // Same action as onMenuFilePrintSeries: above: both print header pages and images.
    app.addAction(
        "onMenuFilePrint:", [&app](QAction*) { PrintWithOptions(app, true); }, hasActive);
    app.addAction(
        "onMenuFilePrintImages:", [&app](QAction*) { PrintWithOptions(app, false); }, hasActive);
    app.addAction(
        "onMenuFilePrintSeriesHeader:", [&app](QAction*) { PrintSeriesHeader(app); }, hasActive);
}
