/*
 * Lets the person pick a DICOM file for the header hex viewer, from a file panel or from the list
 * of recent files, and copy the selected element's value as text. Both ways of picking end in
 * openFile, which reads the file and hands it to the inherited setDicomFile for parsing and
 * display. The Copy Value button follows the tree's current element, so its state is refreshed
 * after a selection change and after a file is opened.
 */
#include "ui/editors/NSDicomFileHEXViewer.h"

#include "ui/editors/NSFileHexEditor.h"

#include "PlatformPanels.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>

#include <algorithm>

namespace
{
// The value of an element as text, as the Copy Value button copies it.
std::string ValueText(const CDicomTag* tag)
{
    if (tag == nullptr)
        return {};
    return static_cast<const char*>(tag->DataToCString("ISO_IR 100"));
}
} // namespace

NSDicomFileHEXViewer::NSDicomFileHEXViewer()
    : NSDicomHeaderHEXViewer("NSDicomFileHEXViewer", "utilities_dicom_hex_viewer")
{
}

void NSDicomFileHEXViewer::buildExtras(QDialog& window, QBoxLayout& layout)
{
    window.setWindowTitle("DICOM HEX Viewer");
    auto* row = new QHBoxLayout;
    comboRecentFiles = new QComboBox(&window);
    comboRecentFiles->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* select = new QPushButton("Select File...", &window);
    buttonCopyValue = new QPushButton("Copy Value", &window);
    select->setAutoDefault(false);
    buttonCopyValue->setAutoDefault(false);
    row->addWidget(comboRecentFiles, 1);
    row->addWidget(select);
    row->addWidget(buttonCopyValue);
    layout.addLayout(row);
    QObject::connect(select, &QPushButton::clicked, [this] { OnButtonSelectFile(); });
    QObject::connect(buttonCopyValue, &QPushButton::clicked, [this] { onButtonCopyValue(); });
    // activated is sent for a choice by the person, not for an index set by code, so filling the
    // list or marking an entry opens no file.
    QObject::connect(comboRecentFiles, &QComboBox::activated, [this] { onComboFileSelectionChanged(); });
}

void NSDicomFileHEXViewer::windowDidLoad()
{
    NSDicomHeaderHEXViewer::windowDidLoad();
    // The base class has already selected the first element by now, before this connection exists;
    // the enableButton call at the end makes up for that.
    QObject::connect(outlineView->selectionModel(), &QItemSelectionModel::currentChanged, [this] { enableButton(); });
    recentFiles = HexEditorRecentFiles::Load();
    const QSignalBlocker block(comboRecentFiles);
    for (const std::string& path : recentFiles)
        comboRecentFiles->addItem(QString::fromStdString(path));
    // Adding the first entry to an empty combo box makes it current. Index -1 undoes this, as no
    // file has been opened yet.
    comboRecentFiles->setCurrentIndex(-1);
    enableButton();
}

bool NSDicomFileHEXViewer::openFile(const std::string& path)
{
    window();
    // The old file is cleared first, so a path that is empty or cannot be read leaves an empty
    // viewer and not the previous file.
    setDicomFile(nullptr);
    if (!path.empty())
    {
        CDicomFile file;
        // A local object is enough: setDicomFile serialises it into the viewer's own buffer and
        // parses that, keeping no pointer to the file.
        if (file.ReadFile(CStringA(path.c_str()), false))
            setDicomFile(&file);
    }
    enableButton();
    return true;
}

void NSDicomFileHEXViewer::OnButtonSelectFile()
{
    PanelRequest request;
    request.kind = PanelKind::Open;
    const PanelResult result = PlatformPanels::Run(request);
    if (result.ok && !result.Path().empty())
    {
        const std::string path = result.Path();
        openFile(path);
        // A path already in the list is neither stored nor added again, just made current below.
        if (std::find(recentFiles.begin(), recentFiles.end(), path) == recentFiles.end())
        {
            recentFiles = HexEditorRecentFiles::Add(path);
            comboRecentFiles->addItem(QString::fromStdString(path));
        }
        const QSignalBlocker block(comboRecentFiles);
        comboRecentFiles->setCurrentIndex(comboRecentFiles->findText(QString::fromStdString(path)));
    }
    if (QDialog* shown = window())
    {
        shown->raise();
        shown->activateWindow();
    }
}

void NSDicomFileHEXViewer::onComboFileSelectionChanged()
{
    const std::string path = comboRecentFiles->currentText().toStdString();
    if (!path.empty())
        openFile(path);
    enableButton();
}

void NSDicomFileHEXViewer::enableButton()
{
    if (buttonCopyValue == nullptr)
        return;
    const NSDicomTagNode* node = selectedNode();
    // An element with an empty value, such as a zero-length one, has nothing to copy and leaves
    // the button disabled.
    buttonCopyValue->setEnabled(node != nullptr && !ValueText(node->getDicomTag()).empty());
}

void NSDicomFileHEXViewer::onButtonCopyValue()
{
    const NSDicomTagNode* node = selectedNode();
    if (node == nullptr || node->getDicomTag() == nullptr)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(ValueText(node->getDicomTag())));
}

void NSDicomFileHEXViewer::onButtonOK()
{
    // The empty path drops the shown file before the window closes.
    openFile("");
    closeWindow(CloseOK);
}
