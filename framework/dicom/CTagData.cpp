/*
 * Keeps the bytes of an element's value in one of three places: the buffer inside the object, room
 * carved from an element block, or a malloc block. Room picks the place for new values and copies,
 * Grown moves a value that gets longer, and Release gives the room back according to m_bCarved and
 * m_pData, so these two must change together. The length sits in a 16-bit or a 32-bit field, and
 * the 32-bit one wins when it is not 0. The Validate methods build on this to pad odd lengths or
 * move a length to the 32-bit field.
 */
#include "dicom/CTagData.h"

#include "dicom/CElementSlab.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr unsigned int kUndefinedLength = 0xFFFFFFFF;
}

void CTagData::Release()
{
    // Carved room goes back to the slab and must not reach std::free; bytes held inside the object
    // need no freeing at all.
    if (m_bCarved)
        CElementSlab::Free(m_pData);
    else if (m_pData != nullptr && !IsInline())
        std::free(m_pData);
    m_pData = nullptr;
    m_bCarved = false;
}

unsigned char* CTagData::Room(unsigned int nSize)
{
    if (nSize <= kInlineSize)
        return m_aInline;
    // Carve may give null, and the value then gets a heap block. The flag records which of the two
    // it was, for Release to choose by.
    if (void* p = CElementSlab::Carve(nSize))
    {
        m_bCarved = true;
        return static_cast<unsigned char*>(p);
    }
    return static_cast<unsigned char*>(std::malloc(nSize));
}

unsigned char* CTagData::Allocate(unsigned short nShortSize, unsigned int nLongSize)
{
    const unsigned int nSize = nLongSize != 0 ? nLongSize : nShortSize;
    // The old value goes before the new size is checked, so a refused or failed request leaves an
    // empty value with both lengths 0.
    Release();
    m_nShortSize = 0;
    m_nLongSize = 0;
    if (nSize == 0 || nSize == kUndefinedLength)
        return nullptr;
    m_pData = Room(nSize);
    if (m_pData != nullptr)
    {
        m_nShortSize = nShortSize;
        m_nLongSize = nLongSize;
    }
    return m_pData;
}

CTagData& CTagData::operator=(const CTagData& src)
{
    if (this == &src)
        return *this;
    // The copy gets room of its own. Lengths are taken over even when there are no bytes to copy,
    // so an undefined length survives the assignment with a null pointer.
    Clear();
    m_nShortSize = src.m_nShortSize;
    m_nLongSize = src.m_nLongSize;
    const unsigned int nSize = src.GetDataSize();
    if (src.m_pData != nullptr && nSize != 0 && nSize != kUndefinedLength)
    {
        m_pData = Room(nSize);
        if (m_pData == nullptr)
        {
            m_nShortSize = 0;
            m_nLongSize = 0;
            return *this;
        }
        std::memcpy(m_pData, src.m_pData, nSize);
    }
    return *this;
}

void CTagData::Clear()
{
    // Release must come first: InitValues only forgets the pointer, and a block still held would
    // leak.
    Release();
    InitValues();
}

void CTagData::InitValues()
{
    m_nShortSize = 0;
    m_nLongSize = 0;
    m_pData = nullptr;
    m_bCarved = false;
}

void CTagData::Set(unsigned short nShortSize, unsigned int nLongSize, unsigned char* pData)
{
    // Passing the block already held changes just the lengths; releasing it here would leave
    // m_pData pointing to freed memory.
    if (pData != m_pData)
        Release();
    m_nShortSize = nShortSize;
    m_nLongSize = nLongSize;
    m_pData = pData;
}

void CTagData::Update(const void* pSource, unsigned int nLength)
{
    // Overwrites in place, so the length must match exactly; on a mismatch the old value stays as
    // it was.
    if (pSource == nullptr || m_pData == nullptr || nLength != GetDataSize() || nLength == kUndefinedLength)
        return;
    std::memmove(m_pData, pSource, nLength);
}

bool CTagData::InsertAdditionalData(const unsigned char* pSource, unsigned int nLength)
{
    if (pSource == nullptr || nLength == 0)
        return false;
    MoveToLongSize();
    // The sum must stay a defined 32-bit length.
    const unsigned long long nNewSize = static_cast<unsigned long long>(m_nLongSize) + nLength;
    // For example 0xFFFFFFF0 bytes plus 15 would give 0xFFFFFFFF, which reads as undefined, so the
    // call is refused and the bytes stay.
    if (m_nLongSize == kUndefinedLength || nNewSize >= kUndefinedLength)
        return false;
    unsigned char* pNew = Grown(static_cast<unsigned int>(nNewSize), m_nLongSize);
    if (pNew == nullptr)
    {
        Clear();
        return false;
    }
    // m_nLongSize is still the old size here, which makes it the offset of the new bytes; it may
    // be raised only after this copy.
    std::memcpy(pNew + m_nLongSize, pSource, nLength);
    m_pData = pNew;
    m_nLongSize = static_cast<unsigned int>(nNewSize);
    return true;
}

// The value's block grown to nNewSize bytes, its first nOldSize bytes kept (null without
// memory, the old block then unchanged): a value held inside moves to a block of its own
// when it no longer fits.
unsigned char* CTagData::Grown(unsigned int nNewSize, unsigned int nOldSize)
{
    // This also serves an empty value, since realloc on null acts as malloc.
    if (!IsInline() && !m_bCarved)
        return static_cast<unsigned char*>(std::realloc(m_pData, nNewSize));
    if (IsInline() && nNewSize <= kInlineSize)
        return m_aInline;
    // Carved room cannot grow in place: the grown value is a heap block of its own.
    auto* pNew = static_cast<unsigned char*>(std::malloc(nNewSize));
    if (pNew != nullptr)
    {
        std::memcpy(pNew, m_pData, nOldSize);
        if (m_bCarved)
            CElementSlab::Free(m_pData);
        // From here m_pData no longer points to the value's room, so the caller must store the
        // returned pointer.
        m_bCarved = false;
    }
    return pNew;
}

// Stores a new size in the field that holds the length; a 16-bit length that no longer
// fits moves to the 32-bit field.
void CTagData::SetSize(unsigned int nSize)
{
    // A 16-bit value of 65535 bytes padded to 65536 takes the other branch, because 65536 would
    // wrap to 0 in the short field.
    if (m_nShortSize != 0 && nSize <= 0xFFFF)
        m_nShortSize = static_cast<unsigned short>(nSize);
    else
    {
        m_nShortSize = 0;
        m_nLongSize = nSize;
    }
}

void CTagData::GrowTo(unsigned int nNewSize, char chPad)
{
    const unsigned int nSize = GetDataSize();
    if (m_pData == nullptr || nNewSize <= nSize)
        return;
    unsigned char* pNew = Grown(nNewSize, nSize);
    if (pNew == nullptr)
    {
        // Without memory the whole value is dropped rather than left at its old length.
        Clear();
        return;
    }
    std::memset(pNew + nSize, static_cast<unsigned char>(chPad), nNewSize - nSize);
    m_pData = pNew;
    SetSize(nNewSize);
}

void CTagData::PadToEvenLength(char chPad)
{
    const unsigned int nSize = GetDataSize();
    // A length without bytes (a sequence) has nothing to pad.
    if (nSize % 2 == 1 && nSize != kUndefinedLength)
        GrowTo(nSize + 1, chPad);
}

void CTagData::MoveToLongSize()
{
    // With a short length of 0 nothing happens, so a length already in the 32-bit field is kept.
    if (m_nShortSize != 0)
    {
        m_nLongSize = m_nShortSize;
        m_nShortSize = 0;
    }
}

void CTagData::ValidateAETag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateASTag()
{
    PadToEvenLength(' ');
}
void CTagData::ValidateATTag()
{
    PadToEvenLength('\0');
}
void CTagData::ValidateCSTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateDSTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateDTTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateISTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateLOTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateLTTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidatePNTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateSHTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateSTTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateTMTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateUITag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateUCTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateURTag(char chPad)
{
    PadToEvenLength(chPad);
}
void CTagData::ValidateUTTag(char chPad)
{
    PadToEvenLength(chPad);
}

// A single date is 8 bytes, an old-style dotted one 10; longer values (ranges, several
// dates) keep every byte and are padded like any text.
void CTagData::ValidateDATag()
{
    const unsigned int nSize = GetDataSize();
    if (nSize % 2 == 0 || nSize == kUndefinedLength)
        return;
    // Odd sizes only get here: 1, 3, 5 and 7 bytes become 8, 9 becomes 10, and 17 becomes 18.
    if (nSize <= 7)
        GrowTo(8, ' ');
    else if (nSize == 9)
        GrowTo(10, ' ');
    else
        PadToEvenLength(' ');
}

void CTagData::ValidateOBTag(char chPad)
{
    // Leaves at once so that an undefined length cannot be replaced by a leftover short one.
    if (m_nLongSize == kUndefinedLength)
        return;
    MoveToLongSize();
    PadToEvenLength(chPad);
}

void CTagData::ValidateOWTag(char chPad)
{
    MoveToLongSize();
    PadToEvenLength(chPad);
}

void CTagData::ValidateUNTag()
{
    MoveToLongSize();
}

void CTagData::ValidateUNTag(char chPad)
{
    MoveToLongSize();
    PadToEvenLength(chPad);
}

void CTagData::ValidateSQTag()
{
    MoveToLongSize();
}
