#pragma once

// The pickers of a file set's studies and series. Their Open button asks the delegate to open
// what is chosen and leaves the picker up, so that more can be opened from it; Cancel (or the
// close box) ends it.
//
// NSOpenSeries is the framework's series picker over a file set with Open in place of OK: the
// outline of patients and studies, the chosen study's series in a table, the picture of the
// last chosen series, its preview and a copy of the chosen series to a folder.
// NSOpenStudy is the outline alone; Open opens every series of the chosen study.

#include "PlatformWindowController.h"
#include "ui/dialogs/NSSelectSeriesFromDICOMDIR.h"

#include <memory>

class AppDelegate;
class CDicomDir;
class NSStudyNode;
class QTreeView;
class TreeDICOMDIR;

class NSOpenSeries : public NSSelectSeriesFromDICOMDIR
{
public:
    explicit NSOpenSeries(AppDelegate& delegate);
    // Opens the chosen rows' series of the chosen study in ascending order; stays up.
    void onButtonOK() override;

protected:
    const char* okTitle() const override { return "Open"; }
    const char* helpAnchor() const override { return "file_open_series"; }
    // A copy ends at its first failed file.
    bool copyStopsAtFirstFailure() const override { return true; }

private:
    AppDelegate& m_delegate;
};

class NSOpenStudy : public PlatformWindowController
{
public:
    explicit NSOpenStudy(AppDelegate& delegate);
    void setDICOMDIR(CDicomDir* pDir) { pDicomdir = pDir; }
    NSStudyNode* getSelectedStudy() const { return selectedStudy.get(); }

    void treeSelectionChanged();
    // Opens every series of the chosen study; stays up.
    void onButtonOK() override;
    void onButtonHelp();

    QTreeView* outlineView = nullptr;
    QPushButton* buttonOpen = nullptr;
    TreeDICOMDIR* treeDICOMDIR = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    AppDelegate& m_delegate;
    CDicomDir* pDicomdir = nullptr;
    std::shared_ptr<NSStudyNode> selectedStudy;
};
