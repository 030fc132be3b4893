/*
 * A filter dialog with a single value, which getAmount reads straight from the control.
 */
#pragma once

// The amount of the adjustable edge enhancement.

#include "NSFilterDialog.h"

class NSAdjustEdgeEnhancement : public NSFilterDialog
{
public:
    NSAdjustEdgeEnhancement();
    int getAmount() const { return amount.value(); }

    // Its controls are created in buildWindow, not the constructor.
    NSValueControls amount;

protected:
    void buildWindow(QDialog& window) override;
    MCImage* previewImage(MCImage* source, MCRegion* region) override;
};
