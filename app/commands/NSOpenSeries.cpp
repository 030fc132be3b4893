/*
 * Opens series or whole studies from a DICOMDIR through two dialogs. Both OK handlers take the
 * patient and study numbers from the selected study's content and pass them with the DICOMDIR to
 * the delegate; without a study or a DICOMDIR they do nothing. NSOpenStudy fills its tree when the
 * window loads, so setDICOMDIR has to be called before that.
 */
#include "NSOpenSeries.h"

#include "shell/AppDelegate.h"

#include "ui/common/HelpBook.h"
#include "ui/common/DialogButtons.h"
#include "ui/dialogs/TreeDICOMDIR.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

NSOpenSeries::NSOpenSeries(AppDelegate& delegate) : NSSelectSeriesFromDICOMDIR("NSOpenSeries"), m_delegate(delegate) {}

void NSOpenSeries::onButtonOK()
{
    const NSTreeContent* content = getSelectedStudy() != nullptr ? getSelectedStudy()->getContent() : nullptr;
    if (content == nullptr || pDicomdir == nullptr)
        return;
    std::vector<unsigned long> series;
    for (long row : selectedRows())
        series.push_back(static_cast<unsigned long>(row));
    if (!series.empty())
        m_delegate.openSeriesFromDICOMDIR(pDicomdir, content->nPatient, content->nStudy, series);
}

NSOpenStudy::NSOpenStudy(AppDelegate& delegate) : PlatformWindowController("NSOpenStudy"), m_delegate(delegate) {}

void NSOpenStudy::buildWindow(QDialog& window)
{
    window.setWindowTitle("Open Study");
    auto* layout = new QVBoxLayout(&window);
    outlineView = MakeOutlineView(window, treeDICOMDIR);
    layout->addWidget(outlineView, 1);
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    // Read only after AddDialogButtons has set up the row; Open is the standard OK button under
    // another title.
    buttonOpen = okButton();
    buttonOpen->setText("Open");
    QPushButton* help = AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(outlineView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { treeSelectionChanged(); });
}

void NSOpenStudy::windowDidLoad()
{
    setCloseCode(CloseCancel);
    buttonOpen->setEnabled(false);
    treeDICOMDIR->setDICOMDIR(pDicomdir);
    treeDICOMDIR->presentIn(*outlineView, true);
    // Called directly so that Open matches the study held, even if filling the tree sent no
    // selection signal.
    treeSelectionChanged();
}

void NSOpenStudy::treeSelectionChanged()
{
    // The cast gives null for no item as well as for a node that is not a study. The shared
    // pointer keeps the chosen study node alive after the selection has moved on.
    NSTreeItem* item = TreeDICOMDIR::selectedItem(*outlineView);
    // Another row leaves the study chosen before.
    if (auto* study = dynamic_cast<NSStudyNode*>(item))
        selectedStudy = std::static_pointer_cast<NSStudyNode>(study->shared_from_this());
    buttonOpen->setEnabled(selectedStudy != nullptr);
}

void NSOpenStudy::onButtonOK()
{
    const NSTreeContent* content = selectedStudy ? selectedStudy->getContent() : nullptr;
    if (content != nullptr && pDicomdir != nullptr)
        m_delegate.openStudyFromDICOMDIR(pDicomdir, content->nPatient, content->nStudy);
}

void NSOpenStudy::onButtonHelp()
{
    HelpBook::Open("file_open_study");
}
