#pragma once

// The pixel spacing (horizontal, vertical) and the slice thickness in use, with a button that
// goes back to the values stored in the file. The caller fills the six values before the
// window loads and reads the first three after OK; the dialog stores nothing itself.

#include "PlatformWindowController.h"

class QLineEdit;

class NSPixelSpacing : public PlatformWindowController
{
public:
    NSPixelSpacing();

    void onTextFieldPixelSpacingX();
    void onTextFieldPixelSpacingY();
    void onTextFieldSliceThickness();
    void onButtonFromHeader();
    void onButtonHelp();
    void onButtonOK() override;
    // From header is enabled only while a value in use differs from the stored one.
    void enableButton();

    QLineEdit* textFieldPixelSpacingX = nullptr;
    QLineEdit* textFieldPixelSpacingY = nullptr;
    QLineEdit* textFieldSliceThickness = nullptr;
    QPushButton* buttonFromHeader = nullptr;

    double dPixelSpacingX = 0;
    double dPixelSpacingY = 0;
    double dSliceThickness = 0;
    double dOrgPixelSpacingX = 0;
    double dOrgPixelSpacingY = 0;
    double dOrgSliceThickness = 0;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void showValues();
};
