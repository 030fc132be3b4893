// Reader edge cases on data sets built byte by byte.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include "CDicomHeaderTestTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dicomtest;

namespace
{

// Little-endian data set bytes.
struct Bytes
{
    // Bytes in file order. Each method appends at the end and returns the builder, so the order of
    // the chained calls is the order of the stream.
    std::vector<unsigned char> b;
    // Looked up each time an element or sequence is appended, so a test can change it between two
    // calls and mix encodings in one stream.
    bool bExplicit = true;

    // Low byte first whatever the host's own order: 0x7FE0 becomes E0 7F.
    Bytes& U16(uint16_t v)
    {
        b.push_back(v & 0xFF);
        b.push_back(v >> 8);
        return *this;
    }
    // Low half first, so a length of 12 becomes 0C 00 00 00.
    Bytes& U32(uint32_t v)
    {
        U16(v & 0xFFFF);
        return U16(v >> 16);
    }
    // Adds neither padding nor a length. Zero bytes get in only if the string was built with its
    // size, as std::string("\x01\x00", 2) is.
    Bytes& Raw(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // A plain element with a value given as text (padded by the caller).
    Bytes& El(uint16_t g, uint16_t e, const char* vr, const std::string& value)
    {
        U16(g).U16(e);
        // In explicit VR these types have two reserved bytes and a 32-bit length, a header of 12
        // bytes; the others here have a 16-bit length and a header of 8. A VR missing from this
        // list gets the short form, so a new long VR has to be added before a test uses it.
        bool bLong = strcmp(vr, "OB") == 0 || strcmp(vr, "OW") == 0 || strcmp(vr, "UN") == 0 || strcmp(vr, "SQ") == 0 ||
                     strcmp(vr, "UT") == 0;
        // The meta group is explicit VR even when the data set behind it is implicit, so bExplicit
        // does not apply to group 0002.
        if (bExplicit || g == 0x0002)
        {
            Raw(vr);
            if (bLong)
                U16(0).U32(static_cast<uint32_t>(value.size()));
            else
                U16(static_cast<uint16_t>(value.size()));
        }
        else
            U32(static_cast<uint32_t>(value.size()));
        return Raw(value);
    }
    // The length is undefined (0xFFFFFFFF), so the caller has to close with SeqEnd. With another
    // vr it also opens a UN sequence or encapsulated pixel data; in implicit mode vr is not
    // written at all.
    Bytes& SeqStart(uint16_t g, uint16_t e, const char* vr = "SQ")
    {
        U16(g).U16(e);
        if (bExplicit)
            Raw(vr).U16(0);
        return U32(0xFFFFFFFF);
    }
    // Item tags have no VR in either encoding, so bExplicit plays no part. The default length is
    // undefined and needs an ItemEnd; an item given a length ends by its count and takes none.
    Bytes& ItemStart(uint32_t len = 0xFFFFFFFF) { return U16(0xFFFE).U16(0xE000).U32(len); }
    Bytes& ItemEnd() { return U16(0xFFFE).U16(0xE00D).U32(0); }
    Bytes& SeqEnd() { return U16(0xFFFE).U16(0xE0DD).U32(0); }

    // Six elements of an ordinary image header.
    Bytes& Header(uint16_t rows = 2, uint16_t cols = 2, const char* frames = nullptr)
    {
        // Tags ascend, eight elements without frames and nine with. The eight come to 120 bytes in
        // either encoding, since every VR used here has an 8-byte header, as implicit elements do.
        El(0x0008, 0x0016, "UI", std::string("1.2.840.10008.5.1.4.1.1.7") + '\0');
        El(0x0008, 0x0060, "CS", "OT");
        El(0x0010, 0x0010, "PN", "Doe^John");
        El(0x0028, 0x0002, "US", std::string("\x01\x00", 2));
        El(0x0028, 0x0004, "CS", "MONOCHROME2 ");
        if (frames != nullptr)
            El(0x0028, 0x0008, "IS", frames);
        // The two bytes are copied as they lie in memory, which matches the stream on a
        // little-endian host: 256 gives 00 01.
        El(0x0028, 0x0010, "US", std::string(reinterpret_cast<char*>(&rows), 2));
        El(0x0028, 0x0011, "US", std::string(reinterpret_cast<char*>(&cols), 2));
        return El(0x0028, 0x0100, "US", std::string("\x08\x00", 2));
    }
    // Has to come first on an empty builder, because the 128-byte preamble is appended, not
    // inserted. The only meta element is the transfer syntax; an odd UID gets a NUL, so the 19
    // characters of 1.2.840.10008.1.2.1 are stored as 20.
    Bytes& Part10(const char* syntax)
    {
        std::vector<unsigned char> pre(128, 0);
        b.insert(b.end(), pre.begin(), pre.end());
        Raw("DICM");
        std::string uid = syntax;
        if (uid.size() % 2)
            uid += '\0';
        return El(0x0002, 0x0010, "UI", uid);
    }
};

// Takes a copy, which gives ReadFile writable memory and leaves the caller's bytes alone. The copy
// is gone on return, so the values tests look up afterwards must not point into it.
bool Read(CDicomHeader& h, std::vector<unsigned char> bytes)
{
    return h.ReadFile(bytes.data(), static_cast<unsigned long>(bytes.size()));
}

} // namespace

TEST(CDicomHeaderParse, RecognitionAndEndOfData)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool ok;
    };
    std::vector<Case> cases;
    {
        Bytes b;
        b.bExplicit = false;
        // At 120 bytes this is shorter than a preamble plus "DICM" (132 bytes), so the reader must
        // not demand that much before it recognises a data set.
        b.Header();
        cases.push_back({"short raw implicit", b, true});
    }
    {
        Bytes b;
        b.Header();
        cases.push_back({"raw explicit", b, true});
    }
    {
        Bytes b;
        // The tags run backwards here, from group 0030 to 0008; the stream is judged by its first
        // group and refused.
        b.El(0x0030, 0x0010, "LO", "AB").Header();
        cases.push_back({"first group above 0028", b, false});
    }
    {
        Bytes b;
        b.Raw("PaPyRuS").Raw(std::string(200, ' '));
        cases.push_back({"papyrus", b, false});
    }
    {
        Bytes b;
        b.El(0x0008, 0x0016, "UI", "1.2\0")
            .El(0x0008, 0x0060, "CS", "OT")
            .El(0x0010, 0x0010, "PN", std::string(120, 'A'));
        b.El(0x0010, 0x0020, "LO", "ID").El(0x0010, 0x0030, "DA", "20000101");
        cases.push_back({"five elements", b, false});
    }
    // One to three bytes cannot hold even a 4-byte tag, so the stream does not end on an element
    // boundary and the whole read is refused.
    for (int n = 1; n <= 3; n++)
    {
        Bytes b;
        b.Header().Raw(std::string(static_cast<size_t>(n), 'x'));
        cases.push_back({"stray bytes", b, false});
    }
    {
        Bytes b;
        // Unlike the stray bytes above, damage here comes after the pixel data has been read, and
        // the read still succeeds.
        b.Header().El(0x7FE0, 0x0010, "OB", "abcd").Raw("garbage!");
        cases.push_back({"damage behind pixel data", b, true});
    }
    {
        Bytes b;
        b.Part10("1.2.840.10008.1.2.1");
        // Cleared only after Part10: the meta group announces explicit VR while the elements that
        // follow carry none.
        b.bExplicit = false;
        b.Header();
        cases.push_back({"explicit syntax, implicit data", b, true});
    }
    for (Case& c : cases)
    {
        CDicomHeader h;
        EXPECT_EQ(Read(h, c.bytes.b), c.ok) << c.name;
        // A refused read must leave no half-filled header behind.
        if (!c.ok)
        {
            EXPECT_EQ(h.GetTagCount(), 0u) << c.name;
        }
    }
    CDicomHeader h;
    // Relies on the mixed-syntax case being the last one pushed; a case added after it would break
    // these checks. The header has to report the encoding found in the data, not the one the meta
    // group announced.
    ASSERT_TRUE(Read(h, cases.back().bytes.b));
    EXPECT_STREQ(h.GetTransferSyntax(), "1.2.840.10008.1.2");
    EXPECT_TRUE(h.IsImplicitVR());
}

// An element takes the VR its stream gives, whatever the dictionary says; without one (implicit
// VR, or bytes that are no VR in a checked read) it takes the dictionary's.
TEST(CDicomHeaderParse, EachElementTakesItsStreamVRElseTheDictionarys)
{
    // szSliceVR is separate from bExplicit so that one element can lack its VR within an otherwise
    // explicit stream. The nested UID and the slice element are written as LO, which differs from
    // their dictionary VRs UI and DS, so the result shows which source was used.
    auto build = [](bool bExplicit, const char* szSliceVR)
    {
        Bytes b;
        b.bExplicit = bExplicit;
        b.El(0x0008, 0x0000, "UL", std::string("\x00\x00\x00\x00", 4));
        b.Header();
        b.SeqStart(0x0008, 0x1140).ItemStart();
        b.El(0x0008, 0x1155, "LO", "1.2.3.4 ");
        b.ItemEnd().SeqEnd();
        b.El(0x0009, 0x0010, "LO", "BENCH CT").El(0x0009, 0x1001, "SL", std::string("\x01\x00\x00\x00", 4));
        // Without a VR the element is written as implicit VR has it.
        b.U16(0x0018).U16(0x0050);
        if (szSliceVR != nullptr)
            b.Raw(szSliceVR).U16(4);
        else
            b.U32(4);
        b.Raw("1.0 ");
        return b;
    };
    struct Case
    {
        const char* name;
        Bytes bytes;
        // True sends the bytes through ReadFileChecker, whose result is not asserted; the tag
        // lookups below decide.
        bool bChecker;
        const char* szGroupLength;
        const char* szNested;
        // Null skips the check, as in the implicit case, where the stream gives the private
        // element no VR.
        const char* szPrivate;
        const char* szSlice;
    };
    const std::vector<Case> cases = {
        {"explicit", build(true, "LO"), false, "UL", "LO", "SL", "LO"},
        {"implicit", build(false, nullptr), false, "UL", "UI", nullptr, "DS"},
        {"checked, no VR", build(true, nullptr), true, "UL", "LO", "SL", "DS"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDicomHeader h;
        TempDir dir;
        const std::string path = dir / "vr.dcm";
        WriteBytes(path, c.bytes.b);
        if (c.bChecker)
            h.ReadFileChecker(CStringA(path.c_str()));
        else
            ASSERT_TRUE(Read(h, c.bytes.b));
        auto at = [&](unsigned short g, unsigned short e) { return h.GetTag(g, e); };
        // A missing tag yields "(none)", so the comparison fails with a readable text instead of
        // dereferencing null.
        auto vr = [&](CDicomTag* lpTag) { return lpTag != nullptr ? std::string(lpTag->GetVR()) : "(none)"; };
        EXPECT_EQ(vr(at(0x0008, 0x0000)), c.szGroupLength);
        CDicomTag* lpSequence = at(0x0008, 0x1140);
        ASSERT_NE(lpSequence, nullptr);
        ASSERT_EQ(lpSequence->GetSQTagCount(), 1u);
        EXPECT_EQ(vr(lpSequence->GetSQTag(0ul)->GetSQTag(0x0008, 0x1155)), c.szNested);
        if (c.szPrivate != nullptr)
        {
            EXPECT_EQ(vr(at(0x0009, 0x1001)), c.szPrivate);
        }
        EXPECT_EQ(vr(at(0x0018, 0x0050)), c.szSlice);
        // Shows that the length was found in the right place too. Taken as explicit, the bytes 04
        // 00 00 00 would be a two-byte VR and a length of 0; taken as implicit they are a length
        // of 4.
        EXPECT_EQ(at(0x0018, 0x0050) != nullptr ? at(0x0018, 0x0050)->GetDataSize() : 0u, 4u);
    }
}

TEST(CDicomHeaderParse, SequencesOfEveryShape)
{
    Bytes b;
    b.El(0x0008, 0x0016, "UI", std::string("1.2\0", 4)).El(0x0008, 0x0060, "CS", "OT");
    // Empty undefined sequence, then an undefined one with an undefined item.
    b.SeqStart(0x0008, 0x1110).SeqEnd();
    b.SeqStart(0x0008, 0x1140).ItemStart().El(0x0008, 0x1150, "UI", "1.2.3\0").ItemEnd().SeqEnd();
    // A UN of undefined length holds implicit VR little endian items.
    b.SeqStart(0x0009, 0x1010, "UN").ItemStart();
    // Written by hand because El would add a VR: bExplicit is still true for the stream around
    // this item.
    b.U16(0x0009).U16(0x1011).U32(4).Raw("ABCD");
    b.ItemEnd().SeqEnd();
    b.El(0x0010, 0x0010, "PN", "Doe^John").El(0x0010, 0x0020, "LO", "ID").El(0x0010, 0x0030, "DA", "20000101");
    CDicomHeader h;
    ASSERT_TRUE(Read(h, b.b));
    CDicomTag* lpEmpty = h.GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x1110));
    ASSERT_NE(lpEmpty, nullptr);
    // A sequence without items is still kept as an element, with a count of zero.
    EXPECT_EQ(lpEmpty->GetSQTagCount(), 0u);
    CDicomTag* lpUN = h.GetTag(static_cast<unsigned short>(0x0009), static_cast<unsigned short>(0x1010));
    ASSERT_NE(lpUN, nullptr);
    ASSERT_EQ(lpUN->GetSQTagCount(), 1u);
    ASSERT_EQ(lpUN->GetSQTag(0ul)->GetSQTagCount(), 1u);
    EXPECT_EQ(lpUN->GetSQTag(0ul)->GetSQTag(0ul)->GetDataSize(), 4u);

    // Written back, DCMTK reads every element, item and value the bytes held.
    TempDir dir;
    const std::string given = dir / "given.set";
    // The bytes go to disk without preamble or meta group, so dcmdump judges the very stream the
    // reader was given.
    WriteBytes(given, b.b);
    std::string path = dir / "seq.dcm";
    h.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
    ASSERT_TRUE(h.WriteFile(CStringA(path.c_str())));
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-E", "-q", path}), 0);
    const std::vector<std::string> expected = DcmdumpStructure(given);
    // Keeps the comparison below from passing on two empty listings. The twelve are seven
    // top-level elements, the item and UID of 0008,1140, the item and element of the UN sequence,
    // and the remaining patient element, with delimiters left out.
    ASSERT_EQ(expected.size(), 12u) << "dcmdump read the given bytes";
    EXPECT_EQ(DcmdumpStructure(path), expected);
}

// Elements of a defined-length item end inside it; a value ends inside the file. Each shape
// is given at the exact boundary (read) and one byte past it (refused).
TEST(CDicomHeaderParse, ItemAndElementOverrunsAreRefusedAtTheExactBoundary)
{
    enum Shape
    {
        PastItem,  // an element runs past its item's declared length
        PastFileIn // the last value, inside an item, runs past the end of the file
    };
    struct Case
    {
        const char* name;
        Shape shape;
        uint32_t nPast; // bytes past the boundary
    } cases[] = {{"item exact", PastItem, 0},
                 {"item overrun", PastItem, 1},
                 {"nested exact", PastFileIn, 0},
                 {"nested overrun", PastFileIn, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes b;
        b.El(0x0008, 0x0016, "UI", std::string("1.2\0", 4)).El(0x0008, 0x0020, "DA", "20000101");
        b.El(0x0008, 0x0030, "TM", "120000").El(0x0008, 0x0060, "CS", "OT");
        if (c.shape == PastItem)
        {
            // One element of 8 + 4 bytes in an item that declares 12 - nPast.
            b.SeqStart(0x0008, 0x1140).ItemStart(12 - c.nPast);
            // With nPast 1 the item declares 11 bytes and this element takes 12. The item has a
            // defined length, so no ItemEnd follows; the sequence is undefined and needs its
            // SeqEnd.
            b.El(0x0008, 0x1150, "UI", std::string("1.2\0", 4)).SeqEnd();
        }
        else
        {
            // Defined lengths throughout, the file ending with the value.
            b.U16(0x0008).U16(0x1140).Raw("SQ").U16(0).U32(20 + c.nPast).ItemStart(12 + c.nPast);
            // By hand, because El would write the true size. With nPast 1 the lengths agree with
            // each other (value 5, item 8 + 5 = 13, sequence 8 + 13 = 21), and only the file is
            // one byte short.
            b.U16(0x0008).U16(0x1150).Raw("UI").U16(static_cast<uint16_t>(4 + c.nPast)).Raw(std::string("1.2\0", 4));
        }
        CDicomHeader h;
        bool bRead = Read(h, b.b);
        CDicomTag* lpSequence = h.GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x1140));
        // Short-circuiting keeps GetSQTag from being called unless there is exactly one item. The
        // element itself is checked so that a read that succeeds but drops the content fails too.
        bool bElement = bRead && lpSequence != nullptr && lpSequence->GetSQTagCount() == 1 &&
                        lpSequence->GetSQTag(0ul)->GetSQTag(0x0008, 0x1150) != nullptr;
        EXPECT_EQ(bElement, c.nPast == 0);
        EXPECT_EQ(bRead, c.nPast == 0);
    }
}

TEST(CDicomHeaderParse, DeepNestingFailsWithoutCrashing)
{
    Bytes b;
    b.Header();
    // Each level is 12 bytes of sequence and 8 of item header, so 200 levels take only 4000 bytes:
    // a tiny file must not be able to exhaust the stack.
    for (int i = 0; i < 200; i++)
        b.SeqStart(0x0040, 0xA730).ItemStart();
    CDicomHeader h;
    EXPECT_FALSE(Read(h, b.b));
    EXPECT_EQ(h.GetTagCount(), 0u);
}

TEST(CDicomHeaderParse, NativeFramesStayInsideTheElement)
{
    // Three frames announced, a frame and a half held, bytes of the file behind: the frames
    // the element holds, the short one zero-filled; none the element does not hold.
    Bytes shortPixels;
    // A frame is 2 x 2 x 1 = 4 bytes, so 6 bytes make one whole frame and a half; the count is
    // rounded up to 2, not kept at the announced 3.
    shortPixels.Header(2, 2, "3").El(0x7FE0, 0x0010, "OB", "abcdef");
    // Eight bytes would more than cover the 6 missing from the three frames, so a reader running
    // past the element would return 'z' instead of failing.
    shortPixels.Raw(std::string(8, 'z'));
    CDicomHeader h;
    ASSERT_TRUE(Read(h, shortPixels.b));
    auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
        h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    ASSERT_NE(lpPixel, nullptr);
    ASSERT_EQ(lpPixel->GetFrameCount(), 2u);
    // The header's own count has to follow the frames held, or callers looping over it would ask
    // for a third frame.
    EXPECT_EQ(h.m_nFrameCount, 2u);
    EXPECT_EQ(memcmp(lpPixel->GetFrame(0), "abcd", 4), 0);
    EXPECT_EQ(memcmp(lpPixel->GetFrame(1), "ef\0\0", 4), 0);

    // A frame count that runs far past the source fails the read instead of allocating.
    Bytes huge;
    // One frame would be 3,600,000,000 bytes, and 99999 of them about 360 TB, against 4 bytes
    // held.
    huge.Header(60000, 60000, "99999").El(0x7FE0, 0x0010, "OB", "abcd");
    CDicomHeader g;
    EXPECT_FALSE(Read(g, huge.b));
}

// Large frame blocks freed by one file are taken again by the next file of the same frame size:
// whatever the last file left in them must not show through, from a file or from memory, with
// the element short of its frames (the rest zero-filled) or whole.
TEST(CDicomHeaderParse, ReusedFrameBlocksHoldOnlyTheNewFile)
{
    constexpr uint16_t kSide = 256; // 8-bit frames of 64 KiB, large enough to be kept
    constexpr size_t kFrame = size_t{kSide} * kSide;
    auto file = [&](unsigned char fill, size_t nHeld)
    {
        Bytes b;
        b.Header(kSide, kSide, "2").El(0x7FE0, 0x0010, "OB", std::string(nHeld, static_cast<char>(fill)));
        // Fills the stream up so that 2 * kFrame + 16 bytes follow the element's header whatever
        // nHeld is: an overread of a short element meets 'z' rather than the end of the data.
        b.Raw(std::string(2 * kFrame - nHeld + 16, 'z'));
        return b.b;
    };
    auto frames = [](CDicomHeader& h)
    {
        auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
            h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
        std::vector<unsigned char> all;
        // An empty result makes the callers' comparisons fail without touching a null pointer.
        if (lpPixel == nullptr)
            return all;
        for (unsigned long i = 0; i < lpPixel->GetFrameCount(); ++i)
            all.insert(all.end(), lpPixel->GetFrame(i), lpPixel->GetFrame(i) + lpPixel->GetFrameSize(i));
        return all;
    };
    TempDir dir;
    const std::string old = dir / "old.dcm";
    WriteBytes(old, file(0xAB, 2 * kFrame));
    // 65536 + 32768 = 98304 bytes, one whole frame and half of the second.
    const size_t nHalf = kFrame + kFrame / 2;
    for (size_t nHeld : {2 * kFrame, nHalf})
        for (bool bFromFile : {true, false})
        {
            const std::vector<unsigned char> bytes = file(0x11, nHeld);
            const std::string path = dir / "new.dcm";
            WriteBytes(path, bytes);
            std::vector<unsigned char> expected(nHeld, 0x11);
            // Behind the held 0x11 bytes only zeros may follow, up to 131072. An 0xAB there would
            // come from the previous file's block, a 'z' from bytes behind the element.
            expected.resize(2 * kFrame, 0);
            for (int nRound = 0; nRound < 3; ++nRound)
            {
                {
                    // The inner scope matters: previous must be destroyed before h reads, or its
                    // blocks would not be free to be taken again.
                    CDicomHeader previous; // its blocks are given back when it goes
                    ASSERT_TRUE(previous.ReadFile(CStringA(old.c_str()), true));
                    ASSERT_EQ(frames(previous).size(), 2 * kFrame);
                }
                CDicomHeader h;
                ASSERT_TRUE(bFromFile ? h.ReadFile(CStringA(path.c_str()), true) : Read(h, bytes));
                EXPECT_TRUE(frames(h) == expected) << nHeld << (bFromFile ? " from a file" : " from memory");
            }
        }
}

TEST(CDicomHeaderParse, EncapsulatedPixelDataAndPreview)
{
    Bytes b;
    b.Part10("1.2.840.10008.1.2.5");
    b.Header(2, 2, "2");
    // Items of 0, 4 and 2 bytes: an empty offset table and two fragments. Their lengths are
    // defined, so only the sequence itself is closed.
    b.SeqStart(0x7FE0, 0x0010, "OB").ItemStart(0).ItemStart(4).Raw("abcd").ItemStart(2).Raw("ef").SeqEnd();
    TempDir dir;
    std::string path = dir / "rle.dcm";
    WriteBytes(path, b.b);
    CDicomHeader h;
    ASSERT_TRUE(h.ReadFile(CStringA(path.c_str()), true));
    CDicomTag* lpPixel = h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    ASSERT_NE(lpPixel, nullptr);
    // The offset table counts as an item, so the fragments start at index 1.
    ASSERT_EQ(lpPixel->GetSQTagCount(), 3u);
    EXPECT_EQ(lpPixel->GetSQTag(0ul)->GetDataSize(), 0u);
    EXPECT_EQ(memcmp(lpPixel->GetSQTag(2ul)->GetData(), "ef", 2), 0);
    EXPECT_EQ(OurListing(h), DcmdumpListing(path));

    CDicomHeader preview;
    ASSERT_TRUE(preview.PreviewFile(CStringA(path.c_str()), false));
    EXPECT_TRUE(preview.IsPreview());
    lpPixel = preview.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    ASSERT_NE(lpPixel, nullptr);
    // The preview holds two of the three items the full read returned.
    EXPECT_EQ(lpPixel->GetSQTagCount(), 2u);

    // Written back in both VR modes, the fragments stay as they are.
    for (const char* syntax : {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2.5"})
    {
        std::string out = dir / (std::string(syntax) + ".dcm");
        ASSERT_TRUE(h.WriteFile(CStringA(out.c_str())));
        EXPECT_EQ(OurListing(h), DcmdumpListing(out)) << syntax;
    }
}

TEST(CDicomHeaderParse, CheckerKeepsWhatParsed)
{
    Bytes b;
    b.El(0x0008, 0x0008, "CS", std::string(80, 'I')).Header().El(0x0010, 0x0020, "LO", "ID123456");
    // Takes 5 of the 8 value bytes while the element still declares 8, so the file ends inside its
    // last value.
    b.b.erase(b.b.end() - 5, b.b.end());
    TempDir dir;
    std::string path = dir / "cut.dcm";
    WriteBytes(path, b.b);
    CDicomHeader h;
    // False does not mean empty here: the checker reports the damage but keeps the nine whole
    // elements and adds the rest as a tenth.
    EXPECT_FALSE(h.ReadFileChecker(CStringA(path.c_str())));
    ASSERT_GE(h.GetTagCount(), 10u);
    CDicomTag* lpRest = h.GetTag(h.GetTagCount() - 1);
    // Group 0xFFFF marks the unparsed rest, which sits behind the elements that were read.
    EXPECT_EQ(lpRest->GetGroup(), 0xFFFF);
    // The cut element: its 8 header bytes and the 3 value bytes left.
    EXPECT_EQ(lpRest->GetDataSize(), 11u);

    CDicomHeader plain;
    EXPECT_FALSE(plain.ReadFile(CStringA(path.c_str()), true));
    // The ordinary read of the same file keeps nothing, which is what sets it apart from the
    // checker.
    EXPECT_EQ(plain.GetTagCount(), 0u);
}

TEST(CDicomHeaderParse, HeaderReadAndImageTest)
{
    Bytes b;
    b.Part10("1.2.840.10008.1.2.1");
    for (uint16_t e : {0x0012, 0x0013, 0x0020, 0x0030, 0x0050, 0x0070})
        b.El(0x0008, e, "SH", "12345678");
    b.Header(2, 2).El(0x0028, 0x1050, "DS", "40").El(0x7FE0, 0x0010, "OB", "abcd");
    TempDir dir;
    std::string path = dir / "img.dcm";
    WriteBytes(path, b.b);
    CDicomHeader h;
    ASSERT_TRUE(h.ReadHeader(CStringA(path.c_str()), true));
    EXPECT_EQ(h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)), nullptr);
    // The data set has no Number of Frames element, and the pixel data was not loaded; the count
    // still has to come out as one.
    EXPECT_EQ(h.m_nFrameCount, 1u);
    EXPECT_EQ(h.GetFileType(), CDicomHeader::FileTypeDicom);
    EXPECT_TRUE(h.IsDicomImage(CStringA(path.c_str())));
    EXPECT_FALSE(h.IsDicomImage(CStringA("DICOMDIR")));
}

TEST(CDicomHeaderParse, TemplateRoundTrip)
{
    Bytes b;
    b.Part10("1.2.840.10008.1.2.1");
    b.Header().El(0x7FE0, 0x0010, "OB", "abcd");
    CDicomHeader h;
    ASSERT_TRUE(Read(h, b.b));
    TempDir dir;
    std::string path = dir / "t.mdt";
    ASSERT_TRUE(h.WriteTemplate(CStringA(path.c_str()), false));
    CDicomHeader t;
    ASSERT_TRUE(t.ReadTemplate(CStringA(path.c_str())));
    EXPECT_EQ(t.GetFileType(), CDicomHeader::FileTypeTemplate);
    // A template carries neither pixel data nor the meta group's transfer syntax, though the
    // source had both; the patient name shows that the ordinary elements do survive.
    EXPECT_EQ(t.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)), nullptr);
    EXPECT_EQ(t.GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0010)), nullptr);
    EXPECT_STREQ(t.GetPatientName(), "Doe^John");
}

TEST(CDicomHeaderParse, AFailedReadSaysWhyAndWhere)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* reason; // part of the reason; null for a read that succeeds
        // Signed int, so that -1 lies outside the 16-bit range of real group and element numbers.
        int group, element; // -1 when the reason names no element
    };
    Bytes overrun;
    overrun.El(0x0008, 0x0016, "UI", std::string("1.2\0", 4)).El(0x0008, 0x0020, "DA", "20000101");
    overrun.El(0x0008, 0x0030, "TM", "120000").El(0x0008, 0x0060, "CS", "OT");
    // The element takes 12 bytes and the item declares 11. The failure is expected to name the
    // enclosing sequence 0008,1140, not the element 0008,1150 that overruns.
    overrun.SeqStart(0x0008, 0x1140).ItemStart(11).El(0x0008, 0x1150, "UI", std::string("1.2\0", 4)).SeqEnd();
    Bytes cut;
    // Declares 200 bytes and supplies 5.
    cut.Header().U16(0x0010).U16(0x0020).Raw("LO").U16(200).Raw("12345");
    Bytes deep;
    deep.Header();
    for (int i = 0; i < 200; i++)
        deep.SeqStart(0x0040, 0xA730).ItemStart();
    Bytes few;
    // Both elements are well formed, so there is no single one to blame and the failure carries no
    // tag.
    few.El(0x0008, 0x0016, "UI", std::string("1.2\0", 4)).El(0x0008, 0x0060, "CS", "OT");
    Bytes good;
    good.Header();
    const Case cases[] = {
        {"item overrun", overrun.b, "past the end of its item", 0x0008, 0x1140},
        {"value past the end", cut.b, "past the end of the data", 0x0010, 0x0020},
        {"nesting", deep.b, "nested too deep", 0x0040, 0xA730},
        {"too few elements", few.b, "too few elements", -1, -1},
        {"good", good.b, nullptr, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDicomHeader h;
        const bool bRead = Read(h, c.bytes);
        const CDicomHeader::ReadFailure& failure = h.GetLastFailure();
        EXPECT_EQ(bRead, c.reason == nullptr);
        if (c.reason == nullptr)
        {
            EXPECT_FALSE(failure.IsSet());
            continue;
        }
        EXPECT_NE(failure.what.find(c.reason), std::string::npos) << failure.Describe();
        EXPECT_EQ(failure.hasElement, c.group >= 0) << failure.Describe();
        if (c.group >= 0)
        {
            EXPECT_EQ(failure.group, c.group);
            EXPECT_EQ(failure.element, c.element);
            // In each case that names an element, others come before it, so an offset of zero
            // would mean the position was not recorded.
            EXPECT_GT(failure.offset, 0u);
        }
    }

    // A path that cannot be opened says so; the next good read forgets it.
    CDicomHeader h;
    EXPECT_FALSE(h.ReadFile(CStringA("/nonexistent/folder/file.dcm"), true));
    EXPECT_NE(h.GetLastFailure().Describe().find("cannot be opened"), std::string::npos);
    // The same header object is used again on purpose: a successful read has to clear the failure
    // left by the one before.
    EXPECT_TRUE(Read(h, good.b));
    EXPECT_FALSE(h.GetLastFailure().IsSet());
}
