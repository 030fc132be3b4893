#pragma once

#include "dicom/CElementSlab.h"

// The value bytes of one element with its 16-bit or 32-bit length, and the checks that
// bring a value to the even length its VR asks for. Most values of a header are short: those
// that Allocate or a copy makes are held inside the object, so that they cost no allocation;
// longer ones made while an element scope lives on the thread (a read, a header copy) are
// carved from its element blocks (CElementSlab::Carve), the others are heap blocks.
class CTagData
{
public:
    CTagData() = default;
    CTagData(const CTagData&) = delete;
    // Nothing derives from it; a value held inside frees nothing.
    ~CTagData()
    {
        if (m_pData != nullptr && !IsInline())
            Release();
    }

    CTagData& operator=(const CTagData& src);

    void Clear();
    void InitValues();
    // Whether the value is a heap block of its own (held inside or carved from an element
    // block it is not).
    bool OwnsHeapBlock() const { return m_pData != nullptr && !m_bCarved && !IsInline(); }
    // Gives back a value carved from an element block; the object is not used again.
    void ReleaseCarved() noexcept
    {
        if (m_bCarved)
            CElementSlab::Free(m_pData);
    }
    // Takes ownership of pData (a malloc block or null).
    void Set(unsigned short nShortSize, unsigned int nLongSize, unsigned char* pData);
    // Room for a value of the size the lengths give (never undefined, never 0), in place of the
    // old one, for the caller to fill; null without memory (the value is then empty).
    unsigned char* Allocate(unsigned short nShortSize, unsigned int nLongSize);
    // Allocate for an object that holds no value yet, with a 16-bit length.
    unsigned char* AllocateFresh(unsigned short nSize)
    {
        if (!HoldsInside(nSize))
            return Allocate(nSize, 0);
        m_nShortSize = nSize;
        m_pData = m_aInline;
        return m_pData;
    }
    // Whether a value of nSize bytes is held inside the object (Allocate never fails for it).
    static bool HoldsInside(unsigned int nSize) { return nSize != 0 && nSize <= kInlineSize; }
    void Update(const void* pSource, unsigned int nLength);
    bool InsertAdditionalData(const unsigned char* pSource, unsigned int nLength);

    unsigned int GetDataSize() const { return m_nLongSize != 0 ? m_nLongSize : m_nShortSize; }
    unsigned char* GetData() const { return m_pData; }
    unsigned short GetShortSize() const { return m_nShortSize; }
    void SetShortSize(unsigned short nSize) { m_nShortSize = nSize; }
    unsigned int GetLongSize() const { return m_nLongSize; }
    void SetLongSize(unsigned int nSize) { m_nLongSize = nSize; }

    void ValidateAETag(char chPad);
    void ValidateASTag();
    void ValidateATTag();
    void ValidateCSTag(char chPad);
    void ValidateDATag();
    void ValidateDSTag(char chPad);
    void ValidateDTTag(char chPad);
    void ValidateISTag(char chPad);
    void ValidateLOTag(char chPad);
    void ValidateLTTag(char chPad);
    void ValidateOBTag(char chPad);
    void ValidateOWTag(char chPad);
    void ValidateUNTag();
    void ValidateUNTag(char chPad);
    void ValidateSQTag();
    void ValidatePNTag(char chPad);
    void ValidateSHTag(char chPad);
    void ValidateSTTag(char chPad);
    void ValidateTMTag(char chPad);
    void ValidateUITag(char chPad);
    void ValidateUCTag(char chPad);
    void ValidateURTag(char chPad);
    void ValidateUTTag(char chPad);

private:
    static constexpr unsigned int kInlineSize = 32;

    bool IsInline() const { return m_pData == m_aInline; }
    // The old value goes (freed unless held inside); the caller sets the new one.
    void Release();
    // Room for nSize bytes: inside when they fit, else a malloc block; null without memory.
    unsigned char* Room(unsigned int nSize);
    unsigned char* Grown(unsigned int nNewSize, unsigned int nOldSize);
    void PadToEvenLength(char chPad);
    void GrowTo(unsigned int nNewSize, char chPad);
    void SetSize(unsigned int nSize);
    void MoveToLongSize();

    unsigned short m_nShortSize = 0;
    bool m_bCarved = false;
    unsigned int m_nLongSize = 0;
    unsigned char* m_pData = nullptr;
    unsigned char m_aInline[kInlineSize];
};
