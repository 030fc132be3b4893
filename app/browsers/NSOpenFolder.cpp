/*
 * Shows the DICOM files of a folder as a table of studies or series and lets the user open,
 * preview or copy them or write a DICOMDIR for the folder. folderName must be set before the
 * window loads, because windowDidLoad builds the file set from it and hands the same pointer to
 * the table model. The model flattens the tree of patients, studies and series into rows of
 * indices; the actions on a selection turn a row back into those indices through chosenSeries.
 * Changes of mode or selection lead to enableButtons.
 */
#include "NSOpenFolder.h"

#include "shell/AppDelegate.h"

#include "PlatformPanels.h"
#include "core/Portability.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/dialogs/DicomDirSeriesTools.h"
#include "ui/dialogs/NSPreviewSeries.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The order is the order on screen. kColumnCount must stay last, as it gives the number of
// columns.
enum Column
{
    kPatientName,
    kStudyDescription,
    kStudyDate,
    kSeriesDescription,
    kModality,
    kFiles,
    kColumnCount,
};

// The file set's texts in the character set the table assumes for them.
QString Text(const CStringA& value)
{
    return QString::fromStdString(NSDicomString::getString(static_cast<const char*>(value), "ISO_IR 100"));
}

bool SameFolder(const std::string& a, const std::string& b)
{
    // The overload with an error code does not throw: if the folders cannot be compared, the
    // answer is false.
    std::error_code error;
    // Equal texts settle it without touching the disk; otherwise the file system decides, so two
    // spellings or a symbolic link to one folder count as the same.
    return a == b || std::filesystem::equivalent(a, b, error);
}
} // namespace

TableFolderContents::TableFolderContents(QObject* parent) : QAbstractTableModel(parent) {}

// Rebuilds the rows from the file set. A row holds indices and not pointers, so it must be rebuilt
// whenever the file set or the mode changes. A patient with two studies of three and one series
// gives two rows in study mode and four in series mode; without a file set the table is empty.
void TableFolderContents::reload()
{
    beginResetModel();
    m_rows.clear();
    for (unsigned long p = 0; dicomDir != nullptr && p < dicomDir->GetPatientCount(); ++p)
    {
        CDicomDirPatient* pPatient = dicomDir->GetPatient(p);
        for (unsigned long s = 0; pPatient != nullptr && s < pPatient->GetStudyCount(); ++s)
        {
            CDicomDirStudy* pStudy = pPatient->GetStudy(s);
            if (pStudy == nullptr)
                continue;
            // A study's row carries series index 0 as a filler; nothing may read it as a chosen
            // series in this mode.
            if (tableMode == 0)
                m_rows.push_back({p, s, 0});
            else
                for (unsigned long r = 0; r < pStudy->GetSeriesCount(); ++r)
                    if (pStudy->GetSeries(r) != nullptr)
                        m_rows.push_back({p, s, r});
        }
    }
    endResetModel();
    // The reset has dropped the selection, so the first row is selected again, after
    // endResetModel, when the view knows the new rows. The actions then have a row to work on.
    if (tableView != nullptr && !m_rows.empty())
        tableView->selectRow(0);
}

void TableFolderContents::setDicomDir(CDicomDir* pDir)
{
    // The pointer is kept and read again each time a cell is drawn, so the file set must stay
    // valid as long as the model shows it.
    dicomDir = pDir;
    reload();
}

void TableFolderContents::setMode(int mode)
{
    tableMode = mode;
    // The last three titles depend on the mode, so the header has to be redrawn. The number of
    // columns is the same in both modes.
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
    reload();
}

std::vector<long> TableFolderContents::selectedRowIndexes() const
{
    std::vector<long> rows;
    // selectedRows counts only rows selected across all columns, which the view's SelectRows
    // behaviour provides.
    if (tableView != nullptr)
        for (const QModelIndex& index : tableView->selectionModel()->selectedRows())
            rows.push_back(index.row());
    // Qt does not promise an order for the selected rows; chosenSeries relies on the last entry
    // being the lowest one in the table.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The titles are also the keys by which objectValue picks its value, so a changed text must be
// changed there too. In study mode the last two columns have an empty title and therefore empty
// cells.
QString TableFolderContents::columnTitle(int column) const
{
    const bool bSeries = tableMode != 0;
    switch (column)
    {
        case kPatientName: return "Patient Name";
        case kStudyDescription: return "Study Description";
        case kStudyDate: return "Study Date";
        case kSeriesDescription: return bSeries ? "Series Description" : "Number of series";
        case kModality: return bSeries ? "Modality" : "";
        case kFiles: return bSeries ? "Files" : "";
        default: return {};
    }
}

// Finds the value by walking from the row's indices down to the study, testing each step, and
// gives an empty text for a row or object that does not exist.
QString TableFolderContents::objectValue(const QString& title, long row) const
{
    if (dicomDir == nullptr || row < 0 || static_cast<size_t>(row) >= m_rows.size())
        return {};
    const Row& at = m_rows[static_cast<size_t>(row)];
    CDicomDirPatient* pPatient = dicomDir->GetPatient(at.patient);
    CDicomDirStudy* pStudy = pPatient != nullptr ? pPatient->GetStudy(at.study) : nullptr;
    if (pStudy == nullptr)
        return {};
    // Looked up only in series mode, because the index in a study's row is a filler.
    CDicomDirSeries* pSeries = tableMode != 0 ? pStudy->GetSeries(at.series) : nullptr;
    if (title == "Patient Name")
        return Text(pPatient->GetPatientName());
    if (title == "Study Description")
        return Text(pStudy->GetStudyDescription());
    if (title == "Study Date")
        return Text(pStudy->GetStudyDate());
    // The three columns common to both modes are answered above; study mode ends here with the
    // series count, and the rest needs a series.
    if (tableMode == 0)
        return title == "Number of series" ? QString::number(pStudy->GetSeriesCount()) : QString();
    if (pSeries == nullptr)
        return {};
    // The series' rows show the description of their study, as the outline does.
    if (title == "Series Description")
        return Text(pSeries->GetStudyDescription());
    if (title == "Modality")
        return Text(pSeries->GetModality());
    if (title == "Files")
        return QString::number(pSeries->GetFileCount());
    return {};
}

int TableFolderContents::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent would ask for the children of a cell, and there are none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TableFolderContents::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TableFolderContents::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // Goes from the column to its title and from the title to the value, so header and cells
    // follow the same mode.
    return objectValue(columnTitle(index.column()), index.row());
}

QVariant TableFolderContents::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return columnTitle(section);
}

NSOpenFolder::NSOpenFolder(AppDelegate& delegate) : PlatformWindowController("NSOpenFolder"), m_delegate(delegate) {}

void NSOpenFolder::buildWindow(QDialog& window)
{
    window.setWindowTitle("Open Folder");
    auto* layout = new QVBoxLayout(&window);
    comboMode = new QComboBox(&window);
    comboMode->addItems({"Studies", "Series"});
    layout->addWidget(comboMode);
    tableFolderContents = new TableFolderContents(&window);
    tableView = new QTableView(&window);
    tableView->setModel(tableFolderContents);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be marked, but the actions use only the lowest of them, see chosenSeries.
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->setMinimumSize(560, 260);
    // The model needs its view to select the first row after a reload and to read the selection.
    tableFolderContents->tableView = tableView;
    layout->addWidget(tableView, 1);

    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* help = AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole);
    buttonCreateDICOMDIR = AddRowButton(*buttons, "Create DICOMDIR", QDialogButtonBox::ActionRole);
    buttonCopyToFolder = AddRowButton(*buttons, "Copy to Folder", QDialogButtonBox::ActionRole);
    buttonPreview = AddRowButton(*buttons, "Preview", QDialogButtonBox::ActionRole);
    buttonOpen = AddRowButton(*buttons, "Open", QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    setStandardButtons(nullptr, close);

    // activated fires only on a choice by the user, so setting the index in windowDidLoad does not
    // come through here and the mode is set there explicitly.
    QObject::connect(comboMode, &QComboBox::activated, [this](int) { onModeChanged(); });
    // Possible only after setModel above, which creates the selection model.
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { onTableSelectionChanged(); });
    QObject::connect(buttonOpen, &QPushButton::clicked, [this] { onButtonOpen(); });
    QObject::connect(buttonPreview, &QPushButton::clicked, [this] { onButtonPreview(); });
    QObject::connect(buttonCopyToFolder, &QPushButton::clicked, [this] { onButtonCopyToFolder(); });
    QObject::connect(buttonCreateDICOMDIR, &QPushButton::clicked, [this] { onButtonCreateDICOMDIR(); });
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
}

void NSOpenFolder::windowDidLoad()
{
    // Brought into the form with a closing separator once, because file names are appended to it
    // directly later on.
    folderName = NSDicomString::addPathSymbol(folderName);
    // May be null; the table then stays empty and the buttons that need rows are disabled.
    pDicomDir = m_delegate.createDICOMDIRFromPath(folderName);
    comboMode->setCurrentIndex(0);
    tableFolderContents->setDicomDir(pDicomDir);
    tableFolderContents->setMode(comboMode->currentIndex());
    enableButtons();
}

void NSOpenFolder::windowWillClose()
{
    // However the window is closed, the result is CloseOK: there is nothing in it to cancel. Set
    // before the base class handles the closing.
    setCloseCode(CloseOK);
    PlatformWindowController::windowWillClose();
}

void NSOpenFolder::enableButtons()
{
    const bool bRows = pDicomDir != nullptr && tableFolderContents->count() > 0;
    buttonOpen->setEnabled(bRows);
    buttonCopyToFolder->setEnabled(bRows);
    // Preview shows a single series, so it needs series mode, where index 1 is "Series"; a study's
    // row could stand for several.
    buttonPreview->setEnabled(bRows && comboMode->currentIndex() == 1);
}

void NSOpenFolder::onModeChanged()
{
    tableFolderContents->setMode(comboMode->currentIndex());
    enableButtons();
}

void NSOpenFolder::onTableSelectionChanged()
{
    enableButtons();
}

// Turns the selection into the indices of a study and the series to act on. Of several selected
// rows the lowest counts: with rows 2 and 5 selected, row 5 is used. The result can be true with
// an empty list, for a study without series, so callers that need a series must test for that as
// well.
bool NSOpenFolder::chosenSeries(TableFolderContents::Row& row, std::vector<unsigned long>& series) const
{
    const std::vector<long> selected = tableFolderContents->selectedRowIndexes();
    if (pDicomDir == nullptr || selected.empty() ||
        static_cast<size_t>(selected.back()) >= tableFolderContents->rows().size())
        return false;
    row = tableFolderContents->rows()[static_cast<size_t>(selected.back())];
    CDicomDirPatient* pPatient = pDicomDir->GetPatient(row.patient);
    CDicomDirStudy* pStudy = pPatient != nullptr ? pPatient->GetStudy(row.study) : nullptr;
    if (pStudy == nullptr)
        return false;
    // Cleared first, so the caller's list holds nothing but this selection.
    series.clear();
    // In series mode the row names its one series; in study mode the study's series are gathered,
    // leaving out null ones but keeping their original indices for GetSeries.
    if (tableFolderContents->getMode() != 0)
        series.push_back(row.series);
    else
        for (unsigned long r = 0; r < pStudy->GetSeriesCount(); ++r)
            if (pStudy->GetSeries(r) != nullptr)
                series.push_back(r);
    return true;
}

void NSOpenFolder::onButtonOpen()
{
    TableFolderContents::Row row;
    std::vector<unsigned long> series;
    if (chosenSeries(row, series) && !series.empty())
        m_delegate.openSeriesFromDICOMDIR(pDicomDir, row.patient, row.study, series);
}

void NSOpenFolder::onButtonPreview()
{
    TableFolderContents::Row row;
    std::vector<unsigned long> series;
    // The mode is tested again here, since row.series means something only in series mode.
    if (tableFolderContents->getMode() == 0 || !chosenSeries(row, series))
        return;
    CDicomDirSeries* pSeries = pDicomDir->GetSeries(row.patient, row.study, row.series);
    if (pSeries == nullptr)
        return;
    NSPreviewSeries preview;
    // Handed over before the series, so that it is in place when the preview takes the series in.
    preview.setPassword(pDicomDir->GetPassword());
    preview.initWithDicomDirSeries(pSeries);
    preview.runModal();
}

void NSOpenFolder::onButtonCopyToFolder()
{
    TableFolderContents::Row row;
    std::vector<unsigned long> series;
    if (!chosenSeries(row, series) || series.empty())
        return;
    const bool bSeriesMode = tableFolderContents->getMode() != 0;
    PanelRequest panel;
    panel.kind = PanelKind::Open;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.prompt = "Select";
    panel.title = "Select Folder";
    const PanelResult chosen = PlatformPanels::RunOpen(panel);
    if (!chosen.ok || chosen.Path().empty())
        return;
    const std::string destination = NSDicomString::addPathSymbol(chosen.Path());
    // Stops before anything is written, as the copies would otherwise land in the folder they come
    // from.
    if (SameFolder(destination, folderName))
    {
        NSUtilities::showWarningMessage("The source and the destination folders are the same");
        return;
    }
    bool bSuccess = true;
    // Numbers the target folders in the order of copying, not by series number: the first is
    // SE0001, the next SE0002. A null series uses up no number.
    unsigned int k = 0;
    for (unsigned long r : series)
    {
        CDicomDirSeries* pSeries = pDicomDir->GetSeries(row.patient, row.study, r);
        if (pSeries == nullptr)
            continue;
        char folder[32];
        std::snprintf(folder, sizeof folder, "SE%04u/", ++k);
        const std::string seriesFolder = destination + folder;
        std::error_code error;
        // An existing folder is used as it is, and the files are added to it.
        if (!std::filesystem::is_directory(seriesFolder, error))
            _tmkdir(seriesFolder.c_str());
        for (unsigned long i = 0; i < pSeries->GetFileCount(); ++i)
        {
            // After the first failure no further file is copied, and the warning below is shown
            // once.
            if (!bSuccess)
                continue;
            // Only the last part of the name is kept, so the files of a series lie side by side in
            // its folder whatever their place in the source. The names "." and ".." stand for
            // folders and are replaced by an empty name.
            std::string name = static_cast<const char*>(GetFilenameFromFullName(pSeries->GetFileName(i)));
            if (name == "." || name == "..")
                name.clear();
            const FileCopy done =
                CopyFileAsking(static_cast<const char*>(pSeries->GetPathName(i)), seriesFolder + name, name);
            // Cancelling ends the whole copy at once, without a message and without a DICOMDIR;
            // files already copied stay where they are.
            if (done == FileCopy::Cancelled)
                return;
            if (done == FileCopy::Failed)
                bSuccess = false;
        }
    }
    if (!bSuccess)
    {
        NSUtilities::showWarningMessage(bSeriesMode ? "The series was not copied!" : "Some series were not copied!");
        return;
    }
    // Reached only when no copy failed, so the DICOMDIR is made once the files are in place.
    NSUtilities::createDICOMDIRAtPath(destination, false, true);
    NSUtilities::showInformationMessage(bSeriesMode ? "The series was copied successfully!"
                                                    : "The study was copied successfully!");
}

void NSOpenFolder::onButtonCreateDICOMDIR()
{
    if (pDicomDir == nullptr)
        return;
    const std::string folder = NSDicomString::addPathSymbol(folderName);
    pDicomDir->SetPath(CStringA(folder.c_str()));
    const std::string dicomdir = folder + "DICOMDIR";
    const std::string old = folder + "DICOMDIR.old";
    std::string success = "The DICOMDIR was created successfully.";
    std::error_code error;
    if (std::filesystem::exists(dicomdir, error))
    {
        // The previous backup has to go first: copy_file without options fails if its target
        // exists.
        std::filesystem::remove(old, error);
        // The current DICOMDIR is copied and stays in place until the new one is written. If the
        // copy fails, the work goes on and the success text simply lacks the remark about the
        // backup.
        if (std::filesystem::copy_file(dicomdir, old, error))
            success += "\r\nThe old DICOMDIR has been renamed to DICOMDIR.old.";
    }
    if (pDicomDir->GetPatientCount() == 0)
    {
        NSUtilities::showWarningMessage("Nothing to do.\r\nThere are no DICOM files in this folder.");
        return;
    }
    // The folder's own files: one the DICOMDIR cannot name is left out and named here.
    std::vector<CStringA> unreferenced;
    if (CDicomDir::CreateDICOMDIRFile(pDicomDir, true, &unreferenced))
    {
        // Empty when every file could be referenced, and then the plain success text is shown.
        const std::string leftOut = CDicomDir::UnreferencedFilesText(unreferenced);
        NSUtilities::showInformationMessage(leftOut.empty() ? success : success + "\r\n" + leftOut);
    }
    else
        NSUtilities::showWarningMessage("The DICOMDIR file could not be created");
}

void NSOpenFolder::onButtonHelp()
{
    HelpBook::Open("file_open_folder");
}

void NSOpenFolder::onButtonClose()
{
    closeWindow(CloseOK);
}
