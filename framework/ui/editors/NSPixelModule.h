#pragma once

// The elements that describe how the pixels are stored, offered only in consistent
// combinations: bits allocated fixes the bits stored, high bit, pixel representation and
// samples offered; the samples fix the photometric interpretations and planar configurations.
// The caller sets the data set's values (the nFile... fields and the photometric text) before
// the window loads and reads the same fields after 1. Pixel data is never touched.

#include "PlatformWindowController.h"

#include <QString>

#include <cstdint>

class QComboBox;
class QLineEdit;

class NSPixelModule : public PlatformWindowController
{
public:
    NSPixelModule();

    void onComboBitsAllocated();
    void onComboBitsStored();
    void onComboSamplesPerPixel();
    void onButtonHelp();
    void onButtonOK() override;

    QComboBox* comboBitsAllocated = nullptr;
    QComboBox* comboBitsStored = nullptr;
    QLineEdit* textFieldHighBit = nullptr;
    QComboBox* comboSamplesPerPixel = nullptr;
    QComboBox* comboPhotometricInterpretation = nullptr;
    QComboBox* comboPixelRepresentation = nullptr;
    QComboBox* comboPlanarConfiguration = nullptr;

    long long nHighBit = 0;
    QString strFilePhotometricInterpretation;
    int32_t nFileBitsAllocated = 16;
    int32_t nFileBitsStored = 16;
    int32_t nFileHighBit = 15;
    int32_t nFileSamplesPerPixel = 1;
    int32_t nFilePixelRepresentation = 0;
    int32_t nFilePlanarConfiguration = 0;
    // The pixel data is JPEG 2000: its colour transforms are offered.
    bool bJpeg2000 = false;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    int bitsAllocated() const;
};
