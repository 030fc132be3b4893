/*
 * Lets the user change one element of a DICOM file in a window that suits it, and puts the result
 * back into the file. EditTag() first offers the element to EditSpecialTag(), which picks a window
 * by tag number, and otherwise chooses an editor by VR. The VR editors end in Store(), which is
 * given a new element or an edited copy, so cancelling leaves the file as it was. The hex editor
 * and the frame viewer are called through two replaceable function objects shared by the whole
 * process.
 */
#include "ui/editors/EditTag.h"

#include "dicom/CDicomModality.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/DicomDefinitions.h"
#include "file/CDicomFile.h"
#include "ui/common/NSUtilities.h"
#include "ui/editors/NSFrameHEXViewer.h"
#include "ui/editors/NSPixelModule.h"
#include "ui/editors/NSTagAT.h"
#include "ui/editors/NSTagChoosers.h"
#include "ui/editors/NSTagHexEditor.h"
#include "ui/editors/NSTagImageSize.h"
#include "ui/editors/NSTagNumber.h"
#include "ui/editors/NSTagPN.h"
#include "ui/editors/NSTagSQEditor.h"
#include "ui/editors/NSTagValueEditors.h"

#include <QDialog>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// The DICOM mark for a length that is not given. It must be ruled out before a size is used as a
// byte count.
constexpr unsigned int kUndefinedLength = 0xFFFFFFFFu;
// The most bytes a 16-bit length field can state.
constexpr unsigned int kLargestShortValue = 0xFFFF;

// The element hex editor: the bytes on OK, nothing on Cancel.
std::optional<std::vector<unsigned char>> RunTagHexEditor(const CStringA& description,
                                                          const std::vector<unsigned char>& bytes)
{
    NSTagHexEditor editor;
    editor.initialize();
    editor.setDescription(description);
    editor.setData(bytes.data(), bytes.size());
    // No result differs from an empty vector: the latter is an OK with no bytes left, and
    // EditTag() then stores the element without a value.
    if (editor.runModal() != PlatformWindowController::CloseOK)
        return std::nullopt;
    const std::vector<uint8_t> edited = editor.getData();
    return std::vector<unsigned char>(edited.begin(), edited.end());
}

// The viewer gets the caller's element by address, so that element must live until runModal()
// returns. EditTag() meets this by keeping its empty stand-alone element on the stack across the
// call.
void RunFrameHexViewer(CDicomTag7FE0& pixelData)
{
    NSFrameHEXViewer viewer;
    viewer.initialize();
    viewer.setDicomTag(&pixelData);
    viewer.runModal();
}

// Returns a reference to the one shared function, set to the real editor on first use, so
// SetTagHexEditor() can replace it by assigning through the result.
TagHexEditorFunction& HexEditor()
{
    static TagHexEditorFunction editor = RunTagHexEditor;
    return editor;
}

FrameHexViewerFunction& FrameViewer()
{
    static FrameHexViewerFunction viewer = RunFrameHexViewer;
    return viewer;
}

// The common last step: the new element takes the old one's VR, is normalised and replaces
// the element of that tag (or is inserted in tag order).
bool Store(CDicomFile& file, CDicomTag& tag, const CStringA& vr)
{
    // The VR goes in before ValidateTag(), so the element is normalised under the VR it will be
    // stored with.
    tag.SetVR(vr);
    tag.ValidateTag(nullptr);
    return file.AddTag(&tag);
}

// A new element holding a copy of the bytes (none when empty), with a 16-bit length unless the
// VR needs a 32-bit one.
std::unique_ptr<CDicomTag> BinaryTag(unsigned short g, unsigned short e, const std::vector<unsigned char>& bytes)
{
    // An empty value takes the constructor without data, so no pointer from an empty vector is
    // handed on.
    if (bytes.empty())
        return std::make_unique<CDicomTag>(g, e);
    return std::make_unique<CDicomTag>(g, e, static_cast<unsigned int>(bytes.size()), bytes.data());
}

// Stores one 16-bit number in the machine's byte order. The cast keeps the low 16 bits only, so
// the caller must pass 0 to 65535.
bool StoreUS(CDicomFile& file, unsigned short g, unsigned short e, int value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    CDicomTag tag(g, e, sizeof v, reinterpret_cast<const unsigned char*>(&v));
    tag.ValidateTag(nullptr);
    return file.AddTag(&tag);
}

// Closes a special window the way every one ends.
void Finish(PlatformWindowController& window)
{
    // By now runModal() has returned and any choice has been stored, so the Cancel code undoes
    // nothing.
    window.closeWindow(PlatformWindowController::CloseCancel);
    if (window.isWindowLoaded())
        window.window()->hide();
}

// Meant for coded values that are compared with a table: without the trim, a value padded to even
// length, such as "OPT ", would not match "OPT".
CStringA TrimmedText(const CDicomTag& tag)
{
    CStringA text = tag.DataToCStringFullSize("ISO_IR 100");
    text.Trim();
    return text;
}

// Null means that the VR has no editor in this family, and EditTag() goes on to TextEditor(). PN,
// the numbers and the binary VRs are handled outside both functions.
std::unique_ptr<NSTagValueEditor> PlainEditor(const CStringA& vr)
{
    if (vr == "AE")
        return std::make_unique<NSTagAE>();
    if (vr == "AS")
        return std::make_unique<NSTagAS>();
    if (vr == "CS")
        return std::make_unique<NSTagCS>();
    if (vr == "DA")
        return std::make_unique<NSTagDA>();
    if (vr == "DS")
        return std::make_unique<NSTagDS>();
    if (vr == "DT")
        return std::make_unique<NSTagDT>();
    if (vr == "TM")
        return std::make_unique<NSTagTM>();
    if (vr == "UI")
        return std::make_unique<NSTagUI>();
    if (vr == "IS")
        return std::make_unique<NSTagIS>();
    return nullptr;
}

// Separate from PlainEditor() because these editors share another base class, whose stringValue()
// EditTag() hands to the new element directly.
std::unique_ptr<NSTagTextEditor> TextEditor(const CStringA& vr)
{
    if (vr == "LO")
        return std::make_unique<NSTagLO>();
    if (vr == "LT")
        return std::make_unique<NSTagLT>();
    if (vr == "SH")
        return std::make_unique<NSTagSH>();
    if (vr == "ST")
        return std::make_unique<NSTagST>();
    if (vr == "UC")
        return std::make_unique<NSTagUC>();
    if (vr == "UR")
        return std::make_unique<NSTagUR>();
    if (vr == "UT")
        return std::make_unique<NSTagUT>();
    return nullptr;
}

bool EditTransferSyntax(CDicomFile& file, const CDicomTag& tag, const CStringA& codePage)
{
    NSTagTransferSyntax chooser;
    const CStringA current = TrimmedText(tag);
    // Preselects the row of the present syntax. An empty or unlisted UID leaves the chooser at its
    // own starting selection.
    if (!current.IsEmpty())
        for (int row = 0; row < GetSyntaxTagsCount(); ++row)
            if (current == syntax[row][0])
            {
                chooser.setSelection(row);
                break;
            }
    // Only the rows the file's frames can be written in, as the transfer-syntax change judges them.
    chooser.canWrite = [&file](const char* szUID)
    {
        // The call wants a place for the reason, but the chooser needs only yes or no, so the text
        // is dropped.
        CStringA strReason;
        return file.CanWriteTransferSyntax(CStringA(szUID), strReason);
    };
    // Three things must hold before the file changes: OK was pressed, a row is selected, and that
    // row yields a UID.
    if (chooser.runModal() == PlatformWindowController::CloseOK && chooser.selection() >= 0)
        if (const std::optional<std::string> uid = chooser.getTransferSyntax())
        {
            CDicomTag updated(0x0002, 0x0010, CStringA(uid->c_str()), codePage);
            updated.ValidateTag(nullptr);
            file.AddTag(&updated);
        }
    Finish(chooser);
    // True even after Cancel, so that EditTag() stops here and does not open the general UI editor
    // as well.
    return true;
}

bool EditSex(CDicomFile& file, const CDicomTag& tag)
{
    NSTagSex chooser;
    const unsigned char* data = tag.GetData();
    // Only the first byte counts, so "M" and "M " are read alike. A missing, empty or
    // undefined-length value becomes NUL and selects row 0.
    const char first = data != nullptr && tag.GetDataSize() > 0 && tag.GetDataSize() != kUndefinedLength
                           ? static_cast<char>(data[0])
                           : '\0';
    chooser.setSelection(first == 'M' ? 1 : first == 'F' ? 2 : first == 'O' ? 3 : 0);
    if (chooser.runModal() == PlatformWindowController::CloseOK)
    {
        // The trailing space brings each code to the even length DICOM asks for and matches the
        // length of 2 passed below.
        static const char* const kValues[] = {"", "M ", "F ", "O "};
        const long long choice = chooser.selection();
        // Row 0, or a selection outside 1 to 3, gives the empty string, and the element is then
        // stored without a value.
        const char* value = choice >= 1 && choice <= 3 ? kValues[choice] : "";
        std::unique_ptr<CDicomTag> updated =
            *value != '\0' ? std::make_unique<CDicomTag>(tag.GetGroup(), tag.GetElement(), 2u,
                                                         reinterpret_cast<const unsigned char*>(value))
                           : std::make_unique<CDicomTag>(tag.GetGroup(), tag.GetElement());
        Store(file, *updated, tag.GetVR());
    }
    Finish(chooser);
    return true;
}

bool EditModality(CDicomFile& file, const CDicomTag& tag)
{
    NSTagModality chooser;
    const CStringA current = TrimmedText(tag);
    // An empty Modality is not looked up, so the chooser keeps its own starting selection.
    if (!current.IsEmpty())
        chooser.setSelection(CDicomModality::GetModality(current));
    // The selection is used as an index into the modality table, so both ends of the range are
    // checked first.
    if (chooser.runModal() == PlatformWindowController::CloseOK && chooser.selection() >= 0 &&
        chooser.selection() < CDicomModality::GetModalityCount())
    {
        const CDicomModality::CDicomModalityData& row = CDicomModality::clDicomModalities[chooser.selection()];
        // The Modality only: the SOP class is what the data set is, not a choice of this list.
        CDicomTag updated(tag.GetGroup(), tag.GetElement(), CStringA(row.code), CStringA());
        Store(file, updated, tag.GetVR());
    }
    Finish(chooser);
    return true;
}

bool EditImageSize(CDicomFile& file)
{
    NSTagImageSize dialog;
    // A file that states no sample count still has one sample per pixel; with 0 the pixel size
    // below would come out as 0.
    const int nSamples = std::max<int>(1, file.m_nSamplesPerPixel);
    // The last argument is bytes per pixel: 8 bits with 3 samples give 3.0. Dividing by 8.0 keeps
    // fractions, so 12 bits with 1 sample give 1.5 and not 1.
    dialog.setImageWidth(file.m_nColumns, file.m_nRows, file.m_nBitsAllocated * nSamples / 8.0);
    if (dialog.runModal() == PlatformWindowController::CloseOK)
    {
        // Rows (0028,0010) takes the height and Columns (0028,0011) the width. Both are written on
        // OK whichever of the two elements was opened.
        StoreUS(file, 0x0028, 0x0010, static_cast<int>(dialog.getNewHeight()));
        StoreUS(file, 0x0028, 0x0011, static_cast<int>(dialog.getNewWidth()));
    }
    Finish(dialog);
    return true;
}

// Fills the dialog from the file, keeps a copy of the starting values and, after OK, writes the
// fields that differ from that copy. Planar Configuration has its own rule, since its presence
// depends on the number of samples.
bool EditPixelModule(CDicomFile& file, const CStringA& codePage)
{
    NSPixelModule dialog;
    dialog.nFileBitsAllocated = file.m_nBitsAllocated;
    dialog.nFileBitsStored = file.m_nBitsStored;
    dialog.nFileHighBit = file.m_nHighBit;
    dialog.nFileSamplesPerPixel = std::max<int>(1, file.m_nSamplesPerPixel);
    dialog.nFilePlanarConfiguration = file.m_nPlanarConfiguration;
    dialog.nFilePixelRepresentation = file.m_nPixelRepresentation;
    dialog.strFilePhotometricInterpretation =
        QString::fromLatin1(static_cast<const char*>(file.GetPhotometricInterpretation()));
    const CDicomTag* syntax = file.GetTag(0x0002, 0x0010);
    const std::string uid = syntax != nullptr ? std::string(TrimmedText(*syntax)) : std::string();
    // These are prefix tests, so one string covers a family: the first takes in the UIDs ending in
    // 4.90 and 4.91, the second those ending in 4.201 to 4.203.
    dialog.bJpeg2000 = uid.rfind("1.2.840.10008.1.2.4.9", 0) == 0 || uid.rfind("1.2.840.10008.1.2.4.20", 0) == 0;
    // The dialog's fields serve for both input and output, so the copy has to be taken before
    // runModal() changes them.
    const struct
    {
        int32_t nFileSamplesPerPixel, nFilePlanarConfiguration, nFileBitsAllocated, nFileBitsStored, nFileHighBit,
            nFilePixelRepresentation;
        QString strFilePhotometricInterpretation;
    } before = {dialog.nFileSamplesPerPixel,
                dialog.nFilePlanarConfiguration,
                dialog.nFileBitsAllocated,
                dialog.nFileBitsStored,
                dialog.nFileHighBit,
                dialog.nFilePixelRepresentation,
                dialog.strFilePhotometricInterpretation};
    if (dialog.runModal() == PlatformWindowController::CloseOK)
    {
        // Only what the user changed is written: an unchanged OK leaves the module as it is.
        auto storeIfChanged = [&file](unsigned short e, int32_t value, int32_t old)
        {
            if (value != old)
                StoreUS(file, 0x0028, e, value);
        };
        storeIfChanged(0x0002, dialog.nFileSamplesPerPixel, before.nFileSamplesPerPixel);
        // A change in one field is enough. In a one-sample image, altering only Bits Stored from
        // 16 to 12 therefore also removes a Planar Configuration left in the file. Going from one
        // sample to three writes it even if its number stayed the same, provided that the file has
        // none yet.
        const bool bChanged =
            dialog.nFileSamplesPerPixel != before.nFileSamplesPerPixel ||
            dialog.nFilePlanarConfiguration != before.nFilePlanarConfiguration ||
            dialog.nFileBitsAllocated != before.nFileBitsAllocated ||
            dialog.nFileBitsStored != before.nFileBitsStored || dialog.nFileHighBit != before.nFileHighBit ||
            dialog.nFilePixelRepresentation != before.nFilePixelRepresentation ||
            dialog.strFilePhotometricInterpretation.trimmed() != before.strFilePhotometricInterpretation.trimmed();
        // A module rewritten for one sample has no Planar Configuration.
        if (dialog.nFileSamplesPerPixel < 2 && bChanged)
            file.RemoveTag(0x0028, 0x0006);
        else if (dialog.nFilePlanarConfiguration != before.nFilePlanarConfiguration ||
                 (dialog.nFileSamplesPerPixel != before.nFileSamplesPerPixel && file.GetTag(0x0028, 0x0006) == nullptr))
            file.SetPlanarConfiguration(static_cast<unsigned short>(dialog.nFilePlanarConfiguration));
        // Compared without surrounding spaces, so padding in the file's value does not count as a
        // change.
        if (dialog.strFilePhotometricInterpretation.trimmed() != before.strFilePhotometricInterpretation.trimmed())
        {
            CDicomTag pi(0x0028, 0x0004,
                         CStringA(dialog.strFilePhotometricInterpretation.trimmed().toLatin1().constData()), codePage);
            pi.ValidateTag(nullptr);
            file.AddTag(&pi);
        }
        storeIfChanged(0x0100, dialog.nFileBitsAllocated, before.nFileBitsAllocated);
        storeIfChanged(0x0101, dialog.nFileBitsStored, before.nFileBitsStored);
        storeIfChanged(0x0102, dialog.nFileHighBit, before.nFileHighBit);
        storeIfChanged(0x0103, dialog.nFilePixelRepresentation, before.nFilePixelRepresentation);
    }
    Finish(dialog);
    return true;
}

std::vector<unsigned char> ValueBytes(const CDicomTag& tag)
{
    const unsigned char* data = tag.GetData();
    const unsigned int size = tag.GetDataSize();
    // With an undefined length, data + size would point far beyond the bytes held, so such an
    // element counts as having no bytes.
    if (data == nullptr || size == 0 || size == kUndefinedLength)
        return {};
    return std::vector<unsigned char>(data, data + size);
}

// Tells the user as well as the caller, which then gives up without storing. 65535 bytes still
// pass; 65536 do not.
bool TooLong(size_t nBytes)
{
    if (nBytes <= kLargestShortValue)
        return false;
    NSUtilities::showInformationMessage("The value is too long for this element.");
    return true;
}
} // namespace

void SetTagHexEditor(TagHexEditorFunction editor)
{
    // An empty function brings the built-in editor back, so the shared object can be called
    // without a check.
    HexEditor() = editor ? std::move(editor) : TagHexEditorFunction(RunTagHexEditor);
}

void SetFrameHexViewer(FrameHexViewerFunction viewer)
{
    // As with the hex editor, an empty function restores the built-in viewer.
    FrameViewer() = viewer ? std::move(viewer) : FrameHexViewerFunction(RunFrameHexViewer);
}

std::optional<std::vector<unsigned char>> PackNumberValues(const CStringA& vr, const std::vector<std::string>& values)
{
    size_t nWidth = 0;
    if (vr == "SS" || vr == "US")
        nWidth = 2;
    else if (vr == "SL" || vr == "UL" || vr == "FL" || vr == "OF")
        nWidth = 4;
    else if (vr == "FD")
        nWidth = 8;
    // Width 0 means a VR that is not packed here. The size limit lets 32767 US values through
    // (65534 bytes) and refuses 32768 (65536 bytes).
    if (nWidth == 0 || values.size() * nWidth > kLargestShortValue)
        return std::nullopt;
    std::vector<unsigned char> bytes(values.size() * nWidth);
    for (size_t i = 0; i < values.size(); ++i)
    {
        // Numbers are read in the C locale whatever the user's locale.
        const QString text = QString::fromStdString(values[i]).trimmed();
        // The values lie back to back: the third US value starts at byte 4. memcpy is used because
        // a byte buffer promises no alignment for wider types.
        unsigned char* at = bytes.data() + i * nWidth;
        if (vr == "FL" || vr == "OF")
        {
            const float v = text.toFloat();
            std::memcpy(at, &v, sizeof v);
        }
        else if (vr == "FD")
        {
            const double v = text.toDouble();
            std::memcpy(at, &v, sizeof v);
        }
        else
        {
            // Signed and unsigned VRs share this path, because the cast keeps the low bits: "-1"
            // for SS is stored as FF FF and reads back as -1. Text that Qt cannot read as a whole
            // number yields 0.
            const long long n = text.toLongLong();
            if (nWidth == 2)
            {
                const uint16_t v = static_cast<uint16_t>(n);
                std::memcpy(at, &v, sizeof v);
            }
            else
            {
                const uint32_t v = static_cast<uint32_t>(n);
                std::memcpy(at, &v, sizeof v);
            }
        }
    }
    return bytes;
}

// True means that a special window was shown, even if it was cancelled; false means that the tag
// has none and the editor for its VR should be used.
bool EditSpecialTag(CDicomFile* pFile, CDicomTag* pTag, CStringA strCodePage)
{
    if (pFile == nullptr || pTag == nullptr)
        return false;
    const unsigned short g = pTag->GetGroup();
    const unsigned short e = pTag->GetElement();
    if (g == 0x0002 && e == 0x0010)
        return EditTransferSyntax(*pFile, *pTag, strCodePage);
    if (g == 0x0010 && e == 0x0040)
        return EditSex(*pFile, *pTag);
    if (g == 0x0008 && e == 0x0060)
        return EditModality(*pFile, *pTag);
    if (g == 0x0028 && (e == 0x0010 || e == 0x0011))
        return EditImageSize(*pFile);
    // These elements describe the pixel format together, so opening one of them shows the dialog
    // for the whole group.
    if (g == 0x0028 && (e == 0x0002 || e == 0x0004 || e == 0x0006 || (e >= 0x0100 && e <= 0x0103)))
        return EditPixelModule(*pFile, strCodePage);
    return false;
}

// Judges by tag number only, not by the object's class. A plain CDicomTag with this number counts
// too, which is why EditTag() still needs its dynamic_cast.
bool IsPixelDataElement(const CDicomTag& tag)
{
    return tag.GetGroup() == 0x7FE0 && tag.GetElement() == 0x0010;
}

// Apart from the special windows and group lengths, true means that the element was stored;
// Cancel, an unchanged value or a VR without an editor gives false.
bool EditTag(CDicomFile* pFile, CDicomTag* pTag, CStringA strCodePage, uint8_t nSkipSpecial)
{
    if (pTag == nullptr || pFile == nullptr)
        return false;
    // A non-zero nSkipSpecial goes straight to the editor for the VR, even for tags that have a
    // window of their own.
    if (nSkipSpecial == 0 && EditSpecialTag(pFile, pTag, strCodePage))
        return true;
    const unsigned short g = pTag->GetGroup();
    const unsigned short e = pTag->GetElement();
    // Element 0000 is the group length, which is not edited by hand: it is added if the group has
    // none, and an existing one is left alone.
    if (e == 0x0000)
    {
        if (pFile->GetTag(g, 0x0000) == nullptr)
            pFile->AddTag(pTag);
        return true;
    }
    const CStringA strOwn = pFile->GetCodePageString();
    // The file's own character set takes precedence over the caller's, so text is decoded and
    // encoded as the file declares. The special windows above still received the caller's value.
    if (!strOwn.IsEmpty())
        strCodePage = strOwn;

    const CStringA vr = pTag->GetVR();
    const CStringA description = pTag->GetDescription();
    const bool bUndefined = pTag->GetDataSize() == kUndefinedLength;

    if (IsPixelDataElement(*pTag))
    {
        // The viewer only reads: it shows the element's own frames. An element inserted by hand
        // is a plain element, and the viewer gets one without frames.
        if (auto* pixel = dynamic_cast<CDicomTag7FE0*>(pTag))
        {
            FrameViewer()(*pixel);
            return false;
        }
        CDicomTag7FE0 empty(g, e);
        FrameViewer()(empty);
        return false;
    }
    // Besides SQ itself, an undefined length marks a sequence in two cases: under UN, and in an
    // implicit VR file, where the VR is not written with the element.
    if (vr == "SQ" || (vr == "UN" && bUndefined) || (bUndefined && pFile->IsImplicitVR()))
    {
        // The editor works on a copy, so a cancelled run leaves the element in the file untouched.
        auto copy = std::make_unique<CDicomTag>(*pTag);
        NSTagSQEditor editor;
        editor.setDicomTag(copy.get(), pFile, strCodePage);
        const int code = editor.runModal();
        if (code == 0)
            return false;
        return Store(*pFile, *copy, vr);
    }
    if (vr == "OB" || vr == "OW" || vr == "UN" || vr.IsEmpty())
    {
        // An element without usable bytes opens the editor empty. An empty VR is edited as raw
        // bytes too, and Store() puts the same empty VR back.
        const std::optional<std::vector<unsigned char>> bytes = HexEditor()(description, ValueBytes(*pTag));
        if (!bytes)
            return false;
        CDicomTag updated(g, e);
        // These values always carry a 32-bit length; the element takes the malloc'ed block.
        if (!bytes->empty())
        {
            auto* buffer = static_cast<unsigned char*>(std::malloc(bytes->size()));
            if (buffer == nullptr)
                return false;
            std::memcpy(buffer, bytes->data(), bytes->size());
            updated.SetData(0, static_cast<unsigned int>(bytes->size()), buffer);
        }
        return Store(*pFile, updated, vr);
    }
    if (vr == "AT")
    {
        NSTagAT editor;
        editor.setDICOMTag(pTag);
        if (editor.runModal() != PlatformWindowController::CloseOK)
            return false;
        // The editor shows the first value: an unchanged one leaves the element as it is, a
        // new one replaces the first value only.
        const uint16_t value[2] = {editor.valueGroup(), editor.valueElement()};
        // Group first, then element, each in the machine's byte order: (0010,0020) becomes 10 00
        // 20 00 on a little-endian machine.
        std::vector<unsigned char> bytes(reinterpret_cast<const unsigned char*>(value),
                                         reinterpret_cast<const unsigned char*>(value) + sizeof value);
        const unsigned char* held = pTag->GetData();
        const uint64_t nHeld = held != nullptr && !bUndefined ? pTag->GetDataSize() : 0;
        // At least four bytes must be held before they are compared, or memcmp would read past a
        // short value.
        if (nHeld >= sizeof value && std::memcmp(held, value, sizeof value) == 0)
            return false;
        // Keeps the values after the first: with three tags in 12 bytes, the four new bytes are
        // followed by the eight old ones.
        if (nHeld > sizeof value)
            bytes.insert(bytes.end(), held + sizeof value, held + nHeld);
        CDicomTag updated(g, e, static_cast<unsigned int>(bytes.size()), bytes.data());
        return Store(*pFile, updated, vr);
    }
    if (vr == "FD" || vr == "FL" || vr == "SL" || vr == "UL" || vr == "SS" || vr == "US" || vr == "OF")
    {
        NSTagNumber editor;
        editor.setDICOMTag(pTag);
        // An OK with an empty list is treated like Cancel, so this editor cannot empty an element.
        if (editor.runModal() != PlatformWindowController::CloseOK || editor.getValues().isEmpty())
            return false;
        std::vector<std::string> values;
        for (const QString& text : editor.getValues())
            values.push_back(text.toStdString());
        // Checked before packing so that the user gets a message; PackNumberValues() would refuse
        // the same size silently. For FD, 8191 values (65528 bytes) fit and 8192 do not.
        if (TooLong(values.size() * (vr == "FD" ? 8 : vr == "SS" || vr == "US" ? 2 : 4)))
            return false;
        const std::optional<std::vector<unsigned char>> bytes = PackNumberValues(vr, values);
        if (!bytes)
            return false;
        std::unique_ptr<CDicomTag> updated = BinaryTag(g, e, *bytes);
        return Store(*pFile, *updated, vr);
    }
    if (std::unique_ptr<NSTagValueEditor> editor = PlainEditor(vr))
    {
        editor->setStringValue(pTag->DataToCStringFullSize(strCodePage), strCodePage, description);
        if (editor->runModal() != PlatformWindowController::CloseOK)
            return false;
        const std::string text = editor->stringValue();
        // IS goes in as raw bytes, so its length is checked here; the other VRs of this family
        // pass through the text constructor with the code page.
        if (vr == "IS")
        {
            // The digits as typed, without conversion.
            if (TooLong(text.size()))
                return false;
            std::unique_ptr<CDicomTag> updated = BinaryTag(g, e, std::vector<unsigned char>(text.begin(), text.end()));
            return Store(*pFile, *updated, vr);
        }
        CDicomTag updated(g, e, CStringA(text.c_str()), strCodePage);
        return Store(*pFile, updated, vr);
    }
    if (std::unique_ptr<NSTagTextEditor> editor = TextEditor(vr))
    {
        editor->setStringValue(pTag->DataToCStringFullSize(strCodePage), strCodePage, description);
        if (editor->runModal() != PlatformWindowController::CloseOK)
            return false;
        CDicomTag updated(g, e, editor->stringValue(), strCodePage);
        return Store(*pFile, updated, vr);
    }
    if (vr == "PN")
    {
        const CStringA value = pTag->DataToCStringFullSize(strCodePage);
        CStringA result;
        // "=" separates the alphabetic, ideographic and phonetic forms of a name. "Doe^John" opens
        // the editor with separate parts, while an empty name or one containing "=" is edited as a
        // single text.
        if (!value.IsEmpty() && std::strchr(value, '=') == nullptr)
        {
            NSTagPN editor;
            editor.setTag(pTag, strCodePage);
            // An OK without a change stores nothing, so the name is not rebuilt from its parts
            // needlessly.
            if (editor.runModal() != PlatformWindowController::CloseOK || !editor.isChanged())
                return false;
            result = editor.stringValue();
        }
        else
        {
            NSTagPNSmall editor;
            editor.setStringValue(value, strCodePage, description);
            if (editor.runModal() != PlatformWindowController::CloseOK)
                return false;
            result = editor.stringValue();
        }
        CDicomTag updated(g, e, result, strCodePage);
        return Store(*pFile, updated, vr);
    }
    // Reached for a VR that none of the branches above knows; the file stays as it is.
    return false;
}
