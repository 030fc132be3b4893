#include "ui/dialogs/NSDICOMDIRFileEditor.h"

#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/common/NSPopUpHUD.h"
#include "ui/common/NSUtilities.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

NSDICOMDIRFileEditor::NSDICOMDIRFileEditor()
    : NSFileEditorWindow("NSDICOMDIRFileEditor", {"DICOMDIR File Editor", "utilities_dicomdir_editor",
                                                  "Do you wish to save the modified file?", false})
{
}

void NSDICOMDIRFileEditor::setDicomDirFile(CDicomFile* file, const std::string& path)
{
    pFile = file;
    strPathFile = path;
    enableButtons();
}

void NSDICOMDIRFileEditor::windowDidLoad()
{
    setCloseCode(CloseCancel);
    isEdited = false;
    attachTable(false);
}

void NSDICOMDIRFileEditor::windowWillClose()
{
    NSFileEditorWindow::windowWillClose();
    // The data set stays the caller's, with every change made here.
    detachTable();
}

void NSDICOMDIRFileEditor::onButtonSave()
{
    if (pFile == nullptr || strPathFile.empty())
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target(strPathFile);
    const fs::path backup(strPathFile + ".old");
    if (fs::is_regular_file(target, error))
    {
        fs::remove_all(backup, error);
        fs::copy_file(target, backup, error);
    }
    // The file is encoded in memory first and then written beside the old one and renamed over
    // it, so a write that fails half way leaves the DICOMDIR as it was.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* fp = open_memstream(&buffer, &size);
    if (fp == nullptr)
    {
        NSUtilities::showWarningMessage("The DICOMDIR file could not be created.");
        return;
    }
    // The toolkit's file writer: the meta group as a file has it, and the record offsets worked
    // out from what is written after this edit.
    pFile->SetPreable(true);
    bool bOk = pFile->CDicomHeader::WriteFile(fp);
    bOk = fclose(fp) == 0 && bOk;
    if (!bOk)
    {
        free(buffer);
        NSUtilities::showWarningMessage("The DICOMDIR file could not be saved.");
        return;
    }
    const bool bWritten = WriteBinaryFile(CStringA(strPathFile.c_str()), buffer, static_cast<unsigned long>(size));
    free(buffer);
    if (!bWritten)
    {
        NSUtilities::showWarningMessage("The DICOMDIR file could not be created.");
        return;
    }
    isEdited = false;
    enableButtons();
    NSPopUpHUD::showWithDelay(2, "The DICOMDIR file was saved successfully", 1.0);
}
