/*
 * Converts the DICOM files of a folder to pictures, one for each frame, or to one HTML page per
 * file. onButtonConvert gives runWithSummary a function that reads a file and passes it to
 * convertToImageFile or convertToHTMLFile by the chosen type. Both take their pictures from
 * displayImage and their names from outputPath, and both report through the shared overwrite
 * record and tally. The options are read from the controls while the run goes on, not copied
 * beforehand.
 */
#include "dialogs/NSBatchConvertDICOMToImage.h"

#include "dialogs/BatchSupport.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/FrameDisplay.h"
#include "ui/common/NSUtilities.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace
{
// The extension goes into the file name and the encoder to WriteToFile. HTML has no encoder
// because its page is written by exportAsHtmlInFolder.
struct Format
{
    const char* extension;
    const char* encoder;
};
// Indexed directly by the combo box's position, so the order must match the items added in
// buildOptions.
constexpr Format kFormats[] = {{"jpg", "jpg"}, {"tif", "tif"}, {"png", "png"}, {"bmp", "bmp"}, {"html", ""}};

// A slider with its stepper and its "%ld%%" text, kept in step with each other.
void Couple(QSlider* slider, QSpinBox* stepper, QLabel* text, bool percent)
{
    // Captured by value in both connections below, which outlive this call.
    const auto show = [text, percent](int value)
    { text->setText(percent ? QString("%1%").arg(value) : QString::number(value)); };
    QObject::connect(slider, &QSlider::valueChanged,
                     [stepper, show](int value)
                     {
                         // Blocking the partner stops the change from echoing back to the slider.
                         // It also silences the partner's own handler, so the text is updated
                         // here.
                         const QSignalBlocker block(stepper);
                         stepper->setValue(value);
                         show(value);
                     });
    QObject::connect(stepper, &QSpinBox::valueChanged,
                     [slider, show](int value)
                     {
                         const QSignalBlocker block(slider);
                         slider->setValue(value);
                         show(value);
                     });
}
} // namespace

NSBatchConvertDICOMToImage::NSBatchConvertDICOMToImage()
    : BatchWindow("NSBatchConvertDICOMToImage", "Batch Convert DICOM To Image", "Convert",
                  "batch_convert_dicom_to_image_format")
{
}

void NSBatchConvertDICOMToImage::buildOptions(QDialog& window, QVBoxLayout& layout)
{
    checkBurnInAnnotations = new QCheckBox("Burn in annotations", &window);
    layout.addWidget(checkBurnInAnnotations);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Image type:", &window), 0, 0);
    comboImageType = new QComboBox(&window);
    comboImageType->addItems({"JPEG", "TIFF", "PNG", "BMP", "HTML"});
    grid->addWidget(comboImageType, 0, 1);
    buttonAnonymizingOptions = new QPushButton("Anonymizing Options...", &window);
    buttonAnonymizingOptions->setAutoDefault(false);
    grid->addWidget(buttonAnonymizingOptions, 0, 2, 1, 2);

    // The head is a plain label for the quality row and a check box for the two resizing rows.
    // Slider and stepper get the same range, so neither clamps a value taken from the other.
    const auto row = [&](int r, QWidget* head, QSlider*& slider, QSpinBox*& stepper, QLabel*& text, int low, int high)
    {
        grid->addWidget(head, r, 0);
        slider = new QSlider(Qt::Horizontal, &window);
        slider->setRange(low, high);
        grid->addWidget(slider, r, 1);
        stepper = new QSpinBox(&window);
        stepper->setRange(low, high);
        grid->addWidget(stepper, r, 2);
        text = new QLabel(&window);
        grid->addWidget(text, r, 3);
    };
    row(1, new QLabel("Quality:", &window), sliderQuality, stepperQuality, textFieldQuality, 1, 100);
    checkEnableImageResizing = new QCheckBox("Resize image", &window);
    row(2, checkEnableImageResizing, sliderImageResizing, stepperImageResizing, textFieldImageResizing, 10, 400);
    checkEnableCanvasResizing = new QCheckBox("Resize canvas", &window);
    row(3, checkEnableCanvasResizing, sliderCanvasResizing, stepperCanvasResizing, textFieldCanvasResizing, 10, 400);
    layout.addLayout(grid);

    // Couple takes the pointers as they are now, so the rows must have been created before this.
    Couple(sliderQuality, stepperQuality, textFieldQuality, false);
    Couple(sliderImageResizing, stepperImageResizing, textFieldImageResizing, true);
    Couple(sliderCanvasResizing, stepperCanvasResizing, textFieldCanvasResizing, true);
    QObject::connect(comboImageType, &QComboBox::currentIndexChanged, [this] { onComboImageTypeChanged(); });
    QObject::connect(checkEnableImageResizing, &QCheckBox::toggled, [this] { onCheckEnableImageResizing(); });
    QObject::connect(checkEnableCanvasResizing, &QCheckBox::toggled, [this] { onCheckEnableCanvasResizing(); });
}

void NSBatchConvertDICOMToImage::windowDidLoad()
{
    BatchWindow::windowDidLoad();
    // Slider, stepper and text are set one by one because Qt sends valueChanged only when a value
    // really changes; a control already at its value would leave the text empty.
    sliderQuality->setValue(96);
    stepperQuality->setValue(96);
    textFieldQuality->setText("96");
    // The check boxes start unchecked and have sent no toggled signal yet, so these calls put the
    // two resizing rows in their disabled state.
    onCheckEnableImageResizing();
    onCheckEnableCanvasResizing();
    for (QSlider* slider : {sliderImageResizing, sliderCanvasResizing})
        slider->setValue(100);
    for (QSpinBox* stepper : {stepperImageResizing, stepperCanvasResizing})
        stepper->setValue(100);
    textFieldImageResizing->setText("100%");
    textFieldCanvasResizing->setText("100%");
    comboImageType->setCurrentIndex(TypeJPEG);
    // Called directly because setCurrentIndex sends no signal when the combo box is already at
    // that index.
    onComboImageTypeChanged();
}

// Quality counts for JPEG files and for the HTML export; the other formats are written with -1 in
// its place. The anonymizing button goes with HTML alone.
void NSBatchConvertDICOMToImage::onComboImageTypeChanged()
{
    const int type = comboImageType->currentIndex();
    const bool quality = type == TypeJPEG || type == TypeHTML;
    for (QWidget* each : std::initializer_list<QWidget*>{sliderQuality, stepperQuality, textFieldQuality})
        each->setEnabled(quality);
    buttonAnonymizingOptions->setEnabled(type == TypeHTML);
}

void NSBatchConvertDICOMToImage::onCheckEnableImageResizing()
{
    const bool on = checkEnableImageResizing->isChecked();
    for (QWidget* each :
         std::initializer_list<QWidget*>{sliderImageResizing, stepperImageResizing, textFieldImageResizing})
        each->setEnabled(on);
}

void NSBatchConvertDICOMToImage::onCheckEnableCanvasResizing()
{
    const bool on = checkEnableCanvasResizing->isChecked();
    for (QWidget* each :
         std::initializer_list<QWidget*>{sliderCanvasResizing, stepperCanvasResizing, textFieldCanvasResizing})
        each->setEnabled(on);
}

// The frame index counts from 0 and the name from 1: with a base of "scan", frame 0 of 12 as PNG
// gives "scan_frame0001.png". A single frame gives "scan.png", and HTML gives "scan.html" for any
// number of frames.
std::string NSBatchConvertDICOMToImage::outputPath(const std::string& source, int type, uint32_t frame,
                                                   uint32_t frameCount)
{
    // Keeps the table index in range; a combo box with no selection reports -1, which is named as
    // JPEG here.
    if (type < TypeJPEG || type > TypeHTML)
        type = TypeJPEG;
    const std::string base = BatchSupport::outputBase(source);
    const std::string extension = kFormats[type].extension;
    if (frameCount == 1 || type == TypeHTML)
        return base + "." + extension;
    // Large enough: the prefix, up to ten digits, the dot and the terminator take 18 bytes. Frame
    // numbers above 9999 simply get more digits.
    char number[32];
    std::snprintf(number, sizeof(number), "_frame%04lu.", static_cast<unsigned long>(frame) + 1);
    return base + number + extension;
}

// The steps run in a fixed order: image resize, canvas resize, windowing, annotations. An empty
// picture means that one of them failed, and the callers then leave the frame out.
PlatformImage NSBatchConvertDICOMToImage::displayImage(CDicomFile* file, uint32_t frame)
{
    MCImage* image = file->GetImage(frame);
    if (image == nullptr)
        return {};
    if (checkEnableImageResizing->isChecked())
    {
        const unsigned p = static_cast<unsigned>(sliderImageResizing->value());
        // Multiplied in 64 bits, so the product cannot wrap, and divided with truncation: 5 pixels
        // at 10 percent give 0 and the frame is refused. At 400 percent a side of 20000 gives
        // 80000, over the limit of 65535, and is refused too.
        const uint64_t w = uint64_t{image->GetWidth()} * p / 100;
        const uint64_t h = uint64_t{image->GetHeight()} * p / 100;
        if (w == 0 || h == 0 || w > 0xFFFFu || h > 0xFFFFu || !image->Resize(unsigned(w), unsigned(h), 1))
            return {};
    }
    if (checkEnableCanvasResizing->isChecked())
    {
        const unsigned c = static_cast<unsigned>(sliderCanvasResizing->value());
        // Measured from the image as the step above left it: 512 pixels resized to 50 percent are
        // 256, and a canvas of 200 percent brings the width back to 512.
        const uint64_t w = uint64_t{image->GetWidth()} * c / 100;
        const uint64_t h = uint64_t{image->GetHeight()} * c / 100;
        if (w == 0 || h == 0 || w > 0xFFFFu || h > 0xFFFFu || !image->CanvasSize(unsigned(w), unsigned(h), 4))
            return {};
    }
    // The frame as the viewer opens it, under the header's window as the file gives it (else the
    // image's own), so an exported frame and the tile look alike.
    DisplayWindow window{0, 0};
    const bool bHeaderWindow = file->GetHeaderWindow(static_cast<unsigned long>(frame), window.center, window.width);
    const std::unique_ptr<PlatformImage> shown(
        FillUIImage(file, image, frame, false, 0, file->IsMonochrome1(), false, 0, bHeaderWindow ? &window : nullptr));
    if (!shown || shown->IsNull())
        return {};
    PlatformImage display = *shown;
    // Drawn after the resizing, so text and rulers are not scaled along with the pixels.
    if (checkBurnInAnnotations->isChecked())
    {
        NSUtilities::drawDefaultAnnotations(file, frame, display, static_cast<int>(frame));
        NSUtilities::drawRulers(file, frame, display);
    }
    return display;
}

// Answers false when a frame's path is the source itself or a write failed. Frames that could not
// be drawn, or that the user chose not to overwrite, do not count against the file.
bool NSBatchConvertDICOMToImage::convertToImageFile(CDicomFile* file, const std::string& source,
                                                    BatchSupport::Overwrite& overwrite, BatchSupport::Tally& tally)
{
    if (file == nullptr)
        return false;
    const uint32_t nFrames = file->m_nFrameCount;
    const int type = comboImageType->currentIndex();
    bool bSame = false, bFailed = false;
    for (uint32_t i = 0; i < nFrames; ++i)
    {
        const std::string path = outputPath(source, type, i, nFrames);
        // A DICOM file named like its own output (scan.jpg) is never replaced by it.
        if (BatchSupport::isSourceItself(path, source))
        {
            bSame = true;
            continue;
        }
        // Drawn before the overwrite question, so the user is not asked about a frame that has no
        // picture to write.
        const PlatformImage display = displayImage(file, i);
        if (display.IsNull())
            continue;
        if (!overwrite.mayWrite(path))
            continue;
        // The image writes beside and renames.
        if (!display.WriteToFile(path, kFormats[type].encoder, type == TypeJPEG ? sliderQuality->value() : -1))
            bFailed = true;
    }
    // Noted after the loop, so a file enters a list once however many of its frames were affected.
    if (bSame)
        tally.sameAsSource.push_back(source);
    if (bFailed)
        tally.failed.push_back(source);
    return !bSame && !bFailed;
}

bool NSBatchConvertDICOMToImage::convertToHTMLFile(CDicomFile* file, const std::string& source,
                                                   BatchSupport::Overwrite& overwrite, BatchSupport::Tally& tally)
{
    if (file == nullptr)
        return false;
    // The frame arguments do not matter for HTML, whose name has no frame number.
    const std::string page = outputPath(source, TypeHTML, 0, 1);
    // A DICOM file named scan.html is never replaced by its own page.
    if (BatchSupport::isSourceItself(page, source))
    {
        tally.sameAsSource.push_back(source);
        return false;
    }
    // Asked before the frames are drawn, which spares that work when the user declines. Declining
    // is not a failure, so the answer is true.
    if (!overwrite.mayWrite(page))
        return true;
    // The pictures of the whole file are held in memory together until the page is written.
    std::vector<PlatformImage> images;
    for (uint32_t i = 0; i < file->m_nFrameCount; ++i)
    {
        PlatformImage display = displayImage(file, i);
        if (!display.IsNull())
            images.push_back(std::move(display));
    }
    // The export takes folder and name apart: "/out/scan" becomes "/out" and "scan".
    const std::filesystem::path base(BatchSupport::outputBase(source));
    // The slider's percentage is passed as a fraction, 96 as 0.96.
    if (NSUtilities::exportAsHtmlInFolder(base.parent_path().string(), base.filename().string(), file, images,
                                          sliderQuality->value() / 100.0))
        return true;
    tally.failed.push_back(source);
    return false;
}

void NSBatchConvertDICOMToImage::onButtonConvert()
{
    runWithSummary("Converting", "Batch Convert DICOM To Image", "converted", "batch conversion",
                   [this](const std::string& path, BatchSupport::Overwrite& overwrite, BatchSupport::Tally& tally)
                   {
                       // Local to the call, so one file and its frames are released before the
                       // next is read. The in-place resizing in displayImage therefore lasts no
                       // longer than this file's conversion.
                       CDicomFile file;
                       // A file whose frames do not decode whole is skipped like one that does not read.
                       if (!file.ReadFileForSerialization(CStringA(path.c_str()), true) || file.HasBadFrames())
                           return false;
                       if (comboImageType->currentIndex() == TypeHTML)
                           return convertToHTMLFile(&file, path, overwrite, tally);
                       return convertToImageFile(&file, path, overwrite, tally);
                   });
}
