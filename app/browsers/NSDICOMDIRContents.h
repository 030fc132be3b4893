#pragma once

// The DICOMDIR contents panel: the patients, studies and series of the active series' file
// set, beside the viewer for the whole run. Choosing a series row shows that series: it is
// activated when it is open already, otherwise it is opened. The delegate hands the panel the
// active series' file set whenever the active series changes. Main thread only.

#include "PlatformWindowController.h"

#include <memory>

class AppDelegate;
class CDicomDir;
class QTreeView;
class TreeDICOMDIR;

class NSDICOMDIRContents : public PlatformWindowController
{
public:
    explicit NSDICOMDIRContents(AppDelegate& delegate);
    ~NSDICOMDIRContents() override;

    // The file set shown (borrowed); none shows an empty outline, so the panel never lists a
    // file set that may be gone.
    void setDICOMDIR(CDicomDir* pDir);
    CDicomDir* getDICOMDIR() const { return pDicomdir; }
    void treeSelectionChanged();

    QTreeView* outlineView = nullptr;
    TreeDICOMDIR* treeDICOMDIR = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    AppDelegate& m_delegate;
    CDicomDir* pDicomdir = nullptr;
    std::unique_ptr<CDicomDir> m_pNone;
    bool m_bFilling = false;
};

// View > DICOMDIR Contents: shows the panel, or hides it when it shows.
void RegisterDICOMDIRCommands(AppDelegate& delegate);
