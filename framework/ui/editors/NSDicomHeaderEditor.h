#pragma once

// The header editor of one file: its top-level elements in the editable table, with Edit,
// Delete, Insert, Copy, Paste, Insert Template, the UID generator and Export. Every command
// works on a private working copy (without pixel data); OK after a change brings the caller's
// object into line with it, Cancel leaves the object as it was. It never writes a file.

#include "ui/editors/NSDataSetEditorWindow.h"

#include <memory>

class CDicomFile;
class QTabBar;

class NSDicomHeaderEditor : public NSDataSetEditorWindow
{
public:
    NSDicomHeaderEditor();
    ~NSDicomHeaderEditor() override;

    void setDicomFile(CDicomFile* file);
    void setUseAsViewer(bool viewer) { useAsViewer = viewer; }
    // Asks for the length kind of a new sequence: true for explicit lengths.
    static bool explicitSQSize();
    // The working copy the window edits (owned by the window); null before a file is set.
    CDicomFile* workingCopy() const { return pFile.get(); }
    CDicomFile* editedFile() const override { return pFile.get(); }

    void enableButtons() override;
    void onButtonEditTag() override;
    void onButtonDeleteTag() override;
    void onButtonInsertTag() override;
    void onButtonPasteTag() override;
    void onButtonHelp();
    void onButtonOK() override;

    // OK answers 1 only after a change or for a preview; nothing sets it but a caller.
    bool bCheckIfChanged = false;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    void editTag(unsigned short group, unsigned short element);

    std::unique_ptr<CDicomFile> pFile;
    CDicomFile* pFileOriginal = nullptr;
    bool useAsViewer = false;
};
