/*
 * Lists the multi-frame files of the chosen folder, then turns them one by one into movies. For
 * each path onButtonConvert checks the target, opens the source as a series of its own and passes
 * it to exportDICOM, which renders the frames to images and appends them to a PlatformMovieWriter.
 * The per-file callback answers true for a finished movie, while refused targets and failed writes
 * collect in one Tally that is shown after the run. The option widgets are read during the run, so
 * the window must have been built first.
 */
#include "dialogs/NSBatchConvertDICOMToVideo.h"

#include "dialogs/BatchSupport.h"

#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"

#include "PlatformAlert.h"
#include "PlatformImageQt.h"
#include "PlatformMovieWriter.h"
#include "commands/SeriesExport.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
const char* const kTitle = "Batch Convert DICOM To Video";
const char* const kCommand = "batch conversion";
} // namespace

NSBatchConvertDICOMToVideo::NSBatchConvertDICOMToVideo()
    : BatchWindow("NSBatchConvertDICOMToVideo", "Batch Convert DICOM To Movie", "Convert",
                  "batch_convert_dicom_to_movie")
{
}

void NSBatchConvertDICOMToVideo::buildOptions(QDialog& window, QVBoxLayout& layout)
{
    checkBurnInAnnotations = new QCheckBox("Burn in annotations", &window);
    layout.addWidget(checkBurnInAnnotations);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Frames per second:", &window));
    textFieldFPSValue = new QLineEdit(&window);
    // Whole numbers only.
    textFieldFPSValue->setValidator(new QIntValidator(0, 1000, textFieldFPSValue));
    row->addWidget(textFieldFPSValue);
    row->addStretch(1);
    layout.addLayout(row);
    checkBoxUseIfNotExists = new QCheckBox("Use this frame rate even when the file has a frame time", &window);
    layout.addWidget(checkBoxUseIfNotExists);
    // canRun depends on this text, so an edit has to refresh the Convert button.
    QObject::connect(textFieldFPSValue, &QLineEdit::textChanged, [this] { updateRunButton(); });
}

void NSBatchConvertDICOMToVideo::windowDidLoad()
{
    // The field is filled before the base class loads, so a canRun asked from there already finds
    // a usable rate.
    textFieldFPSValue->setText("30");
    BatchWindow::windowDidLoad();
}

bool NSBatchConvertDICOMToVideo::canRun() const
{
    // The validator still lets 0 and an empty field through. toInt gives 0 for both, so this test
    // keeps exportDICOM from dividing by zero.
    return BatchWindow::canRun() && textFieldFPSValue->text().toInt() > 0;
}

int NSBatchConvertDICOMToVideo::framesPerSecond(double frameTime)
{
    // The negated comparison also catches NaN, which a plain "<= 0" would let pass.
    if (!(frameTime > 0.0))
        return 1;
    // Adding 0.5 before the cut rounds to the nearest rate: 33.3 ms gives 30.03 + 0.5 = 30.53, so
    // 30.
    const double fps = 1000.0 / frameTime + 0.5;
    // The limits are applied while the value is still a double, because casting one too large for
    // an int is undefined. 5000 ms gives 0.7 and becomes 1; 0.5 ms gives 2000.5 and becomes 1000.
    return fps < 1.0 ? 1 : (fps > 1000.0 ? 1000 : static_cast<int>(fps));
}

std::string NSBatchConvertDICOMToVideo::moviePath(const std::string& source)
{
    return BatchSupport::outputBase(source) + ".mov";
}

std::vector<std::string> NSBatchConvertDICOMToVideo::scanFolder(bool& bCancelled)
{
    // The filter looks at the header's frame count, so single-frame files drop out before anything
    // is opened as a series. The caller must test bCancelled before it uses the list.
    return BatchSupport::scanFolderStepped(
        textFieldFolder->text().toStdString(), checkIncludeSubdirectories->isChecked(), bCancelled,
        [](const std::string&, CDicomHeader& header) { return BatchSupport::frameCountOf(header) >= 2; });
}

std::unique_ptr<CDicomSeries> NSBatchConvertDICOMToVideo::openDicomFile(const std::string& path)
{
    // The framework series decodes every frame while it opens, so the movie needs no wait for
    // the viewer's decode tasks (which the modal run of this window would hold back).
    auto series = std::make_unique<CDicomSeries>();
    CStringA strPath(path.c_str());
    if (!series->OpenFile(strPath) || series->GetFrameCount() == 0)
        return nullptr;
    // As a viewer series opens: a wider selection tolerance for 16-bit grey frames.
    if (MCImage* image = series->GetImage(0))
        series->SetSelectionTolerance(image->GetImageBitCount() == 16 && !image->IsPaletteColor() ? 100 : 10);
    // This has to follow OpenFile, since it works on the frames the series then holds.
    shareWindowLimits(*series);
    return series;
}

// Works in two passes, because the widest limits are known only after the last frame has been
// looked at. Frames with width limits 1 to 400 and 5 to 900 both end up with 1 to 900.
void NSBatchConvertDICOMToVideo::shareWindowLimits(CDicomSeries& series)
{
    CDicomFrame* first = series.GetFrame(0);
    if (first == nullptr)
        return;
    // Frame 0 supplies the starting values, so the gathering loop can begin at 1.
    int maxCenter = first->GetMaxCenter(), minCenter = first->GetMinCenter();
    int maxWidth = first->GetMaxWidth(), minWidth = first->GetMinWidth();
    const unsigned long nFrames = series.GetFrameCount();
    for (unsigned long i = 1; i < nFrames; ++i)
        if (const CDicomFrame* frame = series.GetFrame(i))
        {
            maxCenter = std::max(maxCenter, frame->GetMaxCenter());
            minCenter = std::min(minCenter, frame->GetMinCenter());
            maxWidth = std::max(maxWidth, frame->GetMaxWidth());
            minWidth = std::min(minWidth, frame->GetMinWidth());
        }
    // This pass starts at 0 again, as the first frame needs the shared limits too.
    for (unsigned long i = 0; i < nFrames; ++i)
        if (CDicomFrame* frame = series.GetFrame(i))
        {
            frame->SetMaxCenter(maxCenter);
            frame->SetMinCenter(minCenter);
            frame->SetMaxWidth(maxWidth);
            frame->SetMinWidth(minWidth);
        }
}

bool NSBatchConvertDICOMToVideo::exportDICOM(CDicomSeries* pSeries, const std::string& path)
{
    if (pSeries == nullptr || path.empty())
        return false;
    const unsigned long nFrames = pSeries->GetFrameCount();
    // Renders frame k of the series; a missing frame or one without a picture gives a null QImage,
    // which the callers test for.
    const auto frameImage = [&](unsigned long k)
    {
        CDicomFrame* pFrame = pSeries->GetFrame(k);
        PlatformImage* shown = pFrame != nullptr ? pFrame->GetUIImage() : nullptr;
        QImage image = shown != nullptr ? ToQImage(*shown) : QImage();
        if (image.isNull() || pFrame == nullptr || !checkBurnInAnnotations->isChecked())
            return image;
        // copy() detaches the pixels, so the annotations are painted on a separate picture and not
        // into the one the frame holds.
        PlatformImage burnt = FromQImage(image.copy());
        // The drawing calls need the frame's number within its own file; k is its position in the
        // series.
        const uint64_t nInFile = static_cast<uint64_t>(pFrame->GetFrameNumber());
        NSUtilities::drawDefaultAnnotations(pFrame->GetDicomFile(), nInFile, burnt, static_cast<int>(k));
        NSUtilities::drawRulers(pFrame->GetDicomFile(), nInFile, burnt);
        return ToQImage(burnt);
    };
    // The first picture sets the movie's width and height, so without it the export ends before
    // the writer is opened.
    const QImage first = frameImage(0);
    if (first.isNull())
        return false;

    // Milliseconds per frame: 30 gives 33.3. canRun keeps the divisor above 0.
    double dFrameTime = 1000.0 / textFieldFPSValue->text().toInt();
    const CDicomFile* pFile = pSeries->GetDicomFileFromFrame(static_cast<unsigned long>(pSeries->GetActiveFrame()));
    // The file's own frame time wins over the typed rate unless the box is checked; 0 counts as no
    // frame time.
    if (pFile != nullptr && pFile->m_dFrameTime != 0.0 && !checkBoxUseIfNotExists->isChecked())
        dFrameTime = pFile->m_dFrameTime;
    // The rounded frame rate, or above 1.5 s a frame the frame time itself.
    const SeriesExport::MovieTimeBase timeBase = SeriesExport::movieTimeBase(dFrameTime);

    PlatformMovieWriter writer;
    if (!writer.Open(path, first.width(), first.height(), timeBase.num, timeBase.den))
        return false;
    // k numbers the time slots and i the series frames. If frame 2 of 0 to 3 has no picture,
    // frames 0, 1 and 3 take slots 0, 1 and 2, so the movie has no gap.
    int64_t k = 0;
    for (unsigned long i = 0; i < nFrames; ++i)
    {
        // The first frame was already rendered for its size and is not drawn twice.
        const QImage image = i == 0 ? first : frameImage(i);
        if (image.isNull())
            continue;
        // Every frame with an image takes its time slot, so the frames after one that could not
        // be written keep their times.
        const std::unique_ptr<PixelBuffer> buffer = NSUtilities::pixelBufferFromNSImage(FromQImage(image));
        if (buffer)
            writer.AppendFrame(buffer->bytes.data(), buffer->width, buffer->height, buffer->bytesPerRow, k);
        ++k;
    }
    // The movie replaces an older one only when it is complete.
    return writer.Finish();
}

void NSBatchConvertDICOMToVideo::onButtonConvert()
{
    bool bCancelled = false;
    const std::vector<std::string> paths = scanFolder(bCancelled);
    // A cancelled scan stops here, before any movie is written.
    if (bCancelled)
    {
        PlatformAlert::Run(AlertStyle::Warning, kTitle, BatchSupport::scanCancelledText(kCommand, "converted"));
        return;
    }
    // The overwrite choice and the tally live outside the callback, so they carry over from file
    // to file.
    BatchSupport::Overwrite overwrite(checkOverwritePrompt->isChecked());
    BatchSupport::Tally tally;
    const BatchSupport::RunOutcome outcome = BatchSupport::runFiles(paths, "Converting", textViewProcessedFiles,
                                                                    [&](const std::string& path)
                                                                    {
                                                                        const std::string movie = moviePath(path);
                                                                        // A DICOM file named cine.mov is never replaced by its own movie.
                                                                        if (BatchSupport::isSourceItself(movie, path))
                                                                        {
                                                                            tally.sameAsSource.push_back(path);
                                                                            return false;
                                                                        }
                                                                        // Asked after the check for the source itself, so
                                                                        // there is no question about a file that would not
                                                                        // be written, and before the costly decoding.
                                                                        if (!overwrite.mayWrite(movie))
                                                                            return false;
                                                                        // The callback owns the series, so its decoded
                                                                        // frames are freed before the callback returns.
                                                                        const std::unique_ptr<CDicomSeries> series =
                                                                            openDicomFile(path);
                                                                        if (series == nullptr)
                                                                            return false;
                                                                        if (exportDICOM(series.get(), movie))
                                                                            return true;
                                                                        // Reached when the source opened but its movie was
                                                                        // not completed; a source that does not open returns
                                                                        // earlier without an entry.
                                                                        tally.failed.push_back(path);
                                                                        return false;
                                                                    });
    // The run ends without a summary; a cancel, sources left alone and movies not written are
    // said.
    if (outcome.bCancelled)
        PlatformAlert::Run(AlertStyle::Warning, kTitle,
                           BatchSupport::cancelledText(kCommand, "converted", outcome) +
                               BatchSupport::tallyText(tally));
    else if (!tally.empty())
        PlatformAlert::Run(AlertStyle::Warning, kTitle, BatchSupport::tallyText(tally).substr(1));
}
