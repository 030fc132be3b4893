// The export commands run as a person runs them (the overlay choice, the panels answered by the
// scripting seam), and independent readers judge what they wrote: ImageMagick the frame images,
// tiffinfo the 16-bit TIFF, python3's html.parser the HTML, ffprobe and ffmpeg the movies.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"

#include "commands/CommandProgress.h"
#include "commands/SeriesExport.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"
#include "shell/tests/DelegateFixture.h"

#include "PlatformImageQt.h"
#include "PlatformInteraction.h"
#include "PlatformNotice.h"
#include "UserDefaults.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace dicomfile_test;

namespace
{
constexpr int kColumns = 33; // odd: the movie pads it
constexpr int kRows = 21;
const char* kPatient = "O'Brien <script>&amp; \"Bob\"";

std::string Slice(const TempDir& dir, int instance)
{
    std::vector<int> values;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x)
            values.push_back(x < kColumns / 2 ? -1000 + 300 * instance : 1000 + (y % 4) * 200);
    std::filesystem::create_directories(dir.File("ct"));
    const std::string path = MakeDicom(dir, "ct/s" + std::to_string(instance),
                                       GreyLines(kRows, kColumns, 16, 16, 1) +
                                           "(0028,1050) DS [0]\n(0028,1051) DS [4000]\n(0008,0060) CS [CT]\n" +
                                           "(0020,0013) IS [" + std::to_string(instance) + "]\n",
                                       Words(values));
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(instance), "-m",
             std::string("(0010,0010)=") + kPatient, path});
    return path;
}

class ExportCommands : public DelegateFixture
{
protected:
    void SetUp() override
    {
        for (int instance : {1, 2, 3})
            Slice(m_dir, instance);
        std::filesystem::create_directories(m_dir.File("out"));
        Launch({QString::fromStdString(m_dir.File("ct"))});
        ASSERT_NE(m_delegate->activeDicomSeries(), nullptr);
        ASSERT_EQ(m_delegate->activeDicomSeries()->GetFrameCount(), 3u);
        ASSERT_TRUE(SeriesExport::settle(*m_delegate->getDocument()->getSeries()));
    }

    void TearDown() override
    {
        CommandProgress::setObserver({});
        ShutDown();
        EXPECT_TRUE(m_script.Failures().empty());
        EXPECT_EQ(m_script.Remaining(), 0u);
    }

    CDicomSeries* series() { return m_delegate->activeDicomSeries(); }
    std::string Out(const std::string& name) { return m_dir.File("out/" + name); }
    std::vector<std::string> OutFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.File("out")))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void RunWithOverlayChoiceAndFolder(const std::string& action)
    {
        m_script.AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
        m_script.AnswerPanel({m_dir.File("out")});
        ASSERT_TRUE(m_delegate->performAction(action));
    }

    HeldNoticeDelays m_notices;
};

// The RGB bytes ImageMagick reads from an image file.
std::vector<unsigned char> MagickRGB(const TempDir& dir, const std::string& path)
{
    const std::string raw = dir.File("magick.rgb");
    EXPECT_EQ(RunTool({LUMORA_TOOL_CONVERT, path, "-depth", "8", "rgb:" + raw}), 0) << path;
    return ReadBytes(raw);
}
} // namespace

// One file per frame in each bitmap format, named by the frame number and the file's base name;
// ImageMagick reads the frame's display image back (JPEG within its loss).
// The frames are exported with their burnt-in overlays; JPEG's loss is widest at the edges of
// the burnt-in text.
TEST_F(ExportCommands, FrameImagesAsImageMagickReadsThem)
{
    struct Case
    {
        const char* action;
        const char* ext;
        int tolerance;
    };
    for (const Case& c : {Case{"onMenuFileExportSelectedSeriesFramesToPNGFile:", "png", 0},
                          Case{"onMenuFileExportSelectedSeriesFramesToTIFFFile:", "tif", 0},
                          Case{"onMenuFileExportSelectedSeriesFramesToBitmapFile:", "bmp", 0},
                          Case{"onMenuFileExportSelectedSeriesFramesToJPEGFile:", "jpg", 64}})
    {
        RunWithOverlayChoiceAndFolder(c.action);
        for (unsigned long k = 0; k < 3; ++k)
        {
            const std::string name = "000" + std::to_string(k + 1) + "-s" + std::to_string(k + 1) + "." + c.ext;
            const std::vector<unsigned char> rgb = MagickRGB(m_dir, Out(name));
            ASSERT_EQ(rgb.size(), size_t(kColumns) * kRows * 3) << name;
            const QImage model = SeriesExport::frameImage(series(), k).convertToFormat(QImage::Format_RGB888);
            const PlatformImage* plain = series()->GetFrame(k)->GetUIImage();
            ASSERT_NE(plain, nullptr);
            EXPECT_NE(model, ToQImage(*plain).convertToFormat(QImage::Format_RGB888)) << "no overlay burnt in";
            long long total = 0;
            for (int y = 0; y < kRows; ++y)
                for (int x = 0; x < kColumns; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                    {
                        const int diff = std::abs(int(rgb[(size_t(y) * kColumns + x) * 3 + ch]) -
                                                  int(model.constScanLine(y)[x * 3 + ch]));
                        ASSERT_LE(diff, c.tolerance) << name << " at " << x << "," << y;
                        total += diff;
                    }
            EXPECT_LE(double(total) / (kColumns * kRows * 3), c.tolerance / 8.0) << name;
        }
    }
    EXPECT_EQ(m_delegate->getPathURL(), m_dir.File("out"));
    EXPECT_EQ(OutFiles().size(), 12u); // no temporary file left beside them
}

// Cancelling the overlay choice never shows the folder panel; the 16-bit TIFF asks no choice.
TEST_F(ExportCommands, SixteenBitTIFFHoldsTheStoredValuesAndAsksNoOverlayChoice)
{
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    ASSERT_TRUE(m_delegate->performAction("onMenuFileExportSelectedSeriesFramesToJPEGFile:"));
    EXPECT_TRUE(m_script.Panels().empty());
    EXPECT_TRUE(OutFiles().empty());

    m_script.AnswerPanel({m_dir.File("out")});
    ASSERT_TRUE(m_delegate->performAction("onMenuFileExportSelectedSeriesFramesToTIFF16File:"));
    ASSERT_EQ(OutFiles(), (std::vector<std::string>{"0001-s1.tif", "0002-s2.tif", "0003-s3.tif"}));
    const testsupport::ToolResult info = testsupport::RunTool({LUMORA_TOOL_TIFFINFO, Out("0001-s1.tif")});
    EXPECT_NE(info.output.find("Bits/Sample: 16"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Image Width: 33 Image Length: 21"), std::string::npos) << info.output;
    // The samples: the stored values, signed ones marked so (ImageMagick reads them 32768 up).
    EXPECT_NE(info.output.find("Sample Format: signed integer"), std::string::npos) << info.output;
    const std::string raw = m_dir.File("gray.raw");
    ASSERT_EQ(RunTool({LUMORA_TOOL_CONVERT, Out("0001-s1.tif"), "-endian", "LSB", "-depth", "16", "gray:" + raw}), 0);
    const std::vector<unsigned char> bytes = ReadBytes(raw);
    ASSERT_EQ(bytes.size(), size_t(kColumns) * kRows * 2);
    const auto sample = [&](int x, int y)
    { return bytes[(y * kColumns + x) * 2] | (bytes[(y * kColumns + x) * 2 + 1] << 8); };
    EXPECT_EQ(sample(0, 0) - 32768, -700);
    EXPECT_EQ(sample(kColumns - 1, 1) - 32768, 1000 + 200);
}

// The HTML pages hold every value escaped: html.parser finds the patient name as text, and no
// element that the name's markup would have made.
TEST_F(ExportCommands, HTMLPagesEscapeTheValuesTheyShow)
{
    RunWithOverlayChoiceAndFolder("onMenuFileExportSelectedSeriesDICOMToHTMLFile:");
    RunWithOverlayChoiceAndFolder("onMenuFileExportSelectedSeriesToHTMLFile:");
    const std::string script = m_dir.File("check.py");
    std::ofstream(script) << "import sys\n"
                             "from html.parser import HTMLParser\n"
                             "class P(HTMLParser):\n"
                             "    def __init__(self):\n"
                             "        super().__init__(convert_charrefs=True)\n"
                             "        self.text=''; self.tags=[]; self.imgs=0\n"
                             "    def handle_starttag(self, tag, attrs):\n"
                             "        self.tags.append(tag)\n"
                             "        if tag=='img': self.imgs+=1\n"
                             "    def handle_data(self, data): self.text+=data\n"
                             "p=P(); p.feed(open(sys.argv[1],encoding='utf-8').read())\n"
                             "print(int(sys.argv[2] in p.text), int('script' in p.tags), p.imgs)\n";
    for (const auto& [page, images] : {std::pair{"s1.html", 3}, std::pair{"s2.html", 1}})
    {
        const testsupport::ToolResult result = testsupport::RunTool({LUMORA_TOOL_PYTHON3, script, Out(page), kPatient});
        EXPECT_EQ(result.output, "1 0 " + std::to_string(images) + "\n") << page << result.errors;
    }
    // s2 is the page of its file; s1 the series page (named after the first file, replacing
    // the first file's page) with every frame.
    const testsupport::ToolResult series =
        testsupport::RunTool({LUMORA_TOOL_PYTHON3, script, Out("s1.html"), kPatient});
    EXPECT_TRUE(std::filesystem::exists(Out("s1_files")));
}

// The movie of the active series: ffprobe counts its frames at the default 30 per second, the
// odd size padded to even; ffmpeg decodes the first and last frames close to their images.
TEST_F(ExportCommands, MovieOfTheActiveSeriesAsFFmpegReadsIt)
{
    const std::string movie = Out("s1.mov");
    m_script.AnswerPanel({movie});
    ASSERT_TRUE(m_delegate->performAction("onMenuFileExportSelectedSeriesDICOMToMovieFile:"));
    EXPECT_EQ(m_script.Panels().back().nameField, "s1");
    const testsupport::ToolResult probe = testsupport::RunTool(
        {LUMORA_TOOL_FFPROBE, "-v", "error", "-count_frames", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames:format=duration", "-of", "default=noprint_wrappers=1", movie});
    EXPECT_NE(probe.output.find("codec_name=h264"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("width=34\nheight=22"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("nb_read_frames=3"), std::string::npos) << probe.output;
    const size_t at = probe.output.find("duration=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::atof(probe.output.c_str() + at + 9), 0.1, 0.01);
    for (int k : {0, 2})
    {
        const std::string raw = m_dir.File("frame.rgb");
        ASSERT_EQ(RunTool({LUMORA_TOOL_FFMPEG, "-v", "error", "-y", "-i", movie, "-vf",
                           "select=eq(n\\," + std::to_string(k) + ")", "-vframes", "1", "-f", "rawvideo", "-pix_fmt",
                           "rgb24", raw}),
                  0);
        const std::vector<unsigned char> rgb = ReadBytes(raw);
        ASSERT_EQ(rgb.size(), size_t(34) * 22 * 3);
        const QImage model = SeriesExport::frameImage(series(), k).convertToFormat(QImage::Format_RGB888);
        for (const auto& [x, y] : {std::pair{6, 10}, std::pair{26, 10}})
            EXPECT_NEAR(rgb[(size_t(y) * 34 + x) * 3], model.constScanLine(y)[x * 3], 24) << k << " " << x;
    }
}

// Cancel in the movie's progress window: no movie, the older file of the name stays, and the
// message says the export was cancelled.
TEST_F(ExportCommands, ACancelledMovieLeavesNoFileAndTheOldOneAsItWas)
{
    const std::string movie = Out("s1.mov");
    std::ofstream(movie) << "old";
    CommandProgress::setObserver(
        [](NSWaitProgressCancel& progress, uint64_t k)
        {
            if (k == 1)
                progress.onButtonCancel();
        });
    m_script.AnswerPanel({movie});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileExportSelectedSeriesDICOMToMovieFile:"));
    EXPECT_EQ(testsupport::ReadText(movie), "old");
    EXPECT_EQ(OutFiles(), std::vector<std::string>{"s1.mov"});
    ASSERT_FALSE(m_script.Alerts().empty());
    EXPECT_EQ(m_script.Alerts().back().message, "The movie export was cancelled: no movie was written.");
}
