/*
 * Lets the user pick series from a file set: a tree chooses the study, a table lists its series
 * and a picture previews one. A tree selection refills the table, and the table selection then
 * drives the buttons and the picture. Preview, copy and OK all turn table rows into series through
 * seriesOfRow, so selectedStudy and pDicomdir must belong together. With several rows chosen, the
 * picture, Preview and OK use the highest one, while copying takes them all.
 */
#include "NSSelectSeriesFromDICOMDIR.h"

#include "DialogButtons.h"
#include "DicomDirSeriesTools.h"
#include "NSPreviewSeries.h"
#include "TableSeries.h"
#include "TreeDICOMDIR.h"

#include "PlatformImageQt.h"
#include "file/CDicomDir.h"
#include "ui/common/HelpBook.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

NSSelectSeriesFromDICOMDIR::NSSelectSeriesFromDICOMDIR(std::string layoutName)
    : PlatformWindowController(std::move(layoutName))
{
}

NSSelectSeriesFromDICOMDIR::~NSSelectSeriesFromDICOMDIR() = default;

void NSSelectSeriesFromDICOMDIR::buildWindow(QDialog& window)
{
    window.setWindowTitle("Select Series");
    auto* layout = new QVBoxLayout(&window);
    auto* top = new QHBoxLayout;
    outlineView = MakeOutlineView(window, treeDICOMDIR);
    top->addWidget(outlineView, 2);
    auto* side = new QVBoxLayout;
    tableSeries = new TableSeries(&window);
    tableView = new QTableView(&window);
    tableView->setModel(tableSeries);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    side->addWidget(tableView, 1);
    viewImage = new QLabel(&window);
    viewImage->setFixedSize(128, 128);
    viewImage->setAlignment(Qt::AlignCenter);
    side->addWidget(viewImage, 0, Qt::AlignHCenter);
    buttonImageEnabled = new QCheckBox("Show preview", &window);
    buttonImageEnabled->setChecked(true);
    side->addWidget(buttonImageEnabled);
    top->addLayout(side, 3);
    layout->addLayout(top, 1);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    buttonOK = okButton();
    buttonOK->setText(okTitle());
    QPushButton* help = AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole);
    buttonPreview = AddRowButton(*buttons, "Preview", QDialogButtonBox::ActionRole);
    buttonCopyToFolder = AddRowButton(*buttons, "Copy to Folder", QDialogButtonBox::ActionRole);

    QObject::connect(outlineView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { treeSelectionChanged(); });
    // setModel gives the view a new selection model, so this connection has to come after it;
    // setting another model later would leave the connection on the old one.
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { tableSelectionChanged(); });
    // Listens to clicked, so setting the check mark from code does not change the picture.
    QObject::connect(buttonImageEnabled, &QCheckBox::clicked, [this] { onButtonImageEnebled(); });
    QObject::connect(buttonPreview, &QPushButton::clicked, [this] { onButtonPreviewSeries(); });
    QObject::connect(buttonCopyToFolder, &QPushButton::clicked, [this] { onButtonCopyToFolder(); });
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
}

void NSSelectSeriesFromDICOMDIR::windowDidLoad()
{
    setCloseCode(CloseCancel);
    // The answer stays null until OK sets it, so a cancelled run leaves no series from an earlier
    // one.
    pDicomDirSeries = nullptr;
    for (QPushButton* button : {buttonOK, buttonPreview, buttonCopyToFolder})
        button->setEnabled(false);
    imageDicom = PlatformImage();
    // Both placeholders must exist before the first show and before the selection handlers below
    // use them.
    imageStop = PickerPlaceholder("stop");
    imageDenied = PickerPlaceholder("denied");
    show(imageStop);
    treeDICOMDIR->setDICOMDIR(pDicomdir);
    treeDICOMDIR->presentIn(*outlineView, true);
    // Run by hand so that the table and buttons match whatever row, if any, the tree starts with.
    treeSelectionChanged();
}

void NSSelectSeriesFromDICOMDIR::show(const PlatformImage& picture)
{
    // Remembers what is on screen, placeholders included, for showsPlaceholder to compare;
    // imageDicom holds just the series picture.
    m_shown = picture;
    ShowPicture(*viewImage, picture);
}

bool NSSelectSeriesFromDICOMDIR::showsPlaceholder(const std::string& name) const
{
    // Every name other than "denied" is taken as the stop picture.
    return ShowsPlaceholder(m_shown, name == "denied" ? imageDenied : imageStop);
}

void NSSelectSeriesFromDICOMDIR::treeSelectionChanged()
{
    NSTreeItem* item = TreeDICOMDIR::selectedItem(*outlineView);
    if (auto* study = dynamic_cast<NSStudyNode*>(item))
    {
        // The shared pointer keeps the node alive while the table uses it. It is not reset when
        // another kind of node is selected, so the chosen rows, not this pointer, tell whether
        // there is a choice.
        selectedStudy = std::static_pointer_cast<NSStudyNode>(study->shared_from_this());
        tableSeries->setStudyNode(selectedStudy, pDicomdir);
    }
    else
        tableSeries->setStudyNode(nullptr, nullptr);
    tableSeries->reloadData();
    // Row numbers chosen in the previous study would otherwise point at series of the new one.
    tableView->clearSelection();
    // Clearing an empty selection sends no signal, so the buttons and picture are updated here in
    // any case.
    tableSelectionChanged();
}

std::vector<long> NSSelectSeriesFromDICOMDIR::selectedRows() const
{
    std::vector<long> rows;
    for (const QModelIndex& index : tableView->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Qt promises no order for the selected rows, and callers take back() as the highest: 4, 1
    // becomes 1, 4.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The row number serves as the series number within the study, so the table must list series in
// the file set's order. Row 2 under patient 0, study 1 asks for GetSeries(0, 1, 2).
CDicomDirSeries* NSSelectSeriesFromDICOMDIR::seriesOfRow(long row) const
{
    const NSTreeContent* content = selectedStudy ? selectedStudy->getContent() : nullptr;
    if (content == nullptr || pDicomdir == nullptr || row < 0)
        return nullptr;
    return pDicomdir->GetSeries(content->nPatient, content->nStudy, static_cast<unsigned long>(row));
}

void NSSelectSeriesFromDICOMDIR::tableSelectionChanged()
{
    // Dropped first, so that the early returns below do not leave an earlier series' picture in
    // imageDicom.
    imageDicom = PlatformImage();
    const std::vector<long> rows = selectedRows();
    if (rows.empty())
    {
        show(imageStop);
        for (QPushButton* button : {buttonOK, buttonPreview, buttonCopyToFolder})
            button->setEnabled(false);
        return;
    }
    // A chosen row can be answered whether or not its picture is shown.
    for (QPushButton* button : {buttonOK, buttonPreview, buttonCopyToFolder})
        button->setEnabled(true);
    if (!buttonImageEnabled->isChecked())
        return;
    CDicomDirSeries* pSeries = seriesOfRow(rows.back());
    if (pSeries == nullptr)
        return;
    imageDicom = SeriesPreviewPicture(*pDicomdir, *pSeries);
    // A series without a picture shows the stop placeholder but can still be chosen, as the
    // buttons are already enabled.
    show(imageDicom.IsNull() ? imageStop : imageDicom);
}

void NSSelectSeriesFromDICOMDIR::onButtonImageEnebled()
{
    // Switching on goes through the selection handler, which reads the picture for the current
    // row; switching off leaves the buttons and the choice alone.
    if (buttonImageEnabled->isChecked())
        tableSelectionChanged();
    else
        show(imageDenied);
}

void NSSelectSeriesFromDICOMDIR::onButtonPreviewSeries()
{
    const std::vector<long> rows = selectedRows();
    CDicomDirSeries* pSeries = rows.empty() ? nullptr : seriesOfRow(rows.back());
    if (pSeries == nullptr)
        return;
    NSPreviewSeries preview;
    // Has to come before the series is set, because that already reads and shows the file at
    // position 0, which may need the password.
    preview.setPassword(pDicomdir->GetPassword());
    preview.initWithDicomDirSeries(pSeries);
    preview.runModal();
    preview.window()->hide();
}

void NSSelectSeriesFromDICOMDIR::onButtonCopyToFolder()
{
    const NSTreeContent* content = selectedStudy ? selectedStudy->getContent() : nullptr;
    CDicomDirPatient* pPatient =
        content != nullptr && pDicomdir != nullptr ? pDicomdir->GetPatient(content->nPatient) : nullptr;
    // Both the patient and the study must be found in the file set before any row is looked up.
    if (pPatient == nullptr || pPatient->GetStudy(content->nStudy) == nullptr)
        return;
    std::vector<CDicomDirSeries*> series;
    // Rows whose series is not found are skipped and the others are passed on in ascending row
    // order.
    for (long row : selectedRows())
        if (CDicomDirSeries* pSeries = seriesOfRow(row))
            series.push_back(pSeries);
    CopySeriesToChosenFolder(*pDicomdir, series, copyStopsAtFirstFailure());
}

void NSSelectSeriesFromDICOMDIR::onButtonOK()
{
    const std::vector<long> rows = selectedRows();
    // OK without a chosen row answers like Cancel, and pDicomDirSeries keeps the null set at load.
    if (rows.empty() || !selectedStudy)
    {
        closeWindow(CloseCancel);
        return;
    }
    // Rows 0 and 3 give series 3. The result is null when the file set has no such series,
    // although the close code is still OK.
    pDicomDirSeries = seriesOfRow(rows.back());
    closeWindow(CloseOK);
}

void NSSelectSeriesFromDICOMDIR::onButtonHelp()
{
    HelpBook::Open(helpAnchor());
}
