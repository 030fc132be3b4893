#include "ui/dialogs/NSCurrentSelectionInformation.h"

#include "PlatformPanels.h"
#include "core/Portability.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/DecimalFormatter.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/dialogs/NSPixelSpacing.h"
#include "ui/dialogs/TableSelectionInformation.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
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
    if (CalculatorLauncher())
        CalculatorLauncher()();
}

NSCurrentSelectionInformation::NSCurrentSelectionInformation()
    : PlatformWindowController("NSCurrentSelectionInformation"),
      tableSelectionInformation(new TableSelectionInformation), m_pUnparented(tableSelectionInformation)
{
    tableSelectionInformation->awakeFromNib();
}

NSCurrentSelectionInformation::~NSCurrentSelectionInformation() = default;

void NSCurrentSelectionInformation::buildWindow(QDialog& window)
{
    window.setWindowTitle("Current Selection Information");
    tableSelectionInformation->setParent(&window);
    (void)m_pUnparented.release();
    auto* layout = new QVBoxLayout(&window);
    tableView = new QTableView(&window);
    tableView->setModel(tableSelectionInformation);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->verticalHeader()->hide();
    tableView->setMinimumSize(760, 260);
    layout->addWidget(tableView);

    auto* form = new QFormLayout;
    textFieldPixelSpacingX = new QLineEdit(&window);
    textFieldPixelSpacingY = new QLineEdit(&window);
    textFieldSliceThickness = new QLineEdit(&window);
    for (QLineEdit* field : {textFieldPixelSpacingX, textFieldPixelSpacingY, textFieldSliceThickness})
        field->setReadOnly(true);
    form->addRow("Pixel Spacing X (mm):", textFieldPixelSpacingX);
    form->addRow("Pixel Spacing Y (mm):", textFieldPixelSpacingY);
    form->addRow("Slice Thickness (mm):", textFieldSliceThickness);
    layout->addLayout(form);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout, false);
    QPushButton* help = AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole);
    QPushButton* calculator = AddRowButton(*buttons, "Calculator", QDialogButtonBox::ActionRole);
    QPushButton* spacing = AddRowButton(*buttons, "Pixel Spacing...", QDialogButtonBox::ActionRole);
    buttonExportToTextFile = AddRowButton(*buttons, "Export...", QDialogButtonBox::ActionRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(calculator, &QPushButton::clicked, [this] { onButtonCalculator(); });
    QObject::connect(spacing, &QPushButton::clicked, [this] { onButtonSetPixelSpacingAndSliceThickness(); });
    QObject::connect(buttonExportToTextFile, &QPushButton::clicked, [this] { onButtonExportToTextFile(); });
}

void NSCurrentSelectionInformation::windowDidLoad()
{
    setCloseCode(CloseCancel);
    tableSelectionInformation->setSeries(pSeries);
    tableSelectionInformation->reloadData();
    tableView->selectRow(0);
    const SelectionCalibration c = SelectionCalibration::of(pSeries);
    showCalibration(c.x, c.y, c.t);
    buttonExportToTextFile->setEnabled(pSeries != nullptr && pSeries->AnyRegionExists());
}

void NSCurrentSelectionInformation::showCalibration(double x, double y, double t)
{
    textFieldPixelSpacingX->setText(DecimalText(x));
    textFieldPixelSpacingY->setText(DecimalText(y));
    textFieldSliceThickness->setText(DecimalText(t));
}

std::string NSCurrentSelectionInformation::exportText(CDicomSeries* pSeries)
{
    std::string text = "Frame\tVoxels\tMin\tMax\tMean\tStdDev\tArea(cm\u00b2)\tVolume(cm\u00b3)\r\n";
    if (pSeries == nullptr)
        return text;
    const SelectionCalibration c = SelectionCalibration::of(pSeries);
    char line[256];
    for (unsigned long i = 0; i < pSeries->GetFrameCount(); ++i)
    {
        CDicomFrame* pFrame = pSeries->GetFrame(i);
        MCRegion* region = pFrame != nullptr ? pFrame->GetRegion() : nullptr;
        if (region == nullptr || region->GetPixels() <= 0)
            continue;
        const long n = region->GetPixels();
        std::snprintf(line, sizeof line, "%04ld\t%ld\t%d\t%d\t%.2f\t%.2f\t", static_cast<long>(i), n,
                      pFrame->GetMinValue(region), pFrame->GetMaxValue(region), pFrame->GetMeanValue(region),
                      pFrame->GetStdDeviation(region));
        text += line;
        if (c.x != 0 && c.y != 0)
        {
            const double area = c.x * static_cast<double>(n) * c.y / 100;
            const double volume = c.x * static_cast<double>(n) * c.y * c.t / 1000;
            if (area != 0)
            {
                std::snprintf(line, sizeof line, "%.4f\t", area);
                text += line;
            }
            if (c.t != 0 && volume != 0)
            {
                std::snprintf(line, sizeof line, "%.4f", volume);
                text += line;
            }
        }
        text += "\r\n";
    }
    return text;
}

void NSCurrentSelectionInformation::onButtonExportToTextFile()
{
    if (pSeries == nullptr)
        return;
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = "Selections.txt";
    request.allowedTypes = {"txt"};
    const PanelResult answer = PlatformPanels::RunSave(request);
    if (!answer.ok || answer.Path().empty())
        return;
    const std::string text = exportText(pSeries);
    // Written whole and renamed over an old file, with the mode the user's umask gives.
    if (!WriteBinaryFile(answer.Path().c_str(), text.data(), static_cast<unsigned long>(text.size())))
        NSUtilities::showWarningMessage("The file could not be created");
}

void NSCurrentSelectionInformation::onButtonSetPixelSpacingAndSliceThickness()
{
    if (pSeries == nullptr || pSeries->GetActiveFrame() < 0)
        return;
    CDicomFrame* pFrame = pSeries->GetFrame(static_cast<unsigned long>(pSeries->GetActiveFrame()));
    if (pFrame == nullptr)
        return;
    const unsigned long c = static_cast<unsigned long>(std::max(pFrame->GetFrameNumber(), 0));
    NSPixelSpacing dialog;
    pSeries->GetPixelSpacing(c, dialog.dPixelSpacingX, dialog.dPixelSpacingY);
    pSeries->GetSliceThickness(c, dialog.dSliceThickness);
    pSeries->GetOrgPixelSpacing(c, dialog.dOrgPixelSpacingX, dialog.dOrgPixelSpacingY);
    pSeries->GetOrgSliceThickness(c, dialog.dOrgSliceThickness);
    if (dialog.runModal() != CloseOK || !(pSeries->IsDicomFile() || pSeries->IsDicomSeries()))
        return;
    for (unsigned long i = 0; i < pSeries->GetDicomFileCount(); ++i)
        if (CDicomFile* pFile = pSeries->GetDicomFile(i))
        {
            pFile->SetPixelSpacing(c, dialog.dPixelSpacingX, dialog.dPixelSpacingY);
            pFile->SetSliceThickness(c, dialog.dSliceThickness);
        }
    showCalibration(dialog.dPixelSpacingX, dialog.dPixelSpacingY, dialog.dSliceThickness);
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
