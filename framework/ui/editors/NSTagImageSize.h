#pragma once

// The new size of an image and the resampling method (0 nearest neighbour, 1 bilinear, 2
// bicubic). The method is kept in the user defaults under "Resample Method" (index + 1).

#include "ui/editors/ImageSizeDialog.h"

class QComboBox;

class NSTagImageSize : public ImageSizeDialog
{
public:
    static constexpr const char* kResampleMethodKey = "Resample Method";

    NSTagImageSize();

    int getMethod() const;

    QComboBox* comboResampleMethod = nullptr;

protected:
    void buildChoice(QDialog& window, QBoxLayout& layout) override;
    void windowDidLoad() override;
    void windowWillClose() override;
};
