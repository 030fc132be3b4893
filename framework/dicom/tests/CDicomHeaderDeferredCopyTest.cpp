// A deferred header copy must hold, once materialised, exactly what the eager copy holds: the
// same elements in the same order with the same VRs, lengths, offsets, values, nesting and
// parents, the same bytes written, and before that already the same names, flags and pixel
// module. dcmdump judges the data sets the fixtures are made from.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/CUSRegion.h"

#include "../../../bench/BenchDataSet.h"
#include "CDicomHeaderTestTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace dicomtest;

namespace
{

// Every member of an element a copy takes over, and its nested elements in turn.
void ExpectSameElement(CDicomTag* lpEager, CDicomTag* lpDeferred, CDicomTag* lpEagerHolder, CDicomTag* lpDeferredHolder,
                       const std::string& where)
{
    // A fatal check returns from this call alone: the caller goes on to the next element. It has
    // to come first, since everything below dereferences both pointers.
    ASSERT_NE(lpEager, nullptr) << where;
    ASSERT_NE(lpDeferred, nullptr) << where;
    // Two 16-bit numbers in hex, as in (0008,1032), take 11 characters and a terminator, so 16
    // bytes are enough.
    char tag[16];
    snprintf(tag, sizeof(tag), "(%04x,%04x)", lpEager->GetGroup(), lpEager->GetElement());
    // The path grows with the nesting, so a failure names its place:
    // (0008,1032)[0](fffe,e000)[1](0040,a170) is the second element in the first item of the
    // top-level sequence (0008,1032).
    const std::string at = where + tag;
    // Compares the class of the objects, not of the pointers: a CDicomTag7FE0 that came back as a
    // plain CDicomTag would otherwise pass if its fields agreed.
    EXPECT_EQ(typeid(*lpDeferred), typeid(*lpEager)) << at;
    EXPECT_EQ(lpDeferred->GetGroup(), lpEager->GetGroup()) << at;
    EXPECT_EQ(lpDeferred->GetElement(), lpEager->GetElement()) << at;
    EXPECT_STREQ(lpDeferred->GetVR(), lpEager->GetVR()) << at;
    EXPECT_EQ(lpDeferred->IsSequence(), lpEager->IsSequence()) << at;
    EXPECT_STREQ(lpDeferred->GetUIDName(), lpEager->GetUIDName()) << at;
    EXPECT_STREQ(lpDeferred->GetDescription(), lpEager->GetDescription()) << at;
    EXPECT_EQ(lpDeferred->GetShortSize(), lpEager->GetShortSize()) << at;
    EXPECT_EQ(lpDeferred->GetLongSize(), lpEager->GetLongSize()) << at;
    EXPECT_EQ(lpDeferred->GetOffset(), lpEager->GetOffset()) << at;
    // Whether there is a value is compared on its own. The bytes are compared only if both sides
    // hold a value of the same size, as memcmp reads the eager size from both buffers.
    EXPECT_EQ(lpDeferred->GetData() == nullptr, lpEager->GetData() == nullptr) << at;
    if (lpDeferred->GetData() != nullptr && lpEager->GetData() != nullptr &&
        lpDeferred->GetDataSize() == lpEager->GetDataSize())
    {
        EXPECT_EQ(std::memcmp(lpDeferred->GetData(), lpEager->GetData(), lpEager->GetDataSize()), 0) << at;
    }
    // A nested element's parent is its holder in its own copy.
    EXPECT_EQ(lpEager->GetParentTag(), lpEagerHolder) << at;
    // The two holders differ, so a parent pointer that leads into the other copy, or into the
    // source, fails here. Elements at the top level are called with null holders and must have no
    // parent.
    EXPECT_EQ(lpDeferred->GetParentTag(), lpDeferredHolder) << at;
    // Fatal, because the loop uses the eager count to index both elements. The recursion ends at
    // elements with a count of 0.
    ASSERT_EQ(lpDeferred->GetSQTagCount(), lpEager->GetSQTagCount()) << at;
    for (unsigned long i = 0; i < lpEager->GetSQTagCount(); i++)
        ExpectSameElement(lpEager->GetSQTag(i), lpDeferred->GetSQTag(i), lpEager, lpDeferred,
                          at + "[" + std::to_string(i) + "]");
}

void ExpectSameElements(CDicomHeader& eager, CDicomHeader& deferred)
{
    // A deferred copy that is still packed has a count of 0 and would stop here, so callers
    // materialise it first.
    ASSERT_EQ(deferred.GetTagCount(), eager.GetTagCount());
    for (unsigned long i = 0; i < eager.GetTagCount(); i++)
        ExpectSameElement(eager.GetTag(i), deferred.GetTag(i), nullptr, nullptr, "");
}

// Turns a palette into a vector so that sizes and bytes are compared, not the addresses of two
// separate buffers. A null palette becomes an empty vector, and its size is then not used.
std::vector<unsigned char> Palette(const unsigned char* p, uint32_t n)
{
    return p != nullptr ? std::vector<unsigned char>(p, p + n) : std::vector<unsigned char>();
}

// What a copy sets besides its elements: the names, the encoding and the pixel module.
void ExpectSamePlainFields(CDicomHeader& eager, CDicomHeader& deferred)
{
    // Called both before and after Materialise(). In the first call a packed copy has no elements
    // yet, so all that is compared here must have been set by the copy itself and not be read from
    // its elements. A field that is filled only by materialising does not belong in this list.
    EXPECT_STREQ(deferred.GetFileName(), eager.GetFileName());
    EXPECT_STREQ(deferred.GetFilePath(), eager.GetFilePath());
    EXPECT_STREQ(deferred.GetPathFileName(), eager.GetPathFileName());
    EXPECT_EQ(deferred.GetHasPreable(), eager.GetHasPreable());
    EXPECT_EQ(deferred.IsImplicitVR(), eager.IsImplicitVR());
    EXPECT_EQ(deferred.IsBigEndian(), eager.IsBigEndian());
    EXPECT_EQ(deferred.HasGroupLength(), eager.HasGroupLength());
    EXPECT_EQ(deferred.m_bIsStartedAsNEMA, eager.m_bIsStartedAsNEMA);
    EXPECT_EQ(deferred.m_nUnparsedDataSize, eager.m_nUnparsedDataSize);
    EXPECT_EQ(deferred.m_vOrgPixelSpacingX, eager.m_vOrgPixelSpacingX);
    EXPECT_EQ(deferred.m_vOrgPixelSpacingY, eager.m_vOrgPixelSpacingY);
    EXPECT_EQ(deferred.m_vOrgSliceThickness, eager.m_vOrgSliceThickness);
    EXPECT_EQ(deferred.GetJPEG2000Codec(), eager.GetJPEG2000Codec());
    EXPECT_EQ(deferred.m_nFrameCount, eager.m_nFrameCount);
    EXPECT_EQ(deferred.m_nImageNumber, eager.m_nImageNumber);
    EXPECT_EQ(deferred.m_nRows, eager.m_nRows);
    EXPECT_EQ(deferred.m_nColumns, eager.m_nColumns);
    // Exact equality with no tolerance, here and for the ratios and the rescale values: a copy
    // takes numbers over and has no reason to round them.
    EXPECT_EQ(deferred.m_dFrameTime, eager.m_dFrameTime);
    EXPECT_EQ(deferred.m_nBitsAllocated, eager.m_nBitsAllocated);
    EXPECT_EQ(deferred.m_nBitsStored, eager.m_nBitsStored);
    EXPECT_EQ(deferred.m_nHighBit, eager.m_nHighBit);
    EXPECT_EQ(deferred.m_nSamplesPerPixel, eager.m_nSamplesPerPixel);
    EXPECT_EQ(deferred.m_dNRPixelRatio, eager.m_dNRPixelRatio);
    EXPECT_EQ(deferred.m_dAspectRatio, eager.m_dAspectRatio);
    EXPECT_STREQ(deferred.m_szCompression, eager.m_szCompression);
    EXPECT_EQ(deferred.m_nPlanarConfiguration, eager.m_nPlanarConfiguration);
    EXPECT_EQ(deferred.m_nPixelRepresentation, eager.m_nPixelRepresentation);
    EXPECT_EQ(deferred.m_nRedPaletteSize, eager.m_nRedPaletteSize);
    EXPECT_EQ(deferred.m_nGreenPaletteBitCount, eager.m_nGreenPaletteBitCount);
    EXPECT_EQ(Palette(deferred.m_pRedPalette, deferred.m_nRedPaletteBufferSize),
              Palette(eager.m_pRedPalette, eager.m_nRedPaletteBufferSize));
    EXPECT_EQ(Palette(deferred.m_pGreenPalette, deferred.m_nGreenPaletteBufferSize),
              Palette(eager.m_pGreenPalette, eager.m_nGreenPaletteBufferSize));
    EXPECT_EQ(Palette(deferred.m_pBluePalette, deferred.m_nBluePaletteBufferSize),
              Palette(eager.m_pBluePalette, eager.m_nBluePaletteBufferSize));
    // Fatal, since the loop indexes both vectors by the eager size. The pixel module case supplies
    // two windows, centre 40 with width 400 and centre 400 with width 1500, so their order counts
    // too.
    ASSERT_EQ(deferred.m_vDataWindow.size(), eager.m_vDataWindow.size());
    for (size_t i = 0; i < eager.m_vDataWindow.size(); i++)
    {
        EXPECT_EQ(deferred.m_vDataWindow[i].bExist, eager.m_vDataWindow[i].bExist);
        EXPECT_EQ(deferred.m_vDataWindow[i].nWindowCenter, eager.m_vDataWindow[i].nWindowCenter);
        EXPECT_EQ(deferred.m_vDataWindow[i].nWindowWidth, eager.m_vDataWindow[i].nWindowWidth);
    }
    ASSERT_EQ(deferred.m_vDataRescale.size(), eager.m_vDataRescale.size());
    for (size_t i = 0; i < eager.m_vDataRescale.size(); i++)
    {
        EXPECT_EQ(deferred.m_vDataRescale[i].dIntercept, eager.m_vDataRescale[i].dIntercept);
        EXPECT_EQ(deferred.m_vDataRescale[i].dSlope, eager.m_vDataRescale[i].dSlope);
    }
}

// The ultrasound regions are made with the elements, from the copy's own items.
void ExpectSameRegions(CDicomHeader& eager, CDicomHeader& deferred)
{
    CUSRegions* pEager = eager.GetUSRegions();
    CUSRegions* pDeferred = deferred.GetUSRegions();
    // Headers without regions pass with 0 on both sides, and the loop, which insists on the
    // sequence (0018,6011), is not entered.
    ASSERT_EQ(pDeferred->GetUSRegionCount(), pEager->GetUSRegionCount());
    for (unsigned long i = 0; i < pEager->GetUSRegionCount(); i++)
    {
        CUSRegion* lpRegion = pDeferred->GetUSRegion(i);
        EXPECT_TRUE(*lpRegion == *pEager->GetUSRegion(i)) << "region " << i;
        CDicomTag* lpSequence = deferred.GetTag(0x0018, 0x6011);
        ASSERT_NE(lpSequence, nullptr);
        // Equal values are not enough: region i must point at item i of the deferred copy's own
        // sequence. A pointer to an item of the source would dangle once the source is freed.
        EXPECT_EQ(lpRegion->GetTag(), lpSequence->GetSQTag(i)) << "region " << i;
    }
}

std::vector<unsigned char> WrittenBytes(CDicomHeader& header, const std::string& path)
{
    // A function that returns a value cannot use the fatal ASSERT macros, so a failed write is
    // recorded and the file is read all the same. Callers therefore check that the bytes they
    // compare against are not empty.
    EXPECT_TRUE(header.WriteFile(CStringA(path.c_str())));
    return ReadBytes(path);
}

// Every value byte of the data set's elements, nested ones included, overwritten where it is
// held.
void OverwriteValues(CDicomHeader& header)
{
    // Held in a named std::function because the lambda calls itself, which it does through the
    // captured reference.
    std::function<void(CDicomTag*)> overwrite = [&](CDicomTag* tag)
    {
        // Pixel data keeps its frames apart from its value.
        if (typeid(*tag) == typeid(CDicomTag) && tag->GetData() != nullptr && tag->GetDataSize() != 0xFFFFFFFF)
            std::memset(tag->GetData(), 'X', tag->GetDataSize());
        // Nested elements are visited whatever the class or length of their holder. A sequence of
        // undefined length, with 0xFFFFFFFF as its size, has no value of that size to fill, but
        // the values in its items are still overwritten.
        for (unsigned long i = 0; i < tag->GetSQTagCount(); i++)
            overwrite(tag->GetSQTag(i));
    };
    for (unsigned long i = 0; i < header.GetTagCount(); i++)
        overwrite(header.GetTag(i));
}

std::vector<unsigned char> Bytes(size_t n, unsigned char first)
{
    // Neighbouring bytes differ by 3, so a value shifted by one byte or cut short does not compare
    // equal: Bytes(7, 'A') gives ADGJMPS. The cast wraps at 256, and a length of 0 gives an empty
    // vector.
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = static_cast<unsigned char>(first + 3 * i);
    return bytes;
}

// Appends an element holding the given bytes with the lengths as given (odd ones too).
void AddRaw(CDicomHeader& h, unsigned short g, unsigned short e, const char* vr, const std::vector<unsigned char>& v)
{
    // The element lives on the stack and is gone on return, so this relies on AddTag() not keeping
    // the pointer.
    CDicomTag tag(g, e);
    tag.SetVR(vr);
    // The length passes through an unsigned short while memcpy takes the full size, so v must not
    // exceed 65535 bytes; the longest here has 45. An empty v may yield a null pointer, which
    // skips the copying.
    unsigned char* p = tag.AllocateData(static_cast<unsigned short>(v.size()), 0);
    if (p != nullptr)
        std::memcpy(p, v.data(), v.size());
    ASSERT_TRUE(h.AddTag(&tag));
}

// A header of the table: a dump for dump2dcm (with dcmconv's options), or a header made in
// code; whether its elements can be packed.
struct HeaderCase
{
    // Shown by SCOPED_TRACE with each failure, which is how a failing case is told from the others
    // in the loops.
    const char* name;
    // Left empty when build is set, because Source() then neither makes nor reads a file.
    std::string dump;
    std::vector<std::string> convert;
    // Takes precedence over dump. It also tells the tests to leave out the dcmdump comparisons, as
    // dcmdump refuses some of what is made in code.
    std::function<void(CDicomHeader&)> build;
    // True: the copy is deferred and reports no elements until it is materialised. False: its
    // elements are there from the start, and Materialise() must still succeed.
    bool packed;
};

// The start of every dump below. It ends in a newline, as must each piece put after it, because
// the dump format has one element to a line.
const char* kPatient = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n"
                       "(0008,0018) UI [1.2.826.0.1.3680043.2.1125.9.1]\n"
                       "(0010,0010) PN [Deferred^Copy]\n"
                       "(0010,0020) LO [DEF001]\n";

// A 2 x 2 image of 8-bit pixels, whose Pixel Data the copies leave out.
const char* kSmallImage = "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n(0028,0011) US 2\n"
                          "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
                          "(7fe0,0010) OB 01\\02\\03\\04\n";

// Covers what a packed form can get wrong in nesting: a sequence inside an item of another
// sequence, an item without elements, a sequence without items, and an element that follows them
// at the top level. Short and long values stand side by side in the innermost item.
std::string NestedDump()
{
    return std::string(kPatient) +
           "(0008,1032) SQ (Sequence with undefined length #=2)\n"
           "  (fffe,e000) na (Item with undefined length #=2)\n"
           "    (0008,0100) SH [CODE1]\n"
           "    (0040,a170) SQ (Sequence with undefined length #=1)\n"
           "      (fffe,e000) na (Item with undefined length #=2)\n"
           "        (0008,0100) SH [INNER]\n"
           "        (0008,0104) LO [A meaning long enough to be held apart from the element]\n"
           "      (fffe,e00d) na (ItemDelimitationItem)\n"
           "    (fffe,e0dd) na (SequenceDelimitationItem)\n"
           "  (fffe,e00d) na (ItemDelimitationItem)\n"
           "  (fffe,e000) na (Item with undefined length #=0)\n"
           "  (fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n"
           "(0008,1140) SQ (Sequence with undefined length #=0)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n"
           "(0020,000d) UI [1.2.3.4]\n" +
           kSmallImage;
}

// The private creator (0009,0010) reserves the elements (0009,1001) to (0009,1004), and the nested
// item makes its own reservation. Written with implicit VR, the file carries no VRs for these
// elements; written as big endian, each of the three US values has its bytes swapped, so that 7 is
// stored as 00 07.
std::string PrivateDump()
{
    return std::string(kPatient) +
           "(0009,0010) LO [DEFERRED TEST]\n"
           "(0009,1001) LO [private text]\n"
           "(0009,1002) US 7\\8\\9\n"
           "(0009,1003) OB 01\\02\\03\\04\\05\n"
           "(0009,1004) SQ (Sequence with undefined length #=1)\n"
           "  (fffe,e000) na (Item with undefined length #=1)\n"
           "    (0009,0010) LO [DEFERRED TEST]\n"
           "  (fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n" +
           kSmallImage;
}

std::string UltrasoundDump()
{
    std::string region = "  (fffe,e000) na (Item with undefined length #=13)\n"
                         "    (0018,6012) US 1\n"
                         "    (0018,6014) US 1\n"
                         "    (0018,6016) UL 2\n"
                         "    (0018,6018) UL {X0}\n"
                         "    (0018,601a) UL 10\n"
                         "    (0018,601c) UL {X1}\n"
                         "    (0018,601e) UL 200\n"
                         "    (0018,6020) SL 0\n"
                         "    (0018,6022) SL 0\n"
                         "    (0018,6024) US 3\n"
                         "    (0018,6026) US 3\n"
                         "    (0018,602c) FD 0.05\n"
                         "    (0018,602e) FD 0.05\n"
                         "  (fffe,e00d) na (ItemDelimitationItem)\n";
    auto with = [&](const char* x0, const char* x1)
    {
        // Works on a copy, so the template keeps its placeholders for the next call. The 4 is the
        // length of {X0} and of {X1}.
        std::string text = region;
        text.replace(text.find("{X0}"), 4, x0);
        text.replace(text.find("{X1}"), 4, x1);
        return text;
    };
    // Two regions side by side, columns 0 to 99 and 100 to 199, both from row 10 to row 200. They
    // differ only in their columns, so regions in the wrong order are noticed.
    return std::string(kPatient) +
           "(0008,0060) CS [US]\n"
           "(0018,6011) SQ (Sequence with undefined length #=2)\n" +
           with("0", "99") + with("100", "199") +
           "(fffe,e0dd) na (SequenceDelimitationItem)\n"
           "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 256\n(0028,0011) US 256\n"
           "(0028,0034) IS [4\\3]\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
}

std::string PaletteDump()
{
    std::string red, green, blue;
    // Red rises from 0 to 61440, green falls from 65535 to 4095, and blue alternates between 0 and
    // 65535. At i = 1 they are 4096, 61439 and 65535: no two tables are alike, so a mix-up of
    // channels shows. The first entry gets no separator.
    for (int i = 0; i < 16; i++)
    {
        red += (i ? "\\" : "") + std::to_string(i * 4096);
        green += (i ? "\\" : "") + std::to_string(65535 - i * 4096);
        blue += (i ? "\\" : "") + std::to_string(i % 2 ? 65535 : 0);
    }
    // The descriptors 16\0\16 announce 16 entries of 16 bits, the first for pixel value 0. They
    // must agree with the 16 values built in the loop, which makes 32 bytes a table.
    return std::string(kPatient) +
           "(0008,0060) CS [OT]\n"
           "(0028,0002) US 1\n(0028,0004) CS [PALETTE COLOR]\n(0028,0010) US 4\n(0028,0011) US 4\n"
           "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
           "(0028,1101) US 16\\0\\16\n(0028,1102) US 16\\0\\16\n(0028,1103) US 16\\0\\16\n"
           "(0028,1201) OW " +
           red + "\n(0028,1202) OW " + green + "\n(0028,1203) OW " + blue + "\n";
}

std::string PixelModuleDump()
{
    // Values that come in pairs are chosen unequal, such as 8 rows by 6 columns and a spacing of
    // 0.5\0.25, so that two exchanged fields do not pass. The pixels are signed, 12 bits stored in
    // 16, and the smallest value is negative.
    return std::string(kPatient) +
           "(0002,0010) UI [1.2.840.10008.1.2.1]\n"
           "(0008,0060) CS [CT]\n"
           "(0010,0030) DA []\n"
           "(0018,0050) DS [1.25]\n"
           "(0020,0013) IS [42]\n"
           "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 8\n(0028,0011) US 6\n"
           "(0028,0030) DS [0.5\\0.25]\n"
           "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 1\n"
           "(0028,0106) SS -20\n(0028,0107) SS 4000\n"
           "(0028,1050) DS [40\\400]\n(0028,1051) DS [400\\1500]\n"
           "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n";
}

// Values of odd length, an empty one, a VR unknown here, a described element with a UID name,
// and an element the pixel module walk gives a new VR (US on signed pixels).
void BuildOddElements(CDicomHeader& h)
{
    AddRaw(h, 0x0008, 0x0016, "UI", Bytes(25, '1'));
    AddRaw(h, 0x0010, 0x0010, "PN", Bytes(7, 'A'));
    AddRaw(h, 0x0010, 0x1010, "AS", {});
    AddRaw(h, 0x0011, 0x1001, "QQ", Bytes(3, 'q'));
    AddRaw(h, 0x0019, 0x1001, "UN", Bytes(45, 0));
    CDicomTag uid(0x0008, 0x0018);
    const char* szUID = "1.2.840.10008.1.2.4.50";
    // strlen() leaves out the terminator, so the value is the 22 characters of the UID and no
    // padding.
    ASSERT_TRUE(uid.Create(0x0008, 0x0018, CStringA("UI"), 1234, static_cast<unsigned short>(std::strlen(szUID)), 0,
                           reinterpret_cast<const unsigned char*>(szUID)));
    uid.SetDescription(CStringA("Described here"));
    ASSERT_TRUE(h.AddTag(&uid));
    const uint16_t nSigned = 1;
    AddRaw(h, 0x0028, 0x0103, "US", {static_cast<unsigned char>(nSigned), 0});
    // The bytes EC FF are 0xFFEC in little endian order: -20 as SS, but 65516 once the same bytes
    // are read as US.
    AddRaw(h, 0x0028, 0x0106, "SS", {0xEC, 0xFF});
    // Retyped behind the data set's back: the copy's walk gives it the VR the pixels ask for.
    h.GetTag(0x0028, 0x0106)->SetVR("US");
    // A sequence of defined length holding an item of defined length.
    CDicomTag sequence(0x0040, 0x0275);
    sequence.SetVR("SQ");
    // Both nested elements come from new and are not deleted here: InsertTag() hands them to their
    // holder, while the sequence itself stays on the stack.
    auto* item = new CDicomTag(0xFFFE, 0xE000);
    item->InsertTag(new CDicomTag(0x0040, 0x0009, "SPS1"));
    // The one element takes 12 bytes: 4 for the tag, 4 for the VR and length, and 4 for the value
    // SPS1. Change this number together with the value.
    item->SetLongSize(12);
    sequence.InsertTag(item);
    // The item's 12 bytes and the 8 bytes of its own tag and length make 20.
    sequence.SetLongSize(20);
    ASSERT_TRUE(h.AddTag(&sequence));
}

// An icon image inside an item holds pixel data of its own class: the copy is made at once.
void BuildIconPixels(CDicomHeader& h)
{
    AddRaw(h, 0x0008, 0x0016, "UI", Bytes(26, '1'));
    CDicomTag sequence(0x0088, 0x0200);
    sequence.SetVR("SQ");
    auto* item = new CDicomTag(0xFFFE, 0xE000);
    auto* pixels = new CDicomTag7FE0(0x7FE0, 0x0010);
    // The eager copy's check for a missing (7FE0,0010) looks at the top level, so this nested one
    // does not conflict with it.
    pixels->SetVR("OB");
    item->InsertTag(pixels);
    sequence.InsertTag(item);
    ASSERT_TRUE(h.AddTag(&sequence));
}

// Keep a packed case in first place: the thread test takes front() and requires its copy to be
// deferred. A new case is picked up by the other two tests without further changes.
std::vector<HeaderCase> Cases()
{
    return {
        {"bench CT header", bench::CtHeaderDump(), {"+te"}, nullptr, true},
        {"nested sequences", NestedDump(), {"+te"}, nullptr, true},
        {"nested sequences of defined length", NestedDump(), {"+te", "+e"}, nullptr, true},
        {"private elements, implicit VR", PrivateDump(), {"+ti"}, nullptr, true},
        {"private elements, big endian", PrivateDump(), {"+tb"}, nullptr, true},
        {"ultrasound regions", UltrasoundDump(), {"+te"}, nullptr, true},
        {"palette colour", PaletteDump(), {"+te"}, nullptr, true},
        {"pixel module, windows and an empty value", PixelModuleDump(), {"+te"}, nullptr, true},
        {"odd lengths, unknown VR, descriptions", "", {}, BuildOddElements, true},
        {"pixel data inside an item", "", {}, BuildIconPixels, false},
    };
}

class DeferredCopy : public ::testing::Test
{
protected:
    // Google Test makes a new fixture object for each test, so tests do not share files. Within
    // one test the cases use the same file names and overwrite those of the case before.
    TempDir dir;

    // The source of a case: read from the fixture, or made in code.
    std::unique_ptr<CDicomHeader> Source(const HeaderCase& c)
    {
        auto source = std::make_unique<CDicomHeader>();
        if (c.build)
        {
            c.build(*source);
            return source;
        }
        const std::string path = dir / "source.dcm";
        // Null tells the caller that no fixture could be made; the callers stop on it with a fatal
        // check.
        if (!MakeFixture(dir, c.dump, c.convert, path))
            return nullptr;
        EXPECT_TRUE(source->ReadFile(CStringA(path.c_str()), false)) << source->GetLastFailure().Describe();
        return source;
    }
};

TEST_F(DeferredCopy, MaterialisedCopyEqualsTheEagerCopy)
{
    for (const HeaderCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CDicomHeader> source = Source(c);
        ASSERT_NE(source, nullptr);
        // The source as written before it is copied (dcmdump lists what is made from a fixture;
        // the data sets made in code hold what it refuses, such as odd lengths).
        const std::vector<unsigned char> sourceBytes = WrittenBytes(*source, dir / "source-before.dcm");
        const std::vector<std::string> sourceListing = DcmdumpListing(dir / "source-before.dcm", false);
        ASSERT_FALSE(sourceBytes.empty());
        ASSERT_TRUE(c.build || !sourceListing.empty());
        std::unique_ptr<CDicomHeader> eager(CDicomHeader::CopyWithoutPixelData(source.get()));
        std::unique_ptr<CDicomHeader> deferred(CDicomHeader::DeferredCopyWithoutPixelData(source.get()));
        ASSERT_NE(deferred, nullptr);
        // Both checks must come before Materialise(), after which the packed and the unpacked
        // cases look alike.
        EXPECT_EQ(deferred->IsDeferred(), c.packed);
        EXPECT_EQ(deferred->GetTagCount() == 0, c.packed);
        ExpectSamePlainFields(*eager, *deferred);

        ASSERT_TRUE(deferred->Materialise());
        EXPECT_FALSE(deferred->IsDeferred());
        // Several sources do have Pixel Data, and neither copy may: the eager copy is checked
        // here, the deferred one by the comparison that follows.
        EXPECT_EQ(eager->GetTag(0x7FE0, 0x0010), nullptr);
        ExpectSameElements(*eager, *deferred);
        ExpectSamePlainFields(*eager, *deferred);
        ExpectSameRegions(*eager, *deferred);

        // A second call changes nothing.
        CDicomTag* lpFirst = deferred->GetTagCount() > 0 ? deferred->GetTag(0ul) : nullptr;
        ASSERT_TRUE(deferred->Materialise());
        EXPECT_EQ(deferred->GetTagCount(), eager->GetTagCount());
        // The address shows that the elements were kept. Had the second call built them anew, the
        // count alone would still agree.
        EXPECT_EQ(deferred->GetTagCount() > 0 ? deferred->GetTag(0ul) : nullptr, lpFirst);

        const std::vector<unsigned char> eagerBytes = WrittenBytes(*eager, dir / "eager.dcm");
        const std::vector<unsigned char> deferredBytes = WrittenBytes(*deferred, dir / "deferred.dcm");
        // Two failed writes could give two empty vectors, which would compare equal in the next
        // check.
        EXPECT_FALSE(eagerBytes.empty());
        EXPECT_EQ(deferredBytes, eagerBytes);
        if (!c.build)
        {
            EXPECT_EQ(DcmdumpListing(dir / "deferred.dcm"), DcmdumpListing(dir / "eager.dcm"));
        }

        // The source is read, never changed: every value of both copies overwritten where the
        // copy holds it, and then the copies freed, it is written as before, and dcmdump lists
        // it so.
        OverwriteValues(*deferred);
        // Has to come after both copies were compared and written, because it ruins their values.
        // A value shared with the source would now show up as a changed byte in the file written
        // from it.
        OverwriteValues(*eager);
        EXPECT_EQ(WrittenBytes(*source, dir / "source-edited.dcm"), sourceBytes);
        deferred.reset();
        eager.reset();
        EXPECT_EQ(WrittenBytes(*source, dir / "source-after.dcm"), sourceBytes);
        if (!c.build)
        {
            EXPECT_EQ(DcmdumpListing(dir / "source-after.dcm", false), sourceListing);
        }
    }
}

// A copy freed before anyone reads it gives back its block (the sanitizer build sees a leak),
// also when its source went first.
TEST_F(DeferredCopy, UnreadCopyIsFreedWithItsBlock)
{
    for (const HeaderCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CDicomHeader> source = Source(c);
        ASSERT_NE(source, nullptr);
        // Made while the source still exists, as the standard for the copy that outlives it.
        std::unique_ptr<CDicomHeader> eager(CDicomHeader::CopyWithoutPixelData(source.get()));
        std::unique_ptr<CDicomHeader> unread(CDicomHeader::DeferredCopyWithoutPixelData(source.get()));
        std::unique_ptr<CDicomHeader> late(CDicomHeader::DeferredCopyWithoutPixelData(source.get()));
        unread.reset();
        source.reset();
        // The source is gone by now, so the elements can be made only from what the copy itself
        // holds. A pointer kept into the source would be read here after it was freed.
        ASSERT_TRUE(late->Materialise());
        ExpectSameElements(*eager, *late);
        // Emptied before it was read: nothing comes back later.
        std::unique_ptr<CDicomHeader> cleared(CDicomHeader::DeferredCopyWithoutPixelData(eager.get()));
        // Clear() must discard the packed block as well as the elements. If it stayed, the
        // Materialise() below would bring the old elements back and the count would not be 0.
        cleared->Clear();
        EXPECT_FALSE(cleared->IsDeferred());
        ASSERT_TRUE(cleared->Materialise());
        EXPECT_EQ(cleared->GetTagCount(), 0u);
    }
}

// Two frames of one file may ask for the same original header at once: the elements are made
// once, and every thread sees all of them.
TEST_F(DeferredCopy, ThreadsMaterialisingAtOnceGetOneSetOfElements)
{
    // Taken by value, because the vector returned by Cases() is gone at the end of this statement.
    const HeaderCase c = Cases().front();
    std::unique_ptr<CDicomHeader> source = Source(c);
    ASSERT_NE(source, nullptr);
    std::unique_ptr<CDicomHeader> eager(CDicomHeader::CopyWithoutPixelData(source.get()));
    // A race does not show on every run, so it gets 20 tries, each on a fresh copy that is still
    // packed.
    constexpr int kRounds = 20;
    constexpr int kThreads = 4;
    for (int round = 0; round < kRounds; round++)
    {
        std::unique_ptr<CDicomHeader> deferred(CDicomHeader::DeferredCopyWithoutPixelData(source.get()));
        ASSERT_TRUE(deferred->IsDeferred());
        std::atomic<int> ready{0};
        // Sized before the threads start, and each thread writes only its own slot, so neither
        // vector needs a lock.
        std::vector<unsigned long> counts(kThreads, 0);
        std::vector<CDicomTag*> firsts(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back(
                [&, t]
                {
                    // Each thread reports in and then waits for the other three, so that the calls
                    // to Materialise() fall as close together as possible. The index t is captured
                    // by value, since the loop goes on changing it.
                    ready++;
                    while (ready.load() < kThreads)
                        std::this_thread::yield();
                    // A thread that fails leaves its slots at 0 and null, and the checks after the
                    // join report it.
                    if (!deferred->Materialise())
                        return;
                    counts[static_cast<size_t>(t)] = deferred->GetTagCount();
                    firsts[static_cast<size_t>(t)] = deferred->GetTag(0ul);
                });
        // The join comes before the slots are read, and before the copy is destroyed at the end of
        // the round, since the threads hold references to both.
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; t++)
        {
            EXPECT_EQ(counts[static_cast<size_t>(t)], eager->GetTagCount()) << "thread " << t;
            // Had two threads each built a set of elements, one of them could hold an address that
            // the header no longer uses.
            EXPECT_EQ(firsts[static_cast<size_t>(t)], deferred->GetTag(0ul)) << "thread " << t;
        }
        ExpectSameElements(*eager, *deferred);
    }
}

} // namespace
