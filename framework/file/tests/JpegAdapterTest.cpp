/*
 * Tests JPEG_Compress and JPEG_Decompress, whose bits argument selects the sample width, through
 * round trips, refused arguments, damaged streams and exchange with DCMTK's tools. Pictures are
 * kept as int samples, and Pack and Unpack convert them to the one or two bytes per sample that
 * the adapter works on. Encode returns a Stream that owns the compressed memory, and Layout
 * locates the headers that the damage cases alter and the judge tests inspect. For DCMTK,
 * WriteDicom wraps pixels or a stream in a DICOM file, a tool converts it, and ReadPixelData takes
 * the result back out.
 */
#include "file/JpegAdapter.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int>;

// A stream handed out by JPEG_Compress.
struct Stream
{
    // Null until a call succeeds. The destructor can free it either way, since free ignores null.
    unsigned char* data = nullptr;
    uint64_t size = 0;
    Stream() = default;
    // Clearing the source pointer leaves one owner, so the memory is freed once. Declaring the
    // move also rules out copies, and assignment is deleted because it would have to free the old
    // buffer first.
    Stream(Stream&& other) noexcept : data(other.data), size(other.size) { other.data = nullptr; }
    Stream& operator=(Stream&&) = delete;
    ~Stream() { free(data); }
    Bytes bytes() const { return Bytes(data, data + size); }
};

// Two-byte samples are laid out in the machine's own byte order, as the adapter takes them. Values
// beyond the sample width lose their high bits.
Bytes Pack(const Samples& samples, int sampleBytes)
{
    Bytes out;
    for (int value : samples)
    {
        if (sampleBytes == 1)
        {
            out.push_back(uint8_t(value));
        }
        else
        {
            const uint16_t word = uint16_t(value);
            const auto* p = reinterpret_cast<const uint8_t*>(&word);
            out.insert(out.end(), p, p + 2);
        }
    }
    return out;
}

// The reverse of Pack. An incomplete sample at the end is dropped, and memcpy reads the word
// because data + i need not be aligned.
Samples Unpack(const uint8_t* data, size_t size, int sampleBytes)
{
    Samples out;
    for (size_t i = 0; i + size_t(sampleBytes) <= size; i += size_t(sampleBytes))
    {
        uint16_t word = data[i];
        if (sampleBytes == 2)
            memcpy(&word, data + i, 2);
        out.push_back(word);
    }
    return out;
}

Samples Unpack(const Bytes& bytes, int sampleBytes)
{
    return Unpack(bytes.data(), bytes.size(), sampleBytes);
}

// A size mismatch fails the test but doesn't stop it, so the comparison then covers the shared
// length only.
int MaxDifference(const Samples& a, const Samples& b)
{
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Smooth ramps for lossy coding (so a tolerance means something), pseudo-random values over the
// whole range for lossless coding (so every bit must survive).
Samples MakeSamples(int width, int height, int components, int maxValue, bool noise)
{
    Samples out;
    // The fixed seed gives the same picture for the same arguments, so failures can be repeated
    // and two calls can be compared.
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
            {
                if (noise)
                {
                    state = state * 1664525u + 1013904223u;
                    // The low bits of such a generator repeat after short periods, so they are
                    // shifted out. The remainder stays within 0 to maxValue: for 4095 it is taken
                    // modulo 4096.
                    out.push_back(int((state >> 8) % uint32_t(maxValue + 1)));
                }
                else
                {
                    // Ramps need a width and height of at least 2, since a side of 1 would divide
                    // by zero.
                    const double fx = double(x) / (width - 1), fy = double(y) / (height - 1);
                    // The first component rises along the diagonal, the second to the right, and
                    // the third falls from top to bottom. With a maximum of 255 the top left pixel
                    // is 0, 0, 255, so swapped components would show.
                    const double mix = c == 0 ? (fx + fy) / 2 : c == 1 ? fx : 1 - fy;
                    // Adding 0.5 rounds to the nearest value: half of 255 is 127.5 and becomes
                    // 128.
                    out.push_back(int(mix * maxValue + 0.5));
                }
            }
    return out;
}

struct FrameHeader
{
    uint8_t marker = 0;
    int precision = 0;
    int height = 0;
    int width = 0;
    int components = 0;
    size_t offset = 0; // of the marker's 0xFF
};

// Offsets of the frame header and the first scan header of a stream.
struct StreamLayout
{
    std::optional<FrameHeader> frame;
    // Stays 0 when no scan is found; a real scan header can't be there, as the walk starts at 2.
    size_t scan = 0;
};

// Walks the marker segments, starting behind the two-byte start marker. A segment's length counts
// its own two bytes but not the marker, so a segment at 20 with length 67 is followed by one at 20
// + 2 + 67 = 89. The walk ends at the scan header, because the coded data behind it has no length
// to skip by.
StreamLayout Layout(const Bytes& s)
{
    StreamLayout layout;
    size_t pos = 2;
    while (pos + 4 <= s.size() && s[pos] == 0xFF)
    {
        const uint8_t marker = s[pos + 1];
        const size_t length = size_t(s[pos + 2]) << 8 | s[pos + 3];
        // 0xC4, 0xC8 and 0xCC lie in the same range but don't start a frame. The size check covers
        // the read of s[pos + 9] below.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
            pos + 10 <= s.size())
        {
            // Height comes before width in the header, at offsets 5 and 7 from the marker, both
            // with the high byte first.
            layout.frame = FrameHeader{
                marker, s[pos + 4], s[pos + 5] << 8 | s[pos + 6], s[pos + 7] << 8 | s[pos + 8], s[pos + 9], pos};
        }
        if (marker == 0xDA)
        {
            layout.scan = pos;
            break;
        }
        pos += 2 + length;
    }
    return layout;
}

// Quality 0 means lossless throughout these tests. sampleBytes has to agree with bits: 1 for 8 and
// 24, 2 for 12 to 16. A failed call is recorded, but the Stream is still returned, so callers that
// index into it check its size first.
Stream Encode(const Samples& samples, int width, int height, int bits, uint8_t quality, int sampleBytes)
{
    Stream stream;
    const Bytes pixels = Pack(samples, sampleBytes);
    EXPECT_TRUE(JPEG_Compress(pixels.data(), width, height, bits, quality, &stream.data, &stream.size));
    return stream;
}

TEST(JpegAdapter, StreamsLongerThanTheWorkBufferComeOutWhole)
{
    const Samples grey = MakeSamples(128, 64, 1, 65535, true);
    const Stream stream = Encode(grey, 128, 64, 16, 0, 2);
    // The picture has 128 * 64 * 2 = 16384 bytes of noise, which hardly shrinks. The stream must
    // exceed 12288 bytes so that it fills a 4096-byte buffer several times.
    ASSERT_GT(stream.size, 3u * 4096u);
    // The end marker comes last, so finding it shows that the final, partly filled buffer was
    // written too.
    EXPECT_EQ(stream.data[stream.size - 2], 0xFF);
    EXPECT_EQ(stream.data[stream.size - 1], 0xD9);
    Bytes out(grey.size() * 2);
    ASSERT_TRUE(JPEG_Decompress(stream.data, stream.size, 16, out.data(), out.size()));
    EXPECT_EQ(Unpack(out, 2), grey);
}

TEST(JpegAdapter, CallsRunSideBySide)
{
    // Each width on its own thread, several times over: no call may share state with another.
    std::vector<std::thread> threads;
    // Atomic because all threads add to it. The threads only count, and the one assertion is made
    // after they have joined.
    std::atomic<int> failures{0};
    for (const int bits : {8, 24, 12, 16})
    {
        // bits is captured by value because the loop variable is gone before the thread ends;
        // failures outlives the threads through the joins below.
        threads.emplace_back(
            [bits, &failures]
            {
                // 24 bits means three one-byte components, while 12 and 16 bits mean a single
                // two-byte one.
                const int components = bits == 24 ? 3 : 1, sampleBytes = bits > 8 && bits != 24 ? 2 : 1;
                const Samples original = MakeSamples(33, 17, components, sampleBytes == 2 ? 4095 : 255, true);
                const Bytes pixels = Pack(original, sampleBytes);
                for (int round = 0; round < 8; ++round)
                {
                    // Declared inside the loop so that each round starts with a null pointer and
                    // frees its own stream.
                    Stream stream;
                    Bytes out(pixels.size());
                    if (!JPEG_Compress(pixels.data(), 33, 17, bits, 0, &stream.data, &stream.size) ||
                        !JPEG_Decompress(stream.data, stream.size, bits, out.data(), out.size()) || out != pixels)
                        ++failures;
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
}

// ---------------------------------------------------------------------------------------------
// Routing by bits

TEST(JpegAdapter, UnsupportedBitsTouchNothing)
{
    const Samples grey = MakeSamples(8, 8, 1, 255, false);
    // A good 8-bit stream, so the bits value is the only reason for a refusal.
    const Stream stream = Encode(grey, 8, 8, 8, 90, 1);
    const Bytes pixels = Pack(grey, 2);
    for (int bits : {0, 1, 10, 11, 13, 15, 48, -8})
    {
        SCOPED_TRACE(bits);
        Bytes out(512, 0x5A);
        EXPECT_FALSE(JPEG_Decompress(stream.data, stream.size, bits, out.data(), out.size()));
        EXPECT_EQ(out, Bytes(512, 0x5A));

        // Any address that isn't null will do; it is compared and never followed. A plain pointer
        // is used because a Stream would try to free it.
        unsigned char* data = reinterpret_cast<unsigned char*>(&out);
        uint64_t size = 77;
        EXPECT_FALSE(JPEG_Compress(pixels.data(), 8, 8, bits, 90, &data, &size));
        EXPECT_EQ(data, reinterpret_cast<unsigned char*>(&out));
        EXPECT_EQ(size, 77u);
    }
}

TEST(JpegAdapter, ThirtyTwoBitsUseTheEightBitBuild)
{
    const Samples rgb = MakeSamples(16, 8, 3, 255, true);
    const Stream stream = Encode(rgb, 16, 8, 24, 0, 1);
    // Decoding with 32 still gives three bytes per pixel, so the buffer holds 16 * 8 * 3 = 384
    // bytes and not 512.
    Bytes out(rgb.size());
    EXPECT_TRUE(JPEG_Decompress(stream.data, stream.size, 32, out.data(), out.size()));
    EXPECT_EQ(Unpack(out, 1), rgb);

    // Four bytes per pixel reach the library as three grey components, which it refuses.
    const Bytes rgba(16 * 8 * 4, 0x40);
    Stream refused;
    EXPECT_FALSE(JPEG_Compress(rgba.data(), 16, 8, 32, 90, &refused.data, &refused.size));
    EXPECT_EQ(refused.data, nullptr);
}

TEST(JpegAdapter, TwelveBitLosslessDecodesThroughTheSixteenBitBuild)
{
    const Samples grey = MakeSamples(20, 12, 1, 4095, true);
    const Stream stream = Encode(grey, 20, 12, 12, 0, 2);
    Bytes out(grey.size() * 2);
    ASSERT_TRUE(JPEG_Decompress(stream.data, stream.size, 16, out.data(), out.size()));
    // The values must come back unscaled: 4095 stays 4095 although the decoder was asked for 16
    // bits.
    EXPECT_EQ(Unpack(out, 2), grey);
}

TEST(JpegAdapter, BadEncoderArgumentsFail)
{
    // 64 bytes are enough for 8 x 8 one-byte or 4 x 8 two-byte samples, so the valid sizes below
    // match the buffer.
    const Bytes pixels(64, 0);
    Stream stream;
    EXPECT_FALSE(JPEG_Compress(pixels.data(), 0, 8, 8, 90, &stream.data, &stream.size));
    EXPECT_FALSE(JPEG_Compress(pixels.data(), 8, -1, 8, 90, &stream.data, &stream.size));
    EXPECT_FALSE(JPEG_Compress(nullptr, 8, 8, 8, 90, &stream.data, &stream.size));
    // Lossy coding has no process above 12 bits.
    EXPECT_FALSE(JPEG_Compress(pixels.data(), 4, 8, 16, 90, &stream.data, &stream.size));
    // Even the lowest quality above 0 selects lossy coding, so 14 bits are refused here although
    // they work with quality 0.
    EXPECT_FALSE(JPEG_Compress(pixels.data(), 4, 8, 14, 1, &stream.data, &stream.size));
    EXPECT_EQ(stream.data, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Damaged input

struct DamageCase
{
    const char* name;
    int bits;                      // decoder width
    // A plain function pointer, so the lambdas can't capture anything. Those that need a position
    // find it with Layout in the bytes they are given.
    void (*damage)(Bytes& stream); // applied to a good 24 x 16 grey stream of the case's width
};

// Overwrites two bytes in place, high byte first, and both must exist already: 65000 is written as
// FD E8.
void PutU16BE(Bytes& s, size_t at, int value)
{
    s[at] = uint8_t(value >> 8);
    s[at + 1] = uint8_t(value);
}

// Offsets count from a marker's 0xFF. In the frame header, 2 is the length, 4 the precision, 5 the
// height, 7 the width and 9 the component count; in the scan header, 5 is the identifier of its
// first component. The frame is used without a check because the undamaged stream has one.
const DamageCase kDamage[] = {
    {"Empty", 8, [](Bytes& s) { s.clear(); }},
    {"NotJpeg", 8, [](Bytes& s) { s.assign(300, 0x4A); }},
    {"OnlyStartAndEnd", 8,
     [](Bytes& s) {
         s = {0xFF, 0xD8, 0xFF, 0xD9};
     }},
    {"TablesWithoutImage", 8, [](Bytes& s) { s.resize(Layout(s).frame->offset); }},
    {"CutInFrameHeader", 8, [](Bytes& s) { s.resize(Layout(s).frame->offset + 6); }},
    {"CutInScanHeader", 16, [](Bytes& s) { s.resize(Layout(s).scan + 5); }},
    {"ZeroWidth", 8, [](Bytes& s) { PutU16BE(s, Layout(s).frame->offset + 7, 0); }},
    {"BadPrecision", 12, [](Bytes& s) { s[Layout(s).frame->offset + 4] = 13; }},
    {"FrameHeaderLength", 8, [](Bytes& s) { PutU16BE(s, Layout(s).frame->offset + 2, 200); }},
    {"ComponentCount", 16, [](Bytes& s) { s[Layout(s).frame->offset + 9] = 0; }},
    {"WrongBuild", 8, [](Bytes& s) { s[Layout(s).frame->offset + 4] = 12; }},
    {"ScanOfUnknownComponent", 16, [](Bytes& s) { s[Layout(s).scan + 5] = 9; }},
    // 65000 x 65000 pixels: refused by the capacity check before the library sizes anything.
    {"HugeImage", 8,
     [](Bytes& s)
     {
         // The first write changes only the height, so the second Layout call finds the same
         // header. The claimed picture has 4,225,000,000 samples, against an output buffer of 384
         // bytes.
         PutU16BE(s, Layout(s).frame->offset + 5, 65000);
         PutU16BE(s, Layout(s).frame->offset + 7, 65000);
     }},
    {"TruncatedInScan", 12, [](Bytes& s) { s.resize(Layout(s).scan + (s.size() - Layout(s).scan) / 2); }},
};

// GoogleTest finds this through the argument's type and prints the case name instead of the bytes
// of the struct.
void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class JpegDamage : public testing::TestWithParam<DamageCase>
{
};

TEST_P(JpegDamage, FailsCleanly)
{
    const DamageCase& c = GetParam();
    const int maxValue = c.bits == 8 ? 255 : c.bits == 12 ? 4095 : 65535;
    const int sampleBytes = c.bits == 8 ? 1 : 2;
    const Samples grey = MakeSamples(24, 16, 1, maxValue, c.bits == 16);
    // The 16-bit cases need quality 0, as lossy coding ends at 12 bits, and they use noise for it.
    // The others are ramps at quality 90.
    const Stream good = Encode(grey, 24, 16, c.bits, c.bits == 16 ? 0 : 90, sampleBytes);
    // The damage is done to a copy, which may shrink or be replaced without touching the memory
    // that good has to free.
    Bytes damaged = good.bytes();
    c.damage(damaged);

    Bytes out(grey.size() * size_t(sampleBytes));
    EXPECT_FALSE(JPEG_Decompress(damaged.data(), damaged.size(), c.bits, out.data(), out.size()));
}

// GoogleTest accepts letters, digits and underscores in these names and needs each to be unique,
// so new cases have to keep to that.
INSTANTIATE_TEST_SUITE_P(Streams, JpegDamage, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(JpegAdapter, TruncatedStreamKeepsTheRowsBeforeTheCut)
{
    const int width = 32, height = 32;
    const Samples grey = MakeSamples(width, height, 1, 65535, true);
    const Stream stream = Encode(grey, width, height, 16, 0, 2);
    Bytes cut = stream.bytes();
    // Noise takes about the same space in each row, so half of the stream covers well over the
    // first quarter of the rows that is compared below.
    cut.resize(cut.size() / 2);

    Bytes out(grey.size() * 2);
    // Capturing has to begin before the call and ends with GetCapturedStderr. The checks between
    // are not fatal, since an early return would leave stderr captured.
    testing::internal::CaptureStderr();
    bool damaged = false;
    // A cut stream returns false like any other failure, but damaged tells the caller that the
    // buffer still holds a usable part of the picture.
    EXPECT_FALSE(JPEG_Decompress(cut.data(), cut.size(), 16, out.data(), out.size(), &damaged));
    EXPECT_TRUE(damaged);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Premature end of JPEG file"), std::string::npos);

    // Lossless rows ahead of the cut come out exact; the library completes the rest itself.
    const size_t quarter = grey.size() / 4;
    const Samples decoded = Unpack(out, 2);
    EXPECT_EQ(Samples(decoded.begin(), decoded.begin() + long(quarter)),
              Samples(grey.begin(), grey.begin() + long(quarter)));
}

// ---------------------------------------------------------------------------------------------
// DCMTK as the independent judge

// A per-test folder removed afterwards.
class TempFolder : public testsupport::TempFolder
{
public:
    TempFolder() : testsupport::TempFolder("jpegadapter") {}
    std::string operator/(const char* name) const { return File(name); }
    // Tests check this first, because an empty path would send their files somewhere else.
    bool ok() const { return !Path().empty(); }
};

// Starts a tool without a shell; true when it exits with 0.
bool RunTool(const char* tool, std::vector<std::string> args)
{
    // A tool without a path counts as failed, so the judge tests fail instead of passing without a
    // judge.
    if (!tool || !*tool)
        return false;
    args.insert(args.begin(), tool);
    return testsupport::RunTool(args).exitCode == 0;
}

// Rows come before columns, so {37, 45, ...} is 45 wide and 37 high. bitsAllocated is the size of
// a sample in memory and bitsStored the part in use, such as 12 of 16.
struct DicomImage
{
    int rows = 0, columns = 0, samples = 1, bitsAllocated = 8, bitsStored = 8;
    std::string photometric = "MONOCHROME2";
};

// Writes the lowest byte first: 0x7FE0 in two bytes becomes E0 7F. A tag written as one four-byte
// value therefore needs its group in the low half, as in 0xE000FFFE for group FFFE, element E000.
void PutLE(Bytes& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// One explicit VR little endian element; an odd value is padded as its VR wants.
void Element(Bytes& out, uint16_t group, uint16_t element, const char* vr, Bytes value, uint32_t length = 0)
{
    // OB and OW have two reserved bytes and a four-byte length, while the other types used here
    // have a two-byte length and can't hold values of 65536 bytes or more.
    const bool longForm = !strcmp(vr, "OB") || !strcmp(vr, "OW");
    if (value.size() % 2)
        value.push_back(!strcmp(vr, "UI") || longForm ? 0 : ' ');
    PutLE(out, group, 2);
    PutLE(out, element, 2);
    out.insert(out.end(), vr, vr + 2);
    if (longForm)
        PutLE(out, 0, 2);
    // A length other than 0 replaces the real one. It serves to announce pixel data of undefined
    // length, with an empty value.
    PutLE(out, length ? length : uint32_t(value.size()), longForm ? 4 : 2);
    out.insert(out.end(), value.begin(), value.end());
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes U16(int value)
{
    Bytes out;
    PutLE(out, uint32_t(value), 2);
    return out;
}

// A minimal Secondary Capture file: native pixel data, or one JPEG fragment encapsulated.
bool WriteDicom(const std::string& path, const char* transferSyntax, const DicomImage& image, const Bytes& pixels,
                bool encapsulated)
{
    const char* sopClass = "1.2.840.10008.5.1.4.1.1.7";
    const char* instance = "2.25.31415926535897932384626433832795";
    // Built separately because the group length element stands in front of these elements and must
    // hold their total size in bytes.
    Bytes meta;
    Element(meta, 0x0002, 0x0001, "OB", {0, 1});
    Element(meta, 0x0002, 0x0002, "UI", Text(sopClass));
    Element(meta, 0x0002, 0x0003, "UI", Text(instance));
    Element(meta, 0x0002, 0x0010, "UI", Text(transferSyntax));
    Element(meta, 0x0002, 0x0012, "UI", Text("2.25.27182818284590452353602874713526"));

    // The 128-byte preamble and the four letters put the first element at offset 132, where
    // ReadPixelData starts.
    Bytes file(128, 0);
    file.insert(file.end(), {'D', 'I', 'C', 'M'});
    Bytes groupLength;
    PutLE(groupLength, uint32_t(meta.size()), 4);
    Element(file, 0x0002, 0x0000, "UL", groupLength);
    file.insert(file.end(), meta.begin(), meta.end());
    // DICOM wants the elements in ascending tag order, so a new one has to go in at its place.
    Element(file, 0x0008, 0x0016, "UI", Text(sopClass));
    Element(file, 0x0008, 0x0018, "UI", Text(instance));
    Element(file, 0x0028, 0x0002, "US", U16(image.samples));
    Element(file, 0x0028, 0x0004, "CS", Text(image.photometric));
    // Needed for colour only. 0 means the samples are interleaved by pixel, the order in which
    // MakeSamples produces them.
    if (image.samples > 1)
        Element(file, 0x0028, 0x0006, "US", U16(0));
    Element(file, 0x0028, 0x0010, "US", U16(image.rows));
    Element(file, 0x0028, 0x0011, "US", U16(image.columns));
    Element(file, 0x0028, 0x0100, "US", U16(image.bitsAllocated));
    Element(file, 0x0028, 0x0101, "US", U16(image.bitsStored));
    // The highest used bit counts from 0, so 12 stored bits give 11. The 0 in the next element
    // marks the samples as unsigned.
    Element(file, 0x0028, 0x0102, "US", U16(image.bitsStored - 1));
    Element(file, 0x0028, 0x0103, "US", U16(0));
    if (!encapsulated)
    {
        Element(file, 0x7FE0, 0x0010, image.bitsAllocated > 8 ? "OW" : "OB", pixels);
    }
    else
    {
        // Encapsulated data has an undefined length: it is a list of items, with the offset table
        // first, and ends with the delimiter 0xE0DDFFFE.
        Element(file, 0x7FE0, 0x0010, "OB", {}, 0xFFFFFFFF);
        PutLE(file, 0xE000FFFE, 4); // an empty offset table
        PutLE(file, 0, 4);
        Bytes fragment = pixels;
        // Items need an even length. The extra zero comes after the JPEG end marker.
        if (fragment.size() % 2)
            fragment.push_back(0);
        PutLE(file, 0xE000FFFE, 4);
        PutLE(file, uint32_t(fragment.size()), 4);
        file.insert(file.end(), fragment.begin(), fragment.end());
        PutLE(file, 0xE0DDFFFE, 4);
        PutLE(file, 0, 4);
    }
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(stream);
}

// The pixel data of an explicit VR little endian file: the native value, or the fragments joined.
std::optional<Bytes> ReadPixelData(const std::string& path)
{
    const Bytes file = testsupport::ReadBytes(path);
    auto u16 = [&](size_t at) { return uint32_t(file[at] | file[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t pos = 132;
    while (pos + 8 <= file.size())
    {
        // The group goes into the upper half here, so tags read as they are usually written,
        // 0x7FE00010.
        const uint32_t tag = u16(pos) << 16 | u16(pos + 2);
        const std::string vr(file.begin() + long(pos) + 4, file.begin() + long(pos) + 6);
        const bool longForm = vr == "OB" || vr == "OW" || vr == "OF" || vr == "SQ" || vr == "UT" || vr == "UN";
        const uint32_t length = longForm ? u32(pos + 8) : u16(pos + 6);
        // Moves to the value: the header takes 12 bytes with a four-byte length and 8 with a
        // two-byte one.
        pos += longForm ? 12 : 8;
        if (tag == 0x7FE00010 && length != 0xFFFFFFFF)
            return pos + length <= file.size()
                       ? std::optional(Bytes(file.begin() + long(pos), file.begin() + long(pos + length)))
                       : std::nullopt;
        if (tag == 0x7FE00010)
        {
            Bytes joined;
            // The first item is the offset table, so it is stepped over without being joined; the
            // flag is cleared after that pass.
            for (bool offsetTable = true; pos + 8 <= file.size(); offsetTable = false)
            {
                // Item tags are read as one four-byte value, with the group in the lower half, to
                // match the constants WriteDicom writes.
                const uint32_t itemTag = u32(pos), itemLength = u32(pos + 4);
                pos += 8;
                if (itemTag == 0xE0DDFFFE)
                    return joined;
                // An item of another kind, or one that runs past the end of the file, gives no
                // result rather than a part of the data.
                if (itemTag != 0xE000FFFE || pos + itemLength > file.size())
                    return std::nullopt;
                if (!offsetTable)
                    joined.insert(joined.end(), file.begin() + long(pos), file.begin() + long(pos + itemLength));
                pos += itemLength;
            }
            return std::nullopt;
        }
        if (length == 0xFFFFFFFF)
            return std::nullopt; // written with explicit lengths (the tools' default)
        pos += length;
    }
    return std::nullopt;
}

struct JudgeCase
{
    const char* name;
    int bits; // our adapter's width
    uint8_t quality;
    DicomImage image;
    const char* transferSyntax;  // of the file we wrap our stream in
    const char* dcmcjpegProcess; // for the stream DCMTK writes
    std::vector<std::string> dcmcjpegOptions;
    uint8_t sofMarker; // of our stream: 0xC0 baseline, 0xC1 extended, 0xC3 lossless
    int precision;     // of our stream's frame header
    int tolerance;     // of DCMTK's picture of our stream against the original
};

// These name the file that wraps our own stream. In the other direction, dcmcjpeg chooses the
// syntax from its process option.
const char* kBaseline = "1.2.840.10008.1.2.4.50";
const char* kExtended = "1.2.840.10008.1.2.4.51";
const char* kLosslessSv1 = "1.2.840.10008.1.2.4.70";

// Odd sizes leave partial MCUs.
const JudgeCase kJudged[] = {
    {"Grey8Baseline", 8, 90, {37, 45, 1, 8, 8, "MONOCHROME2"}, kBaseline, "+eb", {}, 0xC0, 8, 2},
    {"Grey8QualityAbove100", 8, 255, {37, 45, 1, 8, 8, "MONOCHROME2"}, kBaseline, "+eb", {}, 0xC0, 8, 1},
    {"Rgb8Baseline", 24, 90, {37, 45, 3, 8, 8, "YBR_FULL_422"}, kBaseline, "+eb", {}, 0xC0, 8, 8},
    {"Grey12Extended", 12, 90, {37, 45, 1, 16, 12, "MONOCHROME2"}, kExtended, "+ee", {}, 0xC1, 12, 12},
    {"Grey8Lossless", 8, 0, {37, 45, 1, 8, 8, "MONOCHROME2"}, kLosslessSv1, "+e1", {}, 0xC3, 8, 0},
    {"Rgb8Lossless", 24, 0, {37, 45, 3, 8, 8, "RGB"}, kLosslessSv1, "+e1", {}, 0xC3, 8, 0},
    {"Grey12Lossless", 12, 0, {37, 45, 1, 16, 12, "MONOCHROME2"}, kLosslessSv1, "+el", {"+sv", "6"}, 0xC3, 12, 0},
    {"Grey14Lossless", 14, 0, {37, 45, 1, 16, 14, "MONOCHROME2"}, kLosslessSv1, "+e1", {}, 0xC3, 16, 0},
    {"Grey16Lossless", 16, 0, {37, 45, 1, 16, 16, "MONOCHROME2"}, kLosslessSv1, "+e1", {}, 0xC3, 16, 0},
};

void PrintTo(const JudgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class JpegJudge : public testing::TestWithParam<JudgeCase>
{
protected:
    // Members are initialised in this order, and both sampleBytes and original read c, so it has
    // to stay first.
    const JudgeCase& c = GetParam();
    const int sampleBytes = c.image.bitsAllocated / 8;
    // The maximum follows the stored bits: 12 gives 4096 - 1 = 4095. Quality 0 selects noise, and
    // any other quality the ramps.
    const Samples original =
        MakeSamples(c.image.columns, c.image.rows, c.image.samples, (1 << c.image.bitsStored) - 1, c.quality == 0);
    TempFolder folder;
};

// Our stream has the frame header its process wants, and dcmdjpeg decodes it: lossless to the
// original, lossy within the case's tolerance of it and to what we decode ourselves.
TEST_P(JpegJudge, DcmtkDecodesOurStream)
{
    ASSERT_TRUE(folder.ok());
    const Stream stream = Encode(original, c.image.columns, c.image.rows, c.bits, c.quality, sampleBytes);
    ASSERT_GT(stream.size, 4u);
    const Bytes bytes = stream.bytes();
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
    EXPECT_EQ(bytes[bytes.size() - 1], 0xD9);
    const StreamLayout layout = Layout(bytes);
    // The checks below read through the optional, so a stream without a frame header has to stop
    // the test here.
    ASSERT_TRUE(layout.frame);
    EXPECT_EQ(layout.frame->marker, c.sofMarker);
    EXPECT_EQ(layout.frame->precision, c.precision);
    EXPECT_EQ(layout.frame->width, c.image.columns);
    EXPECT_EQ(layout.frame->height, c.image.rows);
    EXPECT_EQ(layout.frame->components, c.image.samples);
    Bytes ours(original.size() * size_t(sampleBytes));
    ASSERT_TRUE(JPEG_Decompress(stream.data, stream.size, c.bits, ours.data(), ours.size()));

    ASSERT_TRUE(WriteDicom(folder / "ours.dcm", c.transferSyntax, c.image, bytes, true));
    // +te makes dcmdjpeg write explicit VR little endian, the form that ReadPixelData can walk.
    ASSERT_TRUE(RunTool(LUMORA_TOOL_DCMDJPEG, {"+px", "+te", folder / "ours.dcm", folder / "plain.dcm"}));
    std::optional<Bytes> judged = ReadPixelData(folder / "plain.dcm");
    ASSERT_TRUE(judged);
    // 37 x 45 grey pixels of one byte are 1665 bytes, stored as (1665 + 1) / 2 * 2 = 1666. The
    // padding is then cut off so that both pictures have the same number of samples.
    ASSERT_EQ(judged->size(), (ours.size() + 1) / 2 * 2); // padded to even length
    judged->resize(ours.size());
    EXPECT_LE(MaxDifference(Unpack(*judged, sampleBytes), original), c.tolerance);
    // Lossy streams may differ from the original, but both decoders must give exactly the same
    // picture.
    EXPECT_EQ(MaxDifference(Unpack(*judged, sampleBytes), Unpack(ours, sampleBytes)), 0);
}

// We decode dcmcjpeg's stream to dcmdjpeg's picture of it (lossless: the original); a buffer
// one byte short is refused before a single row is written.
TEST_P(JpegJudge, WeDecodeDcmtksStream)
{
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(WriteDicom(folder / "plain.dcm", "1.2.840.10008.1.2.1", c.image, Pack(original, sampleBytes), false));
    // The process comes first, then the options of the case, and the two file names last.
    std::vector<std::string> args = {c.dcmcjpegProcess};
    args.insert(args.end(), c.dcmcjpegOptions.begin(), c.dcmcjpegOptions.end());
    args.insert(args.end(), {folder / "plain.dcm", folder / "dcmtk.dcm"});
    ASSERT_TRUE(RunTool(LUMORA_TOOL_DCMCJPEG, args));
    ASSERT_TRUE(RunTool(LUMORA_TOOL_DCMDJPEG, {"+px", "+te", folder / "dcmtk.dcm", folder / "back.dcm"}));
    // This is dcmcjpeg's bare stream, possibly with a padding byte behind its end marker, which
    // our decoder has to put up with.
    const std::optional<Bytes> fragment = ReadPixelData(folder / "dcmtk.dcm");
    std::optional<Bytes> judged = ReadPixelData(folder / "back.dcm");
    ASSERT_TRUE(fragment && judged);
    // Cuts off the padding byte of an odd-sized picture before the comparison.
    judged->resize(original.size() * size_t(sampleBytes));

    // Lossless JPEG above 8 bits goes through the 16-bit build, whatever the precision.
    const int bits = c.quality == 0 && c.bits > 8 && c.bits != 24 ? 16 : c.bits;
    Bytes ours(original.size() * size_t(sampleBytes));
    ASSERT_TRUE(JPEG_Decompress(fragment->data(), fragment->size(), bits, ours.data(), ours.size()));
    EXPECT_EQ(MaxDifference(Unpack(ours, sampleBytes), Unpack(*judged, sampleBytes)), 0);
    if (c.quality == 0)
    {
        EXPECT_EQ(Unpack(ours, sampleBytes), original);
    }
    // One byte short, and filled with a pattern so that even a single written row would show.
    Bytes tooSmall(ours.size() - 1, 0xA5);
    EXPECT_FALSE(JPEG_Decompress(fragment->data(), fragment->size(), bits, tooSmall.data(), tooSmall.size()));
    EXPECT_EQ(tooSmall, Bytes(ours.size() - 1, 0xA5));
}

INSTANTIATE_TEST_SUITE_P(Dcmtk, JpegJudge, testing::ValuesIn(kJudged),
                         [](const testing::TestParamInfo<JudgeCase>& info) { return info.param.name; });

} // namespace
