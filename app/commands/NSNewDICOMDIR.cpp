/*
 * Asks for a folder and builds a DICOMDIR from the DICOM files found there. The menu action runs
 * the dialog and, only when it closes with OK, hands its three settings to newDICOMDIR. That
 * function reads the files into a CDicomDir tree under a progress window and stops early on a
 * cancel or when the tree has no patient. Only after both exits does it keep a copy of an existing
 * DICOMDIR and write the new one.
 */
#include "NSNewDICOMDIR.h"

#include "CommandProgress.h"

#include "shell/AppDelegate.h"

#include "PlatformAlert.h"
#include "PlatformPanels.h"
#include "UserDefaults.h"
#include "ui/common/HelpBook.h"
#include "file/CDicomDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace
{
const char* const kDestinationKey = "New DICOMDIR Folder";
}

NSNewDICOMDIR::NSNewDICOMDIR() : PlatformWindowController("NSNewDICOMDIR") {}

void NSNewDICOMDIR::buildWindow(QDialog& window)
{
    window.setWindowTitle("New DICOMDIR");
    auto* layout = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    textFolder = new QLineEdit(&window);
    buttonBrowse = new QPushButton("Browse...", &window);
    row->addWidget(textFolder);
    row->addWidget(buttonBrowse);
    layout->addLayout(row);
    popupDestination = new QComboBox(&window);
    popupDestination->addItems(
        {"Create the DICOMDIR in the selected folder", "Create the DICOMDIR in its parent folder"});
    layout->addWidget(popupDestination);
    checkSubfolders = new QCheckBox("Include subfolders", &window);
    layout->addWidget(checkSubfolders);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    // Buttons in a Qt dialog are auto-default; left so, Help could answer the Return key.
    help->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    setStandardButtons(ok, cancel);
    QObject::connect(buttonBrowse, &QPushButton::clicked, [this]() { onButtonBrowse(); });
    QObject::connect(help, &QPushButton::clicked, [] { HelpBook::Open("file_create_new_dicomdir"); });
}

void NSNewDICOMDIR::windowDidLoad()
{
    // Cancel is the starting result, so the caller goes on only if onButtonOK has replaced it with
    // CloseOK.
    setCloseCode(CloseCancel);
    textFolder->clear();
    okButton()->setEnabled(false);
    // A missing value or one other than 1 selects row 0, so a stray stored number cannot leave the
    // box without a selection.
    const long long row = UserDefaults::GetInteger(kDestinationKey).value_or(0);
    popupDestination->setCurrentIndex(row == 1 ? 1 : 0);
}

std::string NSNewDICOMDIR::getFolder() const
{
    // The null tests here and in the next two getters cover a call before buildWindow has made the
    // widgets: the answers are then an empty folder, row 0 and no subfolders.
    return textFolder != nullptr ? textFolder->text().trimmed().toStdString() : std::string();
}

int NSNewDICOMDIR::getDestination() const
{
    return popupDestination != nullptr ? popupDestination->currentIndex() : 0;
}

bool NSNewDICOMDIR::includeSubFolders() const
{
    return checkSubfolders != nullptr && checkSubfolders->isChecked();
}

void NSNewDICOMDIR::onButtonOK()
{
    // The folder is tested after trimming, so a text of blanks keeps the window open. The
    // destination is remembered only past this point; a cancelled dialog leaves the stored row as
    // it was.
    if (getFolder().empty())
        return;
    UserDefaults::SetInteger(kDestinationKey, getDestination());
    closeWindow(CloseOK);
}

void NSNewDICOMDIR::onButtonBrowse()
{
    PanelRequest panel;
    panel.kind = PanelKind::Open;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.prompt = "Select";
    panel.title = "Select Folder";
    const PanelResult chosen = PlatformPanels::RunOpen(panel);
    if (!chosen.ok)
        return;
    // OK follows the folder only here: a folder is chosen through the panel, not typed.
    textFolder->setText(QString::fromStdString(chosen.Path()));
    okButton()->setEnabled(!textFolder->text().isEmpty());
}

void FileCommands::newDICOMDIR(const std::string& chosen, bool bSubfolders, int nDestination)
{
    std::string folder = chosen;
    if (folder.empty())
        return;
    // The path is passed on with exactly one added slash at most: "/data/ct" becomes "/data/ct/",
    // while "/data/ct/" stays as it is.
    if (folder.back() != '/')
        folder += '/';
    CDicomDir tree;
    // The files are read one by one under the progress window; a cancel writes nothing.
    std::optional<CommandProgress> progress;
    tree.SetNameStep(
        [&progress](unsigned long, unsigned long nCount)
        {
            // The file count arrives with the first call, so the progress window is made here and
            // not earlier. If the step is never called, no window appears.
            if (!progress)
            {
                progress.emplace("Reading file", nCount);
                progress->serveEventsEvery(std::chrono::milliseconds(15));
            }
            return progress->step();
        });
    tree.CreateFromPath(folder.c_str(), bSubfolders, "", nDestination == 1);
    // The step refers to the local progress variable, so it is taken out of the tree before that
    // variable is reset.
    tree.SetNameStep({});
    // Has to be read before the reset below destroys the progress object. A progress that was
    // never made counts as not cancelled.
    const bool bCancelled = progress && progress->cancelled();
    progress.reset();
    if (bCancelled)
    {
        PlatformAlert::Run(AlertStyle::Warning, "The DICOMDIR was cancelled: no DICOMDIR was written.");
        return;
    }
    if (tree.GetPatientCount() == 0)
    {
        PlatformAlert::Run(AlertStyle::Warning, "Nothing to do", "There are no DICOM files in this folder.");
        return;
    }
    // An older DICOMDIR where the new one goes is kept as DICOMDIR.old, unless one is there.
    std::string target = static_cast<const char*>(tree.GetPath());
    if (target.empty() || target.back() != '/')
        target += '/';
    std::error_code error;
    bool bKept = false;
    // These overloads report trouble through the error code and a false result instead of
    // throwing. bKept becomes true only when the copy was really made, and the success message
    // relies on it.
    if (std::filesystem::is_regular_file(target + "DICOMDIR", error) &&
        !std::filesystem::exists(target + "DICOMDIR.old", error))
        bKept = std::filesystem::copy_file(target + "DICOMDIR", target + "DICOMDIR.old", error);
    // The folder's own files: one the DICOMDIR cannot name is left out and named here.
    std::vector<CStringA> unreferenced;
    if (CDicomDir::CreateDICOMDIRFile(&tree, true, &unreferenced))
    {
        std::string informative = bKept ? "The old DICOMDIR has been renamed to DICOMDIR.old." : "";
        const std::string leftOut = CDicomDir::UnreferencedFilesText(unreferenced);
        // The line break is added only when the sentence about the old DICOMDIR stands before it.
        if (!leftOut.empty())
            informative += (informative.empty() ? "" : "\n") + leftOut;
        PlatformAlert::Run(AlertStyle::Information, "The DICOMDIR was created successfully", informative);
    }
    else
        PlatformAlert::Run(AlertStyle::Warning, "The DICOMDIR file could not be created");
}

void RegisterNewDICOMDIRCommand(AppDelegate& delegate)
{
    delegate.addAction("onMenuFileNewDICOMDIR:",
                       [](QAction*)
                       {
                           // The dialog object lives until the lambda ends, because its getters
                           // read the widgets after runModal has returned.
                           NSNewDICOMDIR window;
                           if (window.runModal() != PlatformWindowController::CloseOK)
                               return;
                           FileCommands::newDICOMDIR(window.getFolder(), window.includeSubFolders(),
                                                     window.getDestination());
                       });
}
