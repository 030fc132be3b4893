#pragma once

// The radius of the smoothing (type 0), minimum (1), maximum (2) and median (3) filters.

#include "NSFilterDialog.h"

class NSSelectRadius : public NSFilterDialog
{
public:
    NSSelectRadius();
    void setType(int type) { filterType = type; }
    int getType() const { return filterType; }
    int getRadius() const { return radius.value(); }

    NSValueControls radius;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    MCImage* previewImage(MCImage* source, MCRegion* region) override;

private:
    int filterType = 0;
};
