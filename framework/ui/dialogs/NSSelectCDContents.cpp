/*
 * Lets the user tick patients, studies and series of a file set and collects the ticked series for
 * a disc. A click on a check box makes its row current, then flips that node and copies the new
 * state to everything below it. A recount then derives the ticks of studies, patients and the root
 * from the series upwards. Creating the CD reads just the series ticks and looks each one up in
 * the file set.
 */
#include "NSSelectCDContents.h"

#include "DialogButtons.h"
#include "TreeDICOMDIR.h"

#include "file/CDicomDir.h"
#include "ui/common/HelpBook.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

NSSelectCDContents::NSSelectCDContents() : PlatformWindowController("NSSelectCDContents") {}

void NSSelectCDContents::buildWindow(QDialog& window)
{
    window.setWindowTitle("CD/DVD Contents");
    auto* layout = new QVBoxLayout(&window);
    outlineView = MakeOutlineView(window, treeDICOMDIR);
    layout->addWidget(outlineView, 1);
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    okButton()->setText("Create CD");
    cancelButton()->setText("Close");
    QPushButton* help = AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    // The check box's row becomes the selected one, then the click is handled for it.
    treeDICOMDIR->checkboxClicked = [this](const QModelIndex& index)
    {
        // onCheckboxChanged takes no index and reads the selected row, so the clicked row has to
        // be current before it runs.
        outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        onCheckboxChanged();
    };
}

void NSSelectCDContents::windowDidLoad()
{
    setCloseCode(CloseCancel);
    treeDICOMDIR->setHasCheckboxes(true);
    treeDICOMDIR->setDICOMDIR(pDicomdir, true, false);
    treeDICOMDIR->presentIn(*outlineView, false);
}

namespace
{
// Accepts null, so callers can pass the content of a node that has no record.
void Tick(NSTreeContent* content, bool bOn)
{
    if (content != nullptr)
        content->bSelected = bOn;
}

void TickStudy(NSStudyNode& study, bool bOn)
{
    Tick(study.getContent(), bOn);
    for (const auto& series : study.getSeries())
        Tick(series->getContent(), bOn);
}

void TickPatient(NSPatientNode& patient, bool bOn)
{
    Tick(patient.getContent(), bOn);
    for (const auto& study : patient.getStudy())
        TickStudy(*study, bOn);
}
} // namespace

void NSSelectCDContents::onCheckboxChanged()
{
    NSTreeItem* item = TreeDICOMDIR::selectedItem(*outlineView);
    if (auto* root = dynamic_cast<NSDataDICOMDIR*>(item))
    {
        // The root keeps its own flag, which is flipped first; the patients then take the flipped
        // value.
        root->setSelected(!root->getSelected());
        if (root->getPatient())
            for (const auto& patient : *root->getPatient())
                TickPatient(*patient, root->getSelected());
    }
    else if (NSTreeContent* content = TreeDICOMDIR::contentOf(item))
    {
        // A partly ticked study shows unticked, so a click on it ticks all its series; a second
        // click clears them all.
        const bool bOn = !content->bSelected;
        if (auto* patient = dynamic_cast<NSPatientNode*>(item))
            TickPatient(*patient, bOn);
        else if (auto* study = dynamic_cast<NSStudyNode*>(item))
            TickStudy(*study, bOn);
        else
            content->bSelected = bOn;
    }
    else if (item != nullptr)
        return; // a node without its record changes nothing
    // Brings the parents into line: unticking one of three series also unticks its study, its
    // patient and the root.
    recount();
}

// Works from the bottom up, because each study's tick must be written before its patient reads it.
// Nodes without a record do not count against their parent, and an empty list leaves the flag
// true, so a study without series comes out ticked.
void NSSelectCDContents::recount()
{
    NSDataDICOMDIR* root = treeDICOMDIR->getDataDICOMDIR();
    if (root == nullptr)
        return;
    bool bAllPatients = true;
    for (const auto& patient : root->getPatient() ? *root->getPatient() : NSPatientArray())
    {
        bool bAllStudies = true;
        for (const auto& study : patient->getStudy())
        {
            bool bAllSeries = true;
            for (const auto& series : study->getSeries())
                if (const NSTreeContent* content = series->getContent())
                    bAllSeries = bAllSeries && content->bSelected;
            Tick(study->getContent(), bAllSeries);
            bAllStudies = bAllStudies && (study->getContent() == nullptr || study->getContent()->bSelected);
        }
        Tick(patient->getContent(), bAllStudies);
        bAllPatients = bAllPatients && (patient->getContent() == nullptr || patient->getContent()->bSelected);
    }
    root->setSelected(bAllPatients);
    treeDICOMDIR->reloadData();
}

void NSSelectCDContents::onButtonCreateCD()
{
    // Starts from an empty list so that a repeated press does not add the same series twice.
    vcSeries.clear();
    NSDataDICOMDIR* root = treeDICOMDIR->getDataDICOMDIR();
    if (root != nullptr && root->getPatient() && pDicomdir != nullptr)
        for (const auto& patient : *root->getPatient())
            for (const auto& study : patient->getStudy())
                for (const auto& series : study->getSeries())
                {
                    // The record's patient, study and series numbers are the key into the file
                    // set; a ticked series that is not found there is left out.
                    const NSTreeContent* content = series->getContent();
                    if (content == nullptr || !content->bSelected)
                        continue;
                    if (CDicomDirSeries* pSeries =
                            pDicomdir->GetSeries(content->nPatient, content->nStudy, content->nSeries))
                        vcSeries.push_back(pSeries);
                }
    // Answers OK even when nothing is ticked, so the caller can meet an empty vcSeries.
    closeWindow(CloseOK);
}

void NSSelectCDContents::onButtonClose()
{
    // Drops whatever an earlier Create CD collected, so a cancelled run hands over no series.
    vcSeries.clear();
    closeWindow(CloseCancel);
}

void NSSelectCDContents::onButtonHelp()
{
    HelpBook::Open("file_open_range");
}
