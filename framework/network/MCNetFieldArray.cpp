/*
 * Encodes a list of DICOM elements as a byte stream, decodes such a stream into a list, and
 * renders a list as log text. ToBuffer refreshes the command group length and lets a Writer
 * recurse from elements into sequences, items and their elements, patching defined lengths once
 * the content is written. FillFromBuffer mirrors this with a Reader whose position is shared by
 * the mutually recursive parse functions. The list owns its elements through raw pointers and is
 * kept in tag order, so copying, moving and clearing are written out by hand. In memory, values
 * are little endian; bytes are swapped only at the stream's edge.
 */
#include "network/MCNetFieldArray.h"

#include "dicom/CDicomDictionary.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace
{
constexpr unsigned int UNDEFINED = MCNetField::UNDEFINED_LENGTH;
// These tags frame items and sequences. They carry no VR in any syntax, just a tag and a 32-bit
// length, which is why they are written and read apart from Header and ReadElementHeader.
constexpr unsigned short ITEM_GROUP = 0xFFFE;
constexpr unsigned short ITEM_TAG = 0xE000;
constexpr unsigned short ITEM_DELIMITER = 0xE00D;
constexpr unsigned short SEQUENCE_DELIMITER = 0xE0DD;
// Nesting a hostile peer may ask for before the decoder gives up (no real data set nests
// this deep).
constexpr int MAX_DEPTH = 64;

// Answers for the byte order alone. Whether elements carry a VR is a separate question, tested as
// syntax == 0 where it matters.
bool BigEndian(unsigned char syntax)
{
    return syntax == 2;
}

// Compares the whole string, so an element without a VR ("") matches no name and falls through to
// the default of each caller.
bool IsVR(const char* vr, const char* name)
{
    return std::strcmp(vr, name) == 0;
}

// The width of the numbers of a VR whose bytes are swapped between the byte orders; 1 for
// values copied as they are.
size_t SwapUnit(const char* vr)
{
    // AT is a pair of 16-bit numbers, so its halves are swapped one by one: (0010,0020) is 10 00
    // 20 00 in little endian and 00 10 00 20 in big endian. Reversing all four bytes would
    // exchange group and element.
    if (IsVR(vr, "OW") || IsVR(vr, "SS") || IsVR(vr, "US") || IsVR(vr, "AT"))
        return 2;
    if (IsVR(vr, "SL") || IsVR(vr, "UL") || IsVR(vr, "FL") || IsVR(vr, "OF") || IsVR(vr, "OL"))
        return 4;
    if (IsVR(vr, "FD") || IsVR(vr, "OD") || IsVR(vr, "SV") || IsVR(vr, "UV") || IsVR(vr, "OV"))
        return 8;
    return 1;
}

// Reverses whole units in place; a trailing partial unit stays as it is.
void SwapEndianData(const char* vr, unsigned char* data, size_t size)
{
    const size_t unit = SwapUnit(vr);
    // With a unit of 2 and a size of 5, bytes 0-1 and 2-3 are reversed and byte 4 is left alone.
    // The operation is its own inverse, so the reader and the writer share it.
    if (unit < 2 || !data)
        return;
    for (size_t at = 0; at + unit <= size; at += unit)
        std::reverse(data + at, data + at + unit);
}

// Collects the stream in m_vOut. A method that returns false may leave half an element there, so
// the output is usable only when every call succeeded; ToBuffer drops the whole Writer on failure.
// The syntax passed to the methods decides whether an element gets a VR field, and it becomes 0
// below a UN sequence.
class Writer
{
public:
    explicit Writer(unsigned char syntax) : m_nSyntax(syntax) {}

    void Put16(unsigned short value)
    {
        if (BigEndian(m_nSyntax))
            Bytes({static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)});
        else
            Bytes({static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)});
    }
    // Splits the value into halves and lets Put16 order the bytes of each: 0x00000112 becomes 12
    // 01 00 00 in little endian and 00 00 01 12 in big endian.
    void Put32(unsigned int value)
    {
        if (BigEndian(m_nSyntax))
        {
            Put16(static_cast<unsigned short>(value >> 16));
            Put16(static_cast<unsigned short>(value));
        }
        else
        {
            Put16(static_cast<unsigned short>(value));
            Put16(static_cast<unsigned short>(value >> 16));
        }
    }
    void Bytes(std::initializer_list<unsigned char> bytes) { m_vOut.insert(m_vOut.end(), bytes); }
    void Raw(const unsigned char* data, size_t size) { m_vOut.insert(m_vOut.end(), data, data + size); }

    // Tag, VR and length fields of an element in this syntax.
    bool Header(const MCNetField& field, unsigned char syntax, unsigned int length)
    {
        Put16(field.m_nGroup);
        Put16(field.m_nElement);
        // Implicit VR has no VR field: the 4-byte tag is followed directly by a 4-byte length, 8
        // bytes in all.
        if (syntax == 0)
        {
            Put32(length);
            return true;
        }
        // Explicit VR needs a VR: an element the dictionaries do not know goes as UN.
        const char* vr = field.m_szVR[0] ? field.m_szVR : "UN";
        Bytes({static_cast<unsigned char>(vr[0]), static_cast<unsigned char>(vr[1])});
        // The long form has two reserved zero bytes after the VR and then a 32-bit length, 12
        // bytes in all. The short form puts a 16-bit length straight after the VR, 8 bytes in all.
        if (MCNetField::IsLongFormVR(vr))
        {
            Put16(0);
            Put32(length);
            return true;
        }
        if (length > 0xFFFF)
            return false; // would not fit the 16-bit length field
        Put16(static_cast<unsigned short>(length));
        return true;
    }

    bool Element(const MCNetField& field, unsigned char syntax, int depth)
    {
        // Depth grows by one for each nested sequence here, but by two in the parser, so nesting
        // the parser accepted also passes this limit.
        if (depth > MAX_DEPTH)
            return false;
        if (field.IsSequence(syntax))
            return Sequence(field, syntax, depth);
        // An element without a buffer is written with length 0, whatever its size fields say, so
        // the header never announces bytes that do not follow.
        const unsigned int size = field.m_pData ? field.GetDataSize() : 0;
        if (!Header(field, syntax, size))
            return false;
        if (size == 0)
            return true;
        // Remembers an offset and not a pointer, because Raw may reallocate m_vOut. The swap then
        // works on the copy in the output, leaving the field's own value in little-endian order.
        const size_t at = m_vOut.size();
        Raw(field.m_pData, size);
        if (BigEndian(syntax))
            SwapEndianData(field.m_szVR[0] ? field.m_szVR : "UN", m_vOut.data() + at, size);
        return true;
    }

    // A defined length of a sequence or item is what was written for it here, not what was
    // read: elements whose VR changed since (UN read, the dictionary's VR written) change size.
    bool Sequence(const MCNetField& field, unsigned char syntax, int depth)
    {
        // For a defined length this is only a placeholder that PatchLength overwrites below. An
        // undefined length stays in the header as it is and is closed by a delimiter instead.
        if (!Header(field, syntax, field.m_nLongSize))
            return false;
        const size_t sequenceStart = m_vOut.size();
        // Items under OB are fragments of raw bytes and not lists of elements. An item that does
        // hold elements is still written element by element, even under OB.
        const bool fragments = IsVR(field.m_szVR, "OB");
        // Elements inside a UN sequence are written without VR fields; ParseSequence makes the
        // same choice when reading, and the two must stay in step.
        const unsigned char itemSyntax = IsVR(field.m_szVR, "UN") ? 0 : syntax;
        for (const MCNetField& item : field.m_vItems)
        {
            Put16(ITEM_GROUP);
            Put16(ITEM_TAG);
            if (fragments && item.m_vItems.empty())
            {
                const unsigned int size = item.m_pData ? item.GetDataSize() : 0;
                Put32(size);
                if (size > 0)
                    Raw(item.m_pData, size);
                continue;
            }
            // Again a placeholder when the length is defined. itemStart is taken right after it,
            // since PatchLength expects the length field in the four bytes before the start it is
            // given.
            Put32(item.m_nLongSize);
            const size_t itemStart = m_vOut.size();
            for (const MCNetField& element : item.m_vItems)
                if (!Element(element, itemSyntax, depth + 1))
                    return false;
            if (item.m_nLongSize == UNDEFINED)
                Delimiter(ITEM_DELIMITER);
            else if (!PatchLength(itemStart))
                return false;
        }
        // Must come after all items are patched or delimited: the sequence's length counts the
        // item headers and item delimiters as well as their contents.
        if (field.m_nLongSize == UNDEFINED)
            Delimiter(SEQUENCE_DELIMITER);
        else if (!PatchLength(sequenceStart))
            return false;
        return true;
    }

    // Rewrites the 4-byte length field just before start with the bytes written since.
    bool PatchLength(size_t start)
    {
        const uint64_t length = m_vOut.size() - start;
        // 0xFFFFFFFF itself is refused too, because as a length it would be read as undefined.
        if (length >= UNDEFINED)
            return false;
        const unsigned int value = static_cast<unsigned int>(length);
        // The bytes are placed by hand in the stream's order: a length of 18 becomes 12 00 00 00
        // in little endian and 00 00 00 12 in big endian.
        unsigned char* at = m_vOut.data() + start - 4;
        for (int i = 0; i < 4; ++i)
            at[i] = BigEndian(m_nSyntax) ? static_cast<unsigned char>(value >> (24 - 8 * i))
                                         : static_cast<unsigned char>(value >> (8 * i));
        return true;
    }

    void Delimiter(unsigned short element)
    {
        Put16(ITEM_GROUP);
        Put16(element);
        Put32(0);
    }

    std::vector<unsigned char> m_vOut;

private:
    unsigned char m_nSyntax;
};

// A cursor over a buffer it does not own, which must outlive it. m_nPos never passes m_nSize,
// because each advance follows a successful Has; new code has to keep to that, or the subtraction
// in Has wraps around.
class Reader
{
public:
    Reader(const unsigned char* data, uint64_t size) : m_pData(data), m_nSize(size) {}

    // Compares with the bytes left instead of adding count to the position, so a huge count cannot
    // overflow the sum.
    bool Has(uint64_t count) const { return count <= m_nSize - m_nPos; }
    uint64_t Remaining() const { return m_nSize - m_nPos; }

    // Reads relative to the current position without moving it and without a bounds check; the
    // caller must have asked Has for offset + 2 bytes first, or offset + 4 for Peek32.
    unsigned short Peek16(unsigned char syntax, uint64_t offset) const
    {
        const unsigned char* p = m_pData + m_nPos + offset;
        return BigEndian(syntax) ? static_cast<unsigned short>((p[0] << 8) | p[1])
                                 : static_cast<unsigned short>(p[0] | (p[1] << 8));
    }
    unsigned int Peek32(unsigned char syntax, uint64_t offset) const
    {
        const unsigned int a = Peek16(syntax, offset);
        const unsigned int b = Peek16(syntax, offset + 2);
        return BigEndian(syntax) ? (a << 16) | b : a | (b << 16);
    }
    // Whether the next 4 bytes are the tag (FFFE,element) in the syntax's byte order.
    bool TestTags(unsigned char syntax, unsigned short element) const
    {
        return Has(4) && Peek16(syntax, 0) == ITEM_GROUP && Peek16(syntax, 2) == element;
    }
    const unsigned char* At() const { return m_pData + m_nPos; }

    const unsigned char* m_pData;
    uint64_t m_nSize;
    uint64_t m_nPos = 0;
};

// Whether a sequence or item ends here: at its defined end, or at its delimiter (whose length
// must be 0). Sets fault for a malformed delimiter.
bool AtContainerEnd(Reader& in, unsigned int length, uint64_t end, unsigned char syntax, unsigned short delimiter,
                    bool& fault)
{
    fault = false;
    // Asks for the exact end. Overshooting it is not noticed here, so both callers compare the
    // position with end after each item or element; otherwise the loop would run on into the bytes
    // behind the container.
    if (length != UNDEFINED)
        return in.m_nPos == end;
    if (!in.TestTags(syntax, delimiter))
        return false;
    // A malformed delimiter still counts as the end, so that the caller leaves its loop and
    // returns the fault. Only a good delimiter is consumed.
    fault = !in.Has(8) || in.Peek32(syntax, 4) != 0;
    if (!fault)
        in.m_nPos += 8;
    return true;
}

bool ParseItemElements(Reader& in, MCNetField& item, unsigned char syntax, int depth);
// Copies a value of size bytes from the stream into the element, in little-endian order.
bool SetTagData(Reader& in, MCNetField& field, unsigned int size, unsigned char syntax)
{
    // Checked before the allocation, so a length larger than the rest of the stream fails without
    // asking for memory.
    if (!in.Has(size))
        return false;
    if (size > 0)
    {
        // Expects an element without a value, since an earlier buffer would be overwritten and
        // lost. The size fields were already set from the header. A value of length 0 leaves the
        // pointer null and still succeeds.
        field.m_pData = static_cast<unsigned char*>(std::malloc(size));
        if (!field.m_pData)
            return false;
        std::memcpy(field.m_pData, in.At(), size);
        // Uses the VR from the stream's header, as ParseElement puts the dictionary's VR in place
        // only after the value has been read.
        if (BigEndian(syntax))
            SwapEndianData(field.m_szVR, field.m_pData, size);
    }
    in.m_nPos += size;
    return true;
}

// Reads the items of a sequence whose header has been read; the reader stands on the first
// byte after the header.
bool ParseSequence(Reader& in, MCNetField& sequence, unsigned char syntax, int depth)
{
    // One nested sequence costs two steps of depth, one here and one in ParseItemElements. The
    // first sequence is read at depth 1 and its elements at depth 2, so 32 nested sequences pass
    // and the 33rd, at depth 65, is refused.
    if (depth > MAX_DEPTH)
        return false;
    const bool fragments = IsVR(sequence.m_szVR, "OB");
    const unsigned char itemSyntax = IsVR(sequence.m_szVR, "UN") ? 0 : syntax;
    const unsigned int length = sequence.m_nLongSize;
    uint64_t end = 0;
    if (length != UNDEFINED)
    {
        // Once this holds, end lies within the stream. For an undefined length end stays 0 and is
        // not looked at.
        if (!in.Has(length))
            return false;
        end = in.m_nPos + length;
        // An empty sequence written as a lone delimiter.
        if (length == 8 && (in.TestTags(syntax, SEQUENCE_DELIMITER) || in.TestTags(syntax, ITEM_DELIMITER)))
        {
            // Recorded as length 0, so the sequence is later written as empty and without the
            // delimiter.
            if (in.Peek32(syntax, 4) != 0)
                return false;
            in.m_nPos += 8;
            sequence.m_nLongSize = 0;
            return true;
        }
    }
    // Each turn consumes at least the 8-byte item header or returns, so the loop terminates. A
    // stream that stops before the closing delimiter fails at the Has check.
    while (true)
    {
        bool fault = false;
        if (AtContainerEnd(in, length, end, syntax, SEQUENCE_DELIMITER, fault))
            return !fault;
        if (!in.Has(8))
            return false;
        MCNetField item;
        item.m_nGroup = in.Peek16(syntax, 0);
        item.m_nElement = in.Peek16(syntax, 2);
        item.m_nLongSize = in.Peek32(syntax, 4);
        in.m_nPos += 8;
        if (item.m_nGroup != ITEM_GROUP || item.m_nElement != ITEM_TAG)
            return false;
        if (fragments)
        {
            item.SetVR("OB");
            const unsigned int size = item.m_nLongSize;
            // Fragments need a defined length, as there are no elements to find their end by.
            // Syntax 0 is passed so that the bytes are copied without swapping.
            if (size == UNDEFINED || !SetTagData(in, item, size, 0))
                return false;
        }
        else if (!ParseItemElements(in, item, itemSyntax, depth + 1))
            return false;
        // The item's length was checked against the stream only. In a sequence of 20 bytes, an
        // item header of 8 with a length of 16 ends at 24, four bytes too far.
        if (length != UNDEFINED && in.m_nPos > end)
            return false; // an item ran past its sequence
        sequence.m_vItems.push_back(std::move(item));
    }
}

// Reads one element's tag, VR and length fields into field (a new element); entry is the
// tag's dictionary entry, looked up once for the whole element.
bool ReadElementHeader(Reader& in, MCNetField& field, unsigned char syntax, const _DICTELEM*& entry)
{
    // 8 bytes is the smallest header in every syntax; the long explicit form asks for its 12
    // below.
    if (!in.Has(8))
        return false;
    field.m_nGroup = in.Peek16(syntax, 0);
    field.m_nElement = in.Peek16(syntax, 2);
    // Stays null for an unlisted tag. ParseElement uses the same entry again once the value has
    // been read.
    entry = MCNetField::DictionaryEntry(field.m_nGroup, field.m_nElement);
    if (entry)
        field.m_szDescription = entry->szName;
    if (syntax == 0)
    {
        // Implicit VR: the dictionary's VR, a group length's UL.
        if (entry)
            field.SetVR(entry->szVR);
        else if (field.m_nElement == 0)
            field.SetVR("UL");
        field.m_nLongSize = in.Peek32(syntax, 4);
        in.m_nPos += 8;
        return true;
    }
    const char vr[3] = {static_cast<char>(in.At()[4]), static_cast<char>(in.At()[5]), '\0'};
    field.SetVR(vr);
    if (MCNetField::IsLongFormVR(vr))
    {
        if (!in.Has(12))
            return false;
        field.m_nLongSize = in.Peek32(syntax, 8);
        in.m_nPos += 12;
        return true;
    }
    // Only one of the two size fields is set and the other stays 0 in a new element, so
    // GetDataSize, which takes the larger, gives the stream's length.
    field.m_nShortSize = in.Peek16(syntax, 6);
    in.m_nPos += 8;
    return true;
}

// Reads one element, nested sequences included, into field (a new element) and gives it the
// dictionary's VR.
bool ParseElement(Reader& in, MCNetField& field, unsigned char syntax, int depth, bool topLevel)
{
    const _DICTELEM* entry = nullptr;
    if (!ReadElementHeader(in, field, syntax, entry))
        return false;
    // This first answer stands for explicit VR and for nested elements. A non-empty top-level
    // element in implicit VR is decided anew just below, whatever VR the engine's own table gave
    // it.
    bool sequence = IsVR(field.m_szVR, "SQ") || field.m_nLongSize == UNDEFINED;
    // Implicit VR tells a sequence only through the toolkit's dictionary.
    if (syntax == 0 && topLevel && field.m_nLongSize != 0)
        sequence =
            field.m_nLongSize == UNDEFINED || g_clDicomDictionary.GetVR(field.m_nGroup, field.m_nElement) == "SQ";
    if (sequence)
    {
        // Marks an implicit element as a sequence, including one with no dictionary entry. UN and
        // OB must survive until ParseSequence, which tells implicit items and raw fragments by
        // them.
        if (syntax == 0 && !IsVR(field.m_szVR, "UN") && !IsVR(field.m_szVR, "OB"))
            field.SetVR("SQ");
        if (!ParseSequence(in, field, syntax, depth + 1))
            return false;
    }
    else if (!SetTagData(in, field, field.GetDataSize(), syntax))
        return false;
    // Items read as implicit VR under a UN header stay UN, so that they are written back
    // the way their lengths were counted; otherwise the dictionary's VR, where it has one.
    if (!(sequence && IsVR(field.m_szVR, "UN")))
    {
        if (entry)
            field.SetVR(entry->szVR);
        else if (field.m_nElement == 0)
            field.SetVR("UL");
    }
    return true;
}

bool ParseItemElements(Reader& in, MCNetField& item, unsigned char syntax, int depth)
{
    if (depth > MAX_DEPTH)
        return false;
    const unsigned int length = item.m_nLongSize;
    if (length != UNDEFINED && !in.Has(length))
        return false;
    // The addition cannot overflow, as Has has just confirmed that length bytes remain.
    const uint64_t end = length == UNDEFINED ? 0 : in.m_nPos + length;
    while (true)
    {
        bool fault = false;
        if (AtContainerEnd(in, length, end, syntax, ITEM_DELIMITER, fault))
            return !fault;
        MCNetField element;
        // Passes false for topLevel, so whether a nested element is a sequence depends on its VR
        // and on an undefined length alone.
        if (!ParseElement(in, element, syntax, depth, false))
            return false;
        if (length != UNDEFINED && in.m_nPos > end)
            return false; // the element ran past its item
        item.m_vItems.push_back(std::move(element));
    }
}
} // namespace

MCNetFieldArray::MCNetFieldArray() : m_nPort(0), m_bTLS(false) {}

// Delegating to the default constructor completes the object first, so if CopyFrom throws, the
// destructor runs and frees the elements copied so far.
MCNetFieldArray::MCNetFieldArray(const MCNetFieldArray& other) : MCNetFieldArray()
{
    CopyFrom(other);
}

MCNetFieldArray& MCNetFieldArray::operator=(const MCNetFieldArray& other)
{
    // Without this test, assigning a list to itself would delete the elements in Clear before they
    // could be copied.
    if (this != &other)
    {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

MCNetFieldArray::MCNetFieldArray(MCNetFieldArray&& other) noexcept : MCNetFieldArray()
{
    TakeFrom(other);
}

MCNetFieldArray& MCNetFieldArray::operator=(MCNetFieldArray&& other) noexcept
{
    if (this != &other)
    {
        Clear();
        TakeFrom(other);
    }
    return *this;
}

MCNetFieldArray::~MCNetFieldArray()
{
    Clear();
}

// What CopyFrom copies, moved; the character set stays with each list, as it does for copies.
void MCNetFieldArray::TakeFrom(MCNetFieldArray& other) noexcept
{
    // Both callers hand over with this list empty, so the swap leaves the other list without
    // elements and its Clear only resets the node fields.
    m_vFields.swap(other.m_vFields);
    m_strAETitle = std::move(other.m_strAETitle);
    m_strHost = std::move(other.m_strHost);
    m_nPort = other.m_nPort;
    m_bTLS = other.m_bTLS;
    other.Clear();
}

void MCNetFieldArray::CopyFrom(const MCNetFieldArray& other)
{
    // Appends, so the list must be empty beforehand. Reserving first means push_back cannot
    // reallocate, and so cannot throw and lose the element just created.
    m_vFields.reserve(other.m_vFields.size());
    for (const MCNetField* field : other.m_vFields)
        m_vFields.push_back(new MCNetField(*field));
    m_strAETitle = other.m_strAETitle;
    m_strHost = other.m_strHost;
    m_nPort = other.m_nPort;
    m_bTLS = other.m_bTLS;
}

void MCNetFieldArray::Clear()
{
    for (MCNetField* field : m_vFields)
        delete field;
    m_vFields.clear();
    m_strAETitle.Empty();
    m_strHost.Empty();
    m_nPort = 0;
    m_bTLS = false;
}

// Puts the group above the element, so comparing keys compares groups first: (0008,0052) gives
// 0x00080052, which sorts before (0010,0010) with 0x00100010.
uint64_t MCNetFieldArray::Key(const MCNetField& field)
{
    return (static_cast<uint64_t>(field.m_nGroup) << 16) | field.m_nElement;
}

void MCNetFieldArray::Add(MCNetField& field)
{
    // Looks for a strictly greater key, so a duplicate lands behind the elements with the same
    // tag, and the greatest tag goes to the end. The result is in order only if the list already
    // was.
    const auto at =
        std::find_if(m_vFields.begin(), m_vFields.end(), [&](const MCNetField* f) { return Key(*f) > Key(field); });
    m_vFields.insert(at, new MCNetField(field));
}

void MCNetFieldArray::Insert(MCNetField& field)
{
    if (!Replace(field))
        Add(field);
}

bool MCNetFieldArray::Replace(MCNetField& field)
{
    // Assigns into the existing object, so its place in the list and pointers obtained from
    // GetField stay valid.
    MCNetField* existing = GetField(field.m_nGroup, field.m_nElement);
    if (!existing)
        return false;
    *existing = field;
    return true;
}

void MCNetFieldArray::AddReplace(MCNetField& field)
{
    if (!Replace(field))
        Add(field);
}

void MCNetFieldArray::Remove(unsigned short group, unsigned short element)
{
    const auto at = std::find_if(m_vFields.begin(), m_vFields.end(),
                                 [&](const MCNetField* f) { return f->m_nGroup == group && f->m_nElement == element; });
    if (at == m_vFields.end())
        return;
    // Pointers to this element obtained from GetField dangle from here on. Only the first element
    // with the tag goes; later duplicates stay.
    delete *at;
    m_vFields.erase(at);
}

void MCNetFieldArray::RemoveGroupLength()
{
    for (auto it = m_vFields.begin(); it != m_vFields.end();)
    {
        if ((*it)->m_nElement == 0)
        {
            delete *it;
            // erase returns the element that moved into the gap, so the iterator advances only in
            // the other branch. Group lengths inside sequence items are not touched.
            it = m_vFields.erase(it);
        }
        else
            ++it;
    }
}

MCNetField* MCNetFieldArray::GetField(unsigned long index) const
{
    return index < m_vFields.size() ? m_vFields[index] : nullptr;
}

MCNetField* MCNetFieldArray::GetField(unsigned short group, unsigned short element) const
{
    for (MCNetField* field : m_vFields)
        if (field->m_nGroup == group && field->m_nElement == element)
            return field;
    return nullptr;
}

// Leaves out the element by address, not by tag. Elements of every group are added up, so the sum
// is a command group length only for a list that holds nothing but a command.
unsigned int MCNetFieldArray::CommandGroupLength(const MCNetField* length, unsigned char syntax) const
{
    uint64_t total = 0;
    for (const MCNetField* field : m_vFields)
        if (field != length)
            total += field->GetSize(syntax);
    return static_cast<unsigned int>(total);
}

void MCNetFieldArray::UpdateSize(unsigned char syntax)
{
    // A list without (0000,0000), such as a data set, is left unchanged; the element is never
    // created here.
    MCNetField* length = GetField(0x0000, 0x0000);
    if (!length)
        return;
    const unsigned int value = CommandGroupLength(length, syntax);
    // Laid out in little endian, as element values are kept: 74 becomes 4A 00 00 00. An existing
    // 4-byte value is overwritten in place; otherwise AddField rebuilds the element.
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    if (length->m_pData && length->GetDataSize() == 4)
        std::memcpy(length->m_pData, bytes, 4);
    else
        length->AddField(0x0000, 0x0000, 4, bytes, 0);
}

void MCNetFieldArray::RecalcSizes(unsigned char syntax)
{
    MCNetField* length = GetField(0x0000, 0x0000);
    if (!length)
        return;
    const unsigned int value = CommandGroupLength(length, syntax);
    // Reaches the same sum as UpdateSize, but assigns a freshly built element over the old one, so
    // VR and description are also set again from the dictionary.
    MCNetField replacement;
    replacement.AddField(0x0000, 0x0000, 4, reinterpret_cast<const unsigned char*>(&value), 0);
    Replace(replacement);
}

bool MCNetFieldArray::ToBuffer(unsigned char syntax, unsigned char*& buffer, unsigned long& length)
{
    buffer = nullptr;
    length = 0;
    if (m_vFields.empty())
        return false;
    // Counted as implicit VR whatever the requested syntax, since DICOM encodes command sets that
    // way.
    UpdateSize(0);
    // Codes above 6 succeed without output, leaving buffer null and length 0, so a caller must not
    // take true to mean that there are bytes. FillFromBuffer accepts only an empty stream for
    // them.
    if (syntax > 6)
        return true;
    try
    {
        Writer out(syntax);
        for (const MCNetField* field : m_vFields)
            if (!out.Element(*field, syntax, 0))
                return false;
        buffer = static_cast<unsigned char*>(std::malloc(out.m_vOut.empty() ? 1 : out.m_vOut.size()));
        if (!buffer)
            return false;
        if (!out.m_vOut.empty())
            std::memcpy(buffer, out.m_vOut.data(), out.m_vOut.size());
        length = static_cast<unsigned long>(out.m_vOut.size());
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool MCNetFieldArray::FillFromBuffer(unsigned char syntax, const unsigned char* buffer, unsigned long length)
{
    // Old elements go even if decoding then fails. After a failure the list holds the elements
    // read before the fault, so its contents count only when true is returned.
    Clear();
    if (syntax > 6)
        return length == 0;
    if (!buffer && length > 0)
        return false;
    Reader in(buffer, length);
    try
    {
        while (in.Remaining() > 0)
        {
            // A new element for each turn, because the parser fills in fields without resetting
            // them and expects no value to be present.
            MCNetField field;
            if (!ParseElement(in, field, syntax, 0, true))
                return false;
            // A stream in tag order (as it must be) only appends; an element out of order or
            // repeated takes its place as Insert puts it.
            if (m_vFields.empty() || Key(*m_vFields.back()) < Key(field))
                m_vFields.push_back(new MCNetField(std::move(field)));
            else
                Insert(field);
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

namespace
{
// The listing of the log, appended in place: it is made for every message of an association.
void AppendHex(std::string& text, unsigned int value, int digits)
{
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
    for (int pad = digits - static_cast<int>(end - buffer); pad > 0; --pad)
        text += '0';
    for (const char* p = buffer; p != end; ++p)
        text += static_cast<char>(*p >= 'a' ? *p - 'a' + 'A' : *p);
}

void AppendDecimal(std::string& text, int value)
{
    char buffer[16];
    text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void AppendField(std::string& text, MCNetField* field, const std::string& indent)
{
    const char* vr = field->m_szVR;
    const unsigned int size = field->GetDataSize();
    const int shown = static_cast<int>(size); // an undefined length shows as -1
    text += indent;
    AppendHex(text, field->m_nGroup, 4);
    text += "\t ";
    AppendHex(text, field->m_nElement, 4);
    text += "\t ";
    text += vr;
    text += "\t ";
    AppendDecimal(text, shown);
    text += '\t';
    // Bulk data, sequences and unknown values get no text after the size; the elements of a
    // sequence follow on lines of their own.
    if (IsVR(vr, "OB") || IsVR(vr, "OW") || IsVR(vr, "SQ") || IsVR(vr, "UN"))
        ;
    else if (field->m_nGroup == 0 && IsVR(vr, "US"))
    {
        text += ' ';
        AppendHex(text, field->ToULong(), 1);
        text += 'H';
    }
    else if (size <= 4 && (IsVR(vr, "SS") || IsVR(vr, "US") || IsVR(vr, "SL") || IsVR(vr, "UL") || IsVR(vr, "FL") ||
                           IsVR(vr, "OF") || IsVR(vr, "FD")))
    {
        text += ' ';
        AppendDecimal(text, static_cast<int>(field->ToULong()));
    }
    else
    {
        text += ' ';
        text += static_cast<const char*>(field->ToString());
    }
    text += "\r\n";
    // Fragments have no elements, so they add no lines. Items are not listed themselves either;
    // their elements follow directly, 8 spaces further in for each level.
    if (field->m_vItems.empty())
        return;
    const std::string inner = indent + "        ";
    for (MCNetField& item : field->m_vItems)
        for (MCNetField& element : item.m_vItems)
        {
            // ToString hands the character set to top-level elements only, so it is passed down
            // here before each nested value is converted. This changes the element, which is why
            // the field is not const.
            element.m_strCharacterSet = field->m_strCharacterSet;
            AppendField(text, &element, inner);
        }
}
} // namespace

CStringA MCNetFieldArray::ToString()
{
    // A character set already present is kept and (0008,0005) is not consulted. Otherwise the set
    // found there is stored in the list and in each top-level element, which ToString of the
    // element then converts by.
    if (m_strCharacterSet.IsEmpty())
    {
        if (const MCNetField* set = GetField(0x0008, 0x0005))
        {
            m_strCharacterSet = set->ToString();
            m_strCharacterSet.Trim();
            for (MCNetField* field : m_vFields)
                field->m_strCharacterSet = m_strCharacterSet;
        }
    }
    if (m_vFields.empty())
        return CStringA();
    std::string text = "        - Message Contents:\r\n          Group\t Elem\t VR\t Size\t Data\r\n";
    // A rough guess of 64 characters per element that saves reallocations; longer text still fits,
    // as the string grows.
    text.reserve(text.size() + 64 * m_vFields.size());
    const std::string indent = "          ";
    for (MCNetField* field : m_vFields)
        if (field)
            AppendField(text, field, indent);
    return CStringA(text.c_str(), static_cast<unsigned long>(text.size()));
}

CStringA MCNetFieldArray::ToString(MCNetField* field, CStringA indent)
{
    // Lists a single element with its nested ones, without the heading, and converts text by the
    // character set the element already has. A null field gives empty text.
    if (!field)
        return CStringA();
    std::string text;
    AppendField(text, field, std::string(static_cast<const char*>(indent)));
    return CStringA(text.c_str(), static_cast<unsigned long>(text.size()));
}
