#pragma once

// Edits, in one pass, the header elements that every file of one DICOMDIR series holds with
// the same value (the common header), and writes the changes into each file of the series.
// The person picks the DICOMDIR and the series inside the window.

#include "ui/dialogs/NSFileEditorWindow.h"

#include "core/CStringA.h"

#include <functional>
#include <memory>
#include <vector>

class CDicomDir;
class CDicomDirSeries;
class QLineEdit;

class NSDicomMultiFileEditor : public NSFileEditorWindow
{
public:
    // Picks a series of a file-set model (the series picker over a DICOMDIR); null when the
    // person cancels. Installed by whoever provides that picker.
    using SeriesChooser = std::function<CDicomDirSeries*(CDicomDir& dir)>;
    static void SetSeriesChooser(SeriesChooser chooser);

    NSDicomMultiFileEditor();
    ~NSDicomMultiFileEditor() override;

    // As the single-file editor: takes the file as the common header; no pixel data is copied.
    void setDicomFile(CDicomFile* file);
    // Writes the working copy's differences into every file of the loaded series.
    void saveFiles();

    // The working copy and the common header, both owned by the window; null before a file is set.
    CDicomFile* editedFile() const override { return pFile.get(); }
    CDicomFile* commonHeader() const { return pFileOriginal.get(); }
    const std::vector<CStringA>& paths() const { return vPathFile; }

    void OnButtonSelectFile();
    void onButtonSave() override { saveFiles(); }

    // The elements of the first file, pixel data aside, that every other file holds equal.
    static std::unique_ptr<CDicomFile> CommonHeader(const std::vector<std::unique_ptr<CDicomFile>>& files);

    QLineEdit* textFieldFile = nullptr;

protected:
    void buildFileRow(QDialog& window, QVBoxLayout& layout) override;
    bool savesTransferSyntax() const override { return true; }
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    // Reads the headers of the series' files; false (with the message shown) when none reads.
    bool loadSeries(CDicomDirSeries& series);

    std::unique_ptr<CDicomFile> pFile;
    std::unique_ptr<CDicomFile> pFileOriginal;
    std::vector<CStringA> vPathFile;
};
