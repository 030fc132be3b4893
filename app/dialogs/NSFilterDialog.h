#pragma once

// The common frame of the filter parameter dialogs: the series and the unfiltered image of its
// active frame, a preview of the filter on that frame only (within its selection), and the
// frame's own image put back whenever the window closes, on OK and on Cancel alike. The
// filter itself is applied to the series by the command once the dialog has closed.

#include "PlatformWindowController.h"

#include <string>

class CDicomFrame;
class CDicomSeries;
class MCImage;
class MCRegion;
class QBoxLayout;
class QGridLayout;
class QLineEdit;
class QSlider;
class QSpinBox;

// One whole-number parameter shown three ways, kept equal: a slider, a stepper and a text
// field. The value is the slider's.
struct NSValueControls
{
    QSlider* slider = nullptr;
    QSpinBox* stepper = nullptr;
    QLineEdit* text = nullptr;

    // Adds the label and the three controls as a row of the grid.
    void create(QDialog& window, QGridLayout& grid, int row, const char* label, int minimum, int maximum, int value);
    int value() const;
    // Slider, stepper and text field take the value (clamped to the range).
    void setValue(int value);
    // The maximum of slider and stepper; the value follows when it lay beyond.
    void setMaximum(int maximum);
    int maximum() const;
    void onSliderChanged();
    void onStepperChanged();
};

class NSFilterDialog : public PlatformWindowController
{
public:
    explicit NSFilterDialog(std::string layoutName, std::string fixedHelpAnchor = "");
    ~NSFilterDialog() override;

    // The series whose active frame previews; its image now is the unfiltered one.
    void setSeries(CDicomSeries* series);
    void setHelpAnchor(const std::string& anchor) { strHelpAnchor = anchor; }
    const std::string& helpAnchor() const { return strHelpAnchor; }
    // A preview is showing on the active frame.
    bool hasPreview() const { return pFImage != nullptr; }

    void buttonPreview();
    void buttonHelp();
    void buttonOK() { onButtonOK(); }
    void buttonCancel() { onButtonCancel(); }

    QPushButton* buttonPreviewControl = nullptr;
    QPushButton* buttonHelpControl = nullptr;

protected:
    // The filtered image of the source within the region (null: no preview); called with the
    // unfiltered image back on the frame.
    virtual MCImage* previewImage(MCImage* source, MCRegion* region) = 0;
    // Adds Help, Preview, Cancel and OK below the controls.
    void addButtonRow(QDialog& window, QBoxLayout& layout);
    // The image the dialog started from (the frame's own, or the dialog's copy of it).
    MCImage* sourceImage() const;
    CDicomSeries* series() const { return pSeries; }
    void windowDidLoad() override;
    void windowWillClose() override;
    // The threshold runs from 0 to the image's largest minus its smallest value and starts at
    // half of that span, or at 0; without an image it keeps its range.
    void setThresholdSpan(NSValueControls& threshold, bool startAtHalf) const;

private:
    // The active frame gets its unfiltered image back and the preview goes.
    void restoreImage();

    CDicomSeries* pSeries = nullptr;
    CDicomFrame* m_pFrame = nullptr;
    MCImage* pImage = nullptr;
    MCImage* pFImage = nullptr;
    // A frame that hands its images to its file (no undo) frees the image it replaces: the
    // dialog then works from a copy of its own, and the frame owns every preview it is given.
    MCImage* m_pOwnCopy = nullptr;
    std::string strHelpAnchor;
};
