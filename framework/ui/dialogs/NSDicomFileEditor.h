#pragma once

// The stand-alone editor of one DICOM file: the person picks a file (a combo box keeps every
// path opened here), edits a working copy of its data set and saves the result under a name
// of their choice. The file on disk changes only through Save.

#include "ui/dialogs/NSFileEditorWindow.h"

#include <memory>
#include <string>
#include <vector>

class QComboBox;

class NSDicomFileEditor : public NSFileEditorWindow
{
public:
    NSDicomFileEditor();
    ~NSDicomFileEditor() override;

    // Takes the file (may be null) as the loaded file and builds the working copy from it.
    void setDicomFile(CDicomFile* file);
    // Reads the file and makes it the edited one; false (and a warning) when it does not read.
    bool openFile(const std::string& path);
    // Asks for a destination and writes the loaded file there.
    void saveFile();

    // The working copy and the loaded file, both owned by the window; null before a file is set.
    CDicomFile* editedFile() const override { return pFile.get(); }
    CDicomFile* loadedFile() const { return pFileOriginal.get(); }
    const std::vector<std::string>& recent() const { return recentFiles; }

    void OnButtonSelectFile();
    void onComboFileSelectionChanged();
    void onButtonSave() override;

    QComboBox* comboRecentFiles = nullptr;

protected:
    void buildFileRow(QDialog& window, QVBoxLayout& layout) override;
    bool savesTransferSyntax() const override { return true; }
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    std::vector<std::string> recentFiles;
    std::unique_ptr<CDicomFile> pFile;
    std::unique_ptr<CDicomFile> pFileOriginal;
};
