/*
 * Builds small DICOM files from text dumps, changes them in memory through CDicomFile's
 * conversions, and checks what became of the header and pixels. The conversions covered are
 * deriving a header copy, merging another file's elements, folding images into a multi-frame file,
 * unfolding one frame's header, and wrapping a document. Inputs come from dump2dcm, so they do not
 * depend on the writer under test. Results are read back as element text, and most are also
 * written out and judged by DCMTK tools, dciodvfy or a second read. Tests share constants and
 * helpers but no files, since each works in its own temporary directory.
 */
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "image/MCImage.h"

#include "CDicomFileTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace dicomfile_test;

namespace
{

// Expected in two places after a conversion to PDF: the data set's (0008,0016) and the meta
// group's (0002,0002), which have to agree.
const char* const kPDFClass = "1.2.840.10008.5.1.4.1.1.104.1";

// A file made by dump2dcm from the given lines alone (plus the pixel bytes when given).
std::string MakeFile(const TempDir& dir, const std::string& name, const std::string& lines,
                     const std::vector<unsigned char>& pixels = {})
{
    // The syntax line comes first, so callers supply data set elements alone. They may append
    // elements out of tag order, as the merge test does with (0018,0015) after group 0028, because
    // dump2dcm inserts them sorted.
    std::string dump = "(0002,0010) UI =LittleEndianExplicit\n" + lines;
    if (!pixels.empty())
    {
        WriteBytes(dir.File(name + ".raw"), pixels);
        // A value that starts with = makes dump2dcm load the bytes from the named file, which is
        // why the raw pixels are written before the dump refers to them.
        dump += "(7fe0,0010) OB =" + dir.File(name + ".raw") + "\n";
    }
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // dump2dcm opens it.
    std::ofstream(dir.File(name + ".txt")) << dump;
    const std::string out = dir.File(name + ".dcm");
    // A gtest ASSERT needs a function returning void, so a failure here is recorded and the path
    // is returned anyway. Callers stop at their own ASSERT_TRUE on ReadFile.
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", dir.File(name + ".txt"), out}), 0) << dump;
    return out;
}

// Patient, study and series elements with fixed values. Several tests search this text for exact
// lines and replace them, or compare the UIDs literally. If a line changes here, find returns npos
// there and replace throws, so change both together.
std::string Identity(const char* modality, const char* sopClass)
{
    return std::string("(0008,0016) UI ") + sopClass +
           "\n(0008,0018) UI 1.2.826.0.1.3680043.2.1125.90.1\n"
           "(0008,0020) DA [20240301]\n(0008,0030) TM [101500]\n(0008,0050) SH [ACC7]\n"
           "(0008,0060) CS [" +
           modality +
           "]\n(0008,0080) LO [General Hospital]\n(0008,0090) PN [Ref^Doc]\n(0008,1030) LO [Head study]\n"
           "(0010,0010) PN [Derived^Patient]\n(0010,0020) LO [PID9]\n(0010,0030) DA [19600101]\n"
           "(0020,000d) UI 1.2.826.0.1.3680043.2.1125.90.2\n(0020,000e) UI 1.2.826.0.1.3680043.2.1125.90.3\n"
           "(0020,0011) IS [4]\n(0020,0013) IS [7]\n";
}

const char* const kCT = "1.2.840.10008.5.1.4.1.1.2";

std::string Text(CDicomHeader& h, uint16_t g, uint16_t e)
{
    return ElementText(h, g, e);
}

bool Has(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

// A test image whose pixel at (x, y) is nValue + x + y, so a shifted row or column shows up as a
// wrong value. Starting from 20, the pixel at x=2, y=1 is 23. Rows are stepped by GetLineWidth
// because a stored line may be longer than nColumns. A failed creation is passed on as null.
std::unique_ptr<MCImage> GreyImage(int nColumns, int nRows, unsigned char nValue)
{
    std::unique_ptr<MCImage> lpImage(MCImage::CreateEmptyImage(nColumns, nRows, 8, nValue));
    if (lpImage != nullptr && lpImage->GetImageBits() != nullptr)
        for (int y = 0; y < nRows; y++)
            for (int x = 0; x < nColumns; x++)
                lpImage->GetImageBits()[y * lpImage->GetLineWidth() + x] = static_cast<unsigned char>(nValue + x + y);
    return lpImage;
}

// An element made straight from the characters, with no padding added here: "0\0\0.5" goes in with
// its odd length of 7. The constructor used takes no VR, so it is set afterwards.
std::unique_ptr<CDicomTag> DecimalElement(uint16_t g, uint16_t e, const std::string& value)
{
    auto lpTag = std::make_unique<CDicomTag>(g, e, static_cast<unsigned int>(value.size()),
                                             reinterpret_cast<const unsigned char*>(value.data()));
    lpTag->SetVR(CStringA("DS"));
    return lpTag;
}

// One frame of this geometry needs 4 x 3 x 1 = 12 bytes, the length the tests give their pixel
// vectors. No frame count is included, so a test for several frames adds its own.
const std::string kGrey4x3 = "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 3\n"
                             "(0028,0011) US 4\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n"
                             "(0028,0103) US 0\n";

} // namespace

// Only groups up to 0028 are copied: private groups below it stay, overlays, private groups
// above it and the pixels go. Deriving a file from itself strips it the same way.
TEST(CDicomFileDerived, DerivedCopyHoldsTheLowGroupsOnly)
{
    TempDir dir;
    // Private groups are placed on both sides of the 0028 limit: 0009 and 0019 below it, 0029 and
    // 0043 above it, with an overlay in 6000. A copy that dropped private elements in general
    // would fail as surely as one that kept them all.
    const std::string lines = Identity("CT", kCT) +
                              "(0009,0010) LO [LOW PRIVATE]\n(0009,1001) LO [low]\n"
                              "(0019,0010) LO [MID PRIVATE]\n(0019,1001) LO [mid]\n" +
                              kGrey4x3 +
                              "(0029,0010) LO [HIGH PRIVATE]\n(0029,1001) LO [high]\n"
                              "(0043,0010) LO [GE PRIVATE]\n(0043,1001) LO [ge]\n"
                              "(6000,0010) US 3\n(6000,0011) US 4\n(6000,0100) US 1\n(6000,0102) US 0\n";
    const std::string path = MakeFile(dir, "src", lines, std::vector<unsigned char>(12, 9));
    CDicomFile source;
    ASSERT_TRUE(source.ReadFile(CStringA(path.c_str()), true));

    for (bool bSelf : {false, true})
    {
        CDicomFile self;
        CDicomFile derived;
        CDicomFile* lpTarget = &derived;
        if (bSelf)
        {
            ASSERT_TRUE(self.ReadFile(CStringA(path.c_str()), true));
            lpTarget = &self;
            // Source and target are the same object here, so clearing the target before the low
            // groups have been taken from it would lose them.
            self.CreateDerivedFromFile(&self);
        }
        else
            derived.CreateDerivedFromFile(&source);
        SCOPED_TRACE(bSelf ? "from itself" : "from another file");
        // Without this check an empty result would pass the group loop below, which would have
        // nothing to look at.
        ASSERT_GT(lpTarget->size(), 0u);
        for (CDicomTag* lpTag : *lpTarget)
            EXPECT_LE(lpTag->GetGroup(), 0x0028) << std::hex << lpTag->GetGroup();
        EXPECT_EQ(Text(*lpTarget, 0x0009, 0x1001), "low");
        EXPECT_EQ(Text(*lpTarget, 0x0019, 0x1001), "mid");
        EXPECT_EQ(Text(*lpTarget, 0x0010, 0x0010), "Derived^Patient");
        // The geometry lives in group 0028 and so survives, although the pixels it describes are
        // gone and no images remain.
        EXPECT_EQ(lpTarget->m_nRows, 3u);
        EXPECT_EQ(lpTarget->m_nColumns, 4);
        EXPECT_EQ(lpTarget->m_vImages.size(), 0u);
        // The derived header no longer stands for the file on disk, so it must not carry that
        // path, even when derived from itself.
        EXPECT_EQ(lpTarget->GetFileName(), CStringA(""));
    }
    CDicomFile empty;
    ASSERT_TRUE(empty.ReadFile(CStringA(path.c_str()), true));
    // A null source empties the target, here a file that held elements and pixels a moment before.
    empty.CreateDerivedFromFile(nullptr);
    EXPECT_EQ(empty.size(), 0u);
}

// A merge adds changed and new elements, removes what the source lacks only when asked,
// and keeps this file's pixels and meta group whatever the source holds.
TEST(CDicomFileDerived, ModifyFileMergesElements)
{
    TempDir dir;
    const std::string target =
        MakeFile(dir, "target", Identity("CT", kCT) + kGrey4x3, std::vector<unsigned char>(12, 5));
    // The source differs from the target in three ways, one for each merge rule: a changed patient
    // name, a missing institution and an added body part. It is also made without pixels.
    std::string edited = Identity("CT", kCT) + kGrey4x3;
    edited.replace(edited.find("Derived^Patient"), strlen("Derived^Patient"), "Renamed^Patient");
    edited.replace(edited.find("(0008,0080) LO [General Hospital]\n"), strlen("(0008,0080) LO [General Hospital]\n"),
                   "");
    edited += "(0018,0015) CS [HEAD]\n";
    const std::string source = MakeFile(dir, "source", edited);

    struct Case
    {
        bool bRemoveMissing;
        const char* institution; // (0008,0080) afterwards
    };
    // The missing institution is the one element whose outcome depends on the flag. It keeps its
    // old text with false and reads as empty with true.
    for (const Case& c : {Case{false, "General Hospital"}, Case{true, ""}})
    {
        SCOPED_TRACE(c.bRemoveMissing ? "remove missing" : "keep missing");
        CDicomFile file, src;
        ASSERT_TRUE(file.ReadFile(CStringA(target.c_str()), false));
        ASSERT_TRUE(src.ReadFile(CStringA(source.c_str()), false));
        const std::string syntax = Text(file, 0x0002, 0x0010);
        file.ModifyFile(&src, c.bRemoveMissing);
        EXPECT_EQ(Text(file, 0x0010, 0x0010), "Renamed^Patient");
        EXPECT_EQ(Text(file, 0x0018, 0x0015), "HEAD");
        EXPECT_EQ(Text(file, 0x0008, 0x0080), c.institution);
        EXPECT_EQ(Text(file, 0x0010, 0x0020), "PID9");
        EXPECT_EQ(Text(file, 0x0002, 0x0010), syntax);
        // The source has no Pixel Data, so with bRemoveMissing set this element would be removed
        // like the institution if it were not exempt.
        ASSERT_NE(file.CDicomHeader::GetTag(0x7FE0, 0x0010), nullptr);
        const std::string out = dir.File("merged.dcm");
        ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
        const std::string dump = DumpText(dir, out);
        EXPECT_TRUE(Has(dump, "Renamed^Patient")) << dump;
        EXPECT_EQ(Has(dump, "General Hospital"), !c.bRemoveMissing) << dump;
        // The value 5 is the target's own fill, which shows that the written pixels are the ones
        // it was read with.
        EXPECT_TRUE(Has(dump, "(7fe0,0010) OB 05\\05\\05")) << dump;
    }
}

// A colour file whose merged header is grey stores grey pixels: the written file is read by
// dcm2pnm as a grey image of the luminance.
TEST(CDicomFileDerived, ModifyFileToGreyRewritesThePixels)
{
    TempDir dir;
    const std::string rgb = "(0028,0002) US 3\n(0028,0004) CS [RGB]\n(0028,0006) US 0\n(0028,0010) US 2\n"
                            "(0028,0011) US 2\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n"
                            "(0028,0103) US 0\n";
    // Four interleaved RGB pixels with equal components. Any luminance weights that add up to one
    // give back the component itself, so the expected grey values 200, 10, 90 and 0 do not depend
    // on the formula chosen.
    const std::vector<unsigned char> pixels = {200, 200, 200, 10, 10, 10, 90, 90, 90, 0, 0, 0};
    const std::string target = MakeFile(dir, "rgb", Identity("OT", kCT) + rgb, pixels);
    const std::string grey = "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n"
                             "(0028,0011) US 2\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n"
                             "(0028,0103) US 0\n";
    const std::string source = MakeFile(dir, "grey", Identity("OT", kCT) + grey);
    CDicomFile file, src;
    ASSERT_TRUE(file.ReadFile(CStringA(target.c_str()), false));
    ASSERT_TRUE(src.ReadFile(CStringA(source.c_str()), false));
    file.ModifyFile(&src, false);
    const std::string out = dir.File("grey.dcm");
    ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
    const std::string pgm = dir.File("grey.pgm");
    // Windowing is turned off so that the tool does not stretch the grey values, which are
    // compared exactly below.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCM2PNM, "--write-raw-pnm", "--no-windowing", out, pgm}), 0);
    std::vector<unsigned char> image = ReadBytes(pgm);
    ASSERT_GE(image.size(), 4u);
    // The PNM header is text of varying length, so the 2 x 2 raster is taken as the last four
    // bytes.
    const std::vector<unsigned char> body(image.end() - 4, image.end());
    EXPECT_EQ(body, (std::vector<unsigned char>{200, 10, 90, 0}));
    // P5 marks a binary grey map. A file still stored as colour would come out as P6.
    EXPECT_TRUE(Has(std::string(image.begin(), image.begin() + 2), "P5"));
}

namespace
{

struct FoldCase
{
    const char* modality;
    bool bFolds;
    uint16_t nPositionGroup; // the position sequence's element in group 0020
};

} // namespace

// Three images folded into one file: one frame each, per-frame positions and orientations in
// the functional groups dcmdump reads, and our reader finds frame k at its own position.
TEST(CDicomFileDerived, ConvertToMultiFrameWritesFunctionalGroups)
{
    // MR and US fold but keep their frame positions in different sequences, (0020,9113) and
    // (0020,930E). XA is refused, so its zero is never looked up.
    const FoldCase cases[] = {{"MR", true, 0x9113}, {"US", true, 0x930E}, {"XA", false, 0}};
    for (const FoldCase& c : cases)
    {
        SCOPED_TRACE(c.modality);
        TempDir dir;
        // The single file starts with a position, an orientation and a slice location at the top
        // level, so the checks can tell whether a fold removed them and a refusal left them alone.
        const std::string path = MakeFile(dir, "one",
                                          Identity(c.modality, "1.2.840.10008.5.1.4.1.1.7") + kGrey4x3 +
                                              "(0020,0032) DS [0\\0\\0]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n"
                                              "(0020,1041) DS [0]\n",
                                          std::vector<unsigned char>(12, 1));
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
        // The unique_ptr vectors own the images and elements for the whole case; the raw pointer
        // vectors are the views handed to the conversion.
        std::vector<std::unique_ptr<MCImage>> owned;
        std::vector<std::unique_ptr<CDicomTag>> tags;
        std::vector<MCImage*> images;
        std::vector<CDicomTag*> positions, orientations;
        for (int k = 0; k < 3; k++)
        {
            owned.push_back(GreyImage(4, 3, static_cast<unsigned char>(10 * k)));
            images.push_back(owned.back().get());
            // Frame k lies at z = 2k + 0.5, giving 0.5, 2.5 and 4.5. The values are all different,
            // so a position given to the wrong frame is noticed.
            tags.push_back(DecimalElement(0x0020, 0x0032, "0\\0\\" + std::to_string(2 * k) + ".5"));
            positions.push_back(tags.back().get());
            tags.push_back(DecimalElement(0x0020, 0x0037, "1\\0\\0\\0\\1\\0"));
            orientations.push_back(tags.back().get());
        }
        // Lists that do not match are refused before anything changes.
        std::vector<CDicomTag*> shortList(orientations.begin(), orientations.begin() + 2);
        // Three images and positions against two orientations. The frame count and the top-level
        // position are then checked to be as they were read, since the same file is converted
        // again below.
        EXPECT_FALSE(file.ConvertToMultiFrame(images, positions, shortList));
        EXPECT_EQ(file.m_nFrameCount, 1u);
        EXPECT_NE(file.CDicomHeader::GetTag(0x0020, 0x0032), nullptr);

        EXPECT_EQ(file.ConvertToMultiFrame(images, positions, orientations), c.bFolds);
        if (!c.bFolds)
        {
            // A refused modality must leave a usable single-frame file: no per-frame groups added,
            // and the count and position untouched.
            EXPECT_EQ(file.CDicomHeader::GetTag(0x5200, 0x9230), nullptr);
            EXPECT_EQ(file.m_nFrameCount, 1u);
            EXPECT_NE(file.CDicomHeader::GetTag(0x0020, 0x0032), nullptr);
            continue;
        }
        // The images still belong to the owned vector, which deletes them, so the conversion must
        // not replace the caller's pointers or take the images over.
        EXPECT_EQ(images[2], owned[2].get());
        const std::string out = dir.File("multi.dcm");
        ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
        const std::string dump = DumpText(dir, out);
        EXPECT_TRUE(Has(dump, "(0028,0008) IS [3]")) << dump;
        // The leading newline limits the search to the top level, because dcmdump indents nested
        // elements. The same position inside a functional group is expected and does not match.
        EXPECT_FALSE(Has(dump, "\n(0020,0032)")) << dump;
        EXPECT_FALSE(Has(dump, "\n(0020,1041)")) << dump;
        EXPECT_FALSE(Has(dump, "\n(0020,0013)")) << dump;
        char seq[32];
        // dcmdump prints tags in lower-case hex, so the element is formatted with %04x: 0x930E
        // becomes "(0020,930e) SQ".
        snprintf(seq, sizeof(seq), "(0020,%04x) SQ", c.nPositionGroup);
        size_t nFound = 0;
        // Counts the position sequences in the dump, one expected for each of the three frames.
        // The search resumes one character past the last hit, so it always advances.
        for (size_t at = dump.find(seq); at != std::string::npos; at = dump.find(seq, at + 1))
            nFound++;
        EXPECT_EQ(nFound, 3u) << dump;
        EXPECT_TRUE(Has(dump, "(0020,0032) DS [0\\0\\4.5]")) << dump;

        CDicomFile back;
        ASSERT_TRUE(back.ReadFile(CStringA(out.c_str()), true));
        ASSERT_EQ(back.m_nFrameCount, 3u);
        for (uint32_t k = 0; k < 3; k++)
        {
            MCImage* lpImage = back.GetImage(k);
            ASSERT_NE(lpImage, nullptr);
            // One line width plus 2 is the pixel at x=2, y=1, which GreyImage set to 10k + 3.
            // Frames 0, 1 and 2 must give 3, 13 and 23, which also proves their order.
            EXPECT_EQ(lpImage->GetImageBits()[lpImage->GetLineWidth() + 2], 10 * k + 3) << k;
            if (c.nPositionGroup == 0x9113)
            {
                // Starting at -1, a value no frame has, makes a call that reports success without
                // filling in z fail the comparison.
                double x = -1, y = -1, z = -1;
                ASSERT_TRUE(back.GetImagePosition(k, x, y, z));
                EXPECT_DOUBLE_EQ(z, 2.0 * k + 0.5);
            }
        }
    }
}

// Frame 4 of an enhanced CT header unfolded: its own position and orientation, the shared
// spacing and thickness at the top level, no functional groups left.
TEST(CDicomFileDerived, SingleFrameHeaderOfAnEnhancedFile)
{
    TempDir dir;
    std::string lines = Identity("CT", "1.2.840.10008.5.1.4.1.1.2.1") + kGrey4x3;
    // The instance number is taken out of the source, so the one found after the conversion must
    // have been made by it.
    lines.replace(lines.find("(0020,0013) IS [7]\n"), strlen("(0020,0013) IS [7]\n"), "");
    lines += "(0028,0008) IS [6]\n";
    // The shared group holds one item with slice thickness and pixel spacing nested in
    // (0028,9110). Lengths are undefined, so each item and sequence needs its own delimitation
    // line, innermost first.
    lines += "(5200,9229) SQ (Sequence with undefined length #=1)\n(fffe,e000) na (Item with undefined length)\n"
             "(0028,9110) SQ (Sequence with undefined length #=1)\n(fffe,e000) na (Item with undefined length)\n"
             "(0018,0050) DS [1.25]\n(0028,0030) DS [0.5\\0.75]\n"
             "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n"
             "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n";
    lines += "(5200,9230) SQ (Sequence with undefined length #=6)\n";
    // Each frame has its own values: z is 3k and the last orientation component is k + 1. Frame 4
    // therefore carries 12 and 5, and no other frame has either.
    for (int k = 0; k < 6; k++)
        lines += "(fffe,e000) na (Item with undefined length)\n"
                 "(0020,9113) SQ (Sequence with undefined length #=1)\n(fffe,e000) na (Item with undefined length)\n"
                 "(0020,0032) DS [-10\\-20\\" +
                 std::to_string(3 * k) +
                 "]\n(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n"
                 "(0020,9116) SQ (Sequence with undefined length #=1)\n(fffe,e000) na (Item with undefined length)\n"
                 "(0020,0037) DS [0\\1\\0\\0\\0\\" +
                 std::to_string(k + 1) +
                 "]\n(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n"
                 "(fffe,e00d) na (ItemDelimitationItem)\n";
    lines += "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    // Six frames of 4 x 3 bytes make 72.
    const std::string path = MakeFile(dir, "enhanced", lines, std::vector<unsigned char>(72, 3));

    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
    // The index counts from zero, and the instance number is the index plus one: index 4 becomes
    // instance 5.
    file.ConvertMultiFrameHeaderToSingleFrame(4);
    EXPECT_EQ(Text(file, 0x0028, 0x0008), "1");
    EXPECT_EQ(Text(file, 0x0020, 0x0013), "5");
    EXPECT_EQ(Text(file, 0x0028, 0x0030), "0.5\\0.75");
    EXPECT_EQ(Text(file, 0x0018, 0x0050), "1.25");
    EXPECT_EQ(Text(file, 0x0020, 0x0032), "-10\\-20\\12");
    EXPECT_EQ(Text(file, 0x0020, 0x0037), "0\\1\\0\\0\\0\\5");
    EXPECT_EQ(file.CDicomHeader::GetTag(0x5200, 0x9229), nullptr);
    EXPECT_EQ(file.CDicomHeader::GetTag(0x5200, 0x9230), nullptr);

    // A frame past the items takes no position but still loses both groups.
    CDicomFile beyond;
    ASSERT_TRUE(beyond.ReadFile(CStringA(path.c_str()), false));
    // Index 9 lies beyond the six items. The instance number is still derived from the index,
    // giving 10.
    beyond.ConvertMultiFrameHeaderToSingleFrame(9);
    EXPECT_EQ(beyond.CDicomHeader::GetTag(0x0020, 0x0032), nullptr);
    EXPECT_EQ(beyond.CDicomHeader::GetTag(0x5200, 0x9230), nullptr);
    EXPECT_EQ(Text(beyond, 0x0020, 0x0013), "10");
}

// A CT file turned into a PDF document file: DCMTK's dcm2pdf gives back the very bytes, the
// identity of patient and study stays, everything else is new or gone.
TEST(CDicomFileDerived, EncapsulatedDocumentFromACTFile)
{
    TempDir dir;
    // The slice thickness is added so that the test can see an acquisition element disappear along
    // with the geometry and pixels.
    const std::string path =
        MakeFile(dir, "ct", Identity("CT", kCT) + kGrey4x3 + "(0018,0050) DS [2]\n", std::vector<unsigned char>(12, 7));
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
    const std::string pdf = "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n"; // odd length
    // The buffer comes from malloc and is left to the call: the test does not free it afterwards.
    auto* pDocument = static_cast<unsigned char*>(malloc(pdf.size()));
    memcpy(pDocument, pdf.data(), pdf.size());
    // The third argument is the series number, found below in (0020,0011). The MIME type's ending
    // supplies the "PDF" of the series description.
    file.ConvertToEncaptulatedFile(pDocument, static_cast<uint32_t>(pdf.size()), 12, "application/pdf");

    // The new instance UID cannot be known beforehand, so it is read once and then compared with
    // the meta group, the file name and the old UID.
    const std::string instance = Text(file, 0x0008, 0x0018);
    EXPECT_EQ(Text(file, 0x0008, 0x0016), kPDFClass);
    EXPECT_EQ(Text(file, 0x0002, 0x0002), kPDFClass);
    EXPECT_EQ(Text(file, 0x0002, 0x0003), instance);
    EXPECT_NE(instance, "1.2.826.0.1.3680043.2.1125.90.1");
    EXPECT_NE(Text(file, 0x0020, 0x000E), "1.2.826.0.1.3680043.2.1125.90.3");
    EXPECT_EQ(Text(file, 0x0008, 0x103E), "PDF Report");
    EXPECT_EQ(Text(file, 0x0008, 0x0060), "OT");
    EXPECT_EQ(Text(file, 0x0020, 0x0011), "12");
    EXPECT_EQ(Text(file, 0x0020, 0x0013), "1");
    EXPECT_EQ(file.GetFileName(), CStringA(instance.c_str()));
    EXPECT_EQ(Text(file, 0x0002, 0x0010), "1.2.840.10008.1.2.1");

    const std::string out = dir.File("report.dcm");
    ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
    const std::string dump = DumpText(dir, out);
    for (const char* kept :
         {"Derived^Patient", "PID9", "ACC7", "Ref^Doc", "Head study", "20240301", "1.2.826.0.1.3680043.2.1125.90.2"})
        EXPECT_TRUE(Has(dump, kept)) << kept << "\n" << dump;
    // What described the image or the place it was made must go, while the patient and study
    // elements above stay.
    for (const char* gone : {"General Hospital", "(0028,0010)", "(7fe0,0010)", "(0018,0050)"})
        EXPECT_FALSE(Has(dump, gone)) << gone << "\n" << dump;
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMFTEST, out}), 0);

    const std::string back = dir.File("back.pdf");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCM2PDF, out, back}), 0);
    std::vector<unsigned char> bytes = ReadBytes(back);
    // The value is padded to even length with one NUL.
    if (bytes.size() == pdf.size() + 1 && bytes.back() == 0)
        bytes.pop_back();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), pdf);
}

// A PDF document of odd or even length, from a file that lacks most of the patient and study
// elements: its length is recorded, dcm2pdf gives back the very bytes, and dciodvfy finds every
// element the document's modules require.
TEST(CDicomFileDerived, EncapsulatedDocumentRecordsItsLengthAndItsModules)
{
    const std::string odd = "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF"; // 45 bytes
    // The same document is run with one odd and one even length, so both the padded and the
    // unpadded value are covered.
    for (const std::string& pdf : {odd, odd + "\n"})
    {
        TempDir dir;
        // The source has no patient or study elements, so those that dciodvfy requires have to
        // come from the conversion.
        const std::string path = MakeFile(dir, "sc",
                                          "(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.3.9.9]\n"
                                          "(0008,0060) CS [OT]\n(0020,000e) UI [1.2.3.9]\n" +
                                              std::string(kGrey4x3),
                                          std::vector<unsigned char>(12, 7));
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), true));
        auto* pDocument = static_cast<unsigned char*>(malloc(pdf.size()));
        memcpy(pDocument, pdf.data(), pdf.size());
        file.ConvertToEncaptulatedFile(pDocument, static_cast<uint32_t>(pdf.size()), 3, "application/pdf");
        const std::string out = dir.File("doc.dcm");
        ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1);

        const std::string dump = DumpText(dir, out);
        // The space after the number keeps a longer number that begins with the same digits from
        // matching.
        EXPECT_TRUE(Has(dump, "(0042,0015) UL " + std::to_string(pdf.size()) + " ")) << dump;
        const std::string back = dir.File("back.pdf");
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCM2PDF, out, back}), 0);
        // Nothing is stripped before the comparison. With the length recorded in (0042,0015),
        // dcm2pdf can leave out the padding byte of an odd document.
        const std::vector<unsigned char> bytes = ReadBytes(back);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), pdf);

        const testsupport::ToolResult verified = testsupport::RunTool({LUMORA_TOOL_DCIODVFY, out});
        const std::string text = verified.output + verified.errors;
        // dciodvfy names the object type it recognised. Without that name an empty error list
        // could just mean that the tool never judged the file.
        ASSERT_NE(text.find("EncapsulatedPDF"), std::string::npos) << "no report: " << text;
        std::string errors;
        std::istringstream lines(text);
        // Lines that begin with "Error" count; warnings are let through.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Error", 0) == 0)
                errors += line + "\n";
        EXPECT_EQ(errors, "") << pdf.size();
    }
}

// Short MIME types never read before their start.
TEST(CDicomFileDerived, EncapsulatedDocumentWithShortMimeType)
{
    // A type of two characters gives both of them in capitals, and an empty one gives the bare
    // word, without a leading space.
    const struct
    {
        const char* mime;
        const char* description;
    } cases[] = {{"text/xml", "XML Report"}, {"ab", "AB Report"}, {"", "Report"}};
    for (const auto& c : cases)
    {
        CDicomFile file;
        // The file has read nothing and the document length is zero, so the description has to be
        // built without any source elements.
        file.ConvertToEncaptulatedFile(static_cast<unsigned char*>(malloc(2)), 0, 1, c.mime);
        EXPECT_EQ(Text(file, 0x0008, 0x103E), c.description) << c.mime;
    }
}
