// Reading: recognition, the element loop, sequences, encapsulated pixel data and the
// special reading modes.
#include "dicom/CDicomHeader.h"

#include "Dispatch.h"
#include "core/FileEncryption.h"
#include "core/Portability.h"
#include "dicom/CDicomDictionary.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/CElementSlab.h"
#include "dicom/CFrameArena.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint64_t kWindow = 4096;
// Deeper nesting than this is no real data set; it would only exhaust the stack.
constexpr int kMaxSequenceDepth = 64;

// The reader's allowances for files that real systems write out of rule. Each count is the
// number of elements read before the point where the reader stops and still calls the data set
// good.
// Presentation states of one vendor end with a stray item delimiter at the top level.
constexpr size_t kPresentationStateMinTags = 13;
// A header read for the image check stops at group 0008 (or 0028 for the header): this many
// elements make an image header; fewer is no image.
constexpr size_t kImageCheckMinTags = 9;
// Group 0000 elements after this many top-level elements are padding behind the data set
// (files written with command-group garbage at their end), not data.
constexpr size_t kTrailingGroupZeroAfterTags = 50;
// Group 8000 at the top level is garbage that some archives append behind a complete data set.
constexpr unsigned short kTrailingGarbageGroup = 0x8000;
// Fewer elements than this is no data set (a text or image file that happens to parse). The
// elements of nested items count: a few private sequences, properly delimited, are a data set.
constexpr size_t kMinDataSetTags = 6;

// The elements of a list and of the items below it, counted up to nEnough.
size_t CountElements(const std::vector<CDicomTag*>& list, size_t nEnough)
{
    size_t n = 0;
    auto visit = [&](auto& self, const CDicomTag* lpTag, int nDepth) -> void
    {
        if (lpTag == nullptr || n >= nEnough)
            return;
        if (lpTag->GetGroup() != 0xFFFE)
            n++;
        for (unsigned long i = 0; i < lpTag->GetSQTagCount() && n < nEnough && nDepth < 64; i++)
            self(self, lpTag->GetSQTag(i), nDepth + 1);
    };
    for (const CDicomTag* lpTag : list)
        visit(visit, lpTag, 0);
    return n;
}

bool TooFewElements(const std::vector<CDicomTag*>& list)
{
    return list.size() < kMinDataSetTags && CountElements(list, kMinDataSetTags) < kMinDataSetTags;
}

// Hemodynamic waveform files carry an image-like header but no image.
constexpr const char* kWaveformModality = "HD";
// A pixel aspect ratio further from 1 than this either way is a damaged value: pixels stay square.
constexpr double kMaxPixelAspectRatio = 10.0;

// Computed radiography files of one vendor carry bytes behind their encapsulated Pixel Data that
// are no elements; the data set ends with it.
bool EndsAfterEncapsulatedPixels(const CStringA& strModality, const CStringA& strManufacturer)
{
    return strModality == "CR" && strManufacturer == "Philips";
}

bool EndsAtStrayItemDelimiter(const CStringA& strModality, const CStringA& strManufacturer)
{
    return strModality == "PR" && strManufacturer == "Philips";
}

// The reason given when a read fails without a more precise one.
constexpr const char* kNotDicom = "not a DICOM data set, or damaged before its first element";

// The reader holds each new element here until a data set or item takes it.
using TagPtr = std::unique_ptr<CDicomTag>;

// vr is a two-letter code: the element's VR is it when both letters match and no third follows.
inline bool TagVRIs(const CDicomTag* lpTag, const char* vr)
{
    const char* szVR = lpTag->GetVR();
    return szVR[0] == vr[0] && szVR[1] == vr[1] && szVR[2] == 0;
}

// Elements are made without a dictionary look-up (an explicit-VR stream carries the VR): one
// whose stream gives none takes the dictionary's VR.
void DictionaryVRIfNone(CDicomTag* lpTag)
{
    if (lpTag->GetVR().IsEmpty())
        lpTag->SetVRName();
}

bool IsPixelDataTag(unsigned short g, unsigned short e)
{
    return g == 0x7FE0 && e == 0x0010;
}

uint64_t FileSizeOf(FILE* fp)
{
    // A regular file answers from its descriptor in one call; other streams are measured by
    // seeking to their end.
    struct stat info;
    if (fp != nullptr && fileno(fp) >= 0 && fstat(fileno(fp), &info) == 0 && S_ISREG(info.st_mode))
        return info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    if (fp == nullptr || fseeko(fp, 0, SEEK_END) != 0)
        return 0;
    off_t n = ftello(fp);
    fseeko(fp, 0, SEEK_SET);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

void SwapByVR(const CStringA& vr, unsigned char* p, uint64_t n)
{
    const char* s = vr;
    // AT is two 16-bit numbers: swapped like them, so that it reads back equal when written.
    if (strcmp(s, "OW") == 0 || strcmp(s, "SS") == 0 || strcmp(s, "US") == 0 || strcmp(s, "AT") == 0)
    {
        for (uint64_t i = 0; i + 1 < n; i += 2)
            std::swap(p[i], p[i + 1]);
    }
    else if (strcmp(s, "SL") == 0 || strcmp(s, "UL") == 0 || strcmp(s, "FL") == 0 || strcmp(s, "OF") == 0)
    {
        for (uint64_t i = 0; i + 3 < n; i += 4)
        {
            std::swap(p[i], p[i + 3]);
            std::swap(p[i + 1], p[i + 2]);
        }
    }
    else if (strcmp(s, "FD") == 0)
    {
        for (uint64_t i = 0; i + 7 < n; i += 8)
            for (int k = 0; k < 4; k++)
                std::swap(p[i + k], p[i + 7 - k]);
    }
}

// Reads from a stream: the many small reads of the element loop are served from one read-ahead
// block per thread, reused from file to file; large values are read straight into their own
// buffers. Reads are positioned (pread), so nothing seeks, and no peek seeks back.
struct ReadAhead
{
    FILE* fp = nullptr;
    uint64_t base = 0;
    uint64_t size = 0;
    uint64_t fill = 0; // bytes the last refill asked for
    std::vector<unsigned char> block;
};

constexpr uint64_t kReadAhead = 64 * 1024;
// A file's first refill is small and each next one twice the last, up to kReadAhead: most
// headers fit the first, and the bytes of a large value behind the header (the pixel data)
// that came with a block are copied twice, so they are kept to about the header's size.
constexpr uint64_t kFirstReadAhead = 8 * 1024;

ReadAhead& TheReadAhead()
{
    thread_local ReadAhead readAhead;
    return readAhead;
}

// A new read starts with an empty block: the same FILE address may now be another file.
void ForgetReadAhead()
{
    TheReadAhead().fp = nullptr;
    TheReadAhead().size = 0;
}

// Up to nSize bytes at nOffset; answers how many were read.
uint64_t ReadAtMost(FILE* fp, uint64_t nOffset, unsigned char* pBytes, uint64_t nSize)
{
    const int fd = fileno(fp);
    if (fd < 0)
    {
        // Streams without a descriptor (memory streams) are read through stdio.
        if (fseeko(fp, static_cast<off_t>(nOffset), SEEK_SET) != 0)
            return 0;
        return fread(pBytes, 1, nSize, fp);
    }
    uint64_t nDone = 0;
    while (nDone < nSize)
    {
        const size_t nPart = static_cast<size_t>(std::min<uint64_t>(nSize - nDone, 1u << 30));
        ssize_t n = pread(fd, pBytes + nDone, nPart, static_cast<off_t>(nOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<uint64_t>(n);
    }
    return nDone;
}

// Reads nSize bytes at nOffset straight from the file, except those at the start that the
// read-ahead block ra already holds: the first bytes of a large value (pixel data after a short
// header) came with the header's block and are not read twice.
bool ReadThrough(const ReadAhead& ra, FILE* fp, uint64_t nOffset, unsigned char* pBytes, uint64_t nSize)
{
    uint64_t nHave = 0;
    if (ra.fp == fp && nOffset >= ra.base && nOffset - ra.base < ra.size)
    {
        nHave = std::min(nSize, ra.size - (nOffset - ra.base));
        memcpy(pBytes, ra.block.data() + (nOffset - ra.base), nHave);
    }
    return nHave == nSize || ReadAtMost(fp, nOffset + nHave, pBytes + nHave, nSize - nHave) == nSize - nHave;
}

bool ReadAt(FILE* fp, uint64_t nOffset, unsigned char* pBytes, uint64_t nSize)
{
    if (fp == nullptr)
        return false;
    ReadAhead& ra = TheReadAhead();
    if (ra.fp == fp && nOffset >= ra.base && nOffset - ra.base <= ra.size && nSize <= ra.size - (nOffset - ra.base))
    {
        memcpy(pBytes, ra.block.data() + (nOffset - ra.base), nSize);
        return true;
    }
    if (nSize >= kReadAhead / 2)
        return ReadThrough(ra, fp, nOffset, pBytes, nSize);
    if (ra.block.size() < kReadAhead)
        ra.block.resize(kReadAhead);
    ra.fill = std::max(nSize, ra.fp == fp ? std::min(ra.fill * 2, kReadAhead) : kFirstReadAhead);
    ra.fp = fp;
    ra.base = nOffset;
    ra.size = ReadAtMost(fp, nOffset, ra.block.data(), ra.fill);
    if (nSize > ra.size)
        return false;
    memcpy(pBytes, ra.block.data(), nSize);
    return true;
}

// Frames from this size on are read straight from the descriptor, several at once on the
// dispatch service, each block's pages made present in one call before the read fills it.
constexpr uint64_t kLargeFrame = 64 * 1024;

// The large fragments of an encapsulated Pixel Data element, read after the parse has found
// them all: several at once on the dispatch service, straight from the descriptor. Active on
// the parsing thread while the element's items are parsed.
struct FragmentReads
{
    struct Read
    {
        unsigned char* pValue;
        uint64_t nOffset, nSize;
    };
    FILE* fp = nullptr;
    std::vector<Read> reads;
    FragmentReads* pOuter;
    static thread_local FragmentReads* t_pActive;
    explicit FragmentReads(FILE* f) : fp(f), pOuter(t_pActive) { t_pActive = this; }
    ~FragmentReads() { t_pActive = pOuter; }
    FragmentReads(const FragmentReads&) = delete;
    FragmentReads& operator=(const FragmentReads&) = delete;
    // True when every read gave all its bytes.
    bool Finish()
    {
        std::atomic<bool> bAll{true};
        // The parsing thread's block, read (never refilled) by the workers.
        const ReadAhead& ra = TheReadAhead();
        auto one = [&](size_t i)
        {
            const Read& r = reads[i];
            PrefaultWrite(r.pValue, r.nSize);
            if (!ReadThrough(ra, fp, r.nOffset, r.pValue, r.nSize))
                bAll = false;
        };
        if (reads.size() > 1)
        {
            if (!Dispatch::Apply(reads.size(), one))
                return false;
        }
        else if (!reads.empty())
            one(0);
        reads.clear();
        return bAll;
    }
};
thread_local FragmentReads* FragmentReads::t_pActive = nullptr;

// The RAII guard of the nesting depth of sequence parsing.
struct DepthGuard
{
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

// Shared with the writer (same byte swaps by VR).
void DicomSwapByVR(const CStringA& vr, unsigned char* p, uint64_t n)
{
    SwapByVR(vr, p, n);
}

// ---------------------------------------------------------------------------------------
// Source access

bool CDicomHeader::CheckBufferSize(FILE* fp, uint64_t nSize)
{
    if (m_pInflate != nullptr)
        return InflateMore(m_nFileOffset + nSize) && m_nFileOffset + nSize <= m_nSizeReaded;
    if (m_lpFileData == nullptr)
        return fp != nullptr && m_nFileOffset + nSize <= m_nFileSize;
    if (m_nFileOffset + nSize <= m_nSizeReaded)
        return true;
    if (fp == nullptr || m_nSizeReaded >= m_nFileSize)
        return false;
    if (!ReadMoreFromFile(fp, nSize))
        return false;
    return m_nFileOffset + nSize <= m_nSizeReaded;
}

bool CDicomHeader::ReadMoreFromFile(FILE* fp, uint64_t nSize)
{
    if (fp == nullptr || m_bCheckForImage)
        return false;
    if (m_nSizeReaded >= m_nFileSize)
        return true;
    uint64_t nChunk = nSize > kWindow ? nSize : kWindow;
    if (nChunk > m_nFileSize - m_nSizeReaded)
        nChunk = m_nFileSize - m_nSizeReaded;
    // A lent window is not grown: what it holds moves to a block of the header's own.
    unsigned char* p = nullptr;
    if (m_bOwnFileData)
        p = static_cast<unsigned char*>(realloc(m_lpFileData, m_nSizeReaded + nChunk));
    else if ((p = static_cast<unsigned char*>(malloc(m_nSizeReaded + nChunk))) != nullptr)
        memcpy(p, m_lpFileData, m_nSizeReaded);
    if (p == nullptr)
        return false;
    m_lpFileData = p;
    m_bOwnFileData = true;
    if (fseeko(fp, static_cast<off_t>(m_nSizeReaded), SEEK_SET) != 0 ||
        fread(m_lpFileData + m_nSizeReaded, 1, nChunk, fp) != nChunk)
        return false;
    m_nSizeReaded += nChunk;
    return true;
}

inline const unsigned char* CDicomHeader::HeldBytes(FILE* fp, uint64_t nSize) const
{
    // What CheckBufferSize and ReadAt would answer for bytes already at hand, without them.
    if (m_pInflate != nullptr)
        return nullptr;
    if (m_lpFileData != nullptr)
        return m_nFileOffset + nSize <= m_nSizeReaded ? m_lpFileData + m_nFileOffset : nullptr;
    if (fp == nullptr || m_pReadAhead == nullptr || m_nFileOffset + nSize > m_nFileSize)
        return nullptr;
    const ReadAhead& ra = *static_cast<const ReadAhead*>(m_pReadAhead);
    if (ra.fp != fp || m_nFileOffset < ra.base || m_nFileOffset - ra.base > ra.size ||
        nSize > ra.size - (m_nFileOffset - ra.base))
        return nullptr;
    return ra.block.data() + (m_nFileOffset - ra.base);
}

bool CDicomHeader::PeekFromSource(FILE* fp, unsigned char* pBytes, uint64_t nSize)
{
    if (!CheckBufferSize(fp, nSize))
        return false;
    if (m_lpFileData != nullptr)
    {
        memcpy(pBytes, m_lpFileData + m_nFileOffset, nSize);
        return true;
    }
    return ReadAt(fp, m_nFileOffset, pBytes, nSize);
}

inline bool CDicomHeader::Peek(FILE* fp, unsigned char* pBytes, uint64_t nSize)
{
    if (const unsigned char* pHeld = HeldBytes(fp, nSize))
    {
        memcpy(pBytes, pHeld, nSize);
        return true;
    }
    return PeekFromSource(fp, pBytes, nSize);
}

inline bool CDicomHeader::ReadBytes(FILE* fp, unsigned char* pBytes, uint64_t nSize)
{
    if (!Peek(fp, pBytes, nSize))
        return false;
    m_nFileOffset += nSize;
    return true;
}

bool CDicomHeader::ReadTags(FILE* fp, unsigned short& nGroup, unsigned short& nElement)
{
    unsigned char b[4];
    if (!ReadBytes(fp, b, 4))
        return false;
    uint16_t g, e;
    memcpy(&g, b, 2);
    memcpy(&e, b + 2, 2);
    nGroup = Swap16(g);
    nElement = Swap16(e);
    return true;
}

bool CDicomHeader::TestTags(FILE* fp, unsigned short nGroup, unsigned short nElement)
{
    unsigned char b[4];
    if (!Peek(fp, b, 4))
        return false;
    uint16_t g, e;
    memcpy(&g, b, 2);
    memcpy(&e, b + 2, 2);
    return Swap16(g) == nGroup && Swap16(e) == nElement;
}

bool CDicomHeader::ReadInt(FILE* fp, unsigned int& nValue)
{
    unsigned char b[4];
    if (!ReadBytes(fp, b, 4))
        return false;
    uint32_t v;
    memcpy(&v, b, 4);
    nValue = Swap32(v);
    return true;
}

bool CDicomHeader::IsValidVR(const char* szVR)
{
    static const char* const known[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO", "LT",
                                        "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST",
                                        "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
    if (szVR == nullptr)
        return false;
    for (const char* k : known)
        if (strncasecmp(szVR, k, 2) == 0)
            return true;
    return false;
}

bool CDicomHeader::ReadVRAndSizes(FILE* fp, CDicomTag* lpTag)
{
    if (!m_bExplicitVRFile)
    {
        unsigned int n = 0;
        if (!ReadInt(fp, n))
            return false;
        DictionaryVRIfNone(lpTag);
        lpTag->SetData(0, n, nullptr);
    }
    else
    {
        unsigned char vr[3] = {0, 0, 0};
        if (!Peek(fp, vr, 2))
            return false;
        if (m_bFileChecker && !IsValidVR(reinterpret_cast<char*>(vr)))
        {
            unsigned char b[4];
            if (!ReadBytes(fp, b, 4))
                return false;
            DictionaryVRIfNone(lpTag);
            uint16_t s;
            memcpy(&s, b, 2);
            lpTag->SetData(Swap16(s), 0, nullptr);
        }
        else
        {
            m_nFileOffset += 2;
            lpTag->SetVR(reinterpret_cast<const char*>(vr));
            unsigned char b[4];
            if (!ReadBytes(fp, b, 2))
                return false;
            uint16_t s;
            memcpy(&s, b, 2);
            s = Swap16(s);
            unsigned int n = 0;
            if (s == 0 && CDicomTag::IsTagWithLongSizeData(lpTag->GetVR()))
            {
                if (!ReadInt(fp, n))
                    return false;
            }
            lpTag->SetData(s, n, nullptr);
            if (n != 0xFFFFFFFF && TagVRIs(lpTag, "UN"))
                TakeDictionaryVR(lpTag);
        }
    }
    lpTag->SetOffset(m_nFileOffset);
    return true;
}

namespace
{
// The VRs whose explicit encoding has a 16-bit length, as the stream spells them: the shared
// code of each, null for any other.
const CStringA* ShortLengthCode(unsigned char a, unsigned char b)
{
    constexpr auto key = [](char x, char y)
    { return (static_cast<unsigned int>(static_cast<unsigned char>(x)) << 8) | static_cast<unsigned char>(y); };
    switch ((static_cast<unsigned int>(a) << 8) | b)
    {
        case key('A', 'E'):
        case key('A', 'S'):
        case key('A', 'T'):
        case key('C', 'S'):
        case key('D', 'A'):
        case key('D', 'S'):
        case key('D', 'T'):
        case key('F', 'D'):
        case key('F', 'L'):
        case key('I', 'S'):
        case key('L', 'O'):
        case key('L', 'T'):
        case key('P', 'N'):
        case key('S', 'H'):
        case key('S', 'L'):
        case key('S', 'S'):
        case key('S', 'T'):
        case key('T', 'M'):
        case key('U', 'I'):
        case key('U', 'L'):
        case key('U', 'S'): break;
        default: return nullptr;
    }
    // The codes by their two capitals, looked up once.
    static const std::array<const CStringA*, 26 * 26> s_codes = []
    {
        std::array<const CStringA*, 26 * 26> codes{};
        for (int i = 0; i < 26 * 26; i++)
            codes[static_cast<size_t>(i)] =
                CDicomVR::CodeOf(static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26));
        return codes;
    }();
    return s_codes[static_cast<size_t>((a - 'A') * 26 + (b - 'A'))];
}

unsigned long TagKey(const CDicomTag* lpTag)
{
    return (static_cast<unsigned long>(lpTag->GetGroup()) << 16) | lpTag->GetElement();
}
} // namespace

// What ReadVRAndSizes, SetTagData and AdoptTag do for such an element, without their general
// cases: no long length, no swap, no dictionary VR, no sequence, and a value of even length
// needs no padding.
CDicomHeader::PlainRead CDicomHeader::ReadPlainElement(FILE* fp, unsigned short nGroup, unsigned short nElement,
                                                       CDicomTag* lpItem)
{
    // Without a preamble the meta group's syntax element is read in the element loop, which
    // then takes up the syntax it names; item tags are the loops' own.
    if (!m_bExplicitVRFile || !m_bLittleEndianFile || m_bFileChecker || m_pInflate != nullptr ||
        (nGroup == 0x0002 && !m_bHasPreable) || nGroup == 0xFFFE)
        return PlainRead::No;
    const unsigned char* p = HeldBytes(fp, 4);
    const CStringA* pCode = p != nullptr ? ShortLengthCode(p[0], p[1]) : nullptr;
    if (pCode == nullptr)
        return PlainRead::No;
    const uint64_t nLength = static_cast<uint64_t>(p[2]) | (static_cast<uint64_t>(p[3]) << 8);
    const uint64_t nValueStart = m_nFileOffset + 4;
    // A value past the end of the data is the element loop's to report.
    if (nValueStart + nLength > m_nFileSize || (p = HeldBytes(fp, 4 + nLength)) == nullptr)
        return PlainRead::No;
    bool bValue = true;
    TagPtr tag(new CDicomTag(nGroup, nElement, *pCode, p + 4, static_cast<unsigned short>(nLength),
                             static_cast<unsigned long>(nValueStart), lpItem, bValue));
    if (!bValue)
        return PlainRead::No;
    if (lpItem != nullptr)
    {
        // The item's loop keeps its own parsed size.
        if (!AdoptItem(lpItem, tag))
            return PlainRead::No;
        Seek(fp, nValueStart + nLength);
        return PlainRead::Read;
    }
    // Appended in tag order, the common case, here; AdoptTag places any other.
    if (!empty() && TagKey(back()) > TagKey(tag.get()))
    {
        if (!AdoptTag(tag))
            return PlainRead::No;
    }
    else
    {
        push_back(tag.get());
        tag.release();
    }
    Seek(fp, nValueStart + nLength);
    m_nParsedDataSize = m_nFileOffset;
    return m_nFileOffset == m_nFileSize ? PlainRead::AtEnd : PlainRead::Read;
}

bool CDicomHeader::SkipCommandElement(FILE* fp)
{
    // Relays write these elements with their VR, with an empty one, or without one: a VR that
    // is no VR is followed by a 2-byte length when its bytes are text or empty (as a reader of
    // unknown VRs takes them), else the element is implicit.
    uint64_t nLength = 0;
    unsigned char vr[2] = {0, 0};
    const bool bPeeked = m_bExplicitVRFile && Peek(fp, vr, 2);
    auto text = [](unsigned char c) { return c >= 0x20 && c <= 0x7E; };
    if (bPeeked && IsValidVR(reinterpret_cast<char*>(vr)))
    {
        CDicomTag clTag(static_cast<unsigned short>(0x0000), static_cast<unsigned short>(0x0001));
        if (!ReadVRAndSizes(fp, &clTag) || clTag.GetLongSize() == 0xFFFFFFFF)
            return false;
        nLength = clTag.GetDataSize();
    }
    else if (bPeeked && ((text(vr[0]) && text(vr[1])) || (vr[0] == 0 && vr[1] == 0)))
    {
        unsigned char b[4];
        if (!ReadBytes(fp, b, 4))
            return false;
        uint16_t n;
        memcpy(&n, b + 2, 2);
        nLength = Swap16(n);
    }
    else
    {
        unsigned int n = 0;
        if (!ReadInt(fp, n) || n == 0xFFFFFFFF)
            return false;
        nLength = n;
    }
    if (m_nFileOffset + nLength > m_nFileSize || !CheckBufferSize(fp, nLength))
        return false;
    Seek(fp, m_nFileOffset + nLength);
    return true;
}

void CDicomHeader::TakeDictionaryVR(CDicomTag* lpTag)
{
    // An element relayed as UN by a system that did not know it: a known element is read by
    // its dictionary VR (and swapped by it in a big-endian file). Sequences stay UN, their
    // items being implicit VR little endian whatever the file's syntax.
    CDicomTag clKnown(lpTag->GetGroup(), lpTag->GetElement());
    const CStringA& strKnown = clKnown.GetVR();
    // Private elements are known by their creator, not by their number alone.
    if ((lpTag->GetGroup() & 1) != 0 || strKnown.IsEmpty() || strKnown == "UN" || strKnown == "SQ")
        return;
    lpTag->SetVR(strKnown);
}

bool CDicomHeader::SetTagData(FILE* fp, CDicomTag* lpTag)
{
    lpTag->SetOffset(m_nFileOffset);
    if (IsPixelDataTag(lpTag->GetGroup(), lpTag->GetElement()) && lpTag->GetParentTag() == nullptr &&
        dynamic_cast<CDicomTag7FE0*>(lpTag) != nullptr)
        return ReadNativeFrames(fp, lpTag);
    uint64_t n = lpTag->GetDataSize();
    if (n == 0 || n == 0xFFFFFFFF)
        return true;
    const unsigned char* pHeld = HeldBytes(fp, n);
    if (pHeld == nullptr && !CheckBufferSize(fp, n))
        return false;
    // The value is read straight into the element (short values into the element itself).
    const unsigned short nOldShort = lpTag->GetShortSize();
    const unsigned int nOldLong = lpTag->GetLongSize();
    const auto nSize = static_cast<unsigned int>(n);
    const bool bShort = nSize < 0x10000 && !lpTag->HasLongSizeData();
    unsigned char* pValue = lpTag->AllocateData(bShort ? static_cast<unsigned short>(nSize) : 0, bShort ? 0 : nSize);
    if (pValue == nullptr)
    {
        lpTag->SetData(nOldShort, nOldLong, nullptr);
        return false;
    }
    // Large values (the fragments of compressed pixel data) get their pages in one call.
    if (n >= kLargeFrame)
        PrefaultWrite(pValue, n);
    if (pHeld != nullptr)
        memcpy(pValue, pHeld, n);
    else if (m_lpFileData != nullptr)
        memcpy(pValue, m_lpFileData + m_nFileOffset, n);
    else if (!ReadAt(fp, m_nFileOffset, pValue, n))
    {
        lpTag->SetData(nOldShort, nOldLong, nullptr);
        return false;
    }
    if (!m_bLittleEndianFile)
        SwapByVR(lpTag->GetVR(), pValue, n);
    // Fragments and raw items keep their bytes exactly; bytes of no known VR are padded as UN.
    static const char kNul = '\0';
    if (lpTag->GetGroup() != 0xFFFE)
        lpTag->ValidateTag(lpTag->IsOfUnknownVR() ? &kNul : nullptr);
    return true;
}

bool CDicomHeader::ReadNativeFrames(FILE* fp, CDicomTag* lpTag)
{
    auto* lpPixel = static_cast<CDicomTag7FE0*>(lpTag);
    // Frames are cut by bits allocated: 8 stored bits in 16 allocated still take two bytes.
    int64_t nBits = m_nBitsAllocated;
    int64_t nSamples = m_nSamplesPerPixel == 0 ? 1 : m_nSamplesPerPixel;
    // Without a pixel module the frames have no size (below).
    if (nBits < 0 || nSamples < 0)
        nBits = 0;
    uint64_t nFrameSize = static_cast<uint64_t>(nBits) * m_nColumns * m_nRows * static_cast<uint64_t>(nSamples) / 8;
    if (IsYBRFull422Color())
        nFrameSize = nFrameSize * 2 / 3;
    uint64_t nFrames = m_bPreviewFile ? 1 : m_nFrameCount;
    // 1-bit frames follow each other bit by bit: frames that do not fill whole bytes are kept
    // as one block holding every frame's bits, so that none is cut and writing keeps them.
    const uint64_t nFrameBits = static_cast<uint64_t>(m_nColumns) * m_nRows * static_cast<uint64_t>(nSamples);
    if (nBits == 1 && nFrameBits % 8 != 0 && nFrames > 0)
    {
        nFrameSize = (nFrameBits * static_cast<uint64_t>(m_nFrameCount > 0 ? m_nFrameCount : 1) + 7) / 8;
        // Never more than the value holds, whatever the frame count declares.
        if (lpTag->GetDataSize() != 0)
            nFrameSize = std::min<uint64_t>(nFrameSize, lpTag->GetDataSize());
        nFrames = 1;
    }
    if (nFrameSize > 0xFFFFFFFFull)
        return false;
    if (!InflateAll())
        return false;
    uint64_t nData = lpTag->GetDataSize();
    // Without a pixel module (or with no frame declared) the value has no frames: it is kept
    // whole behind them, and the image is what cannot be made.
    if (nFrameSize == 0 || nFrameSize > m_nFileSize)
        nFrames = 0;
    // No more frames than the value holds, whatever the header declares: a short last frame
    // is zero-filled.
    if (nFrames != 0)
        nFrames = std::min(nFrames, (nData + nFrameSize - 1) / nFrameSize);
    if (nFrames == 0 && (m_bPreviewFile || nData == 0))
        return true;
    if (!CheckBufferSize(fp, nData))
        return false;
    // The bytes behind the frames the header describes are the user's data all the same.
    const uint64_t nInFrames = nFrames * nFrameSize;
    std::vector<unsigned char> beyond;
    if (nData > nInFrames && !m_bPreviewFile)
    {
        beyond.resize(nData - nInFrames);
        if (m_lpFileData != nullptr)
            memcpy(beyond.data(), m_lpFileData + m_nFileOffset + nInFrames, beyond.size());
        else if (!ReadAt(fp, m_nFileOffset + nInFrames, beyond.data(), beyond.size()))
            return false;
    }
    bool bSwap = !m_bLittleEndianFile && TagVRIs(lpTag, "OW");
    // A single frame that lies whole in a block the read took over keeps the block, the bytes
    // before it as its room: nothing is copied, and the block goes with the frame.
    if (m_bFrameMayTakeData && m_bOwnFileData && nFrames == 1 && !bSwap && m_pInflate == nullptr &&
        m_lpFileData != nullptr && nData >= nFrameSize && m_nFileOffset > 0 && m_nFileOffset <= 0xFFFFFFFFull &&
        m_nFileOffset + nFrameSize <= m_nSizeReaded && NativeFrameRoom(nFrameSize) == 0 &&
        CFrameArena::Current() == nullptr)
    {
        lpPixel->AddFrame(m_lpFileData + m_nFileOffset, static_cast<unsigned int>(nFrameSize),
                          static_cast<unsigned int>(m_nFileOffset));
        m_bOwnFileData = false;
        m_bFrameMayTakeData = false;
        lpPixel->SetBeyondFrames(std::move(beyond));
        return true;
    }
    std::vector<unsigned char*> blocks;
    std::vector<char> warm; // blocks whose pages are present already
    blocks.reserve(nFrames);
    warm.reserve(nFrames);
    bool bOk = true;
    // Frames that are to become images are read where the images' samples go; the many
    // frames of another large file share one mapping of their own, unless the reader is
    // filling one for many files already.
    const unsigned int nRoom = bSwap ? 0 : NativeFrameRoom(nFrameSize);
    CFrameArena* lpOwnArena = nullptr;
    if (nRoom == 0 && nFrames > 1 && CFrameArena::Current() == nullptr)
        lpOwnArena = CFrameArena::Create(nFrames * (nFrameSize + CFrameArena::kBlockOverhead));
    CFrameArena::Scope arenaScope(lpOwnArena != nullptr ? lpOwnArena : CFrameArena::Current());
    for (uint64_t i = 0; i < nFrames && bOk; i++)
    {
        bool bWarm = false;
        unsigned char* p = CDicomTag7FE0::TakeFrameBlock(nFrameSize, bWarm, nRoom);
        if (p == nullptr)
            bOk = false;
        else
        {
            blocks.push_back(p);
            warm.push_back(bWarm ? 1 : 0);
        }
    }
    if (lpOwnArena != nullptr)
        lpOwnArena->Close();
    // Large frames of a file with a descriptor are read on the dispatch service, straight
    // from the descriptor; positioned reads share no file position.
    const bool bDirect = bOk && m_lpFileData == nullptr && fp != nullptr && fileno(fp) >= 0 &&
                         nFrameSize >= kLargeFrame && m_pInflate == nullptr;
    const int64_t nBase = static_cast<int64_t>(m_nFileOffset);
    // The parsing thread's block, read (never refilled) by the workers.
    const ReadAhead& ra = TheReadAhead();
    std::atomic<bool> bAllRead{true};
    auto fill = [&](size_t i)
    {
        unsigned char* p = blocks[i];
        uint64_t nStart = i * nFrameSize;
        uint64_t nCopy = nStart < nData ? std::min(nFrameSize, nData - nStart) : 0;
        if (nCopy < nFrameSize)
            memset(p + nCopy, 0, nFrameSize - nCopy);
        if (nCopy != 0)
        {
            bool bRead = true;
            if (m_lpFileData != nullptr)
                memcpy(p, m_lpFileData + nBase + nStart, nCopy);
            else if (bDirect)
            {
                if (!warm[i])
                    PrefaultWrite(p, nCopy);
                bRead = ReadThrough(ra, fp, nBase + nStart, p, nCopy);
            }
            else
                bRead = ReadAt(fp, nBase + nStart, p, nCopy);
            if (!bRead)
                bAllRead = false;
        }
    };
    if (bOk && bDirect && blocks.size() > 1)
        bOk = Dispatch::Apply(blocks.size(), fill);
    else
        for (size_t i = 0; bOk && i < blocks.size(); i++)
            fill(i);
    bOk = bOk && bAllRead;
    // A big-endian OW value is one run of 16-bit words across all frames: with an odd frame
    // size, words straddle frames, and the last byte shares its word with the pad byte.
    if (bOk && bSwap)
    {
        const uint64_t nTotal = std::min(nData, nInFrames) + beyond.size();
        auto at = [&](uint64_t g) -> unsigned char&
        { return g < nInFrames ? blocks[g / nFrameSize][g % nFrameSize] : beyond[g - nInFrames]; };
        for (uint64_t g = 0; g + 1 < nTotal; g += 2)
            std::swap(at(g), at(g + 1));
    }
    if (!bOk)
    {
        for (unsigned char* p : blocks)
            CDicomTag7FE0::FreeFrameBlock(p, nFrameSize, nRoom);
        return false;
    }
    for (unsigned char* p : blocks)
        lpPixel->AddFrame(p, static_cast<unsigned int>(nFrameSize), nRoom);
    lpPixel->SetBeyondFrames(std::move(beyond));
    if (nData < nInFrames && !m_bPreviewFile)
        lpPixel->SetReadLength(nData);
    return true;
}

unsigned int CDicomHeader::NativeFrameRoom(uint64_t)
{
    return 0;
}

// ---------------------------------------------------------------------------------------
// Recognition

bool CDicomHeader::IsLittleEndianFile(FILE* fp)
{
    unsigned char b[4];
    if (!Peek(fp, b, 4))
        return false;
    unsigned short g = static_cast<unsigned short>(b[0] | (b[1] << 8));
    unsigned short e = static_cast<unsigned short>(b[2] | (b[3] << 8));
    return g == 0x0004 || (g <= 0x0028 && e <= 0x0028);
}

bool CDicomHeader::IsBigEndianFile(FILE* fp)
{
    unsigned char b[4];
    if (!Peek(fp, b, 4))
        return false;
    unsigned short g = static_cast<unsigned short>((b[0] << 8) | b[1]);
    unsigned short e = static_cast<unsigned short>((b[2] << 8) | b[3]);
    return g == 0x0004 || (g <= 0x0028 && e <= 0x0028);
}

bool CDicomHeader::IsDicomFile(FILE* fp)
{
    return IsLittleEndianFile(fp) || IsBigEndianFile(fp);
}

bool CDicomHeader::IsPapyrusFile(FILE* fp)
{
    unsigned char b[7];
    uint64_t nSaved = m_nFileOffset;
    Seek(fp, 0);
    bool bPeek = Peek(fp, b, 7);
    Seek(fp, nSaved);
    return bPeek && strncasecmp(reinterpret_cast<char*>(b), "PAPYRUS", 7) == 0;
}

void CDicomHeader::CheckTransferSyntax()
{
    UpdateTransferSyntax();
}

void CDicomHeader::FollowDataSetEncoding(FILE* fp)
{
    // A private syntax names no encoding we know: the first element of the data set shows its
    // byte order and whether a VR follows the tag.
    unsigned char b[6];
    if (!Peek(fp, b, 6))
        return;
    m_bExplicitVRFile = IsValidVR(reinterpret_cast<char*>(b + 4));
    m_bLittleEndianFile = IsLittleEndianFile(fp) || !IsBigEndianFile(fp);
}

void CDicomHeader::SetTransferSyntaxElement(const char* szUID)
{
    CDicomTag clTag(0x0002, 0x0010, szUID);
    clTag.ValidateTag(nullptr);
    AddTag(&clTag);
    UpdateTransferSyntaxModule(GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010)));
}

bool CDicomHeader::ParsePart10Tags(FILE* fp)
{
    for (;;)
    {
        unsigned short g = 0, e = 0;
        if (!ReadTags(fp, g, e))
            return false;
        if (g != 0x0002)
        {
            Seek(fp, m_nFileOffset - 4);
            m_bExplicitVRFile = false;
            return true;
        }
        // The meta group is explicit little endian whatever follows it.
        if (ReadPlainElement(fp, g, e) != PlainRead::No)
            continue;
        TagPtr tag = std::make_unique<CDicomTag>(g, e, CDicomTag::VRFromStream());
        if (!ReadVRAndSizes(fp, tag.get()))
            return false;
        uint64_t n = tag->GetDataSize();
        if (tag->GetLongSize() == 0xFFFFFFFF || !CheckBufferSize(fp, n) || (n != 0 && !SetTagData(fp, tag.get())))
            return false;
        if (!AdoptTag(tag))
            return false;
        Seek(fp, m_nFileOffset + n);
        m_nParsedDataSize = m_nFileOffset;
    }
}

// The inflated bytes are appended to the data block as the parse asks for them, so that a
// header read stops inflating where its parse stops.
struct CDicomHeader::InflateState
{
    z_stream zs{};
    bool bInit = false;
    bool bEnded = false;
    // The deflated bytes: a memory block (owned when it was read for this parse) or the file.
    unsigned char* pOwned = nullptr;
    const unsigned char* pMem = nullptr;
    uint64_t nMemLeft = 0;
    FILE* fp = nullptr;
    uint64_t nNextIn = 0;
    uint64_t nEndIn = 0;
    std::vector<unsigned char> in;
    uint64_t nCapacity = 0;
    uint64_t nLimit = 0;
    uint64_t nDiskSize = 0;

    ~InflateState()
    {
        if (bInit)
            inflateEnd(&zs);
        free(pOwned);
    }
};

void CDicomHeader::InflateStateDeleter::operator()(InflateState* p) const
{
    delete p;
}

bool CDicomHeader::InflateDataSet(FILE* fp)
{
    // Everything behind the meta group is one raw deflate stream.
    const uint64_t nStart = m_nFileOffset;
    const uint64_t nDisk = m_nFileSize;
    if (nStart > nDisk)
        return false;
    auto st = std::unique_ptr<InflateState, InflateStateDeleter>(new InflateState);
    const uint64_t nIn = nDisk - nStart;
    // Deflate cannot expand beyond about 1032:1; more is a damaged or hostile stream.
    st->nLimit = nStart + nIn * 1032 + 65536;
    st->nDiskSize = nDisk;
    const bool bWholeInMemory = m_lpFileData != nullptr && m_nSizeReaded >= nDisk;
    if (bWholeInMemory)
    {
        st->pMem = m_lpFileData + nStart;
        st->nMemLeft = nIn;
    }
    else
    {
        if (fp == nullptr)
            return false;
        st->fp = fp;
        st->nNextIn = nStart;
        st->nEndIn = nDisk;
    }
    // Grown by doubling as the parse goes: a header read stays small.
    st->nCapacity = nStart + std::min<uint64_t>(1 << 20, st->nLimit - nStart);
    auto* p = static_cast<unsigned char*>(malloc(st->nCapacity));
    if (p == nullptr)
        return false;
    bool bPrefix = m_lpFileData != nullptr && m_nSizeReaded >= nStart;
    if (bPrefix)
        memcpy(p, m_lpFileData, nStart);
    else if (ReadAtMost(fp, 0, p, nStart) != nStart)
    {
        free(p);
        return false;
    }
    // The deflated block stays alive as the source when it is held whole.
    if (bWholeInMemory && m_bOwnFileData)
        st->pOwned = m_lpFileData;
    else if (m_bOwnFileData)
        free(m_lpFileData);
    m_lpFileData = p;
    m_bOwnFileData = true;
    m_nSizeReaded = nStart;
    m_nFileSize = st->nLimit;
    if (inflateInit2(&st->zs, -MAX_WBITS) != Z_OK)
        return false;
    st->bInit = true;
    m_pInflate = std::move(st);
    if (!InflateMore(nStart) || m_nSizeReaded == nStart)
    {
        m_pInflate.reset();
        return false;
    }
    // Held inflated from now on; the meta group keeps the file's syntax, so that a save in it
    // deflates again.
    m_bExplicitVRFile = true;
    m_bLittleEndianFile = true;
    return true;
}

bool CDicomHeader::InflateMore(uint64_t nNeed)
{
    // Inflates until the byte after nNeed is there (so the parse can tell the end of the data
    // from more to come) or the stream ends; false only when memory runs out.
    InflateState* st = m_pInflate.get();
    if (st == nullptr || st->bEnded)
        return true;
    constexpr uint64_t kStep = 64 * 1024;
    while (!st->bEnded && m_nSizeReaded <= nNeed)
    {
        if (st->nCapacity - m_nSizeReaded < kStep && st->nCapacity < st->nLimit)
        {
            uint64_t nWant = std::max(st->nCapacity * 2, m_nSizeReaded + kStep);
            if (nNeed < st->nLimit)
                nWant = std::max(nWant, nNeed + 1);
            nWant = std::min(nWant, st->nLimit);
            auto* p = static_cast<unsigned char*>(realloc(m_lpFileData, nWant));
            if (p == nullptr)
                return false;
            m_lpFileData = p;
            st->nCapacity = nWant;
        }
        if (st->nCapacity == m_nSizeReaded)
        {
            // More than deflate can give: a damaged stream, read as far as it went.
            st->bEnded = true;
            break;
        }
        z_stream& zs = st->zs;
        bool bInputLeft = true;
        if (zs.avail_in == 0)
        {
            if (st->fp != nullptr)
            {
                uint64_t n = std::min<uint64_t>(kStep, st->nEndIn - st->nNextIn);
                if (st->in.size() < kStep)
                    st->in.resize(kStep);
                n = n != 0 ? ReadAtMost(st->fp, st->nNextIn, st->in.data(), n) : 0;
                st->nNextIn += n;
                zs.next_in = st->in.data();
                zs.avail_in = static_cast<uInt>(n);
            }
            else
            {
                uInt n = static_cast<uInt>(std::min<uint64_t>(st->nMemLeft, 1u << 30));
                zs.next_in = const_cast<unsigned char*>(st->pMem);
                zs.avail_in = n;
                st->pMem += n;
                st->nMemLeft -= n;
            }
            bInputLeft = zs.avail_in != 0;
        }
        // A step at a time beyond what is needed, so that a header read inflates little more.
        const uint64_t nWanted = nNeed + 1 > m_nSizeReaded ? std::max(kStep, nNeed + 1 - m_nSizeReaded) : kStep;
        uint64_t nRoom = std::min<uint64_t>(std::min(st->nCapacity - m_nSizeReaded, nWanted), 1u << 30);
        zs.next_out = m_lpFileData + m_nSizeReaded;
        zs.avail_out = static_cast<uInt>(nRoom);
        int rc = inflate(&zs, Z_NO_FLUSH);
        uint64_t nOut = nRoom - zs.avail_out;
        m_nSizeReaded += nOut;
        // A cut or damaged stream ends where it stopped giving bytes.
        if (rc != Z_OK || (nOut == 0 && !bInputLeft))
            st->bEnded = true;
    }
    if (st->bEnded)
    {
        m_nFileSize = m_nSizeReaded;
        free(st->pOwned);
        st->pOwned = nullptr;
        st->in = std::vector<unsigned char>();
        if (st->bInit)
            inflateEnd(&st->zs);
        st->bInit = false;
    }
    return true;
}

bool CDicomHeader::InflateAll()
{
    return InflateMore(UINT64_MAX - 1);
}

void CDicomHeader::EndInflate()
{
    // A parse that stopped early (a header read) reports the file's own size: the inflated size
    // is not known without inflating the rest.
    if (m_pInflate != nullptr && !m_pInflate->bEnded)
        m_nFileSize = m_pInflate->nDiskSize;
    m_pInflate.reset();
}

std::string CDicomHeader::ReadFailure::Describe() const
{
    if (what.empty())
        return std::string();
    char where[64];
    if (hasElement)
        snprintf(where, sizeof where, " (element (%04X,%04X), byte %llu)", group, element,
                 static_cast<unsigned long long>(offset));
    else
        snprintf(where, sizeof where, " (byte %llu)", static_cast<unsigned long long>(offset));
    return what + where;
}

bool CDicomHeader::Fail(const std::string& what)
{
    m_lastFailure = ReadFailure();
    m_lastFailure.what = what;
    m_lastFailure.offset = m_nFileOffset;
    return false;
}

bool CDicomHeader::Fail(const std::string& what, unsigned short nGroup, unsigned short nElement)
{
    Fail(what);
    m_lastFailure.hasElement = true;
    m_lastFailure.group = nGroup;
    m_lastFailure.element = nElement;
    return false;
}

bool CDicomHeader::EndRead(bool bOk, const char* szGeneric)
{
    if (bOk)
        m_lastFailure = ReadFailure();
    else if (!m_lastFailure.IsSet())
        Fail(szGeneric);
    return bOk;
}

bool CDicomHeader::AdoptTag(std::unique_ptr<CDicomTag>& tag)
{
    CDicomTag* lpTag = tag.get();
    if (!InsertTag(lpTag, !m_bFileChecker))
        return false;
    // The data set owns it now (or has merged it into the element it already held).
    tag.release();
    return true;
}

bool CDicomHeader::AdoptItem(CDicomTag* lpParent, std::unique_ptr<CDicomTag>& tag)
{
    if (!lpParent->InsertTag(tag.get()))
        return false;
    tag.release();
    return true;
}

void CDicomHeader::DeleteTagsFrom(size_t nCount)
{
    while (size() > nCount)
    {
        CDicomTag::Delete(back());
        pop_back();
    }
}

bool CDicomHeader::ParseFile(FILE* fp)
{
    ForgetReadAhead();
    // The element loop reads what the thread's block holds in place, for this parse only.
    struct ReadAheadInUse
    {
        const void*& pInUse;
        explicit ReadAheadInUse(const void*& p) : pInUse(p) { pInUse = &TheReadAhead(); }
        ~ReadAheadInUse() { pInUse = nullptr; }
        ReadAheadInUse(const ReadAheadInUse&) = delete;
        ReadAheadInUse& operator=(const ReadAheadInUse&) = delete;
    } inUse(m_pReadAhead);
    // A data set in memory (a received one) has its elements each on the heap: the part of
    // them a store keeps holds only its own room, not a whole block, and the next data set
    // takes the room the last one gave back.
    std::optional<CElementSlab::Scope> slab;
    if (fp != nullptr)
        slab.emplace();
    // Room for an ordinary image header at once (a CT slice has about 200 elements at the top),
    // instead of growing step by step.
    if (capacity() < 256)
        reserve(256);
    if (m_nFileSize < 132)
    {
        m_bHasPreable = false;
        m_bExplicitVRFile = false;
        m_bLittleEndianFile = IsLittleEndianFile(fp);
        if (!m_bLittleEndianFile && !IsBigEndianFile(fp))
            return false;
    }
    else
    {
        unsigned char head[132];
        if (!Peek(fp, head, 132))
            return false;
        memcpy(m_lpPreamble, head, 128);
        memcpy(m_lpPrefix, head + 128, 4);
        m_lpPrefix[4] = 0;
        if (IsPapyrusFile(fp))
            return Fail("Papyrus files are not read");
        if (memcmp(m_lpPrefix, "DICM", 4) == 0)
        {
            m_bHasPreable = true;
            Seek(fp, m_nFileOffset + 132);
            if (!IsDicomFile(fp) || !ParsePart10Tags(fp))
                return Fail("the file meta information is damaged");
            CheckTransferSyntax();
            if (IsDeflatedSyntax() && !InflateDataSet(fp))
                return Fail("the deflated data set cannot be inflated");
            if (!IsKnownTransferSyntax())
                FollowDataSetEncoding(fp);
        }
        else
        {
            m_bHasPreable = false;
            m_bExplicitVRFile = IsValidVR(reinterpret_cast<char*>(head + 4));
            m_bLittleEndianFile = IsLittleEndianFile(fp);
            if (!m_bLittleEndianFile && !IsBigEndianFile(fp))
                return false;
        }
    }
    uint64_t nStart = m_nFileOffset;
    size_t nCount = size();
    bool bStartExplicit = m_bExplicitVRFile;
    bool bLittle = m_bLittleEndianFile;
    auto restart = [&](bool bExplicit)
    {
        DeleteTagsFrom(nCount);
        m_bExplicitVRFile = bExplicit;
        m_bLittleEndianFile = bLittle;
        m_nSequenceDepth = 0;
        Seek(fp, nStart);
    };
    // Of the failed attempts, the one that read farthest tells why the data set is bad; one that
    // read up to the Pixel Data tells it in any case (another mode only reads on through pixels).
    ReadFailure farthest;
    auto keepFarthest = [&]()
    {
        const bool bAtPixels = farthest.hasElement && IsPixelDataTag(farthest.group, farthest.element);
        if (m_lastFailure.IsSet() && (!farthest.IsSet() || (m_lastFailure.offset > farthest.offset && !bAtPixels)))
            farthest = m_lastFailure;
        m_lastFailure = ReadFailure();
    };
    bool bOk = ParseDicomFile(fp);
    bool bEncapsulatedOtherMode = false;
    if (!bOk)
    {
        keepFarthest();
        restart(!bStartExplicit);
        bOk = ParseDicomFile(fp);
        // An encapsulated syntax still names how the pixel data are encoded: it stays, and the
        // data set is written back in the VR mode that syntax prescribes.
        bEncapsulatedOtherMode = bOk && IsKnownTransferSyntax() && !IsUncompressed();
        if (bOk)
        {
            if (!bEncapsulatedOtherMode)
                SetTransferSyntaxElement(bStartExplicit ? "1.2.840.10008.1.2" : "1.2.840.10008.1.2.1");
        }
        else
        {
            keepFarthest();
            restart(bStartExplicit);
            if (!bStartExplicit)
                m_nParsedDataSize = nStart;
            bOk = ParseDicomFile(fp);
            if (!bOk)
            {
                keepFarthest();
                m_lastFailure = farthest;
            }
        }
    }
    if (bOk)
    {
        if (!m_bExplicitVRFile)
            TypePixelValues(*this);
        // Held from now on in the VR mode its syntax names, as every writer and sender expects.
        if (bEncapsulatedOtherMode)
        {
            m_bExplicitVRFile = true;
            ConvertToExplicitVR(*this);
        }
        m_bIsStartedAsNEMA = !m_bExplicitVRFile;
    }
    return bOk;
}

namespace
{
enum class ValueKind
{
    Other,
    PixelValue, // "US or SS": the sign is the image's
    WordTable,  // a lookup table that may be OW: a run of words
};

// The descriptors' first and third values are counts and bit depths, never negative: they
// stay US.
ValueKind KindOf(CDicomTag* lpTag)
{
    const unsigned short g = lpTag->GetGroup(), e = lpTag->GetElement();
    if (g == 0x0028 && (e == 0x1100 || (e >= 0x1101 && e <= 0x1103) || (e >= 0x1111 && e <= 0x1113) || e == 0x3002))
        return ValueKind::Other;
    if (!TagVRIs(lpTag, "US") && !TagVRIs(lpTag, "SS"))
        return ValueKind::Other;
    CDicomDictionary::CDictionaryData record{};
    if (!g_clDicomDictionary.GetRecord(g, e, record))
        return ValueKind::Other;
    auto is = [](const char* vr, const char* want) { return strcmp(vr, want) == 0; };
    for (const auto& vr : record.vrs)
        if (is(vr, "OW"))
            return ValueKind::WordTable;
    const bool bWord = is(record.vrs[0], "US") || is(record.vrs[0], "SS");
    return bWord && (is(record.vrs[1], "US") || is(record.vrs[1], "SS")) ? ValueKind::PixelValue : ValueKind::Other;
}
} // namespace

void CDicomHeader::TypePixelValues(std::vector<CDicomTag*>& list)
{
    // Without a VR in the stream, the Pixel Representation of the same data set or item
    // tells whether such a value is signed.
    bool bSigned = false;
    for (CDicomTag* lpTag : list)
        if (lpTag != nullptr && lpTag->GetGroup() == 0x0028 && lpTag->GetElement() == 0x0103)
            bSigned = lpTag->GetIntegerValue() > 0;
    for (CDicomTag* lpTag : list)
    {
        if (lpTag == nullptr)
            continue;
        if (lpTag->GetSQTagCount() != 0 && !IsPixelDataTag(lpTag->GetGroup(), lpTag->GetElement()))
        {
            for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
            {
                CDicomTag* lpItem = lpTag->GetSQTag(i);
                if (lpItem == nullptr || lpItem->GetSQTagCount() == 0)
                    continue;
                std::vector<CDicomTag*> items;
                for (unsigned long j = 0; j < lpItem->GetSQTagCount(); j++)
                    items.push_back(lpItem->GetSQTag(j));
                TypePixelValues(items);
            }
            continue;
        }
        const ValueKind kind = KindOf(lpTag);
        if (kind == ValueKind::PixelValue)
            lpTag->SetVR(CStringA(bSigned ? "SS" : "US"));
        else if (kind == ValueKind::WordTable)
            lpTag->SetVR(CStringA("OW"));
    }
}

// ---------------------------------------------------------------------------------------
// Element loop

bool CDicomHeader::ParseDicomFile(FILE* fp)
{
    m_bHasGroupLength = false;
    auto lastIsPixel = [this]() { return !empty() && IsPixelDataTag(back()->GetGroup(), back()->GetElement()); };
    auto hasPixel = [this]()
    { return CTagArray::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)) != nullptr; };
    // Elements are held in tag order: the last one tells whether the data set itself was read.
    // (Groups 0000 and 0001 sort before the meta group.)
    auto pastMeta = [this]()
    {
        return !empty() && (back()->GetGroup() > 0x0002 ||
                            std::any_of(begin(), end(), [](CDicomTag* t) { return t->GetGroup() < 0x0002; }));
    };
    unsigned short g = 0, e = 0;
    if (!ReadTags(fp, g, e))
        return false;
    for (;;)
    {
        if (g == 0xFFFE && e == 0xE00D && EndsAtStrayItemDelimiter(GetModality(), GetManufacturer()))
        {
            m_nParsedDataSize = m_nFileOffset;
            return size() >= kPresentationStateMinTags;
        }
        if (e == 0x0000)
            m_bHasGroupLength = true;
        if (m_bReadHeader && g > 0x0028)
        {
            if (!pastMeta())
                return Fail("the data set cannot be read in the encoding its transfer syntax names", g, e);
            if (m_bCheckForImage)
                return size() >= kImageCheckMinTags;
            if (!hasPixel())
                m_nFrameCount = 0;
            return size() >= 1;
        }
        if (m_bCheckForImage && g > 0x0008)
            return pastMeta() && size() >= kImageCheckMinTags;
        if (g == kTrailingGarbageGroup || (g == 0x0000 && size() > kTrailingGroupZeroAfterTags && hasPixel()))
            return hasPixel();
        // Command-group elements that a relay left in the data set are no part of it.
        if (g == 0x0000)
        {
            if (!SkipCommandElement(fp))
                return lastIsPixel() || Fail("a command-group element runs past the end of the data", g, e);
            m_nParsedDataSize = m_nFileOffset;
            if (m_nFileOffset == m_nFileSize || !ReadTags(fp, g, e))
                return m_nFileOffset == m_nFileSize && size() >= 1;
            continue;
        }

        bool bPixel = IsPixelDataTag(g, e);
        if (!bPixel)
        {
            const PlainRead read = ReadPlainElement(fp, g, e);
            if (read == PlainRead::AtEnd)
                return true;
            if (read == PlainRead::Read)
            {
                if (!ReadTags(fp, g, e))
                    return false;
                continue;
            }
        }
        // The frames' layout only: the per-frame records wait for the frame count that the
        // pixel data bounds.
        if (bPixel)
            SetPixelModule(*this, false);
        TagPtr tag = bPixel ? std::make_unique<CDicomTag7FE0>(g, e)
                            : std::make_unique<CDicomTag>(g, e, CDicomTag::VRFromStream());
        if (!ReadVRAndSizes(fp, tag.get()))
            return lastIsPixel() || Fail("the element's header is cut off by the end of the data", g, e);
        uint64_t nLen = tag->GetDataSize();
        bool bUndefined = tag->GetLongSize() == 0xFFFFFFFF;
        uint64_t nValueStart = m_nFileOffset;
        // A deflated data set knows its end only once inflated that far.
        if (!bUndefined && !InflateMore(m_nFileOffset + nLen))
            return false;
        // A sequence of known length that runs past the end of the data ends with the data, when
        // its items end there (below); any other value must be whole.
        const bool bSequence = !bPixel && TagVRIs(tag.get(), "SQ");
        if (!bUndefined && !bSequence && m_nFileOffset + nLen > m_nFileSize)
        {
            if (lastIsPixel())
                return true;
            // Kept empty, so that the caller sees which element ran past the end.
            tag->SetShortSize(0);
            tag->SetLongSize(0);
            AdoptTag(tag);
            if (bPixel)
                return Fail("the pixel data are cut short: the data hold " +
                                std::to_string(m_nFileSize - std::min(m_nFileSize, m_nFileOffset)) + " of their " +
                                std::to_string(nLen) + " bytes",
                            g, e);
            return Fail("the element's value runs past the end of the data", g, e);
        }
        if (bSequence || (!bPixel && bUndefined && (!m_bExplicitVRFile || TagVRIs(tag.get(), "UN"))))
        {
            if (!ParseSequence(fp, tag.get()))
            {
                if (bUndefined)
                {
                    AdoptTag(tag);
                    if (!m_lastFailure.IsSet())
                        Fail("the sequence is damaged", g, e);
                    return false;
                }
                if (nValueStart + nLen > m_nFileSize)
                {
                    AdoptTag(tag);
                    if (!m_lastFailure.IsSet())
                        Fail("the element's value runs past the end of the data", g, e);
                    return false;
                }
                // A damaged sequence of known length is skipped.
                tag.reset();
                Seek(fp, nValueStart + nLen);
            }
            else
            {
                if (!AdoptTag(tag))
                    return false;
                if (m_nFileOffset == m_nFileSize)
                    return true;
            }
        }
        // Encapsulated pixel data always has an undefined length: under a syntax we do not
        // know, a defined length means plain frames.
        else if (bPixel && (bUndefined || (!IsUncompressed() && IsKnownTransferSyntax())))
        {
            if (!ParseImageSequence(fp, tag.get()))
                return Fail("the encapsulated pixel data is damaged: " + m_lastFailure.what, g, e);
            if (!AdoptTag(tag))
                return false;
            if (m_bPreviewFile || m_nFileOffset == m_nFileSize ||
                EndsAfterEncapsulatedPixels(GetModality(), GetManufacturer()))
            {
                m_nParsedDataSize = m_nFileOffset;
                return true;
            }
        }
        else
        {
            if (!CheckBufferSize(fp, nLen) || (nLen != 0 && !SetTagData(fp, tag.get())))
                return lastIsPixel() || Fail("the element's value cannot be read", g, e);
            if (bPixel && !m_bExplicitVRFile && m_bLittleEndianFile)
            {
                CDicomTag* lpBits =
                    CTagArray::GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0100));
                if (lpBits != nullptr && lpBits->GetIntegerValue() > 8)
                    tag->SetVR(CStringA("OW"));
            }
            bool bSyntax = !m_bHasPreable && g == 0x0002 && e == 0x0010;
            if (!AdoptTag(tag))
                return false;
            if (bSyntax)
                CheckTransferSyntax();
            Seek(fp, nValueStart + nLen);
            m_nParsedDataSize = m_nFileOffset;
            if (m_nFileOffset == m_nFileSize || (bPixel && m_bPreviewFile))
                return true;
        }
        if (!ReadTags(fp, g, e))
            return false;
    }
}

// ---------------------------------------------------------------------------------------
// Sequences and items

bool CDicomHeader::ReadSequenceItemStart(FILE* fp, unsigned short& nGroup, unsigned short& nElement)
{
    if (!ReadTags(fp, nGroup, nElement))
        return false;
    return nGroup == 0xFFFE && nElement == 0xE000;
}

bool CDicomHeader::ReadSequenceDelimiter(FILE* fp)
{
    unsigned short g = 0, e = 0;
    unsigned int n = 1;
    if (!CheckBufferSize(fp, 8) || !ReadTags(fp, g, e) || !ReadInt(fp, n))
        return false;
    return g == 0xFFFE && e == 0xE0DD && n == 0;
}

bool CDicomHeader::ReadSequenceItemDelimiter(FILE* fp)
{
    unsigned short g = 0, e = 0;
    unsigned int n = 1;
    if (!CheckBufferSize(fp, 8) || !ReadTags(fp, g, e) || !ReadInt(fp, n))
        return false;
    return g == 0xFFFE && e == 0xE00D && n == 0;
}

bool CDicomHeader::AtEndOfDataBefore(FILE* fp, uint64_t nEnd)
{
    // Writers that drop elements from the last record of a file set leave its item and sequence
    // lengths as they were: the data end where the last whole element ends, as peers read them.
    // Sound data hold the declared end: two comparisons, nothing read.
    if (m_nFileOffset >= nEnd || nEnd <= m_nFileSize)
        return false;
    return !CheckBufferSize(fp, 1) && m_nFileOffset >= m_nFileSize;
}

bool CDicomHeader::ParseSequence(FILE* fp, CDicomTag* lpSequence)
{
    const bool bOk = ParseSequenceItems(fp, lpSequence);
    // A UN value of undefined length read as items is a sequence from now on, and written as one.
    if (bOk && lpSequence->GetLongSize() == 0xFFFFFFFF && TagVRIs(lpSequence, "UN"))
        lpSequence->SetVR(CStringA("SQ"));
    // A reason found inside an item names the sequence that holds it.
    if (!bOk && m_lastFailure.IsSet() && !m_lastFailure.hasElement)
    {
        m_lastFailure.hasElement = true;
        m_lastFailure.group = lpSequence->GetGroup();
        m_lastFailure.element = lpSequence->GetElement();
    }
    return bOk;
}

bool CDicomHeader::ParseSequenceItems(FILE* fp, CDicomTag* lpSequence)
{
    DepthGuard guard(m_nSequenceDepth);
    if (m_nSequenceDepth > kMaxSequenceDepth)
        return Fail("sequences are nested too deep", lpSequence->GetGroup(), lpSequence->GetElement());
    lpSequence->SetOffset(m_nFileOffset);
    CStringA strVR = lpSequence->GetVR();
    bool bOB = strcmp(strVR, "OB") == 0;
    bool bUN = strcmp(strVR, "UN") == 0;
    // A UN value is implicit VR little endian whatever the syntax: its items and its
    // delimiter alike.
    struct OrderScope
    {
        bool& flag;
        bool saved;
        ~OrderScope() { flag = saved; }
    } orderScope{m_bLittleEndianFile, m_bLittleEndianFile};
    if (bUN)
        m_bLittleEndianFile = true;
    if (lpSequence->GetLongSize() == 0xFFFFFFFF)
    {
        for (;;)
        {
            if (TestTags(fp, 0xFFFE, 0xE0DD))
                return ReadSequenceDelimiter(fp);
            unsigned short g = 0, e = 0;
            if (!ReadSequenceItemStart(fp, g, e))
                return false;
            TagPtr item = std::make_unique<CDicomTag>(g, e);
            unsigned int nLen = 0;
            if (!ReadInt(fp, nLen))
                return false;
            item->SetData(0, nLen, nullptr);
            item->SetOffset(m_nFileOffset);
            bool bOk = true;
            if (bOB)
            {
                item->SetVR(CStringA("OB"));
                if (nLen != 0)
                {
                    bOk = nLen != 0xFFFFFFFF && CheckBufferSize(fp, nLen) && SetTagData(fp, item.get());
                    if (bOk)
                        Seek(fp, item->GetOffset() + nLen);
                }
            }
            else if (bUN)
            {
                bool bSaved = m_bExplicitVRFile;
                m_bExplicitVRFile = false;
                bOk = ParseSequenceItem(fp, item.get());
                m_bExplicitVRFile = bSaved;
            }
            else
            {
                bOk = ParseSequenceItem(fp, item.get());
                if (!bOk)
                {
                    // What was read of the item stays with the sequence.
                    AdoptItem(lpSequence, item);
                    return false;
                }
            }
            if (!bOk || !AdoptItem(lpSequence, item))
                return false;
        }
    }
    uint64_t nTotal = 0;
    uint64_t nSeqSize = lpSequence->GetDataSize();
    if (nSeqSize == 0)
        return true;
    const uint64_t nSeqEnd = m_nFileOffset + nSeqSize;
    for (;;)
    {
        if (AtEndOfDataBefore(fp, nSeqEnd))
            return true;
        unsigned short g = 0, e = 0;
        if (!ReadSequenceItemStart(fp, g, e))
            return false;
        TagPtr item = std::make_unique<CDicomTag>(g, e);
        unsigned int nLen = 0;
        if (!ReadInt(fp, nLen))
            return false;
        item->SetData(0, nLen, nullptr);
        item->SetOffset(m_nFileOffset);
        if (nLen != 0)
        {
            bool bSaved = m_bExplicitVRFile;
            if (bUN)
                m_bExplicitVRFile = false;
            bool bOk = ParseSequenceItem(fp, item.get());
            m_bExplicitVRFile = bSaved;
            if (!bOk)
            {
                AdoptItem(lpSequence, item);
                return false;
            }
        }
        bool bSaved = m_bExplicitVRFile;
        if (bUN)
            m_bExplicitVRFile = false;
        uint64_t nItemSize = CalculateSequenceItemSize(item.get());
        m_bExplicitVRFile = bSaved;
        if (!AdoptItem(lpSequence, item))
            return false;
        nTotal += nItemSize;
        if (nTotal >= nSeqSize)
            return true;
    }
}

// Reads the value or the nested items of an element inside an item and inserts it there; the
// element ends inside the item or destroyed.
bool CDicomHeader::ParseElementBody(FILE* fp, CDicomTag* lpItem, std::unique_ptr<CDicomTag> tag, bool bDefinedItem)
{
    bool bUndefined = tag->GetLongSize() == 0xFFFFFFFF;
    if (IsPixelDataTag(tag->GetGroup(), tag->GetElement()) && bUndefined)
        return ParseImageSequence(fp, tag.get()) && AdoptItem(lpItem, tag);
    if (TagVRIs(tag.get(), "SQ") ||
        (bUndefined && (!m_bExplicitVRFile || TagVRIs(tag.get(), "UN") || (bDefinedItem && TagVRIs(tag.get(), "OB")))))
    {
        if (!ParseSequence(fp, tag.get()))
        {
            // In an item of known length the damaged sequence is kept as far as it was read.
            if (bDefinedItem)
                AdoptItem(lpItem, tag);
            return false;
        }
        return AdoptItem(lpItem, tag);
    }
    uint64_t nLen = tag->GetDataSize();
    uint64_t nStart = m_nFileOffset;
    if (bUndefined || m_nFileOffset + nLen > m_nFileSize || !CheckBufferSize(fp, nLen) ||
        (nLen != 0 && !SetTagData(fp, tag.get())))
        return false;
    if (!AdoptItem(lpItem, tag))
        return false;
    Seek(fp, nStart + nLen);
    return true;
}

bool CDicomHeader::ParseSequenceItem(FILE* fp, CDicomTag* lpItem)
{
    uint64_t nLen = lpItem->GetDataSize();
    if (nLen == 0)
        return true;
    bool bUndefined = lpItem->GetLongSize() == 0xFFFFFFFF;
    uint64_t nEnd = bUndefined ? 0 : m_nFileOffset + nLen;
    if (!bUndefined)
        m_nParsedDataSize = m_nFileOffset;
    for (;;)
    {
        if (bUndefined)
        {
            if (TestTags(fp, 0xFFFE, 0xE00D))
            {
                if (!ReadSequenceItemDelimiter(fp))
                    return false;
                m_nParsedDataSize = m_nFileOffset;
                return true;
            }
            m_nParsedDataSize = m_nFileOffset;
        }
        else if (m_nFileOffset >= nEnd)
        {
            if (m_nFileOffset > nEnd)
                return Fail("an element runs past the end of its item");
            m_nParsedDataSize = nEnd;
            return true;
        }
        else if (AtEndOfDataBefore(fp, nEnd))
        {
            m_nParsedDataSize = m_nFileOffset;
            return true;
        }
        unsigned short g = 0, e = 0;
        if (!ReadTags(fp, g, e))
            return false;
        if (ReadPlainElement(fp, g, e, lpItem) != PlainRead::No)
            continue;
        TagPtr tag = std::make_unique<CDicomTag>(g, e, CDicomTag::VRFromStream());
        tag->SetParentTag(lpItem);
        if (!ReadVRAndSizes(fp, tag.get()))
            return false;
        bool bNested = tag->GetLongSize() == 0xFFFFFFFF || TagVRIs(tag.get(), "SQ");
        if (!ParseElementBody(fp, lpItem, std::move(tag), !bUndefined))
            return false;
        if (bNested && m_nFileOffset == m_nFileSize)
            return true;
    }
}

// ---------------------------------------------------------------------------------------
// Encapsulated pixel data

bool CDicomHeader::ParseImageSequence(FILE* fp, CDicomTag* lpPixelData)
{
    lpPixelData->SetOffset(m_nFileOffset);
    // Fragments are bytes: a stream that labels them OW is mended.
    lpPixelData->SetVR(CStringA("OB"));
    if (!ParseImageHeaderItem(fp, lpPixelData))
        return false;
    return ParseImageBodyItem(fp, lpPixelData);
}

// Reads the length and bytes of one item behind its tag and adds it to the Pixel Data.
bool CDicomHeader::ReadFragment(FILE* fp, CDicomTag* lpPixelData)
{
    TagPtr item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    unsigned int nLen = 0;
    if (!ReadInt(fp, nLen) || nLen == 0xFFFFFFFF || !CheckBufferSize(fp, nLen))
        return Fail("a fragment's length is undefined or runs past the end of the data");
    item->SetOffset(m_nFileOffset);
    item->SetData(0, nLen, nullptr);
    // A large fragment read straight from the descriptor waits for the end of the parse, when
    // all of them are read at once; its bytes are little-endian as they lie.
    FragmentReads* pReads = FragmentReads::t_pActive;
    if (pReads != nullptr && pReads->fp == fp && nLen >= kLargeFrame && m_lpFileData == nullptr &&
        m_pInflate == nullptr && fp != nullptr && fileno(fp) >= 0 && m_bLittleEndianFile)
    {
        auto* pValue = static_cast<unsigned char*>(malloc(nLen));
        if (pValue == nullptr)
            return false;
        item->SetData(0, nLen, pValue);
        pReads->reads.push_back({pValue, m_nFileOffset, nLen});
    }
    else if (nLen != 0 && !SetTagData(fp, item.get()))
        return false;
    item->SetShortSize(0);
    item->SetLongSize(nLen);
    uint64_t nStart = m_nFileOffset;
    if (!AdoptItem(lpPixelData, item))
        return false;
    Seek(fp, nStart + nLen);
    return true;
}

bool CDicomHeader::ParseImageHeaderItem(FILE* fp, CDicomTag* lpPixelData)
{
    unsigned short g = 0, e = 0;
    if (!ReadTags(fp, g, e) || g != 0xFFFE || e != 0xE000)
        return false;
    return ReadFragment(fp, lpPixelData);
}

bool CDicomHeader::ParseImageBodyItem(FILE* fp, CDicomTag* lpPixelData)
{
    FragmentReads reads(fp);
    const bool bParsed = [&]() -> bool
    {
        auto readFragment = [&]() { return ReadFragment(fp, lpPixelData); };
        if (lpPixelData->GetLongSize() == 0xFFFFFFFF)
        {
            unsigned short g = 0, e = 0;
            if (!ReadTags(fp, g, e))
                return false;
            for (;;)
            {
                if (g == 0xFFFE && e == 0xE0DD)
                {
                    unsigned int n = 1;
                    return ReadInt(fp, n) && n == 0;
                }
                if (g != 0xFFFE || e != 0xE000 || !readFragment())
                    return false;
                if (m_bPreviewFile || m_nFileOffset == m_nFileSize)
                    return true;
                if (!ReadTags(fp, g, e))
                    return false;
            }
        }
        uint64_t nTotal = 0;
        for (unsigned long i = 0; i < lpPixelData->GetSQTagCount(); i++)
            nTotal += static_cast<uint64_t>(lpPixelData->GetSQTag(i)->GetLongSize()) + 8;
        uint64_t nSize = lpPixelData->GetDataSize();
        for (;;)
        {
            if (nTotal >= nSize)
                return nTotal == nSize || Fail("the fragments do not add up to the element's length");
            unsigned short g = 0, e = 0;
            if (!ReadSequenceItemStart(fp, g, e))
                return false;
            if (!readFragment())
                return false;
            nTotal += static_cast<uint64_t>(lpPixelData->GetSQTag(lpPixelData->GetSQTagCount() - 1)->GetLongSize()) + 8;
        }
    }();
    return (reads.Finish() || Fail("a fragment could not be read")) && bParsed;
}

// ---------------------------------------------------------------------------------------
// Entry points

template <typename F> bool CDicomHeader::ReadFromPath(CStringA strPath, F read)
{
    BeginRead();
    FILE* fp = fopen(strPath, "rb");
    if (fp == nullptr)
    {
        const int nError = errno;
        Clear();
        return Fail(std::string("the file cannot be opened: ") + strerror(nError));
    }
    bool bOk = read(fp);
    fclose(fp);
    CreatePathStrings(std::move(strPath));
    return bOk;
}

// The pixel module, palettes, ultrasound regions and memory estimate of a parsed data set.
uint64_t CDicomHeader::FrameSizeInFile()
{
    const uint64_t nSamples = m_nSamplesPerPixel > 0 ? static_cast<uint64_t>(m_nSamplesPerPixel) : 1;
    const uint64_t nBits = m_nBitsAllocated > 0 ? static_cast<uint64_t>(m_nBitsAllocated) : 0;
    return nBits * m_nColumns * m_nRows * nSamples / 8;
}

void CDicomHeader::BoundFrameCount()
{
    // The declared Number of Frames is only believed as far as the pixel data can hold it:
    // plain frames by the value's length, encapsulated ones by their fragments (a frame has
    // at least one; a movie at least a byte). A header read bounds it by the file's size.
    uint64_t nHeld = UINT64_MAX;
    auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
        CTagArray::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    const bool bEncapsulated = lpPixel != nullptr ? lpPixel->GetSQTagCount() != 0 : !IsUncompressed();
    const uint64_t nFrameBits = FrameSizeInFile() * 8;
    if (lpPixel != nullptr && bEncapsulated)
    {
        uint64_t nBytes = 0;
        for (unsigned long i = 1; i < lpPixel->GetSQTagCount(); i++)
            nBytes += lpPixel->GetSQTag(i) != nullptr ? lpPixel->GetSQTag(i)->GetDataSize() : 0;
        nHeld = IsMPEG() ? nBytes : std::max<uint64_t>(lpPixel->GetSQTagCount() - 1, 1);
    }
    else if (lpPixel != nullptr && m_nBitsAllocated == 1 && lpPixel->GetFrameCount() <= 1 && nFrameBits != 0)
    {
        // 1-bit frames are held as one block of every frame's bits.
        const uint64_t nBlock = lpPixel->GetFrameCount() != 0 ? lpPixel->GetFrameSize(0) : 0;
        nHeld = std::max<uint64_t>(nBlock * 8 / (static_cast<uint64_t>(m_nColumns) * m_nRows), 1);
    }
    else if (lpPixel != nullptr)
        nHeld = std::max<unsigned long>(lpPixel->GetFrameCount(), 1);
    else if (m_nFileSize != 0)
    {
        const uint64_t nFrameSize = std::max<uint64_t>(nFrameBits / 8, 1);
        nHeld =
            bEncapsulated ? (IsMPEG() ? m_nFileSize : m_nFileSize / 8) : (m_nFileSize + nFrameSize - 1) / nFrameSize;
    }
    if (m_nFrameCount > nHeld)
        m_nFrameCount = static_cast<uint32_t>(std::max<uint64_t>(nHeld, 1));
}

bool CDicomHeader::SetUpAfterRead()
{
    // Per-frame records for the frames the pixel data holds, never for a declared count alone.
    SetPixelModule(*this, false);
    BoundFrameCount();
    UpdateWindowModule(*this);
    if (IsPaletteColor() && !FillPalettes(*this))
    {
        Clear();
        return Fail("the palette colour lookup tables cannot be read");
    }
    if (IsUSModality())
        m_clUSRegions.Create(this);
    CalculateMemRequired();
    return true;
}

void CDicomHeader::FinishRead()
{
    EndInflate();
    if (m_bOwnFileData)
        free(m_lpFileData);
    m_lpFileData = nullptr;
    m_bOwnFileData = true;
    m_nSizeReaded = 0;
}

bool CDicomHeader::ReadWholeFile(FILE* fp)
{
    m_nFileSize = FileSizeOf(fp);
    m_lpFileData = static_cast<unsigned char*>(malloc(m_nFileSize != 0 ? m_nFileSize : 1));
    if (m_lpFileData == nullptr)
        return false;
    m_bOwnFileData = true;
    if (fread(m_lpFileData, 1, m_nFileSize, fp) != m_nFileSize)
        return false;
    m_nSizeReaded = m_nFileSize;
    return true;
}

bool CDicomHeader::ReadFile(CStringA strPath, bool bInMemory)
{
    return ReadFromPath(std::move(strPath), [&](FILE* fp) { return ReadFile(fp, bInMemory); });
}

bool CDicomHeader::ReadFile(FILE* fp, bool bInMemory)
{
    BeginRead();
    Clear();
    if (fp == nullptr)
        return EndRead(false, kNotDicom);
    // Both modes parse from the stream: the header through the read-ahead block, each frame
    // straight into its own buffer, so the file is never held whole beside its frames.
    (void)bInMemory;
    m_nFileSize = FileSizeOf(fp);
    bool bOk = ParseFile(fp);
    if (!bOk || TooFewElements(*this))
    {
        if (bOk)
            Fail("too few elements for a DICOM data set");
        Clear();
        return EndRead(false, kNotDicom);
    }
    FinishRead();
    if (!SetUpAfterRead())
        return EndRead(false, kNotDicom);
    return EndRead(true, kNotDicom);
}

bool CDicomHeader::ReadFile(unsigned char* pData, unsigned long nSize)
{
    return ReadFromMemory(pData, nSize, false);
}

bool CDicomHeader::ReadFileTaking(unsigned char* pData, unsigned long nSize)
{
    return ReadFromMemory(pData, nSize, true);
}

bool CDicomHeader::ReadFromMemory(unsigned char* pData, unsigned long nSize, bool bTake)
{
    BeginRead();
    Clear();
    if (pData == nullptr)
        return EndRead(false, kNotDicom);
    m_lpFileData = pData;
    // A block taken over is freed by FinishRead, unless its frame keeps it.
    m_bOwnFileData = bTake;
    m_bFrameMayTakeData = bTake;
    m_nFileSize = m_nSizeReaded = nSize;
    bool bOk = ParseFile(nullptr);
    m_bFrameMayTakeData = false;
    if (bOk && TooFewElements(*this))
        bOk = Fail("too few elements for a DICOM data set");
    FinishRead();
    m_nFileSize = 0;
    if (!bOk)
    {
        Clear();
        return EndRead(false, kNotDicom);
    }
    if (!SetUpAfterRead())
        return EndRead(false, kNotDicom);
    return EndRead(true, kNotDicom);
}

bool CDicomHeader::ReadHeader(CStringA strPath, bool bBuffered)
{
    BeginRead();
    FILE* fp = fopen(strPath, "rb");
    if (fp == nullptr)
    {
        const int nError = errno;
        Clear();
        return Fail(std::string("the file cannot be opened: ") + strerror(nError));
    }
    // The header is read into its own window in large reads: the stream needs no buffer.
    setvbuf(fp, nullptr, _IONBF, 0);
    bool bOk = ReadHeader(fp, bBuffered);
    if (bOk)
    {
        CDicomTag* lpFrames = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0008));
        if (lpFrames != nullptr)
            m_nFrameCount = static_cast<uint32_t>(std::max(lpFrames->GetIntegerValue(), 0));
        else
            m_nFrameCount = IsImageFile() ? 1 : 0;
        BoundFrameCount();
    }
    fclose(fp);
    CreatePathStrings(std::move(strPath));
    return EndRead(bOk, kNotDicom);
}

namespace
{
// The first window of a header read: one block per thread, reused from file to file (a series
// reads hundreds), lent to one read at a time; a header longer than it moves to a block of its
// own (ReadMoreFromFile). Each read on the thread asks for as many bytes as the last header
// read there took, with some room for a longer one: the files of a series have headers of
// about one size, and each is then read in one call without the bytes behind it.
class HeaderWindow
{
public:
    HeaderWindow()
    {
        Lent& lent = TheLent();
        if (lent.bOut)
            return;
        if (lent.pBytes == nullptr)
            lent.pBytes.reset(static_cast<unsigned char*>(malloc(kLentSize)));
        if (lent.pBytes != nullptr)
        {
            lent.bOut = true;
            m_pBytes = lent.pBytes.get();
        }
    }
    ~HeaderWindow()
    {
        if (m_pBytes != nullptr)
            TheLent().bOut = false;
    }
    HeaderWindow(const HeaderWindow&) = delete;
    HeaderWindow& operator=(const HeaderWindow&) = delete;
    // The window's Size() bytes, or null when the thread's is lent already.
    unsigned char* Bytes() const { return m_pBytes; }
    // The bytes to read first.
    uint64_t Size() const
    {
        const uint64_t nLast = TheLent().nLastHeader;
        if (m_pBytes == nullptr || nLast == 0)
            return kWindow;
        return std::min<uint64_t>((nLast + kRoom + kRoom - 1) / kRoom * kRoom, kLentSize);
    }
    // A header read on the thread took its first nBytes bytes.
    static void Took(uint64_t nBytes) { TheLent().nLastHeader = nBytes; }

private:
    static constexpr uint64_t kLentSize = 16 * 1024;
    // The room beyond the last header's size, and the step of the sizes asked for.
    static constexpr uint64_t kRoom = 512;
    struct FreeBytes
    {
        void operator()(unsigned char* p) const { free(p); }
    };
    struct Lent
    {
        std::unique_ptr<unsigned char, FreeBytes> pBytes;
        bool bOut = false;
        uint64_t nLastHeader = 0;
    };
    static Lent& TheLent()
    {
        thread_local Lent lent;
        return lent;
    }
    unsigned char* m_pBytes = nullptr;
};
} // namespace

bool CDicomHeader::ReadHeader(FILE* fp, bool bBuffered)
{
    BeginRead();
    Clear();
    m_bReadHeader = true;
    if (fp == nullptr || !bBuffered)
        return EndRead(false, kNotDicom);
    m_nFileSize = FileSizeOf(fp);
    // Lent for this read only: every way out below lets go of it (Clear or FinishRead) first.
    const HeaderWindow window;
    uint64_t nWindow = std::min(window.Size(), m_nFileSize);
    m_lpFileData = window.Bytes();
    m_bOwnFileData = m_lpFileData == nullptr;
    if (m_lpFileData == nullptr)
        m_lpFileData = static_cast<unsigned char*>(malloc(nWindow != 0 ? nWindow : 1));
    if (m_lpFileData == nullptr || fread(m_lpFileData, 1, nWindow, fp) != nWindow)
    {
        Clear();
        m_bReadHeader = true;
        return EndRead(false, kNotDicom);
    }
    m_nSizeReaded = nWindow;
    if (!ParseFile(fp) || TooFewElements(*this))
    {
        Clear();
        return EndRead(false, kNotDicom);
    }
    if (window.Bytes() != nullptr)
        HeaderWindow::Took(m_nFileOffset);
    FinishRead();
    SetFileType();
    SetPixelModule(*this, false);
    BoundFrameCount();
    UpdateWindowModule(*this);
    return EndRead(true, kNotDicom);
}

bool CDicomHeader::ReadDICOMDIR(CStringA strPath, const CStringA& strPassword)
{
    return ReadFromPath(std::move(strPath), [&](FILE* fp) { return ReadDICOMDIR(fp, strPassword); });
}

bool CDicomHeader::ReadDICOMDIR(FILE* fp, const CStringA& strPassword)
{
    BeginRead();
    Clear();
    m_bReadHeader = true;
    if (fp == nullptr)
        return EndRead(false, kNotDicom);
    uint64_t nSize = FileSizeOf(fp);
    if (nSize == 0 || !ReadWholeFile(fp))
    {
        Clear();
        return EndRead(false, kNotDicom);
    }
    if (m_nFileSize >= sizeof(g_szEncryptedFileMagic) &&
        memcmp(m_lpFileData, g_szEncryptedFileMagic, sizeof(g_szEncryptedFileMagic)) == 0 && !strPassword.IsEmpty())
    {
        unsigned char* pPlain = nullptr;
        unsigned long nPlain = 0;
        CChar password = CStringToUTF8(strPassword);
        DecryptFile(m_lpFileData, static_cast<unsigned long>(m_nFileSize), password, pPlain, nPlain);
        free(m_lpFileData);
        m_lpFileData = nullptr;
        if (pPlain == nullptr || nPlain == 0)
        {
            free(pPlain);
            Clear();
            return Fail("the file set cannot be decrypted with this password");
        }
        m_lpFileData = pPlain;
        m_nFileSize = m_nSizeReaded = nPlain;
    }
    if (!ParseFile(fp) || TooFewElements(*this))
    {
        Clear();
        return EndRead(false, kNotDicom);
    }
    FinishRead();
    if (GetTag(static_cast<unsigned short>(0x0004), static_cast<unsigned short>(0x1200)) != nullptr)
        m_fileType = FileTypeDicomDir;
    return EndRead(true, kNotDicom);
}

bool CDicomHeader::PreviewFile(CStringA strPath, bool bBuffered)
{
    return ReadFromPath(std::move(strPath), [&](FILE* fp) { return PreviewFile(fp, bBuffered); });
}

bool CDicomHeader::PreviewFile(FILE* fp, bool bBuffered)
{
    BeginRead();
    Clear();
    m_bPreviewFile = true;
    if (fp == nullptr)
        return EndRead(false, kNotDicom);
    m_nFileSize = FileSizeOf(fp);
    if (bBuffered)
    {
        uint64_t nWindow = std::min(kWindow, m_nFileSize);
        m_lpFileData = static_cast<unsigned char*>(malloc(nWindow != 0 ? nWindow : 1));
        if (m_lpFileData == nullptr || fread(m_lpFileData, 1, nWindow, fp) != nWindow)
        {
            Clear();
            return EndRead(false, kNotDicom);
        }
        m_nSizeReaded = nWindow;
    }
    if (!ParseFile(fp) || TooFewElements(*this))
    {
        Clear();
        return EndRead(false, kNotDicom);
    }
    FinishRead();
    if (!SetUpAfterRead())
        return EndRead(false, kNotDicom);
    return EndRead(true, kNotDicom);
}

bool CDicomHeader::ReadFileChecker(CStringA strPath)
{
    return ReadFromPath(std::move(strPath), [&](FILE* fp) { return ReadFileChecker(fp); });
}

bool CDicomHeader::ParseFileChecker(FILE* fp)
{
    // The same recognition as ParseFile; the element loop appends in file order.
    return ParseFile(fp);
}

bool CDicomHeader::ReadFileChecker(FILE* fp)
{
    BeginRead();
    Clear();
    m_bFileChecker = true;
    if (fp == nullptr || !ReadWholeFile(fp))
    {
        Clear();
        return EndRead(false, kNotDicom);
    }
    bool bOk = ParseFileChecker(nullptr);
    if (!bOk || TooFewElements(*this))
    {
        if (m_nParsedDataSize != m_nFileSize && m_nParsedDataSize < m_nFileSize)
        {
            uint64_t nRest = m_nFileSize - m_nParsedDataSize;
            unsigned char* p = static_cast<unsigned char*>(malloc(nRest));
            if (p != nullptr)
            {
                memcpy(p, m_lpFileData + m_nParsedDataSize, nRest);
                TagPtr rest = std::make_unique<CDicomTag>(0xFFFF, 0xFFFF);
                rest->SetOffset(m_nParsedDataSize);
                rest->SetData(0, static_cast<unsigned int>(nRest), p);
                CDicomTag* lpRest = rest.get();
                if (InsertTag(lpRest, true))
                    rest.release();
            }
        }
        FinishRead();
        return EndRead(false, kNotDicom);
    }
    FinishRead();
    if (!SetUpAfterRead())
        return EndRead(false, kNotDicom);
    m_bIsStartedAsNEMA = !m_bExplicitVRFile;
    return EndRead(true, kNotDicom);
}

bool CDicomHeader::IsDicomImage(CStringA strPath)
{
    if (strPath.CompareNoCase("DICOMDIR") == 0 || strPath.Find("DICOMDIR.") >= 0)
        return false;
    FILE* fp = fopen(strPath, "rb");
    if (fp == nullptr)
    {
        Clear();
        return false;
    }
    bool bOk = IsDicomImage(fp);
    fclose(fp);
    return bOk;
}

bool CDicomHeader::IsDicomImage(FILE* fp)
{
    Clear();
    if (fp == nullptr)
        return false;
    m_bReadHeader = true;
    m_bCheckForImage = true;
    m_nFileSize = FileSizeOf(fp);
    uint64_t nWindow = std::min(kWindow, m_nFileSize);
    m_lpFileData = static_cast<unsigned char*>(malloc(nWindow != 0 ? nWindow : 1));
    if (m_lpFileData != nullptr)
    {
        if (fread(m_lpFileData, 1, nWindow, fp) != nWindow)
        {
            Clear();
            return false;
        }
        m_nSizeReaded = nWindow;
    }
    bool bAnswer = false;
    if (ParseFile(fp))
    {
        FinishRead();
        CDicomTag* lpModality = GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x0060));
        CStringA strModality = lpModality != nullptr ? CStringA(ValueText(lpModality).data()) : CStringA();
        CDicomTag* lpRecords = GetTag(static_cast<unsigned short>(0x0004), static_cast<unsigned short>(0x1220));
        if (strModality.CompareNoCase(kWaveformModality) == 0)
            bAnswer = false;
        else
            bAnswer = lpRecords == nullptr || lpRecords->GetSQTagCount() == 0;
    }
    Clear();
    return bAnswer;
}

bool CDicomHeader::ReadTemplate(CStringA strPath)
{
    return ReadFromPath(std::move(strPath), [&](FILE* fp) { return ReadTemplate(fp); });
}

bool CDicomHeader::ReadTemplate(FILE* fp)
{
    BeginRead();
    Clear();
    if (fp == nullptr || !ReadWholeFile(fp))
    {
        Clear();
        return EndRead(false, kNotDicom);
    }
    m_bHasPreable = false;
    m_bExplicitVRFile = true;
    m_bLittleEndianFile = true;
    m_bHasGroupLength = false;
    bool bOk = ParseDicomFile(nullptr);
    if (!bOk)
    {
        DeleteTagsFrom(0);
        m_bExplicitVRFile = false;
        Seek(nullptr, 0);
        bOk = ParseDicomFile(nullptr);
    }
    if (!bOk)
    {
        Clear();
        return EndRead(false, kNotDicom);
    }
    FinishRead();
    SetPixelModule(*this);
    m_fileType = FileTypeTemplate;
    return EndRead(true, kNotDicom);
}

bool CDicomHeader::ParseAspectRatio(double& dRatio)
{
    dRatio = 1.0;
    CDicomTag* lpTag = GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0034));
    if (lpTag == nullptr || lpTag->GetDataSize() == 0 || lpTag->GetData() == nullptr)
        return false;
    std::vector<char> text = ValueText(lpTag);
    const char* s = text.data();
    if (strchr(s, '/') != nullptr)
        return true;
    const char* bs = strchr(s, '\\');
    if (bs == nullptr || bs == s || bs[1] == '\0')
        return true;
    double a = AtofC(std::string(s, static_cast<size_t>(bs - s)).c_str());
    double b = AtofC(bs + 1);
    if (a != 0.0 && b != 0.0 && a / b > 1.0 / kMaxPixelAspectRatio && a / b < kMaxPixelAspectRatio)
        dRatio = a / b;
    return true;
}
