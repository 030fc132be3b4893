#pragma once

// Common base of the image size and canvas size dialogs: shows the current size and takes a
// new one in pixels or percent (steppers, optional locked aspect ratio). OK stays disabled
// until the size is one the series can hold. Each subclass adds its own extra control under
// the sizes (resampling method, or anchor).

#include "PlatformWindowController.h"

#include <cstdint>
#include <string>

class QBoxLayout;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;

class ImageSizeDialog : public PlatformWindowController
{
public:
    // Rows and Columns are 16-bit values: a side above this cannot be stored.
    static constexpr uint64_t kLargestSide = 65535;

    // The current size (at least 1 by 1) and the bytes per pixel of the kilobyte titles; the
    // new size starts equal to the current one. Call before the window is first asked for.
    void setImageWidth(uint64_t width, uint64_t height, double bytesPerPixel);
    uint64_t getNewWidth() const { return nNewWidth; }
    uint64_t getNewHeight() const { return nNewHeight; }

    // Reads the new size from its fields; closes with 1.
    void onButtonOK() override;
    void onButtonHelp();

    // The whole part of x + 0.5 (x is never negative here).
    static uint64_t Rounded(double x);

    QGroupBox* boxCurrentSize = nullptr;
    QGroupBox* boxNewSize = nullptr;
    QLineEdit* textFieldCurrentWidth = nullptr;
    QLineEdit* textFieldCurrentHeight = nullptr;
    QLineEdit* textFieldNewWidth = nullptr;
    QLineEdit* textFieldNewHeight = nullptr;
    QLineEdit* textFieldWidthProp = nullptr;
    QLineEdit* textFieldHeightProp = nullptr;
    QSpinBox* stepperNewWidth = nullptr;
    QSpinBox* stepperNewHeight = nullptr;
    QSpinBox* stepperWidthProp = nullptr;
    QSpinBox* stepperHeightProp = nullptr;
    QCheckBox* checkBoxConstrainProportions = nullptr;
    QPushButton* buttonOK = nullptr;

protected:
    ImageSizeDialog(std::string layoutName, std::string title, std::string helpAnchor);

    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The dialog's own choice, laid out below the new size.
    virtual void buildChoice(QDialog& window, QBoxLayout& layout) = 0;

    void controlTextDidChange(QLineEdit* field);
    void onStepperNewWidth();
    void onStepperWidthProp();
    void onStepperNewHeight();
    void onStepperHeightProp();

private:
    enum class Value
    {
        NewWidth,
        WidthProp,
        NewHeight,
        HeightProp
    };
    // One change of one of the four values; editing is the control the person works in, which
    // is not rewritten.
    void change(Value which, uint64_t value, const QWidget* editing);
    void showValues(bool bWidth, bool bHeight, const QWidget* editing);
    void refreshOK();

    std::string m_strTitle;
    std::string m_strHelpAnchor;
    uint64_t nCurrentWidth = 1;
    uint64_t nCurrentHeight = 1;
    uint64_t nNewWidth = 1;
    uint64_t nNewHeight = 1;
    uint64_t nWidthProp = 100;
    uint64_t nHeightProp = 100;
    double dBytesPerPixel = 1;
};
