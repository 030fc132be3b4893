#pragma once

// Subtraction of a mask frame, shifted by whole pixels and optionally inverted.

#include "NSFilterDialog.h"

class QCheckBox;

class NSSubtraction : public NSFilterDialog
{
public:
    NSSubtraction();
    // The text fields' whole numbers; the mask is a frame index in display order.
    int getMaskImage() const;
    int getOffsetX() const;
    int getOffsetY() const;
    int getInvert() const;

    QLineEdit* textFieldMaskImage = nullptr;
    QSpinBox* stepperMaskImage = nullptr;
    QLineEdit* textFieldOffsetX = nullptr;
    QSpinBox* stepperOffsetX = nullptr;
    QLineEdit* textFieldOffsetY = nullptr;
    QSpinBox* stepperOffsetY = nullptr;
    QCheckBox* checkInvert = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    MCImage* previewImage(MCImage* source, MCRegion* region) override;
};
