/*
 * Couples three value controls to an unsharp mask preview; the getters read the controls directly,
 * so there is no second copy of the numbers to keep in step.
 */
#pragma once

// Radius, amount and threshold of the unsharp mask.

#include "NSFilterDialog.h"

class NSSelectRadiusAmountThreshold : public NSFilterDialog
{
public:
    NSSelectRadiusAmountThreshold();
    int getRadius() const { return radius.value(); }
    int getAmount() const { return amount.value(); }
    int getThreshold() const { return threshold.value(); }

    NSValueControls radius;
    NSValueControls amount;
    NSValueControls threshold;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    MCImage* previewImage(MCImage* source, MCRegion* region) override;
};
