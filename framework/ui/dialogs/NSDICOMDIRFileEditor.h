#pragma once

// Edits the data set of a DICOMDIR file in place (the caller's object, no working copy) and
// writes it back over the DICOMDIR, keeping the previous file beside it as "<name>.old". The
// referenced files of the file set are neither read nor changed.

#include "ui/dialogs/NSFileEditorWindow.h"

#include <string>

class NSDICOMDIRFileEditor : public NSFileEditorWindow
{
public:
    NSDICOMDIRFileEditor();

    // The DICOMDIR's data set (borrowed, changed in place) and its path; before the window loads.
    void setDicomDirFile(CDicomFile* file, const std::string& path);

    // The data set given to setDicomDirFile, still owned by its caller.
    CDicomFile* editedFile() const override { return pFile; }
    void onButtonSave() override;

protected:
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    CDicomFile* pFile = nullptr;
    std::string strPathFile;
};
