#include "ui/editors/ElementCommands.h"

#include "PlatformPanels.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "ui/common/NSUtilities.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/NSDicomHeaderEditor.h"
#include "ui/editors/NSInsertTag.h"
#include "ui/editors/NSUIDGenerator.h"

#include <memory>
#include <optional>
#include <string>

namespace ElementCommands
{
Insertion InsertTag(CDicomFile& file, uint8_t keyState,
                    const std::function<bool(unsigned short, unsigned short)>& editHeld)
{
    Insertion result;
    NSInsertTag dialog;
    if (dialog.runModal() == PlatformWindowController::CloseCancel)
        return result;
    result.group = dialog.group();
    result.element = dialog.element();
    const CStringA vr(dialog.vr().toLatin1().constData());
    if (result.group == 0 && result.element == 0)
        return result;
    result.bEntered = true;
    if (CDicomTag* held = file.GetTag(result.group, result.element))
    {
        if (held->GetVR().IsEmpty())
            held->SetVR(vr);
        // A group length is computed by the writer, never typed.
        if (result.element != 0x0000)
            result.bChanged = editHeld(result.group, result.element);
        return result;
    }
    result.bNew = true;
    bool bUndefined = false;
    if (vr.CompareNoCase("SQ") == 0)
        bUndefined = !NSDicomHeaderEditor::explicitSQSize();
    CDicomTag tag(result.group, result.element);
    if (bUndefined)
        tag.SetLongSize(0xFFFFFFFFu);
    if (tag.GetVR().IsEmpty())
        tag.SetVR(vr);
    result.bChanged = EditTag(&file, &tag, file.GetCodePageString(), keyState);
    return result;
}

bool InsertTemplate(CDicomFile& file, const std::function<bool(const CDicomTag&)>& accept)
{
    const std::optional<std::string> saved = NSUtilities::getWorkingDirectory();
    PanelRequest request;
    request.kind = PanelKind::Open;
    request.directory = NSUtilities::getTemplateFolder();
    request.allowedTypes = {"mdt"};
    const PanelResult answer = PlatformPanels::Run(request);
    if (saved)
        NSUtilities::setWorkingDirectory(*saved);
    if (!answer.ok || answer.Path().empty())
        return false;
    auto templateFile = std::make_unique<CDicomFile>();
    if (!templateFile->ReadTemplate(CStringA(answer.Path().c_str())))
    {
        NSUtilities::showInformationMessage("The file is not a valid template.");
        return false;
    }
    NSDicomHeaderEditor preview;
    preview.setDicomFile(templateFile.get());
    preview.setUseAsViewer(true);
    if (preview.runModal() == PlatformWindowController::CloseCancel)
        return false;
    bool bAdded = false;
    for (unsigned long i = 0; i < templateFile->GetTagCount(); ++i)
        if (!accept || accept(*templateFile->GetTag(i)))
        {
            file.AddTag(templateFile->GetTag(i));
            bAdded = true;
        }
    return bAdded;
}

void ExportToTextFile(CDicomFile& file)
{
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = std::string(static_cast<const char*>(file.GetFileTitle())) + ".txt";
    request.allowedTypes = {"txt"};
    const PanelResult answer = PlatformPanels::Run(request);
    if (answer.ok && !answer.Path().empty())
        NSDicomString::saveAsText(&file, answer.Path());
}

void RunUIDGenerator()
{
    NSUIDGenerator generator;
    generator.runModal();
}
} // namespace ElementCommands
