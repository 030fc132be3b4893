/*
 * Builds the tabs, table and check boxes over a borrowed file and keeps the table in step with
 * them. Each control hands its state to tableHeader, reloads it and then calls tableReloaded, so a
 * derived window can follow every reload. buildHeaderTable must run before loadHeaderTable,
 * because it creates the table that the latter fills. The export works from the file itself and
 * not from the table.
 */
#include "ui/editors/NSHeaderTableWindow.h"

#include "PlatformPanels.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "ui/editors/TableHeader.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

void NSHeaderTableWindow::buildHeaderTable(QDialog& window, QVBoxLayout& layout)
{
    tabContent = new QTabBar(&window);
    for (const char* label : {"All", "Patient", "Study", "Physician", "Image"})
        tabContent->addTab(label);
    // Connected after the tabs are added: the first addTab makes that tab current and emits
    // currentChanged, which would reach tableHeader while it is still null.
    QObject::connect(tabContent, &QTabBar::currentChanged, [this] { onButtonTabChanged(); });
    layout.addWidget(tabContent);
    tableHeader = new TableHeader(&window);
    tableView = tableHeader->createView(&window, false);
    layout.addWidget(tableView);
    layout.addLayout(TableHeader::createFilterRow(&window, hideZeroLengthFields, hidePrivateFields));
    // Both check box pointers are null until createFilterRow has run, so the connections follow
    // it.
    QObject::connect(hideZeroLengthFields, &QCheckBox::clicked, [this] { onButtonHideZeroLengthFields(); });
    QObject::connect(hidePrivateFields, &QCheckBox::clicked, [this] { onButtonHidePrivateFields(); });
}

void NSHeaderTableWindow::loadHeaderTable()
{
    tableHeader->setHeader(pFile);
    tableHeader->reloadData();
    tableReloaded();
}

void NSHeaderTableWindow::onButtonTabChanged()
{
    // The tab's index is passed on as the content number, so reordering the labels changes what
    // each tab shows.
    tableHeader->setHeaderContent(tabContent->currentIndex());
    tableHeader->reloadData();
    tableReloaded();
}

void NSHeaderTableWindow::onButtonHideZeroLengthFields()
{
    tableHeader->setHideZeroLengthFields(hideZeroLengthFields->isChecked());
    tableHeader->reloadData();
    tableReloaded();
}

void NSHeaderTableWindow::onButtonHidePrivateFields()
{
    tableHeader->setHidePrivateFields(hidePrivateFields->isChecked());
    tableHeader->reloadData();
    tableReloaded();
}

void NSHeaderTableWindow::onButtonExport()
{
    if (pFile == nullptr)
        return;
    PanelRequest request;
    request.kind = PanelKind::Save;
    // A file titled "scan" is offered as "scan.txt".
    request.nameField = std::string(static_cast<const char*>(pFile->GetFileTitle())) + ".txt";
    request.allowedTypes = {"txt"};
    const PanelResult answer = PlatformPanels::Run(request);
    // A cancelled panel writes nothing. The tab and the check boxes have no influence, since pFile
    // is passed.
    if (answer.ok && !answer.Path().empty())
        NSDicomString::saveAsText(pFile, answer.Path());
}
