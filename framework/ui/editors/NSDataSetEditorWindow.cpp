/*
 * Runs the tabs and data set commands that editors over the element table have in common. Each
 * command asks editedFile() for its data set and does nothing without one, apart from the UID
 * generator, which needs none. Paste and Insert Template pass their elements through a filter
 * built on mayAddElement; what it turns down is collected and reported in one message when the
 * command is over. Changes are recorded in isEdited by the command or by the derived window, and
 * the table is then reloaded.
 */
#include "ui/editors/NSDataSetEditorWindow.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/NSUtilities.h"
#include "ui/editors/ElementCommands.h"
#include "ui/editors/TableEditHeader.h"

#include <QDialog>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

void NSDataSetEditorWindow::buildContentTabs(QDialog& window, QVBoxLayout& layout)
{
    tabContent = new QTabBar(&window);
    for (const char* label : {"All", "Patient", "Study", "Physician", "Image"})
        tabContent->addTab(label);
    // Connected after the tabs are added: the first tab becomes current at once and would
    // otherwise call onButtonTabChanged while the table header may not exist yet.
    QObject::connect(tabContent, &QTabBar::currentChanged, [this] { onButtonTabChanged(); });
    layout.addWidget(tabContent);
}

bool NSDataSetEditorWindow::enableDataSetButtons()
{
    const bool bFile = editedFile() != nullptr;
    enableElementButtons(bFile);
    // These two buttons stay null in a window that does not create them.
    if (buttonInsertTemplate != nullptr)
        buttonInsertTemplate->setEnabled(bFile);
    if (buttonExportToTextFile != nullptr)
        buttonExportToTextFile->setEnabled(bFile);
    return bFile;
}

void NSDataSetEditorWindow::showInsertion(bool bNew, unsigned short group, unsigned short element)
{
    reloadTable();
    // A changed element already has its row, so the reload is enough for it.
    if (!bNew)
        return;
    ensureVisibleGroup(group, element);
    enableButtons();
}

void NSDataSetEditorWindow::onButtonTabChanged()
{
    tableHeader->setHeaderContent(tabContent->currentIndex());
    reloadTable();
}

void NSDataSetEditorWindow::onButtonUIDGenerator()
{
    ElementCommands::RunUIDGenerator();
}

bool NSDataSetEditorWindow::mayAddElement(unsigned short group, unsigned short element) const
{
    return !TableEditHeader::describesStoredPixels(group, element);
}

std::function<bool(const CDicomTag&)> NSDataSetEditorWindow::addGuard(std::vector<CStringA>& refused) const
{
    // The filter keeps a reference to the caller's list and a pointer to this window, so it must
    // not outlive either. It is meant for one command, run while the list is in scope.
    return [this, &refused](const CDicomTag& tag)
    {
        if (mayAddElement(tag.GetGroup(), tag.GetElement()))
            return true;
        CStringA name;
        // Four hexadecimal digits each, so group 0x28 and element 0x10 become "(0028,0010)".
        name.Format("(%04X,%04X)", tag.GetGroup(), tag.GetElement());
        refused.push_back(name);
        return false;
    };
}

void NSDataSetEditorWindow::tellRefused(const std::vector<CStringA>& refused)
{
    if (refused.empty())
        return;
    std::string message = "These elements describe the stored pixel data or cannot be changed here, and were not "
                          "added:";
    for (const CStringA& name : refused)
        message += std::string("\n") + static_cast<const char*>(name);
    NSUtilities::showInformationMessage(message);
}

bool NSDataSetEditorWindow::pasteClipboardInto(CDicomFile& file)
{
    std::vector<CStringA> refused;
    const bool bAdded = addClipboardTo(file, file.GetCodePageString(), addGuard(refused));
    // The report waits until the filter has seen the elements. The caller still has to mark the
    // change and reload the table when the answer is true.
    tellRefused(refused);
    return bAdded;
}

void NSDataSetEditorWindow::onButtonInsertTemplate()
{
    CDicomFile* file = editedFile();
    if (file == nullptr)
        return;
    std::vector<CStringA> refused;
    if (ElementCommands::InsertTemplate(*file, addGuard(refused)))
    {
        isEdited = true;
        reloadTable();
    }
    // Told even when the template added nothing, since all of its elements may have been refused.
    tellRefused(refused);
}

void NSDataSetEditorWindow::onButtonExportToTextFile()
{
    if (CDicomFile* file = editedFile())
        ElementCommands::ExportToTextFile(*file);
}
