// The image file helpers: JPEG 2000 files made by OpenJPEG's own compressor read back sample
// for sample at their depth and sign; names other than .jp2/.j2k and broken files give no
// image; each study of a set of series gets one new Study Instance UID.

#include "dialogs/ImageFiles.h"
#include "file/tests/CDicomFileTestUtil.h"

#include "core/CStringA.h"
#include "dicom/CDicom.h"
#include "image/MCImage.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace dicomfile_test;

namespace
{
constexpr unsigned kWidth = 5, kHeight = 3;

// Writes the samples (given with the components interleaved) as a headerless little-endian raw file for
// the compressor, two bytes a sample above 8 bits, and compresses it losslessly to target (one
// resolution level, which so small an image needs).
void Compress(const TempDir& dir, const std::vector<int>& samples, int components, int bits, bool bSigned,
              const std::string& target)
{
    const std::string raw = dir.File("in.rawl");
    std::ofstream out(raw, std::ios::binary);
    // The raw input holds one component after the other.
    const size_t pixels = samples.size() / static_cast<size_t>(components);
    for (int c = 0; c < components; ++c)
        for (size_t p = 0; p < pixels; ++p)
        {
            const int value = samples[p * static_cast<size_t>(components) + static_cast<size_t>(c)];
            out.put(static_cast<char>(value & 0xFF));
            if (bits > 8)
                out.put(static_cast<char>((value >> 8) & 0xFF));
        }
    out.close();
    const std::string format = std::to_string(kWidth) + "," + std::to_string(kHeight) + "," +
                               std::to_string(components) + "," + std::to_string(bits) + "," + (bSigned ? "s" : "u");
    ASSERT_EQ(
        RunTool({LUMORA_TOOL_OPJ_COMPRESS, "-i", raw, "-o", target, "-F", format, "-n", "1"}, dir.File("opj.txt")), 0);
}

std::vector<int> Samples(int count, int first, int step)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + i * step);
    return values;
}
} // namespace

TEST(ImageFiles, Jpeg2000FilesReadAtTheirDepthAndSign)
{
    TempDir dir;
    const int pixels = kWidth * kHeight;
    const struct
    {
        const char* name;
        int components, bits;
        bool bSigned;
        std::vector<int> samples;
        unsigned bitCount;
    } cases[] = {
        {"u16.j2k", 1, 16, false, Samples(pixels, 1000, 4000), 16},
        {"s16.jp2", 1, 16, true, Samples(pixels, -20000, 2500), 16},
        {"u12.J2K", 1, 12, false, Samples(pixels, 5, 270), 16},
        {"s12.j2k", 1, 12, true, Samples(pixels, -2000, 260), 16},
        {"grey8.JP2", 1, 8, false, Samples(pixels, 3, 17), 8},
        {"rgb8.jp2", 3, 8, false, Samples(pixels * 3, 0, 5), 24},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The compressor picks its container by the name's extension, in lower case.
        std::string made = c.name;
        for (char& ch : made)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        made = dir.File("made_" + made);
        Compress(dir, c.samples, c.components, c.bits, c.bSigned, made);
        const std::string path = dir.File(c.name);
        std::filesystem::rename(made, path);
        const std::unique_ptr<MCImage> image(LoadJpeg2000File(CStringA(path.c_str())));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), kWidth);
        EXPECT_EQ(image->GetHeight(), kHeight);
        EXPECT_EQ(image->GetImageBitCount(), c.bitCount);
        const unsigned char* bits = image->GetImageBits();
        for (size_t i = 0; i < c.samples.size(); ++i)
        {
            int value = 0;
            if (c.bitCount == 16)
            {
                const uint16_t word = static_cast<uint16_t>(bits[2 * i] | (bits[2 * i + 1] << 8));
                value = image->IsSigned() ? static_cast<int16_t>(word) : word;
            }
            else
                value = bits[i];
            ASSERT_EQ(value, c.samples[i]) << "sample " << i;
        }
        if (c.bitCount == 16)
        {
            EXPECT_EQ(image->IsSigned(), c.bSigned);
        }
    }
}

TEST(ImageFiles, OnlyReadableJpeg2000NamesGiveAnImage)
{
    TempDir dir;
    Compress(dir, Samples(kWidth * kHeight, 1, 1), 1, 8, false, dir.File("good.jp2"));
    std::filesystem::copy_file(dir.File("good.jp2"), dir.File("good.jpx"));
    std::filesystem::copy_file(dir.File("good.jp2"), dir.File("good"));
    std::ofstream(dir.File("empty.jp2")).close();
    std::ofstream(dir.File("text.j2k")) << "not a codestream";
    for (const char* name : {"good.jpx", "good", "empty.jp2", "text.j2k", "missing.jp2"})
    {
        SCOPED_TRACE(name);
        const std::unique_ptr<MCImage> image(LoadJpeg2000File(CStringA(dir.File(name).c_str())));
        EXPECT_EQ(image, nullptr);
    }
}

TEST(ImageFiles, EachStudyGetsOneNewStudyUID)
{
    TempDir dir;
    const char* studies[] = {"1.2.3.100", "1.2.3.200", "1.2.3.100"};
    std::vector<std::unique_ptr<CDicomSeries>> owned;
    std::vector<CDicomSeries*> series;
    for (size_t i = 0; i < std::size(studies); ++i)
    {
        const std::string lines = GreyLines(4, 4, 16, 16, 0) + "(0020,000d) UI [" + studies[i] + "]\n";
        const std::string path = MakeDicom(dir, "s" + std::to_string(i), lines, Words(std::vector<int>(16, 7)));
        auto one = std::make_unique<CDicomSeries>();
        CStringA strPath(path.c_str());
        ASSERT_TRUE(one->OpenFile(strPath));
        series.push_back(one.get());
        owned.push_back(std::move(one));
    }
    series.push_back(nullptr);
    std::map<std::string, std::string> uids = {{"1.2.3.200", "9.9.9"}};
    MapNewStudyUIDs(series, uids);
    ASSERT_EQ(uids.size(), 2u);
    // A study already mapped keeps its new UID.
    EXPECT_EQ(uids["1.2.3.200"], "9.9.9");
    const std::string fresh = uids["1.2.3.100"];
    const std::string root = static_cast<const char*>(CDicom::m_strStudyUIDRoot);
    EXPECT_EQ(fresh.rfind(root, 0), 0u) << fresh << " under " << root;
    EXPECT_NE(fresh, "1.2.3.100");
    EXPECT_LE(fresh.size(), 64u);
    // A second pass over the same series changes nothing.
    MapNewStudyUIDs(series, uids);
    EXPECT_EQ(uids["1.2.3.100"], fresh);
}
