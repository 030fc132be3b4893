#pragma once

// The non-modal panel of how annotations and measurements are drawn: the two fonts and their
// size factors, six colours and the line width. Every change goes to the options at once and
// the views redraw; OK saves them, any other close puts back the values copied when the
// window loaded. The delegate makes it once at start-up.

#include "PlatformColor.h"
#include "PlatformWindowController.h"

#include <array>
#include <cstdint>
#include <string>

class NSButtonColor;
class QLabel;
class QLineEdit;
class QSpinBox;
struct FontChoice;

class NSAnnotationFontSetup : public PlatformWindowController
{
public:
    // The colours in their order: annotations, distances, angles, regions of interest,
    // polylines, overlays.
    enum
    {
        kColorCount = 6
    };
    static PlatformColor& colorOption(int which);

    NSAnnotationFontSetup();

    // Brings the window to the front.
    void showWindow();
    void redrawMainWindow();
    // A colour button: the shared colour panel shows its colour and sends changes to changeColor.
    void onButtonColor(int which);
    // The colour panel's action for a colour.
    void changeColor(int which, const PlatformColor& color);
    // A font button (0 annotation, 1 measurement): the shared font panel sends changes to changeFont.
    void onButtonFontName(int which);
    void changeFont(int which, const FontChoice& font);
    void onStepperAnnotationFontSize();
    void onStepperMeasurementFontSize();
    void onStepperLineWidth();

    std::array<NSButtonColor*, kColorCount> buttonColor{};
    QLabel* labelAnnotationFont = nullptr;
    QLabel* labelMeasurementFont = nullptr;
    QLineEdit* textFieldAnnotationFontSize = nullptr;
    QSpinBox* stepperAnnotationFontSize = nullptr;
    QLineEdit* textFieldMeasurementFontSize = nullptr;
    QSpinBox* stepperMeasurementFontSize = nullptr;
    QLineEdit* textFieldLineWidth = nullptr;
    QSpinBox* stepperLineWidth = nullptr;
    QPushButton* buttonAnnotationFont = nullptr;
    QPushButton* buttonMeasurementFont = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    void takeCopies();
    void showValues();
    void showFontLabel(QLabel* label, const std::string& name);

    std::array<PlatformColor, kColorCount> colorCopy{};
    std::string strAnnotationFontNameCopy;
    std::string strMeasurementFontNameCopy;
    int32_t nAnnotationFontFactorCopy = 0;
    int32_t nMeasurementFontFactorCopy = 0;
    int32_t nAnnotationLineWidthCopy = 0;
};
