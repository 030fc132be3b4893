/*
 * Lets the user open two DICOM files and compares them element by element in one table. openFile
 * replaces one side and hands the new file to the table; model resets and selection changes then
 * drive enableButton. A double click goes through onViewTag, openChosenDetail and openDetail,
 * which picks a sequence or number comparison from the VRs of the two elements. The last two are
 * static, so the sequence window uses the same path for its own rows. Installed presenters are
 * shared by all windows.
 */
#include "ui/dialogs/NSCompareFiles.h"

#include "PlatformPanels.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/ComparisonReport.h"
#include "ui/dialogs/ComparisonWindowParts.h"
#include "ui/dialogs/NSCompareNumbers.h"
#include "ui/dialogs/NSCompareSQ.h"
#include "ui/dialogs/TableCompareFiles.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include <map>

namespace
{
// A static inside the function is built on first use, so a presenter can be installed even during
// static initialisation of another source file.
std::map<NSCompareFiles::Detail, NSCompareFiles::DetailPresenter>& Presenters()
{
    static std::map<NSCompareFiles::Detail, NSCompareFiles::DetailPresenter> presenters;
    return presenters;
}

// Covers binary number VRs only. Numbers stored as text, such as DS and IS, are not in the list,
// so a double click on such a row opens nothing.
bool IsNumericVR(const CDicomTag& tag)
{
    const CStringA vr = tag.GetVR();
    for (const char* each : {"US", "SS", "UL", "SL", "FL", "FD"})
        if (vr == each)
            return true;
    return false;
}

// The text a side without a value gives in the copied line.
const QString kMissing = "(null)";
} // namespace

void NSCompareFiles::setDetailPresenter(Detail kind, DetailPresenter presenter)
{
    Presenters()[kind] = std::move(presenter);
}

// A one-sided row gives None, as there is nothing to set beside it. Numeric VRs need not be the
// same: US against FL gives Numbers, while US against LO gives None.
NSCompareFiles::Detail NSCompareFiles::detailOf(const CDicomTag* pTag1, const CDicomTag* pTag2)
{
    if (pTag1 == nullptr || pTag2 == nullptr)
        return Detail::None;
    if (pTag1->GetVR() == "SQ")
        return Detail::Sequence;
    if (IsNumericVR(*pTag1) && IsNumericVR(*pTag2))
        return Detail::Numbers;
    return Detail::None;
}

NSCompareFiles::Detail NSCompareFiles::openDetail(QDialog& owner, CDicomFile& first, CDicomFile& second,
                                                  const NSCompareItem* item)
{
    if (item == nullptr)
        return Detail::None;
    const Detail kind = detailOf(item->pTag1, item->pTag2);
    if (kind == Detail::None)
        return Detail::None;
    const auto presenter = Presenters().find(kind);
    // An entry holding an empty function counts as no presenter, which is how installing null
    // brings the built-in window back.
    if (presenter != Presenters().end() && presenter->second)
    {
        presenter->second(owner, first, second, *item->pTag1, *item->pTag2);
        return kind;
    }
    if (kind == Detail::Sequence)
    {
        // Files and elements must be set before runModal, because the window fills its item list
        // from them when it loads.
        NSCompareSQ sequences;
        sequences.setFirstFile(&first);
        sequences.setSecondFile(&second);
        sequences.setTag1(item->pTag1, item->pTag2);
        sequences.runModal();
    }
    else
    {
        NSCompareNumbers numbers;
        numbers.setTag1(item->pTag1, item->pTag2);
        numbers.runModal();
    }
    return kind;
}

NSCompareFiles::Detail NSCompareFiles::openChosenDetail(QDialog& owner, CDicomFile* pFirst, CDicomFile* pSecond,
                                                        const QTableView& view, const TableCompareFiles& table)
{
    const long row = ChosenComparisonRow(view);
    // The sign is tested before the cast below, where a negative row would turn into a huge
    // unsigned one.
    if (row < 0 || pFirst == nullptr || pSecond == nullptr)
        return Detail::None;
    return openDetail(owner, *pFirst, *pSecond, table.getSelectedItem(static_cast<unsigned long>(row)));
}

NSCompareFiles::NSCompareFiles() : FileComparisonWindow("NSCompareFiles") {}

NSCompareFiles::~NSCompareFiles() = default;

void NSCompareFiles::buildWindow(QDialog& window)
{
    window.setWindowTitle("Compare Files");
    adoptTable(window);
    auto* layout = new QVBoxLayout(&window);
    auto* files = new QGridLayout;
    textFieldFirstFile = new QLineEdit(&window);
    textFieldSecondFile = new QLineEdit(&window);
    auto* buttonFirst = new QPushButton("First File...", &window);
    auto* buttonSecond = new QPushButton("Second File...", &window);
    int row = 0;
    for (auto [field, button] :
         {std::pair{textFieldFirstFile, buttonFirst}, std::pair{textFieldSecondFile, buttonSecond}})
    {
        field->setReadOnly(true);
        // Push buttons in a QDialog are auto-default in Qt, so without this the Enter key could
        // open a file panel.
        button->setAutoDefault(false);
        files->addWidget(field, row, 0);
        // row advances only here, after the field has used it, so a field and its button share one
        // grid row.
        files->addWidget(button, row++, 1);
    }
    QObject::connect(buttonFirst, &QPushButton::clicked, [this] { onButtonOpenFirstFile(); });
    QObject::connect(buttonSecond, &QPushButton::clicked, [this] { onButtonOpenSecondFile(); });
    layout->addLayout(files);

    tableView = NewComparisonTable(window, *tableCompareFiles, 900, 420);
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, [this] { enableButton(); });
    // A rebuild of the rows clears the selection without a change signal.
    QObject::connect(tableCompareFiles, &QAbstractItemModel::modelReset, [this] { enableButton(); });
    QObject::connect(tableView, &QTableView::doubleClicked, [this] { onViewTag(); });
    layout->addWidget(tableView);

    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    buttonCopyValues = buttons->addButton("Copy Values", QDialogButtonBox::ActionRole);
    buttonExportToHTML = buttons->addButton("Export to HTML...", QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::RejectRole);
    for (QPushButton* button : {help, buttonCopyValues, buttonExportToHTML})
        button->setAutoDefault(false);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(buttonCopyValues, &QPushButton::clicked, [this] { onButtonCopyValues(); });
    QObject::connect(buttonExportToHTML, &QPushButton::clicked, [this] { onButtonExportToHTMLFile(); });
    QObject::connect(close, &QPushButton::clicked, [this] { onButtonClose(); });
    layout->addWidget(buttons);
    setStandardButtons(nullptr, close);
}

void NSCompareFiles::windowDidLoad()
{
    enableButton();
    // Export needs both sides; openFile turns the button on once pFile1 and pFile2 are both set.
    buttonExportToHTML->setEnabled(false);
}

void NSCompareFiles::enableButton()
{
    buttonCopyValues->setEnabled(tableView->selectionModel()->hasSelection());
}

// Replaces one side by a file the user picks; a cancelled panel changes nothing. Otherwise the old
// file leaves the table, is deleted, the new one is read, and the table gets the result. A failed
// read leaves that side null, so export goes off even if the side held a file before.
void NSCompareFiles::openFile(bool bFirst)
{
    PanelRequest request;
    request.kind = PanelKind::Open;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const PanelResult answer = PlatformPanels::RunOpen(request);
    if (!answer.ok || answer.Path().empty())
        return;
    const std::string path = answer.Path();
    // A reference to the member pointer itself, so the delete, the new file and the reset to null
    // below all act on pFile1 or pFile2.
    CDicomFile*& side = bFirst ? pFile1 : pFile2;
    // The rows point into the old file: they go before it does.
    if (bFirst)
        tableCompareFiles->setFirstFile(nullptr);
    else
        tableCompareFiles->setSecondFile(nullptr);
    delete side;
    side = new CDicomFile();
    const bool bRead = side->ReadFile(path.c_str(), false);
    if (bRead)
    {
        QLineEdit* field = bFirst ? textFieldFirstFile : textFieldSecondFile;
        field->setText(QString::fromStdString(path));
        field->setToolTip(QString::fromStdString(path));
    }
    else
    {
        delete side;
        side = nullptr;
    }
    if (bFirst)
        tableCompareFiles->setFirstFile(side);
    else
        tableCompareFiles->setSecondFile(side);
    // Shown only after the table has its new side, so table and members already agree if the
    // message lets events through.
    if (!bRead)
        NSUtilities::showWarningMessage("The file could not be read!");
    buttonExportToHTML->setEnabled(pFile1 != nullptr && pFile2 != nullptr);
}

void NSCompareFiles::onButtonOpenFirstFile()
{
    openFile(true);
}

void NSCompareFiles::onButtonOpenSecondFile()
{
    openFile(false);
}

NSCompareFiles::Detail NSCompareFiles::onViewTag()
{
    return openChosenDetail(*window(), pFile1, pFile2, *tableView, *tableCompareFiles);
}

void NSCompareFiles::onButtonCopyValues()
{
    // With several rows selected, only the first one in this list is copied.
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const long row = rows.front().row();
    // The two values are joined by a tab, so 512 against 256 pastes into a spreadsheet as two
    // cells.
    const QString line = tableCompareFiles->objectValue("First Value", row).value_or(kMissing) + "\t" +
                         tableCompareFiles->objectValue("Second Value", row).value_or(kMissing);
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(line);
}

void NSCompareFiles::onButtonExportToHTMLFile()
{
    // The report is made from the two files, not from the table, so the selection has no effect on
    // it.
    ComparisonReport::exportToFile("comparison", pFile1, pFile2, ComparisonReport::Variant::FileComparison,
                                   textFieldFirstFile->text().toStdString(), textFieldSecondFile->text().toStdString());
}

void NSCompareFiles::exportDicomTagsInFile(int fd)
{
    // The text fields read below are null until buildWindow has run, so the window is asked for
    // first.
    window();
    ComparisonReport::writeTo(fd, pFile1, pFile2, ComparisonReport::Variant::FileComparison,
                              textFieldFirstFile->text().toStdString(), textFieldSecondFile->text().toStdString());
}

void NSCompareFiles::onButtonHelp()
{
    HelpBook::Open("utilities_compare_files");
}
