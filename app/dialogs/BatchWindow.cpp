/*
 * Builds the common window of the batch commands and carries a run from the folder scan to the
 * closing message. buildWindow creates the widgets that the other methods use, so it has to run
 * before them. Run is disabled at first and is enabled through updateRunButton once a folder is
 * chosen. A run goes through runWithSummary, which scans, hands each path to the given work
 * together with one shared overwrite decision and tally, and then reports.
 */
#include "dialogs/BatchWindow.h"

#include "dialogs/BatchSupport.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"

#include "PlatformAlert.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <chrono>

BatchWindow::BatchWindow(std::string layoutName, std::string title, std::string runLabel, std::string helpAnchor)
    : PlatformWindowController(std::move(layoutName)), m_strTitle(std::move(title)), m_strRunLabel(std::move(runLabel)),
      m_strHelpAnchor(std::move(helpAnchor))
{
}

void BatchWindow::buildWindow(QDialog& window)
{
    window.setWindowTitle(QString::fromStdString(m_strTitle));
    auto* layout = new QVBoxLayout(&window);
    const BatchSupport::FolderRow folder = BatchSupport::addFolderRow(window, *layout, [this] { onButtonBrowse(); });
    textFieldFolder = folder.field;
    buttonBrowse = folder.browse;
    checkIncludeSubdirectories = new QCheckBox("Include subfolders", &window);
    checkIncludeSubdirectories->setChecked(true);
    layout->addWidget(checkIncludeSubdirectories);
    checkOverwritePrompt = new QCheckBox("Ask before replacing existing files", &window);
    checkOverwritePrompt->setChecked(true);
    layout->addWidget(checkOverwritePrompt);
    // Extra options land between the common check boxes and the list of processed files.
    buildOptions(window, *layout);
    layout->addWidget(new QLabel("Processed files:", &window));
    textViewProcessedFiles = new QTextEdit(&window);
    textViewProcessedFiles->setReadOnly(true);
    textViewProcessedFiles->setLineWrapMode(QTextEdit::NoWrap);
    layout->addWidget(textViewProcessedFiles, 1);
    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton("Help", &window);
    help->setAutoDefault(false);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttonRun = new QPushButton(QString::fromStdString(m_strRunLabel), &window);
    // No button here is an automatic default, so pressing Return cannot start a run by accident.
    buttonRun->setAutoDefault(false);
    QObject::connect(buttonRun, &QPushButton::clicked, [this] { onButtonRun(); });
    buttons->addWidget(buttonRun);
    auto* close = new QPushButton("Close", &window);
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, [this] { onButtonClose(); });
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setStandardButtons(nullptr, close);
    window.resize(560, 480);
}

void BatchWindow::buildOptions(QDialog&, QVBoxLayout&) {}

void BatchWindow::windowDidLoad()
{
    buttonRun->setEnabled(false);
}

void BatchWindow::windowWillClose()
{
    // The code is set before the base class handles the closing, so it is already in place there;
    // closing this window counts as CloseOK.
    setCloseCode(CloseOK);
    PlatformWindowController::windowWillClose();
}

bool BatchWindow::canRun() const
{
    // Only asks whether a folder was chosen, not whether it still exists. One removed since then
    // scans as empty and ends in "Nothing to do."
    return !textFieldFolder->text().isEmpty();
}

void BatchWindow::updateRunButton()
{
    buttonRun->setEnabled(canRun());
}

void BatchWindow::onButtonBrowse()
{
    const std::string folder = BatchSupport::chooseFolder();
    // After Cancel the folder chosen earlier stays, and so does the state of Run.
    if (folder.empty())
        return;
    textFieldFolder->setText(QString::fromStdString(folder));
    updateRunButton();
}

std::vector<std::string> BatchWindow::scanFolder(bool& bCancelled)
{
    // The folder and the check box are read at each scan, so changes between runs take effect. No
    // filter is passed: a file whose header reads is listed.
    return BatchSupport::scanFolderStepped(textFieldFolder->text().toStdString(),
                                           checkIncludeSubdirectories->isChecked(), bCancelled);
}

void BatchWindow::runWithSummary(const std::string& verb, const std::string& title, const char* pastVerb,
                                 const std::string& command, const FileWork& work)
{
    // The clock starts before the scan, so the reported time includes it, as well as any wait for
    // an answer during the run. A steady clock is not disturbed when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    bool bCancelled = false;
    const std::vector<std::string> paths = scanFolder(bCancelled);
    // Must come before the test for an empty list, because a cancelled scan returns an empty list
    // too.
    if (bCancelled)
    {
        PlatformAlert::Run(AlertStyle::Warning, title, BatchSupport::scanCancelledText(command, pastVerb));
        return;
    }
    if (paths.empty())
    {
        NSUtilities::showInformationMessage("Nothing to do.");
        return;
    }
    // Made anew for each run, so a "yes to all" does not carry over to the next one.
    BatchSupport::Overwrite overwrite(checkOverwritePrompt->isChecked());
    BatchSupport::Tally tally;
    // work gets the overwrite decision and the tally by reference and fills the tally itself;
    // runFiles only sees its true or false.
    const BatchSupport::RunOutcome outcome = BatchSupport::runFiles(
        paths, verb, textViewProcessedFiles, [&](const std::string& path) { return work(path, overwrite, tally); });
    if (outcome.bCancelled)
    {
        // Files already written stay after Cancel, so the failures and skips up to then are
        // reported as well.
        PlatformAlert::Run(AlertStyle::Warning, title,
                           BatchSupport::cancelledText(command, pastVerb, outcome) + BatchSupport::tallyText(tally));
        return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The count is of files that work answered true for, not of those found: with 10 paths and 3
    // answered false, the summary says 7.
    BatchSupport::showSummary(title, pastVerb, outcome.nDone, seconds, tally);
}

void BatchWindow::onButtonHelp()
{
    HelpBook::Open(m_strHelpAnchor);
}
