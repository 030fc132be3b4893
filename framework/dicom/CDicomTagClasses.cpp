// Classification of elements by tag and the blanking of person names.

#include "dicom/CDicomTag.h"

#include <algorithm>
#include <cstring>

namespace
{
// Sorts elements into kinds by their group and element numbers and blanks person names with
// spaces. The Is... checks compare the numbers with fixed tables or ranges and do not look at the
// value; CanChange also goes by the VR that a tag built from the numbers reports. Blanking walks
// the element tree depth first through pairs of overloads that call each other, one for an element
// and one for a list. It overwrites in place, either the element's own data or its range in a
// buffer, so lengths and offsets stay valid.
struct CTagKey
{
    unsigned short nGroup;
    unsigned short nElement;
};

template <size_t N> bool Contains(const CTagKey (&table)[N], unsigned short nGroup, unsigned short nElement)
{
    return std::any_of(std::begin(table), std::end(table),
                       [&](const CTagKey& key) { return key.nGroup == nGroup && key.nElement == nElement; });
}

// Series elements count as study ones too, such as (0008,0021) Series Date and (0020,000E) Series
// Instance UID.
const CTagKey kStudyTags[] = {
    {0x0008, 0x0020}, {0x0008, 0x0021}, {0x0008, 0x0030}, {0x0008, 0x0031}, {0x0008, 0x1030}, {0x0008, 0x103E},
    {0x0020, 0x000D}, {0x0020, 0x000E}, {0x0020, 0x0010}, {0x0020, 0x0011}, {0x0020, 0x0012}, {0x0020, 0x1070},
    {0x0032, 0x000A}, {0x0032, 0x000C}, {0x0032, 0x0012}, {0x0032, 0x0032}, {0x0032, 0x0033}, {0x0032, 0x0034},
    {0x0032, 0x0035}, {0x0032, 0x1000}, {0x0032, 0x1001}, {0x0032, 0x1010}, {0x0032, 0x1011}, {0x0032, 0x1020},
    {0x0032, 0x1021}, {0x0032, 0x1030}, {0x0032, 0x1040}, {0x0032, 0x1041}, {0x0032, 0x1050}, {0x0032, 0x1051},
    {0x0032, 0x1055}, {0x0032, 0x4000},
};

const CTagKey kPhysicianTags[] = {
    {0x0008, 0x0090}, {0x0008, 0x0092}, {0x0008, 0x0094}, {0x0008, 0x1048},
    {0x0008, 0x1050}, {0x0008, 0x1060}, {0x0008, 0x1070}, {0x0032, 0x1032},
};

const CTagKey kImageTags[] = {
    {0x0008, 0x0008}, {0x0008, 0x0018}, {0x0008, 0x0023}, {0x0008, 0x0033}, {0x0020, 0x0013},
};

// The range (0020,3100) to (0020,31FF) is not listed here; IsRetired tests it on its own.
const CTagKey kRetiredTags[] = {
    {0x0008, 0x0001}, {0x0008, 0x0010}, {0x0008, 0x0040}, {0x0008, 0x0041}, {0x0008, 0x0042}, {0x0008, 0x1000},
    {0x0008, 0x2110}, {0x0008, 0x2200}, {0x0008, 0x2204}, {0x0008, 0x2208}, {0x0008, 0x4000}, {0x0010, 0x1050},
    {0x0018, 0x0030}, {0x0018, 0x0032}, {0x0018, 0x0033}, {0x0018, 0x1146}, {0x0018, 0x1240}, {0x0018, 0x4000},
    {0x0018, 0x5030}, {0x0018, 0x5040}, {0x0020, 0x0014}, {0x0020, 0x0015}, {0x0020, 0x0016}, {0x0020, 0x0017},
    {0x0020, 0x0018}, {0x0020, 0x002C}, {0x0020, 0x0031}, {0x0020, 0x0050}, {0x0020, 0x0070}, {0x0020, 0x0080},
    {0x0020, 0x1001}, {0x0020, 0x1020}, {0x0020, 0x3401}, {0x0020, 0x3402}, {0x0020, 0x3403}, {0x0020, 0x3404},
    {0x0020, 0x3405}, {0x0020, 0x3406}, {0x0020, 0x5000}, {0x0020, 0x5002}, {0x0028, 0x0005}, {0x0028, 0x0040},
    {0x0028, 0x0050}, {0x0028, 0x0060}, {0x0028, 0x0104}, {0x0028, 0x0105}, {0x0028, 0x0200}, {0x0028, 0x1080},
    {0x0028, 0x1100}, {0x0028, 0x1200}, {0x0028, 0x4000}, {0x0040, 0x1006}, {0x0040, 0x1007}, {0x0040, 0x2006},
    {0x0040, 0x2007}, {0x2020, 0x0130}, {0x2020, 0x0140}, {0x2040, 0x0090}, {0x2040, 0x0100}, {0x2040, 0x0500},
    {0x4000, 0x0010}, {0x4000, 0x4000},
};

// The undefined length 0xFFFFFFFF is a marker, not a size: as a count for memset it would run far
// past the value.
bool IsBlankablePN(const CDicomTag* pTag)
{
    return pTag->GetDataSize() != 0 && pTag->GetDataSize() != 0xFFFFFFFF && pTag->GetVR() == "PN";
}
} // namespace

bool CDicomTag::IsPatientTag() const
{
    // Starting at 0002 leaves out the group length (0010,0000); the accession number (0008,0050)
    // is counted as patient data.
    return (m_nGroup == 0x0010 && m_nElement >= 0x0002) || (m_nGroup == 0x0008 && m_nElement == 0x0050);
}

bool CDicomTag::IsStudyTag() const
{
    return Contains(kStudyTags, m_nGroup, m_nElement);
}

bool CDicomTag::IsPhysicianTag() const
{
    return Contains(kPhysicianTags, m_nGroup, m_nElement);
}

bool CDicomTag::IsImageTag() const
{
    return (m_nGroup == 0x0028 && m_nElement >= 0x0002) || Contains(kImageTags, m_nGroup, m_nElement);
}

bool CDicomTag::IsRetired() const
{
    return IsRetired(m_nGroup, m_nElement);
}

bool CDicomTag::IsRetired(unsigned short nGroup, unsigned short nElement)
{
    if (nGroup == 0x0020 && nElement >= 0x3100 && nElement <= 0x31FF)
        return true;
    return Contains(kRetiredTags, nGroup, nElement);
}

bool CDicomTag::CanChange(unsigned short nGroup, unsigned short nElement)
{
    // These describe how other data is laid out: the pixel format group, group lengths and the
    // transfer syntax (0002,0010). An edited value could contradict the bytes it describes.
    if (nGroup == 0x0028 || nElement == 0x0000 || (nGroup == 0x0002 && nElement == 0x0010))
        return false;
    const CDicomTag clTag(nGroup, nElement);
    const CStringA strVR = clTag.GetVR();
    return !(strVR.IsEmpty() || strVR == "OB" || strVR == "OW" || strVR == "SQ" || strVR == "UN");
}

// Group numbers are not checked, so PN elements of even groups are blanked as well.
void CDicomTag::AnonymizePrivatePNTags(CDicomTag* pTag)
{
    if (pTag == nullptr)
        return;
    if (pTag->GetData() != nullptr && IsBlankablePN(pTag))
        std::memset(pTag->GetData(), ' ', pTag->GetDataSize());
    // Descends whatever the element's own VR is: a sequence is not PN itself but may hold names.
    AnonymizePrivatePNTags(pTag->m_vSQTags);
}

void CDicomTag::AnonymizePrivatePNTags(std::vector<CDicomTag*>& vTags)
{
    for (CDicomTag* pTag : vTags)
        AnonymizePrivatePNTags(pTag);
}

void CDicomTag::AnonymizePrivatePNTags(unsigned char* pBuffer, unsigned long nBufferSize, CDicomTag* pTag)
{
    if (pBuffer == nullptr || pTag == nullptr)
        return;
    if (pTag->GetData() != nullptr && IsBlankablePN(pTag))
    {
        // Offsets come from the file: a range that leaves the buffer is not touched.
        const unsigned long nOffset = pTag->GetOffset();
        const unsigned long nSize = pTag->GetDataSize();
        // The first test keeps the subtraction from wrapping. With a buffer of 100 bytes, offset
        // 96 and size 8, 8 <= 4 fails and nothing is written.
        if (nOffset <= nBufferSize && nSize <= nBufferSize - nOffset)
            std::memset(pBuffer + nOffset, ' ', nSize);
    }
    // Nested offsets are applied from the same buffer start, not from the parent's position.
    AnonymizePrivatePNTags(pBuffer, nBufferSize, pTag->m_vSQTags);
}

void CDicomTag::AnonymizePrivatePNTags(unsigned char* pBuffer, unsigned long nBufferSize,
                                       std::vector<CDicomTag*>& vTags)
{
    for (CDicomTag* pTag : vTags)
        AnonymizePrivatePNTags(pBuffer, nBufferSize, pTag);
}
