/*
 * Builds a window around the table of a series' kept selections and routes its buttons to the
 * series, or to static helpers shared with the current selection window. A table row number
 * doubles as the index given to GetSelection and DeleteSelection, so the handlers that act on one
 * entry resolve it through chosen() and give up when that is null. After a deletion the table is
 * reloaded and row 0 chosen, which keeps rows and indexes in step. The series goes to the table
 * model once, as the window loads, so one set later reaches the handlers but not the rows.
 */
#include "ui/dialogs/NSKeptSelectionInformation.h"

#include "PlatformColorPanel.h"
#include "image/MCRegion.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/HelpBook.h"
#include "ui/common/DialogButtons.h"
#include "ui/dialogs/StatisticsWindowParts.h"
#include "ui/dialogs/NSCurrentSelectionInformation.h"
#include "ui/dialogs/SelectionPixelText.h"
#include "ui/dialogs/TableKeptSelectionInformation.h"
#include "ui/dialogs/TableSelectionInformation.h"

#include <QFormLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace
{
// Turns a colour part from 0 to 1 into a byte, rounded to the nearest: 0.5 gives floor(127.5 +
// 0.5) = 128 and 1.0 gives 255. The mask keeps a result above 255 from spilling into the
// neighbouring part of the packed colour.
int Component(double value)
{
    return static_cast<int>(std::floor(value * 255 + 0.5)) & 0xFF;
}
} // namespace

NSKeptSelectionInformation::NSKeptSelectionInformation()
    : NSKeptSelectionInformation("NSKeptSelectionInformation", new TableKeptSelectionInformation)
{
}

// Two members hold the table until the window is built: the raw pointer is for use, while
// m_pUnparented owns it, so a controller whose window is never built still deletes it. The table
// must therefore come from new and have no other owner.
NSKeptSelectionInformation::NSKeptSelectionInformation(std::string layoutName, TableKeptSelectionInformation* table)
    : PlatformWindowController(std::move(layoutName)), tableKeptSelectionInformation(table), m_pUnparented(table)
{
    tableKeptSelectionInformation->awakeFromNib();
}

// Defined here because deleting through the unique_ptr needs the complete table type, which the
// header only declares.
NSKeptSelectionInformation::~NSKeptSelectionInformation() = default;

void NSKeptSelectionInformation::buildWindow(QDialog& window)
{
    window.setWindowTitle("Kept Selection Information");
    // With the parent set, Qt deletes the table together with the window, so the unique_ptr has to
    // let go or the table would be deleted twice.
    tableKeptSelectionInformation->setParent(&window);
    (void)m_pUnparented.release();
    auto* layout = new QVBoxLayout(&window);
    tableView = NewStatisticsTable(window, *tableKeptSelectionInformation);
    // The view has a selection model only once a model is attached, so this must follow
    // NewStatisticsTable. The handlers end in validateButtons, which uses buttons created further
    // down; no row may be selected and no model reset before those exist.
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { onTableSelectionChanged(); });
    // A model reset drops the selection without sending selectionChanged, so the buttons need this
    // second signal to follow it.
    QObject::connect(tableKeptSelectionInformation, &QAbstractItemModel::modelReset, [this] { validateButtons(); });
    layout->addWidget(tableView);

    auto* form = new QFormLayout;
    colorWell = new QLabel(&window);
    colorWell->setMinimumSize(40, 18);
    // Without this the label would not paint the Window colour that validateButtons puts in its
    // palette.
    colorWell->setAutoFillBackground(true);
    form->addRow("Colour:", colorWell);
    layout->addLayout(form);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout, false);
    // The handler is called through a pointer to member, so a virtual one such as
    // onButtonExportTableToTextFile still reaches a derived window's override.
    const auto add = [&](const char* title, void (NSKeptSelectionInformation::*action)())
    {
        QPushButton* button = AddRowButton(*buttons, title, QDialogButtonBox::ActionRole);
        QObject::connect(button, &QPushButton::clicked, [this, action] { (this->*action)(); });
        return button;
    };
    QObject::connect(AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole), &QPushButton::clicked,
                     [this] { onButtonHelp(); });
    buttonRemove = add("Remove", &NSKeptSelectionInformation::onButtonRemove);
    buttonRemoveAll = add("Remove All", &NSKeptSelectionInformation::onButtonRemoveAll);
    buttonSetAsSelection = add("Set as Selection", &NSKeptSelectionInformation::onButtonSetAsSelection);
    buttonExportToTextFile = add("Export Pixels...", &NSKeptSelectionInformation::onButtonExportToTextFile);
    buttonChangeColor = add("Colour...", &NSKeptSelectionInformation::onButtonChangeColor);
    add("Calculator", &NSKeptSelectionInformation::onButtonCalculator);
    addCalibration(window, *form, *buttons);
    add("Export Table...", &NSKeptSelectionInformation::onButtonExportTableToTextFile);
}

// Adds the calibration fields and the action that asks for new values; an override replaces both.
// The field pointers are kept so that showCalibration can rewrite the texts later.
void NSKeptSelectionInformation::addCalibration(QDialog& window, QFormLayout& form, QDialogButtonBox& buttons)
{
    const CalibrationFields fields =
        AddPixelSpacingCalibration(window, form, buttons, [this] { onButtonSetPixelSpacingAndSliceThickness(); });
    textFieldPixelSpacingX = fields.x;
    textFieldPixelSpacingY = fields.y;
    textFieldSliceThickness = fields.t;
}

void NSKeptSelectionInformation::windowDidLoad()
{
    // Cancel stands as the result unless a later call sets another code.
    setCloseCode(CloseCancel);
    // The model needs its series before the reload on the next line fills the rows.
    tableKeptSelectionInformation->setSeries(pSeries);
    reloadAndChooseFirst();
    const SelectionCalibration c = SelectionCalibration::of(pSeries);
    showCalibration(c.x, c.y, c.t);
}

void NSKeptSelectionInformation::showCalibration(double x, double y, double t)
{
    CalibrationFields{textFieldPixelSpacingX, textFieldPixelSpacingY, textFieldSliceThickness}.show(x, y, t);
}

// Reloading comes first, because selectRow works on the rows present at that moment; with an empty
// table it selects nothing. validateButtons is called outright, since an unchanged or empty
// selection may send no signal.
void NSKeptSelectionInformation::reloadAndChooseFirst()
{
    tableKeptSelectionInformation->reloadData();
    tableView->selectRow(0);
    validateButtons();
}

// Takes the first selected row as the index of the kept selection. Without a series, without a row
// or when GetSelection fails, the result is null and *row is left as it was, so callers must test
// the result before using the row.
MCRegion* NSKeptSelectionInformation::chosen(long* row) const
{
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    MCRegion* region = nullptr;
    if (pSeries == nullptr || rows.isEmpty() ||
        !pSeries->GetSelection(static_cast<unsigned long>(rows.front().row()), &region))
        return nullptr;
    if (row != nullptr)
        *row = rows.front().row();
    return region;
}

// The listed controls, Remove All among them, are enabled only while a row is selected; the
// calculator, calibration and table export are left alone. With nothing chosen the colour well is
// disabled but its palette is not changed.
void NSKeptSelectionInformation::validateButtons()
{
    const bool bChosen = tableView->selectionModel()->hasSelection();
    for (QWidget* control : std::initializer_list<QWidget*>{buttonRemove, buttonRemoveAll, buttonExportToTextFile,
                                                            buttonSetAsSelection, buttonChangeColor, colorWell})
        control->setEnabled(bChosen);
    if (MCRegion* region = chosen())
    {
        const int colour = region->GetColor();
        QPalette palette = colorWell->palette();
        // The colour is packed with red highest and blue lowest: 0xFF8000 gives 255, 128, 0.
        palette.setColor(QPalette::Window, QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
        colorWell->setPalette(palette);
    }
}

void NSKeptSelectionInformation::changeROIColor(double red, double green, double blue)
{
    if (MCRegion* region = chosen())
    {
        // Packs the parts in the order validateButtons unpacks them: 1, 0.5, 0 give 255 * 65536 +
        // 128 * 256 + 0 = 0xFF8000. The call after it refreshes the colour well without a reload,
        // so the chosen row stays chosen.
        region->SetColor(Component(red) * 65536 + Component(green) * 256 + Component(blue));
        validateButtons();
    }
}

void NSKeptSelectionInformation::onButtonChangeColor()
{
    MCRegion* region = chosen();
    if (region == nullptr)
        return;
    const int colour = region->GetColor();
    ColorRequest request;
    request.initial = PlatformColor::FromRgb(((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                             (colour & 0xFF) / 255.0);
    // Until the panel is accepted the region is only read; changeROIColor then looks the chosen
    // row up again.
    const ColorResult answer = PlatformColorPanel::Choose(request);
    if (answer.ok)
        changeROIColor(answer.color.Red(), answer.color.Green(), answer.color.Blue());
}

void NSKeptSelectionInformation::onButtonRemove()
{
    long row = 0;
    // A result that is not null also proves that pSeries is set, so it needs no test of its own.
    if (chosen(&row) == nullptr)
        return;
    pSeries->DeleteSelection(static_cast<unsigned long>(row));
    reloadAndChooseFirst();
}

void NSKeptSelectionInformation::onButtonRemoveAll()
{
    if (pSeries == nullptr)
        return;
    pSeries->DeleteAllSelections();
    reloadAndChooseFirst();
}

void NSKeptSelectionInformation::onButtonSetAsSelection()
{
    long row = 0;
    MCRegion* region = chosen(&row);
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    if (region == nullptr || pFrame == nullptr)
        return;
    // The region pointer comes from the kept list, so it is handed to the frame before its entry
    // is deleted; the other way round it might no longer be valid.
    pFrame->NewRegion(region);
    pSeries->DeleteSelection(static_cast<unsigned long>(row));
    reloadAndChooseFirst();
}

// Needs no window, only the series. Columns are separated by tabs and the header ends in CR LF;
// its column order has to match what selection_statistics::Line writes. Without a series the
// header line alone is returned.
std::string NSKeptSelectionInformation::exportText(CDicomSeries* pSeries)
{
    std::string text = "ROI\tVoxels\tMin\tMax\tMean\tStdDev\tArea(cm\u00b2)\tVolume(cm\u00b3)\r\n";
    if (pSeries == nullptr)
        return text;
    const SelectionCalibration c = SelectionCalibration::of(pSeries);
    selection_statistics::ForEachKeptSelection(pSeries, [&](long k, CDicomFrame& frame, MCRegion* region)
                                               { text += selection_statistics::Line(k, frame, region, c); });
    return text;
}

void NSKeptSelectionInformation::onButtonExportToTextFile()
{
    MCRegion* region = chosen();
    if (region == nullptr)
        return;
    char name[64];
    // File names count frames from 1: an active frame of 0 gives "Frame 1-selection.txt".
    std::snprintf(name, sizeof name, "Frame %d-selection.txt", pSeries->GetActiveFrame() + 1);
    // Without an image the file is still written, empty.
    NSCurrentSelectionInformation::exportToTextFile(name, SelectionPixelText(pSeries->GetImage(), region));
}

void NSKeptSelectionInformation::onButtonExportTableToTextFile()
{
    if (pSeries != nullptr)
        NSCurrentSelectionInformation::exportToTextFile("Table of kept selections.txt", exportText(pSeries));
}

void NSKeptSelectionInformation::onButtonSetPixelSpacingAndSliceThickness()
{
    double x = 0, y = 0, t = 0;
    if (!NSCurrentSelectionInformation::askPixelSpacing(pSeries, x, y, t))
        return;
    // The table is reloaded as well, because areas and volumes depend on the calibration; this
    // moves the choice back to the first row.
    showCalibration(x, y, t);
    reloadAndChooseFirst();
}

void NSKeptSelectionInformation::onButtonCalculator()
{
    NSCurrentSelectionInformation::launchCalculator();
}

void NSKeptSelectionInformation::onButtonHelp()
{
    HelpBook::Open("selection_info");
}
