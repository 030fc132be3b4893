/*
 * Gathers from a list of DICOM elements what is needed to interpret pixel data: dimensions, bit
 * layout, compression name, window and rescale per frame, and colour tables. SetPixelModule passes
 * the relevant elements one by one to UpdatePixelModule and, on request, has UpdateWindowModule
 * fill two parallel vectors indexed by frame, which the window and rescale accessors read with a
 * bounds check. FillPalettes is a separate step that depends on the pixel representation, so it
 * belongs after SetPixelModule. The stored palettes are malloc blocks owned by the object, while
 * the elements stay with the caller and are only borrowed, though some have their VR rewritten.
 */
#include "dicom/CPixelModule.h"
#include "core/Portability.h"

#include "dicom/CDicomTag.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <utility>
#include <vector>

namespace
{

// Window and rescale records are made per frame; a frame count read from a damaged file
// must not make them take all memory.
constexpr uint64_t kMaxFrameRecords = 1u << 20;

// The comparison is exact and case-sensitive, so a VR with padding or lower-case letters does not
// match.
bool VRIs(CDicomTag* lpTag, const char* vr)
{
    // The string is kept in a local so that the characters strcmp reads stay alive during the
    // comparison.
    CStringA strVR = lpTag->GetVR();
    return strcmp(static_cast<const char*>(strVR), vr) == 0;
}

// These VRs carry binary floating-point values, which ValueToDouble takes through GetDecimalValue.
// Values of other VRs are parsed as text.
bool IsFloatVR(CDicomTag* lpTag)
{
    return VRIs(lpTag, "FL") || VRIs(lpTag, "OF") || VRIs(lpTag, "FD");
}

// a\b as a ratio in (0.1, 10); false when the text does not give one.
bool ParseRatio(const std::vector<char>& text, double& ratio)
{
    // The text must end with a NUL, which ValueText guarantees even for an empty value.
    const char* s = text.data();
    size_t len = strlen(s);
    if (len == 0 || len > 128 || strchr(s, '/') != nullptr)
        return false;
    // Both values are needed: a text without a backslash, or with nothing before it, gives no
    // ratio.
    const char* bs = strchr(s, '\\');
    if (bs == nullptr || bs == s)
        return false;
    // The first number is cut out as its own string so that its conversion cannot run into the
    // second one.
    std::string first(s, static_cast<size_t>(bs - s));
    double a = AtofC(first.c_str());
    double b = AtofC(bs + 1);
    // Zero stands for an unreadable number as well as a real zero. Refusing it here also keeps the
    // division below from dividing by zero.
    if (a == 0.0 || b == 0.0)
        return false;
    double r = a / b;
    // For example 3\4 gives 0.75 and is accepted, while 1\20 gives 0.05 and is refused. Writing
    // the test as a negated range also refuses NaN, for which both comparisons are false.
    if (!(r > 0.1 && r < 10.0))
        return false;
    ratio = r;
    return true;
}

} // namespace

// The palette pointers are set here because ClearNumbers leaves them alone; Clear would otherwise
// pass indeterminate pointers to free.
CPixelModule::CPixelModule()
{
    m_pRedPalette = nullptr;
    m_pGreenPalette = nullptr;
    m_pBluePalette = nullptr;
    ClearNumbers();
}

CPixelModule::~CPixelModule()
{
    Clear();
}

// Resets the plain values only. The palette buffer sizes become 0 without their blocks being
// freed, so once palettes are loaded this must go together with the frees in Clear.
void CPixelModule::ClearNumbers()
{
    m_nFrameCount = 0;
    m_nImageNumber = 0;
    m_nRows = 0;
    m_nColumns = 0;
    m_dFrameTime = 0.0;
    m_nBitsAllocated = 0;
    m_nBitsStored = 0;
    m_nHighBit = 0;
    m_nSamplesPerPixel = 0;
    // A ratio of 0 means that none was read, since ParseRatio accepts only values between 0.1 and
    // 10.
    m_dNRPixelRatio = 0.0;
    m_dAspectRatio = 0.0;
    memset(m_szCompression, 0, sizeof(m_szCompression));
    m_nPlanarConfiguration = 0;
    m_nPixelRepresentation = 0;
    m_nRedPaletteSize = 0;
    m_nRedPaletteBitCount = 0;
    m_nGreenPaletteSize = 0;
    m_nGreenPaletteBitCount = 0;
    m_nBluePaletteSize = 0;
    m_nBluePaletteBitCount = 0;
    m_nRedPaletteBufferSize = 0;
    m_nGreenPaletteBufferSize = 0;
    m_nBluePaletteBufferSize = 0;
}

// Returns the object to its newly constructed state and can be called repeatedly: the pointers are
// nulled after the frees, so a later Clear or the destructor does not free a block twice.
void CPixelModule::Clear()
{
    free(m_pRedPalette);
    free(m_pGreenPalette);
    free(m_pBluePalette);
    m_pRedPalette = nullptr;
    m_pGreenPalette = nullptr;
    m_pBluePalette = nullptr;
    ClearNumbers();
    m_vDataWindow.clear();
    m_vDataRescale.clear();
}

CPixelModule& CPixelModule::operator=(CPixelModule& source)
{
    // Clear below would free the palettes about to be copied if source were this object.
    if (&source == this)
        return *this;
    Clear();
    m_nFrameCount = source.m_nFrameCount;
    m_nImageNumber = source.m_nImageNumber;
    m_nRows = source.m_nRows;
    m_nColumns = source.m_nColumns;
    m_dFrameTime = source.m_dFrameTime;
    m_nBitsAllocated = source.m_nBitsAllocated;
    m_nBitsStored = source.m_nBitsStored;
    m_nHighBit = source.m_nHighBit;
    m_nSamplesPerPixel = source.m_nSamplesPerPixel;
    m_dNRPixelRatio = source.m_dNRPixelRatio;
    m_dAspectRatio = source.m_dAspectRatio;
    memcpy(m_szCompression, source.m_szCompression, sizeof(m_szCompression));
    m_nPlanarConfiguration = source.m_nPlanarConfiguration;
    m_nPixelRepresentation = source.m_nPixelRepresentation;
    m_nRedPaletteSize = source.m_nRedPaletteSize;
    m_nRedPaletteBitCount = source.m_nRedPaletteBitCount;
    m_nGreenPaletteSize = source.m_nGreenPaletteSize;
    m_nGreenPaletteBitCount = source.m_nGreenPaletteBitCount;
    m_nBluePaletteSize = source.m_nBluePaletteSize;
    m_nBluePaletteBitCount = source.m_nBluePaletteBitCount;

    // Each object frees its own palettes, so the blocks are duplicated rather than shared. The
    // buffer size is set only once the copy exists, so a null pointer goes with a size of 0.
    auto copy = [](unsigned char* src, uint32_t size, unsigned char*& dst, uint32_t& dstSize)
    {
        dst = nullptr;
        dstSize = 0;
        if (src == nullptr || size == 0)
            return;
        dst = static_cast<unsigned char*>(malloc(size));
        if (dst == nullptr)
            return;
        memcpy(dst, src, size);
        dstSize = size;
    };
    copy(source.m_pRedPalette, source.m_nRedPaletteBufferSize, m_pRedPalette, m_nRedPaletteBufferSize);
    copy(source.m_pGreenPalette, source.m_nGreenPaletteBufferSize, m_pGreenPalette, m_nGreenPaletteBufferSize);
    copy(source.m_pBluePalette, source.m_nBluePaletteBufferSize, m_pBluePalette, m_nBluePaletteBufferSize);
    // The entry count was copied before the block. If the source has a table but the allocation
    // for its copy failed, the count drops to 0 so that it does not promise entries that are not
    // there. A source with a count but no table keeps its count. Green and blue follow the same
    // rule.
    if (m_pRedPalette == nullptr)
        m_nRedPaletteSize =
            source.m_pRedPalette != nullptr && source.m_nRedPaletteBufferSize != 0 ? 0 : m_nRedPaletteSize;
    if (m_pGreenPalette == nullptr)
        m_nGreenPaletteSize =
            source.m_pGreenPalette != nullptr && source.m_nGreenPaletteBufferSize != 0 ? 0 : m_nGreenPaletteSize;
    if (m_pBluePalette == nullptr)
        m_nBluePaletteSize =
            source.m_pBluePalette != nullptr && source.m_nBluePaletteBufferSize != 0 ? 0 : m_nBluePaletteSize;
    return *this;
}

namespace
{
// The value's text up to its first NUL, as it lies in the element.
std::pair<const char*, size_t> ValueChars(const CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return {nullptr, 0};
    const unsigned char* data = lpTag->GetData();
    const unsigned int size = lpTag->GetDataSize();
    // A size of 0xFFFFFFFF is DICOM's mark for an undefined length, not a byte count, so it must
    // not be used as a bound for reading.
    if (data == nullptr || size == 0 || size == 0xFFFFFFFF)
        return {nullptr, 0};
    // The element's data need not end with a NUL, so the search is limited to the value's size.
    // The result points into the element and is valid only as long as its data stay in place.
    return {reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size)};
}

// A NUL-ended copy of the value's text for the number readers (which cut it in place): short
// values (the numbers of the pixel module) stay on the stack.
class CValueCopy
{
public:
    explicit CValueCopy(const CDicomTag* lpTag)
    {
        const auto [text, n] = ValueChars(lpTag);
        // One byte is kept for the NUL: 63 characters still fit the 64-byte buffer, 64 go to the
        // vector.
        if (n >= sizeof(m_szSmall))
        {
            m_vLarge.assign(text, text + n);
            m_vLarge.push_back('\0');
            m_pText = m_vLarge.data();
        }
        // For a missing or empty value text is null, which memcpy must not be given even for zero
        // bytes. The copy is then the empty string.
        if (n != 0)
            memcpy(m_pText, text, n);
        m_pText[n] = '\0';
    }
    // m_pText may point into the object's own buffer, so a member-wise copy would point into the
    // object it was copied from.
    CValueCopy(const CValueCopy&) = delete;
    CValueCopy& operator=(const CValueCopy&) = delete;
    char* Text() { return m_pText; }

private:
    char m_szSmall[64];
    std::vector<char> m_vLarge;
    // Points at the small buffer unless the constructor switches it to the vector, which must not
    // be resized afterwards.
    char* m_pText = m_szSmall;
};

// The segments of a segmented palette table (16-bit words: discrete, linear and indirect
// segments) expanded into nEntries values; false for data that are no valid segments.
class CSegmentExpansion
{
public:
    // The data are borrowed and must outlive the object. An odd last byte is dropped by the
    // division, as it makes no whole word.
    CSegmentExpansion(const unsigned char* pData, uint64_t nBytes, uint64_t nEntries)
        : m_pData(pData), m_nWords(nBytes / 2), m_nEntries(nEntries)
    {
    }

    bool Expand(std::vector<uint16_t>& out)
    {
        out.clear();
        // UINT64_MAX sets no limit on segments, so the run ends with the words or with a full
        // table. An empty result is refused because there would be no last value to repeat below.
        if (!Run(0, UINT64_MAX, 0, out) || out.empty())
            return false;
        // A table shorter than its descriptor repeats its last value.
        out.resize(m_nEntries, out.back());
        return true;
    }

private:
    // The number of segments an indirect segment may copy within copies: enough for real
    // tables, and a bound on tables whose indirect segments refer to each other.
    static constexpr int kMaxDepth = 8;

    // Words are read low byte first whatever the host's byte order: bytes 34 12 (hex) give 0x1234.
    // The caller checks that i is below m_nWords.
    uint16_t Word(uint64_t i) const { return static_cast<uint16_t>(m_pData[2 * i] | (m_pData[2 * i + 1] << 8)); }

    // Expands up to nSegments segments from word nStart (all when UINT64_MAX).
    bool Run(uint64_t nStart, uint64_t nSegments, int nDepth, std::vector<uint16_t>& out)
    {
        // i counts 16-bit words, not bytes. All nested runs append to the same output, so a copied
        // linear segment starts from the value that is last at that moment, not from the one that
        // preceded it at its original place.
        uint64_t i = nStart;
        // The table's size is tested only between segments, so a single segment can push the
        // output past m_nEntries; the trim at the end handles this.
        for (uint64_t k = 0; k < nSegments && i < m_nWords && out.size() < m_nEntries; k++)
        {
            // Every segment starts with two words, its opcode and its length. A lone word left at
            // the end makes the data invalid.
            if (i + 1 >= m_nWords)
                return false;
            const uint16_t nOp = Word(i), nLength = Word(i + 1);
            if (nOp == 0)
            {
                // The values follow the two header words directly, and all of them must lie within
                // the data before any is read.
                if (i + 2 + nLength > m_nWords)
                    return false;
                for (uint64_t j = 0; j < nLength; j++)
                    out.push_back(Word(i + 2 + j));
                i += 2 + nLength;
            }
            else if (nOp == 1)
            {
                // From the last value of the segment before to y1, which the last entry takes.
                if (out.empty() || i + 2 >= m_nWords)
                    return false;
                // A linear segment has no start value of its own, which is why it cannot come
                // first in the table.
                const double y0 = out.back(), y1 = Word(i + 2);
                // Counting from 1 leaves out the start value, which is already in the table, and
                // makes the last step land on y1. Adding 0.5 before floor rounds to nearest: from
                // 10 to 20 in 4 steps gives 13, 15, 18, 20. A length of 0 adds nothing and never
                // reaches the division.
                for (uint64_t j = 1; j <= nLength; j++)
                    out.push_back(
                        static_cast<uint16_t>(std::floor(y0 + (y1 - y0) * static_cast<double>(j) / nLength + 0.5)));
                i += 3;
            }
            else if (nOp == 2)
            {
                // Copies nLength segments found at a byte offset from the first segment.
                if (out.empty() || i + 3 >= m_nWords || nDepth >= kMaxDepth)
                    return false;
                // The offset takes two words, the low one first, and counts bytes; halving it
                // gives a word index. Words 16 and 0 mean byte 16, which is word 8.
                const uint64_t nOffset = (Word(i + 2) | (static_cast<uint64_t>(Word(i + 3)) << 16)) / 2;
                // For this opcode nLength is a number of segments rather than of values. The depth
                // grows with each nested copy, so a segment that refers back to itself ends in
                // failure instead of endless recursion.
                if (nOffset >= m_nWords || !Run(nOffset, nLength, nDepth + 1, out))
                    return false;
                i += 4;
            }
            else
                return false;
        }
        // Cuts off what the last segment added beyond the table's size, so nested runs also hand
        // back no more than m_nEntries values.
        if (out.size() > m_nEntries)
            out.resize(m_nEntries);
        return true;
    }

    const unsigned char* m_pData;
    uint64_t m_nWords;
    uint64_t m_nEntries;
};

} // namespace

// Returns an owned copy that ends with a NUL in every case. A null element or one without a value
// gives a vector holding just the NUL, so data() can be passed to string functions without a test.
std::vector<char> CPixelModule::ValueText(CDicomTag* lpTag)
{
    const auto [text, n] = ValueChars(lpTag);
    std::vector<char> result;
    result.reserve(n + 1);
    result.assign(text, text + n);
    result.push_back('\0');
    return result;
}

// Binary floating-point VRs are read by the element itself. Everything else is converted from a
// private copy of its text, because AsciiToDouble may alter the buffer it is given and the element
// must stay as it is.
double CPixelModule::ValueToDouble(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return 0.0;
    if (IsFloatVR(lpTag))
        return lpTag->GetDecimalValue();
    CValueCopy clText(lpTag);
    return CDicomTag::AsciiToDouble(clText.Text());
}

// Goes through the text whatever the VR is, unlike ValueToDouble. A null element gives 0.
int CPixelModule::ValueToInteger(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return 0;
    CValueCopy clText(lpTag);
    return CDicomTag::AsciiToInteger(clText.Text());
}

// Nothing is cleared first, so members whose elements are absent from the list keep the values
// they had, apart from the compression name.
void CPixelModule::SetPixelModule(std::vector<CDicomTag*>& list, bool bWithWindows)
{
    // The name that holds when the list has no transfer syntax element; UpdateTransferSyntaxModule
    // overwrites it when there is one.
    strcpy(m_szCompression, "NONE");
    for (CDicomTag* lpTag : list)
    {
        if (lpTag == nullptr)
            continue;
        // Relies on the list being in ascending group order: once a group above 0028 appears, no
        // later element is looked at here. The window search makes its own pass because it also
        // needs group 5200.
        if (lpTag->GetGroup() > 0x0028)
            break;
        if (ConcernsPixelModule(lpTag->GetGroup(), lpTag->GetElement()))
            UpdatePixelModule(lpTag);
    }
    if (bWithWindows)
        UpdateWindowModule(list);
    if (m_nFrameCount == 0 && m_nRows != 0)
        m_nFrameCount = 1;
}

// Stores one element's value in its member and ignores elements it does not know. The order of
// calls matters in one place: the VR correction at the end uses the pixel representation, so
// element 0103 has to come before elements 0104 to 0111, as it does in a list sorted by tag.
void CPixelModule::UpdatePixelModule(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return;
    // True means that the element was the transfer syntax and is dealt with. An empty transfer
    // syntax returns false, but then matches none of the tests below, so nothing more happens to
    // it.
    if (UpdateTransferSyntaxModule(lpTag))
        return;
    unsigned short g = lpTag->GetGroup();
    unsigned short e = lpTag->GetElement();
    if (g == 0x0018 && e == 0x1063)
    {
        m_dFrameTime = ValueToDouble(lpTag);
        return;
    }
    if (g == 0x0020 && e == 0x0013)
    {
        m_nImageNumber = static_cast<uint32_t>(lpTag->GetIntegerValue());
        return;
    }
    if (g != 0x0028)
        return;
    switch (e)
    {
        case 0x0002: m_nSamplesPerPixel = static_cast<int16_t>(lpTag->GetIntegerValue()); break;
        case 0x0006: m_nPlanarConfiguration = static_cast<uint8_t>(lpTag->GetIntegerValue()); break;
        case 0x0008: m_nFrameCount = static_cast<uint32_t>(lpTag->GetIntegerValue()); break;
        case 0x0010: m_nRows = static_cast<uint32_t>(lpTag->GetIntegerValue()); break;
        case 0x0011: m_nColumns = static_cast<uint32_t>(lpTag->GetIntegerValue()); break;
        case 0x0100: m_nBitsAllocated = static_cast<int16_t>(lpTag->GetIntegerValue()); break;
        case 0x0101: m_nBitsStored = static_cast<int16_t>(lpTag->GetIntegerValue()); break;
        case 0x0102: m_nHighBit = static_cast<int16_t>(lpTag->GetIntegerValue()); break;
        case 0x0103: m_nPixelRepresentation = static_cast<int8_t>(lpTag->GetIntegerValue()); break;
        case 0x0030:
        case 0x0034:
        {
            if (lpTag->GetDataSize() == 0)
                break;
            double r = 0.0;
            // When the text gives no usable ratio, r is not stored and the member keeps its
            // earlier value.
            if (ParseRatio(ValueText(lpTag), r))
            {
                if (e == 0x0030)
                    m_dNRPixelRatio = r;
                else
                    m_dAspectRatio = r;
            }
            break;
        }
        default:
            if (e >= 0x0104 && e <= 0x0111)
            {
                // The VR of these elements is either US or SS depending on the sign of the pixels.
                // It is changed in the caller's element, so later readers of the list see the
                // corrected VR. A representation that was not read is 0 and counts as unsigned;
                // elements with another VR are left alone.
                if (m_nPixelRepresentation > 0 && VRIs(lpTag, "US"))
                    lpTag->SetVR(CStringA("SS"));
                else if (m_nPixelRepresentation <= 0 && VRIs(lpTag, "SS"))
                    lpTag->SetVR(CStringA("US"));
            }
            break;
    }
}

// Returns whether the element was a transfer syntax with a value. The compression name is set as
// soon as the tag matches, so an empty value still changes it to UNKNOWN, although the result is
// false.
bool CPixelModule::UpdateTransferSyntaxModule(CDicomTag* lpTag)
{
    if (lpTag == nullptr || lpTag->GetGroup() != 0x0002 || lpTag->GetElement() != 0x0010)
        return false;
    strcpy(m_szCompression, "UNKNOWN");
    // Read in place: every read of a file passes here.
    const auto [chars, nChars] = ValueChars(lpTag);
    if (nChars == 0)
        return false;
    std::string_view uid(chars, nChars);
    // Blanks around the UID are cut before it is compared, as the match below needs equal lengths.
    // A value of nothing but blanks becomes an empty view, matches no row and stays UNKNOWN.
    const size_t nFirst = uid.find_first_not_of(" \t\n");
    uid = nFirst == std::string_view::npos ? std::string_view() : uid.substr(nFirst);
    if (const size_t nLast = uid.find_last_not_of(" \t\n"); nLast != std::string_view::npos)
        uid = uid.substr(0, nLast + 1);
    static const struct
    {
        const char* uid;
        const char* name;
    } table[] = {
        {"1.2.840.10008.1.2", "NONE"},
        {"1.2.840.10008.1.2.1", "NONE"},
        {"1.2.840.10008.1.2.1.99", "NONE"},
        {"1.2.840.10008.1.2.2", "NONE"},
        {"1.2.840.10008.1.20", "NONE"},
        {"1.2.840.10008.1.2.4.50", "JPEG"},
        {"1.2.840.10008.1.2.4.51", "JPEG"},
        {"1.2.840.10008.1.2.4.52", "JPEG"},
        {"1.2.840.10008.1.2.4.53", "JPEG"},
        {"1.2.840.10008.1.2.4.54", "JPEG"},
        {"1.2.840.10008.1.2.4.55", "JPEG"},
        {"1.2.840.10008.1.2.4.56", "JPEG"},
        // Extended hierarchical (processes 16 and 18) is lossy.
        {"1.2.840.10008.1.2.4.59", "JPEG"},
        {"1.2.840.10008.1.2.4.60", "JPEG"},
        {"1.2.840.10008.1.2.4.61", "JPEG"},
        {"1.2.840.10008.1.2.4.62", "JPEG"},
        {"1.2.840.10008.1.2.4.63", "JPEG"},
        {"1.2.840.10008.1.2.4.64", "JPEG"},
        {"1.2.840.10008.1.2.4.57", "JPEG Lossless"},
        {"1.2.840.10008.1.2.4.58", "JPEG Lossless"},
        {"1.2.840.10008.1.2.4.65", "JPEG Lossless"},
        {"1.2.840.10008.1.2.4.66", "JPEG Lossless"},
        {"1.2.840.10008.1.2.4.70", "JPEG Lossless"},
        {"1.2.840.10008.1.2.4.80", "JPEG-LS Lossless"},
        {"1.2.840.10008.1.2.4.81", "JPEG-LS Lossy"},
        {"1.2.840.10008.1.2.4.90", "JPEG2000 Lossless"},
        {"1.2.840.10008.1.2.4.91", "JPEG2000 Lossy"},
        {"1.2.840.10008.1.2.5", "RLE"},
        {"1.2.840.10008.1.2.4.100", "MPEG"},
        {"1.2.840.10008.1.2.4.101", "MPEG"},
        {"1.2.840.10008.1.2.4.102", "MPEG"},
    };
    for (const auto& row : table)
    {
        // The view has no NUL at its end, so its length is compared first. This also keeps a UID
        // that is the beginning of another, such as 1.2.840.10008.1.2 and 1.2.840.10008.1.2.1,
        // from matching the wrong row.
        if (uid.size() == strlen(row.uid) && strncasecmp(uid.data(), row.uid, uid.size()) == 0)
        {
            strcpy(m_szCompression, row.name);
            break;
        }
    }
    return true;
}

// Rebuilds both vectors from nothing, with one window and one rescale record per frame, so that
// the same index is valid in both. Values set earlier through the setters are lost.
void CPixelModule::UpdateWindowModule(std::vector<CDicomTag*>& list)
{
    m_vDataWindow.clear();
    m_vDataRescale.clear();
    const WindowElements found = FindWindowElements(list);
    // The number of per-frame items takes precedence over the frame count, which is used only when
    // there is no per-frame sequence.
    uint64_t nFrames = found.perFrame != nullptr ? found.perFrame->GetSQTagCount() : m_nFrameCount;
    // A negative number of frames such as -1 has become 4294967295 in the unsigned member and is
    // cut to 1048576 here. Frames beyond the limit have no record, and the accessors give their
    // defaults for them.
    if (nFrames > kMaxFrameRecords)
        nFrames = kMaxFrameRecords;
    m_vDataWindow.reserve(nFrames);
    m_vDataRescale.reserve(nFrames);
    for (uint64_t i = 0; i < nFrames; i++)
    {
        // Without per-frame groups every frame reads the same elements.
        if (found.perFrame == nullptr && i > 0)
        {
            m_vDataWindow.push_back(m_vDataWindow[0]);
            m_vDataRescale.push_back(m_vDataRescale[0]);
            continue;
        }
        tagWINDOW_DATA w{};
        // The window is kept twice: as integers, which the setters can change, and as the header's
        // own fractional values, which GetHeaderWindow returns.
        w.nWindowCenter = WindowCenterOf(found, i);
        w.nWindowWidth = WindowWidthOf(found, i);
        w.dHeaderCenter = WindowValueOf(found, i, true);
        w.dHeaderWidth = WindowValueOf(found, i, false);
        // A centre of 0 is a centre: the element's presence tells. A width below 1 makes no
        // window; the image is then shown over its range.
        const CDicomTag* lpCentre = WindowElement(found, found.centre, i, 0x9132, 0x1050);
        w.bExist = lpCentre != nullptr && lpCentre->GetDataSize() != 0 && w.dHeaderWidth >= 1.0 &&
                   std::isfinite(w.dHeaderCenter) && std::isfinite(w.dHeaderWidth);
        tagRESCALE_DATA r{};
        r.dSlope = RescaleSlopeOf(found, i);
        r.dIntercept = RescaleInterceptOf(found, i);
        r.nType = static_cast<int16_t>(RescaleTypeOf(found, i));
        // A slope of 1 with an intercept of 0 changes nothing, so it is recorded as no rescale and
        // VOILUTIndex can skip the floating-point path.
        r.bHasRescale = r.dSlope != 1.0 || r.dIntercept != 0.0;
        m_vDataWindow.push_back(w);
        m_vDataRescale.push_back(r);
    }
}

// Finds all the elements that the window and rescale readers need in one pass, so that the frames
// do not each search the whole list. The pointers are borrowed from the list, and those without a
// match stay unset.
CPixelModule::WindowElements CPixelModule::FindWindowElements(std::vector<CDicomTag*>& list)
{
    WindowElements found;
    for (CDicomTag* lpTag : list)
    {
        if (lpTag == nullptr)
            continue;
        CDicomTag** slot = nullptr;
        const unsigned short g = lpTag->GetGroup(), e = lpTag->GetElement();
        if (g == 0x0028)
            switch (e)
            {
                case 0x1050: slot = &found.centre; break;
                case 0x1051: slot = &found.width; break;
                case 0x1052: slot = &found.intercept; break;
                case 0x1053: slot = &found.slope; break;
                case 0x1054: slot = &found.type; break;
                default: break;
            }
        else if (g == 0x5200 && e == 0x9230)
            slot = &found.perFrame;
        else if (g == 0x5200 && e == 0x9229)
            slot = &found.shared;
        // The first element with a tag wins; later duplicates are ignored.
        if (slot != nullptr && *slot == nullptr)
            *slot = lpTag;
    }
    return found;
}

// A top-level element applies to every frame and hides the functional groups, even when its own
// value is empty. Only without one are the groups searched, and there an element must have a value
// to count.
CDicomTag* CPixelModule::WindowElement(const WindowElements& found, CDicomTag* lpTop, unsigned long nFrame,
                                       unsigned short nSeqElement, unsigned short nElement)
{
    return lpTop != nullptr
               ? lpTop
               : FunctionalGroupTag(found.perFrame, found.shared, nFrame, 0x0028, nSeqElement, 0x0028, nElement, true);
}

int CPixelModule::WindowCenterOf(const WindowElements& found, unsigned long nFrame)
{
    CDicomTag* lpTag = WindowElement(found, found.centre, nFrame, 0x9132, 0x1050);
    return lpTag != nullptr ? ValueToInteger(lpTag) : 0;
}

int CPixelModule::WindowWidthOf(const WindowElements& found, unsigned long nFrame)
{
    CDicomTag* lpTag = WindowElement(found, found.width, nFrame, 0x9132, 0x1051);
    return lpTag != nullptr ? ValueToInteger(lpTag) : 0;
}

// An absent or empty element gives 0.0. For the width this is below 1, so UpdateWindowModule
// records no window for the frame.
double CPixelModule::WindowValueOf(const WindowElements& found, unsigned long nFrame, bool bCenter)
{
    CDicomTag* lpTag = bCenter ? WindowElement(found, found.centre, nFrame, 0x9132, 0x1050)
                               : WindowElement(found, found.width, nFrame, 0x9132, 0x1051);
    return lpTag != nullptr && lpTag->GetDataSize() != 0 ? ValueToDouble(lpTag) : 0.0;
}

// Looks at the top-level slope first and at the frame's functional groups only when there is none.
double CPixelModule::RescaleSlopeOf(const WindowElements& found, unsigned long nFrame)
{
    CDicomTag* lpTag = found.slope;
    if (lpTag != nullptr)
    {
        if (!IsFloatVR(lpTag) && !VRIs(lpTag, "DS"))
            return 1.0;
        double d = ValueToDouble(lpTag);
        // A top-level slope of 0 would map every pixel to the intercept, so it is read as 1.
        return d == 0.0 ? 1.0 : d;
    }
    // The top-level slope is known to be absent here, hence the null in its place: the call goes
    // straight to the functional groups.
    lpTag = WindowElement(found, nullptr, nFrame, 0x9145, 0x1053);
    if (lpTag == nullptr)
        return 1.0;
    if (!IsFloatVR(lpTag) && !VRIs(lpTag, "DS"))
        return 0.0;
    return ValueToDouble(lpTag);
}

// An intercept that is missing or has neither a floating-point nor a DS VR counts as 0, which
// leaves the values unshifted.
double CPixelModule::RescaleInterceptOf(const WindowElements& found, unsigned long nFrame)
{
    CDicomTag* lpTag = WindowElement(found, found.intercept, nFrame, 0x9145, 0x1052);
    if (lpTag == nullptr || (!IsFloatVR(lpTag) && !VRIs(lpTag, "DS")))
        return 0.0;
    return ValueToDouble(lpTag);
}

int CPixelModule::RescaleTypeOf(const WindowElements& found, unsigned long nFrame)
{
    CDicomTag* lpTag = WindowElement(found, found.type, nFrame, 0x9145, 0x1054);
    return lpTag != nullptr ? ValueToInteger(lpTag) : 0;
}

// A linear search that takes the first match and makes no assumption about the order of the list.
// Null entries are skipped.
CDicomTag* CPixelModule::GetTag(std::vector<CDicomTag*>& list, unsigned short nGroup, unsigned short nElement)
{
    for (CDicomTag* lpTag : list)
        if (lpTag != nullptr && lpTag->GetGroup() == nGroup && lpTag->GetElement() == nElement)
            return lpTag;
    return nullptr;
}

// Goes down two levels: from the item to the named sequence in it, then through the items of that
// sequence to the wanted element. The first match in order is returned, and null when any level is
// missing.
CDicomTag* CPixelModule::GetTagInItem(CDicomTag* lpItem, unsigned short nSeqGroup, unsigned short nSeqElement,
                                      unsigned short nGroup, unsigned short nElement, bool bNeedValue)
{
    if (lpItem == nullptr)
        return nullptr;
    CDicomTag* lpSeq = lpItem->GetSQTag(nSeqGroup, nSeqElement);
    if (lpSeq == nullptr)
        return nullptr;
    for (unsigned long i = 0; i < lpSeq->GetSQTagCount(); i++)
    {
        CDicomTag* lpSub = lpSeq->GetSQTag(i);
        if (lpSub == nullptr)
            continue;
        for (unsigned long j = 0; j < lpSub->GetSQTagCount(); j++)
        {
            CDicomTag* lpTag = lpSub->GetSQTag(j);
            if (lpTag == nullptr || lpTag->GetGroup() != nGroup || lpTag->GetElement() != nElement)
                continue;
            // An element without a value does not end the search, so a later item of the sequence
            // can still supply one.
            if (bNeedValue && (lpTag->GetDataSize() == 0 || lpTag->GetData() == nullptr))
                continue;
            return lpTag;
        }
    }
    return nullptr;
}

// The form for callers that have only the list. The two flags choose which sequences are
// consulted; one that is switched off is passed on as null and treated like one that is absent.
CDicomTag* CPixelModule::GetFunctionalGroupTag(std::vector<CDicomTag*>& list, unsigned long nFrame,
                                               unsigned short nSeqGroup, unsigned short nSeqElement,
                                               unsigned short nGroup, unsigned short nElement, bool bNeedValue,
                                               bool bPerFrame, bool bShared)
{
    CDicomTag* lpPerFrame = bPerFrame ? GetTag(list, 0x5200, 0x9230) : nullptr;
    CDicomTag* lpShared = bShared ? GetTag(list, 0x5200, 0x9229) : nullptr;
    return FunctionalGroupTag(lpPerFrame, lpShared, nFrame, nSeqGroup, nSeqElement, nGroup, nElement, bNeedValue);
}

// What a frame says about itself overrides what is shared by the frames. The shared group is
// consulted when the frame has no item of its own or when its item lacks the wanted element.
CDicomTag* CPixelModule::FunctionalGroupTag(CDicomTag* lpPerFrame, CDicomTag* lpShared, unsigned long nFrame,
                                            unsigned short nSeqGroup, unsigned short nSeqElement, unsigned short nGroup,
                                            unsigned short nElement, bool bNeedValue)
{
    if (lpPerFrame != nullptr && nFrame < lpPerFrame->GetSQTagCount())
    {
        CDicomTag* lpTag =
            GetTagInItem(lpPerFrame->GetSQTag(nFrame), nSeqGroup, nSeqElement, nGroup, nElement, bNeedValue);
        if (lpTag != nullptr)
            return lpTag;
    }
    // The shared sequence describes all frames with a single item, so the first one is read
    // whatever nFrame is.
    if (lpShared != nullptr && lpShared->GetSQTagCount() > 0)
        return GetTagInItem(lpShared->GetSQTag(0ul), nSeqGroup, nSeqElement, nGroup, nElement, bNeedValue);
    return nullptr;
}

// This and the four readers after it work directly on a list, independent of the stored records
// and of any change made through the setters. Each call searches the whole list again, so for many
// frames the records of UpdateWindowModule are cheaper.
int CPixelModule::GetWindowCenterFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame)
{
    return WindowCenterOf(FindWindowElements(list), nFrame);
}

int CPixelModule::GetWindowWidthFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame)
{
    return WindowWidthOf(FindWindowElements(list), nFrame);
}

double CPixelModule::GetRescaleSlopeFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame)
{
    return RescaleSlopeOf(FindWindowElements(list), nFrame);
}

double CPixelModule::GetRescaleInterceptFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame)
{
    return RescaleInterceptOf(FindWindowElements(list), nFrame);
}

int CPixelModule::GetRescaleTypeFromHeader(std::vector<CDicomTag*>& list, unsigned long nFrame)
{
    return RescaleTypeOf(FindWindowElements(list), nFrame);
}

int16_t CPixelModule::GetSamplePerPixelFromHeader(std::vector<CDicomTag*>& list)
{
    CDicomTag* lpTag = GetTag(list, 0x0028, 0x0002);
    return lpTag != nullptr ? static_cast<int16_t>(lpTag->GetIntegerValue()) : 0;
}

// Loads the three colour tables into blocks of the object. A colour's descriptor must come before
// its data in the list, as tag order has it, because the data are interpreted with the size, bits
// and first value taken from it. On a false return the tables finished before the failure stay
// stored.
bool CPixelModule::FillPalettes(std::vector<CDicomTag*>& list)
{
    // Each table's first mapped value: the stored pixel value of its first entry.
    int32_t firsts[3] = {0, 0, 0};
    // An ordinary table wins over a segmented one of the same colour.
    bool bPlain[3] = {false, false, false};
    std::vector<unsigned char> expanded;
    for (CDicomTag* lpTag : list)
    {
        if (lpTag == nullptr || lpTag->GetGroup() != 0x0028)
            continue;
        unsigned short e = lpTag->GetElement();
        int32_t* pSize = nullptr;
        int16_t* pBits = nullptr;
        unsigned char** ppData = nullptr;
        uint32_t* pBufferSize = nullptr;
        int colour = -1;
        bool bDescriptor = false;
        if (e >= 0x1101 && e <= 0x1103)
        {
            // The last digit of the element number selects the colour: 1101 is red (0), 1102 green
            // (1) and 1103 blue (2). The data elements below follow the same pattern.
            colour = e - 0x1101;
            bDescriptor = true;
        }
        else if ((e >= 0x1201 && e <= 0x1203) || (e >= 0x1211 && e <= 0x1213) || (e >= 0x1221 && e <= 0x1223))
            colour = (e & 0x000F) - 1;
        if (colour < 0)
            continue;
        switch (colour)
        {
            case 0:
                pSize = &m_nRedPaletteSize;
                pBits = &m_nRedPaletteBitCount;
                ppData = &m_pRedPalette;
                pBufferSize = &m_nRedPaletteBufferSize;
                break;
            case 1:
                pSize = &m_nGreenPaletteSize;
                pBits = &m_nGreenPaletteBitCount;
                ppData = &m_pGreenPalette;
                pBufferSize = &m_nGreenPaletteBufferSize;
                break;
            default:
                pSize = &m_nBluePaletteSize;
                pBits = &m_nBluePaletteBitCount;
                ppData = &m_pBluePalette;
                pBufferSize = &m_nBluePaletteBufferSize;
                break;
        }
        unsigned char* data = lpTag->GetData();
        uint64_t size = lpTag->GetDataSize();
        if (bDescriptor)
        {
            // A descriptor is three 16-bit words: number of entries, first mapped value and bits
            // per entry.
            if (size != 6 || data == nullptr)
                return false;
            *pSize = static_cast<int32_t>(data[0] | (data[1] << 8));
            // Signed with signed pixels.
            const auto first = static_cast<uint16_t>(data[2] | (data[3] << 8));
            // The same word FFFF (hex) is -1 with signed pixels and 65535 with unsigned ones. This
            // is why the pixel representation must have been read before.
            firsts[colour] = m_nPixelRepresentation == 1 ? static_cast<int16_t>(first) : first;
            *pBits = static_cast<int16_t>(data[4] | (data[5] << 8));
            continue;
        }
        if (size == 0 || size == 0xFFFFFFFF || data == nullptr)
            return false;
        if (e >= 0x1221)
        {
            // By tag order the ordinary table was met first, so its bytes are already stored and
            // the segmented one must not replace them.
            if (bPlain[colour])
                continue;
            // The segments become an ordinary table of the descriptor's entries (0 is 65536).
            std::vector<uint16_t> values;
            const uint64_t nEntries = *pSize > 0 ? static_cast<uint64_t>(*pSize) : 65536;
            if (!CSegmentExpansion(data, size, nEntries).Expand(values))
                return false;
            // The expanded values are laid out like an ordinary table, one byte each for 8 bits
            // and otherwise two bytes with the low one first, so that the code after this branch
            // handles both kinds alike.
            const bool bBytes = *pBits == 8;
            expanded.assign(values.size() * (bBytes ? 1 : 2), 0);
            for (size_t i = 0; i < values.size(); i++)
            {
                if (bBytes)
                    expanded[i] = static_cast<unsigned char>(values[i]);
                else
                {
                    expanded[2 * i] = static_cast<unsigned char>(values[i] & 0xFF);
                    expanded[2 * i + 1] = static_cast<unsigned char>(values[i] >> 8);
                }
            }
            *pSize = static_cast<int32_t>(nEntries);
            // A descriptor may give a width such as 12, but the entries were just written as two
            // bytes, so the width is set to what the buffer really holds.
            if (!bBytes)
                *pBits = 16;
            // From here data points into expanded, which lives outside the loop and therefore
            // still exists when the copy is made.
            data = expanded.data();
            size = expanded.size();
        }
        else
            bPlain[colour] = true;
        // An entry count of 0 is worked out from the data: 131072 bytes at 16 bits are 65536
        // entries, a number the descriptor's 16-bit word cannot hold.
        if (*pSize == 0 && *pBits != 0)
            *pSize = static_cast<int32_t>(size * 8 / static_cast<uint64_t>(static_cast<uint16_t>(*pBits)));
        // When descriptor and data disagree, the width follows the data. With 256 entries of 12
        // bits in 512 bytes, 384 bytes were expected, so the width becomes 512 / 256 * 8 = 16.
        // Only widths of 8 and 16 are accepted.
        if (*pSize != 0 && size != static_cast<uint64_t>(*pSize) * static_cast<uint16_t>(*pBits) / 8)
        {
            *pBits = static_cast<int16_t>((size / static_cast<uint64_t>(*pSize)) * 8);
            if (*pBits != 8 && *pBits != 16)
                return false;
        }
        // The table is kept indexed by stored pixel value: the values below the first mapped
        // one take the first entry, so it is repeated in front (at most 16-bit values).
        const uint64_t nEntryBytes = *pSize > 0 ? size / static_cast<uint64_t>(*pSize) : 0;
        // Only a first mapped value above 0 needs entries in front. With a first value of 100 and
        // 256 entries of two bytes, the stored table has 356 entries in 712 bytes.
        const int64_t nFirst = firsts[colour] > 0 && nEntryBytes > 0 ? std::min(firsts[colour], 65535) : 0;
        // Keeps the padded table within 65536 entries: with a first value of 65500, only 36 of 256
        // entries are kept, as no 16-bit pixel can reach the rest.
        const int64_t nKept = std::min<int64_t>(*pSize, 65536 - nFirst);
        const uint64_t nBytes = static_cast<uint64_t>(nFirst + nKept) * nEntryBytes;
        unsigned char* copy = static_cast<unsigned char*>(malloc(nFirst > 0 ? nBytes : size));
        if (copy == nullptr)
            return false;
        if (nFirst > 0)
        {
            for (int64_t i = 0; i < nFirst; i++)
                memcpy(copy + static_cast<uint64_t>(i) * nEntryBytes, data, nEntryBytes);
            memcpy(copy + static_cast<uint64_t>(nFirst) * nEntryBytes, data,
                   static_cast<uint64_t>(nKept) * nEntryBytes);
            *pSize = static_cast<int32_t>(nFirst + nKept);
            size = nBytes;
        }
        else
            memcpy(copy, data, size);
        // The old table is freed only after the new one is complete, so a failed allocation leaves
        // the earlier table in place.
        free(*ppData);
        *ppData = copy;
        *pBufferSize = static_cast<uint32_t>(size);
    }
    // The colours are looked up with the same index, so their tables must have equal entry counts.
    // Counts that are all 0 are equal too, so true alone does not tell that a palette was loaded.
    return m_nRedPaletteSize == m_nGreenPaletteSize && m_nGreenPaletteSize == m_nBluePaletteSize;
}

// Makes a new table of one byte per entry and leaves the stored one unchanged. The caller owns the
// result and releases it with free. Null means that no palette is stored or that memory ran out.
unsigned char* CPixelModule::Palette8(unsigned char* pData, uint32_t nBufferSize, int32_t nSize, int16_t nBits)
{
    if (pData == nullptr)
        return nullptr;
    uint64_t nCount = nSize > 0 ? static_cast<uint64_t>(nSize) : 0;
    // At least one byte is requested, so that an empty palette is not mistaken for a failed
    // allocation. Entries that the buffer does not cover stay 0 for widths of 8 and 16.
    unsigned char* table = static_cast<unsigned char*>(calloc(nCount != 0 ? nCount : 1, 1));
    if (table == nullptr)
        return nullptr;
    if (nBits == 16)
    {
        // The table may hold fewer entries than its descriptor (segmented data): read only
        // what the buffer has.
        bool bHighZero = true;
        // Some 16-bit tables hold 8-bit values in their low bytes. If every high byte is 0, taking
        // the high bytes would give a black table, so the low ones are used: 00FF (hex) gives 255.
        // Otherwise the high byte is the 8-bit value: 80FF gives 128. The decision is made for the
        // whole table, hence a pass of its own.
        for (uint64_t i = 0; i < nCount && 2 * i + 1 < nBufferSize; i++)
            if (pData[2 * i + 1] != 0)
                bHighZero = false;
        for (uint64_t i = 0; i < nCount && 2 * i + 1 < nBufferSize; i++)
            table[i] = bHighZero ? pData[2 * i] : pData[2 * i + 1];
    }
    else if (nBits == 8)
    {
        uint64_t n = nCount < nBufferSize ? nCount : nBufferSize;
        memcpy(table, pData, n);
    }
    else
    {
        // For any other width the entries cannot be read, so a grey ramp that repeats after 256
        // entries takes their place.
        for (uint64_t i = 0; i < nCount; i++)
            table[i] = static_cast<unsigned char>(i % 256);
    }
    return table;
}

// Converts anew on every call, so a caller that needs the table repeatedly should keep it. The
// same holds for green and blue.
unsigned char* CPixelModule::GetRedPalette()
{
    return Palette8(m_pRedPalette, m_nRedPaletteBufferSize, m_nRedPaletteSize, m_nRedPaletteBitCount);
}

unsigned char* CPixelModule::GetGreenPalette()
{
    return Palette8(m_pGreenPalette, m_nGreenPaletteBufferSize, m_nGreenPaletteSize, m_nGreenPaletteBitCount);
}

unsigned char* CPixelModule::GetBluePalette()
{
    return Palette8(m_pBluePalette, m_nBluePaletteBufferSize, m_nBluePaletteSize, m_nBluePaletteBitCount);
}

// False for a frame without a record as well as for one whose header gives no usable window.
bool CPixelModule::WindowExist(unsigned long nFrame)
{
    return nFrame < m_vDataWindow.size() && m_vDataWindow[nFrame].bExist;
}

// Gives the window as the header states it, fractions included and unaffected by SetWindowCenter
// and SetWindowWidth. On false the two outputs are not touched.
bool CPixelModule::GetHeaderWindow(unsigned long nFrame, double& dCenter, double& dWidth)
{
    if (!WindowExist(nFrame))
        return false;
    dCenter = m_vDataWindow[nFrame].dHeaderCenter;
    dWidth = m_vDataWindow[nFrame].dHeaderWidth;
    return true;
}

int CPixelModule::GetWindowCenter(unsigned long nFrame)
{
    return nFrame < m_vDataWindow.size() ? m_vDataWindow[nFrame].nWindowCenter : 0;
}

int CPixelModule::GetWindowWidth(unsigned long nFrame)
{
    return nFrame < m_vDataWindow.size() ? m_vDataWindow[nFrame].nWindowWidth : 0;
}

// Changes only the integer centre of the record; whether a window exists and the header's own
// values stay as they are. A frame without a record is ignored, as in the other setters.
void CPixelModule::SetWindowCenter(unsigned long nFrame, int nValue)
{
    if (nFrame < m_vDataWindow.size())
        m_vDataWindow[nFrame].nWindowCenter = nValue;
}

void CPixelModule::SetWindowWidth(unsigned long nFrame, int nValue)
{
    if (nFrame < m_vDataWindow.size())
        m_vDataWindow[nFrame].nWindowWidth = nValue;
}

// Turns a stored pixel value into an index relative to the first value a lookup table maps. The
// result can be negative or lie past the table's end, so it has to be limited to the table before
// use.
int64_t CPixelModule::VOILUTIndex(unsigned long nFrame, int64_t nStored, int nFirstMapped)
{
    if (!HasRescale(nFrame))
        return nStored - nFirstMapped;
    const double s = GetRescaleSlope(nFrame);
    // A slope of 0 counts as 1 here. The result is rounded down, also below zero: slope 0.5 and
    // intercept 0 turn 5 into 2 and -1 into -1.
    const double v = std::floor((s == 0.0 ? 1.0 : s) * static_cast<double>(nStored) + GetRescaleIntercept(nFrame));
    // Limits the value to the 32-bit range while it is still a double, because converting a double
    // too large for the integer type is undefined.
    return static_cast<int64_t>(std::clamp(v - nFirstMapped, -2147483648.0, 2147483647.0));
}

bool CPixelModule::HasRescale(unsigned long nFrame)
{
    return nFrame < m_vDataRescale.size() && m_vDataRescale[nFrame].bHasRescale;
}

// Switches the rescale of a frame on or off without touching the stored numbers; the getters
// answer with 1 and 0 while it is off.
void CPixelModule::SetHasRescale(unsigned long nFrame, bool bValue)
{
    if (nFrame < m_vDataRescale.size())
        m_vDataRescale[nFrame].bHasRescale = bValue;
}

// Gives the neutral slope 1 when the frame has no record or its rescale is off, so callers can
// multiply without a test. The intercept getter gives 0 in the same cases.
double CPixelModule::GetRescaleSlope(unsigned long nFrame)
{
    if (nFrame < m_vDataRescale.size() && m_vDataRescale[nFrame].bHasRescale)
        return m_vDataRescale[nFrame].dSlope;
    return 1.0;
}

double CPixelModule::GetRescaleIntercept(unsigned long nFrame)
{
    if (nFrame < m_vDataRescale.size() && m_vDataRescale[nFrame].bHasRescale)
        return m_vDataRescale[nFrame].dIntercept;
    return 0.0;
}

// Has no effect while the frame's rescale is off, so SetHasRescale must be called with true before
// a slope can be set on such a frame.
void CPixelModule::SetRescaleSlope(unsigned long nFrame, double dValue)
{
    if (nFrame < m_vDataRescale.size() && m_vDataRescale[nFrame].bHasRescale)
        m_vDataRescale[nFrame].dSlope = dValue;
}

void CPixelModule::SetRescaleIntercept(unsigned long nFrame, double dValue)
{
    if (nFrame < m_vDataRescale.size())
        m_vDataRescale[nFrame].dIntercept = dValue;
}
