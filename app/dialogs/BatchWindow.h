#pragma once

// The window the batch tools share: a folder with Browse, the subfolder and overwrite boxes,
// the tool's own options, the list of processed files and the run button. Closing the window,
// however it is closed, ends the modal run with 1.

#include "dialogs/BatchSupport.h"

#include "PlatformWindowController.h"

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QTextEdit;
class QVBoxLayout;

class BatchWindow : public PlatformWindowController
{
public:
    BatchWindow(std::string layoutName, std::string title, std::string runLabel, std::string helpAnchor);

    // The folder panel; a chosen folder enables the run button (as the tool's rule allows).
    virtual void onButtonBrowse();
    void onButtonHelp();
    void onButtonClose() { closeWindow(CloseOK); }
    // Runs the tool over the folder.
    virtual void onButtonRun() = 0;
    // The folder's DICOM files, in the walk's order, scanned under the progress window; a
    // Cancel there sets bCancelled and finds nothing.
    virtual std::vector<std::string> scanFolder(bool& bCancelled);

    QLineEdit* textFieldFolder = nullptr;
    QPushButton* buttonBrowse = nullptr;
    QCheckBox* checkIncludeSubdirectories = nullptr;
    QCheckBox* checkOverwritePrompt = nullptr;
    QTextEdit* textViewProcessedFiles = nullptr;
    QPushButton* buttonRun = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;
    // The tool's own controls, between the boxes and the list.
    virtual void buildOptions(QDialog& window, QVBoxLayout& layout);
    // Whether the run button may be enabled with the folder text as it is.
    virtual bool canRun() const;
    void updateRunButton();
    // Scans, runs work over the files with the progress window (BatchSupport::runFiles), one
    // overwrite record and one tally for the run, and shows the summary; "Nothing to do." when
    // the scan finds nothing. Work answers true for a file it processed; a file it notes in the
    // tally is not counted as processed. A Cancel of the scan or the run says how many files
    // were processed (the command names the run in that message: "batch conversion").
    using FileWork =
        std::function<bool(const std::string& path, BatchSupport::Overwrite& overwrite, BatchSupport::Tally& tally)>;
    void runWithSummary(const std::string& verb, const std::string& title, const char* pastVerb,
                        const std::string& command, const FileWork& work);

private:
    std::string m_strTitle;
    std::string m_strRunLabel;
    std::string m_strHelpAnchor;
};
