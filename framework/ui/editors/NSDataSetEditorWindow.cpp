#include "ui/editors/NSDataSetEditorWindow.h"

#include "file/CDicomFile.h"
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
    QObject::connect(tabContent, &QTabBar::currentChanged, [this] { onButtonTabChanged(); });
    layout.addWidget(tabContent);
}

bool NSDataSetEditorWindow::enableDataSetButtons()
{
    const bool bFile = editedFile() != nullptr;
    enableElementButtons(bFile);
    if (buttonInsertTemplate != nullptr)
        buttonInsertTemplate->setEnabled(bFile);
    if (buttonExportToTextFile != nullptr)
        buttonExportToTextFile->setEnabled(bFile);
    return bFile;
}

void NSDataSetEditorWindow::showInsertion(bool bNew, unsigned short group, unsigned short element)
{
    reloadTable();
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

void NSDataSetEditorWindow::onButtonInsertTemplate()
{
    CDicomFile* file = editedFile();
    if (file != nullptr && ElementCommands::InsertTemplate(*file))
    {
        isEdited = true;
        reloadTable();
    }
}

void NSDataSetEditorWindow::onButtonExportToTextFile()
{
    if (CDicomFile* file = editedFile())
        ElementCommands::ExportToTextFile(*file);
}
