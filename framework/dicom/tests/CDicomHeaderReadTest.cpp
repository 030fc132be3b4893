/*
 * Checks the DICOM reader and writer of CDicomHeader against files that outside tools make and
 * judge. Each test writes a text dump, lets MakeFixture turn it into a file in a temporary folder,
 * reads that file through one or more entry points and compares the elements or pixel bytes with
 * DCMTK's listing or with the bytes that went in. Two tests also write the data set back in other
 * transfer syntaxes and read the result again. The tests of native frames change the worker count
 * of Dispatch, which is shared state, and set it to 0 when they are done.
 */
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include "CDicomHeaderTestTools.h"
#include "Dispatch.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dicomtest;

namespace
{

// ExpectValues repeats these values as literals, so the two must change together. The pixel value
// must fit the image module: 2 rows x 3 columns x 16 bits are 12 bytes, the six words listed. The
// second item of (0008,1140) holds a further sequence, so the listing also covers nesting two
// levels deep.
const char kDump[] = R"((0008,0005) CS [ISO_IR 100]
(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]
(0008,0018) UI [1.2.3.4.5.6]
(0008,0020) DA [20240101]
(0008,0060) CS [OT]
(0008,1140) SQ (Sequence with explicit length #=2)
  (fffe,e000) na (Item with explicit length #=2)
    (0008,1150) UI [1.2.840.10008.5.1.4.1.1.7]
    (0008,1155) UI [1.2.3.4.5.6.7]
  (fffe,e00d) na (ItemDelimitationItem for re-encoding)
  (fffe,e000) na (Item with explicit length #=1)
    (0040,a730) SQ (Sequence with explicit length #=1)
      (fffe,e000) na (Item with explicit length #=1)
        (0040,a160) UT [nested text]
      (fffe,e00d) na (ItemDelimitationItem for re-encoding)
    (fffe,e0dd) na (SequenceDelimitationItem for re-encoding)
  (fffe,e00d) na (ItemDelimitationItem for re-encoding)
(fffe,e0dd) na (SequenceDelimitationItem for re-encoding)
(0010,0010) PN [Doe^John]
(0010,0020) LO [ID123]
(0018,0050) DS [2.5]
(0018,9087) FD 1000.5
(0020,000d) UI [1.2.3.4]
(0020,000e) UI [1.2.3.4.1]
(0020,0013) IS [7]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0009) AT (0018,1063)
(0028,0010) US 2
(0028,0011) US 3
(0028,0030) DS [0.5\0.25]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [40]
(0028,1051) DS [400]
(0028,1052) DS [-1024]
(0028,1053) DS [1]
(7fe0,0010) OW 0001\0002\0003\0004\0005\0006
)";

// One way of encoding kDump: a row gives one run of the FixtureMatrix test.
struct Variant
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Passed to MakeFixture. The transfer syntax option has to come first, because the test looks
    // at front() to find the deflated fixture.
    std::vector<std::string> options;
};

// The first four rows differ in transfer syntax; the others vary how lengths and headers are
// stored. With +g the file carries group length elements, with -e sequences and items end at
// delimiters instead of at a stored length, and with -F there is no file meta header, so nothing
// in front of the data set names its syntax.
const Variant kVariants[] = {
    {"ImplicitLE", {"+ti"}},
    {"ExplicitLE", {"+te"}},
    {"ExplicitBE", {"+tb"}},
    {"Deflated", {"+td"}},
    {"GroupLengths", {"+te", "+g"}},
    {"ImplicitGroupLengths", {"+ti", "+g"}},
    {"UndefinedLengths", {"+te", "-e"}},
    {"ImplicitUndefinedLengths", {"+ti", "-e"}},
    {"RawImplicit", {"+ti", "-F"}},
    {"RawExplicit", {"+te", "-F"}},
};

class FixtureMatrix : public ::testing::TestWithParam<Variant>
{
};

// Used on the fixture and on each file written back, so it holds only what no change of syntax may
// alter. A failed ASSERT here leaves just this function; the calling test goes on.
void ExpectValues(CDicomHeader& h)
{
    EXPECT_STREQ(h.GetPatientName(), "Doe^John");
    EXPECT_STREQ(h.GetPatientID(), "ID123");
    EXPECT_STREQ(h.GetStudyDate(), "20240101");
    EXPECT_STREQ(h.GetSOPInstanceUID(), "1.2.3.4.5.6");
    EXPECT_EQ(h.GetInstanceNumber(), 7);
    EXPECT_EQ(h.m_nRows, 2u);
    EXPECT_EQ(h.m_nColumns, 3u);
    EXPECT_EQ(h.m_nBitsAllocated, 16);
    EXPECT_EQ(h.GetWindowCenter(0), 40);
    EXPECT_EQ(h.GetWindowWidth(0), 400);
    EXPECT_DOUBLE_EQ(h.GetRescaleIntercept(0), -1024.0);
    CDicomTag* lpFD = h.GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x9087));
    ASSERT_NE(lpFD, nullptr);
    EXPECT_DOUBLE_EQ(lpFD->GetDecimalValue(), 1000.5);
    CDicomTag* lpAT = h.GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0009));
    ASSERT_NE(lpAT, nullptr);
    ASSERT_EQ(lpAT->GetDataSize(), 4u);
    // An attribute tag is two 16-bit numbers, group first, each with its low byte first:
    // (0018,1063) gives 18 00 63 10. The same bytes are expected from the big endian fixture, so
    // the reader must swap the two halves separately and not as one 32-bit number.
    const unsigned char at[4] = {0x18, 0x00, 0x63, 0x10};
    EXPECT_EQ(memcmp(lpAT->GetData(), at, 4), 0);
    // The cast gives null both when the element is absent and when it was read as a plain
    // CDicomTag, so the assertion below covers both.
    auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
        h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    ASSERT_NE(lpPixel, nullptr);
    ASSERT_EQ(lpPixel->GetFrameCount(), 1u);
    ASSERT_EQ(lpPixel->GetFrameSize(0), 12u);
    // The words 1 to 6 with the low byte first, whatever the byte order of the file: big endian
    // pixels must have been swapped by the time the frame is handed out.
    const unsigned char pixels[12] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
    EXPECT_EQ(memcmp(lpPixel->GetFrame(0), pixels, 12), 0);
}

} // namespace

// DCMTK's listing of the fixture is the measure for reading. For writing, a file must pass several
// independent tools and then read back with the same values, so that an error the reader and
// writer share does not go unseen.
TEST_P(FixtureMatrix, ReadsAsDcmdumpAndWritesBackInEverySyntax)
{
    TempDir dir;
    std::string path = dir / "fixture.dcm";
    ASSERT_TRUE(MakeFixture(dir, kDump, GetParam().options, path));
    std::vector<std::string> expected = DcmdumpListing(path);
    ASSERT_FALSE(expected.empty());

    // The flag selects how the file is read and must make no difference to the result.
    for (bool bInMemory : {true, false})
    {
        CDicomHeader h;
        ASSERT_TRUE(h.ReadFile(CStringA(path.c_str()), bInMemory)) << "in memory " << bInMemory;
        EXPECT_EQ(OurListing(h), expected) << "in memory " << bInMemory;
        ExpectValues(h);
    }

    // What dciodvfy finds wrong with DCMTK's own file (the small IOD lacks modules) is the baseline.
    // dciodvfy cannot inflate: DCMTK's explicit VR copy of a deflated fixture stands in for it.
    std::string baseline = path;
    if (GetParam().options.front() == "+td")
    {
        baseline = dir / "inflated.dcm";
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "-q", "+te", path, baseline}), 0);
    }
    std::multiset<std::string> originalErrors = DciodvfyErrors(baseline);
    // The small data set is known to be incomplete, so an empty set means that the tool gave no
    // answer. Without this check a tool that never ran could leave both sides of the later
    // comparison empty, and equal.
    ASSERT_FALSE(originalErrors.empty()) << "dciodvfy gave no verdict";
    // In order: implicit VR little endian, explicit VR little endian and explicit VR big endian.
    const char* syntaxes[] = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2"};
    for (const char* syntax : syntaxes)
    {
        // Read afresh for each syntax, so that each conversion starts from the fixture and not
        // from what the previous one left behind.
        CDicomHeader h;
        ASSERT_TRUE(h.ReadFile(CStringA(path.c_str()), true));
        h.SetTransferSyntax(CStringA(syntax));
        std::string outPath = dir / (std::string("out_") + syntax + ".dcm");
        ASSERT_TRUE(h.WriteFile(CStringA(outPath.c_str()))) << syntax;
        std::string log;
        EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-E", "-q", outPath}, &log), 0) << syntax << "\n" << log;
        EXPECT_EQ(log.find("E:"), std::string::npos) << syntax << "\n" << log;
        EXPECT_EQ(RunTool({Tool("dcmftest"), outPath}, &log), 0) << syntax << "\n" << log;
        // dcmftest answers in words, so its text is checked as well as its exit code.
        EXPECT_NE(log.find("yes"), std::string::npos) << log;
        EXPECT_EQ(RunTool({LUMORA_TOOL_GDCMINFO, outPath}, &log), 0) << syntax << "\n" << log;
        // Only errors that the baseline lacks count against the writer; those it already had are
        // no fault of the conversion.
        EXPECT_EQ(NewErrors(originalErrors, DciodvfyErrors(outPath)), std::vector<std::string>()) << syntax;

        CDicomHeader back;
        ASSERT_TRUE(back.ReadFile(CStringA(outPath.c_str()), true)) << syntax;
        EXPECT_STREQ(back.GetTransferSyntax(), syntax);
        ExpectValues(back);
        // Compared with a listing of the new file, not of the fixture: here the reader and DCMTK
        // must agree about what was written, while ExpectValues ties the values to the original.
        EXPECT_EQ(OurListing(back), DcmdumpListing(outPath)) << syntax;
    }
}

// The generator turns a row's name into the test's suffix, as in
// Dcmtk/FixtureMatrix.ReadsAsDcmdumpAndWritesBackInEverySyntax/Deflated, so that a single encoding
// can be run by filter.
INSTANTIATE_TEST_SUITE_P(Dcmtk, FixtureMatrix, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

namespace
{

// A stream over a file that counts the bytes read through it (no descriptor, so every read
// goes through this cookie).
struct CountingFile
{
    // Opened by OpenCounting and closed by the cookie's close function, so fclose on the outer
    // stream is all a caller needs.
    FILE* real = nullptr;
    // Counts what the outer stream fetches, its read-ahead included. Bytes fetched again after a
    // seek count again, and a seek alone adds nothing here.
    uint64_t nRead = 0;
};

// Bytes without a pattern, from a seed.
std::vector<unsigned char> NoiseBytes(size_t n, uint32_t x)
{
    std::vector<unsigned char> bytes(n);
    for (unsigned char& b : bytes)
    {
        // Unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same bytes on
        // each run.
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest one merely alternates between 0 and 1.
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

// The stream keeps the address of c as its cookie, so c must stay in place until the stream is
// closed. The result is null when the file cannot be opened.
FILE* OpenCounting(CountingFile& c, const std::string& path)
{
    c.real = fopen(path.c_str(), "rb");
    if (c.real == nullptr)
        return nullptr;
    // Zeroed first, which leaves the write function null; the stream is opened for reading only.
    cookie_io_functions_t io{};
    io.read = [](void* p, char* buf, size_t n) -> ssize_t
    {
        auto* c = static_cast<CountingFile*>(p);
        size_t got = fread(buf, 1, n, c->real);
        c->nRead += got;
        return static_cast<ssize_t>(got);
    };
    // fopencookie wants the new absolute position stored in *pos, not just a success code. A seek
    // to offset 0 from the end, for instance, must hand back the file's size.
    io.seek = [](void* p, off64_t* pos, int whence) -> int
    {
        auto* c = static_cast<CountingFile*>(p);
        if (fseeko(c->real, *pos, whence) != 0)
            return -1;
        *pos = ftello(c->real);
        return 0;
    };
    io.close = [](void* p) -> int { return fclose(static_cast<CountingFile*>(p)->real); };
    return fopencookie(&c, "rb", io);
}

} // namespace

// The image holds 2,000,000 bytes of pixels and a header read may fetch less than 102,400 bytes of
// the file, so a reader that inflated the whole data set to find the header would fail. The full
// reads then show that the pixels still arrive complete.
TEST(DeflatedRead, HeaderReadInflatesOnlyTheHeaderAndFullReadsGiveThePixels)
{
    TempDir dir;
    // Pixels that do not compress, so the deflated file is as large as its pixels.
    std::vector<unsigned char> pixels = NoiseBytes(1000 * 1000 * 2, 12345);
    std::string raw = dir / "pixels.raw";
    WriteBytes(raw, pixels);
    // A value written as = and a path is taken by DCMTK from that file, which brings the pixels in
    // as binary. Its size must be rows x columns x 2 bytes, here 1000 x 1000 x 2.
    std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [1.2.3.4.5.6]\n"
                       "(0008,0060) CS [OT]\n(0010,0010) PN [Doe^John]\n(0010,0020) LO [ID123]\n"
                       "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 1000\n"
                       "(0028,0011) US 1000\n(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n"
                       "(0028,0103) US 0\n(7fe0,0010) OW =" +
                       raw + "\n";
    std::string path = dir / "deflated.dcm";
    ASSERT_TRUE(MakeFixture(dir, dump, {"+td"}, path));
    // Proves that the noise did not shrink. Had it compressed well, the whole file could lie under
    // the limit below and the byte count would say nothing.
    ASSERT_GT(ReadBytes(path).size(), pixels.size());

    {
        CountingFile c;
        FILE* fp = OpenCounting(c, path);
        ASSERT_NE(fp, nullptr);
        CDicomHeader h;
        ASSERT_TRUE(h.ReadHeader(fp, true));
        // ReadHeader leaves the stream open for its caller to close. The values checked next must
        // therefore live in the header and not depend on the stream.
        fclose(fp);
        EXPECT_STREQ(h.GetPatientName(), "Doe^John");
        EXPECT_EQ(h.m_nRows, 1000u);
        EXPECT_EQ(h.m_nColumns, 1000u);
        // A header read stops short of the pixel element, so it is absent rather than present and
        // empty.
        EXPECT_EQ(h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)), nullptr);
        // The header is a few hundred bytes: one block of deflated input is all it may take.
        EXPECT_LT(c.nRead, 100u * 1024u);
    }
    {
        CountingFile c;
        FILE* fp = OpenCounting(c, path);
        ASSERT_NE(fp, nullptr);
        CDicomHeader h;
        ASSERT_TRUE(h.IsDicomImage(fp));
        fclose(fp);
        EXPECT_LT(c.nRead, 100u * 1024u);
    }
    for (bool bInMemory : {true, false})
    {
        CDicomHeader h;
        ASSERT_TRUE(h.ReadFile(CStringA(path.c_str()), bInMemory));
        auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
            h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
        ASSERT_NE(lpPixel, nullptr);
        ASSERT_EQ(lpPixel->GetFrameCount(), 1u);
        ASSERT_EQ(lpPixel->GetFrameSize(0), pixels.size());
        EXPECT_EQ(memcmp(lpPixel->GetFrame(0), pixels.data(), pixels.size()), 0);
    }
    // The remaining way in: the complete file as a block of memory, with its length, must inflate
    // to the same pixels.
    std::vector<unsigned char> bytes = ReadBytes(path);
    CDicomHeader fromMemory;
    ASSERT_TRUE(fromMemory.ReadFile(bytes.data(), static_cast<unsigned long>(bytes.size())));
    auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
        fromMemory.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    ASSERT_NE(lpPixel, nullptr);
    EXPECT_EQ(memcmp(lpPixel->GetFrame(0), pixels.data(), pixels.size()), 0);
}

// Reads the same nine frames with one worker and with three, since splitting the work must change
// neither the bytes nor their order. A truncated copy then checks that a short last frame is
// reported and not passed over.
TEST(NativeFramesRead, LargeFramesReadOverTheCoresEqualThePixelsDcmtkWrote)
{
    TempDir dir;
    // Nine frames of 128 KiB, large enough to be read straight into their blocks on the cores.
    const unsigned nFrames = 9, nFrameBytes = 256 * 256 * 2;
    std::vector<unsigned char> pixels = NoiseBytes(size_t(nFrames) * nFrameBytes, 99);
    std::string raw = dir / "pixels.raw";
    WriteBytes(raw, pixels);
    const std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [1.2.3.4.5.6]\n"
                             "(0008,0060) CS [OT]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
                             "(0028,0008) IS [9]\n(0028,0010) US 256\n(0028,0011) US 256\n(0028,0100) US 16\n"
                             "(0028,0101) US 16\n(0028,0102) US 15\n(0028,0103) US 0\n(7fe0,0010) OW =" +
                             raw + "\n";
    // One set of expected bytes serves all three syntaxes, so the words of the big endian file
    // have to come back swapped.
    for (const char* syntax : {"+te", "+ti", "+tb"})
    {
        std::string path = dir / (std::string("frames") + syntax + ".dcm");
        ASSERT_TRUE(MakeFixture(dir, dump, {syntax}, path)) << syntax;
        for (size_t nWorkers : {size_t(1), size_t(3)})
        {
            Dispatch::SetWorkerCount(nWorkers);
            for (bool bInMemory : {true, false})
            {
                SCOPED_TRACE(testing::Message() << syntax << ", " << nWorkers << " workers, in memory " << bInMemory);
                CDicomHeader h;
                ASSERT_TRUE(h.ReadFile(CStringA(path.c_str()), bInMemory));
                auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
                    h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
                ASSERT_NE(lpPixel, nullptr);
                ASSERT_EQ(lpPixel->GetFrameCount(), nFrames);
                for (unsigned i = 0; i < nFrames; i++)
                {
                    ASSERT_EQ(lpPixel->GetFrameSize(i), nFrameBytes);
                    // Frame i starts at i x 131,072 bytes in the source; the last one, frame 8, at
                    // 1,048,576.
                    EXPECT_EQ(memcmp(lpPixel->GetFrame(i), pixels.data() + size_t(i) * nFrameBytes, nFrameBytes), 0)
                        << "frame " << i;
                }
            }
        }
        // A file cut inside its last frame fails to read, on the cores as on one.
        std::vector<unsigned char> bytes = ReadBytes(path);
        ASSERT_GT(bytes.size(), pixels.size());
        // Takes off 65,536 bytes. Pixel data is the last element, so frames 0 to 7 stay whole and
        // frame 8 keeps its first half. The size check above keeps the erased range inside the
        // vector.
        bytes.erase(bytes.end() - nFrameBytes / 2, bytes.end());
        std::string cut = dir / "cut.dcm";
        WriteBytes(cut, bytes);
        CDicomHeader h;
        EXPECT_FALSE(h.ReadFile(CStringA(cut.c_str()), true)) << syntax;
        // The reason names the cut pixels; the header road still reads the data set before them.
        EXPECT_TRUE(h.GetLastFailure().hasElement && h.GetLastFailure().group == 0x7FE0 &&
                    h.GetLastFailure().what.find("cut short") != std::string::npos)
            << syntax << ": " << h.GetLastFailure().Describe();
        // A new object, so that nothing of the failed read can help the header read succeed.
        CDicomHeader header;
        EXPECT_TRUE(header.ReadHeader(CStringA(cut.c_str()), true)) << syntax;
        EXPECT_EQ(header.m_nRows, 256u) << syntax;
    }
    // The worker count outlives this test, so the last value, 3, is replaced before other tests
    // run.
    Dispatch::SetWorkerCount(0);
}

// Large values read partly from the block the header came in and partly from the file: a
// private value of padding puts the pixel data at the start, inside, across the end of and past
// the first 64 KiB of the file; the padding's own bytes and every frame must be DCMTK's.
TEST(NativeFramesRead, ValuesThatBeginInTheHeaderBlockReadWhole)
{
    TempDir dir;
    const unsigned nFrameBytes = 256 * 256 * 2;
    std::vector<unsigned char> pixels = NoiseBytes(size_t(2) * nFrameBytes, 7);
    const std::string raw = dir / "pixels.raw";
    WriteBytes(raw, pixels);
    // The first 64 KiB are 65,536 bytes. With 65,400 bytes of padding 136 are left, and the
    // preamble and its prefix alone take 132, so the pixels must begin beyond the block. With
    // 140,000 the padding itself runs through more than two such blocks.
    for (size_t nPad : {size_t(0), size_t(30000), size_t(40000), size_t(65000), size_t(65400), size_t(140000)})
        for (unsigned nFrames : {1u, 2u})
        {
            std::vector<unsigned char> pad = NoiseBytes(nPad, static_cast<unsigned>(nPad));
            const std::string padPath = dir / "pad.raw";
            WriteBytes(padPath, pad);
            // The file is rewritten for each frame count because DCMTK takes all of it as the
            // pixel value, which must match the number of frames in the dump.
            WriteBytes(raw, std::vector<unsigned char>(pixels.begin(), pixels.begin() + nFrames * nFrameBytes));
            std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [1.2.3.4.5.6]\n"
                               "(0008,0060) CS [OT]\n";
            // The creator in (0009,0010) reserves the elements (0009,1000) to (0009,10FF), so the
            // padding at 1010 belongs to it. Without padding both are left out.
            if (nPad != 0)
                dump += "(0009,0010) LO [LUMORA TEST]\n(0009,1010) OB =" + padPath + "\n";
            dump += "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [" + std::to_string(nFrames) +
                    "]\n(0028,0010) US 256\n(0028,0011) US 256\n(0028,0100) US 16\n(0028,0101) US 16\n"
                    "(0028,0102) US 15\n(0028,0103) US 0\n(7fe0,0010) OW =" +
                    raw + "\n";
            const std::string path = dir / "padded.dcm";
            ASSERT_TRUE(MakeFixture(dir, dump, {"+te"}, path)) << nPad;
            for (size_t nWorkers : {size_t(1), size_t(3)})
            {
                SCOPED_TRACE(testing::Message()
                             << nPad << " bytes before, " << nFrames << " frames, " << nWorkers << " workers");
                Dispatch::SetWorkerCount(nWorkers);
                CDicomHeader h;
                ASSERT_TRUE(h.ReadFile(CStringA(path.c_str()), false));
                if (nPad != 0)
                {
                    CDicomTag* lpPad =
                        h.GetTag(static_cast<unsigned short>(0x0009), static_cast<unsigned short>(0x1010));
                    ASSERT_NE(lpPad, nullptr);
                    // The sizes in the list are even, so DICOM's padding to even length adds no
                    // byte and the size must match exactly.
                    ASSERT_EQ(lpPad->GetDataSize(), nPad);
                    EXPECT_EQ(memcmp(lpPad->GetData(), pad.data(), nPad), 0);
                }
                auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(
                    h.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
                ASSERT_NE(lpPixel, nullptr);
                ASSERT_EQ(lpPixel->GetFrameCount(), nFrames);
                for (unsigned i = 0; i < nFrames; i++)
                    EXPECT_EQ(memcmp(lpPixel->GetFrame(i), pixels.data() + size_t(i) * nFrameBytes, nFrameBytes), 0)
                        << "frame " << i;
            }
        }
    Dispatch::SetWorkerCount(0);
}

namespace
{

// Elements the dictionary does not know, of undefined length, in an implicit VR file: the
// reader cannot tell their VR and must take them for sequences, as DCMTK does.
struct UnknownSequenceCase
{
    const char* name;
    // Goes between the opening elements and the patient ID in the test's dump, so it must hold
    // complete lines, each with its line end.
    std::string dump;
};

const UnknownSequenceCase kUnknownSequences[] = {
    {"OddGroupOne", "(0001,0001) SQ (Sequence with undefined length #=1)\n"
                    "  (fffe,e000) na (Item with undefined length #=1)\n"
                    "    (0010,0010) PN [Inner^Name]\n"
                    "  (fffe,e00d) na (ItemDelimitationItem)\n"
                    "(fffe,e0dd) na (SequenceDelimitationItem)\n"},
};

// The bytes after the meta header of a file whose meta header starts with its group length.
std::vector<unsigned char> DataSetBytes(const std::vector<unsigned char>& file)
{
    // 144 bytes are the 128 of the preamble, the 4 of the prefix and the 12 of the group length
    // element: tag 4, VR 2, length 2, value 4. A shorter file gives an empty result.
    if (file.size() < 144)
        return {};
    // The value sits in bytes 140 to 143, low byte first, and counts what follows it: with 200 the
    // data set starts at 344. The top byte is widened before its shift, as an int could overflow
    // into its sign.
    const size_t nMeta = file[140] | (file[141] << 8) | (file[142] << 16) | (size_t{file[143]} << 24);
    if (144 + nMeta > file.size())
        return {};
    return std::vector<unsigned char>(file.begin() + static_cast<std::ptrdiff_t>(144 + nMeta), file.end());
}

class UnknownSequences : public ::testing::TestWithParam<UnknownSequenceCase>
{
};

} // namespace

TEST_P(UnknownSequences, ReadAsSequencesAndWrittenBackAsTheyWere)
{
    TempDir dir;
    const std::string path = dir / "unknown.dcm";
    const std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,0018) UI [1.2.3.4.9]\n" +
                             GetParam().dump + "(0010,0020) LO [ID7]\n";
    // Implicit VR stores no VR and -e no sequence length, so the reader has only the item and
    // delimiter tags to go by.
    ASSERT_TRUE(MakeFixture(dir, dump, {"+ti", "-e"}, path));
    const std::vector<std::string> expected = DcmdumpListing(path);
    ASSERT_FALSE(expected.empty());
    for (bool bInMemory : {true, false})
    {
        CDicomHeader h;
        ASSERT_TRUE(h.ReadFile(CStringA(path.c_str()), bInMemory)) << "in memory " << bInMemory;
        EXPECT_EQ(OurListing(h), expected) << "in memory " << bInMemory;
        // This element follows the sequence in the file, so finding it shows that the reader
        // stopped at the right delimiter.
        EXPECT_STREQ(h.GetPatientID(), "ID7");
    }
    // Written back in the file's own syntax the data set is the one DCMTK wrote, byte for byte;
    // in explicit VR DCMTK reads the same elements from it.
    const std::vector<unsigned char> original = ReadBytes(path);
    // DataSetBytes gives an empty vector for a file it cannot split, and two empty ones would
    // compare equal further down.
    ASSERT_FALSE(DataSetBytes(original).empty());
    for (const char* syntax : {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1"})
    {
        CDicomHeader h;
        ASSERT_TRUE(h.ReadFile(CStringA(path.c_str()), true));
        h.SetTransferSyntax(CStringA(syntax));
        const std::string out = dir / (std::string("out_") + syntax + ".dcm");
        ASSERT_TRUE(h.WriteFile(CStringA(out.c_str()))) << syntax;
        std::string log;
        EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-E", "-q", out}, &log), 0) << syntax << "\n" << log;
        EXPECT_EQ(DcmdumpListing(out), expected) << syntax;
        // Bytes are compared in the file's own syntax only, since explicit VR adds a VR to the
        // elements. The meta headers stay out of it, as they may name the software that wrote
        // them.
        if (std::string(syntax) == "1.2.840.10008.1.2")
        {
            EXPECT_TRUE(DataSetBytes(ReadBytes(out)) == DataSetBytes(original)) << "the data set as DCMTK wrote it";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Implicit, UnknownSequences, ::testing::ValuesIn(kUnknownSequences),
                         [](const ::testing::TestParamInfo<UnknownSequenceCase>& info)
                         { return std::string(info.param.name); });
