#pragma once

// Radius and threshold of the local averaging (type 0) and dust and scratches (type 1) filters.

#include "NSFilterDialog.h"

class NSSelectRadiusThreshold : public NSFilterDialog
{
public:
    NSSelectRadiusThreshold();
    void setType(int type) { filterType = type; }
    int getRadius() const { return radius.value(); }
    int getThreshold() const { return threshold.value(); }

    NSValueControls radius;
    NSValueControls threshold;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    MCImage* previewImage(MCImage* source, MCRegion* region) override;

private:
    int filterType = 0;
};
