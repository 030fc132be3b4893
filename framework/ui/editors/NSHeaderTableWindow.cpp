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
    QObject::connect(tabContent, &QTabBar::currentChanged, [this] { onButtonTabChanged(); });
    layout.addWidget(tabContent);
    tableHeader = new TableHeader(&window);
    tableView = new QTableView(&window);
    tableView->setModel(tableHeader);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->setMinimumSize(720, 360);
    tableHeader->setTableView(tableView);
    layout.addWidget(tableView);
    auto* row = new QHBoxLayout;
    hideZeroLengthFields = new QCheckBox("Hide zero length fields", &window);
    hidePrivateFields = new QCheckBox("Hide private fields", &window);
    QObject::connect(hideZeroLengthFields, &QCheckBox::clicked, [this] { onButtonHideZeroLengthFields(); });
    QObject::connect(hidePrivateFields, &QCheckBox::clicked, [this] { onButtonHidePrivateFields(); });
    row->addWidget(hideZeroLengthFields);
    row->addWidget(hidePrivateFields);
    row->addStretch();
    layout.addLayout(row);
}

void NSHeaderTableWindow::loadHeaderTable()
{
    tableHeader->setHeader(pFile);
    tableHeader->reloadData();
    tableReloaded();
}

void NSHeaderTableWindow::onButtonTabChanged()
{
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
    request.nameField = std::string(static_cast<const char*>(pFile->GetFileTitle())) + ".txt";
    request.allowedTypes = {"txt"};
    const PanelResult answer = PlatformPanels::Run(request);
    if (answer.ok && !answer.Path().empty())
        NSDicomString::saveAsText(pFile, answer.Path());
}
