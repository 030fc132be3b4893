/*
 * Shows how one data set differs from another in a comparison table and exports those differences
 * as a report. Both files have to be set first, because loading the window hands them to the table
 * model and decides whether export is enabled. After that, the row double-click, the export button
 * and the descriptor writer all work from the same pair.
 */
#include "ui/dialogs/NSReviewModifications.h"

#include "file/CDicomFile.h"
#include "ui/common/HelpBook.h"
#include "ui/dialogs/ComparisonReport.h"
#include "ui/dialogs/ComparisonWindowParts.h"
#include "ui/dialogs/NSCompareFiles.h"
#include "ui/dialogs/TableCompareFiles.h"

#include <QVBoxLayout>

NSReviewModifications::NSReviewModifications() : FileComparisonWindow("NSReviewModifications") {}

NSReviewModifications::~NSReviewModifications() = default;

void NSReviewModifications::setFirstFile(CDicomFile* pFile)
{
    pFile1 = pFile;
}

void NSReviewModifications::setSecondFile(CDicomFile* pFile)
{
    pFile2 = pFile;
}

void NSReviewModifications::buildWindow(QDialog& window)
{
    window.setWindowTitle("Review Modifications");
    adoptTable(window);
    auto* layout = new QVBoxLayout(&window);
    tableView = NewComparisonTable(window, *tableCompareFiles, 900, 420);
    layout->addWidget(tableView);
    const ComparisonButtons buttons = AddComparisonButtons(*this, window, true);
    buttonExportToHTML = buttons.box->addButton("Export to HTML...", QDialogButtonBox::ActionRole);
    // Qt makes push buttons in a dialog auto-default, so Enter could otherwise start an export.
    buttonExportToHTML->setAutoDefault(false);
    QObject::connect(buttons.help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(buttonExportToHTML, &QPushButton::clicked, [this] { onButtonExportToHTMLFile(); });
    QObject::connect(buttons.close, &QPushButton::clicked, [this] { onButtonClose(); });
    layout->addWidget(buttons.box);
}

void NSReviewModifications::windowDidLoad()
{
    QObject::connect(tableView, &QTableView::doubleClicked, [this] { onViewTag(); });
    // Export needs both files, but the table model gets each pointer as it stands, null included.
    buttonExportToHTML->setEnabled(pFile1 != nullptr && pFile2 != nullptr);
    tableCompareFiles->setFirstFile(pFile1);
    tableCompareFiles->setSecondFile(pFile2);
}

bool NSReviewModifications::onViewTag()
{
    return NSCompareFiles::openChosenDetail(*window(), pFile1, pFile2, *tableView, *tableCompareFiles) !=
           NSCompareFiles::Detail::None;
}

void NSReviewModifications::onButtonExportToHTMLFile()
{
    // The button is already disabled in this case; the check covers direct calls, since the title
    // is read from the first file below.
    if (pFile1 == nullptr || pFile2 == nullptr)
        return;
    const std::string title(pFile1->GetFileTitle());
    // A first file titled "scan" gives the name "scan-changes".
    ComparisonReport::exportToFile(title + "-changes", pFile1, pFile2, ComparisonReport::Variant::ChangesOfFile);
}

void NSReviewModifications::exportDicomTagsInFile(int fd)
{
    ComparisonReport::writeTo(fd, pFile1, pFile2, ComparisonReport::Variant::ChangesOfFile);
}

void NSReviewModifications::onButtonHelp()
{
    HelpBook::Open("edit_review_header_modifications");
}
