// The real program under Xvfb: started with series, it shows the first frame of the active
// series in the first tile, pixel for pixel the series model's display image; on the MPR tab the
// slice and both reformatted planes, each the model's own image of its frame.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"
#include "network/tests/NetTestSupport.h"

#include "PlatformImageQt.h"
#include "dicom/CDicom.h"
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

// A slice of a volume along z: instance k lies at z = k * dz, its pixels dx wide and dy high.
struct SliceGeometry
{
    std::string modality = "CT";
    double dz = 1.0;
    std::string spacing = "1\\1";
};

std::string Slice(const TempDir& dir, const std::string& folder, int instance, const SliceGeometry& g = {})
{
    std::filesystem::create_directories(dir.File(folder));
    const std::string name = folder + "/I" + std::to_string(instance);
    std::ostringstream z;
    z << instance * g.dz;
    const std::string path = MakeDicom(dir, name,
                                       GreyLines(64, 64, 16, 12, 0) + kWindow + "(0020,0013) IS [" +
                                           std::to_string(instance) + "]\n(0020,0032) DS [0\\0\\" + z.str() +
                                           "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0028,0030) DS [" + g.spacing + "]\n",
                                       Words(Blocks(instance)));
    // The dump's own modality comes first and would win over a second one, so the slice's
    // modality and storage class are set afterwards.
    const std::string sopClass = g.modality == "MR" ? "1.2.840.10008.5.1.4.1.1.4" : "1.2.840.10008.5.1.4.1.1.2";
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(instance), "-m",
             "(0008,0060)=" + g.modality, "-m", "(0008,0016)=" + sopClass, path});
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

bool IsGrey(QRgb c)
{
    return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
}

// Something coloured is drawn over the image within two screen pixels of (x, y): corner texts
// with their shadows, crosshair lines.
bool NearOverlay(const QImage& screen, int x, int y)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (screen.valid(x + dx, y + dy) && !IsGrey(screen.pixel(x + dx, y + dy)))
                return true;
    return false;
}

// Every pixel of the model's grey image is found under its centre where the tile shows it,
// but where a coloured overlay covers it; the overlays cover little of the tile.
void ExpectTileShows(const Shown& shown, const QImage& model, size_t nTile = 0)
{
    ASSERT_LT(nTile, shown.tiles.size());
    ASSERT_FALSE(model.isNull()) << "tile " << nTile;
    const QRect tile = shown.tiles[nTile];
    ASSERT_EQ(shown.sources[nTile], QRect(0, 0, model.width(), model.height())) << "tile " << nTile;
    const QImage image = model.convertToFormat(QImage::Format_RGB32);
    int nWrong = 0, nCovered = 0;
    for (int iy = 0; iy < model.height(); ++iy)
        for (int ix = 0; ix < model.width(); ++ix)
        {
            const int sx = tile.x() + (2 * ix + 1) * tile.width() / (2 * model.width());
            const int sy = tile.y() + (2 * iy + 1) * tile.height() / (2 * model.height());
            const QRgb seen = shown.screen.pixel(sx, sy), drawn = image.pixel(ix, iy);
            if (seen == drawn)
                continue;
            if (NearOverlay(shown.screen, sx, sy))
            {
                ++nCovered;
                continue;
            }
            if (nWrong++ < 5)
                ADD_FAILURE() << "tile " << nTile << " pixel " << ix << "," << iy << ": "
                              << QColor(seen).name().toStdString() << " on the screen, "
                              << QColor(drawn).name().toStdString() << " in the model";
        }
    EXPECT_EQ(nWrong, 0) << "tile " << nTile;
    EXPECT_LT(nCovered, model.width() * model.height() / 4) << "tile " << nTile;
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

// The MPR tab of an MR volume of non-square voxels: the slice and both planes reformatted from
// it, each tile the model's own display image of the frame it shows.
TEST(ProgramWindow, TheMPRTabOfAnMRVolumeShowsTheSliceAndBothPlanes)
{
    TempDir dir;
    const SliceGeometry mr{"MR", 1.5, "0.5\\0.5"};
    for (int instance = 1; instance <= 12; ++instance)
        Slice(dir, "mr", instance, mr);
    Shown shown;
    ASSERT_TRUE(RunProgram(dir, {dir.File("mr")}, shown, "MPR"));
    EXPECT_EQ(shown.frames, std::vector<unsigned long>{12});
    ASSERT_EQ(shown.tiles.size(), 3u);
    CDicomSeries model;
    ASSERT_TRUE(model.OpenFolder(dir.File("mr").c_str(), false)) << model.GetLastMessage();
    ASSERT_TRUE(model.IsMRModality());
    // UIDs under a root of ours: the random form would keep libcrypto's generator alive.
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    model.CreateCoronalAndSagittalSeries(false);
    ASSERT_NE(model.GetXZSeries(), nullptr);
    ASSERT_NE(model.GetYZSeries(), nullptr);
    CDicomSeries* tiles[] = {&model, model.GetXZSeries(), model.GetYZSeries()};
    for (size_t t = 0; t < 3; ++t)
        ExpectTileShows(shown, ModelImage(*tiles[t]), t);
}
