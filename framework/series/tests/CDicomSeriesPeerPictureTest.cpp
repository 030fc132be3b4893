// What every frame of a series shows, opened as a file, as a folder and as the database opens
// it, against DCMTK's dcm2pnm at the same window: other systems' files and the shapes they lack.

#include "PeerPictureTestUtil.h"
#include "SeriesFilesTestUtil.h"

#include "PlatformImage.h"
#include "core/tests/Corpus.h"
#include "file/CApplication.h"
#include "file/CDicomDir.h"
#include "series/CDicomFrame.h"
#include "series/FrameDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <fstream>
#include <map>
#include <set>

using namespace seriesfiles_test;
using namespace peerpicture_test;

namespace
{

enum class Road
{
    File,
    Folder,
    Database,
};

const char* RoadName(Road road)
{
    return road == Road::File ? "file" : road == Road::Folder ? "folder" : "database";
}

// Opens the files (one series) as the road does; a file road opens the first file alone.
bool OpenBy(Road road, CDicomSeries& series, const TempDir& dir, const std::vector<std::string>& paths)
{
    if (road == Road::File)
    {
        CStringA p(paths[0].c_str());
        return series.OpenFile(p);
    }
    if (road == Road::Folder)
    {
        static int folders = 0;
        const std::string folder = dir.File("folder" + std::to_string(++folders));
        std::filesystem::create_directories(folder);
        int n = 0;
        for (const std::string& path : paths)
            std::filesystem::copy_file(path, folder + "/f" + std::to_string(++n) + ".dcm");
        return series.OpenFolder(folder.c_str(), false);
    }
    std::vector<CStringA> names;
    for (const std::string& path : paths)
        names.emplace_back(path.c_str());
    CDicomDir* tree = theAppl.CreateDicomDir();
    tree->CreateFromFileNames(names);
    return series.OpenSeries(tree, 0, 0, 0, true);
}

// How the peer is asked for the picture a frame shows by default: the file's first window; where
// dcm2pnm finds none, the image over its range (min-max), or over all values of 8-bit samples
// (colour too, which has no window). A picture of another size than the stored one is asked for
// at that width, scaled by the pixels' aspect.
Picture PeerOfDefault(Peer& peer, CDicomSeries& series, unsigned long n, const Picture& ours, std::string& how)
{
    CDicomFrame* frame = series.GetFrame(n);
    CDicomFile* file = frame->GetDicomFile();
    const std::string path(static_cast<const char*>(file->GetPathFileName()));
    const unsigned k = static_cast<unsigned>(frame->GetFrameNumber());
    std::vector<std::string> scaling;
    if (static_cast<uint32_t>(ours.width) != file->m_nColumns || static_cast<uint32_t>(ours.height) != file->m_nRows)
        scaling = {"+a", "+Sxv", std::to_string(ours.width)};
    for (std::vector<std::string> options :
         {std::vector<std::string>{"+Wi", "1"}, std::vector<std::string>{file->m_nBitsStored == 8 ? "-W" : "+Wm"}})
    {
        options.insert(options.end(), scaling.begin(), scaling.end());
        how.clear();
        for (const std::string& o : options)
            how += o + " ";
        Picture p = peer.Frame(path, k, options);
        if (!p.rgb.empty())
            return p;
    }
    return {};
}

// Every frame of the series, from the last to the first (so that frames are decoded after the
// open), against the peer.
void ExpectEveryFrameAsPeer(Peer& peer, CDicomSeries& series, const std::string& label,
                            const std::vector<std::string>& options = {}, bool voiLUT = false)
{
    if (voiLUT)
        series.EnableVOILUT(true);
    ASSERT_GT(series.GetFrameCount(), 0u) << label;
    for (unsigned long n = series.GetFrameCount(); n-- > 0;)
    {
        CDicomFrame* frame = series.GetFrame(n);
        ASSERT_NE(frame, nullptr);
        const Picture ours = Drawn(frame);
        std::string how;
        Picture theirs;
        if (options.empty())
            theirs = PeerOfDefault(peer, series, n, ours, how);
        else
        {
            for (const std::string& o : options)
                how += o + " ";
            theirs = peer.Frame(static_cast<const char*>(frame->GetDicomFile()->GetPathFileName()),
                                static_cast<unsigned>(frame->GetFrameNumber()), options);
        }
        std::string where;
        // One grey level: a decoder or a table entry may round the other way. Squared pixels are
        // stretched by both, each interpolating its own way.
        const int tolerance = how.find("+Sxv") == std::string::npos ? 1 : 8;
        EXPECT_LE(Distance(ours, theirs, where), tolerance)
            << label << " frame " << n << " (dcm2pnm " << how << ") " << where << ", window "
            << series.GetCurrentCenter(n) << "/" << series.GetCurrentWidth(n);
    }
}

// Lines of a VOI LUT of 256 entries over the stored values from first on; entries i * step.
std::string VoiLut(int first, int bits, int step)
{
    std::string data;
    for (int i = 0; i < 256; ++i)
        data += (i ? "\\" : "") + std::to_string(i * step);
    return "(0028,3010) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
           "(0028,3002) US 256\\" +
           std::to_string(first) + "\\" + std::to_string(bits) + "\n(0028,3006) US " + data +
           "\n(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

std::vector<unsigned char> Ramp(int count, int first, int step)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + i * step);
    return Words(values);
}

// Shapes the corpus lacks: one series each, of one or more files, with the peer's options for the
// picture it must show (none: the file's window, as for the corpus).
struct Shape
{
    const char* name;
    int slices;
    std::string lines;
    std::vector<unsigned char> pixels;
    std::vector<std::string> options;
    bool voiLUT = false;
    int centre = 0, width = 0; // the window the series reports, where the row names one
};

std::vector<std::string> MakeShape(const TempDir& dir, const Shape& s)
{
    std::vector<std::string> paths;
    for (int i = 0; i < s.slices; ++i)
    {
        std::vector<unsigned char> pixels = s.pixels;
        // Each slice its own values, so that a slice drawn with another's window shows it.
        for (size_t b = 0; b + 1 < pixels.size(); b += 2)
        {
            const int v = pixels[b] | (pixels[b + 1] << 8);
            const int shifted = std::min(4095, v + 37 * i);
            pixels[b] = static_cast<unsigned char>(shifted & 0xFF);
            pixels[b + 1] = static_cast<unsigned char>(shifted >> 8);
        }
        const std::string name = std::string(s.name) + "_" + std::to_string(i + 1);
        const std::string path = MakeDicom(dir, name,
                                           s.lines + "(0020,0013) IS [" + std::to_string(i + 1) +
                                               "]\n(0020,0032) DS [0\\0\\" + std::to_string(i) + "]\n",
                                           pixels);
        RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(i + 1), path});
        paths.push_back(path);
    }
    return paths;
}

const std::string kCT = "(0008,0060) CS [CT]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0020,0052) UI [1.2.3.9]\n";

// Rows of 16 values that change along the row only, so that stretching the rows' axis to square
// the pixels keeps every value.
std::vector<unsigned char> Columns(int rows)
{
    std::vector<int> values;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 16; ++x)
            values.push_back(x * 250);
    return Words(values);
}

// A 16 x 16 series of 12 stored bits whose window (which the series reports) and rescale are
// in every slice's header, after the lines that name the modality.
Shape Windowed(const char* name, int slices, const std::string& modality, int centre, int width, const char* intercept,
               const char* slope, std::vector<unsigned char> pixels)
{
    return {name,
            slices,
            GreyLines(16, 16, 16, 12, 0) + modality + "(0028,1050) DS [" + std::to_string(centre) +
                "]\n(0028,1051) DS [" + std::to_string(width) + "]\n(0028,1052) DS [" + intercept +
                "]\n(0028,1053) DS [" + slope + "]\n",
            std::move(pixels),
            {},
            false,
            centre,
            width};
}

std::vector<Shape> Shapes()
{
    const int n = 16 * 16;
    return {
        // Rows 2.5 mm apart, columns 0.8 mm: drawn 3.125 times as high as stored, as the peer
        // scales it by its aspect.
        {"nonSquare",
         3,
         GreyLines(8, 16, 16, 12, 0) + kCT +
             "(0028,0030) DS [2.5\\0.8]\n(0028,1050) DS [1000]\n(0028,1051) DS [2000]\n",
         Columns(8),
         {"+Wi", "1", "+a", "+Sxv", "16"}},
        // A CT folder of three slices: the window is in modality units on every slice.
        Windowed("ctSeries", 3, kCT, 1200, 800, "-1024", "1", Ramp(n, 1800, 7)),
        Windowed("petSeries", 3, "(0008,0060) CS [PT]\n", 1200, 800, "0", "1.25", Ramp(n, 500, 3)),
        // Window and rescale of every frame in the shared functional groups (dcm2pnm takes the
        // rescale from there, not the window: it is given).
        {"enhancedCT",
         1,
         GreyLines(16, 16, 16, 12, 0, "MONOCHROME2", 3) + kCT +
             "(5200,9229) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
             "(0028,9132) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
             "(0028,1050) DS [49]\n(0028,1051) DS [400]\n(fffe,e00d) na (ItemDelimitationItem)\n"
             "(fffe,e0dd) na (SequenceDelimitationItem)\n"
             "(0028,9145) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
             "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n(0028,1054) LO [HU]\n"
             "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n"
             "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n"
             "(5200,9230) SQ (Sequence with undefined length)\n"
             "(fffe,e000) na (Item with undefined length)\n(fffe,e00d) na (ItemDelimitationItem)\n"
             "(fffe,e000) na (Item with undefined length)\n(fffe,e00d) na (ItemDelimitationItem)\n"
             "(fffe,e000) na (Item with undefined length)\n(fffe,e00d) na (ItemDelimitationItem)\n"
             "(fffe,e0dd) na (SequenceDelimitationItem)\n",
         Ramp(3 * n, 800, 2),
         {"+Ww", "49", "400"},
         false,
         49,
         400},
        // A window that stored units cannot hold.
        Windowed("slope32", 1, kCT, 40, 400, "-4047", "32.1216", Ramp(n, 0, 1)),
        // An empty window: the image over its range.
        {"width0",
         1,
         GreyLines(16, 16, 16, 12, 0) + "(0028,1050) DS [0]\n(0028,1051) DS [0]\n",
         Ramp(n, 0, 3),
         {"+Wm"}},
        {"voiLut8", 1, GreyLines(16, 16, 16, 12, 0) + VoiLut(100, 8, 1), Ramp(n, 0, 2), {"+Wl", "1"}, true},
        {"voiLut12", 1, GreyLines(16, 16, 16, 12, 0) + VoiLut(100, 12, 8), Ramp(n, 0, 2), {"+Wl", "1"}, true},
        {"voiLut16", 1, GreyLines(16, 16, 16, 12, 0) + VoiLut(100, 16, 128), Ramp(n, 0, 2), {"+Wl", "1"}, true},
        {"monochrome1VoiLut",
         1,
         GreyLines(16, 16, 16, 12, 0, "MONOCHROME1") + VoiLut(100, 12, 16),
         Ramp(n, 0, 2),
         {"+Wl", "1"},
         true},
        {"inverse",
         1,
         GreyLines(16, 16, 16, 12, 0) + "(0028,1050) DS [600]\n(0028,1051) DS [900]\n(2050,0020) CS [INVERSE]\n",
         Ramp(n, 0, 4),
         {}},
        {"monochrome1Inverse",
         1,
         GreyLines(16, 16, 16, 12, 0, "MONOCHROME1") +
             "(0028,1050) DS [600]\n(0028,1051) DS [900]\n(2050,0020) CS [INVERSE]\n",
         Ramp(n, 0, 4),
         {}},
        {"monochrome1Identity",
         1,
         GreyLines(16, 16, 16, 12, 0, "MONOCHROME1") +
             "(0028,1050) DS [600]\n(0028,1051) DS [900]\n(2050,0020) CS [IDENTITY]\n",
         Ramp(n, 0, 4),
         {}},
    };
}

} // namespace

TEST(CDicomSeriesPeerPicture, EveryFrameOfTheCorpusAsDcm2pnmShowsIt)
{
    TempDir dir;
    Peer peer(dir);
    int compared = 0;
    // Read wrongly before any display: their 32-bit big-endian samples come out with the halves
    // of each sample exchanged (the reading of pixel data, not the display).
    const std::set<std::string> misread = {"test_files/rtdose_expb.dcm", "test_files/rtdose_expb_1frame.dcm"};
    for (const std::string& relative : corpus::FilesBelow("test_files"))
    {
        if (misread.count(relative) != 0)
            continue;
        const std::string path = corpus::Path(relative);
        // What a sound reader draws no picture of has none to compare.
        if (peer.Frame(path, 0, {}).rgb.empty())
            continue;
        for (Road road : {Road::File, Road::Folder, Road::Database})
        {
            CDicomSeries series;
            const std::string label = relative + " as " + RoadName(road);
            ASSERT_TRUE(OpenBy(road, series, dir, {path})) << label << ": " << series.GetLastMessage();
            ExpectEveryFrameAsPeer(peer, series, label);
        }
        ++compared;
    }
    EXPECT_GE(compared, 40);
}

TEST(CDicomSeriesPeerPicture, ShapesTheCorpusLacksAsDcm2pnmShowsThem)
{
    TempDir dir;
    Peer peer(dir);
    for (const Shape& shape : Shapes())
    {
        const std::vector<std::string> paths = MakeShape(dir, shape);
        for (Road road : {Road::File, Road::Folder, Road::Database})
        {
            CDicomSeries series;
            const std::string label = std::string(shape.name) + " as " + RoadName(road);
            ASSERT_TRUE(OpenBy(road, series, dir, paths)) << label << ": " << series.GetLastMessage();
            ASSERT_GE(series.GetFrameCount(), road == Road::File ? 1u : static_cast<unsigned long>(shape.slices))
                << label;
            if (shape.width != 0)
                for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
                {
                    EXPECT_EQ(series.GetCurrentCenter(n), shape.centre) << label << " frame " << n;
                    EXPECT_EQ(series.GetCurrentWidth(n), shape.width) << label << " frame " << n;
                }
            ExpectEveryFrameAsPeer(peer, series, label, shape.options, shape.voiLUT);
        }
    }
}
