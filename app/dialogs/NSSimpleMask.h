#pragma once

// Lets the user type a small integer convolution kernel (2x2 up to 7x7) plus divider and
// offset, previews it on the active frame and passes it to the series as a mask list.

#include "NSFilterDialog.h"

#include "imageproc/CImageProc.h"

class QComboBox;

// The application's name for the framework's mask list record.
using CMaskList = tagMASKLIST;

class NSSimpleMask : public NSFilterDialog
{
public:
    NSSimpleMask();
    ~NSSimpleMask() override;

    void setEditorArray();
    void enable2X2Mask() { enableMask(0); }
    void enable3X3Mask() { enableMask(1); }
    void enable5X5Mask() { enableMask(2); }
    void enable7X7Mask() { enableMask(3); }
    void updateDivider();
    void updateMaskList();
    void onComboSizeChanged();
    void onButtonResetArray();
    void onButtonOK() override;
    void onButtonCancel() override;
    // A field was edited (typing).
    void controlTextDidChange(QLineEdit* field);

    // Rows and columns of the grid from 0; the cell is the weight of that place of the mask.
    QLineEdit* cell(int row, int column) const { return pEdit[row][column]; }
    // The record the series filter reads after OK; it holds the dialog's buffers, so it is valid
    // while the dialog lives.
    CMaskList clMaskList{};

    QLineEdit* textFieldOffset = nullptr;
    QLineEdit* textFieldDivider = nullptr;
    QComboBox* comboSize = nullptr;
    QPushButton* buttonResetArray = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    MCImage* previewImage(MCImage* source, MCRegion* region) override;

private:
    void enableMask(int sizeIndex);
    void clearMaskList();

    bool bLockUpdateDivider = false;
    QLineEdit* pEdit[7][7] = {};
    int m_nWeights[1][7][7] = {};
    int m_nDivider[1] = {1};
    int m_nOffset[1] = {0};
};
