#pragma once

#include <cstring>
#include <typeinfo>
#include <vector>

#include "core/CStringA.h"
#include "dicom/CDicomVR.h"
#include "dicom/CElementSlab.h"
#include "dicom/CTagData.h"

// One data element: tag, VR, value bytes and, for sequences and items, the elements
// nested in it (owned). The Pixel Data element derives from it.
class CDicomTag
{
public:
    // Process-wide clipboard of the header and sequence editors; owns its elements and frees
    // them itself when the process ends, whatever other statics go before or after it.
    struct ElementClipboard : std::vector<CDicomTag*>
    {
        ElementClipboard() = default;
        ElementClipboard(const ElementClipboard&) = delete;
        ElementClipboard& operator=(const ElementClipboard&) = delete;
        ~ElementClipboard();
        // The character set of the data set the elements were copied from.
        CStringA characterSet;
    };
    static ElementClipboard g_vpTagCopy;

    CDicomTag();
    CDicomTag(unsigned short nGroup, unsigned short nElement);
    // An element about to be read from a stream that may carry its VR: the dictionary is not
    // asked here; the reader takes the stream's VR or asks the dictionary itself (SetVRName).
    struct VRFromStream
    {
    };
    CDicomTag(unsigned short nGroup, unsigned short nElement, VRFromStream);
    // An element read from a stream with its VR (strCode, a shared code of CDicomVR) and a
    // value of nLength bytes at pValue (odd lengths are brought to even), at nOffset in the
    // stream, of the item lpParent (null at the top); made in one step, as the reader makes
    // most elements of a header. Its value is empty without memory for it (bValue false).
    CDicomTag(unsigned short nGroup, unsigned short nElement, const CStringA& strCode, const unsigned char* pValue,
              unsigned short nLength, unsigned long nOffset, CDicomTag* lpParent, bool& bValue)
        : m_nGroup(nGroup), m_nElement(nElement), m_pParentTag(lpParent), m_nOffset(nOffset)
    {
        m_clVR.SetCode(strCode);
        bValue = true;
        if (nLength == 0)
            return;
        unsigned char* pRoom = m_clData.AllocateFresh(nLength);
        if (pRoom == nullptr)
        {
            bValue = false;
            return;
        }
        memcpy(pRoom, pValue, nLength);
        if (nLength % 2 == 1)
            ValidateTag(nullptr);
    }
    CDicomTag(unsigned short nGroup, unsigned short nElement, unsigned int nLength, const unsigned char* pValue);
    CDicomTag(unsigned short nGroup, unsigned short nElement, const char* szText);
    CDicomTag(unsigned short nGroup, unsigned short nElement, const CStringA& strValue, const CStringA& strCodePage);
    CDicomTag(unsigned short nGroup, unsigned short nElement, const CStringA& strVR, const CStringA& strValue,
              const CStringA& strCodePage);
    CDicomTag(const CDicomTag& src, bool bFilter = false);
    CDicomTag(const CDicomTag* pSrc, bool bFilter);
    // A new copy of *pSrc of its own type: pixel data keeps its frames.
    static CDicomTag* NewCopy(const CDicomTag* pSrc, bool bFilter);
    CDicomTag& operator=(const CDicomTag& src);
    virtual ~CDicomTag();

    // Elements of a data set being read or copied share a few blocks (CElementSlab); each is
    // still created and deleted on its own.
    static void* operator new(size_t nSize) { return CElementSlab::Allocate(nSize); }
    static void operator delete(void* p) noexcept { CElementSlab::Free(p); }
    // Deletes the element (null is ignored). One of this class that holds nothing beyond its
    // own room and value bytes (no nested element, no text of its own, its value inside it or
    // carved from its block) goes back to its block without its destructor, which would free
    // nothing: a data set freed whole lets most of its elements go so.
    static void Delete(CDicomTag* pTag) noexcept
    {
        if (pTag == nullptr)
            return;
        if (typeid(*pTag) == typeid(CDicomTag) && pTag->HoldsOnlyItsRoom())
        {
            pTag->m_clData.ReleaseCarved();
            CElementSlab::Free(pTag);
            return;
        }
        delete pTag;
    }

    bool Create(unsigned short nGroup, unsigned short nElement);
    bool Create(unsigned short nGroup, unsigned short nElement, unsigned int nLength, const unsigned char* pValue);
    bool Create(unsigned short nGroup, unsigned short nElement, CStringA strVR, unsigned long nOffset,
                unsigned short nShortSize, unsigned int nLongSize, const unsigned char* pValue);

    // Deep copy; with bFilter, group lengths and Content Sequences are left out below the top.
    bool Modify(const CDicomTag* pSrc, bool bFilter);
    bool Modify(const CDicomTag& src, bool bFilter);
    void FreeMem();
    void InitValues();

    // Identity, VR and dictionary look-ups.
    unsigned short GetGroup() const { return m_nGroup; }
    unsigned short GetElement() const { return m_nElement; }
    bool SetVRName();
    bool SetDescription();
    void SetDescription(CStringA strDescription);
    CStringA GetDescription() const;
    CStringA GetDescription(unsigned short nGroup, unsigned short nElement) const;
    CStringA GetTagDescription(unsigned short nGroup, unsigned short nElement) const;
    const CStringA& GetVR() const { return m_clVR.GetVR(); }
    CStringA GetVR(unsigned short nGroup, unsigned short nElement) const;
    void SetVR(CStringA strVR);
    void SetVR(const char* szVR);
    bool CompareVR(CStringA strVR) const;
    // An odd-group element the stream gives no VR for and that is no private creator: its bytes
    // are UN.
    bool IsOfUnknownVR() const;
    CStringA GetPossibleVR();
    const CStringA& GetUIDName() const { return m_strUIDName; }
    bool SetUIDDescription(const char* szUID);
    bool HasLongSizeData() const;
    static bool IsTagWithLongSizeData(const CStringA& strVR);

    bool IsValidVR() const { return m_clVR.IsValidVR(); }
    bool IsAlphaNumeric() const { return m_clVR.IsAlphaNumeric(); }
    bool IsBinary() const { return m_clVR.IsBinary(); }
    bool IsSequence() const { return m_clVR.IsSequence(); }
    bool IsDecimalString() const { return m_clVR.IsDecimalString(); }
    bool IsDecimalNumber() const { return m_clVR.IsDecimalNumber(); }
    bool IsFloatNumber() const { return m_clVR.IsFloatNumber(); }
    bool IsDoubleNumber() const { return m_clVR.IsDoubleNumber(); }
    bool IsShortString() const { return m_clVR.IsShortString(); }
    bool IsIntegerString() const { return m_clVR.IsIntegerString(); }
    bool IsLongString() const { return m_clVR.IsLongString(); }
    bool IsIntegerNumber() const { return m_clVR.IsIntegerNumber(); }
    bool IsShortNumber() const { return m_clVR.IsShortNumber(); }
    bool IsLongNumber() const { return m_clVR.IsLongNumber(); }
    bool IsSignedNumber() const { return m_clVR.IsSignedNumber(); }
    bool IsNumber() const { return m_clVR.IsNumber(); }
    bool IsAttributeTag() const { return m_clVR.IsAttributeTag(); }
    bool IsDateTag() const { return m_clVR.IsDateTag(); }
    bool IsTimeTag() const { return m_clVR.IsTimeTag(); }
    bool IsPersonNameTag() const { return m_clVR.IsPersonNameTag(); }

    // Value storage. SetData with both lengths takes ownership of pValue as it is.
    void SetData(unsigned short nShortSize, unsigned int nLongSize, unsigned char* pValue);
    bool SetData(const unsigned char* pValue, unsigned int nLength);
    bool SetData(const unsigned char* pValue);
    // Room for a value of the size the lengths give (as SetData takes them), in place of the
    // old value, for the caller to fill; null without memory. Short values cost no allocation.
    unsigned char* AllocateData(unsigned short nShortSize, unsigned int nLongSize)
    {
        return m_clData.Allocate(nShortSize, nLongSize);
    }
    bool ModifyData(unsigned long nLength, const unsigned char* pValue);
    void UpdateDataSize(unsigned int nSize);
    unsigned char* GetData() const { return m_clData.GetData(); }
    unsigned int GetDataSize() const { return m_clData.GetDataSize(); }
    unsigned int GetDataLength() const { return m_clData.GetDataSize(); }
    void GetDataSize(unsigned int& nSize) const { nSize = m_clData.GetDataSize(); }
    unsigned short GetShortSize() const { return m_clData.GetShortSize(); }
    void SetShortSize(unsigned short nSize) { m_clData.SetShortSize(nSize); }
    unsigned int GetLongSize() const { return m_clData.GetLongSize(); }
    void SetLongSize(unsigned int nSize) { m_clData.SetLongSize(nSize); }
    void ValidateTag(const char* pPad);
    void ValidateTag(const CDicomTag* pVRSource, const char* pPad);
    unsigned long GetOffset() const { return m_nOffset; }
    void SetOffset(unsigned long nOffset) { m_nOffset = nOffset; }

    // Nested elements.
    bool InsertTag(CDicomTag* pTag);
    bool AddTag(const CDicomTag* pTag);
    unsigned long GetSQTagCount() const { return m_vSQTags.size(); }
    std::vector<CDicomTag*>* GetSQSubTag() { return &m_vSQTags; }
    CDicomTag* GetSQTag(unsigned long nIndex) const;
    CDicomTag* GetSQTag(unsigned short nGroup, unsigned short nElement) const;
    void RemoveSequence(unsigned long nIndex);
    void RemoveAllSequences();
    void SetParentTag(CDicomTag* pParent) { m_pParentTag = pParent; }
    CDicomTag* GetParentTag() const { return m_pParentTag; }
    static void SetSQParent(std::vector<CDicomTag*>& vTags, CDicomTag* pParent);
    bool IsItem() const { return m_nGroup == 0xFFFE && m_nElement == 0xE000; }

    // Comparison.
    static bool IsEqualTags(const CDicomTag* pA, const CDicomTag* pB);
    static bool IsEqualDataTags(const CDicomTag* pA, const CDicomTag* pB);
    bool operator==(const CDicomTag& other) const { return IsEqualTags(this, &other); }
    bool operator!=(const CDicomTag& other) const { return !IsEqualTags(this, &other); }

    // Value conversions (no transcoding: the code page is carried along only).
    CStringA DataToCString(CStringA strCodePage) const;
    CStringA DataToCStringFullSize(CStringA strCodePage) const;
    CStringA NumberStringToCSting() const;
    bool GetTagData(char* pBuffer, unsigned int nSize) const;
    CStringA GetAsciiString() const;
    // The value as NUL-ended text, calloc'ed and freed by the caller with free(); null without memory.
    char* DataToChar(bool bPersonName) const;
    static char* DataToChar(unsigned int nLength, const unsigned char* pValue, bool bPersonName);
    static CStringA CharToCString(const char* szText, CStringA strCodePage);
    static CStringA CharToCStringSimple(const char* szText, CStringA strCodePage);
    // malloc'ed copies of the text, freed by the caller with free().
    static char* CStringToChar(unsigned short nGroup, unsigned short nElement, CStringA strText, CStringA strCodePage);
    static char* CStringToCharSimple(unsigned short nGroup, unsigned short nElement, CStringA strText,
                                     CStringA strCodePage);
    static unsigned int CStringCodePageToUINTCodePage(CStringA strCodePage);

    int GetIntegerValue() const;
    unsigned int GetUIntegerValue() const;
    double GetDecimalValue() const;
    int AsciiToInteger() const;
    bool AsciiToInteger(int& nValue) const;
    unsigned int AsciiToUInteger() const;
    short AsciiToShort() const;
    double AsciiToDouble() const;
    bool AsciiToDouble(double& dValue) const;
    static int AsciiToInteger(char* szText);
    static unsigned int AsciiToUInteger(char* szText);
    static double AsciiToDouble(char* szText);

    bool ModifyValue(short nValue);
    bool ModifyValue(int nValue);
    bool ModifyValue(unsigned short nValue);
    bool ModifyValue(unsigned int nValue);
    bool ModifyValue(float fValue);
    bool ModifyValue(double dValue);
    bool ModifyValue(const char* pValue, unsigned int nLength);
    // Takes ownership of pValue on success only.
    bool ReplaceValue(unsigned char* pValue, unsigned int nLength);
    bool InsertAdditionalData(const unsigned char* pValue, unsigned int nLength);
    void UpdateData(const void* pValue, unsigned int nLength);

    // Encoded sizes; the element measured is the argument.
    unsigned long CalculateVRAndSizesSize(CDicomTag* lpTag, bool bExplicitVRFile);
    unsigned long CalculateTagDataSize(CDicomTag* lpTag);
    unsigned long CalculateTagItemSize(CDicomTag* lpTag, bool bExplicitVRFile);
    unsigned long CalculateSequenceSize(CDicomTag* lpTag, bool bExplicitVRFile);
    unsigned long CalculateTagSize(CDicomTag* lpTag, bool bExplicitVRFile);
    unsigned long CalculateSequenceItemSize(CDicomTag* lpTag, bool bExplicitVRFile);
    unsigned long CalculateSequenceDataSize(CDicomTag* lpTag, bool bExplicitVRFile);

    // Classification and person-name blanking.
    bool IsPatientTag() const;
    bool IsStudyTag() const;
    bool IsPhysicianTag() const;
    bool IsImageTag() const;
    bool IsRetired() const;
    static bool IsRetired(unsigned short nGroup, unsigned short nElement);
    static bool CanChange(unsigned short nGroup, unsigned short nElement);
    static void AnonymizePrivatePNTags(CDicomTag* pTag);
    static void AnonymizePrivatePNTags(std::vector<CDicomTag*>& vTags);
    // Blanks the values in an image of the whole file; ranges outside the buffer are skipped.
    static void AnonymizePrivatePNTags(unsigned char* pBuffer, unsigned long nBufferSize, CDicomTag* pTag);
    static void AnonymizePrivatePNTags(unsigned char* pBuffer, unsigned long nBufferSize,
                                       std::vector<CDicomTag*>& vTags);

private:
    // Packs elements into a block and makes them back from it, member by member.
    friend class CPackedElements;

    bool HoldsOnlyItsRoom() const
    {
        return m_vSQTags.capacity() == 0 && !m_strDescription.OwnsBlock() && !m_strUIDName.OwnsBlock() &&
               !m_clVR.OwnsBlock() && !m_clData.OwnsHeapBlock();
    }

    static unsigned short MapGroup(unsigned short nGroup);
    void CreateFromText(unsigned short nGroup, unsigned short nElement, const CStringA& strValue,
                        const CStringA& strCodePage);
    bool InstallCopy(const unsigned char* pValue, unsigned long nLength);
    // Modify's copy into an element that holds nothing.
    void CopyFrom(const CDicomTag* pSrc, bool bFilter);
    // Copies of pSrc's nested elements, this element their parent.
    void CopyNested(const CDicomTag& src, bool bFilter);
    unsigned long SequenceFormSize(CDicomTag* lpTag, bool bExplicitVRFile);
    bool HoldsBinaryInteger() const;
    CStringA DisplayText(bool bFullSize) const;
    CStringA ValueText(bool bFullSize) const;

    unsigned short m_nGroup = 0;
    unsigned short m_nElement = 0;
    CStringA m_strDescription;
    CStringA m_strUIDName;
    std::vector<CDicomTag*> m_vSQTags;
    CDicomVR m_clVR;
    CTagData m_clData;
    CDicomTag* m_pParentTag = nullptr;
    unsigned long m_nOffset = 0;
};
