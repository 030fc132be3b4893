// Movies judged by FFmpeg's own tools: ffprobe counts the frames and reads the size and the
// duration, ffmpeg decodes the first and last frames, which must be close to what went in.

#include "PlatformMovieWriter.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

using testsupport::ReadBytes;
using testsupport::RunTool;
using testsupport::TempFolder;

namespace
{
// Frame k: the left half grey at 40 + 20 k, the right half red; X, R, G, B bytes.
std::vector<uint8_t> Frame(int width, int height, int k)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            const uint8_t grey = static_cast<uint8_t>(40 + 20 * k);
            if (x < width / 2)
                p[1] = p[2] = p[3] = grey;
            else
                p[1] = 200;
        }
    return pixels;
}

std::string Probe(const std::string& path, const std::string& entries)
{
    return RunTool({LUMORA_TOOL_FFPROBE, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    entries, "-of", "default=noprint_wrappers=1:nokey=1", path})
        .output;
}

// The decoded RGB pixels of one frame (by number) at the movie's encoded size.
std::vector<uint8_t> Decode(const std::string& movie, int frame, const std::string& out)
{
    RunTool({LUMORA_TOOL_FFMPEG, "-v", "error", "-y", "-i", movie, "-vf",
             "select=eq(n\\," + std::to_string(frame) + ")", "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
             out});
    return ReadBytes(out);
}

bool WriteMovie(const std::string& path, int width, int height, int frames, int num, int den)
{
    PlatformMovieWriter writer;
    if (!writer.Open(path, width, height, num, den))
        return false;
    for (int k = 0; k < frames; ++k)
    {
        const std::vector<uint8_t> pixels = Frame(width, height, k);
        if (!writer.AppendFrame(pixels.data(), width, height, static_cast<size_t>(width) * 4, k))
            return false;
    }
    return writer.Finish();
}
} // namespace

// Even and odd sizes: the count, the (padded) size and the duration, and the first and last
// frames decode close to their sources.
TEST(PlatformMovieWriter, FramesSizeAndDurationAsFFmpegReadsThem)
{
    struct Case
    {
        int width, height, frames, num, den;
        int encodedWidth, encodedHeight;
        double seconds;
    };
    for (const Case& c : {Case{64, 48, 10, 1, 25, 64, 48, 0.4}, Case{33, 21, 7, 1, 30, 34, 22, 7.0 / 30},
                          Case{40, 30, 3, 3000, 1000, 40, 30, 9.0}})
    {
        TempFolder folder;
        const std::string movie = folder.File("movie.mov");
        ASSERT_TRUE(WriteMovie(movie, c.width, c.height, c.frames, c.num, c.den)) << c.width;
        std::istringstream probe(Probe(movie, "stream=width,height,nb_read_frames"));
        int w = 0, h = 0, n = 0;
        probe >> w >> h >> n;
        EXPECT_EQ(w, c.encodedWidth);
        EXPECT_EQ(h, c.encodedHeight);
        EXPECT_EQ(n, c.frames);
        const double seconds =
            std::atof(RunTool({LUMORA_TOOL_FFPROBE, "-v", "error", "-show_entries", "format=duration", "-of",
                               "default=noprint_wrappers=1:nokey=1", movie})
                          .output.c_str());
        EXPECT_NEAR(seconds, c.seconds, 0.05) << c.width;

        for (int k : {0, c.frames - 1})
        {
            const std::vector<uint8_t> rgb = Decode(movie, k, folder.File("frame.rgb"));
            ASSERT_EQ(rgb.size(), static_cast<size_t>(c.encodedWidth) * c.encodedHeight * 3);
            const std::vector<uint8_t> source = Frame(c.width, c.height, k);
            // Inside each half, away from the edge where chroma blurs.
            for (const auto& [x, y] : {std::pair{c.width / 4, c.height / 2}, std::pair{c.width * 3 / 4, c.height / 2}})
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(rgb[(static_cast<size_t>(y) * c.encodedWidth + x) * 3 + channel],
                                source[(static_cast<size_t>(y) * c.width + x) * 4 + 1 + channel], 12)
                        << "frame " << k << " at " << x << "," << y << " channel " << channel;
            // The padding row is black (below the grey half, where the chroma is neutral).
            if (c.encodedHeight != c.height)
            {
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_LT(
                        rgb[(static_cast<size_t>(c.encodedHeight - 1) * c.encodedWidth + c.width / 4) * 3 + channel],
                        60);
            }
        }
        // Nothing but the movie is left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2); // movie and frame.rgb
    }
}

// A movie abandoned before its end leaves the older file under the name as it was, and no
// temporary file; unusable sizes and times are refused.
TEST(PlatformMovieWriter, AnAbandonedMovieLeavesTheOldFileAndUnusableValuesAreRefused)
{
    TempFolder folder;
    const std::string movie = folder.File("movie.mov");
    ASSERT_TRUE(testsupport::WriteBytes(movie, std::string("old")));
    {
        PlatformMovieWriter writer;
        ASSERT_TRUE(writer.Open(movie, 16, 16, 1, 30));
        const std::vector<uint8_t> pixels = Frame(16, 16, 0);
        ASSERT_TRUE(writer.AppendFrame(pixels.data(), 16, 16, 64, 0));
        writer.Abort();
        EXPECT_FALSE(writer.IsOpen());
    }
    EXPECT_EQ(testsupport::ReadText(movie), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);

    PlatformMovieWriter writer;
    EXPECT_FALSE(writer.Open(movie, 0, 16, 1, 30));
    EXPECT_FALSE(writer.Open(movie, 16, 100000, 1, 30));
    EXPECT_FALSE(writer.Open(movie, 16, 16, 0, 30));
    EXPECT_FALSE(writer.Open(folder.File("missing/movie.mov"), 16, 16, 1, 30));
    EXPECT_FALSE(writer.LastError().empty());
    ASSERT_TRUE(writer.Open(movie, 16, 16, 1, 30));
    const std::vector<uint8_t> pixels = Frame(16, 16, 0);
    EXPECT_FALSE(writer.AppendFrame(pixels.data(), 16, 16, 8, 0)); // rows shorter than the width
    EXPECT_FALSE(writer.AppendFrame(nullptr, 16, 16, 64, 0));
}
