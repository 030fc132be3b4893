/*
 * Offers one amount and previews its effect: buildWindow creates the control, and previewImage
 * runs CImageProc over the source and region with its value.
 */
#include "NSAdjustEdgeEnhancement.h"

#include "imageproc/CImageProc.h"

#include <QDialog>
#include <QGridLayout>
#include <QVBoxLayout>

NSAdjustEdgeEnhancement::NSAdjustEdgeEnhancement()
    : NSFilterDialog("NSAdjustEdgeEnhancement", "filter_adjust_edge_enhancement")
{
}

void NSAdjustEdgeEnhancement::buildWindow(QDialog& window)
{
    window.setWindowTitle("Adjust Edge Enhancement");
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QGridLayout;
    amount.create(window, *grid, 0, "Amount:", 1, 100, 50);
    layout->addLayout(grid);
    addButtonRow(window, *layout);
}

// Reads the amount anew at each call, so the preview follows the control.
MCImage* NSAdjustEdgeEnhancement::previewImage(MCImage* source, MCRegion* region)
{
    return CImageProc(source, region).EdgeEnhancement(getAmount());
}
