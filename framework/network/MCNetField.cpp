/*
 * Holds one DICOM element: its tag, VR, length and either value bytes or nested items. The tag
 * selects a dictionary row, the row gives the VR, and the VR decides whether the length lives in
 * m_nShortSize or m_nLongSize, so the tag and VR must be set before a value is attached. The value
 * is a malloc'd buffer owned by the field. The size methods work out the encoded length for a
 * transfer syntax, going down through nested items, and ToString and ToULong turn the bytes back
 * into values.
 */
#include "network/MCNetField.h"

#include "dicom/NSDicomString.h"

#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <unordered_map>

const _DICTELEM DictElems[] = {
#include "network/NetDictionaryTable.inc"
};

// These rows are indexed after the data dictionary, so a tag present in both tables keeps its row
// from DictElems.
const _DICTELEM NetDictElems[] = {
    {0x0000, 0x0000, "Group Length", "UL"},
    {0x0000, 0x0002, "Affected SOP Class UID", "UI"},
    {0x0000, 0x0003, "Requested SOP Class UID", "UI"},
    {0x0000, 0x0100, "Command Field", "US"},
    {0x0000, 0x0110, "Message ID", "US"},
    {0x0000, 0x0120, "Message ID Being Responded To", "US"},
    {0x0000, 0x0600, "Move Destination", "AE"},
    {0x0000, 0x0700, "Priority", "US"},
    {0x0000, 0x0800, "Data Set Type", "US"},
    {0x0000, 0x0900, "Status", "US"},
    {0x0000, 0x0901, "Offending Element", "AT"},
    {0x0000, 0x0902, "Error Comment", "LO"},
    {0x0000, 0x0903, "Error ID", "US"},
    {0x0000, 0x1000, "Affected SOP Instance UID", "UI"},
    {0x0000, 0x1001, "Requested SOP Instance UID", "UI"},
    {0x0000, 0x1002, "Event Type ID", "US"},
    {0x0000, 0x1005, "Attribute Identifier List", "AT"},
    {0x0000, 0x1008, "Action Type ID", "US"},
    {0x0000, 0x1020, "Number of Remaining Sub-operations", "US"},
    {0x0000, 0x1021, "Number of Completed Sub-operations", "US"},
    {0x0000, 0x1022, "Number of Failed Sub-operations", "US"},
    {0x0000, 0x1023, "Number of Warning Sub-operations", "US"},
    {0x0000, 0x1030, "Move Originator Application Entity Title", "AE"},
    {0x0000, 0x1031, "Move Originator Message ID", "US"},
    {0x0000, 0x0001, "Length to End", "UL"},
    {0x0000, 0x0010, "Recognition Code", "CS"},
    {0x0000, 0x0200, "Initiator", "AE"},
    {0x0000, 0x0300, "Receiver", "AE"},
    {0x0000, 0x0400, "Find Location", "AE"},
    {0x0000, 0x0850, "Number of Matches", "US"},
    {0x0000, 0x0860, "Response Sequence Number", "US"},
    {0x0000, 0x4000, "DIALOG Receiver", "AT"},
    {0x0000, 0x4010, "Terminal Type", "AT"},
    {0x0000, 0x5010, "Message Set ID", "SH"},
    {0x0000, 0x5020, "End Message ID", "SH"},
    {0x0000, 0x5110, "Display Format", "AT"},
    {0x0000, 0x5120, "Page Position ID", "AT"},
    {0x0000, 0x5130, "Text Format ID", "CS"},
    {0x0000, 0x5140, "Nor/Rev", "CS"},
    {0x0000, 0x5150, "Add Gray Scale", "CS"},
    {0x0000, 0x5160, "Borders", "CS"},
    {0x0000, 0x5170, "Copies", "IS"},
    {0x0000, 0x5180, "Magnification Type", "CS"},
    {0x0000, 0x5190, "Erase", "CS"},
    {0x0000, 0x51A0, "Print", "CS"},
    {0x0000, 0x51B0, "Overlays", "US"},
};

unsigned long GetDictElemCount()
{
    return sizeof(DictElems) / sizeof(DictElems[0]);
}

unsigned long GetNetDictElemCount()
{
    return sizeof(NetDictElems) / sizeof(NetDictElems[0]);
}

namespace
{
// The group fills the high half: (0008,0058) becomes 0x00080058.
uint32_t TagKey(unsigned short group, unsigned short element)
{
    return (static_cast<uint32_t>(group) << 16) | element;
}

// Tag -> first entry of the data dictionary, then of the command dictionary: the same answer
// as scanning the tables in order, without scanning thousands of rows per element.
const std::unordered_map<uint32_t, const _DICTELEM*>& DictionaryIndex()
{
    // Built once, on first use; the language makes that initialisation thread-safe. The stored
    // pointers stay valid because they refer to static tables.
    static const std::unordered_map<uint32_t, const _DICTELEM*> index = []
    {
        std::unordered_map<uint32_t, const _DICTELEM*> map;
        // emplace leaves an existing key alone, which is what makes the first row win.
        for (unsigned long i = 0; i < GetDictElemCount(); ++i)
            map.emplace(TagKey(DictElems[i].nGroup, DictElems[i].nElement), &DictElems[i]);
        for (unsigned long i = 0; i < GetNetDictElemCount(); ++i)
            map.emplace(TagKey(NetDictElems[i].nGroup, NetDictElems[i].nElement), &NetDictElems[i]);
        return map;
    }();
    return index;
}

bool SameVR(const char* vr, const char* name)
{
    return std::strcmp(vr, name) == 0;
}

// The character set every element starts with: one block shared by all of them, so that an
// element costs no allocation for it.
const CStringA& DefaultCharacterSet()
{
    static const CStringA set = CStringA::Shared("ISO_IR 100");
    return set;
}
} // namespace

MCNetField::MCNetField()
    : m_nGroup(0), m_nElement(0), m_szVR{}, m_szDescription(""), m_nShortSize(0), m_nLongSize(0), m_pData(nullptr),
      m_strCharacterSet(DefaultCharacterSet())
{
}

// A tag without a dictionary row keeps an empty VR, unless its element number is 0.
MCNetField::MCNetField(unsigned short group, unsigned short element) : MCNetField()
{
    m_nGroup = group;
    m_nElement = element;
    SetVRName();
    SetDescription();
}

MCNetField::MCNetField(const MCNetField& other) : MCNetField()
{
    CopyFrom(other);
}

MCNetField& MCNetField::operator=(const MCNetField& other)
{
    // Without this test a self-assignment would clear the source before copying it.
    if (this != &other)
    {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

// Being noexcept lets a std::vector of fields move them when it grows, instead of copying each
// value.
MCNetField::MCNetField(MCNetField&& other) noexcept : MCNetField()
{
    TakeFrom(other);
}

MCNetField& MCNetField::operator=(MCNetField&& other) noexcept
{
    if (this != &other)
    {
        Clear();
        TakeFrom(other);
    }
    return *this;
}

MCNetField::~MCNetField()
{
    Clear();
}

void MCNetField::CopyHeader(const MCNetField& other) noexcept
{
    m_nGroup = other.m_nGroup;
    m_nElement = other.m_nElement;
    std::memcpy(m_szVR, other.m_szVR, sizeof m_szVR);
    m_szDescription = other.m_szDescription;
    m_nShortSize = other.m_nShortSize;
    m_nLongSize = other.m_nLongSize;
}

void MCNetField::TakeFrom(MCNetField& other) noexcept
{
    CopyHeader(other);
    m_pData = other.m_pData;
    // The pointer must be dropped before other.Clear(), which would otherwise free the buffer just
    // taken over.
    other.m_pData = nullptr;
    m_strCharacterSet = std::move(other.m_strCharacterSet);
    m_vItems = std::move(other.m_vItems);
    other.Clear();
}

// Makes a deep copy. It overwrites m_pData without freeing it, so callers start from a new or
// cleared field. An undefined length is a marker and not a byte count, so no bytes are copied for
// it.
void MCNetField::CopyFrom(const MCNetField& other)
{
    CopyHeader(other);
    m_strCharacterSet = other.m_strCharacterSet;
    const unsigned int size = other.GetDataSize();
    if (other.m_pData && size > 0 && size != UNDEFINED_LENGTH)
    {
        m_pData = static_cast<unsigned char*>(std::malloc(size));
        if (m_pData)
            std::memcpy(m_pData, other.m_pData, size);
    }
    m_vItems = other.m_vItems;
}

void MCNetField::ResetHeader()
{
    m_nGroup = 0;
    m_nElement = 0;
    std::memset(m_szVR, 0, sizeof m_szVR);
    m_szDescription = "";
    m_nShortSize = 0;
    m_nLongSize = 0;
}

void MCNetField::Clear()
{
    std::free(m_pData);
    m_pData = nullptr;
    ResetHeader();
    m_strCharacterSet = DefaultCharacterSet();
    m_vItems.clear();
}

// Looks up the row for a tag, or returns null when there is none. For example, (6002,0010) is
// looked up as (6000,0010), while a tag in group 6001 is left as it is.
const _DICTELEM* MCNetField::DictionaryEntry(unsigned short group, unsigned short element)
{
    // Repeating groups are stored once; odd groups are private and never fold.
    if ((group & 1) == 0)
    {
        if (group >= 0x5400 && group <= 0x54FF)
            group = 0x5400;
        else if (group >= 0x6000 && group <= 0x6FFF)
            group = 0x6000;
    }
    const auto& index = DictionaryIndex();
    const auto it = index.find(TagKey(group, element));
    return it == index.end() ? nullptr : it->second;
}

const _DICTELEM* MCNetField::FindEntry() const
{
    return DictionaryEntry(m_nGroup, m_nElement);
}

bool MCNetField::SetVRName()
{
    if (const _DICTELEM* entry = FindEntry())
    {
        SetVR(entry->szVR);
        return true;
    }
    // Element 0 of a group is its group length, which is UL even where the dictionary has no row
    // for it.
    if (m_nElement == 0)
    {
        SetVR("UL");
        return true;
    }
    return false;
}

bool MCNetField::SetDescription()
{
    const _DICTELEM* entry = FindEntry();
    if (!entry)
        return false;
    m_szDescription = entry->szName;
    return true;
}

void MCNetField::SetVR(const char* vr)
{
    // strncpy adds no terminator after two letters; the cleared array supplies the one that strcmp
    // relies on.
    std::memset(m_szVR, 0, sizeof m_szVR);
    if (vr)
        std::strncpy(m_szVR, vr, 2);
}

bool MCNetField::IsLongFormVR(const char* vr)
{
    // OD, OL, OV, SV and UV have the 32-bit length as well; a 16-bit field would cut them.
    static const char* const longForm[] = {"OB", "OW", "OF", "SQ", "UC", "UR", "UN",
                                           "UT", "OD", "OL", "OV", "SV", "UV"};
    for (const char* name : longForm)
        if (SameVR(vr, name))
            return true;
    return false;
}

// Replaces the whole field with a copy of value. Clear() frees the old buffer first, so value must
// not point into this field's own data.
void MCNetField::AddField(unsigned short group, unsigned short element, unsigned int size, const unsigned char* value,
                          char pad)
{
    Clear();
    m_nGroup = group;
    m_nElement = element;
    SetVRName();
    SetDescription();
    if (size == UNDEFINED_LENGTH)
    {
        m_nLongSize = UNDEFINED_LENGTH;
        return;
    }
    // UI values are padded with NUL in DICOM, so a space passed as the pad is replaced.
    if (SameVR(m_szVR, "UI") && pad == ' ')
        pad = '\0';
    const bool longForm = IsLongForm();
    if (!longForm)
    {
        // A 16-bit length field: keep the low bits, and an even count that still fits.
        size &= 0xFFFF;
        // Padding 65535 bytes would make 65536, which turns into 0 in an unsigned short.
        if (size == 0xFFFF)
            size = 0xFFFE;
    }
    if (size == 0 || !value)
        return;
    // DICOM values have an even length: 5 bytes are stored as 6, the last being the pad.
    const unsigned int stored = size + (size & 1);
    m_pData = static_cast<unsigned char*>(std::malloc(stored));
    if (longForm)
        m_nLongSize = stored;
    else
        m_nShortSize = static_cast<unsigned short>(stored);
    if (!m_pData)
        return;
    std::memcpy(m_pData, value, size);
    if (stored > size)
        m_pData[size] = static_cast<unsigned char>(pad);
}

void MCNetField::AddTextField(unsigned short group, unsigned short element, const std::string& text)
{
    // This first call stores no value; it fills in m_szVR from the dictionary so that the kind of
    // value can be chosen below.
    AddField(group, element, 0, nullptr, ' ');
    const bool integer = SameVR(m_szVR, "US") || SameVR(m_szVR, "SS") || SameVR(m_szVR, "UL") || SameVR(m_szVR, "SL");
    const bool real = SameVR(m_szVR, "FL") || SameVR(m_szVR, "FD");
    if (!integer && !real)
    {
        AddField(group, element, static_cast<unsigned int>(text.size()),
                 reinterpret_cast<const unsigned char*>(text.data()), ' ');
        return;
    }
    const size_t width = SameVR(m_szVR, "US") || SameVR(m_szVR, "SS") ? 2 : SameVR(m_szVR, "FD") ? 8 : 4;
    std::vector<unsigned char> bytes;
    size_t start = 0;
    // Splits the text at backslashes. For a US element "1\2" gives the bytes 01 00 02 00. The
    // comparison includes the end of the text, so an empty value there is visited too and then
    // skipped as unreadable.
    while (start <= text.size())
    {
        size_t end = text.find('\\', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string value = text.substr(start, end - start);
        // Moved on before parsing, so that the continue statements below skip a bad value without
        // looping on it forever.
        start = end + 1;
        // Numbers are read in the C locale whatever the process locale is.
        std::istringstream in(value);
        in.imbue(std::locale::classic());
        uint64_t bits = 0;
        if (integer)
        {
            long long number = 0;
            if (!(in >> number))
                continue;
            bits = static_cast<uint64_t>(number);
        }
        else if (width == 4)
        {
            float number = 0;
            if (!(in >> number))
                continue;
            uint32_t raw = 0;
            std::memcpy(&raw, &number, sizeof raw);
            bits = raw;
        }
        else
        {
            double number = 0;
            if (!(in >> number))
                continue;
            std::memcpy(&bits, &number, sizeof bits);
        }
        // The low byte goes first, as little endian requires, and higher bytes are cut off: 512 as
        // US becomes 00 02, and -1 as SS becomes FF FF.
        for (size_t k = 0; k < width; ++k)
            bytes.push_back(static_cast<unsigned char>(bits >> (8 * k)));
    }
    AddField(group, element, static_cast<unsigned int>(bytes.size()), bytes.data(), '\0');
}

// Copies as many bytes as the length already set in the field, so source must hold at least that
// many and must not be the current buffer. A zero length succeeds without a buffer; an undefined
// length, a null source or a failed allocation returns false.
bool MCNetField::SetData(const unsigned char* source)
{
    std::free(m_pData);
    m_pData = nullptr;
    const unsigned int size = GetDataSize();
    if (size == 0 || size == UNDEFINED_LENGTH || !source)
        return size == 0;
    m_pData = static_cast<unsigned char*>(std::malloc(size));
    if (!m_pData)
        return false;
    std::memcpy(m_pData, source, size);
    return true;
}

// Takes ownership of buffer, which must come from malloc because it is released with free. The VR
// must already be set, since it decides which length member receives size.
void MCNetField::AttachData(unsigned char* buffer, unsigned int size)
{
    std::free(m_pData);
    m_pData = buffer;
    if (IsLongForm())
    {
        m_nLongSize = size;
        m_nShortSize = 0;
    }
    else
    {
        m_nShortSize = static_cast<unsigned short>(size);
        m_nLongSize = 0;
    }
}

// Hands the buffer to the caller, who must free it. The lengths are reset as well, so read the
// size beforehand; the items and character set stay.
unsigned char* MCNetField::DetachData()
{
    unsigned char* data = m_pData;
    m_pData = nullptr;
    ResetHeader();
    return data;
}

bool MCNetField::IsSequence(unsigned char syntax) const
{
    (void)syntax;
    // An element of undefined length can only be followed by items, whatever the syntax.
    return SameVR(m_szVR, "SQ") || m_nLongSize == UNDEFINED_LENGTH;
}

// Appends a copy of the item and recomputes the length from the whole list, so a sequence of
// undefined length becomes one of defined length.
bool MCNetField::InsertSQField(unsigned char syntax, const MCNetField* item)
{
    if (!item)
        return false;
    m_vItems.push_back(*item);
    // The contents of a UN element are encoded in implicit VR, which is syntax 0 here, whatever
    // the surrounding syntax.
    const unsigned char itemSyntax = SameVR(m_szVR, "UN") ? 0 : syntax;
    uint64_t total = 0;
    for (const MCNetField& entry : m_vItems)
        total += entry.GetSize(itemSyntax);
    m_nShortSize = 0;
    // Capped one below UNDEFINED_LENGTH so that a huge total is not mistaken for that marker.
    m_nLongSize = total >= UNDEFINED_LENGTH ? UNDEFINED_LENGTH - 1 : static_cast<unsigned int>(total);
    return true;
}

uint64_t MCNetField::CalculateTagSize(unsigned char syntax) const
{
    (void)syntax;
    return 4;
}

uint64_t MCNetField::CalculateVRAndSizesSize(unsigned char syntax) const
{
    // Implicit VR and items have just a 4-byte length. In explicit VR the short form is a 2-byte
    // VR and a 2-byte length; the long form adds 2 reserved bytes and a 4-byte length, making 8.
    if (syntax == 0 || IsItem())
        return 4;
    // An element without a VR is written as UN in explicit VR.
    return IsLongForm() || m_szVR[0] == '\0' ? 8 : 4;
}

uint64_t MCNetField::CalculateTagDataSize(unsigned char syntax) const
{
    (void)syntax;
    const unsigned int size = GetDataSize();
    return size == UNDEFINED_LENGTH ? 0 : size;
}

uint64_t MCNetField::CalculateTagItemSize(const MCNetField& item, unsigned char syntax) const
{
    if (item.m_vItems.empty() && item.m_nLongSize != UNDEFINED_LENGTH && (item.m_pData || item.GetDataSize() > 0))
        return 8 + item.GetDataSize(); // a fragment
    // A defined length is used as stored, without adding up the elements, so it must be current.
    if (item.m_nLongSize != UNDEFINED_LENGTH)
        return 8 + item.m_nLongSize;
    // The 16 bytes are the item's header and its delimiter, 8 each; an item holding one 10-byte
    // element takes 26.
    uint64_t total = 16;
    for (const MCNetField& element : item.m_vItems)
        total += element.GetSize(syntax);
    return total;
}

// Unlike CalculateTagItemSize, this adds up the elements and writes the result back into an item
// of defined length. An undefined length is kept and costs 8 more bytes for the delimiter.
uint64_t MCNetField::CalculateSequenceItemSize(MCNetField& item, unsigned char syntax) const
{
    uint64_t content = 0;
    for (const MCNetField& element : item.m_vItems)
        content += element.GetSize(syntax);
    if (item.m_nLongSize == UNDEFINED_LENGTH)
        return content + 16;
    item.m_nLongSize = content >= UNDEFINED_LENGTH ? UNDEFINED_LENGTH - 1 : static_cast<unsigned int>(content);
    return content + 8;
}

uint64_t MCNetField::CalculateSequenceSize(unsigned char syntax) const
{
    const uint64_t header = CalculateTagSize(syntax) + CalculateVRAndSizesSize(syntax);
    if (m_nLongSize != UNDEFINED_LENGTH)
        return header + m_nLongSize;
    const unsigned char itemSyntax = SameVR(m_szVR, "UN") ? 0 : syntax;
    // The extra 8 bytes are the sequence delimiter. In syntax 0, a sequence with one 26-byte item
    // takes 8 + 8 + 26 = 42 bytes.
    uint64_t total = header + 8;
    for (const MCNetField& item : m_vItems)
        total += CalculateTagItemSize(item, itemSyntax);
    return total;
}

uint64_t MCNetField::GetSize(unsigned char syntax) const
{
    // Items are tested first, because one of undefined length would also pass for a sequence.
    if (IsItem())
        return CalculateTagItemSize(*this, syntax);
    if (IsSequence(syntax))
        return CalculateSequenceSize(syntax);
    return CalculateTagSize(syntax) + CalculateVRAndSizesSize(syntax) + CalculateTagDataSize(syntax);
}

CStringA MCNetField::ToString() const
{
    const unsigned int size = GetDataSize();
    if (!m_pData || size == 0 || size == UNDEFINED_LENGTH)
        return CStringA();
    // Plain ASCII in the default repertoire (the command's UIDs and codes) reads as it is; the
    // text ends at the first NUL like any other.
    if (m_strCharacterSet.IsEmpty())
    {
        unsigned int length = 0;
        // The escape byte can switch character sets and '=' separates the component groups of a
        // person name, so text with either goes through the full conversion below, as do bytes
        // from 0x80 up.
        while (length < size && m_pData[length] != 0 && m_pData[length] < 0x80 && m_pData[length] != 0x1B &&
               m_pData[length] != '=')
            ++length;
        if (length == size || m_pData[length] == 0)
            return CStringA(reinterpret_cast<const char*>(m_pData), length);
    }
    // The value need not end in NUL, so the copy has one extra byte to terminate it.
    std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
    std::memcpy(text.data(), m_pData, size);
    return CStringA(NSDicomString::getString(text.data(), m_strCharacterSet).c_str());
}

// Reads a little-endian number of exactly 2 or 4 bytes: 02 01 gives 258. Other sizes and a missing
// value give 0, which the caller cannot tell from a stored zero. Nothing is sign-extended, so FF
// FF gives 65535.
unsigned int MCNetField::ToULong() const
{
    if (!m_pData)
        return 0;
    const unsigned int size = GetDataSize();
    if (size == 4)
        return static_cast<unsigned int>(m_pData[0]) | (static_cast<unsigned int>(m_pData[1]) << 8) |
               (static_cast<unsigned int>(m_pData[2]) << 16) | (static_cast<unsigned int>(m_pData[3]) << 24);
    if (size == 2)
        return static_cast<unsigned int>(m_pData[0]) | (static_cast<unsigned int>(m_pData[1]) << 8);
    return 0;
}
