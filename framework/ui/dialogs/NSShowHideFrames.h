#pragma once

// Hides frames of a series and shows them again. Every change acts on the series at once; OK
// keeps them, Cancel puts back the visibility the frames had when the series was given. At
// least one frame stays visible.

#include "PlatformImage.h"
#include "PlatformWindowController.h"

#include <vector>

class CDicomSeries;
class QLabel;
class QTableView;
class TableShowHideFrames;

class NSShowHideFrames : public PlatformWindowController
{
public:
    static constexpr const char* kKeepOneVisible = "Please keep at least one frame visible";

    NSShowHideFrames();
    ~NSShowHideFrames() override;

    // Borrowed; records the visibility of every frame for Cancel.
    void setSeries(CDicomSeries* pSeries);

    void onButtonShow();
    void onButtonHide();
    void onButtonShowAll();
    void onButtonCancel() override;
    void onButtonHelp();
    void onTableSelectionChanged();

    // The selected rows, ascending.
    std::vector<long> selectedRows() const;
    // Replaces the table's selection by these rows.
    void selectRows(const std::vector<long>& rows);
    const PlatformImage& previewImage() const { return imageDicom; }

    QPushButton* buttonShow = nullptr;
    QPushButton* buttonHide = nullptr;
    QPushButton* buttonShowAll = nullptr;
    TableShowHideFrames* tableShowHideFrames = nullptr;
    QTableView* tableView = nullptr;
    QLabel* imageView = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The close box and Esc put the visibility back as Cancel does: the caller refreshes only
    // after OK, so frames hidden under a closed window would go unseen.
    void windowCloseRequested() override;

private:
    CDicomSeries* pSeries = nullptr;
    std::vector<bool> vcFrameVisible;
    PlatformImage imageDicom;
};
