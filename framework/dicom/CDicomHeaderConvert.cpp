// Encoding conversions: VR mode, byte order, Part 10 with its meta group, NEMA 2, and
// the editor rules.
#include "dicom/CDicomHeader.h"

#include "dicom/CDicom.h"
#include "dicom/CDicomTag.h"

#include <cstdlib>
#include <cstring>

namespace
{

// The command group (0000) and the meta group (0002) are never part of a file's data set;
// every other group, the reserved odd groups 0001 to 0007 included, is kept as read.
bool IsMetaOrCommandGroup(unsigned short nGroup)
{
    return nGroup == 0x0000 || nGroup == 0x0002;
}

} // namespace

namespace
{

// The implementation class UID of this toolkit, under its own root.
const char kImplementationClassUID[] = "1.2.826.0.1.3680043.10.1207.3.0";

// These are the VRs whose length takes 32 bits even in explicit VR, so their size stays in the
// long field whichever way ConvertLengths converts.
bool IsLong(CDicomTag* lpTag)
{
    return CDicomTag::IsTagWithLongSizeData(lpTag->GetVR());
}

} // namespace

// Moves each element's length to the field its encoding writes: explicit VR has a 16-bit length
// for the short VRs, implicit VR a 32-bit one. Only lengths move here; m_bExplicitVRFile is the
// caller's to set, as ConvertToNema2 does before it calls in.
void CDicomHeader::ConvertLengths(std::vector<CDicomTag*>& list, bool bExplicit)
{
    for (CDicomTag* lpTag : list)
    {
        if (lpTag == nullptr)
            continue;
        if (!IsLong(lpTag))
        {
            bool bItem = lpTag->GetGroup() == 0xFFFE || lpTag->GetElement() == 0xE000;
            unsigned int n32 = lpTag->GetLongSize();
            unsigned short n16 = lpTag->GetShortSize();
            if (bExplicit)
            {
                // A length moves only when it fits and the short field is free. For example, n32 =
                // 300 and n16 = 0 become a short size of 300 and a long size of 0, while 70000
                // exceeds 0xFFFF and stays long. 0xFFFFFFFF marks an undefined length and is not a
                // byte count, so it is left as it is.
                if (!bItem && n32 != 0 && n32 != 0xFFFFFFFF && n16 == 0 && n32 <= 0xFFFF)
                {
                    lpTag->SetShortSize(static_cast<unsigned short>(n32));
                    lpTag->SetLongSize(0);
                }
            }
            else if (lpTag->GetGroup() == 0x0002 && m_bHasPreable)
            {
                // The meta group of a Part 10 file is explicit VR whatever the data set uses, so
                // its lengths go to the short field even on the way to implicit VR.
                if (n16 == 0 && n32 != 0 && n32 != 0xFFFFFFFF && n32 <= 0xFFFF)
                {
                    lpTag->SetShortSize(static_cast<unsigned short>(n32));
                    lpTag->SetLongSize(0);
                }
            }
            else if (n32 == 0 && n16 != 0)
            {
                lpTag->SetLongSize(n16);
                lpTag->SetShortSize(0);
            }
        }
        // Sub-elements are converted before the sequence is summed below, so that the sum is taken
        // from items that already have their new lengths.
        if (lpTag->GetSQTagCount() != 0)
            ConvertLengths(*lpTag->GetSQSubTag(), bExplicit);
        // A sequence of defined length must state the total of its items, which can change with
        // the encoding. One of undefined length ends with a delimiter and needs no total.
        if (strcmp(lpTag->GetVR(), "SQ") == 0 && lpTag->GetLongSize() != 0xFFFFFFFF)
        {
            unsigned int nSum = 0;
            for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
                nSum += CalculateSequenceItemSize(lpTag->GetSQTag(i));
            lpTag->SetShortSize(0);
            lpTag->SetLongSize(nSum);
        }
    }
    // Only the header's own list goes on to the group lengths. The recursive calls on sequence
    // contents, and calls with a list held elsewhere, end here.
    if (&list != static_cast<std::vector<CDicomTag*>*>(this))
        return;
    // Groups are gathered first and updated afterwards, so the list is not being walked while
    // UpdateGroupLengthField works on the header. Neighbours of the same group give one entry,
    // which relies on the elements being in group order.
    std::vector<unsigned short> groups;
    for (CDicomTag* lpTag : list)
        if (groups.empty() || groups.back() != lpTag->GetGroup())
            groups.push_back(lpTag->GetGroup());
    for (unsigned short g : groups)
        UpdateGroupLengthField(g);
}

void CDicomHeader::ConvertToExplicitVR()
{
    ConvertToExplicitVR(*this);
}

void CDicomHeader::ConvertToExplicitVR(std::vector<CDicomTag*>& list)
{
    ConvertLengths(list, true);
}

void CDicomHeader::ConvertToImplicitVR()
{
    ConvertToImplicitVR(*this);
}

void CDicomHeader::ConvertToImplicitVR(std::vector<CDicomTag*>& list)
{
    ConvertLengths(list, false);
}

// Gives the class and instance UIDs for the meta group, taken from the data set where it has them.
// Both callers run it before CreateMetaHeader, which writes the two values as (0002,0002) and
// (0002,0003).
void CDicomHeader::ChooseMetaUIDs(CStringA& strClass, CStringA& strInstance)
{
    // Secondary Capture Image Storage is the fallback when the data set has no SOP Class UID or an
    // empty one.
    strClass = "1.2.840.10008.5.1.4.1.1.7";
    CDicomTag* lpClass = GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0016));
    if (lpClass != nullptr && lpClass->GetDataSize() != 0)
        strClass = CStringA(lpClass->GetAsciiString()).Left(127);
    strClass.Trim();
    // A new UID only for a data set without its own instance UID.
    CDicomTag* lpInstance = GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0018));
    if (lpInstance != nullptr && lpInstance->GetDataSize() != 0)
    {
        // Trimming removes padding blanks, so the meta group gets the bare UID.
        strInstance = CStringA(lpInstance->GetAsciiString()).Left(127);
        strInstance.Trim();
        return;
    }
    char szUID[80] = {0};
    CDicom::GenerateUniqueIdentifier(szUID, CDicom::m_strSOPInstanceUIDRoot);
    strInstance = szUID;
}

// Writes the meta elements one by one and counts the group length last. A null class, instance or
// syntax is written as an empty value. The callers remove any earlier meta group first, so in
// their case the elements are all new.
void CDicomHeader::CreateMetaHeader(const char* szSyntax, const char* szClass, const char* szInstance)
{
    // A new meta element goes in its place; its group length is counted once at the end rather
    // than after each element (an existing one is replaced as AddTag replaces it).
    auto place = [this](CDicomTag& clTag)
    {
        if (CTagArray::GetTag(clTag.GetGroup(), clTag.GetElement()) != nullptr)
        {
            AddTag(&clTag);
            return;
        }
        // The element is copied because the caller's tag is a local that is gone once this
        // returns. A top-level element has no parent, so that link is cleared on the copy.
        CDicomTag* lpNew = NewCopy(&clTag, true);
        lpNew->SetParentTag(nullptr);
        UpdatePixelModule(lpNew);
        // InsertionPosition picks the place by group and element, which puts the meta elements
        // ahead of the data set.
        insert(begin() + static_cast<std::ptrdiff_t>(InsertionPosition(clTag.GetGroup(), clTag.GetElement())), lpNew);
    };
    auto addText = [&place](unsigned short e, const char* text)
    {
        CDicomTag clTag(0x0002, e);
        size_t n = strlen(text);
        // The buffer comes from malloc because SetData hands it over to the tag. An empty text
        // passes a null pointer instead, so the unused byte is freed here.
        unsigned char* p = static_cast<unsigned char*>(malloc(n != 0 ? n : 1));
        if (p == nullptr)
            return;
        memcpy(p, text, n);
        clTag.SetData(static_cast<unsigned short>(n), 0, n != 0 ? p : nullptr);
        if (n == 0)
            free(p);
        clTag.ValidateTag(nullptr);
        place(clTag);
    };
    CDicomTag clVersion(0x0002, 0x0001);
    unsigned char* pVersion = static_cast<unsigned char*>(malloc(2));
    if (pVersion != nullptr)
    {
        // File Meta Information Version is the two bytes 00 01. OB has a 32-bit length, so the
        // size 2 goes in the second argument of SetData, where addText puts its size in the first.
        pVersion[0] = 0x00;
        pVersion[1] = 0x01;
        clVersion.SetVR(CStringA("OB"));
        clVersion.SetData(0, 2, pVersion);
        place(clVersion);
    }
    addText(0x0002, szClass != nullptr ? szClass : "");
    addText(0x0003, szInstance != nullptr ? szInstance : "");
    addText(0x0010, szSyntax != nullptr ? szSyntax : "");
    // This needs the (0002,0010) element, so it can run only after the line above has put it in
    // place.
    UpdateTransferSyntaxModule(GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010)));
    addText(0x0012, kImplementationClassUID);
    addText(0x0013, "Korvalint V3.0");
    // The trailing blank brings the text to ten characters, since DICOM values must have an even
    // length.
    addText(0x0016, "Korvalint ");
    // The flag is raised for this one count and then put back, so the caller's own choice about
    // group lengths is not changed by writing the meta group.
    bool bSaved = m_bHasGroupLength;
    m_bHasGroupLength = true;
    UpdateGroupLengthField(0x0002);
    m_bHasGroupLength = bSaved;
}

// Names the syntax after the VR mode the data set has now: Explicit VR Little Endian or Implicit
// VR Little Endian. The other overload corrects this for big-endian data.
void CDicomHeader::ConvertToPart10()
{
    if (m_bHasPreable)
        return;
    ConvertToPart10(CStringA(m_bExplicitVRFile ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2"));
}

// Turns a bare data set into a Part 10 one: old group 0000 and 0002 elements go, preamble and
// prefix are set, and a new meta group is written. A header that already has a preamble, or has no
// elements, is left as it is.
void CDicomHeader::ConvertToPart10(CStringA strSyntax)
{
    if (m_bHasPreable)
        return;
    strSyntax.Trim();
    // The declared syntax must agree with the VR mode or a reader would parse the elements
    // wrongly, so the mode wins. An explicit data set asked to be 1.2.840.10008.1.2 is declared as
    // 1.2.840.10008.1.2.1, and the reverse holds for an implicit one. Other UIDs, such as those of
    // compressed syntaxes, pass through.
    if (m_bExplicitVRFile && strSyntax == "1.2.840.10008.1.2")
        strSyntax = "1.2.840.10008.1.2.1";
    else if (!m_bExplicitVRFile && strSyntax == "1.2.840.10008.1.2.1")
        strSyntax = "1.2.840.10008.1.2";
    if (empty())
        return;
    while (!empty() && IsMetaOrCommandGroup(front()->GetGroup()))
        CTagArray::RemoveTag(0ul);
    // Catches meta or command elements standing out of order behind others. The index moves on
    // only when an element is kept, because a removal shifts the next one into the same place.
    for (size_t i = 0; i < size();)
    {
        if (IsMetaOrCommandGroup((*this)[i]->GetGroup()))
            CTagArray::RemoveTag(static_cast<unsigned long>(i));
        else
            i++;
    }
    memset(m_lpPreamble, 0, sizeof(m_lpPreamble));
    // Five bytes are copied, the four letters and the terminating null, so the prefix can also be
    // read as a C string.
    memcpy(m_lpPrefix, "DICM", 5);
    m_bHasPreable = true;
    m_bHasGroupLength = true;
    CStringA strClass, strInstance;
    ChooseMetaUIDs(strClass, strInstance);
    if (!m_bLittleEndianFile)
    {
        // Big-endian data has a single standard syntax, Explicit VR Big Endian, so it replaces
        // whatever the caller asked for and the VR mode follows it.
        strSyntax = "1.2.840.10008.1.2.2";
        m_bExplicitVRFile = true;
    }
    // Bits Stored and High Bit only for an image that has pixels and lacks them: an object
    // without a pixel module (a report, a plan) gains nothing.
    if (GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0101)) == nullptr &&
        GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)) != nullptr &&
        m_nBitsAllocated > 0)
    {
        auto add16 = [this](unsigned short e, int v)
        {
            CDicomTag clTag(0x0028, e);
            unsigned char* p = static_cast<unsigned char*>(malloc(2));
            if (p == nullptr)
                return;
            uint16_t u = static_cast<uint16_t>(v);
            // The number is stored in the machine's own byte order, two bytes long, with the size
            // in the short field as US requires.
            memcpy(p, &u, 2);
            clTag.SetVR(CStringA("US"));
            clTag.SetData(2, 0, p);
            clTag.ValidateTag(nullptr);
            AddTag(&clTag);
        };
        // Without better information all allocated bits are taken as used: 16 bits allocated give
        // Bits Stored 16 and High Bit 15, as bits count from zero.
        add16(0x0101, m_nBitsAllocated);
        add16(0x0102, m_nBitsAllocated - 1);
    }
    CreateMetaHeader(strSyntax, strClass, strInstance);
}

void CDicomHeader::ConvertToPart10Uncompressed()
{
    ConvertToPart10();
    SetTransferSyntaxElement("1.2.840.10008.1.2.1");
}

// Unlike ConvertToPart10, this does not stop at an existing preamble: the meta group is always
// rebuilt, since the syntax it names changes. The UIDs are chosen again from the data set.
void CDicomHeader::ConvertToBigEndian()
{
    for (size_t i = 0; i < size();)
    {
        if (IsMetaOrCommandGroup((*this)[i]->GetGroup()))
            CTagArray::RemoveTag(static_cast<unsigned long>(i));
        else
            i++;
    }
    // An existing preamble is kept with its contents; only a header without one gets the zeroed
    // block.
    if (!m_bHasPreable)
    {
        memset(m_lpPreamble, 0, sizeof(m_lpPreamble));
        memcpy(m_lpPrefix, "DICM", 5);
        m_bHasPreable = true;
    }
    m_bExplicitVRFile = true;
    m_bLittleEndianFile = false;
    m_bHasGroupLength = true;
    // Native pixel data of 8 bits allocated are bytes (OB, never swapped); wider samples
    // are 16-bit words (OW).
    CDicomTag* lpPixel = GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    // Encapsulated pixel data, recognised by its fragments or undefined length, keeps its VR. So
    // does pixel data whose Bits Allocated is unknown.
    if (lpPixel != nullptr && lpPixel->GetSQTagCount() == 0 && lpPixel->GetLongSize() != 0xFFFFFFFF &&
        m_nBitsAllocated > 0)
        lpPixel->SetVR(CStringA(m_nBitsAllocated <= 8 ? "OB" : "OW"));
    CStringA strClass, strInstance;
    ChooseMetaUIDs(strClass, strInstance);
    CreateMetaHeader("1.2.840.10008.1.2.2", strClass, strInstance);
}

// Copies the SOP class and instance UIDs from the data set into the meta group, never the other
// way. (0008,0016) goes to (0002,0002) and (0008,0018) to (0002,0003). A pair is skipped when the
// meta element does not exist or the data set has no value, so no meta element is created and none
// is blanked.
void CDicomHeader::KeepMetaInStep()
{
    for (unsigned short e : {static_cast<unsigned short>(0x0016), static_cast<unsigned short>(0x0018)})
    {
        const unsigned short nMeta = e == 0x0016 ? 0x0002 : 0x0003;
        CDicomTag* lpMeta = GetTag(static_cast<unsigned short>(0x0002), nMeta);
        CDicomTag* lpData = GetTag(static_cast<unsigned short>(0x0008), e);
        if (lpMeta == nullptr || lpData == nullptr || lpData->GetData() == nullptr || lpData->GetDataSize() == 0)
            continue;
        CStringA strData(lpData->GetAsciiString());
        CStringA strMeta(lpMeta->GetAsciiString());
        // Both sides are trimmed before comparing, so a difference in padding alone does not cause
        // a rewrite.
        strData.Trim();
        strMeta.Trim();
        if (strData == strMeta)
            continue;
        CDicomTag clTag(0x0002, nMeta, static_cast<const char*>(strData));
        clTag.SetVR(CStringA("UI"));
        clTag.ValidateTag(nullptr);
        AddTag(&clTag);
    }
    // The group length follows any edit of the meta group, this one or an earlier one.
    if (GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0000)) != nullptr)
    {
        const bool bSaved = m_bHasGroupLength;
        m_bHasGroupLength = true;
        UpdateGroupLengthField(0x0002);
        m_bHasGroupLength = bSaved;
    }
}

// The refusal comes before the first change, so a false return leaves the header as it was. On
// success the data set is implicit VR little endian without preamble or meta group.
bool CDicomHeader::ConvertToNema2()
{
    // Fragments have no implicit VR form: an encapsulated data set stays as it is.
    CDicomTag* lpPixel = GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    if (lpPixel != nullptr && (lpPixel->GetSQTagCount() != 0 || lpPixel->GetLongSize() == 0xFFFFFFFF))
        return false;
    while (!empty() && IsMetaOrCommandGroup(front()->GetGroup()))
    {
        // The list holds plain pointers and erase does not free them, so each element is deleted
        // before its entry is dropped.
        delete front();
        erase(begin());
    }
    // The flags are set before the lengths are converted, because ConvertLengths treats group 0002
    // differently while m_bHasPreable is true.
    m_bHasPreable = false;
    m_bExplicitVRFile = false;
    m_bLittleEndianFile = true;
    strcpy(m_szCompression, "NONE");
    ConvertToImplicitVR(*this);
    if (lpPixel != nullptr &&
        GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0004)) != nullptr)
    {
        // A missing Samples per Pixel, held as 0, counts as one sample.
        int nSamples = m_nSamplesPerPixel == 0 ? 1 : m_nSamplesPerPixel;
        const char* szValue = nullptr;
        // The labels carry their own padding to an even length: "RGB " has four characters and
        // "MONOCHROME2 " twelve. When no case fits, as with five samples, szValue stays null and
        // the label in the data set is kept.
        if (nSamples == 1 || nSamples == 2)
            szValue = IsPaletteColor() ? "PALETTE COLOR " : (IsMonochrome1() ? "MONOCHROME1 " : "MONOCHROME2 ");
        else if (nSamples == 3 && !IsYBRFullColor() && !IsYBRFull422Color())
            // Native YBR_FULL and YBR_FULL_422 pixels are valid here as they are: a new label
            // without converting them would change the colours.
            szValue = "RGB ";
        else if (nSamples == 4)
            szValue = "ARGB";
        if (szValue != nullptr)
        {
            CDicomTag clTag(0x0028, 0x0004, szValue);
            AddTag(&clTag);
        }
    }
    return true;
}

void CDicomHeader::SetTransferSyntax(CStringA strUID)
{
    // A header without a preamble gets its meta group first, so there is a (0002,0010) to set.
    // With a preamble this call does nothing and only the syntax element changes.
    ConvertToPart10();
    SetTransferSyntaxElement(strUID);
}

void CDicomHeader::SetPreable(bool bPreamble)
{
    if (bPreamble && m_bHasPreable)
        return;
    m_bHasPreable = bPreamble;
}

void CDicomHeader::SetPatientName(CStringA strName)
{
    CDicomTag clTag(0x0010, 0x0010, static_cast<const char*>(strName));
    AddTag(&clTag);
}

void CDicomHeader::SetPatientID(CStringA strID)
{
    CDicomTag clTag(0x0010, 0x0020, static_cast<const char*>(strID));
    AddTag(&clTag);
}

// Replaces matching elements at every depth below lpSequence and returns how many were replaced.
// Mode 2 replaces where the value equals that of lpMatch, mode 0 where the held value is empty,
// and any other mode regardless of the value.
int CDicomHeader::ModifySQTagValue(CDicomTag* lpSequence, CDicomTag* lpMatch, CDicomTag* lpReplacement, int nMode,
                                   CStringA strCharacterSet)
{
    if (lpSequence == nullptr || lpMatch == nullptr || lpReplacement == nullptr)
        return 0;
    int nCount = 0;
    for (unsigned long i = 0; i < lpSequence->GetSQTagCount(); i++)
    {
        CDicomTag* lpSub = lpSequence->GetSQTag(i);
        if (lpSub == nullptr)
            continue;
        if (lpSub->GetSQTagCount() != 0)
            nCount += ModifySQTagValue(lpSub, lpMatch, lpReplacement, nMode, strCharacterSet);
        if (lpSub->GetGroup() != lpMatch->GetGroup() || lpSub->GetElement() != lpMatch->GetElement())
            continue;
        bool bReplace =
            nMode == 2 ? CDicomTag::IsEqualDataTags(lpSub, lpMatch) : (nMode == 0 ? lpSub->GetDataSize() == 0 : true);
        if (!bReplace)
            continue;
        // The replacement is applied as a copy, so one lpReplacement serves any number of matches.
        // The copy takes the VR of the element it replaces, which has to be read before AddTag
        // puts the copy in its place.
        CDicomTag clCopy(lpReplacement, false);
        clCopy.SetVR(lpSub->GetVR());
        lpSequence->AddTag(&clCopy);
        CDicomTag* lpHeld = lpSequence->GetSQTag(lpMatch->GetGroup(), lpMatch->GetElement());
        if (lpHeld != nullptr)
            lpHeld->SetParentTag(lpSequence);
        CalculateSQSize(lpSequence);
        nCount++;
    }
    return nCount;
}

// Applies the same three modes as ModifySQTagValue to the top-level elements and, through it, to
// their sequences. The result counts both kinds together.
int CDicomHeader::ModifyTagValue(CDicomTag* lpMatch, CDicomTag* lpReplacement, int nMode)
{
    if (lpMatch == nullptr || lpReplacement == nullptr)
        return 0;
    int nCount = 0;
    for (size_t i = 0; i < size(); i++)
    {
        CDicomTag* lpTag = (*this)[i];
        if (lpTag->GetSQTagCount() != 0)
        {
            int n = ModifySQTagValue(lpTag, lpMatch, lpReplacement, nMode, GetCodePageString());
            if (n != 0)
            {
                // Sizes are recomputed only when something inside the sequence changed, from the
                // sequence itself outward to its group length.
                CalculateSQSize(lpTag);
                UpdateSQGroupLengthField(lpTag, lpTag->GetGroup());
                nCount += n;
            }
        }
        if (lpTag->GetGroup() != lpMatch->GetGroup() || lpTag->GetElement() != lpMatch->GetElement())
            continue;
        bool bReplace =
            nMode == 2 ? CDicomTag::IsEqualDataTags(lpTag, lpMatch) : (nMode == 0 ? lpTag->GetDataSize() == 0 : true);
        if (!bReplace)
            continue;
        CDicomTag clCopy(lpReplacement, false);
        clCopy.SetVR(lpTag->GetVR());
        AddTag(&clCopy);
        nCount++;
    }
    return nCount;
}

bool CDicomHeader::IsEditableTag(unsigned short nGroup, unsigned short nElement)
{
    // Element 0000 is a group length, which UpdateGroupLengthField computes, so a value typed in
    // would not last.
    if (nElement == 0x0000)
        return false;
    return !(nGroup == 0x0028 && nElement == 0x0008);
}

bool CDicomHeader::IsAlphaNumeric(unsigned short nGroup, unsigned short nElement)
{
    // The answer rests on the VR a new tag gets for this number, not on the VR of an element held
    // in this header.
    CDicomTag clTag(nGroup, nElement);
    CStringA vr = clTag.GetVR();
    return vr != "OB" && vr != "OW" && vr != "SQ" && vr != "UN";
}

bool CDicomHeader::TagCanDeleted(unsigned short nGroup, unsigned short nElement)
{
    if (nElement == 0x0000)
        return false;
    if (nGroup == 0x7FE0 && nElement == 0x0010)
        return false;
    if (nGroup == 0x0028)
    {
        // These elements describe the layout of the pixels, such as rows, columns and bit depth;
        // without them the pixel data could not be interpreted.
        switch (nElement)
        {
            case 0x0002:
            case 0x0004:
            case 0x0008:
            case 0x0010:
            case 0x0011:
            case 0x0100:
            case 0x0101:
            case 0x0102:
            case 0x0103: return false;
            default: return true;
        }
    }
    if (nGroup == 0x0002)
        return !(nElement == 0x0001 || nElement == 0x0010 || nElement == 0x0012 || nElement == 0x0013);
    return true;
}

namespace
{
// The copy comes from malloc, so the caller releases it with free. The result is null when memory
// runs out.
char* DuplicateText(const char* text)
{
    size_t n = strlen(text);
    char* p = static_cast<char*>(malloc(n + 1));
    if (p != nullptr)
        memcpy(p, text, n + 1);
    return p;
}
} // namespace

char* CDicomHeader::CStringToChar(const CStringA& str)
{
    return DuplicateText(str);
}
// The character set has no effect here: the bytes are copied as they are, the same as in the
// overload without it.
char* CDicomHeader::CStringToChar(const CStringA& str, CStringA)
{
    return DuplicateText(str);
}
char* CDicomHeader::CStringToCharSimple(const CStringA& str)
{
    return DuplicateText(str);
}
char* CDicomHeader::CStringToCharSimple(const CStringA& str, const CStringA&)
{
    return DuplicateText(str);
}
CStringA CDicomHeader::CharToCString(const char* sz)
{
    return CStringA(sz);
}
CStringA CDicomHeader::CharToCString(const char* sz, CStringA)
{
    // The character set is not used in this direction either, so no transcoding takes place.
    return CStringA(sz);
}
CStringA CDicomHeader::CharToCStringSimple(const char* sz)
{
    return CStringA(sz);
}
CStringA CDicomHeader::CharToCStringSimple(const char* sz, const CStringA&)
{
    return CStringA(sz);
}
