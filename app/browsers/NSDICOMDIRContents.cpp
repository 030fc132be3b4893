/*
 * Shows the series tree of a borrowed DICOMDIR file set in an outline and passes a chosen series
 * row to the delegate to open. A file set given before the window is loaded is only remembered;
 * windowDidLoad hands it over once the outline exists. Selection signals raised while the tree is
 * refilled are dropped through m_bFilling.
 */
#include "NSDICOMDIRContents.h"

#include "commands/OptionCommands.h"
#include "shell/AppDelegate.h"

#include "file/CDicomDir.h"
#include "ui/dialogs/TreeDICOMDIR.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

NSDICOMDIRContents::NSDICOMDIRContents(AppDelegate& delegate)
    : PlatformWindowController("NSDICOMDIRContents"), m_delegate(delegate), m_pNone(std::make_unique<CDicomDir>())
{
}

NSDICOMDIRContents::~NSDICOMDIRContents() = default;

void NSDICOMDIRContents::buildWindow(QDialog& window)
{
    window.setWindowTitle("DICOMDIR Contents");
    window.setModal(false);
    auto* layout = new QVBoxLayout(&window);
    outlineView = MakeOutlineView(window, treeDICOMDIR);
    layout->addWidget(outlineView, 1);
    // Tied to this selection model: calling setModel on the view later would install another one,
    // and choices would no longer arrive here.
    QObject::connect(outlineView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { treeSelectionChanged(); });
}

void NSDICOMDIRContents::windowDidLoad()
{
    treeDICOMDIR->setShowSeries(true);
    setDICOMDIR(pDicomdir);
}

void NSDICOMDIRContents::setDICOMDIR(CDicomDir* pDir)
{
    pDicomdir = pDir;
    if (!isWindowLoaded())
        return;
    // Rebuilding selects nothing; the choice of a row is the person's.
    m_bFilling = true;
    // The empty m_pNone stands in for null and lives as long as the panel.
    treeDICOMDIR->setDICOMDIR(pDir != nullptr ? pDir : m_pNone.get());
    if (pDir != nullptr)
        treeDICOMDIR->presentIn(*outlineView, false);
    m_bFilling = false;
}

void NSDICOMDIRContents::treeSelectionChanged()
{
    if (m_bFilling || pDicomdir == nullptr)
        return;
    NSTreeItem* item = TreeDICOMDIR::selectedItem(*outlineView);
    // Patient and study rows end here, and so does a cleared selection, since the cast of a null
    // item is null too.
    if (dynamic_cast<NSSeriesNode*>(item) == nullptr)
        return;
    const NSTreeContent* content = TreeDICOMDIR::contentOf(item);
    if (content != nullptr)
        m_delegate.openSeriesFromDICOMDIR(pDicomdir, content->nPatient, content->nStudy, content->nSeries);
}

void RegisterDICOMDIRCommands(AppDelegate& delegate)
{
    AppDelegate* d = &delegate;
    delegate.addAction("onMenuViewDICOMDIRContents:",
                       [d](QAction*)
                       {
                           if (NSDICOMDIRContents* panel = d->getDICOMDIRContentsPanel())
                               TogglePanel(*panel);
                       });
}
