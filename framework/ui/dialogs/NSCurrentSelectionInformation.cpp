/*
 * Shows the statistics of a series' current selections in a table above the calibration they
 * depend on, and exports them as text. The table model is made with the controller, passes to the
 * window in buildWindow, and receives the series in windowDidLoad, so the series has to be set
 * before the window loads. A calibration change goes through askPixelSpacing, which writes to the
 * files first; the fields are then refreshed and the table reloaded. The static exportText and
 * askPixelSpacing work from a series alone and need no window.
 */
#include "ui/dialogs/NSCurrentSelectionInformation.h"

#include "PlatformPanels.h"
#include "core/Portability.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/DialogButtons.h"
#include "ui/dialogs/StatisticsWindowParts.h"
#include "ui/dialogs/NSPixelSpacing.h"
#include "ui/dialogs/TableSelectionInformation.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
// A function-local static is constructed on first use, so the launcher can be installed before
// this file's other statics would be ready.
std::function<void()>& CalculatorLauncher()
{
    static std::function<void()> launcher;
    return launcher;
}
} // namespace

void NSCurrentSelectionInformation::setCalculatorLauncher(std::function<void()> launcher)
{
    CalculatorLauncher() = std::move(launcher);
}

void NSCurrentSelectionInformation::launchCalculator()
{
    // Calling an empty std::function throws std::bad_function_call, hence the test first.
    if (CalculatorLauncher())
        CalculatorLauncher()();
}

NSCurrentSelectionInformation::NSCurrentSelectionInformation()
    : NSCurrentSelectionInformation("NSCurrentSelectionInformation", new TableSelectionInformation)
{
}

// Both members point to the same table: the raw pointer is for use, the unique_ptr holds ownership
// until buildWindow. A controller whose window is not built still frees the table this way.
NSCurrentSelectionInformation::NSCurrentSelectionInformation(std::string layoutName, TableSelectionInformation* table)
    : PlatformWindowController(std::move(layoutName)), tableSelectionInformation(table), m_pUnparented(table)
{
    tableSelectionInformation->awakeFromNib();
}

NSCurrentSelectionInformation::~NSCurrentSelectionInformation() = default;

void NSCurrentSelectionInformation::buildWindow(QDialog& window)
{
    window.setWindowTitle("Current Selection Information");
    // The parent is set before the unique_ptr lets go, so the table has an owner throughout. From
    // here Qt deletes it with the window; keeping the unique_ptr as well would delete it twice.
    tableSelectionInformation->setParent(&window);
    (void)m_pUnparented.release();
    auto* layout = new QVBoxLayout(&window);
    tableView = NewStatisticsTable(window, *tableSelectionInformation);
    layout->addWidget(tableView);

    auto* form = new QFormLayout;
    layout->addLayout(form);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout, false);
    QPushButton* help = AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole);
    QPushButton* calculator = AddRowButton(*buttons, "Calculator", QDialogButtonBox::ActionRole);
    // Virtual, and reached from here rather than from the constructor, so a derived window's
    // override runs. The calls' order is the order in which the buttons are added.
    addCalibration(window, *form, *buttons);
    buttonExportToTextFile = AddRowButton(*buttons, "Export...", QDialogButtonBox::ActionRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(calculator, &QPushButton::clicked, [this] { onButtonCalculator(); });
    QObject::connect(buttonExportToTextFile, &QPushButton::clicked, [this] { onButtonExportToTextFile(); });
}

void NSCurrentSelectionInformation::addCalibration(QDialog& window, QFormLayout& form, QDialogButtonBox& buttons)
{
    const CalibrationFields fields =
        AddPixelSpacingCalibration(window, form, buttons, [this] { onButtonSetPixelSpacingAndSliceThickness(); });
    textFieldPixelSpacingX = fields.x;
    textFieldPixelSpacingY = fields.y;
    textFieldSliceThickness = fields.t;
}

void NSCurrentSelectionInformation::windowDidLoad()
{
    // Set at load, so a run that ends without another code being set reports a cancel.
    setCloseCode(CloseCancel);
    tableSelectionInformation->setSeries(pSeries);
    tableSelectionInformation->reloadData();
    tableView->selectRow(0);
    const SelectionCalibration c = SelectionCalibration::of(pSeries);
    showCalibration(c.x, c.y, c.t);
    // Without a region the export would hold no more than its header line, so the button stays
    // disabled, as it does for a null series.
    buttonExportToTextFile->setEnabled(pSeries != nullptr && pSeries->AnyRegionExists());
}

void NSCurrentSelectionInformation::showCalibration(double x, double y, double t)
{
    CalibrationFields{textFieldPixelSpacingX, textFieldPixelSpacingY, textFieldSliceThickness}.show(x, y, t);
}

std::string NSCurrentSelectionInformation::exportText(CDicomSeries* pSeries)
{
    // Eight tab-separated columns; a null series gives this header alone.
    std::string text = "Frame\tVoxels\tMin\tMax\tMean\tStdDev\tArea(cm\u00b2)\tVolume(cm\u00b3)\r\n";
    if (pSeries == nullptr)
        return text;
    // The calibration is taken once, so the areas and volumes of all lines rest on the same
    // spacing and thickness.
    const SelectionCalibration c = SelectionCalibration::of(pSeries);
    selection_statistics::ForEachCurrentSelection(pSeries, [&](long i, CDicomFrame& frame, MCRegion* region)
                                                  { text += selection_statistics::Line(i, frame, region, c); });
    return text;
}

void NSCurrentSelectionInformation::exportToTextFile(const std::string& proposedName, const std::string& text)
{
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = proposedName;
    request.allowedTypes = {"txt"};
    const PanelResult answer = PlatformPanels::RunSave(request);
    if (!answer.ok || answer.Path().empty())
        return;
    // Written whole and renamed over an old file, with the mode the user's umask gives.
    if (!WriteBinaryFile(answer.Path().c_str(), text.data(), static_cast<unsigned long>(text.size())))
        NSUtilities::showWarningMessage("The file could not be created");
}

void NSCurrentSelectionInformation::onButtonExportToTextFile()
{
    if (pSeries != nullptr)
        exportToTextFile("Selections.txt", exportText(pSeries));
}

bool NSCurrentSelectionInformation::askPixelSpacing(CDicomSeries* pSeries, double& x, double& y, double& t)
{
    // The sign is tested before the cast below: -1 turned into an unsigned long would be a huge
    // frame index.
    if (pSeries == nullptr || pSeries->GetActiveFrame() < 0)
        return false;
    CDicomFrame* pFrame = pSeries->GetFrame(static_cast<unsigned long>(pSeries->GetActiveFrame()));
    if (pFrame == nullptr)
        return false;
    // A negative frame number is raised to 0, so -1 gives 0 and 4 stays 4. The same index serves
    // the reads here and the writes after OK.
    const unsigned long c = static_cast<unsigned long>(std::max(pFrame->GetFrameNumber(), 0));
    NSPixelSpacing dialog;
    pSeries->GetPixelSpacing(c, dialog.dPixelSpacingX, dialog.dPixelSpacingY);
    pSeries->GetSliceThickness(c, dialog.dSliceThickness);
    pSeries->GetOrgPixelSpacing(c, dialog.dOrgPixelSpacingX, dialog.dOrgPixelSpacingY);
    pSeries->GetOrgSliceThickness(c, dialog.dOrgSliceThickness);
    // The dialog edits its own fields, so nothing reaches the files on a cancel. A series that is
    // neither a DICOM file nor a DICOM series also ends here, even after OK, with x, y and t
    // untouched.
    if (dialog.runModal() != CloseOK || !(pSeries->IsDicomFile() || pSeries->IsDicomSeries()))
        return false;
    for (unsigned long i = 0; i < pSeries->GetDicomFileCount(); ++i)
        if (CDicomFile* pFile = pSeries->GetDicomFile(i))
        {
            pFile->SetPixelSpacing(c, dialog.dPixelSpacingX, dialog.dPixelSpacingY);
            pFile->SetSliceThickness(c, dialog.dSliceThickness);
        }
    x = dialog.dPixelSpacingX;
    y = dialog.dPixelSpacingY;
    t = dialog.dSliceThickness;
    return true;
}

void NSCurrentSelectionInformation::onButtonSetPixelSpacingAndSliceThickness()
{
    double x = 0, y = 0, t = 0;
    if (!askPixelSpacing(pSeries, x, y, t))
        return;
    // The files already hold the new values, so the reload computes from them; the first row is
    // selected again as after loading.
    showCalibration(x, y, t);
    tableSelectionInformation->reloadData();
    tableView->selectRow(0);
}

void NSCurrentSelectionInformation::onButtonCalculator()
{
    launchCalculator();
}

void NSCurrentSelectionInformation::onButtonHelp()
{
    HelpBook::Open("selection_current_selection_info");
}
