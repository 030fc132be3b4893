// The real program under Xvfb: started with series, it shows the first frame of the active
// series in the first tile, pixel for pixel the series model's display image.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"
#include "network/tests/NetTestSupport.h"

#include "PlatformImageQt.h"
#include "series/CDicomSeries.h"

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace dicomfile_test;

namespace
{
// A 64 x 64 CT slice of 8 x 8 blocks, each block one grey level, shifted by the instance.
std::vector<int> Blocks(int instance)
{
    std::vector<int> values;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            values.push_back(((x / 8 + y / 8 + instance) % 8) * 500 + 100);
    return values;
}

const std::string kWindow = "(0028,1050) DS [2000]\n(0028,1051) DS [4000]\n";

std::string Slice(const TempDir& dir, const std::string& folder, int instance, const std::string& modality = "CT")
{
    std::filesystem::create_directories(dir.File(folder));
    const std::string name = folder + "/I" + std::to_string(instance);
    const std::string path =
        MakeDicom(dir, name,
                  GreyLines(64, 64, 16, 12, 0) + kWindow + "(0008,0060) CS [" + modality + "]\n(0020,0013) IS [" +
                      std::to_string(instance) + "]\n(0020,0032) DS [0\\0\\" + std::to_string(instance) +
                      "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n",
                  Words(Blocks(instance)));
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(instance), path});
    std::filesystem::remove(dir.File(name + ".txt"));
    std::filesystem::remove(dir.File(name + ".raw"));
    // File-set names are short, upper-case and without extension.
    std::filesystem::rename(path, dir.File(name));
    return dir.File(name);
}

struct Shown
{
    QImage screen;
    unsigned long seriesCount = 0;
    int active = -1;
    std::vector<unsigned long> frames;
    QRect tile, source;
    // Every tile the shot names, the first one included.
    std::vector<QRect> tiles, sources;
};

// Runs the program under its own X server until it has shown its tiles and written the screen.
bool RunProgram(const TempDir& dir, const std::vector<std::string>& args, Shown& shown, const char* view = nullptr)
{
    const std::string prefix = dir.File("shot");
    std::ofstream(dir.File("lsan.supp")) << "leak:libfontconfig.so\nleak:libdbus-1.so\n";
    // The child draws on the X server, whatever platform the test runs with.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("VISTREL_SCREENSHOT", prefix.c_str(), 1);
    if (view != nullptr)
        ::setenv("VISTREL_SCREENSHOT_VIEW", view, 1);
    ::setenv("LSAN_OPTIONS", ("suppressions=" + dir.File("lsan.supp")).c_str(), 1);
    // Qt's X client reads reply strings with strndup over unterminated buffers, as POSIX allows.
    ::setenv("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0", 1);
    ::setenv("HOME", dir.File("").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.File(".config").c_str(), 1);
    // Each run listens on a port of its own, so runs side by side never find theirs taken.
    std::filesystem::create_directories(dir.File(".config/Vistrel"));
    std::ofstream(dir.File(".config/Vistrel/Vistrel.json")) << "{\"Client Port\": " << nettest::FreePort() << "}\n";
    std::vector<std::string> command = {LUMORA_TOOL_XVFB_RUN, "-a", "-s", "-screen 0 1280x1024x24", VISTREL_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    const int rc = RunTool(command);
    ::unsetenv("VISTREL_SCREENSHOT");
    ::unsetenv("VISTREL_SCREENSHOT_VIEW");
    EXPECT_EQ(rc, 0);
    std::ifstream info(prefix + ".txt");
    std::string word;
    info >> word >> shown.seriesCount >> word >> shown.active;
    for (unsigned long i = 0; i < shown.seriesCount; ++i)
    {
        unsigned long n = 0;
        info >> word >> n;
        shown.frames.push_back(n);
    }
    int x, y, w, h;
    if (!(info >> word >> x >> y >> w >> h))
        return false;
    shown.tile = QRect(x, y, w, h);
    if (!(info >> word >> x >> y >> w >> h))
        return false;
    shown.source = QRect(x, y, w, h);
    shown.tiles = {shown.tile};
    shown.sources = {shown.source};
    while (info >> word >> x >> y >> w >> h)
        (word == "tile" ? shown.tiles : shown.sources).push_back(QRect(x, y, w, h));
    shown.screen = QImage(QString::fromStdString(prefix + ".png")).convertToFormat(QImage::Format_RGB32);
    return !shown.screen.isNull();
}

// The centre of every 8 x 8 block of the model's image, found where the tile shows it.
void ExpectTileShows(const Shown& shown, const QImage& model, size_t nTile = 0)
{
    ASSERT_LT(nTile, shown.tiles.size());
    const QRect tile = shown.tiles[nTile];
    ASSERT_EQ(shown.sources[nTile], QRect(0, 0, model.width(), model.height()));
    const QImage image = model.convertToFormat(QImage::Format_RGB32);
    int compared = 0;
    for (int by = 0; by < model.height(); by += 8)
        for (int bx = 0; bx < model.width(); bx += 8)
        {
            const double ix = bx + 4.0, iy = by + 4.0;
            const int sx = tile.x() + static_cast<int>(ix * tile.width() / model.width());
            const int sy = tile.y() + static_cast<int>(iy * tile.height() / model.height());
            EXPECT_EQ(QColor(shown.screen.pixel(sx, sy)).name().toStdString(),
                      QColor(image.pixel(static_cast<int>(ix), static_cast<int>(iy))).name().toStdString())
                << "tile " << nTile << " block " << bx << "," << by;
            ++compared;
        }
    EXPECT_EQ(compared, (model.width() + 7) / 8 * ((model.height() + 7) / 8));
}

QImage ModelImage(CDicomSeries& series)
{
    PlatformImage* image = series.GetUIImage();
    return image != nullptr ? ToQImage(*image).copy() : QImage();
}
} // namespace

TEST(ProgramWindow, AFolderOfSlicesShowsItsFirstFrameInATile)
{
    TempDir dir;
    for (int instance : {3, 1, 2, 5, 4})
        Slice(dir, "ct", instance);
    Shown shown;
    ASSERT_TRUE(RunProgram(dir, {dir.File("ct")}, shown));
    EXPECT_EQ(shown.seriesCount, 1u);
    EXPECT_EQ(shown.active, 0);
    EXPECT_EQ(shown.frames, std::vector<unsigned long>{5});
    CDicomSeries model;
    ASSERT_TRUE(model.OpenFolder(dir.File("ct").c_str(), false)) << model.GetLastMessage();
    ExpectTileShows(shown, ModelImage(model));
}

TEST(ProgramWindow, ADicomdirAndAMultiFrameFileOpenSideBySide)
{
    TempDir dir;
    for (int instance : {2, 3, 1})
        Slice(dir, "set/IMG", instance);
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.File("set"));
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMMKDIR, "+I", "+r", "IMG"}), 0);
    std::filesystem::current_path(cwd);

    std::vector<int> values;
    for (int f = 0; f < 3; ++f)
    {
        const std::vector<int> frame = Blocks(f + 4);
        values.insert(values.end(), frame.begin(), frame.end());
    }
    const std::string multi =
        MakeDicom(dir, "mf", GreyLines(64, 64, 16, 12, 0, "MONOCHROME2", 3) + kWindow, Words(values));

    // The file given last is the one shown; the DICOMDIR's series joins the strip.
    Shown shown;
    ASSERT_TRUE(RunProgram(dir, {dir.File("set/DICOMDIR"), multi}, shown));
    EXPECT_EQ(shown.seriesCount, 2u);
    EXPECT_EQ(shown.active, 1);
    EXPECT_EQ(shown.frames, (std::vector<unsigned long>{3, 3}));
    CDicomSeries model;
    CStringA path(multi.c_str());
    ASSERT_TRUE(model.OpenFile(path)) << model.GetLastMessage();
    ExpectTileShows(shown, ModelImage(model));
}
