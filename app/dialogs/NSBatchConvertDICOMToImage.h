#pragma once

// Converts every DICOM file of a folder into JPEG, TIFF, PNG, BMP or HTML files beside it: one
// image per frame (numbered from 0001 for a multi-frame file), optionally scaled, on a larger or
// smaller canvas and with the default annotations and rulers burnt in.

#include "dialogs/BatchWindow.h"

#include "PlatformImage.h"

#include <cstdint>

class CDicomFile;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

class NSBatchConvertDICOMToImage : public BatchWindow
{
public:
    enum ImageType
    {
        TypeJPEG = 0,
        TypeTIFF = 1,
        TypePNG = 2,
        TypeBMP = 3,
        TypeHTML = 4,
    };

    NSBatchConvertDICOMToImage();

    void onButtonRun() override { onButtonConvert(); }
    void onButtonConvert();
    void onComboImageTypeChanged();
    void onCheckEnableImageResizing();
    void onCheckEnableCanvasResizing();

    // The image files (or the HTML page) of one file read with its frames.
    // Both answer false when an output was not written: it could not be, or it would have
    // replaced the source (each noted in the tally).
    bool convertToImageFile(CDicomFile* file, const std::string& source, BatchSupport::Overwrite& overwrite,
                            BatchSupport::Tally& tally);
    bool convertToHTMLFile(CDicomFile* file, const std::string& source, BatchSupport::Overwrite& overwrite,
                           BatchSupport::Tally& tally);

    // The output of frame (from 0) of a file of frameCount frames in the format.
    static std::string outputPath(const std::string& source, int type, uint32_t frame, uint32_t frameCount);

    QCheckBox* checkBurnInAnnotations = nullptr;
    QComboBox* comboImageType = nullptr;
    QSlider* sliderQuality = nullptr;
    QSpinBox* stepperQuality = nullptr;
    QLabel* textFieldQuality = nullptr;
    QCheckBox* checkEnableImageResizing = nullptr;
    QSlider* sliderImageResizing = nullptr;
    QSpinBox* stepperImageResizing = nullptr;
    QLabel* textFieldImageResizing = nullptr;
    QCheckBox* checkEnableCanvasResizing = nullptr;
    QSlider* sliderCanvasResizing = nullptr;
    QSpinBox* stepperCanvasResizing = nullptr;
    QLabel* textFieldCanvasResizing = nullptr;
    QPushButton* buttonAnonymizingOptions = nullptr;

protected:
    void buildOptions(QDialog& window, QVBoxLayout& layout) override;
    void windowDidLoad() override;

private:
    // The display images of the file's frames after scaling, canvas and burn-in; a frame
    // without one gives a null image.
    PlatformImage displayImage(CDicomFile* file, uint32_t frame);
};
