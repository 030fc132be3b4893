#pragma once

// Chooses one series of a file set: its patients and studies in an outline, the series of the
// chosen study in a table, a small picture of the chosen series' first file, the series
// preview, and a copy of the chosen series into another folder. OK answers the last chosen
// row's series (getDicomDirSeries) with 1.
//
// The application's series picker is this window with another meaning of OK (it opens the
// chosen series and stays up); the hooks below are what it changes. The file set is the
// caller's and outlives the window. Main thread only.

#include "PlatformImage.h"
#include "PlatformWindowController.h"

#include <memory>
#include <string>
#include <vector>

class CDicomDir;
class CDicomDirSeries;
class NSStudyNode;
class QCheckBox;
class QLabel;
class QTableView;
class QTreeView;
class TableSeries;
class TreeDICOMDIR;

class NSSelectSeriesFromDICOMDIR : public PlatformWindowController
{
public:
    explicit NSSelectSeriesFromDICOMDIR(std::string layoutName = "NSSelectSeriesFromDICOMDIR");
    ~NSSelectSeriesFromDICOMDIR() override;

    void setDICOMDIR(CDicomDir* pDir) { pDicomdir = pDir; }
    // The series OK chose (owned by the file set; null until OK) and the study selected in the
    // outline (shared with it; null without one).
    CDicomDirSeries* getDicomDirSeries() const { return pDicomDirSeries; }
    NSStudyNode* getSelectedStudy() const { return selectedStudy.get(); }

    void treeSelectionChanged();
    void tableSelectionChanged();
    void onButtonImageEnebled();
    void onButtonPreviewSeries();
    void onButtonCopyToFolder();
    void onButtonOK() override;
    void onButtonHelp();

    // The selected rows in ascending order, and the series of a row (null when missing).
    std::vector<long> selectedRows() const;
    CDicomDirSeries* seriesOfRow(long row) const;
    // The picture shown: the preview, or the stop or denied placeholder.
    const PlatformImage& shownPicture() const { return m_shown; }
    bool showsPlaceholder(const std::string& name) const;

    QTreeView* outlineView = nullptr;
    QTableView* tableView = nullptr;
    QLabel* viewImage = nullptr;
    QCheckBox* buttonImageEnabled = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonPreview = nullptr;
    QPushButton* buttonCopyToFolder = nullptr;
    TreeDICOMDIR* treeDICOMDIR = nullptr;
    TableSeries* tableSeries = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The title of OK, the help anchor, and whether a failed copy ends the copying.
    virtual const char* okTitle() const { return "OK"; }
    virtual const char* helpAnchor() const { return "file_open_series"; }
    virtual bool copyStopsAtFirstFailure() const { return false; }

    CDicomDir* pDicomdir = nullptr;
    std::shared_ptr<NSStudyNode> selectedStudy;

private:
    void show(const PlatformImage& picture);

    CDicomDirSeries* pDicomDirSeries = nullptr;
    PlatformImage imageDicom;
    PlatformImage imageStop;
    PlatformImage imageDenied;
    PlatformImage m_shown;
};
