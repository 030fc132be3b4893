#pragma once

// The element hex editor over any file: the user picks a file on disk or one of the recently
// opened ones. The file is read through a window over it, so a large file opens at once; its
// bytes can be overwritten, extended with zeros and shortened, and reach a file only through
// Export To File (written aside and renamed over the target). OK and Cancel write nothing.

#include "ui/editors/NSTagHexEditor.h"

#include <string>
#include <vector>

class QComboBox;

// The paths of "File HEX Editor Files", shared by the file hex editor and the DICOM file hex
// viewer: in the order first opened, each once.
namespace HexEditorRecentFiles
{
std::vector<std::string> Load();
// Appends the path when it is not in the list yet; answers the list.
std::vector<std::string> Add(const std::string& path);
} // namespace HexEditorRecentFiles

class NSFileHexEditor : public NSTagHexEditor
{
public:
    NSFileHexEditor();

    // Shows the file's content; false (nothing changes) when it cannot be read.
    bool openFile(const std::string& path);
    void OnButtonSelectFile();
    void onComboFileSelectionChanged();

    std::vector<std::string> recentFiles;
    QComboBox* comboRecentFiles = nullptr;

protected:
    void buildTop(QDialog& window, QBoxLayout& layout) override;
    void windowDidLoad() override;
};
