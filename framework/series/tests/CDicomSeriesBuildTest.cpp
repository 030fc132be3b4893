// Building a series: file order, navigation, frame removal, series numbers, the scout series
// of a study, volumes and slice distance, and the file-by-file loading with its window limits.

#include "SeriesFilesTestUtil.h"
#include "VolumeFrameGroups.h"

#include "file/CApplication.h"
#include "core/FileEncryption.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomDir.h"
#include "series/CDicomFrame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace seriesfiles_test;

namespace
{

// The fixture writer keeps the first of two equal elements, so a modality other than its own
// is set afterwards.
void SetModality(const std::string& path, const std::string& modality)
{
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0060)=" + modality, path});
}

// A 2 x 2 CT slice whose pixels all hold `mark`, with the given header lines.
std::string Marked(const TempDir& dir, const std::string& name, int mark, const std::string& lines)
{
    const std::string path = MakeDicom(dir, name, GreyLines(2, 2, 16, 12, 0) + lines, Words(std::vector<int>(4, mark)));
    SetModality(path, "CT");
    return path;
}

// A file set over the files of set/IMG of the folder; null when dcmmkdir or the reading fails.
CDicomDir* MakeDicomdir(const TempDir& dir)
{
    if (RunTool({LUMORA_TOOL_DCMMKDIR, "-q", "+I", "+id", dir.File("set"), "+D", dir.File("set/DICOMDIR"), "+r",
                 "IMG"}) != 0)
        return nullptr;
    CDicomDir* tree = theAppl.CreateDicomDir();
    return tree->CreateFromDICOMDIR(dir.File("set/").c_str(), "DICOMDIR") ? tree : nullptr;
}

// Slices of set/IMG with the names dcmmkdir accepts (I1, I2, ...), marked and numbered 1, 2, ...
void DicomdirSlices(const TempDir& dir, int count)
{
    std::filesystem::create_directories(dir.File("set/IMG"));
    for (int n = 1; n <= count; ++n)
    {
        const std::string name = "set/IMG/I" + std::to_string(n);
        const std::string path = Marked(dir, name, n, "(0020,0013) IS [" + std::to_string(n) + "]\n");
        RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(n), path});
        std::filesystem::rename(path, dir.File(name));
        std::filesystem::remove(dir.File(name + ".txt"));
        std::filesystem::remove(dir.File(name + ".raw"));
    }
}

std::vector<CDicomFile*> ReadFiles(const std::vector<std::string>& paths)
{
    std::vector<CDicomFile*> files;
    for (const std::string& path : paths)
    {
        auto* file = new CDicomFile();
        EXPECT_TRUE(file->ReadFile(CStringA(path.c_str()), true)) << path;
        files.push_back(file);
    }
    return files;
}

int Mark(CDicomSeries& series, unsigned long n)
{
    MCImage* image = series.GetImage(n);
    return image != nullptr ? *reinterpret_cast<const uint16_t*>(image->GetImageBits()) : -1;
}

std::vector<int> Marks(CDicomSeries& series)
{
    std::vector<int> marks;
    for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
        marks.push_back(Mark(series, n));
    return marks;
}

} // namespace

TEST(CDicomSeriesBuild, FilesFollowTheirInstanceNumbers)
{
    // Each case: the Instance Number of the files in the order they are handed over (-1: none),
    // and the marks of the frames afterwards (a file's mark is its position in the list + 1).
    const struct
    {
        std::vector<int> instances;
        std::vector<int> marks;
    } cases[] = {
        {{3, 1, 2}, {2, 3, 1}},
        // Equal keys are not exchanged with each other; the smaller key's exchange moves the
        // first file behind the second.
        {{2, 2, 1}, {3, 2, 1}},
        // A file without an Instance Number leaves the order as read.
        {{3, -1, 1}, {1, 2, 3}},
    };
    int k = 0;
    for (const auto& c : cases)
    {
        TempDir dir;
        std::vector<std::string> paths;
        for (size_t i = 0; i < c.instances.size(); ++i)
        {
            const std::string number =
                c.instances[i] < 0 ? "" : "(0020,0013) IS [" + std::to_string(c.instances[i]) + "]\n";
            paths.push_back(Marked(dir, "f" + std::to_string(k++), static_cast<int>(i + 1), number));
        }
        std::vector<CDicomFile*> files = ReadFiles(paths);
        CDicomSeries series;
        ASSERT_TRUE(series.CreateFromFiles(files));
        EXPECT_EQ(Marks(series), c.marks);
        EXPECT_EQ(series.GetFrameRangeTo(), 2u);
        // The same files opened as a folder, named in the order handed over: the same order,
        // and the frame shown first is the one decoded while opening.
        const std::string folder = "folder" + std::to_string(k);
        std::filesystem::create_directories(dir.File(folder));
        for (size_t i = 0; i < paths.size(); ++i)
            std::filesystem::copy_file(paths[i], dir.File(folder + "/s" + std::to_string(i)));
        CDicomSeries opened;
        ASSERT_TRUE(opened.OpenFolder(dir.File(folder).c_str(), false)) << opened.GetLastMessage();
        ASSERT_EQ(opened.GetFrameCount(), 3u);
        EXPECT_TRUE(opened.GetFrame(0ul)->HasImage());
        EXPECT_FALSE(opened.GetFrame(1ul)->HasImage());
        EXPECT_FALSE(opened.GetFrame(2ul)->HasImage());
        EXPECT_EQ(Marks(opened), c.marks);
    }
}

TEST(CDicomSeriesBuild, NavigationStopsAtTheEndsAndRemovalRebuildsTheList)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 1; i <= 4; ++i)
        paths.push_back(Marked(dir, "n" + std::to_string(i), i, "(0020,0013) IS [" + std::to_string(i) + "]\n"));
    std::vector<CDicomFile*> files = ReadFiles(paths);
    CDicomSeries series;
    ASSERT_TRUE(series.CreateFromFiles(files));

    // Each step: what is done, and the active frame afterwards.
    const struct
    {
        void (*step)(CDicomSeries&);
        int active;
    } steps[] = {
        {[](CDicomSeries& s) { s.PreviousFrame(); }, 0}, {[](CDicomSeries& s) { s.FirstFrame(); }, 0},
        {[](CDicomSeries& s) { s.NextFrame(); }, 1},     {[](CDicomSeries& s) { s.LastFrame(); }, 3},
        {[](CDicomSeries& s) { s.NextFrame(); }, 3},     {[](CDicomSeries& s) { s.SetActiveFrame(4); }, 3},
        {[](CDicomSeries& s) { s.PreviousFrame(); }, 2}, {[](CDicomSeries& s) { s.SetActiveFrame(1); }, 1},
        {[](CDicomSeries& s) { s.FirstFrame(); }, 0},
    };
    int k = 0;
    for (const auto& s : steps)
    {
        s.step(series);
        EXPECT_EQ(series.GetActiveFrame(), s.active) << "step " << k;
        EXPECT_EQ(series.ExistPreviousFrame(), s.active > 0) << "step " << k;
        EXPECT_EQ(series.ExistNextFrame(), s.active < 3) << "step " << k++;
    }

    // Hidden frames, an inverted order and a narrowed range do not survive a removal; the indexes
    // name frames in build order.
    series.SetFrameVisibility(1, false);
    series.InvertFrameOrder();
    series.SetFrameRangeFrom(1);
    series.RemoveFrames({0, 2});
    EXPECT_EQ(series.GetFrameCount(), 2u);
    EXPECT_EQ(series.GetActualFrameCount(), 2u);
    EXPECT_EQ(Marks(series), (std::vector<int>{2, 4}));
    EXPECT_EQ(series.GetFrameRangeFrom(), 0u);
    EXPECT_EQ(series.GetFrameRangeTo(), 1u);
}

TEST(CDicomSeriesBuild, SeriesNumbersAndTheVideoFile)
{
    TempDir dir;
    const std::string video = dir.File("movie.mp4");
    std::ofstream(video) << "frames";
    unsigned long first = 0, second = 0;
    {
        CDicomSeries a;
        CDicomSeries b;
        first = a.GetSeriesID();
        second = b.GetSeriesID();
        b.SetSeriesID(first);
        EXPECT_EQ(b.GetSeriesID(), first);
        b.SetVideoFile(CStringA(video.c_str()));
    }
    EXPECT_EQ(second, first + 1);
    unsigned long drawn = 0;
    CDicomSeries::CreateSeriesID(drawn);
    EXPECT_EQ(drawn, second + 1);
    EXPECT_FALSE(std::filesystem::exists(video));
}

TEST(CDicomSeriesBuild, ScoutSeriesOfTheStudyFromADicomdir)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("set/IMG"));
    // Series of one study: Image Type, Series Instance UID, Frame of Reference UID, files. The
    // records of a DICOMDIR carry no description, so the search reads the images' Image Type.
    const struct
    {
        const char* imageType;
        const char* uid;
        const char* frameOfReference;
        int files;
    } series[] = {
        {"ORIGINAL\\PRIMARY\\AXIAL", "1.2.3.4.5.1", "1.2.3.9", 2},
        {"ORIGINAL\\PRIMARY\\TOPOGRAM", "1.2.3.4.5.2", "1.2.3.8", 1},
        {"ORIGINAL\\PRIMARY\\LOCALIZER", "1.2.3.4.5.3", "1.2.3.9", 1},
        {"ORIGINAL\\PRIMARY\\LOCALIZER", "1.2.3.4.5.4", "1.2.3.9", 1},
    };
    int n = 0;
    for (const auto& s : series)
        for (int f = 0; f < s.files; ++f)
        {
            ++n;
            const std::string name = "set/IMG/I" + std::to_string(n);
            Marked(dir, name, n,
                   std::string("(0008,0008) CS [") + s.imageType + "]\n(0008,0016) UI =CTImageStorage\n" +
                       "(0020,0013) IS [" + std::to_string(f + 1) + "]\n(0020,0052) UI [" + s.frameOfReference + "]\n");
            const std::string path = dir.File(name + ".dcm");
            RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", std::string("(0020,000e)=") + s.uid, "-m",
                     "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(n), path});
            std::filesystem::rename(path, dir.File(name));
            std::filesystem::remove(dir.File(name + ".txt"));
            std::filesystem::remove(dir.File(name + ".raw"));
        }
    CDicomDir* tree = MakeDicomdir(dir);
    ASSERT_NE(tree, nullptr);
    CDicomDirStudy* study = tree->GetSeries(0, 0, 0)->GetParent();
    ASSERT_EQ(study->GetSeriesCount(), 4u);
    auto indexOf = [&](const char* uid)
    {
        for (unsigned long i = 0; i < study->GetSeriesCount(); ++i)
            if (study->GetSeries(i)->GetSeriesInstanceUID() == uid)
                return i;
        return 99ul;
    };

    // The axial series finds the first localizer of its own frame of reference, passing over the
    // topogram of another one; a localizer series looks for none.
    CDicomSeries axial;
    ASSERT_TRUE(axial.OpenSeries(tree, 0, 0, indexOf("1.2.3.4.5.1"), true));
    ASSERT_NE(axial.GetScoutSeries(), nullptr);
    ASSERT_NE(axial.GetScoutSeries()->GetDicomFile(0), nullptr);
    const CStringA found = axial.GetScoutSeries()->GetDicomFile(0)->GetSeriesInstanceUID();
    EXPECT_TRUE(found == "1.2.3.4.5.3" || found == "1.2.3.4.5.4");
    EXPECT_EQ(found,
              study->GetSeries(std::min(indexOf("1.2.3.4.5.3"), indexOf("1.2.3.4.5.4")))->GetSeriesInstanceUID());

    CDicomSeries localizer;
    ASSERT_TRUE(localizer.OpenSeries(tree, 0, 0, indexOf("1.2.3.4.5.3"), true));
    EXPECT_EQ(localizer.GetScoutSeries(), nullptr);

    // Emptying the series deletes its scout series.
    axial.CloseAllFiles();
    EXPECT_EQ(axial.GetScoutSeries(), nullptr);
    EXPECT_EQ(axial.GetFrameCount(), 0u);
}

TEST(CDicomSeriesBuild, VolumesOfAnEnhancedUltrasoundFile)
{
    TempDir dir;
    // Three frames whose first dimension index values are 1, 1 and 2, each with its position in
    // the volume.
    const std::string groups = VolumeFrameGroups({1, 1, 2});
    std::vector<int> values(12, 7);
    const std::string path =
        MakeDicom(dir, "enh", GreyLines(2, 2, 16, 12, 0, "MONOCHROME2", 3) + "(0028,0030) DS [0.5\\0.5]\n" + groups,
                  Words(values));
    SetModality(path, "US");
    CDicomSeries series;
    CStringA file(path.c_str());
    ASSERT_TRUE(series.OpenFile(file)) << series.GetLastMessage();
    ASSERT_EQ(series.GetFrameCount(), 3u);
    ASSERT_TRUE(series.IsEnhancedUSModality());
    ASSERT_EQ(series.GetVolumeCount(), 2u);
    EXPECT_EQ(series.GetVolumeStartFrame(0ul), 0u);
    EXPECT_EQ(series.GetVolumeEndFrame(0ul), 1u);
    EXPECT_EQ(series.GetVolumeStartFrame(1ul), 2u);
    EXPECT_EQ(series.GetVolumeEndFrame(1ul), 2u);
    // Moving into the second volume makes it current.
    series.SetActiveFrame(2);
    EXPECT_EQ(series.GetCurrentVolume(), 1u);
}

TEST(CDicomSeriesBuild, EstimatedSliceDistance)
{
    // Each case: Slice Location of the first and last of six files (empty: none), Image Position
    // z of the first and last, the answer and the distance.
    const struct
    {
        const char* firstLocation;
        const char* lastLocation;
        int firstZ, lastZ;
        bool found;
        double distance;
    } cases[] = {
        {"0", "10", 0, 0, true, 2.0},
        {"", "", 0, 15, true, 3.0},
        {"", "", 5, 5, false, 0.0},
    };
    int k = 0;
    for (const auto& c : cases)
    {
        TempDir dir;
        std::vector<std::string> paths;
        for (int i = 0; i < 6; ++i)
        {
            const int z = i == 0 ? c.firstZ : i == 5 ? c.lastZ : 5;
            std::string lines =
                "(0020,0013) IS [" + std::to_string(i + 1) + "]\n(0020,0032) DS [0\\0\\" + std::to_string(z) + "]\n";
            const char* location = i == 0 ? c.firstLocation : i == 5 ? c.lastLocation : "4";
            if (*c.firstLocation != '\0')
                lines += std::string("(0020,1041) DS [") + location + "]\n";
            paths.push_back(Marked(dir, "e" + std::to_string(k) + "_" + std::to_string(i), i, lines));
        }
        ++k;
        std::vector<CDicomFile*> files = ReadFiles(paths);
        CDicomSeries series;
        ASSERT_TRUE(series.CreateFromFiles(files));
        double t = -1;
        EXPECT_EQ(series.GetEstimThickness(t), c.found) << k;
        if (c.found)
        {
            EXPECT_DOUBLE_EQ(t, c.distance) << k;
        }
    }
}

TEST(CDicomSeriesBuild, FileByFileLoadingUnifiesTheWindowLimits)
{
    TempDir dir;
    CDicomSeries empty;
    EXPECT_EQ(empty.FinishAddFiles(), 0u);

    CDicomSeries series;
    EXPECT_FALSE(series.AddDicomFile(nullptr, true));
    std::vector<std::string> paths;
    for (int i = 1; i <= 3; ++i)
        paths.push_back(Marked(dir, "a" + std::to_string(i), i, "(0020,0013) IS [" + std::to_string(4 - i) + "]\n"));
    int position = 0;
    for (CDicomFile* file : ReadFiles(paths))
    {
        ASSERT_TRUE(series.AddDicomFile(file, position == 0));
        EXPECT_EQ(series.GetFrame(static_cast<unsigned long>(position))->GetDicomFileNumber(), position);
        ++position;
    }
    ASSERT_EQ(series.GetFrameCount(), 3u);
    // Limits of the frames before the series is finished: centre maximum and minimum, width
    // maximum and minimum.
    const int limits[3][4] = {{100, -50, 400, 10}, {300, 20, 900, 5}, {200, 0, 700, 30}};
    for (unsigned long n = 0; n < 3; ++n)
    {
        CDicomFrame* frame = series.GetFrame(n);
        frame->SetMaxCenter(limits[n][0]);
        frame->SetMinCenter(limits[n][1]);
        frame->SetMaxWidth(limits[n][2]);
        frame->SetMinWidth(limits[n][3]);
    }
    EXPECT_EQ(series.FinishAddFiles(), 3u);
    // Sorted by Instance Number: the last file added comes first.
    EXPECT_EQ(Marks(series), (std::vector<int>{3, 2, 1}));
    for (unsigned long n = 0; n < 3; ++n)
    {
        CDicomFrame* frame = series.GetFrame(n);
        EXPECT_EQ(frame->GetMaxCenter(), 300);
        EXPECT_EQ(frame->GetMinCenter(), -50);
        EXPECT_EQ(frame->GetMaxWidth(), 900);
        EXPECT_EQ(frame->GetMinWidth(), 5);
    }
    // No frame has a VOI LUT: switching it on is refused, switching off always works.
    EXPECT_FALSE(series.HasVOILUT());
    series.EnableVOILUT(true);
    EXPECT_FALSE(series.IsVOILUTEnabled());
}

TEST(CDicomSeriesBuild, EncryptedFilesOfAFileSet)
{
    // Each case: the password the files are encrypted with ("" leaves them plain), the password
    // the file set holds, and whether the series opens with its three slices.
    const struct
    {
        const char* encryptedWith;
        const char* setPassword;
        bool opens;
    } cases[] = {
        {"", "", true},
        {"secret", "secret", true},
        // Without the password the containers are parsed as they stand: too few elements.
        {"secret", "", false},
        {"secret", "other", false},
        // A password of the set does not stop plain files from opening.
        {"", "secret", true},
    };
    for (const auto& c : cases)
    {
        TempDir dir;
        DicomdirSlices(dir, 3);
        CDicomDir* tree = MakeDicomdir(dir);
        ASSERT_NE(tree, nullptr);
        if (*c.encryptedWith != '\0')
            for (int n = 1; n <= 3; ++n)
            {
                const std::string path = dir.File("set/IMG/I" + std::to_string(n));
                ASSERT_TRUE(EncryptFile(path.c_str(), (path + ".enc").c_str(), c.encryptedWith));
                std::filesystem::rename(path + ".enc", path);
            }
        tree->SetPassword(c.setPassword);
        CDicomSeries series;
        const std::string label = std::string(c.encryptedWith) + "/" + c.setPassword;
        EXPECT_EQ(series.OpenSeries(tree, 0, 0, 0, true), c.opens) << label;
        EXPECT_EQ(Marks(series), c.opens ? std::vector<int>({1, 2, 3}) : std::vector<int>()) << label;
    }
}

TEST(CDicomSeriesBuild, PaletteTablesOfANewPixelData)
{
    TempDir dir;
    // Palette entry i is (2i, 4i, 6i) in the high bytes of the 16-bit tables.
    std::string lines = GreyLines(2, 2, 8, 8, 0, "PALETTE COLOR");
    for (int c = 1; c <= 3; ++c)
    {
        std::vector<int> table;
        for (int i = 0; i < 256; ++i)
            table.push_back(((2 * c * i) & 0xFF) << 8);
        const std::string name = dir.File("lut" + std::to_string(c) + ".raw");
        WriteBytes(name, Words(table));
        lines +=
            "(0028,110" + std::to_string(c) + ") US 256\\0\\16\n(0028,120" + std::to_string(c) + ") OW =" + name + "\n";
    }
    const std::string path = MakeDicom(dir, "palette", lines, {5, 6, 7, 8}, "OB");
    CDicomSeries series;
    CStringA source(path.c_str());
    ASSERT_TRUE(series.OpenFile(source)) << series.GetLastMessage();
    CDicomFile* file = series.GetDicomFile();
    ASSERT_NE(file, nullptr);
    // Tables of the source replaced by others, so that the new ones show.
    for (unsigned short e : {0x1201, 0x1202, 0x1203})
        file->RemoveTag(0x0028, e);
    CDicomTag7FE0 pixels(0x7FE0, 0x0010);
    ASSERT_TRUE(series.CreatePaletteImageData(&pixels));
    const std::string written = dir.File("written.dcm");
    ASSERT_TRUE(file->WriteFile(CStringA(written.c_str())));
    const std::string dump = DumpText(dir, written);
    // Entry 5 of each table: 10, 20 and 30 in the high byte.
    const struct
    {
        const char* element;
        const char* entry5;
    } tables[] = {{"(0028,1201) OW", "0a00"}, {"(0028,1202) OW", "1400"}, {"(0028,1203) OW", "1e00"}};
    for (const auto& t : tables)
    {
        const size_t at = dump.find(t.element);
        ASSERT_NE(at, std::string::npos) << t.element << "\n" << dump;
        // "(gggg,eeee) OW 0000\\0200\\..." : the sixth word is entry 5.
        EXPECT_EQ(dump.substr(at + 15 + 5 * 5, 4), t.entry5) << dump.substr(at, 60);
    }
}

TEST(CDicomSeriesBuild, FileSetWhoseFilesAreGoneOrUnreadable)
{
    TempDir dir;
    DicomdirSlices(dir, 3);
    CDicomDir* tree = MakeDicomdir(dir);
    ASSERT_NE(tree, nullptr);
    CDicomSeries series;
    ASSERT_TRUE(series.OpenSeries(tree, 0, 0, 0, true));
    const std::vector<std::string> paths = {dir.File("set/IMG/I1"), dir.File("set/IMG/I2"), dir.File("set/IMG/I3")};
    for (const std::string& path : paths)
        std::filesystem::remove(path);
    // Nothing left to read: the series keeps what it shows.
    EXPECT_FALSE(series.OpenSeries(tree, 0, 0, 0, true));
    EXPECT_EQ(Marks(series), (std::vector<int>{1, 2, 3}));

    // Files there but none of them DICOM: the series is emptied.
    for (const std::string& path : paths)
        WriteBytes(path, std::vector<unsigned char>(300, 'x'));
    EXPECT_FALSE(series.OpenSeries(tree, 0, 0, 0, true));
    EXPECT_EQ(series.GetFrameCount(), 0u);
    EXPECT_EQ(series.GetDicomFileCount(), 0u);
}

// Ten slices of a file set, one of them gone or no longer DICOM after dcmmkdir listed it: the
// opening and the re-reading both open the nine others and name the one; a folder opening
// leaves out silently what is not DICOM.
TEST(CDicomSeriesBuild, AFileSetWithAGapOpensTheRest)
{
    TempDir dir;
    DicomdirSlices(dir, 10);
    CDicomDir* tree = MakeDicomdir(dir);
    ASSERT_NE(tree, nullptr);
    const std::string victim = dir.File("set/IMG/I5");
    const std::vector<unsigned char> kept = ReadBytes(victim);
    struct Case
    {
        const char* name;
        bool remove;
        bool reread;
    };
    for (const Case& c : {Case{"gone, opened", true, false}, Case{"not DICOM, opened", false, false},
                          Case{"gone, read again", true, true}, Case{"not DICOM, read again", false, true}})
    {
        SCOPED_TRACE(c.name);
        if (c.remove)
            std::filesystem::remove(victim);
        else
            WriteBytes(victim, std::vector<unsigned char>(300, 'x'));
        CDicomSeries series;
        EXPECT_TRUE(c.reread ? series.CreateSeries(tree, 0, 0, 0) : series.OpenSeries(tree, 0, 0, 0, true));
        EXPECT_EQ(Marks(series), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
        const std::string message = static_cast<const char*>(series.GetLastMessage());
        EXPECT_NE(message.find("I5"), std::string::npos) << message;
        EXPECT_EQ(message.find("I4"), std::string::npos) << message;
        WriteBytes(victim, kept);
    }

    // Nothing missing: nothing said.
    CDicomSeries whole;
    EXPECT_TRUE(whole.OpenSeries(tree, 0, 0, 0, true));
    EXPECT_EQ(whole.GetFrameCount(), 10u);
    EXPECT_TRUE(whole.GetLastMessage().IsEmpty());

    // A folder: text files are no series files at all.
    WriteBytes(dir.File("set/IMG/notes"), std::vector<unsigned char>(300, 'x'));
    WriteBytes(victim, std::vector<unsigned char>(300, 'x'));
    CDicomSeries folder;
    EXPECT_TRUE(folder.OpenFolder(dir.File("set/IMG").c_str(), false));
    EXPECT_EQ(Marks(folder), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(folder.GetLastMessage().IsEmpty()) << folder.GetLastMessage();
}
