/*
 * Runs the shared header commands as free functions that keep no state between calls: each works
 * on the data set or element it is given and opens its own dialogs. InsertTag leaves the editing
 * to the caller's editHeld for an element already present and to EditTag for a new one.
 * InsertTemplate loads a second data set, shows it for confirmation and copies its elements one at
 * a time through RecodeText, so that their text arrives in the character set of the target.
 */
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
    // Cancel returns the defaults, so bEntered stays false; that tells it apart from a confirmed
    // dialog whose edit was then cancelled.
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
        // The dialog's VR only fills a gap: a VR the element already has is never replaced.
        if (held->GetVR().IsEmpty())
            held->SetVR(vr);
        // A group length is computed by the writer, never typed.
        if (result.element != 0x0000)
            result.bChanged = editHeld(result.group, result.element);
        return result;
    }
    result.bNew = true;
    bool bUndefined = false;
    // For a sequence the explicitSQSize setting picks the length kind. When it is off, the element
    // starts with length 0xFFFFFFFF, the DICOM mark for an undefined length that a delimiter ends.
    if (vr.CompareNoCase("SQ") == 0)
        bUndefined = !NSDicomHeaderEditor::explicitSQSize();
    CDicomTag tag(result.group, result.element);
    if (bUndefined)
        tag.SetLongSize(0xFFFFFFFFu);
    if (tag.GetVR().IsEmpty())
        tag.SetVR(vr);
    // The local tag only tells EditTag what to edit; on OK an element built from the result goes
    // into the file, and on Cancel bNew is true while bChanged stays false.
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
    // Restored before the answer is looked at, so a cancelled panel puts the folder back too.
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
    // The viewer gets a plain pointer while templateFile keeps ownership; declared first,
    // templateFile outlives the viewer.
    NSDicomHeaderEditor preview;
    preview.setDicomFile(templateFile.get());
    preview.setUseAsViewer(true);
    if (preview.runModal() == PlatformWindowController::CloseCancel)
        return false;
    bool bAdded = false;
    bool bNotRecoded = false;
    // A file with a character set of its own keeps it, and the template's text is recoded into
    // it; a file without one takes the template's.
    const bool bOwnSet = file.GetTag(0x0008, 0x0005) != nullptr;
    // Settled before the loop, because copying the template's (0008,0005) into the file would
    // change the answer midway. Without a set of its own, from equals to and RecodeText passes
    // each element through unchanged.
    const CStringA from = templateFile->GetCodePageString();
    const CStringA to = bOwnSet ? file.GetCodePageString() : from;
    for (unsigned long i = 0; i < templateFile->GetTagCount(); ++i)
        if (!accept || accept(*templateFile->GetTag(i)))
        {
            const CDicomTag* held = templateFile->GetTag(i);
            // Taking over the template's character set here would mislabel the text the file
            // already holds.
            if (bOwnSet && held->GetGroup() == 0x0008 && held->GetElement() == 0x0005)
                continue;
            // RecodeText works in place and can leave a sequence partly recoded when it fails, so
            // it gets a local element that is dropped on failure.
            CDicomTag recoded(*templateFile->GetTag(i));
            if (!RecodeText(recoded, from, to))
            {
                bNotRecoded = true;
                continue;
            }
            file.AddTag(&recoded);
            bAdded = true;
        }
    // One message after the loop, however many elements were left out; the others have been added.
    if (bNotRecoded)
        TellNotRecoded();
    return bAdded;
}

namespace
{
// The VRs whose text depends on the character set of the data set. Others, such as UI or DS, keep
// to the default characters and need no recoding.
bool IsTextVR(const CStringA& vr)
{
    return vr == "SH" || vr == "LO" || vr == "ST" || vr == "LT" || vr == "PN" || vr == "UT" || vr == "UC";
}

// DICOM pads text to an even length, so "GB18030 " and "GB18030" have to compare as the same set.
CStringA Trimmed(CStringA text)
{
    text.Trim();
    return text;
}
} // namespace

bool RecodeText(CDicomTag& tag, const CStringA& from, const CStringA& to)
{
    if (Trimmed(from) == Trimmed(to))
        return true;
    // The character set itself is the target's to keep.
    if (tag.GetGroup() == 0x0008 && tag.GetElement() == 0x0005)
        return true;
    bool bOk = true;
    for (unsigned long i = 0; i < tag.GetSQTagCount(); ++i)
    {
        CDicomTag* item = tag.GetSQTag(i);
        if (item == nullptr)
            continue;
        // An item that names its own character set was not written in from, so decoding its text
        // that way would garble it.
        if (item->GetGroup() == 0xFFFE &&
            item->GetSQTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0005)) != nullptr)
            continue;
        // The call stands before bOk so that it runs for every child, even after an earlier one
        // failed.
        bOk = RecodeText(*item, from, to) && bOk;
    }
    const unsigned char* data = tag.GetData();
    const unsigned int size = tag.GetDataSize();
    // 0xFFFFFFFF means undefined length and is no byte count; using it as a size would read far
    // beyond the data.
    if (!IsTextVR(tag.GetVR()) || data == nullptr || size == 0 || size == 0xFFFFFFFFu)
        return bOk;
    // The copy adds the terminating zero that the element's bytes need not have.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string text = NSDicomString::getString(raw.c_str(), from);
    CStringA encoded;
    if (!NSDicomString::getCString(text, to, encoded))
        return false;
    if (encoded.GetLength() != 0)
        tag.ModifyData(static_cast<unsigned long>(encoded.GetLength()),
                       reinterpret_cast<const unsigned char*>(static_cast<const char*>(encoded)));
    return bOk;
}

void TellNotRecoded()
{
    NSUtilities::showInformationMessage("The text cannot be written in the character set of the file.");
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
