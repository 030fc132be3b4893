/*
 * Shows or hides the selected frames of a borrowed series and previews one of them. setSeries has
 * to come before the window loads, because loading hands the series to the table and selects the
 * first row. The buttons write straight into the series, then reload the table and select the same
 * rows again. Leaving by Cancel or the close box writes back the visibility recorded by setSeries.
 */
#include "ui/dialogs/NSShowHideFrames.h"

#include "ui/common/DialogButtons.h"
#include "ui/dialogs/TableShowHideFrames.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/DicomImage.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

NSShowHideFrames::NSShowHideFrames() : FramesTableWindow("NSShowHideFrames") {}

NSShowHideFrames::~NSShowHideFrames() = default;

// Clearing first drops the record of an earlier series, so Cancel cannot apply it to this one.
// Index p of the record is the actual frame p, counting hidden frames too, which is also how table
// rows are numbered.
void NSShowHideFrames::setSeries(CDicomSeries* series)
{
    pSeries = series;
    vcFrameVisible.clear();
    if (pSeries == nullptr)
        return;
    for (unsigned long p = 0; p < pSeries->GetActualFrameCount(); ++p)
        vcFrameVisible.push_back(pSeries->IsVisibleFrame(p));
}

void NSShowHideFrames::buildWindow(QDialog& window)
{
    window.setWindowTitle("Show/Hide Frames");
    auto* layout = new QVBoxLayout(&window);
    tableShowHideFrames = new TableShowHideFrames(&window);
    addFramesTable(window, *layout, *tableShowHideFrames);

    auto* actions = new QHBoxLayout;
    buttonShow = new QPushButton("Show", &window);
    buttonHide = new QPushButton("Hide", &window);
    buttonShowAll = new QPushButton("Show All", &window);
    for (QPushButton* button : {buttonShow, buttonHide, buttonShowAll})
    {
        // In a dialog Qt makes push buttons auto-default, so without this the Enter key could
        // press one of these instead of OK.
        button->setAutoDefault(false);
        actions->addWidget(button);
    }
    actions->addStretch(1);
    QObject::connect(buttonShow, &QPushButton::clicked, [this] { onButtonShow(); });
    QObject::connect(buttonHide, &QPushButton::clicked, [this] { onButtonHide(); });
    QObject::connect(buttonShowAll, &QPushButton::clicked, [this] { onButtonShowAll(); });
    layout->addLayout(actions);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
}

void NSShowHideFrames::windowDidLoad()
{
    // Any end of the window that sets no code of its own then counts as Cancel.
    setCloseCode(CloseCancel);
    tableShowHideFrames->setSeries(pSeries);
    tableShowHideFrames->reloadData();
    selectRows({0});
    // Called directly so that the first preview does not depend on a selection signal arriving.
    onTableSelectionChanged();
}

// With several rows selected the last one is previewed. With no row or no frame an empty picture
// replaces the old preview.
void NSShowHideFrames::onTableSelectionChanged()
{
    if (pSeries == nullptr)
        return;
    const std::vector<long> rows = selectedRows();
    CDicomFrame* frame = rows.empty() ? nullptr : pSeries->GetActualFrame(static_cast<unsigned long>(rows.back()));
    showPreview(frame != nullptr ? DicomImage::getImage(frame->GetImage()) : PlatformImage());
}

void NSShowHideFrames::onButtonShow()
{
    const std::vector<long> rows = selectedRows();
    if (pSeries == nullptr || rows.empty())
        return;
    for (long row : rows)
        pSeries->SetFrameVisibility(static_cast<unsigned long>(row), true);
    const std::vector<long> keep = rows;
    tableShowHideFrames->reloadData();
    selectRows(keep);
}

// Refuses the whole request, changing nothing, when it would leave no visible frame.
void NSShowHideFrames::onButtonHide()
{
    const std::vector<long> rows = selectedRows();
    if (pSeries == nullptr || rows.empty())
        return;
    // Looks for a visible frame outside the selection. With three frames of which frame 2 is
    // already hidden, rows {0, 1} find none and the message appears, while rows {0} find frame 1
    // and go ahead. The binary search needs the rows in ascending order.
    bool bOneStays = false;
    for (unsigned long p = 0; p < pSeries->GetActualFrameCount() && !bOneStays; ++p)
        bOneStays = pSeries->IsVisibleFrame(p) && !std::binary_search(rows.begin(), rows.end(), static_cast<long>(p));
    if (!bOneStays)
    {
        NSUtilities::showInformationMessage(kKeepOneVisible);
        return;
    }
    for (long row : rows)
        pSeries->SetFrameVisibility(static_cast<unsigned long>(row), false);
    tableShowHideFrames->reloadData();
    selectRows(rows);
}

// Needs no selection; the rows are read just to select them again after the reload.
void NSShowHideFrames::onButtonShowAll()
{
    if (pSeries == nullptr)
        return;
    const std::vector<long> rows = selectedRows();
    for (unsigned long p = 0; p < pSeries->GetActualFrameCount(); ++p)
        pSeries->SetFrameVisibility(p, true);
    tableShowHideFrames->reloadData();
    selectRows(rows);
}

void NSShowHideFrames::onButtonCancel()
{
    // Both bounds are tested because the series may hold fewer frames now than when the record was
    // made; frames beyond the record keep their visibility.
    if (pSeries != nullptr)
        for (size_t p = 0; p < vcFrameVisible.size() && p < pSeries->GetActualFrameCount(); ++p)
            pSeries->SetFrameVisibility(static_cast<unsigned long>(p), vcFrameVisible[p]);
    closeWindow(CloseCancel);
}

void NSShowHideFrames::windowCloseRequested()
{
    onButtonCancel();
}

void NSShowHideFrames::onButtonHelp()
{
    HelpBook::Open("image_show_hide_frames");
}
