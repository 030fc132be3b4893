#pragma once

// Study and series pickers over a file set. Open hands the choice to the delegate and keeps the
// window up so the user can open more; Cancel or the close box ends it.
//
// NSOpenSeries reuses the framework's series picker with Open instead of OK (patient/study
// outline, series table, thumbnail, preview, copy to folder). NSOpenStudy shows only the
// outline, and Open opens all series of the selected study.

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
