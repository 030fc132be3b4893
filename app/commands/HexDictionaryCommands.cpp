#include "HexDictionaryCommands.h"

#include "EditViewCommands.h"
#include "UtilityCommands.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMSeries.h"

#include "dialogs/NSSearchForTags.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/NSDicomFileHEXViewer.h"
#include "ui/editors/NSDicomHeaderHEXViewer.h"
#include "ui/editors/NSEditDictionary.h"
#include "ui/editors/NSFileHexEditor.h"
#include "ui/editors/NSTagDictionary.h"

void RunDictionaryEditor(const std::string& path)
{
    NSEditDictionary editor;
    editor.setPathName(path);
    editor.runModal();
}

namespace
{
// The folder search edits the value it looks for in the element's own editor, over a
// scratch file that holds only that element.
void InstallEditorWindows()
{
    NSSearchForTags::setValueEditor(
        [](CDicomTag& element)
        {
            const unsigned short group = element.GetGroup(), number = element.GetElement();
            CDicomFile scratch;
            if (!scratch.CreateTag(group, number) || scratch.GetTag(group, number) == nullptr)
                return false;
            const CDicomTag before(*scratch.GetTag(group, number));
            if (!EditTag(&scratch, scratch.GetTag(group, number), "", 0))
                return false;
            // A special chooser answers true even when it was cancelled: an element it left as
            // it was is no value to search for.
            const CDicomTag* edited = scratch.GetTag(group, number);
            if (edited == nullptr || CDicomTag::IsEqualTags(edited, &before))
                return false;
            element = *edited;
            return true;
        });
}
} // namespace

void RegisterHexDictionaryCommands(AppDelegate& app)
{
    InstallEditorWindows();
    // The hex editors' Calculator button starts what the Utilities menu starts.
    NSTagHexEditor::SetCalculatorStarter([] { utilitycommands::StartCalculator(); });

    app.addAction("onMenuViewHexadecimalViewer:",
                  [&app](QAction*)
                  {
                      DICOMSeries* series = CommandSupport::activeSeries(app);
                      NSDicomHeaderHEXViewer viewer;
                      viewer.initialize();
                      viewer.setDicomFile(series != nullptr ? series->getActiveDicomFile() : nullptr);
                      viewer.runModal();
                  });
    app.addAction("onMenuUtilitiesDICOMHexViewer:",
                  [](QAction*)
                  {
                      NSDicomFileHEXViewer viewer;
                      viewer.initialize();
                      viewer.runModal();
                  });
    app.addAction("onMenuUtilitiesFileHEXEditor:",
                  [](QAction*)
                  {
                      NSFileHexEditor editor;
                      editor.initialize();
                      editor.runModal();
                  });
    app.addAction("onMenuUtilitiesViewDICOMDictionary:",
                  [](QAction*)
                  {
                      NSTagDictionary browser;
                      browser.setViewMode(true);
                      browser.runModal();
                  });
}
