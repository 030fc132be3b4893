#pragma once

// What the frame marking windows share: the frames as a table of whole rows beside a preview
// of the highest selected one, and reading and replacing the table's selection.

#include "PlatformImage.h"
#include "PlatformWindowController.h"

#include <vector>

class QAbstractItemModel;
class QLabel;
class QTableView;
class QVBoxLayout;

class FramesTableWindow : public PlatformWindowController
{
public:
    // The selected rows, ascending; and replacing them (rows outside the table are left out).
    std::vector<long> selectedRows() const;
    void selectRows(const std::vector<long>& rows);
    // What the preview shows: the highest selected frame, or nothing.
    const PlatformImage& previewImage() const { return imageDicom; }

    // Shows the frame of the highest selected row.
    virtual void onTableSelectionChanged() = 0;

    QTableView* tableView = nullptr;
    QLabel* imageView = nullptr;

protected:
    using PlatformWindowController::PlatformWindowController;

    // The table over the rows (owned by the caller) and the preview beside it, as one row of
    // the layout.
    void addFramesTable(QDialog& window, QVBoxLayout& layout, QAbstractItemModel& rows);
    // Keeps the picture and shows it; an empty one clears the preview.
    void showPreview(PlatformImage picture);

private:
    PlatformImage imageDicom;
};
