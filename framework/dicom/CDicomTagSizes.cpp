// Encoded sizes of elements, items and sequences in explicit and implicit VR.

#include "dicom/CDicomTag.h"

#include "core/Assert.h"

namespace
{
// Works out how many bytes elements take when encoded, without writing them. CalculateTagItemSize
// and CalculateTagSize each size one element and hand sequence-like ones to SequenceFormSize,
// which adds header, items and delimiters and recurses into nested elements.
// CalculateSequenceItemSize and CalculateSequenceDataSize build on CalculateTagSize. The calls can
// change the tags: a missing VR may become SQ, and an item of defined length gets its computed
// length stored.
constexpr unsigned int kUndefinedSize = 0xFFFFFFFF;
constexpr unsigned long kItemHeaderSize = 8;
constexpr unsigned long kDelimiterSize = 8;

// The value length as encoded; an undefined length stands for no bytes of its own.
unsigned long DefinedSize(const CDicomTag* lpTag)
{
    const unsigned int nSize = lpTag->GetDataSize();
    return nSize == kUndefinedSize ? 0 : nSize;
}

bool IsSequenceForm(const CDicomTag* lpTag, bool bExplicitVRFile)
{
    const CStringA strVR = lpTag->GetVR();
    const bool bUndefined = lpTag->GetDataSize() == kUndefinedSize;
    return strVR == "SQ" || (!bExplicitVRFile && bUndefined) || ((strVR == "OB" || strVR == "UN") && bUndefined);
}
} // namespace

unsigned long CDicomTag::CalculateVRAndSizesSize(CDicomTag* lpTag, bool bExplicitVRFile)
{
    if (lpTag == nullptr || !bExplicitVRFile)
        return 4;
    // A short length in use settles the 4-byte form: 2 bytes VR and 2 bytes length. The 8-byte
    // form is 2 bytes VR, 2 reserved and 4 length.
    if (lpTag->GetShortSize() != 0)
        return 4;
    return IsTagWithLongSizeData(lpTag->GetVR()) ? 8 : 4;
}

unsigned long CDicomTag::CalculateTagDataSize(CDicomTag* lpTag)
{
    return lpTag != nullptr ? DefinedSize(lpTag) : 0;
}

unsigned long CDicomTag::CalculateTagItemSize(CDicomTag* lpTag, bool bExplicitVRFile)
{
    if (lpTag == nullptr)
        return 0;
    const bool bUndefined = lpTag->GetDataSize() == kUndefinedSize;
    // Has to come before the test below, which in explicit VR would not take an empty VR for a
    // sequence.
    if (bUndefined && lpTag->GetVR().IsEmpty())
        lpTag->SetVR("SQ");
    if (IsSequenceForm(lpTag, bExplicitVRFile))
        return SequenceFormSize(lpTag, bExplicitVRFile);
    return 4 + CalculateVRAndSizesSize(lpTag, bExplicitVRFile) + DefinedSize(lpTag);
}

unsigned long CDicomTag::CalculateSequenceSize(CDicomTag* lpTag, bool bExplicitVRFile)
{
    // Unlike CalculateTagItemSize, this needs a tag already in sequence form and does not fill in
    // a missing VR.
    ASSERT(lpTag != nullptr && IsSequenceForm(lpTag, bExplicitVRFile));
    return SequenceFormSize(lpTag, bExplicitVRFile);
}

// Adds up header, items and closing delimiter. An explicit SQ of undefined length with one
// undefined-length item that holds a 2-byte US value takes 12 + 8 + 10 + 8 + 8 = 46 bytes.
unsigned long CDicomTag::SequenceFormSize(CDicomTag* lpTag, bool bExplicitVRFile)
{
    const CStringA strVR = lpTag->GetVR();
    const bool bFragments = strVR == "OB";
    // The content of a UN value of undefined length is implicit VR.
    const bool bNestedExplicit = strVR == "UN" ? false : bExplicitVRFile;
    unsigned long nSize = bExplicitVRFile ? 12 : 8;
    for (CDicomTag* pNested : lpTag->m_vSQTags)
    {
        if (pNested == nullptr)
            continue;
        const bool bUndefined = pNested->GetLongSize() == kUndefinedSize;
        if (bUndefined || pNested->IsItem())
        {
            nSize += kItemHeaderSize;
            // Fragments hold raw bytes instead of elements, so the item's own length is what
            // counts.
            if (bFragments)
                nSize += bUndefined ? 0 : pNested->GetLongSize();
            else
                for (CDicomTag* pElement : pNested->m_vSQTags)
                    nSize += CalculateTagItemSize(pElement, bNestedExplicit);
            if (bUndefined)
                nSize += kDelimiterSize;
        }
        else
            nSize += CalculateTagItemSize(pNested, bExplicitVRFile);
    }
    if (lpTag->GetDataSize() == kUndefinedSize)
        nSize += kDelimiterSize;
    return nSize;
}

unsigned long CDicomTag::CalculateTagSize(CDicomTag* lpTag, bool bExplicitVRFile)
{
    if (lpTag == nullptr)
        return 0;
    const CStringA strVR = lpTag->GetVR();
    const bool bUndefined = lpTag->GetDataSize() == kUndefinedSize;
    // An item is kept out of the SQ test because its header has 8 bytes in either encoding, not
    // the 12 of an explicit sequence.
    if ((strVR == "SQ" && !lpTag->IsItem()) || (!bExplicitVRFile && bUndefined) ||
        ((strVR == "UN" || strVR == "OB") && bUndefined))
        return SequenceFormSize(lpTag, bExplicitVRFile);
    if (lpTag->IsItem())
        return CalculateSequenceItemSize(lpTag, bExplicitVRFile);
    // File meta elements are explicit VR in every file.
    if (bExplicitVRFile || lpTag->GetGroup() == 0x0002)
        return 8 + DefinedSize(lpTag) + (IsTagWithLongSizeData(strVR) ? 4 : 0);
    return 8 + DefinedSize(lpTag);
}

unsigned long CDicomTag::CalculateSequenceItemSize(CDicomTag* lpTag, bool bExplicitVRFile)
{
    if (lpTag == nullptr)
        return 0;
    if (!lpTag->IsItem())
        return CalculateTagSize(lpTag, bExplicitVRFile);
    const bool bUndefined = lpTag->GetLongSize() == kUndefinedSize;
    unsigned long nSize = kItemHeaderSize;
    for (CDicomTag* pElement : lpTag->m_vSQTags)
        nSize += CalculateTagSize(pElement, bExplicitVRFile);
    // An undefined length is kept and closed by a delimiter. A defined one is refreshed without
    // the header: 30 bytes of content make nSize 38 and a stored length of 30.
    if (bUndefined)
        nSize += kDelimiterSize;
    else
        lpTag->SetLongSize(static_cast<unsigned int>(nSize - kItemHeaderSize));
    return nSize;
}

// Counts the items only; the sequence's own header and delimiter are left to the caller.
unsigned long CDicomTag::CalculateSequenceDataSize(CDicomTag* lpTag, bool bExplicitVRFile)
{
    if (lpTag == nullptr)
        return 0;
    ASSERT(lpTag->GetVR() == "SQ");
    unsigned long nSize = 0;
    for (CDicomTag* pNested : lpTag->m_vSQTags)
        nSize += CalculateSequenceItemSize(pNested, bExplicitVRFile);
    return nSize;
}
