/*
 * Offers four filters that differ only in name and algorithm behind one radius control. filterType
 * picks the window title at load and the filter at each preview, so it has to be set before the
 * window loads for the title to match.
 */
#include "NSSelectRadius.h"

#include "imageproc/CImageProc.h"

#include <QDialog>
#include <QGridLayout>
#include <QVBoxLayout>

NSSelectRadius::NSSelectRadius() : NSFilterDialog("NSSelectRadius") {}

void NSSelectRadius::buildWindow(QDialog& window)
{
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QGridLayout;
    radius.create(window, *grid, 0, "Radius:", 1, 10, 1);
    layout->addLayout(grid);
    addButtonRow(window, *layout);
}

void NSSelectRadius::windowDidLoad()
{
    NSFilterDialog::windowDidLoad();
    static const char* const titles[] = {"Smoothing", "Min Mask", "Max Mask", "Median Mask"};
    // The titles follow the case order in previewImage; another type keeps the title and previews
    // nothing.
    if (filterType >= 0 && filterType < 4)
        window()->setWindowTitle(titles[filterType]);
}

MCImage* NSSelectRadius::previewImage(MCImage* source, MCRegion* region)
{
    CImageProc proc(source, region);
    switch (filterType)
    {
        case 0: return proc.Blur(getRadius());
        case 1: return proc.Min(getRadius());
        case 2: return proc.Max(getRadius());
        case 3: return proc.Median(getRadius());
        default: return nullptr;
    }
}
