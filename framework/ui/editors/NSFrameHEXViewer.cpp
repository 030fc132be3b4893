/*
 * Fills a combo with the frames or fragments of a borrowed element and shows the bytes of the
 * chosen one in a hex pane that cannot be edited. The element must be set after initialize, which
 * forgets it, and before the window loads, since the combo is filled only then. Each choice
 * replaces the bytes, then the shown size, then the value table, which is also reloaded whenever
 * the hex pane reports a change. Closing the window drops the element.
 */
#include "ui/editors/NSFrameHEXViewer.h"

#include "PlatformPanels.h"
#include "dicom/CDicomTag7FE0.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

NSFrameHEXViewer::NSFrameHEXViewer() : NSHexViewerBase("NSFrameHEXViewer") {}

void NSFrameHEXViewer::initialize()
{
    NSHexViewerBase::initialize();
    pDicomTag = nullptr;
}

void NSFrameHEXViewer::buildWindow(QDialog& window)
{
    window.setWindowTitle("Frame HEX Viewer");
    auto* layout = new QVBoxLayout(&window);
    auto* top = new QFormLayout;
    comboFrame = new QComboBox(&window);
    top->addRow("Frame:", comboFrame);
    layout->addLayout(top);
    auto* middle = new QHBoxLayout;
    middle->addWidget(buildHexPane(&window), 1);
    tableView = buildValueTable(&window);
    middle->addWidget(tableView);
    layout->addLayout(middle, 1);
    auto* buttons = new QHBoxLayout;
    auto* exportButton = new QPushButton("Export To File...", &window);
    auto* help = new QPushButton("Help", &window);
    auto* ok = new QPushButton("OK", &window);
    // Without this a button in a dialog can become the default one and answer the Return key in
    // place of OK.
    exportButton->setAutoDefault(false);
    help->setAutoDefault(false);
    buttons->addWidget(exportButton);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    setStandardButtons(ok, nullptr);
    QObject::connect(exportButton, &QPushButton::clicked, [this] { onButtonExportToFile(); });
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(comboFrame, &QComboBox::activated, [this] { onComboFrameSelectionChanged(); });
    window.resize(900, 520);
}

void NSFrameHEXViewer::windowDidLoad()
{
    NSHexViewerBase::windowDidLoad();
    hexView->enableEditing(false);
    if (pDicomTag == nullptr)
        return;
    // Frames take precedence; fragments are listed only when the element reports no frame.
    if (pDicomTag->GetFrameCount() > 0)
    {
        for (unsigned long frame = 0; frame < pDicomTag->GetFrameCount(); ++frame)
            comboFrame->addItem(QString::number(frame));
    }
    else if (pDicomTag->GetSQTagCount() >= 2)
    {
        // The first item is left out, so four items give the entries 0, 1 and 2. Adding one on the
        // left, not subtracting on the right, keeps the unsigned comparison from wrapping.
        for (unsigned long fragment = 0; fragment + 1 < pDicomTag->GetSQTagCount(); ++fragment)
            comboFrame->addItem(QString::number(fragment));
    }
    comboFrame->setCurrentIndex(comboFrame->count() > 0 ? 0 : -1);
    // Setting the index in code does not emit activated, so the first entry is shown by hand.
    onComboFrameSelectionChanged();
}

void NSFrameHEXViewer::onComboFrameSelectionChanged()
{
    const int entry = comboFrame->currentIndex();
    if (pDicomTag == nullptr || entry < 0)
        return;
    const unsigned char* bytes = nullptr;
    uint64_t size = 0;
    if (pDicomTag->GetFrameCount() > 0)
    {
        bytes = pDicomTag->GetFrame(static_cast<unsigned long>(entry));
        size = pDicomTag->GetFrameSize(static_cast<unsigned long>(entry));
    }
    else if (const CDicomTag* item = pDicomTag->GetSQTag(static_cast<unsigned long>(entry) + 1))
    {
        bytes = item->GetData();
        size = item->GetDataSize();
    }
    // Without usable bytes the pane keeps what it showed before, although the combo already names
    // the new entry.
    if (bytes == nullptr || size == 0 || size == 0xFFFFFFFFull)
        return;
    hexView->setEditorData(bytes, size, true);
    showSize(size);
    tableHexValue->reload();
}

void NSFrameHEXViewer::hexValueChanged()
{
    tableHexValue->reload();
}

void NSFrameHEXViewer::onButtonExportToFile()
{
    exportViewToFile();
}

void NSFrameHEXViewer::onButtonHelp()
{
    HelpBook::Open("view_frame_with_hex_viewer");
}

void NSFrameHEXViewer::windowWillClose()
{
    m_vData.clear();
    // The element is only borrowed and may not outlive the window, so no pointer to it is kept.
    // The close code is OK however the window was closed.
    pDicomTag = nullptr;
    setCloseCode(CloseOK);
    NSHexViewerBase::windowWillClose();
}
