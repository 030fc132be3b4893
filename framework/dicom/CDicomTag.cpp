/*
 * Implements a DICOM element: tag, VR, value and a list of nested elements that it owns and
 * deletes. The Create and Modify methods empty the element through FreeMem before they fill it,
 * while SetData and ModifyData replace just the value. Values copied in from raw bytes then pass
 * through ValidateTag, which picks a check by VR, so the VR has to be known by then. Copies are
 * deep and go down the tree by way of CopyNested and NewCopy. Nested elements carry a parent
 * pointer, which Modify follows upwards to notice a source inside its own subtree.
 */
#include "dicom/CDicomTag.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <utility>

#include "core/Portability.h"
#include "dicom/CDicomDictionary.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/DicomDefinitions.h"

CDicomTag::ElementClipboard CDicomTag::g_vpTagCopy;

// The clipboard owns the elements it points to: those still in it when the static goes are deleted
// here, so nobody else may delete an element while it is listed.
CDicomTag::ElementClipboard::~ElementClipboard()
{
    for (CDicomTag* lpTag : *this)
        delete lpTag;
    clear();
}

namespace
{
constexpr unsigned int kUndefinedLength = 0xFFFFFFFF;

// A two-character VR code as one number, for switching on it.
constexpr unsigned int VRKey(const char* szVR)
{
    // "CS" gives 0x4353. The casts to unsigned char keep a byte above 0x7F from being
    // sign-extended into the upper bits. Being constexpr, the function can also supply the case
    // labels in ValidateTag.
    return (static_cast<unsigned int>(static_cast<unsigned char>(szVR[0])) << 8) | static_cast<unsigned char>(szVR[1]);
}

// What a copy of no element is.
const CDicomTag& Blank()
{
    static const CDicomTag s_blank;
    return s_blank;
}

// The block comes from malloc and is handed on to m_clData.Set; the callers do not free it
// afterwards. Null means that there was no memory.
unsigned char* CopyBytes(const unsigned char* pValue, unsigned long nLength)
{
    unsigned char* pCopy = static_cast<unsigned char*>(std::malloc(nLength));
    if (pCopy != nullptr)
        std::memcpy(pCopy, pValue, nLength);
    return pCopy;
}
} // namespace

CDicomTag::CDicomTag() = default;

CDicomTag::CDicomTag(unsigned short nGroup, unsigned short nElement) : m_nGroup(nGroup), m_nElement(nElement)
{
    // A new element holds nothing yet: only its VR is looked up (Create would clear it first).
    SetVRName();
}

// Skips the dictionary lookup and leaves the VR unset, for a caller that sets the VR itself
// afterwards.
CDicomTag::CDicomTag(unsigned short nGroup, unsigned short nElement, VRFromStream)
    : m_nGroup(nGroup), m_nElement(nElement)
{
}

CDicomTag::CDicomTag(unsigned short nGroup, unsigned short nElement, unsigned int nLength, const unsigned char* pValue)
{
    Create(nGroup, nElement, nLength, pValue);
}

CDicomTag::CDicomTag(unsigned short nGroup, unsigned short nElement, const char* szText)
{
    // The terminator is not part of the value, and a null text makes an element without one.
    const unsigned int nLength = szText != nullptr ? static_cast<unsigned int>(std::strlen(szText)) : 0;
    Create(nGroup, nElement, nLength, reinterpret_cast<const unsigned char*>(szText));
}

CDicomTag::CDicomTag(unsigned short nGroup, unsigned short nElement, const CStringA& strValue,
                     const CStringA& strCodePage)
{
    CreateFromText(nGroup, nElement, strValue, strCodePage);
}

// Blanks around the text go; a text of blanks only is kept as it is.
void CDicomTag::CreateFromText(unsigned short nGroup, unsigned short nElement, const CStringA& strValue,
                               const CStringA& strCodePage)
{
    CStringA strTrimmed(strValue);
    strTrimmed.Trim();
    // " A " is stored as "A", while a text of two blanks stays two blanks.
    const CStringA& strText = strTrimmed.IsEmpty() ? strValue : strTrimmed;
    char* pBytes = CStringToChar(nGroup, nElement, strText, strCodePage);
    if (pBytes == nullptr)
    {
        // Without converted bytes the element still gets its tag and dictionary VR, but no value.
        Create(nGroup, nElement);
        return;
    }
    Create(nGroup, nElement, static_cast<unsigned int>(std::strlen(pBytes)), reinterpret_cast<unsigned char*>(pBytes));
    // Create has made its own copy, so the converted text can go.
    std::free(pBytes);
}

// A new element is nobody's parent and holds nothing yet: it takes the copy as it is, each
// member made as a copy rather than made empty and then assigned (a header copy makes
// hundreds of them).
CDicomTag::CDicomTag(const CDicomTag& src, bool bFilter)
    : m_nGroup(src.m_nGroup), m_nElement(src.m_nElement), m_strDescription(src.m_strDescription),
      m_strUIDName(src.m_strUIDName), m_clVR(src.m_clVR), m_pParentTag(src.m_pParentTag), m_nOffset(src.m_nOffset)
{
    m_clData = src.m_clData;
    if (!src.m_vSQTags.empty())
        CopyNested(src, bFilter);
}

// A null source is replaced by the blank element, so the result is an empty element and not a
// crash.
CDicomTag::CDicomTag(const CDicomTag* pSrc, bool bFilter) : CDicomTag(pSrc != nullptr ? *pSrc : Blank(), bFilter) {}

CDicomTag& CDicomTag::operator=(const CDicomTag& src)
{
    Modify(&src, false);
    return *this;
}

CDicomTag::~CDicomTag()
{
    // The members free their own memory; only the nested elements are held by pointer. A
    // series frees hundreds of thousands of elements: none is emptied field by field first.
    for (CDicomTag* pNested : m_vSQTags)
        Delete(pNested);
}

// FreeMem drops the nested elements, the offset and the parent pointer too, so an element that
// sits in a sequence must be given its parent again.
bool CDicomTag::Create(unsigned short nGroup, unsigned short nElement)
{
    FreeMem();
    m_nGroup = nGroup;
    m_nElement = nElement;
    // The description is looked up when asked for (GetDescription), not for every element read.
    SetVRName();
    return true;
}

bool CDicomTag::Create(unsigned short nGroup, unsigned short nElement, unsigned int nLength,
                       const unsigned char* pValue)
{
    // This empties the element before pValue is read, so pValue must not point into the element's
    // own value; SetData allows that.
    Create(nGroup, nElement);
    if (pValue == nullptr || nLength == 0)
        return true;
    // On failure the tag and VR are already set but there is no value.
    if (!InstallCopy(pValue, nLength))
        return false;
    ValidateTag(this, nullptr);
    return true;
}

// Takes VR and lengths as the caller read them, without asking the dictionary. If memory runs out
// it returns false and leaves the element empty, with its tag at 0.
bool CDicomTag::Create(unsigned short nGroup, unsigned short nElement, CStringA strVR, unsigned long nOffset,
                       unsigned short nShortSize, unsigned int nLongSize, const unsigned char* pValue)
{
    FreeMem();
    // The long length wins when it is given: sizes 4 and 0 copy 4 bytes, sizes 0 and 70000 copy
    // 70000. An undefined length is stored as it is, but nothing can be copied by it.
    const unsigned int nSize = nLongSize != 0 ? nLongSize : nShortSize;
    unsigned char* pCopy = nullptr;
    if (pValue != nullptr && nSize != 0 && nSize != kUndefinedLength)
    {
        pCopy = CopyBytes(pValue, nSize);
        if (pCopy == nullptr)
            return false;
    }
    m_clData.Set(nShortSize, nLongSize, pCopy);
    m_nGroup = nGroup;
    m_nElement = nElement;
    m_clVR.SetVR(strVR);
    m_nOffset = nOffset;
    // Needs the value and VR set above, since DataToChar reads them from the element. The UID's
    // readable name is kept beside the value.
    if (m_clVR.GetDeclaredVR() == "UI" && pCopy != nullptr)
    {
        char* szUID = DataToChar(false);
        if (szUID != nullptr)
            SetUIDDescription(szUID);
        std::free(szUID);
    }
    ValidateTag(this, nullptr);
    return true;
}

bool CDicomTag::Modify(const CDicomTag& src, bool bFilter)
{
    return Modify(&src, bFilter);
}

// False means a null source, and the element is then unchanged. Otherwise the old content is gone,
// nested elements included.
bool CDicomTag::Modify(const CDicomTag* pSrc, bool bFilter)
{
    if (pSrc == nullptr)
        return false;
    // A source inside this element's own subtree would be freed before it is read: copy
    // it aside first. This element then keeps its own parent.
    for (const CDicomTag* pWalk = pSrc; pWalk != nullptr; pWalk = pWalk->m_pParentTag)
        if (pWalk == this)
        {
            CDicomTag clCopy(pSrc, bFilter);
            // Cuts the link upwards. With it, the Modify call below would climb from the copy back
            // to this element and copy aside again without end.
            clCopy.m_pParentTag = nullptr;
            // Saved here because FreeMem clears the parent and CopyFrom then takes the null one of
            // the copy. The filter has already been applied, hence the false in the next call.
            CDicomTag* pParent = m_pParentTag;
            Modify(&clCopy, false);
            m_pParentTag = pParent;
            return true;
        }

    FreeMem();
    CopyFrom(pSrc, bFilter);
    return true;
}

void CDicomTag::CopyFrom(const CDicomTag* pSrc, bool bFilter)
{
    m_nGroup = pSrc->m_nGroup;
    m_nElement = pSrc->m_nElement;
    m_strDescription = pSrc->m_strDescription;
    m_strUIDName = pSrc->m_strUIDName;
    m_clVR = pSrc->m_clVR;
    m_nOffset = pSrc->m_nOffset;
    m_clData = pSrc->m_clData;
    CopyNested(*pSrc, bFilter);
    // The copy names the source's parent, not the place where it will sit; CopyNested therefore
    // sets the parent anew on the copies it makes.
    m_pParentTag = pSrc->m_pParentTag;
}

// Picks the type of the copy by the type of the source. A further derived class would need its own
// branch here, or its copy would be a plain CDicomTag without the derived members.
CDicomTag* CDicomTag::NewCopy(const CDicomTag* pSrc, bool bFilter)
{
    // Most elements are plain ones: their type is told without a cast.
    if (typeid(*pSrc) == typeid(CDicomTag))
        return new CDicomTag(*pSrc, bFilter);
    // Pixel data (also nested in an item, as icon images) keeps its frames.
    if (const auto* pPixelData = dynamic_cast<const CDicomTag7FE0*>(pSrc))
        return new CDicomTag7FE0(pPixelData);
    return new CDicomTag(*pSrc, bFilter);
}

void CDicomTag::CopyNested(const CDicomTag& src, bool bFilter)
{
    if (src.m_vSQTags.empty())
        return;
    m_vSQTags.reserve(src.m_vSQTags.size());
    for (const CDicomTag* pNested : src.m_vSQTags)
    {
        if (pNested == nullptr)
            continue;
        // The filter leaves out group lengths and element (0040,A730). It is passed on through
        // NewCopy, so it also works further down in plain elements.
        if (bFilter && (pNested->m_nElement == 0 || (pNested->m_nGroup == 0x0040 && pNested->m_nElement == 0xA730)))
            continue;
        CDicomTag* pCopy = NewCopy(pNested, bFilter);
        pCopy->m_pParentTag = this;
        m_vSQTags.push_back(pCopy);
    }
    SetSQParent(m_vSQTags, this);
    // Only a sequence can be measured; other holders of nested elements (fragments) keep
    // their copied length.
    if (bFilter && GetVR() == "SQ")
        UpdateDataSize(static_cast<unsigned int>(CalculateSequenceDataSize(this, true)));
}

// Deletes the nested elements before InitValues, which merely forgets the pointers; InitValues on
// its own would leak them.
void CDicomTag::FreeMem()
{
    m_clData.Clear();
    for (CDicomTag* pNested : m_vSQTags)
        Delete(pNested);
    m_vSQTags.clear();
    InitValues();
}

void CDicomTag::InitValues()
{
    m_nGroup = 0;
    m_nElement = 0;
    m_clVR.Clear();
    m_clData.InitValues();
    m_strDescription.Empty();
    m_strUIDName.Empty();
    m_vSQTags.clear();
    m_pParentTag = nullptr;
    m_nOffset = 0;
}

// Repeating groups have one dictionary entry under their base group.
unsigned short CDicomTag::MapGroup(unsigned short nGroup)
{
    // (5402,xxxx) is looked up under 5400 and (6002,xxxx) under 6000. The element keeps its real
    // group; only the dictionary key changes.
    if (nGroup >= 0x5400 && nGroup <= 0x54FF)
        return 0x5400;
    if (nGroup >= 0x6000 && nGroup <= 0x6FFF)
        return 0x6000;
    return nGroup;
}

// Group lengths are UL without a lookup. When the dictionary has no VR, the result is false and
// the VR stays as it was.
bool CDicomTag::SetVRName()
{
    if (m_nElement == 0)
    {
        m_clVR.SetVR("UL");
        return true;
    }
    const char* szVR = g_clDicomDictionary.FindVR(MapGroup(m_nGroup), m_nElement);
    if (szVR == nullptr || *szVR == 0)
        return false;
    m_clVR.SetVR(szVR);
    return true;
}

bool CDicomTag::SetDescription()
{
    if (m_nElement == 0)
    {
        m_strDescription = "Group Length";
        return true;
    }
    CStringA strDescription = g_clDicomDictionary.GetDescription(MapGroup(m_nGroup), m_nElement);
    if (strDescription.IsEmpty())
        return false;
    m_strDescription = strDescription;
    return true;
}

void CDicomTag::SetDescription(CStringA strDescription)
{
    m_strDescription = strDescription;
}

// A stored description comes first, then the fixed text, then the dictionary. The looked-up text
// is not stored, and it can be empty for an unknown element.
CStringA CDicomTag::GetDescription() const
{
    if (!m_strDescription.IsEmpty())
        return m_strDescription;
    if (m_nElement == 0)
        return CStringA("Group Length");
    return GetTagDescription(m_nGroup, m_nElement);
}

CStringA CDicomTag::GetDescription(unsigned short nGroup, unsigned short nElement) const
{
    return GetTagDescription(nGroup, nElement);
}

CStringA CDicomTag::GetTagDescription(unsigned short nGroup, unsigned short nElement) const
{
    return g_clDicomDictionary.GetDescription(MapGroup(nGroup), nElement);
}

// The element's own VR wins whatever tag is passed; the arguments count just when it has none.
CStringA CDicomTag::GetVR(unsigned short nGroup, unsigned short nElement) const
{
    CStringA strVR = m_clVR.GetVR();
    if (!strVR.IsEmpty())
        return strVR;
    return g_clDicomDictionary.GetVR(MapGroup(nGroup), nElement);
}

void CDicomTag::SetVR(CStringA strVR)
{
    m_clVR.SetVR(std::move(strVR));
}

void CDicomTag::SetVR(const char* szVR)
{
    m_clVR.SetVR(szVR);
}

bool CDicomTag::CompareVR(CStringA strVR) const
{
    // Changes the by-value parameter, not the caller's string: "ds" matches an element of VR DS.
    strVR.MakeUpper();
    return strVR == GetVR();
}

// Applies to odd groups without a declared VR. (0009,0010) lies in the creator range 0010 to 00FF
// and is not unknown, (0009,1001) is, and so is (0007,0010) because of its group.
bool CDicomTag::IsOfUnknownVR() const
{
    if ((m_nGroup & 1) == 0 || m_nElement == 0x0000 || !m_clVR.GetDeclaredVR().IsEmpty())
        return false;
    // The odd groups below 0008 and group FFFF hold neither private nor standard elements:
    // whatever they hold is UN, creators included.
    const bool bIllegal = m_nGroup < 0x0008 || m_nGroup == 0xFFFF;
    return bIllegal || m_nElement < 0x0010 || m_nElement > 0x00FF;
}

// Nested elements decide for SQ before anything else, then the rule for private elements, and at
// last CDicomVR judges by the bytes. The private result is also stored through SetPossibleVR, so
// the call can change the element.
CStringA CDicomTag::GetPossibleVR()
{
    if (!m_vSQTags.empty())
        return CStringA("SQ");
    // A private element the dictionary does not know: its creator is always LO, and data whose
    // VR nobody knows is UN rather than a guess from the bytes (an implicit VR file does not say).
    if ((m_nGroup & 1) != 0 && m_clVR.GetDeclaredVR().IsEmpty() && m_nElement != 0x0000 &&
        m_clData.GetLongSize() != kUndefinedLength)
    {
        m_clVR.SetPossibleVR(CStringA(IsOfUnknownVR() ? "UN" : "LO"));
        return m_clVR.GetVR();
    }
    return m_clVR.GetPossibleVR(m_clData.GetData(), m_clData.GetDataSize(), m_clData.GetLongSize() != 0);
}

// Searches the UID table from the start without regard to case. An unlisted UID gives false and
// leaves the name as it was.
bool CDicomTag::SetUIDDescription(const char* szUID)
{
    if (szUID == nullptr)
        return false;
    const int nCount = GetUIDTagsCount();
    for (int i = 0; i < nCount; ++i)
        if (stricmp(uidtags[i][0], szUID) == 0)
        {
            m_strUIDName = uidtags[i][1];
            return true;
        }
    return false;
}

bool CDicomTag::HasLongSizeData() const
{
    // Any one reason is enough: group FFFE, a size that 16 bits can't hold, or a VR with a long
    // length field.
    return m_nGroup == 0xFFFE || GetDataSize() > 0xFFFF || IsTagWithLongSizeData(GetVR());
}

bool CDicomTag::IsTagWithLongSizeData(const CStringA& strVR)
{
    return CDicomVR::IsLongLengthVR(strVR);
}

// Places a copy of the value in the 16-bit or the 32-bit length field by the element's VR.
bool CDicomTag::InstallCopy(const unsigned char* pValue, unsigned long nLength)
{
    // FFFFFFFF stands for an undefined length and can't be the size of a real value.
    if (nLength >= kUndefinedLength)
        return false;
    const bool bLong = nLength > 0xFFFF || m_nGroup == 0xFFFE || IsTagWithLongSizeData(GetVR());
    // A short value is copied into the element itself, unless it lies in the value it replaces.
    const auto nOld = reinterpret_cast<uintptr_t>(m_clData.GetData());
    const auto nNew = reinterpret_cast<uintptr_t>(pValue);
    // Two ranges overlap when each starts before the other ends: an old value at 100 to 108 and 2
    // new bytes at 104 do, as 104 < 108 and 106 > 100. Integers are compared because the pointers
    // may belong to different blocks.
    const bool bOverlaps = nOld != 0 && nNew < nOld + m_clData.GetDataSize() && nNew + nLength > nOld;
    if (CTagData::HoldsInside(static_cast<unsigned int>(nLength)) && !bOverlaps)
    {
        const auto nSize = static_cast<unsigned int>(nLength);
        unsigned char* pRoom =
            bLong ? m_clData.Allocate(0, nSize) : m_clData.Allocate(static_cast<unsigned short>(nSize), 0);
        std::memcpy(pRoom, pValue, nLength);
        return true;
    }
    // Copied before Set replaces the old value, so a source lying inside the old value is still
    // readable.
    unsigned char* pCopy = CopyBytes(pValue, nLength);
    if (pCopy == nullptr)
        return false;
    // One of the two length fields is set and the other is 0, which is how Create tells them
    // apart.
    if (bLong)
        m_clData.Set(0, static_cast<unsigned int>(nLength), pCopy);
    else
        m_clData.Set(static_cast<unsigned short>(nLength), 0, pCopy);
    return true;
}

// Passes the pointer straight on: no copy is made here and no check by VR follows.
void CDicomTag::SetData(unsigned short nShortSize, unsigned int nLongSize, unsigned char* pValue)
{
    m_clData.Set(nShortSize, nLongSize, pValue);
}

bool CDicomTag::SetData(const unsigned char* pValue, unsigned int nLength)
{
    if (pValue == nullptr || nLength == 0)
        return false;
    // The copy is made before the old value goes, so pValue may point into it.
    const bool bCopied = InstallCopy(pValue, nLength);
    if (!bCopied)
    {
        // A failed copy leaves no value at all, whereas ModifyData keeps the old one in that case.
        m_clData.Clear();
        return false;
    }
    ValidateTag(this, nullptr);
    return true;
}

bool CDicomTag::SetData(const unsigned char* pValue)
{
    // Takes the present size as the length, so pValue must hold at least that many bytes, and an
    // element without a value gives false.
    return SetData(pValue, GetDataSize());
}

bool CDicomTag::ModifyData(unsigned long nLength, const unsigned char* pValue)
{
    if (pValue == nullptr || nLength == 0 || !InstallCopy(pValue, nLength))
        return false;
    ValidateTag(this, nullptr);
    return true;
}

// Changes the stored length, not the bytes. An element whose present size is above FFFF stays with
// the long field even when nSize is small.
void CDicomTag::UpdateDataSize(unsigned int nSize)
{
    if (nSize < 0x10000 && !HasLongSizeData())
        m_clData.SetShortSize(static_cast<unsigned short>(nSize));
    else
        m_clData.SetLongSize(nSize);
}

void CDicomTag::ValidateTag(const char* pPad)
{
    ValidateTag(this, pPad);
}

// pVRSource supplies the VR, while the value checked is this element's own.
void CDicomTag::ValidateTag(const CDicomTag* pVRSource, const char* pPad)
{
    if (pVRSource == nullptr)
        pVRSource = this;
    const char* szVR = pVRSource->GetVR();
    // Without a pad from the caller, text is given a blank, and UI and OB a NUL; a given pad
    // replaces both.
    const char chPad = pPad != nullptr ? *pPad : ' ';
    const char chNulPad = pPad != nullptr ? *pPad : '\0';
    // One switch on the two characters (the empty VR is 0); other lengths match no code.
    const unsigned int nKey = szVR[0] == 0 ? 0u : (szVR[1] != 0 && szVR[2] == 0) ? VRKey(szVR) : 1u;
    // Two-character codes give keys far above 1, so 1 matches no case. VRs without a case, such as
    // US or FL, leave the value alone.
    switch (nKey)
    {
        case 0:
        case VRKey("OF"):
        case VRKey("CS"): m_clData.ValidateCSTag(chPad); break;
        case VRKey("AE"): m_clData.ValidateAETag(chPad); break;
        case VRKey("DS"): m_clData.ValidateDSTag(chPad); break;
        case VRKey("DT"): m_clData.ValidateDTTag(chPad); break;
        case VRKey("IS"): m_clData.ValidateISTag(chPad); break;
        case VRKey("LO"): m_clData.ValidateLOTag(chPad); break;
        case VRKey("LT"): m_clData.ValidateLTTag(chPad); break;
        case VRKey("PN"): m_clData.ValidatePNTag(chPad); break;
        case VRKey("SH"): m_clData.ValidateSHTag(chPad); break;
        case VRKey("ST"): m_clData.ValidateSTTag(chPad); break;
        case VRKey("TM"): m_clData.ValidateTMTag(chPad); break;
        case VRKey("UC"): m_clData.ValidateUCTag(chPad); break;
        case VRKey("UR"): m_clData.ValidateURTag(chPad); break;
        case VRKey("UT"): m_clData.ValidateUTTag(chPad); break;
        case VRKey("UI"): m_clData.ValidateUITag(chNulPad); break;
        case VRKey("AS"): m_clData.ValidateASTag(); break;
        case VRKey("AT"): m_clData.ValidateATTag(); break;
        case VRKey("DA"): m_clData.ValidateDATag(); break;
        case VRKey("OB"): m_clData.ValidateOBTag(chNulPad); break;
        // A pad chosen by the caller goes through the OB check, which takes it; without one the OW
        // check runs with NUL.
        case VRKey("OW"):
            if (pPad != nullptr)
                m_clData.ValidateOBTag(*pPad);
            else
                m_clData.ValidateOWTag('\0');
            break;
        case VRKey("UN"): m_clData.ValidateUNTag(); break;
        case VRKey("SQ"): m_clData.ValidateSQTag(); break;
        default: break;
    }
}

// Takes over the pointer itself and appends it without sorting. The element must come from new and
// belong to no other list, since the destructor deletes it.
bool CDicomTag::InsertTag(CDicomTag* pTag)
{
    if (pTag == nullptr)
        return false;
    m_vSQTags.push_back(pTag);
    pTag->m_pParentTag = this;
    // A declared VR is left alone; GetPossibleVR fills in just a missing one.
    if (pTag->m_clVR.GetDeclaredVR().IsEmpty())
        pTag->m_clVR.SetVR(pTag->GetPossibleVR());
    return true;
}

// Stores a copy, so the caller keeps pTag. An element with the same tag is overwritten in place,
// which avoids duplicates.
bool CDicomTag::AddTag(const CDicomTag* pTag)
{
    if (pTag == nullptr)
        return false;
    for (CDicomTag* pNested : m_vSQTags)
        if (pNested != nullptr && pNested->m_nGroup == pTag->m_nGroup && pNested->m_nElement == pTag->m_nElement)
        {
            // When pTag is itself in the list there is nothing to do.
            if (pNested != pTag)
                pNested->Modify(pTag, false);
            return true;
        }
    // Finds the first element not below the new tag, which assumes an ascending list: (0008,0060)
    // goes between (0008,0005) and (0010,0010). With no such element the position is the end.
    auto itPos =
        std::find_if(m_vSQTags.begin(), m_vSQTags.end(),
                     [pTag](const CDicomTag* pNested)
                     {
                         return pNested != nullptr &&
                                (pNested->m_nGroup > pTag->m_nGroup ||
                                 (pNested->m_nGroup == pTag->m_nGroup && pNested->m_nElement >= pTag->m_nElement));
                     });
    auto pCopy = std::make_unique<CDicomTag>(pTag->m_nGroup, pTag->m_nElement);
    pCopy->Modify(pTag, false);
    m_vSQTags.insert(itPos, pCopy.release());
    return true;
}

CDicomTag* CDicomTag::GetSQTag(unsigned long nIndex) const
{
    // An index past the end gives null, so callers can probe without asking for the count.
    return nIndex < m_vSQTags.size() ? m_vSQTags[nIndex] : nullptr;
}

// Looks at direct children only and returns the first match; the element remains owned by the
// list.
CDicomTag* CDicomTag::GetSQTag(unsigned short nGroup, unsigned short nElement) const
{
    for (CDicomTag* pNested : m_vSQTags)
        if (pNested != nullptr && pNested->m_nGroup == nGroup && pNested->m_nElement == nElement)
            return pNested;
    return nullptr;
}

// The elements behind the removed one move down by one, so a loop that removes several should run
// from the end. Pointers to the removed element are invalid afterwards.
void CDicomTag::RemoveSequence(unsigned long nIndex)
{
    if (nIndex >= m_vSQTags.size())
        return;
    delete m_vSQTags[nIndex];
    m_vSQTags.erase(m_vSQTags.begin() + static_cast<long>(nIndex));
}

// Unlike FreeMem this keeps tag, VR, value and parent. The stored length is not updated either.
void CDicomTag::RemoveAllSequences()
{
    for (CDicomTag* pNested : m_vSQTags)
        Delete(pNested);
    m_vSQTags.clear();
}

void CDicomTag::SetSQParent(std::vector<CDicomTag*>& vTags, CDicomTag* pParent)
{
    for (CDicomTag* pTag : vTags)
    {
        if (pTag == nullptr)
            continue;
        pTag->m_pParentTag = pParent;
        // Goes deeper just through elements of VR SQ; below others the parent pointers stay as
        // they are.
        if (pTag->GetVR() == "SQ")
            SetSQParent(pTag->m_vSQTags, pTag);
    }
}

// Compares the cheap fields first, then the nested elements pair by pair, so their order counts.
// Parent, offset and description are ignored, and null equals nothing, not even null.
bool CDicomTag::IsEqualTags(const CDicomTag* pA, const CDicomTag* pB)
{
    if (pA == nullptr || pB == nullptr)
        return false;
    if (pA->m_nGroup != pB->m_nGroup || pA->m_nElement != pB->m_nElement || pA->GetVR() != pB->GetVR() ||
        pA->GetDataSize() != pB->GetDataSize() || pA->m_vSQTags.size() != pB->m_vSQTags.size())
        return false;
    for (size_t i = 0; i < pA->m_vSQTags.size(); ++i)
        if (!IsEqualTags(pA->m_vSQTags[i], pB->m_vSQTags[i]))
            return false;
    return IsEqualDataTags(pA, pB);
}

bool CDicomTag::IsEqualDataTags(const CDicomTag* pA, const CDicomTag* pB)
{
    if (pA == nullptr || pB == nullptr)
        return false;
    const unsigned int nSize = pA->GetDataSize();
    if (nSize != pB->GetDataSize())
        return false;
    // With no bytes to compare, equal sizes are enough. An undefined length must stop here, since
    // memcmp would take FFFFFFFF as a byte count; IsEqualTags has by then compared the nested
    // elements.
    if (nSize == 0 || nSize == kUndefinedLength || pA->GetData() == nullptr || pB->GetData() == nullptr)
        return true;
    return std::memcmp(pA->GetData(), pB->GetData(), nSize) == 0;
}
