// The display conversion against DCMTK's dcm2pnm, and its own edge cases.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/FrameDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace dicomfile_test;

namespace
{

// RGB triples of a binary PGM or PPM file; empty when it cannot be read.
std::vector<unsigned char> ReadPNM(const std::string& path, int& width, int& height)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // One whitespace byte separates the header from the samples. Left unread, it would shift every
    // sample by one byte.
    in.get();
    // A maximum of 255 means one byte a sample, which the size computed below relies on.
    if (!in || (magic != "P5" && magic != "P6") || maxValue != 255)
        return {};
    const size_t channels = magic == "P5" ? 1 : 3;
    std::vector<unsigned char> raw(static_cast<size_t>(width) * height * channels);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    if (channels == 3)
        return raw;
    // Grey samples are tripled, so that a PGM compares byte for byte with the RGB pixels of our
    // own buffer.
    std::vector<unsigned char> rgb;
    for (unsigned char v : raw)
        rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

// Strips the header from a buffer made by the display conversion. length counts header and pixels
// together, so what remains is exactly the RGB bytes.
std::vector<unsigned char> Pixels(const unsigned char* buffer, unsigned long length)
{
    return std::vector<unsigned char>(buffer + FRAME_TIFF_HEADER_SIZE, buffer + length);
}

// One image to be rendered by both programs. lines holds the attributes as dump text and pixels
// the raw sample bytes, whose number must fit rows, cols, samples and frames.
struct PeerCase
{
    const char* name;
    std::string lines;
    std::vector<unsigned char> pixels;
    double center, width; // in modality units; width 0: no window (colour images)
    // Looked at only when width is 0, since a window takes precedence in the test loop.
    bool voiLUT;
    int rows = 16, cols = 16;
};

// One-byte samples keep the low 8 bits and so wrap: with step 7 from 0, sample 37 is 259 and is
// stored as 3. Two-byte samples are left to Words.
std::vector<unsigned char> Ramp(int count, int step, int start, bool twoBytes)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(start + i * step);
    if (twoBytes)
        return Words(values);
    std::vector<unsigned char> bytes;
    for (int v : values)
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
    return bytes;
}

// count little-endian 32-bit values start, start + step, ...
std::vector<unsigned char> Ramp32(int count, int64_t step, int64_t start)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < count; ++i)
    {
        // The sum is formed in 64 bits and then cut to 32. The rgb32 case ends at 767 x 5000017 +
        // 11 = 3835013050, beyond a signed int, and negative starts keep their two's complement
        // bits.
        const auto v = static_cast<uint32_t>(start + i * step);
        // Lowest byte first, whatever the byte order of the machine.
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
    }
    return bytes;
}

// n 16-bit samples from first to last on a straight line, so that the image's lowest and
// highest values lie in its first and last rows (or the reverse).
std::vector<unsigned char> Line16(int n, int first, int last)
{
    std::vector<int> values;
    // The product needs 64 bits: falling from 30000 to -30000 over 93000 samples reaches -60000 x
    // 92999, about -5.6 billion. n must be at least 2 because of the division by n - 1.
    for (int i = 0; i < n; ++i)
        values.push_back(first + static_cast<int>(static_cast<int64_t>(last - first) * i / (n - 1)));
    return Words(values);
}

std::string VoiLutLines()
{
    // 256 entries from 0 to 255 over the stored values 100..355, 8 bits.
    std::string data;
    // The entries fall as the stored value rises: 100 shows as 255 and 355 as 0. A picture made
    // without the table would therefore come out reversed.
    for (int i = 0; i < 256; ++i)
        data += (i ? "\\" : "") + std::to_string(255 - i);
    return "(0028,3010) SQ (Sequence with undefined length #=1)\n"
           "(fffe,e000) na (Item with undefined length #=2)\n"
           "(0028,3002) US 256\\100\\8\n"
           "(0028,3006) US " +
           data +
           "\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

// A VOI LUT over modality values from first on (a signed descriptor), 8 bits.
std::string ModalityVoiLutLines(int entries, int first)
{
    std::string data;
    // Spreads 0 to 255 over the entries in whole numbers: of 600 entries, number 300 is 300 x 255
    // / 599 = 127, and the last is 255.
    for (int i = 0; i < entries; ++i)
        data += (i ? "\\" : "") + std::to_string(i * 255 / (entries - 1));
    // The descriptor is written as SS because its second number, the first mapped value, is
    // negative in the cases that use it. With slope 2 and intercept -1000 the stored values 0 to
    // 255 become -1000 to -490, which stays inside the 600 entries from -1000 on.
    return "(0028,3010) SQ (Sequence with undefined length #=1)\n"
           "(fffe,e000) na (Item with undefined length #=2)\n"
           "(0028,3002) SS " +
           std::to_string(entries) + "\\" + std::to_string(first) +
           "\\8\n"
           "(0028,3006) US " +
           data +
           "\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

std::string PaletteLines()
{
    std::string red, green, blue;
    for (int i = 0; i < 256; ++i)
    {
        // Multiplying by 257 repeats the byte in both halves of a 16-bit entry, so 255 becomes
        // 65535 and the top byte is again i. Red rises, green falls and blue runs through 7i
        // modulo 256, so exchanged channels would show.
        red += (i ? "\\" : "") + std::to_string(i * 257);
        green += (i ? "\\" : "") + std::to_string((255 - i) * 257);
        blue += (i ? "\\" : "") + std::to_string(((i * 7) % 256) * 257);
    }
    return "(0028,1101) US 256\\0\\16\n(0028,1102) US 256\\0\\16\n(0028,1103) US 256\\0\\16\n"
           "(0028,1201) OW " +
           red + "\n(0028,1202) OW " + green + "\n(0028,1203) OW " + blue + "\n";
}

} // namespace

// Writes each case to a DICOM file, renders it through CDicomSeries and GetTIFFImage, has dcm2pnm
// render the same file, and demands identical bytes with no tolerance.
TEST(FrameDisplay, EqualsDcm2pnmWithTheSameWindow)
{
    TempDir dir;
    const int rows = 16, cols = 16, n = rows * cols;
    // Images of hundreds of rows are converted in parts side by side.
    const int bigRows = 300, bigCols = 310, big = bigRows * bigCols;
    const std::vector<PeerCase> cases = {
        {"grey12big",
         GreyLines(bigRows, bigCols, 16, 12, 0) + "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n(0008,0060) CS [CT]\n",
         Line16(big, 0, 4095), 40, 400, false, bigRows, bigCols},
        {"grey16signedBigFalling", GreyLines(bigRows, bigCols, 16, 16, 1), Line16(big, 30000, -30000), -2000, 20000,
         false, bigRows, bigCols},
        {"grey8", GreyLines(rows, cols, 8, 8, 0), Ramp(n, 1, 0, false), 100, 120, false},
        {"grey12rescale",
         GreyLines(rows, cols, 16, 12, 0) + "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n(0008,0060) CS [CT]\n",
         Ramp(n, 16, 0, true), 40, 400, false},
        {"grey16signed", GreyLines(rows, cols, 16, 16, 1), Ramp(n, 97, -12000, true), -300, 5000, false},
        {"monochrome1", GreyLines(rows, cols, 16, 12, 0, "MONOCHROME1"), Ramp(n, 13, 0, true), 1500, 2001, false},
        // 32-bit grey as dose grids hold it, unsigned and signed, beyond the 16-bit range.
        {"grey32", GreyLines(rows, cols, 32, 32, 0), Ramp32(n, 40000, 7), 5000000, 8000001, false},
        {"grey32signed", GreyLines(rows, cols, 32, 32, 1), Ramp32(n, 50000, -6000000), 300000, 9000000, false},
        {"grey32frames", GreyLines(rows, cols, 32, 32, 0, "MONOCHROME2", 3), Ramp32(3 * n, 977, 0), 100000, 400000,
         false},
        {"voilut", GreyLines(rows, cols, 16, 12, 0) + VoiLutLines(), Ramp(n, 1, 100, true), 0, 0, true},
        // The VOI LUT takes modality values: slope x stored + intercept.
        {"voilutRescaled",
         GreyLines(rows, cols, 16, 12, 0) + "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n" +
             ModalityVoiLutLines(256, -1024),
         Ramp(n, 1, 0, true), 0, 0, true},
        {"voilutRescaledSlope2",
         GreyLines(rows, cols, 16, 12, 0) + "(0028,1052) DS [-1000]\n(0028,1053) DS [2]\n" +
             ModalityVoiLutLines(600, -1000),
         Ramp(n, 1, 0, true), 0, 0, true},
        {"palette", GreyLines(rows, cols, 8, 8, 0, "PALETTE COLOR") + PaletteLines(), Ramp(n, 1, 0, false), 0, 0,
         false},
        {"rgb",
         "(0028,0002) US 3\n(0028,0004) CS [RGB]\n(0028,0006) US 0\n(0028,0010) US 16\n(0028,0011) US 16\n"
         "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n",
         Ramp(n * 3, 7, 0, false), 0, 0, false},
        // Colour of 16 and 32 bits a sample: shown by the top 8 of the stored bits.
        {"rgb16",
         "(0028,0002) US 3\n(0028,0004) CS [RGB]\n(0028,0006) US 0\n(0028,0010) US 16\n(0028,0011) US 16\n"
         "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n",
         Ramp(n * 3, 5, 3, true), 0, 0, false},
        {"rgb32",
         "(0028,0002) US 3\n(0028,0004) CS [RGB]\n(0028,0006) US 1\n(0028,0010) US 16\n(0028,0011) US 16\n"
         "(0028,0100) US 32\n(0028,0101) US 32\n(0028,0102) US 31\n(0028,0103) US 0\n",
         Ramp32(n * 3, 5000017, 11), 0, 0, false},
    };
    for (const PeerCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // name is a plain character pointer. Wrapping the literal in a std::string makes this a
        // comparison of text rather than of addresses.
        const std::string path = MakeDicom(dir, c.name, c.lines, c.pixels, c.name == std::string("rgb") ? "OB" : "OW");
        CDicomSeries series;
        CStringA p(path.c_str());
        ASSERT_TRUE(series.OpenFile(p)) << series.GetLastMessage();
        CDicomFrame* frame = series.GetFrame();
        ASSERT_NE(frame, nullptr);
        MCImage* image = frame->GetImage();
        ASSERT_NE(image, nullptr);
        // The arguments are gathered in the order the tool expects: options first, then the input
        // and output paths. -O keeps overlays out of the peer's picture.
        std::vector<std::string> args = {LUMORA_TOOL_DCM2PNM, "-O"};
        if (c.width > 0)
        {
            // Both sides get the same window in modality units. Centre 40 and width 400 with
            // intercept -1024 cover about -160 to 240, which is 864 to 1264 in stored values. The
            // casts to int drop fractions, so centre and width in the table have to be whole
            // numbers.
            series.UpdateWindow(static_cast<int>(c.center), static_cast<int>(c.width), false, false);
            args.insert(args.end(), {"+Ww", std::to_string(c.center), std::to_string(c.width)});
        }
        else if (c.voiLUT)
        {
            series.EnableVOILUT(true);
            // The tool counts VOI LUTs from 1, so this picks the first one in the file.
            args.insert(args.end(), {"+Wl", "1"});
        }
        const std::string pnm = dir.File(std::string(c.name) + ".pnm");
        args.insert(args.end(), {path, pnm});
        ASSERT_EQ(RunTool(args), 0);
        int w = 0, h = 0;
        const std::vector<unsigned char> peer = ReadPNM(pnm, w, h);
        // An output that cannot be opened leaves w at 0 and fails here, before the pixels are
        // compared.
        ASSERT_EQ(w, c.cols);
        ASSERT_EQ(h, c.rows);

        unsigned char* buffer = nullptr;
        unsigned long length = 0;
        ASSERT_TRUE(GetTIFFImage(frame->GetDicomFile(), image, 0, false, 0, frame->IsMonochrome1(),
                                 frame->GetEnableVOILUT(), frame->GetVOILUT(), buffer, length));
        EXPECT_EQ(Pixels(buffer, length), peer);
        // The conversion hands its buffer to the caller, who releases it with free, not delete[].
        std::free(buffer);
    }
}

namespace
{

// An image of one row of stored values with the given window, for the window table cases.
MCImage* Row16(const std::vector<int>& values, int center, unsigned width)
{
    std::vector<unsigned char> bytes = Words(values);
    MCImage* image = MCImage::CreateEmptyImage(static_cast<unsigned>(values.size()), 1, 16, 0);
    std::memcpy(image->GetImageBits(), bytes.data(), bytes.size());
    image->SetSigned(true);
    // Has to come after the pixels and the signedness are set, as the result depends on both: read
    // as unsigned, -1024 would count as 64512.
    image->CalculateMinMaxValues();
    image->SetWindow(center, width);
    return image;
}

} // namespace

TEST(FrameDisplay, WindowEdgeCases)
{
    CDicomFile file; // no rescale, no overlays
    struct Case
    {
        int center;
        unsigned width;
        std::vector<int> values;
        std::vector<int> expected;
    } cases[] = {
        // Linear window: the left border c - 0.5 - (w - 1) / 2 and below is black.
        {40, 400, {-1024, -160, -159, 41, 238, 239, 3071}, {0, 0, 0, 128, 254, 255, 255}},
        // Width 1 is a threshold at the centre.
        {100, 1, {99, 100, 101}, {0, 255, 255}},
        // Width 0 counts as 1.
        {100, 0, {99, 100}, {0, 255}},
    };
    // For centre 40 and width 400 the left border is 40 - 0.5 - 199.5 = -160, and the grey value
    // is (v + 160) x 255 / 399 with the fraction cut off. So -159 gives 0.64 and shows 0, 41 gives
    // 128.5 and shows 128, 238 gives 254.4 and shows 254, and 239 reaches 255.
    for (const Case& c : cases)
    {
        MCImage* image = Row16(c.values, c.center, c.width);
        unsigned char* buffer = nullptr;
        unsigned long length = 0;
        ASSERT_TRUE(GetTIFFImage(&file, image, 0, false, 0, false, false, 0, buffer, length));
        // Looks at the first of the three bytes of pixel i, which is enough for a grey picture.
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(buffer[FRAME_TIFF_HEADER_SIZE + 3 * i], c.expected[i])
                << "c " << c.center << " w " << c.width << " v " << c.values[i];
        std::free(buffer);
        delete image;
    }
}

TEST(FrameDisplay, TiffLayoutAndNullInputs)
{
    CDicomFile file;
    MCImage* image = MCImage::CreateEmptyImage(3, 2, 8, 0);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    ASSERT_TRUE(GetTIFFImage(&file, image, 0, false, 0, false, false, 0, buffer, length));
    // 3 x 2 pixels of 3 bytes take 18 bytes, and the other 146 stand in front of them.
    EXPECT_EQ(length, 164u);
    // The directory begins at byte 8 and its two-byte entry count puts the first 12-byte entry at
    // 10. Nine entries further, the value field lies 8 bytes in, at 126. It holds the 18 pixel
    // bytes, low byte first.
    EXPECT_EQ(buffer[10 + 9 * 12 + 8], 18); // StripByteCounts
    PlatformImage* ui = FillUIImage(&file, image, 0, false, 0, false, false, 0);
    ASSERT_NE(ui, nullptr);
    // Takes the pointer by reference and resets it to null, which the next line checks.
    DiscardUIImage(ui);
    EXPECT_EQ(ui, nullptr);
    // Must happen before the failing call below, which sets buffer to null and would lose the
    // address.
    std::free(buffer);
    EXPECT_FALSE(GetTIFFImage(nullptr, image, 0, false, 0, false, false, 0, buffer, length));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(FillUIImage(&file, nullptr, 0, false, 0, false, false, 0), nullptr);
    delete image;
}

namespace
{

// Adds one overlay plane to the file as the tags of its repeating group. bits holds one bit a
// pixel, row after row, starting at the lowest bit of a byte: 0x09 in a 2 x 2 overlay sets the
// pixels (0,0) and (1,1).
void AddOverlay(CDicomFile& file, unsigned short group, const char* type, int rows, int cols,
                const std::vector<unsigned char>& bits, int originRow, int originCol, int frameOrigin = 0)
{
    CDicomTag t(group, 0x0040, CStringA(type), CStringA());
    file.AddTag(&t);
    const uint16_t r = static_cast<uint16_t>(rows), c = static_cast<uint16_t>(cols);
    CDicomTag tr(group, 0x0010, 2, reinterpret_cast<const unsigned char*>(&r));
    CDicomTag tc(group, 0x0011, 2, reinterpret_cast<const unsigned char*>(&c));
    // Row before column, both counted from 1. Origin (3,5) therefore puts the first bit at x 4, y
    // 2.
    const int16_t origin[2] = {static_cast<int16_t>(originRow), static_cast<int16_t>(originCol)};
    CDicomTag to(group, 0x0050, 4, reinterpret_cast<const unsigned char*>(origin));
    CDicomTag td(group, 0x3000, static_cast<unsigned>(bits.size()), bits.data());
    file.AddTag(&tr);
    file.AddTag(&tc);
    file.AddTag(&to);
    file.AddTag(&td);
    // With 0 the frame origin tag is left out altogether, which is how the cases not tied to a
    // frame are built.
    if (frameOrigin > 0)
    {
        const uint16_t f = static_cast<uint16_t>(frameOrigin);
        CDicomTag tf(group, 0x0051, 2, reinterpret_cast<const unsigned char*>(&f));
        file.AddTag(&tf);
    }
}

// Painted pixels (red channel 255) of an empty 8 x 8 image, as "x,y" texts.
std::vector<std::string> Painted(CDicomFile& file, unsigned long frame)
{
    MCImage* image = MCImage::CreateEmptyImage(8, 8, 8, 0);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // The colour carries red in its lowest byte. A failure is recorded with EXPECT because ASSERT
    // cannot leave a function that returns a value, so the loop checks buffer for null itself.
    EXPECT_TRUE(CreateEmptyTIFFImage(&file, image, frame, true, 0x0000FF, buffer, length));
    std::vector<std::string> out;
    // Collects row by row, and the expected lists must be written in that order because the
    // vectors are compared element by element.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (buffer != nullptr && buffer[FRAME_TIFF_HEADER_SIZE + (y * 8 + x) * 3] == 255)
                out.push_back(std::to_string(x) + "," + std::to_string(y));
    std::free(buffer);
    delete image;
    return out;
}

} // namespace

TEST(FrameDisplay, OverlaysAtTheirOriginFromTheBitsTheyHold)
{
    struct Case
    {
        const char* name;
        void (*setup)(CDicomFile&);
        // Counted from 0, while the frame origin in the tag counts from 1: origin 3 means frame 2
        // here.
        unsigned long frame;
        std::vector<std::string> expected;
    } cases[] = {
        {"2x2 at origin (3,5)",
         [](CDicomFile& f) { AddOverlay(f, 0x6000, "G", 2, 2, {0x09}, 3, 5); },
         0,
         {"4,2", "5,3"}},
        {"type R is skipped", [](CDicomFile& f) { AddOverlay(f, 0x6000, "R", 2, 2, {0x0F}, 1, 1); }, 0, {}},
        {"6002 absent ends the walk",
         [](CDicomFile& f)
         {
             AddOverlay(f, 0x6000, "G", 1, 1, {0x01}, 1, 1);
             // Would paint 1,1 if the walk went on past the missing group 6002.
             AddOverlay(f, 0x6004, "G", 1, 1, {0x01}, 2, 2);
         },
         0,
         {"0,0"}},
        {"data shorter than rows x cols paints only what it holds",
         [](CDicomFile& f) { AddOverlay(f, 0x6000, "G", 4, 4, {0xFF}, 1, 1); },
         0,
         {"0,0", "1,0", "2,0", "3,0", "0,1", "1,1", "2,1", "3,1"}},
        {"larger than the image is clipped",
         [](CDicomFile& f) {
             // The 16 columns begin at x 4, so four of them fit into the 8-pixel image and the
             // other twelve are dropped.
             AddOverlay(f, 0x6000, "G", 1, 16, {0xFF, 0xFF}, 1, 5);
         },
         0,
         {"4,0", "5,0", "6,0", "7,0"}},
        {"frame origin 3 paints frame 2 only",
         [](CDicomFile& f) { AddOverlay(f, 0x6000, "G", 1, 1, {0x01}, 1, 1, 3); },
         2,
         {"0,0"}},
        {"frame origin 3 leaves frame 0",
         [](CDicomFile& f) { AddOverlay(f, 0x6000, "G", 1, 1, {0x01}, 1, 1, 3); },
         0,
         {}},
    };
    for (const Case& c : cases)
    {
        // A new file for each case, so that no overlay is carried over into the next.
        CDicomFile file;
        c.setup(file);
        EXPECT_EQ(Painted(file, c.frame), c.expected) << c.name;
    }
}

TEST(FrameDisplay, DisplayPalettesOfGreyImages)
{
    CDicomFile file;
    // Each case: palette number, MONOCHROME1, and the palette whose entries the grey values
    // (windowed one to one) must show; inverted images show entry 255 - v.
    const struct
    {
        int palette;
        bool monochrome1;
        // The table the output is compared with. Numbers -1, 0 and 15 are all expected to show
        // plain grey.
        const tagINVRGBQUAD* shown;
    } cases[] = {
        {-1, false, Grayscale}, {0, false, Grayscale}, {1, false, Blackbody},
        {8, true, Hotiron},     {11, false, Slope},    {15, false, Grayscale},
    };
    const std::vector<unsigned char> values = {0, 5, 100, 200, 255};
    for (const auto& c : cases)
    {
        MCImage* image = MCImage::CreateEmptyImage(static_cast<unsigned>(values.size()), 1, 8, 0);
        std::memcpy(image->GetImageBits(), values.data(), values.size());
        image->CalculateMinMaxValues();
        // Centre 128 and width 256 put the left border at 128 - 0.5 - 127.5 = 0 with a slope of 1,
        // so a value v reaches the palette as v.
        image->SetWindow(128, 256);
        image->SetMono1(c.monochrome1);
        image->SetPalette(c.palette);
        unsigned char* buffer = nullptr;
        unsigned long length = 0;
        ASSERT_TRUE(GetTIFFImage(&file, image, 0, false, 0, false, false, 0, buffer, length));
        for (size_t i = 0; i < values.size(); ++i)
        {
            // With MONOCHROME1 the lookup is reversed: stored value 5 must show entry 250 of the
            // palette.
            const tagINVRGBQUAD& entry = c.shown[c.monochrome1 ? 255 - values[i] : values[i]];
            // The output bytes run red, green, blue. They are compared with the entry's fields by
            // name, so the order of the fields in the struct does not matter.
            const unsigned char* rgb = buffer + FRAME_TIFF_HEADER_SIZE + 3 * i;
            EXPECT_EQ(std::vector<int>({rgb[0], rgb[1], rgb[2]}),
                      std::vector<int>({entry.rgbRed, entry.rgbGreen, entry.rgbBlue}))
                << "palette " << c.palette << " value " << static_cast<int>(values[i]);
        }
        std::free(buffer);
        delete image;
    }
}
