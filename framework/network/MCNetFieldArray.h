#pragma once

// A command or data set as a tag-ordered list of MCNetField (a command, a query identifier or
// answer, an N-service attribute list). It turns itself into P-DATA bytes and back again in
// implicit little endian (syntax code 0), explicit little endian (1 and 3-6) or explicit big
// endian (2).
//
// Building a list and encoding it:
//     MCNetFieldArray list;
//     MCNetField field;
//     field.AddField(0x0008, 0x0052, 5, (unsigned char*)"STUDY", ' ');   // pads to "STUDY "
//     list.AddReplace(field);                                            // kept in tag order
//     unsigned char* bytes = nullptr; unsigned long length = 0;
//     if (list.ToBuffer(0, bytes, length)) { ...; free(bytes); }
// Decoding and reading an element back:
//     MCNetFieldArray answer;
//     if (answer.FillFromBuffer(0, bytes, length))
//         if (MCNetField* name = answer.GetField(0x0010, 0x0010))
//             CStringA text = name->ToString();   // "DOE^JOHN " as sent, padding included

#include "network/MCNetField.h"

#include <cstdint>
#include <vector>

class MCNetFieldArray
{
public:
    using TAG = unsigned short;

    MCNetFieldArray();
    MCNetFieldArray(const MCNetFieldArray& other);
    MCNetFieldArray& operator=(const MCNetFieldArray& other);
    // As the copies, without copying the elements: the other list is left as Clear leaves it.
    MCNetFieldArray(MCNetFieldArray&& other) noexcept;
    MCNetFieldArray& operator=(MCNetFieldArray&& other) noexcept;
    virtual ~MCNetFieldArray();

    // Deletes all elements and resets the node fields; the character set stays.
    void Clear();

    // Inserts a copy before the first element with a greater tag (duplicates allowed).
    void Add(MCNetField& field);
    // Replaces the first element with the same tag or inserts a copy in tag order.
    void Insert(MCNetField& field);
    // Assigns over the first element with the same tag; false when there is none.
    bool Replace(MCNetField& field);
    void AddReplace(MCNetField& field);
    void Remove(unsigned short group, unsigned short element);
    // Deletes every group length (gggg,0000).
    void RemoveGroupLength();

    unsigned long GetFieldCount() const { return static_cast<unsigned long>(m_vFields.size()); }
    // The list keeps owning the element; null past the end or when no element has the tag.
    MCNetField* GetField(unsigned long index) const;
    MCNetField* GetField(unsigned short group, unsigned short element) const;

    // (0000,0000), when present, becomes the encoded size of all other elements.
    void UpdateSize(unsigned char syntax);
    void RecalcSizes(unsigned char syntax);

    // Encodes the list into a new malloc'd buffer the caller frees; false for an empty list.
    bool ToBuffer(unsigned char syntax, unsigned char*& buffer, unsigned long& length);
    // Clears the list and decodes the stream; true only when it was read to its last byte.
    bool FillFromBuffer(unsigned char syntax, const unsigned char* buffer, unsigned long length);

    // The text dump the association logs show.
    CStringA ToString();
    CStringA ToString(MCNetField* field, CStringA indent);

    CStringA m_strCharacterSet;
    std::vector<MCNetField*> m_vFields;

    // The node a query result came from; the codec neither reads nor writes them.
    CStringA m_strAETitle;
    CStringA m_strHost;
    unsigned int m_nPort;
    bool m_bTLS;

private:
    void CopyFrom(const MCNetFieldArray& other);
    void TakeFrom(MCNetFieldArray& other) noexcept;
    static uint64_t Key(const MCNetField& field);
    // Encoded size of every element but the group length itself.
    unsigned int CommandGroupLength(const MCNetField* length, unsigned char syntax) const;
};
