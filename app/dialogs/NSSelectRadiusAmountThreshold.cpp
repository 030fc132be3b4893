/*
 * Gathers radius, amount and threshold for an unsharp mask and runs it on the source image
 * whenever a preview is asked for. The numbers are read from the controls at that moment, so a
 * preview shows the current settings. Radius starts at 1, amount at 50 and threshold at 0.
 */
#include "NSSelectRadiusAmountThreshold.h"

#include "imageproc/CImageProc.h"

#include <QDialog>
#include <QGridLayout>
#include <QVBoxLayout>

NSSelectRadiusAmountThreshold::NSSelectRadiusAmountThreshold() : NSFilterDialog("NSSelectRadiusAmountThreshold") {}

void NSSelectRadiusAmountThreshold::buildWindow(QDialog& window)
{
    window.setWindowTitle("Unsharp Mask");
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QGridLayout;
    radius.create(window, *grid, 0, "Radius:", 1, 10, 1);
    amount.create(window, *grid, 1, "Amount (%):", 1, 500, 50);
    threshold.create(window, *grid, 2, "Threshold:", 0, 255, 0);
    layout->addLayout(grid);
    addButtonRow(window, *layout);
}

void NSSelectRadiusAmountThreshold::windowDidLoad()
{
    NSFilterDialog::windowDidLoad();
    setThresholdSpan(threshold, true);
}

MCImage* NSSelectRadiusAmountThreshold::previewImage(MCImage* source, MCRegion* region)
{
    return CImageProc(source, region).Unsharp(getRadius(), getAmount(), getThreshold());
}
