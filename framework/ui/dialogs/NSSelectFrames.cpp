/*
 * Lets the user mark frames of one file beside a preview and leaves one mark per frame for the
 * caller. Highlighted rows and marks are separate things: the highlight says which frame is
 * previewed and which rows Select and Deselect act on, while vSelected holds the answer. The
 * window and its table model each keep a copy of the marks, and mark changes both together.
 */
#include "ui/dialogs/NSSelectFrames.h"

#include "file/CDicomFile.h"
#include "ui/common/DicomImage.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/DialogButtons.h"
#include "ui/dialogs/TableSelectFrames.h"

#include <QVBoxLayout>

#include <algorithm>

NSSelectFrames::NSSelectFrames() : FramesTableWindow("NSSelectFrames") {}

NSSelectFrames::~NSSelectFrames() = default;

void NSSelectFrames::setDicomFile(CDicomFile* file)
{
    pFile = file;
    // A file of four frames gives 0, 0, 0, 0; a null file leaves the earlier marks as they were.
    if (pFile != nullptr)
        vSelected.assign(pFile->m_nFrameCount, 0);
}

void NSSelectFrames::buildWindow(QDialog& window)
{
    window.setWindowTitle("Select Frames");
    auto* layout = new QVBoxLayout(&window);
    tableSelectFrames = new TableSelectFrames(&window);
    addFramesTable(window, *layout, *tableSelectFrames);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    QPushButton* help = AddRowButton(*buttons, "Help", QDialogButtonBox::HelpRole);
    buttonSelect = AddRowButton(*buttons, "Select", QDialogButtonBox::ActionRole);
    buttonDeselect = AddRowButton(*buttons, "Deselect", QDialogButtonBox::ActionRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(buttonSelect, &QPushButton::clicked, [this] { onButtonSelect(); });
    QObject::connect(buttonDeselect, &QPushButton::clicked, [this] { onButtonDeselect(); });
}

void NSSelectFrames::windowDidLoad()
{
    setCloseCode(CloseCancel);
    tableSelectFrames->vSelected = vSelected;
    tableSelectFrames->reloadData();
    selectRows({0});
    // Called directly so that the first preview does not depend on a selection signal.
    onTableSelectionChanged();
}

void NSSelectFrames::onTableSelectionChanged()
{
    if (pFile == nullptr)
        return;
    const std::vector<long> rows = selectedRows();
    // The highest selected row is the one shown.
    showPreview(rows.empty() ? PlatformImage() : DicomImage::getImage(static_cast<uint32_t>(rows.back()), pFile));
}

void NSSelectFrames::mark(int8_t value)
{
    const std::vector<long> rows = selectedRows();
    if (rows.empty())
        return;
    // Selecting rows 2 and 3 and marking with 1 turns 0, 0, 0, 0 into 0, 0, 1, 1; other frames
    // keep their marks.
    for (long row : rows)
        if (static_cast<size_t>(row) < vSelected.size())
            vSelected[static_cast<size_t>(row)] = tableSelectFrames->vSelected[static_cast<size_t>(row)] = value;
    // The rows were read before this reload and are selected again after it, so the user can go on
    // with the same block.
    tableSelectFrames->reloadData();
    selectRows(rows);
}

void NSSelectFrames::onButtonSelect()
{
    mark(1);
}

void NSSelectFrames::onButtonDeselect()
{
    mark(0);
}

void NSSelectFrames::onButtonOK()
{
    // Marks count here, not highlighted rows: rows chosen without pressing Select still bring the
    // warning, and the window stays open.
    if (std::find(vSelected.begin(), vSelected.end(), 1) == vSelected.end())
    {
        NSUtilities::showWarningMessage(kSelectOne);
        return;
    }
    closeWindow(CloseOK);
}

void NSSelectFrames::onButtonCancel()
{
    // The marks stay in vSelected, so the caller must check the close code before using them.
    closeWindow(CloseCancel);
}

void NSSelectFrames::onButtonHelp()
{
    HelpBook::Open("edit_remove_frames");
}
