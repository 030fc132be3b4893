/*
 * Registers the Edit and View menu actions and does the work behind them: undo, range options,
 * clipboard copies, file content, annotation deletion and view switches. The actions are lambdas
 * that look up the active series or the views when they run, not when they are registered, so a
 * change of document needs no new registration. Undo, redo and the annotated copy first wait until
 * the series is idle. The switches live in program-wide flags, and the view actions pass the new
 * value to the views or have them redrawn.
 */
#include "EditViewCommands.h"
#include "HeaderCommands.h"
#include "SeriesExport.h"

#include "shell/AppDelegate.h"
#include "views/NSViewMPR.h"
#include "views/NSViewSeries.h"
#include "shell/BurnIn.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "views/NSViewFrames.h"

#include "PlatformImageQt.h"
#include "PlatformLauncher.h"
#include "PlatformWindowController.h"
#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "series/CAnnotation.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/FrameDisplay.h"
#include "ui/common/NSSelectAnnotations.h"
#include "ui/common/NSUserOptions.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

// Held outside the views, so that a switch keeps its value while no view exists. The first three
// are bound by reference in seriesViewSwitch.
bool ViewSwitches::synchronizedSeriesFrames = false;
bool ViewSwitches::synchronizedSeriesLevelWindow = false;
bool ViewSwitches::drawCrossReferenceLines = false;
bool ViewSwitches::showAllLocalizerLines = false;

namespace CommandSupport
{
// The result is a plain pointer that keeps nothing alive, so look it up again for each action
// instead of storing it. Null means that there is no document or that it has no series.
DICOMSeries* activeSeries(const AppDelegate& delegate)
{
    DICOMDocument* doc = delegate.getDocument();
    return doc != nullptr ? doc->getSeries().get() : nullptr;
}

CDicomSeries* activeFrameworkSeries(const AppDelegate& delegate)
{
    DICOMSeries* series = activeSeries(delegate);
    return series != nullptr ? series->getDICOMSeries() : nullptr;
}

// Callers must heed the answer: undo, redo and the annotated copy drop the whole action on false.
bool waitUntilIdle(DICOMSeries& series)
{
    // Bounded: a task decodes a few frames; it never runs for minutes.
    return SeriesExport::settle(series, 120000);
}

// A null image stands for no active frame or no picture made; WriteToPasteboard then leaves the
// clipboard as it is.
QImage burntInActiveFrame(DICOMSeries& series)
{
    if (series.getActiveFrame() < 0)
        return QImage();
    // Every layer chosen in the layer dialog, overlay planes included.
    const PlatformImage image = BurnInImageOfFrame(series, static_cast<uint64_t>(series.getActiveFrame()));
    // copy() gives the result pixels of its own, so it stays valid once the local PlatformImage is
    // gone, whether or not ToQImage shares its memory.
    return image.IsNull() ? QImage() : ToQImage(image).copy();
}
} // namespace CommandSupport

namespace
{
using CommandSupport::activeFrameworkSeries;
using CommandSupport::activeSeries;

// YYYYMMDD becomes YYYY.MM.DD; a date that has points already stays as it is.
QString DottedDate(QString date)
{
    if (!date.isEmpty() && !date.contains('.'))
    {
        if (date.size() >= 4)
            date.insert(4, '.');
        // The second position already counts the first point: ABCDEFGH becomes ABCD.EFGH and then
        // ABCD.EF.GH. The insertions must therefore stay in this order.
        if (date.size() >= 7)
            date.insert(7, '.');
    }
    return date;
}

QString Text(const CStringA& value)
{
    return QString::fromUtf8(static_cast<const char*>(value));
}

// The list of class UIDs is tried first; the modality then catches reports of a class that is not
// listed. pFile must not be null, and sopClass must come trimmed, because it is compared whole.
bool IsStructuredReport(CDicomFile* pFile, const std::string& sopClass)
{
    static const char* const kReports[] = {"1.2.840.10008.5.1.4.1.1.88.11", "1.2.840.10008.5.1.4.1.1.88.22",
                                           "1.2.840.10008.5.1.4.1.1.88.33", "1.2.840.10008.5.1.4.1.1.88.50",
                                           "1.2.840.10008.5.1.4.1.1.88.59", "1.2.840.10008.5.1.4.1.1.88.65",
                                           "1.2.840.10008.5.1.4.1.1.88.67"};
    for (const char* uid : kReports)
        if (sopClass == uid)
            return true;
    // DICOM pads text values to an even length, and a file may carry further blanks, so the value
    // is trimmed before the comparison.
    CStringA modality = pFile->GetModality();
    modality.Trim();
    return modality == "SR";
}

// A read-only text window closed with OK.
class FileInformationWindow : public PlatformWindowController
{
public:
    // The text is kept as a member because buildWindow runs only after construction, when the
    // window is made.
    explicit FileInformationWindow(QString text)
        : PlatformWindowController("NSFileInformation"), m_text(std::move(text))
    {
    }
    QPlainTextEdit* textView = nullptr;

protected:
    void buildWindow(QDialog& window) override
    {
        window.setWindowTitle("File Information");
        auto* layout = new QVBoxLayout(&window);
        textView = new QPlainTextEdit(&window);
        textView->setReadOnly(true);
        textView->setPlainText(m_text);
        layout->addWidget(textView);
        auto* buttons = new QDialogButtonBox(&window);
        QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
        layout->addWidget(buttons);
        setStandardButtons(ok, nullptr);
        window.resize(640, 480);
    }

private:
    QString m_text;
};

// Gives local time to the minute. tm_year counts from 1900 and tm_mon from 0, so both are
// adjusted; the zeroed struct keeps the fields defined should the conversion fail.
std::string FormatTime(time_t when)
{
    struct tm parts = {};
    localtime_r(&when, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min);
    return text;
}

// Turning one range option toggles the other one with it, after the selection is removed.
void ToggleRangeOption(AppDelegate& delegate, bool bProcessing)
{
    // The selection is removed while the old options still hold. The action is looked up first,
    // since it may not be registered.
    if (delegate.hasAction("onMenuSelectionDeselect:"))
        delegate.performAction("onMenuSelectionDeselect:", nullptr);
    if (bProcessing)
    {
        // The second call ends the recursion. With both options off, this one goes on, they
        // differ, and the call for the other turns it on; now they agree and it stops. If they
        // differed at the start, this one flip makes them equal and the other is left alone.
        SetApplyProcessingToRange(!GetApplyProcessingToRange());
        if (GetApplyProcessingToRange() != GetApplySelectionToRange())
            ToggleRangeOption(delegate, false);
    }
    else
    {
        SetApplySelectionToRange(!GetApplySelectionToRange());
        if (GetApplySelectionToRange() != GetApplyProcessingToRange())
            ToggleRangeOption(delegate, true);
    }
}

// The test comes before the clear, so a failed copy does not cost the person what was on the
// clipboard.
void WriteToPasteboard(const QImage& image)
{
    if (image.isNull())
        return;
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setImage(image);
}

// The thumbnail and the tile sizes are made again before onSeriesChanged, so that whatever answers
// the change finds the new values. Without a series only the thumbnail is skipped.
void RefreshAfterUndo(AppDelegate& delegate)
{
    if (DICOMSeries* series = activeSeries(delegate))
        series->createThumbnail();
    delegate.calculateTileSizesAndScales(true);
    delegate.onSeriesChanged(false);
}

// Chooses by the kind of file: an encapsulated PDF goes to the system's default application, a
// structured report to its own window, and anything else to the header window.
void OpenFileContent(AppDelegate& delegate)
{
    DICOMSeries* series = activeSeries(delegate);
    CDicomFile* pFile = series != nullptr ? series->getActiveDicomFile() : nullptr;
    if (pFile == nullptr)
        return;
    CStringA sopClass = pFile->GetSOPClassUID();
    sopClass.Trim();
    // Shift skips both special cases, so the header can be seen for those files too. The keys are
    // asked for at this moment instead of being taken from the last event handled.
    const bool bShift = (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
    if (!bShift && sopClass == "1.2.840.10008.5.1.4.1.1.104.1")
    {
        const std::string path = EditViewCommands::writeEncapsulatedPdf(pFile);
        if (!path.empty())
        {
            // The file is not removed here, because the application that is started still has to
            // read it; the path goes to addFileToDelete instead.
            delegate.addFileToDelete(path);
            PlatformLauncher::OpenWithDefaultApplication(path);
        }
        // Also reached when no PDF could be written; the header window does not open in its place.
        return;
    }
    if (!bShift && IsStructuredReport(pFile, static_cast<const char*>(sopClass)))
    {
        HeaderCommands::openStructuredReport(delegate, series->getDICOMSeries());
        return;
    }
    HeaderCommands::showFileHeader(pFile);
}
} // namespace

// Asks only the frame that GetFrame() gives. No series or no frame answers false, so callers need
// no check of their own.
bool EditViewCommands::canUndo(CDicomSeries* pSeries)
{
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    return pFrame != nullptr && pFrame->CanUndo();
}

bool EditViewCommands::canRedo(CDicomSeries* pSeries)
{
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    return pFrame != nullptr && pFrame->CanRedo();
}

namespace
{
// One step back or forth on every frame that has one; the display images are made again.
void UndoOrRedo(CDicomSeries* pSeries, bool bRedo)
{
    if (pSeries == nullptr)
        return;
    if (bRedo)
        pSeries->Redo();
    else
        pSeries->Undo();
    // Nothing here tells which frames took the step, so the display image of each frame is
    // dropped. Without this the views could go on showing the pixels from before the step.
    for (unsigned long i = 0; i < pSeries->GetActualFrameCount(); ++i)
        if (CDicomFrame* pFrame = pSeries->GetActualFrame(i))
            pFrame->DiscardUIImage();
}
} // namespace

// Unlike the menu action, this does not wait for the series to be idle and redraws nothing; the
// caller has to see to both. The same holds for redo.
void EditViewCommands::undo(CDicomSeries* pSeries)
{
    UndoOrRedo(pSeries, false);
}

void EditViewCommands::redo(CDicomSeries* pSeries)
{
    UndoOrRedo(pSeries, true);
}

// The name comes from the series, the rest from the file. The series description is preferred and
// the study description stands in when it is empty; with neither, the line is left out. The
// description line has no line end, while the lines before it do.
QString EditViewCommands::patientDataText(DICOMSeries& series, CDicomFile* pFile)
{
    if (pFile == nullptr)
        return QString();
    const QString crlf = "\r\n";
    QString text = "Patient's name:" + series.getPatientName() + "\t" + crlf;
    text += "Patient ID:\t" + Text(pFile->GetPatientID()) + crlf;
    text += "Birth Date:\t" + DottedDate(Text(pFile->GetPatientBirthDate())) + crlf;
    text += "Study Date:\t" + DottedDate(Text(pFile->GetStudyDate())) + crlf;
    const QString series_ = Text(pFile->GetSeriesDescription());
    const QString study = Text(pFile->GetStudyDescription());
    if (!series_.isEmpty())
        text += "Description:\t" + series_;
    else if (!study.isEmpty())
        text += "Description:\t" + study;
    return text;
}

// Writes one block for each frame, so a file that holds several frames is listed once for each of
// them. A null series gives an empty text.
std::string EditViewCommands::fileInformationText(CDicomSeries* pSeries)
{
    std::string text;
    if (pSeries == nullptr)
        return text;
    const std::string crlf = "\r\n";
    for (unsigned long i = 0; i < pSeries->GetFrameCount(); ++i)
    {
        CDicomFile* pFile = pSeries->GetDicomFileFromFrame(i);
        const CStringA full = pFile != nullptr ? pFile->GetPathFileName() : CStringA();
        text += std::string(59, '=') + crlf;
        text += "Frame " + std::to_string(i) + crlf;
        text += std::string("File Name:    ") + static_cast<const char*>(GetFilenameFromFullName(full)) + crlf;
        text += std::string("File Path:    ") + static_cast<const char*>(GetPathFromFullName(full)) + crlf;
        text += std::string(102, '-') + crlf + crlf;
        struct stat info = {};
        // A frame without a file, or whose file is no longer on disk, keeps its heading and names
        // but gets no size, times or permissions.
        if (full.IsEmpty() || ::stat(full, &info) != 0)
            continue;
        char size[64];
        const double dBytes = static_cast<double>(info.st_size);
        // 1572864 bytes print as 1.50MB and 512 bytes as 0.50KB. The limit itself still counts as
        // small: 1048576 bytes print as 1024.00KB.
        if (info.st_size > 1048576)
            std::snprintf(size, sizeof size, "%.2f%s", dBytes / 1048576.0, "MB");
        else
            std::snprintf(size, sizeof size, "%.2f%s", dBytes / 1024.0, "KB");
        text += std::string("File Size:    ") + size + crlf + crlf;
        text += "Created:    " + FormatTime(info.st_ctime) + crlf;
        text += "Modified:    " + FormatTime(info.st_mtime) + crlf;
        text += "Accessed:    " + FormatTime(info.st_atime) + crlf + crlf;
        // access() asks what this user may do with the file, which the mode bits alone do not
        // tell. With neither right, no permissions line is written.
        const bool bRead = ::access(full, R_OK) == 0, bWrite = ::access(full, W_OK) == 0;
        if (bRead && bWrite)
            text += "Permissions:    Read-Write" + crlf + crlf;
        else if (bRead)
            text += "Permissions:    Read" + crlf + crlf;
        else if (bWrite)
            text += "Permissions:    Write" + crlf + crlf;
    }
    return text;
}

void EditViewCommands::deleteAllAnnotations(CDicomSeries* pSeries)
{
    if (pSeries == nullptr)
        return;
    // Every frame, whatever the range and the option say; both are put back afterwards.
    const bool bOption = bApplyAnnotationsToRange;
    // The option and the range are changed for the whole series, so there must be no return
    // between here and the lines that put them back; the breaks below leave only the inner loop.
    bApplyAnnotationsToRange = true;
    const unsigned long nFrom = pSeries->GetFrameRangeFrom(), nTo = pSeries->GetFrameRangeTo();
    pSeries->SetFrameRangeFrom(0);
    // The count is unsigned: taking 1 from an empty series would wrap to a huge number, so the
    // range then ends at 0.
    pSeries->SetFrameRangeTo(pSeries->GetFrameCount() > 0 ? pSeries->GetFrameCount() - 1 : 0);
    for (unsigned long i = 0; i < pSeries->GetFrameCount(); ++i)
    {
        // Index 0 is taken each time because the list shrinks under the loop; a rising index would
        // skip entries. The count is read again because one deletion may remove more than one
        // annotation while the range option is on.
        while (pSeries->GetAnnotationCount(i) > 0)
        {
            CAnnotation* pAnnotation = pSeries->GetAnnotation(i, 0);
            const unsigned long nBefore = pSeries->GetAnnotationCount(i);
            if (pAnnotation == nullptr)
                break;
            pSeries->DeleteAnnotation(pAnnotation->GetID());
            if (pSeries->GetAnnotationCount(i) >= nBefore)
                break; // never loop on an annotation that will not go
        }
        // Regions and polylines are removed by calls of their own, apart from the annotations
        // counted above.
        pSeries->DeleteAllRois(i);
        pSeries->DeleteAllPolylines(i);
    }
    pSeries->SetFrameRangeFrom(nFrom);
    pSeries->SetFrameRangeTo(nTo);
    bApplyAnnotationsToRange = bOption;
}

// Returns the path of the written file, or an empty string when the tag is absent or empty or the
// file cannot be written. The caller takes over the removal of the file.
std::string EditViewCommands::writeEncapsulatedPdf(CDicomFile* pFile)
{
    CDicomTag* pDocument = pFile != nullptr ? pFile->GetTag(0x0042, 0x0011) : nullptr;
    if (pDocument == nullptr || pDocument->GetData() == nullptr || pDocument->GetDataSize() == 0)
        return std::string();
    const char* folder = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both lead to /tmp.
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    // Trailing slashes go because one is added with the name below; the size test keeps a lone "/"
    // from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // The UID comes from the file: only UID characters reach the name.
    CStringA uid = pFile->GetSOPInstanceUID();
    uid.Trim();
    std::string name;
    // A slash in the value would change the folder: "1.2/3" becomes "1.23" and stays a plain file
    // name.
    for (const char* p = uid; *p != '\0'; ++p)
        if ((*p >= '0' && *p <= '9') || *p == '.')
            name += *p;
    // A missing UID, or one without a single usable character, would leave the name empty.
    if (name.empty())
        name = "document";
    path += "/~" + name + ".pdf";
    std::error_code error;
    // The error_code form does not throw, and a file that is not there is no error. Removing an
    // earlier copy first means that a program still showing it keeps its old content instead of
    // seeing it change.
    std::filesystem::remove(path, error);
    std::FILE* out = std::fopen(path.c_str(), "w+b");
    if (out == nullptr)
        return std::string();
    const size_t nSize = pDocument->GetDataSize();
    const bool bWritten = std::fwrite(pDocument->GetData(), 1, nSize, out) == nSize;
    // fclose comes first in the test so that it runs even after a short write. It also flushes the
    // buffer, so a full disk may show up only here.
    if (std::fclose(out) != 0 || !bWritten)
        return std::string();
    return path;
}

void RegisterEditViewCommands(AppDelegate& delegate)
{
    // The lambdas copy this pointer, not the reference, and use it long after this function has
    // returned; the delegate must outlive its actions.
    AppDelegate* d = &delegate;
    // Both actions share one body; bRedo is captured by value, so each keeps its own direction.
    for (const bool bRedo : {false, true})
        d->addAction(bRedo ? "onMenuEditRedo:" : "onMenuEditUndo:",
                     [d, bRedo](QAction*)
                     {
                         if (DICOMSeries* series = activeSeries(*d); series && CommandSupport::waitUntilIdle(*series))
                         {
                             UndoOrRedo(series->getDICOMSeries(), bRedo);
                             RefreshAfterUndo(*d);
                         }
                     });
    d->addAction("onMenuEditApplyToFrameRangeProcessingActions:", [d](QAction*) { ToggleRangeOption(*d, true); });
    d->addAction("onMenuEditApplyToFrameRangeSelectionActions:", [d](QAction*) { ToggleRangeOption(*d, false); });
    d->addAction("onMenuEditApplyToFrameRangeAnnotationActions:",
                 [](QAction*) { SetApplyAnnotationsToRange(!GetApplyAnnotationsToRange()); });
    d->addAction("onMenuEditApplyToFrameRangeZoomActions:",
                 [](QAction*) { SetApplyZoomToRange(!GetApplyZoomToRange()); });
    d->addAction("onMenuEditCopyImage:",
                 [d](QAction*)
                 {
                     DICOMSeries* series = activeSeries(*d);
                     // The active frame is a signed index, negative when there is none, so it is
                     // tested before the cast to unsigned.
                     if (series != nullptr && series->getFrameCount() > 0 && series->getActiveFrame() >= 0)
                         WriteToPasteboard(series->imageOfFrame(static_cast<unsigned long>(series->getActiveFrame())));
                 });
    d->addAction("onMenuEditCopyAnnotatedImage:",
                 [d](QAction*)
                 {
                     // The dialog runs before the series is looked up, as the active series might
                     // change while it is open. Any answer but OK leaves the clipboard untouched.
                     NSSelectAnnotations choice;
                     if (choice.runModal() != PlatformWindowController::CloseOK)
                         return;
                     DICOMSeries* series = activeSeries(*d);
                     if (series == nullptr || !CommandSupport::waitUntilIdle(*series))
                         return;
                     WriteToPasteboard(CommandSupport::burntInActiveFrame(*series));
                 });
    d->addAction("onMenuEditCopyPatientData:",
                 [d](QAction*)
                 {
                     DICOMSeries* series = activeSeries(*d);
                     CDicomFile* pFile = series != nullptr ? series->getActiveDicomFile() : nullptr;
                     if (pFile == nullptr)
                         return;
                     QGuiApplication::clipboard()->clear();
                     QGuiApplication::clipboard()->setText(EditViewCommands::patientDataText(*series, pFile));
                 });
    d->addAction("onMenuEditEmptyPasteboard:", [](QAction*) { QGuiApplication::clipboard()->clear(); });

    // The series view holds the switches it follows; the stored copy takes its value, flips and
    // hands it back.
    using Getter = bool (NSViewSeries::*)() const;
    using Setter = void (NSViewSeries::*)(bool);
    // stored is captured by reference and must therefore outlive the action, as the static
    // ViewSwitches members do. The other arguments are copied, because they are gone once
    // registration ends.
    const auto seriesViewSwitch =
        [d](const char* action, bool& stored, Getter get, Setter set, std::function<void(bool)> also = {})
    {
        d->addAction(action,
                     [d, &stored, get, set, also](QAction*)
                     {
                         NSViewSeries* pView = d->getSeriesView();
                         // The view's value wins over the stored one: with stored off and the view
                         // on, stored becomes on, flips to off, and the view is set to off.
                         // Without a view the stored value simply flips.
                         if (pView != nullptr)
                             stored = (pView->*get)();
                         stored = !stored;
                         if (pView != nullptr)
                             (pView->*set)(stored);
                         // An empty std::function must not be called, and only the cross-reference
                         // switch passes one.
                         if (also)
                             also(stored);
                     });
    };
    seriesViewSwitch("onMenuViewSyncronizedSeriesFrames:", ViewSwitches::synchronizedSeriesFrames,
                     &NSViewSeries::getSynchronizedSeriesFrames, &NSViewSeries::setSynchronizedSeriesFrames);
    seriesViewSwitch("onMenuViewSynchronizedSeriesLevelWindow:", ViewSwitches::synchronizedSeriesLevelWindow,
                     &NSViewSeries::getSynchronizedSeriesLevelWindow, &NSViewSeries::setSynchronizedSeriesLevelWindow);
    // The MPR view's lines follow the same switch.
    seriesViewSwitch("onMenuViewCrossReferenceLines:", ViewSwitches::drawCrossReferenceLines,
                     &NSViewSeries::getDrawCrossReferenceLines, &NSViewSeries::setDrawCrossReferenceLines,
                     [d](bool bDraw)
                     {
                         if (NSViewMPR* pView = d->getMPRView())
                             pView->setDrawCrossReferenceLines(bDraw);
                     });
    d->addAction("onMenuViewAllLocalizerLines:",
                 [d](QAction*)
                 {
                     // Here the stored flag itself leads and is not read back from a view. The MPR
                     // view is handed the value, while the series view is only repainted.
                     ViewSwitches::showAllLocalizerLines = !ViewSwitches::showAllLocalizerLines;
                     if (NSViewMPR* pView = d->getMPRView())
                         pView->setShowAllLocalizerLines(ViewSwitches::showAllLocalizerLines);
                     if (NSViewSeries* pView = d->getSeriesView())
                         pView->update();
                 });
    // A one-time action: the other tiles of the series view take the active tile's field of view.
    d->addAction("onMenuViewSynchronizeFieldOfView:",
                 [d](QAction*)
                 {
                     if (NSViewSeries* pView = d->getSeriesView())
                         pView->synchronizeFieldOfView();
                 });
    d->addAction("onMenuViewShowRulers:",
                 [d](QAction*)
                 {
                     // Each ruler flips on its own, so if just one is showing, the two change
                     // places. The tile sizes are worked out again before the frames view hears of
                     // the change.
                     d->setShowRulers(!d->getShowHorizontalRuler(), !d->getShowVerticalRuler());
                     d->calculateTileSizesAndScales(true);
                     d->getFramesView()->onSeriesChanged(true);
                 });
    d->addAction("onMenuViewShowGrid:",
                 [d](QAction*)
                 {
                     // The grid is only drawn over the tiles, so a repaint is enough and no sizes
                     // are calculated.
                     d->setShowGrid(!d->getShowGrid());
                     d->getFramesView()->update();
                     d->getSeriesView()->update();
                 });
    d->addAction("onMenuViewFileContent:", [d](QAction*) { OpenFileContent(*d); });
    d->addAction("onMenuViewFileInformation:",
                 [d](QAction*)
                 {
                     CDicomSeries* pSeries = activeFrameworkSeries(*d);
                     if (pSeries == nullptr)
                         return;
                     // The text is gathered once, before the window opens, and does not follow
                     // later changes to the files.
                     FileInformationWindow window(
                         QString::fromStdString(EditViewCommands::fileInformationText(pSeries)));
                     window.runModal();
                 });
    d->addAction("onMenuDeleteAllAnnotations:",
                 [d](QAction*)
                 {
                     if (CDicomSeries* pSeries = activeFrameworkSeries(*d))
                     {
                         EditViewCommands::deleteAllAnnotations(pSeries);
                         // deleteAllAnnotations changes only the data, so the views have to be
                         // redrawn here.
                         d->redrawViews();
                     }
                 });

    // The overlay switches of the views.
    const struct
    {
        const char* action;
        bool* flag;
    } switches[] = {
        {"onMenuViewAnnotations:", &bViewAnnotations},       {"onMenuViewTextsAndArrows:", &bViewTextAndArrows},
        {"onMenuViewMeasurements:", &bViewMeasurements},     {"onMenuViewSelections:", &bViewSelections},
        {"onMenuViewKeptSelections:", &bViewKeptSelections}, {"onMenuViewRegionsOfInterest:", &bViewRegionsOfInterest},
    };
    for (const auto& each : switches)
    {
        // The pointer is copied out because the table is local and gone by the time the action
        // runs; the flags it points to lie outside this function and remain.
        bool* flag = each.flag;
        d->addAction(each.action,
                     [d, flag](QAction*)
                     {
                         *flag = !*flag;
                         d->redrawViews();
                     });
    }
    d->addAction("onMenuViewOverlays:",
                 [d](QAction*)
                 {
                     // The flag must change before the images are discarded and the views redrawn,
                     // so that the new images are made with the new setting.
                     bViewOverlays = !bViewOverlays;
                     // The overlays are part of the display images: they are made again.
                     if (DICOMSeries* series = activeSeries(*d))
                         series->discardUIImages();
                     d->redrawViews();
                 });
}
