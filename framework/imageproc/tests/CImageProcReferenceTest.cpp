// Standard operations against ImageMagick on the interior of an image.

#include "ImageProcTestUtil.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

// Runs an image through the external tool by way of two PGM files in a temporary folder, so that
// its pixels can be compared with those of the filters.
class ImageMagickReference : public testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_temp.Path().empty()); }

    // Writes width * height bytes in one go, so it suits only 8-bit grey images whose rows follow
    // each other without padding.
    static void WritePgm(const fs::path& path, MCImage* img)
    {
        std::ofstream f(path, std::ios::binary);
        f << "P5\n" << img->GetWidth() << " " << img->GetHeight() << "\n255\n";
        f.write(reinterpret_cast<const char*>(img->GetImageBits()),
                std::streamsize(img->GetWidth()) * img->GetHeight());
    }

    // Answers an empty vector for a wrong header or too few pixels, so callers check the size
    // before indexing.
    static std::vector<std::uint8_t> ReadPgm(const fs::path& path, int w, int h)
    {
        std::ifstream f(path, std::ios::binary);
        std::string magic;
        int fw = 0, fh = 0, maxval = 0;
        f >> magic >> fw >> fh >> maxval;
        // Exactly one whitespace byte separates the header from the pixels. Skipping more would
        // swallow leading pixels whose value happens to be a blank or line end, such as 32 or 10.
        f.get();
        if (magic != "P5" || fw != w || fh != h || maxval != 255)
            return {};
        std::vector<std::uint8_t> px(std::size_t(w) * h);
        f.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
        return f ? px : std::vector<std::uint8_t>{};
    }

    std::vector<std::uint8_t> Convert(MCImage* img, std::vector<std::string> ops)
    {
        fs::path in = m_dir / "in.pgm", out = m_dir / "out.pgm";
        WritePgm(in, img);
        std::vector<std::string> args = {LUMORA_TOOL_CONVERT, in.string()};
        args.insert(args.end(), ops.begin(), ops.end());
        args.push_back(out.string());
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(testsupport::RunTool(args).exitCode, 0);
        return ReadPgm(out, img->GetWidth(), img->GetHeight());
    }

    testsupport::TempFolder m_temp{"imageproc"};
    // Initialised from m_temp, so it must stay declared after it.
    const fs::path m_dir = m_temp.Path();
};

} // namespace

TEST_F(ImageMagickReference, MinimumMaximumAndBoxBlurMatchAwayFromTheBorder)
{
    // An empty tool path fails here, before any command is run.
    ASSERT_STRNE(LUMORA_TOOL_CONVERT, "");
    const int w = 32, h = 24;
    ImagePtr img = Gray8(w, h, RandomValues(w * h, 0, 255, 81));
    CImageProc proc(img.get());
    // The options in theirs go between the input and output file names. The box kernel is scaled
    // to sum 1, which makes the convolution a mean; a sum divided by 9 is never a tie, so the rule
    // for halves cannot cause a difference.
    struct Case
    {
        const char* name;
        std::function<MCImage*(CImageProc&)> ours;
        std::vector<std::string> theirs;
    } cases[] = {
        {"erode", [](CImageProc& p) { return p.Min(1); }, {"-morphology", "Erode", "Square:1"}},
        {"dilate", [](CImageProc& p) { return p.Max(1); }, {"-morphology", "Dilate", "Square:1"}},
        {"erode r2", [](CImageProc& p) { return p.Min(2); }, {"-morphology", "Erode", "Square:2"}},
        {"box",
         [](CImageProc& p) { return p.Blur(1); },
         {"-define", "convolve:scale=!", "-morphology", "Convolve", "Square:1"}},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImagePtr ours(c.ours(proc));
        std::vector<std::uint8_t> ref = Convert(img.get(), c.theirs);
        ASSERT_EQ(ref.size(), std::size_t(w) * h);
        // The margin equals the largest radius used, 2, so each compared window lies wholly inside
        // the image and the two sides' handling of borders does not matter.
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x)
                EXPECT_EQ(Px(ours.get(), x, y), ref[std::size_t(y) * w + x]) << x << "," << y;
    }
}
