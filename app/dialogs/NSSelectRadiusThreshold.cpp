/*
 * Serves two filters that share a radius and a threshold. filterType decides the title and the
 * threshold's span flag once, at load, but the filter call at each preview, so the type has to be
 * set before the window loads for all three to agree.
 */
#include "NSSelectRadiusThreshold.h"

#include "imageproc/CImageProc.h"

#include <QDialog>
#include <QGridLayout>
#include <QVBoxLayout>

NSSelectRadiusThreshold::NSSelectRadiusThreshold() : NSFilterDialog("NSSelectRadiusThreshold") {}

void NSSelectRadiusThreshold::buildWindow(QDialog& window)
{
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QGridLayout;
    radius.create(window, *grid, 0, "Radius:", 1, 10, 1);
    threshold.create(window, *grid, 1, "Threshold:", 0, 255, 0);
    layout->addLayout(grid);
    addButtonRow(window, *layout);
}

void NSSelectRadiusThreshold::windowDidLoad()
{
    NSFilterDialog::windowDidLoad();
    if (filterType == 0 || filterType == 1)
        window()->setWindowTitle(filterType == 0 ? "Local Averaging" : "Dust And Scratches");
    setThresholdSpan(threshold, filterType == 0);
}

MCImage* NSSelectRadiusThreshold::previewImage(MCImage* source, MCRegion* region)
{
    CImageProc proc(source, region);
    if (filterType == 0)
        return proc.LocalAveraging(getRadius(), getThreshold());
    // Any type other than 0 and 1 falls through to null, and no filter runs.
    if (filterType == 1)
        return proc.DustAndScratches(getRadius(), getThreshold());
    return nullptr;
}
