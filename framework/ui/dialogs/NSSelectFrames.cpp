#include "ui/dialogs/NSSelectFrames.h"

#include "file/CDicomFile.h"
#include "ui/common/DicomImage.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/dialogs/TableRowSelection.h"
#include "ui/dialogs/TableSelectFrames.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

NSSelectFrames::NSSelectFrames() : PlatformWindowController("NSSelectFrames") {}

NSSelectFrames::~NSSelectFrames() = default;

void NSSelectFrames::setDicomFile(CDicomFile* file)
{
    pFile = file;
    if (pFile != nullptr)
        vSelected.assign(pFile->m_nFrameCount, 0);
}

void NSSelectFrames::buildWindow(QDialog& window)
{
    window.setWindowTitle("Select Frames");
    auto* layout = new QVBoxLayout(&window);
    auto* body = new QHBoxLayout;
    tableSelectFrames = new TableSelectFrames(&window);
    tableView = NewRowsTable(window, *tableSelectFrames);
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { onTableSelectionChanged(); });
    body->addWidget(tableView, 1);
    imageView = new QLabel(&window);
    imageView->setMinimumSize(256, 256);
    imageView->setAlignment(Qt::AlignCenter);
    body->addWidget(imageView, 1);
    layout->addLayout(body);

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
    onTableSelectionChanged();
}

std::vector<long> NSSelectFrames::selectedRows() const
{
    return SelectedTableRows(tableView);
}

void NSSelectFrames::selectRows(const std::vector<long>& rows)
{
    window();
    SelectTableRows(*tableView, rows);
}

void NSSelectFrames::onTableSelectionChanged()
{
    if (pFile == nullptr)
        return;
    const std::vector<long> rows = selectedRows();
    // The highest selected row is the one shown.
    imageDicom = rows.empty() ? PlatformImage() : DicomImage::getImage(static_cast<uint32_t>(rows.back()), pFile);
    ShowPreview(*imageView, imageDicom);
}

void NSSelectFrames::mark(int8_t value)
{
    const std::vector<long> rows = selectedRows();
    if (rows.empty())
        return;
    for (long row : rows)
        if (static_cast<size_t>(row) < vSelected.size())
            vSelected[static_cast<size_t>(row)] = tableSelectFrames->vSelected[static_cast<size_t>(row)] = value;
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
    if (std::find(vSelected.begin(), vSelected.end(), 1) == vSelected.end())
    {
        NSUtilities::showWarningMessage(kSelectOne);
        return;
    }
    closeWindow(CloseOK);
}

void NSSelectFrames::onButtonCancel()
{
    closeWindow(CloseCancel);
}

void NSSelectFrames::onButtonHelp()
{
    HelpBook::Open("edit_remove_frames");
}
