#pragma once

// Turns every multi-frame DICOM file of a folder into an H.264 movie "<name>.mov" beside it, at
// the typed frame rate or the file's own frame time.

#include "dialogs/BatchWindow.h"

#include <memory>

class CDicomSeries;

class NSBatchConvertDICOMToVideo : public BatchWindow
{
public:
    NSBatchConvertDICOMToVideo();

    // The folder's DICOM files of two frames or more.
    std::vector<std::string> scanFolder(bool& bCancelled) override;
    void onButtonRun() override { onButtonConvert(); }
    void onButtonConvert();

    // The file as a series of its own, decoded; null when it does not open or has no frame.
    static std::unique_ptr<CDicomSeries> openDicomFile(const std::string& path);
    // One window range for all frames: the widest limits of any frame, set on every frame.
    static void shareWindowLimits(CDicomSeries& series);
    // Writes the series' movie; false when its first frame has no image or nothing was written.
    bool exportDICOM(CDicomSeries* pSeries, const std::string& moviePath);

    // Frames per second of a frame time in milliseconds, rounded; at least 1.
    static int framesPerSecond(double frameTime);
    static std::string moviePath(const std::string& source);

    QCheckBox* checkBurnInAnnotations = nullptr;
    QLineEdit* textFieldFPSValue = nullptr;
    QCheckBox* checkBoxUseIfNotExists = nullptr;

protected:
    void buildOptions(QDialog& window, QVBoxLayout& layout) override;
    void windowDidLoad() override;
    bool canRun() const override;
};
