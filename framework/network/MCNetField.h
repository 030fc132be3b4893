#pragma once

// An element of a network message (command or data set). VR and name are looked up in the
// engine's own tables for group 0000 and for data elements. The value is kept as bytes:
// numbers little endian, strings exactly as they arrived. For a sequence, m_vItems holds
// (FFFE,E000) items and each item's m_vItems holds its elements.
//
// Building a value:       MCNetField f; f.AddField(0x0010, 0x0010, 5, (unsigned char*)"DOE^J", ' ');
// Building a sequence:    MCNetField item(0xFFFE, 0xE000); item.InsertSQField(syntax, &element);
//                         MCNetField seq; seq.AddField(0x0008, 0x1115, 0, nullptr, ' ');
//                         seq.InsertSQField(syntax, &item);   // defined lengths throughout
// Reading a value:        f.ToString() (text), f.ToULong() (US/UL), f.m_pData / GetDataSize().

#include "core/CStringA.h"

#include <cstdint>
#include <string>
#include <vector>

// One row of the engine's dictionaries. szVR holds the VR and, for a few entries, an
// alternative VR behind the first NUL; only the first is used.
struct _DICTELEM
{
    unsigned short nGroup;
    unsigned short nElement;
    char szName[256];
    char szVR[10];
};

extern const _DICTELEM DictElems[];
extern const _DICTELEM NetDictElems[];
unsigned long GetDictElemCount();
unsigned long GetNetDictElemCount();

class MCNetField
{
public:
    static constexpr unsigned int UNDEFINED_LENGTH = 0xFFFFFFFF;

    MCNetField();
    MCNetField(unsigned short group, unsigned short element);
    MCNetField(const MCNetField& other);
    MCNetField& operator=(const MCNetField& other);
    // As the copies, without copying the value or the items: the other is left as Clear leaves it.
    MCNetField(MCNetField&& other) noexcept;
    MCNetField& operator=(MCNetField&& other) noexcept;
    virtual ~MCNetField();

    void Clear();

    // Dictionary look-ups by the element's tag; false (and no change) when not found.
    bool SetVRName();
    bool SetDescription();
    // The tag's entry in the engine's dictionaries (data elements first, then the command
    // group), repeating groups folded; null when the tag is not listed. Static entries.
    static const _DICTELEM* DictionaryEntry(unsigned short group, unsigned short element);
    CStringA GetVR() const { return m_szVR; }
    CStringA GetDescription() const { return m_szDescription; }
    void SetVR(const char* vr);

    // Clears the element and sets tag, dictionary VR and description and the value. An odd
    // value gets one pad byte (NUL instead of a space for UIDs); 0xFFFFFFFF as size makes an
    // element of undefined length without a value.
    void AddField(unsigned short group, unsigned short element, unsigned int size, const unsigned char* value,
                  char pad);
    // The same from a value given as text, encoded by the dictionary VR: the binary number
    // VRs (US, SS, UL, SL, FL, FD) become one little endian number per "\\"-separated value
    // (a value that is no number is left out), every other VR keeps the text.
    void AddTextField(unsigned short group, unsigned short element, const std::string& text);

    unsigned int GetDataSize() const { return m_nShortSize > m_nLongSize ? m_nShortSize : m_nLongSize; }
    void SetShortSize(unsigned short size) { m_nShortSize = size; }
    void SetLongSize(unsigned int size) { m_nLongSize = size; }
    // Copies GetDataSize() bytes from source into a new owned buffer; false when it cannot
    // be allocated (the element then has no value).
    bool SetData(const unsigned char* source);
    // Takes ownership of a malloc'd buffer without copying.
    void AttachData(unsigned char* buffer, unsigned int size);
    // Forgets the value without freeing it and resets tag, VR, description and sizes; the
    // caller owns the returned buffer.
    unsigned char* DetachData();

    // Appends a copy of item to the sequence and gives the sequence the defined length of
    // all its items; false for no item.
    bool InsertSQField(unsigned char syntax, const MCNetField* item);

    // Encoded size of the whole element under a transfer syntax code (0 implicit VR, any
    // other explicit VR).
    uint64_t GetSize(unsigned char syntax) const;
    uint64_t CalculateTagSize(unsigned char syntax) const;
    uint64_t CalculateVRAndSizesSize(unsigned char syntax) const;
    uint64_t CalculateTagDataSize(unsigned char syntax) const;
    uint64_t CalculateSequenceSize(unsigned char syntax) const;
    uint64_t CalculateTagItemSize(const MCNetField& item, unsigned char syntax) const;
    // Sizes an item from its elements; an item of defined length stores its content length.
    uint64_t CalculateSequenceItemSize(MCNetField& item, unsigned char syntax) const;

    // The value as text (ends at the first NUL), converted from the element's character set.
    CStringA ToString() const;
    // A 4-byte value as 32 bits, a 2-byte value as 16 bits, 0 otherwise.
    unsigned int ToULong() const;

    // VRs whose explicit-VR header carries a 32-bit length.
    static bool IsLongFormVR(const char* vr);
    bool IsLongForm() const { return IsLongFormVR(m_szVR); }
    // Whether the element is written and sized as a sequence of items under the syntax.
    bool IsSequence(unsigned char syntax) const;
    bool IsItem() const { return m_nGroup == 0xFFFE && m_nElement == 0xE000; }

    unsigned short m_nGroup;
    unsigned short m_nElement;
    char m_szVR[3];
    // The dictionary's name of the element (its static table's text), "" when it has none.
    const char* m_szDescription;
    unsigned short m_nShortSize;
    unsigned int m_nLongSize;
    unsigned char* m_pData;
    CStringA m_strCharacterSet;
    std::vector<MCNetField> m_vItems;

private:
    void CopyFrom(const MCNetField& other);
    // Tag, VR, description and sizes.
    void CopyHeader(const MCNetField& other) noexcept;
    void TakeFrom(MCNetField& other) noexcept;
    void ResetHeader();
    // The element's entry in the static dictionary table; null when the tag is not listed.
    const _DICTELEM* FindEntry() const;
};
