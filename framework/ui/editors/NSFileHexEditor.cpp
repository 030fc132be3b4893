/*
 * Shows the bytes of a file, chosen in a panel or in the combo of remembered paths, in the hex
 * pane inherited from NSTagHexEditor. Both ways lead to openFile, which hands the path to hexView
 * and refreshes the rest of the window only on success. A path from the panel is remembered after
 * it has opened, so an unreadable file does not enter the list. The list is kept in UserDefaults,
 * and recentFiles and the combo are filled from it when the window loads.
 */
#include "ui/editors/NSFileHexEditor.h"

#include "PlatformPanels.h"
#include "UserDefaults.h"
#include "ui/common/NSUtilities.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace HexEditorRecentFiles
{
namespace
{
constexpr const char* kKey = "File HEX Editor Files";
}

// A key that was never written gives an empty list.
std::vector<std::string> Load()
{
    return UserDefaults::GetStringArray(kKey).value_or(std::vector<std::string>{});
}

std::vector<std::string> Add(const std::string& path)
{
    std::vector<std::string> files = Load();
    // Paths are compared as exact text, so two spellings of one file make two entries. The
    // defaults are written only when the list has grown.
    if (std::find(files.begin(), files.end(), path) == files.end())
    {
        files.push_back(path);
        UserDefaults::SetStringArray(kKey, files);
    }
    return files;
}
} // namespace HexEditorRecentFiles

NSFileHexEditor::NSFileHexEditor() : NSTagHexEditor("NSFileHexEditor", "utilities_file_hex_editor") {}

void NSFileHexEditor::buildTop(QDialog& window, QBoxLayout& layout)
{
    window.setWindowTitle("File HEX Editor");
    auto* row = new QHBoxLayout;
    comboRecentFiles = new QComboBox(&window);
    comboRecentFiles->setEditable(false);
    comboRecentFiles->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* select = new QPushButton("Select File...", &window);
    select->setAutoDefault(false);
    row->addWidget(comboRecentFiles, 1);
    row->addWidget(select);
    layout.addLayout(row);
    QObject::connect(select, &QPushButton::clicked, [this] { OnButtonSelectFile(); });
    // activated comes from the user's choice alone, and also when the current entry is picked
    // again, which reads the file anew.
    QObject::connect(comboRecentFiles, &QComboBox::activated, [this] { onComboFileSelectionChanged(); });
}

void NSFileHexEditor::windowDidLoad()
{
    NSTagHexEditor::windowDidLoad();
    recentFiles = HexEditorRecentFiles::Load();
    const QSignalBlocker block(comboRecentFiles);
    for (const std::string& path : recentFiles)
        comboRecentFiles->addItem(QString::fromStdString(path));
    // A combo box selects its first item when it is filled, so the choice is taken back until a
    // file is opened.
    comboRecentFiles->setCurrentIndex(-1);
}

bool NSFileHexEditor::openFile(const std::string& path)
{
    // Called before hexView is dereferenced; keep this order.
    window();
    if (!hexView->setEditorFile(path))
        return false;
    refreshAll();
    return true;
}

void NSFileHexEditor::OnButtonSelectFile()
{
    PanelRequest request;
    request.kind = PanelKind::Open;
    const PanelResult result = PlatformPanels::Run(request);
    if (result.ok && !result.Path().empty())
    {
        const std::string path = result.Path();
        if (openFile(path))
        {
            if (std::find(recentFiles.begin(), recentFiles.end(), path) == recentFiles.end())
            {
                recentFiles = HexEditorRecentFiles::Add(path);
                comboRecentFiles->addItem(QString::fromStdString(path));
            }
            const QSignalBlocker block(comboRecentFiles);
            comboRecentFiles->setCurrentIndex(comboRecentFiles->findText(QString::fromStdString(path)));
        }
        else
            NSUtilities::showWarningMessage("The file could not be read!");
    }
    bringToFront();
}

void NSFileHexEditor::onComboFileSelectionChanged()
{
    // The text is empty while no entry is chosen, and nothing is opened then.
    const std::string path = comboRecentFiles->currentText().toStdString();
    if (path.empty())
        return;
    if (!openFile(path))
        NSUtilities::showWarningMessage("The file could not be read!");
}
