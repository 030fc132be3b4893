#pragma once

// Hides frames of a series and shows them again. Every change acts on the series at once; OK
// keeps them, Cancel puts back the visibility the frames had when the series was given. At
// least one frame stays visible.

#include "ui/dialogs/FramesTableWindow.h"

#include <vector>

class CDicomSeries;
class TableShowHideFrames;

class NSShowHideFrames : public FramesTableWindow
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
    void onTableSelectionChanged() override;

    QPushButton* buttonShow = nullptr;
    QPushButton* buttonHide = nullptr;
    QPushButton* buttonShowAll = nullptr;
    TableShowHideFrames* tableShowHideFrames = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The close box and Esc put the visibility back as Cancel does: the caller refreshes only
    // after OK, so frames hidden under a closed window would go unseen.
    void windowCloseRequested() override;

private:
    CDicomSeries* pSeries = nullptr;
    std::vector<bool> vcFrameVisible;
};
