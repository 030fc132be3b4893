// Opening roads, frame order, frame list and slice geometry of a series.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "file/CApplication.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomDir.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "PlatformImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

using namespace dicomfile_test;

namespace
{

// A 4 x 4 CT slice whose pixels all hold its instance number, at z = position.
std::string Slice(const TempDir& dir, const std::string& folder, int instance, double z,
                  const char* orientation = "1\\0\\0\\0\\1\\0")
{
    // Creates missing parents as well and accepts a folder that exists, so a test can call Slice
    // repeatedly for one folder or for a nested one such as ct/sub.
    std::filesystem::create_directories(dir.File(folder));
    // The instance number fills the pixels, so FirstPixel can tell which slice a frame shows
    // without reading its header.
    std::vector<int> values(16, instance);
    const std::string name = folder + "/s" + std::to_string(instance);
    const std::string path =
        MakeDicom(dir, name,
                  GreyLines(4, 4, 16, 12, 0) + "(0008,0060) CS [CT]\n(0020,0013) IS [" + std::to_string(instance) +
                      "]\n(0020,0032) DS [0\\0\\" + std::to_string(z) + "]\n(0020,0037) DS [" + orientation +
                      "]\n(0020,0052) UI [1.2.3.9]\n(0028,0030) DS [0.5\\0.5]\n(0008,0018) UI [1.2.3.4.5.6.7." +
                      std::to_string(instance) + "]\n",
                  Words(values));
    // Each slice its own instance UID (the fixture writer gives all the same one).
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(instance), path});
    return path;
}

// Returns the first 16-bit pixel of frame n, or -1 when the frame has no image. It suits only
// images with two bytes per pixel, as the fixtures here have.
int FirstPixel(CDicomSeries& series, unsigned long n)
{
    MCImage* image = series.GetImage(n);
    return image != nullptr ? *reinterpret_cast<const uint16_t*>(image->GetImageBits()) : -1;
}

} // namespace

TEST(CDicomSeries, FolderListingFollowsLinksAndLeavesOutFolders)
{
    TempDir dir;
    Slice(dir, "ct", 1, 0);
    Slice(dir, "ct", 2, 2.5);
    // In a subfolder: only an open with subfolders takes it.
    Slice(dir, "ct/sub", 3, 5);
    // A link to a slice elsewhere is followed; a link to nothing is left out.
    std::filesystem::create_symlink(Slice(dir, "elsewhere", 4, 7.5), dir.File("ct/link"));
    // The target is never created, so this link cannot be resolved to a file.
    std::filesystem::create_symlink(dir.File("gone"), dir.File("ct/dangling"));
    const struct
    {
        bool subfolders;
        // The instance numbers expected in frame order. The linked slice, number 4, comes last in
        // both cases, wherever its file lies.
        std::vector<int> marks;
    } cases[] = {{false, {1, 2, 4}}, {true, {1, 2, 3, 4}}};
    for (const auto& c : cases)
    {
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), c.subfolders)) << series.GetLastMessage();
        std::vector<int> marks;
        for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
            marks.push_back(FirstPixel(series, n));
        EXPECT_EQ(marks, c.marks) << c.subfolders;
        // Leaving out the dangling link and the subfolder is not reported as a problem.
        EXPECT_EQ(series.GetLastMessage(), "") << c.subfolders;
    }
}

// A folder's frames share one mapping sized from a few of its files: files larger than those
// take heap blocks once it is full, and every frame still holds its whole image.
TEST(CDicomSeries, FolderOfUnlikeSlicesReadsEveryFrameWhole)
{
    TempDir dir;
    struct Kind
    {
        int side;
        // Pixel k holds (k * step + 1) & 0xFFF, so the two kinds have different patterns as well
        // as different sizes.
        int step;
        std::string path;
    } big{1024, 7, ""}, small{512, 3, ""};
    for (Kind* kind : {&big, &small})
    {
        std::vector<int> values(static_cast<size_t>(kind->side) * kind->side);
        // The mask keeps the values within 12 bits: for the big kind, k = 600 gives 4201, which is
        // stored as 105.
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = static_cast<int>((k * kind->step + 1) & 0xFFF);
        // The templates are written beside the folder ct, not in it, so the open does not count
        // them.
        kind->path = MakeDicom(dir, "template" + std::to_string(kind->side),
                               GreyLines(kind->side, kind->side, 16, 12, 0) + "(0008,0060) CS [CT]\n", Words(values));
    }
    const std::string folder = dir.File("ct");
    std::filesystem::create_directories(folder);
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i)
        std::filesystem::copy_file(big.path, folder + "/s" + std::to_string(i) + ".dcm");
    // The files the open looks at for its estimate (the first, middle and last listed) are made
    // small, so that the others overrun the mapping.
    std::vector<std::string> listed;
    // The order of a directory_iterator is unspecified, so the folder is listed here to find which
    // files come first, in the middle and last: places 0, 12 and 23 of 24. This relies on the open
    // listing the folder in the same order.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        listed.push_back(entry.path().string());
    ASSERT_EQ(listed.size(), static_cast<size_t>(kFiles));
    for (const size_t k : {size_t{0}, listed.size() / 2, listed.size() - 1})
        std::filesystem::copy_file(small.path, listed[k], std::filesystem::copy_options::overwrite_existing);

    // A big image takes 2 MiB and a small one 512 KiB. Judged by three small files, 24 frames need
    // 12 MiB, while the 21 big and 3 small ones really take 43.5 MiB.
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFolder(folder.c_str(), false)) << series.GetLastMessage();
    ASSERT_EQ(series.GetFrameCount(), static_cast<unsigned long>(kFiles));
    int nSmall = 0;
    for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
    {
        MCImage* image = series.GetImage(n);
        ASSERT_NE(image, nullptr) << n;
        // The width decides which pattern to expect, because the test does not know at which frame
        // a small file ends up.
        const Kind& kind = static_cast<int>(image->GetWidth()) == small.side ? small : big;
        nSmall += &kind == &small ? 1 : 0;
        ASSERT_EQ(image->GetHeight(), static_cast<unsigned>(kind.side)) << n;
        const auto* bits = reinterpret_cast<const uint16_t*>(image->GetImageBits());
        // Mismatches are counted and checked once per frame, which avoids up to a million separate
        // failure messages.
        size_t nWrong = 0;
        for (size_t k = 0; k < static_cast<size_t>(kind.side) * kind.side; ++k)
            nWrong += bits[k] != ((k * kind.step + 1) & 0xFFF) ? 1 : 0;
        EXPECT_EQ(nWrong, 0u) << "frame " << n << " of side " << kind.side;
    }
    // Three small frames confirm that the replaced files were three different ones and that none
    // was lost.
    EXPECT_EQ(nSmall, 3);
}

// Covers a plain folder open from start to end: sorting, decoding on demand, and the geometry
// worked out from five slices 2.5 apart.
TEST(CDicomSeries, FolderOfSlicesInInstanceOrderDecodedOnDemand)
{
    TempDir dir;
    // The files are written out of order, so neither their creation order nor their listing can be
    // taken for the instance order by design of the fixture.
    for (int instance : {3, 1, 2, 5, 4})
        Slice(dir, "ct", instance, instance * 2.5);
    // Not DICOM: left out without failing the open.
    std::ofstream(dir.File("ct/readme.txt")) << "notes";
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false)) << series.GetLastMessage();
    ASSERT_EQ(series.GetFrameCount(), 5u);
    // Only the first frame was decoded while opening.
    EXPECT_TRUE(series.GetFrame(0)->HasImage());
    EXPECT_FALSE(series.GetFrame(4)->HasImage());
    // The result counts all five frames, including the first, which already had its image.
    EXPECT_EQ(series.DecodeAllFrames(), 5u);
    for (unsigned long n = 0; n < 5; ++n)
        EXPECT_EQ(FirstPixel(series, n), static_cast<int>(n + 1));
    EXPECT_EQ(series.GetVolumeCount(), 1u);
    // Frame indexes start at 0, so the volume of five slices ends at 4.
    EXPECT_EQ(series.GetVolumeEndFrame(), 4u);
    EXPECT_EQ(series.GetSeriesOrientation(), 0);
    EXPECT_TRUE(series.IsInverted()); // z grows from the first to the last slice
    double t = 0;
    EXPECT_TRUE(series.GetEstimThickness(t));
    EXPECT_DOUBLE_EQ(t, 2.5);
    // The depth runs from the first slice position to the last, 12.5 - 2.5 = 10, which is four
    // gaps of 2.5 and not five thicknesses.
    EXPECT_DOUBLE_EQ(series.GetVolumeDepth(), 10.0);
    EXPECT_EQ(series.GetUnit(), MC_UNIT_MILLIMETERS);
    ASSERT_NE(series.GetUIImage(), nullptr);
    EXPECT_EQ(series.GetUIImage()->Width(), 4);
}

// A folder large enough for its frames to share one mapping: every slice's frame and image hold
// the bytes DCMTK reads from its file, in instance order, opened twice.
TEST(CDicomSeries, LargeFolderFramesMatchDcmtk)
{
    TempDir dir;
    constexpr int kSide = 512, kSlices = 18; // 9 MiB of frames
    // Two bytes per pixel: 2 * 512 * 512 = 524288 bytes, and 18 such frames make the 9 MiB.
    constexpr size_t kFrame = 2 * kSide * kSide;
    std::filesystem::create_directories(dir.File("big"));
    for (int i = 0; i < kSlices; ++i)
    {
        // Instance numbers run against the file names, so that the open sorts.
        const std::string instance = std::to_string(kSlices - i);
        std::vector<int> values(static_cast<size_t>(kSide) * kSide);
        // Takes bits 20 to 31 of the product as a 12-bit value. The term 977 * i shifts the
        // pattern from file to file, so a frame holding another slice's bytes would not compare
        // equal.
        for (size_t p = 0; p < values.size(); ++p)
            values[p] = static_cast<int>(((p + 977u * i) * 2654435761u >> 20) & 0x0FFF);
        DumpedPixelFile(dir, "big/s" + std::to_string(i),
                        "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n"
                        "(0008,0018) UI [1.2.3.4.5.6.8." +
                            instance +
                            "]\n(0008,0060) CS [CT]\n(0020,000d) UI [1.2.3.4.5]\n(0020,000e) UI [1.2.3.4.5.2]\n"
                            "(0020,0013) IS [" +
                            instance + "]\n(0020,0032) DS [0\\0\\" + instance +
                            "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0020,0052) UI [1.2.3.9]\n"
                            "(0028,0030) DS [0.5\\0.5]\n" +
                            GreyLines(kSide, kSide, 16, 12, 0),
                        Words(values));
    }
    // The second open reads into the pages the first one gave back.
    for (int open = 0; open < 2; ++open)
    {
        SCOPED_TRACE(open == 0 ? "first open" : "second open");
        // The series is destroyed at the end of each pass, so its memory is released before the
        // second open begins.
        auto series = std::make_unique<CDicomSeries>();
        ASSERT_TRUE(series->OpenFolder(dir.File("big").c_str(), false)) << series->GetLastMessage();
        ASSERT_EQ(series->GetFrameCount(), static_cast<unsigned long>(kSlices));
        EXPECT_EQ(series->DecodeAllFrames(), static_cast<unsigned long>(kSlices));
        for (unsigned long n = 0; n < series->GetFrameCount(); ++n)
        {
            CDicomFile* file = series->GetFrame(n)->GetDicomFile();
            ASSERT_NE(file, nullptr);
            // File s0 has instance 18 and s17 has instance 1, so frame n showing n + 1 means the
            // open sorted by instance and not by name.
            EXPECT_EQ(file->GetInstanceNumber(), static_cast<int>(n + 1));
            // The reference is read from the path of this frame's own file, so the byte comparison
            // stays valid whatever order the frames are in.
            const std::vector<unsigned char> judged =
                DcmtkPixelBytes(dir, static_cast<const char*>(file->GetPathFileName()));
            ASSERT_EQ(judged.size(), kFrame) << n;
            // The qualified call uses the GetTag of CDicomHeader itself, whatever CDicomFile
            // declares under that name. The cast gives null if the element is of another class.
            auto* lpPixel = dynamic_cast<CDicomTag7FE0*>(file->CDicomHeader::GetTag(0x7FE0, 0x0010));
            ASSERT_NE(lpPixel, nullptr);
            // The size is checked first because memcmp then reads kFrame bytes from the element.
            ASSERT_EQ(lpPixel->GetFrameSize(0), kFrame);
            EXPECT_EQ(std::memcmp(lpPixel->GetFrame(0), judged.data(), kFrame), 0) << "element of frame " << n;
            MCImage* image = series->GetImage(n);
            ASSERT_NE(image, nullptr);
            // Comparing in one piece expects the image rows, 1024 bytes each, to follow one
            // another without padding.
            EXPECT_EQ(std::memcmp(image->GetImageBits(), judged.data(), kFrame), 0) << "image of frame " << n;
        }
    }
}

TEST(CDicomSeries, OrientationFollowsImageOrientationPatient)
{
    TempDir dir;
    const struct
    {
        // Row direction, then column direction, in patient axes. The three cases are an axial, a
        // coronal and a sagittal plane, with the expected codes 0, 1 and 2.
        const char* cosines;
        int orientation;
    } cases[] = {{"1\\0\\0\\0\\1\\0", 0}, {"1\\0\\0\\0\\0\\-1", 1}, {"0\\1\\0\\0\\0\\-1", 2}};
    int k = 0;
    for (const auto& c : cases)
    {
        // Each case has its own folder, o0 to o2, so slices of different orientations never meet
        // in one open.
        const std::string folder = "o" + std::to_string(k++);
        Slice(dir, folder, 1, 0, c.cosines);
        Slice(dir, folder, 2, 1, c.cosines);
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFolder(dir.File(folder).c_str(), false));
        EXPECT_EQ(series.GetSeriesOrientation(), c.orientation) << c.cosines;
    }
}

TEST(CDicomSeries, MultiFrameFileKeepsItsFrameOrder)
{
    TempDir dir;
    // Three frames of 16 pixels follow one another, filled with 10, 11 and 12, so a pixel value
    // names its frame.
    std::vector<int> values;
    for (int f = 0; f < 3; ++f)
        values.insert(values.end(), 16, 10 + f);
    CStringA path(MakeDicom(dir, "mf", GreyLines(4, 4, 16, 12, 0, "MONOCHROME2", 3), Words(values)).c_str());
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFile(path)) << series.GetLastMessage();
    ASSERT_EQ(series.GetFrameCount(), 3u);
    for (unsigned long n = 0; n < 3; ++n)
    {
        // The frame number counts within the file, while the file number stays 0 because all three
        // frames come from one file.
        EXPECT_EQ(series.GetFrame(n)->GetFrameNumber(), static_cast<int>(n));
        EXPECT_EQ(series.GetFrame(n)->GetDicomFileNumber(), 0);
        EXPECT_EQ(FirstPixel(series, n), static_cast<int>(10 + n));
    }
    EXPECT_EQ(series.GetDicomFileCount(), 1u);
}

// Builds a DICOMDIR with DCMTK's tool, opens its series through the directory tree, then deletes
// one file and opens the same series again from the same tree.
TEST(CDicomSeries, DicomdirMadeByDcmmkdir)
{
    TempDir dir;
    for (int instance : {2, 3, 1})
        Slice(dir, "set/IMG", instance, instance);
    // dcmmkdir wants file names of its own kind: short upper-case names without extension.
    for (int instance : {1, 2, 3})
        std::filesystem::rename(dir.File("set/IMG/s" + std::to_string(instance) + ".dcm"),
                                dir.File("set/IMG/I" + std::to_string(instance)));
    // Only the slices may stay, since dcmmkdir is told below to take the whole folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("set/IMG")))
        if (entry.path().extension() == ".txt" || entry.path().extension() == ".raw")
            std::filesystem::remove(entry.path());
    const std::string cwd = std::filesystem::current_path();
    // dcmmkdir gets the relative name IMG, so it has to run inside the set folder for the DICOMDIR
    // to land there and refer to its files relative to it.
    std::filesystem::current_path(dir.File("set"));
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMMKDIR, "+I", "+r", "IMG"}), 0);
    std::filesystem::current_path(cwd);

    CDicomDir* tree = theAppl.CreateDicomDir();
    ASSERT_TRUE(tree->CreateFromDICOMDIR(dir.File("set/").c_str(), "DICOMDIR"));
    CDicomSeries series;
    ASSERT_TRUE(series.OpenSeries(tree, 0, 0, 0, true)) << series.GetLastMessage();
    ASSERT_EQ(tree->GetCurrentSeries()->GetFileCount(), 3u);
    ASSERT_EQ(series.GetFrameCount(), 3u);
    series.DecodeAllFrames();
    for (unsigned long n = 0; n < 3; ++n)
        EXPECT_EQ(FirstPixel(series, n), static_cast<int>(n + 1));

    // A missing file is named; the others open and keep their own records.
    std::filesystem::remove(dir.File("set/IMG/I2"));
    // The tree is not read again: its records still list three files while only two are on disk.
    CDicomSeries partial;
    EXPECT_TRUE(partial.OpenSeries(tree, 0, 0, 0, true));
    EXPECT_FALSE(partial.GetLastMessage().IsEmpty());
    ASSERT_EQ(partial.GetFrameCount(), 2u);
    for (unsigned long n = 0; n < 2; ++n)
    {
        CDicomFile* file = partial.GetDicomFileFromFrame(n);
        // With I2 gone, a frame's position need not equal its record number, so the record is
        // looked up from the file, and the name it holds must lead back to that file's path.
        const long record = partial.GetDicomDirRecord(file);
        // A negative number means no record was found, and it must not be passed on to
        // GetFileName.
        ASSERT_GE(record, 0);
        EXPECT_EQ(CStringA(file->GetPathFileName()),
                  CStringA(dir.File("set/").c_str()) + tree->GetCurrentSeries()->GetFileName(record));
    }
}

TEST(CDicomSeries, UndecodableFileOpensWithItsHeaderAndAMessage)
{
    TempDir dir;
    // Pixel Data shorter than rows x columns: the header reads, the image cannot be made.
    CStringA path(MakeDicom(dir, "short", GreyLines(64, 64, 16, 12, 0), Words({1, 2, 3})).c_str());
    CDicomSeries series;
    EXPECT_TRUE(series.OpenFile(path));
    EXPECT_NE(std::string(series.GetLastMessage()).find("only its header is shown"), std::string::npos);
    // The file still gets a frame, without an image; its width of 64 can only come from the
    // header, as three words cannot fill 64 x 64 pixels.
    ASSERT_EQ(series.GetFrameCount(), 1u);
    EXPECT_EQ(series.GetImage(), nullptr);
    EXPECT_EQ(series.GetFrame()->GetWidth(), 64);
}

// Visibility, inversion, range and removal on one list of five frames. They need no images, since
// the list is checked only for which frame stands where.
TEST(CDicomSeries, FrameListCases)
{
    std::vector<CDicomFrame*> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back(new CDicomFrame(static_cast<MCImage*>(nullptr)));
    CFrameInfo list;
    list.Create(frames);
    list.SetFrameVisibility(1, false);
    list.SetFrameVisibility(3, false);
    EXPECT_EQ(list.GetFrameCount(), 3u);
    // With frame 1 hidden, the second visible frame is frames[2]; GetActualFrameCount still counts
    // the hidden ones.
    EXPECT_EQ(list.GetFrame(1), frames[2]);
    EXPECT_EQ(list.GetActualFrameCount(), 5u);
    EXPECT_FALSE(list.IsVisibleFrame(3));

    // Creating the list again from the same frames shows them all and restores their order, so
    // each block starts afresh.
    list.Create(frames);
    list.InvertFrameOrder();
    EXPECT_EQ(list.GetFrame(0), frames[4]);
    // The name keeps the original position: frame 4 is now shown first and is still called 4.
    EXPECT_EQ(list.GetFrameName(0), 4u);

    list.Create(frames);
    list.SetFrameRangeFrom(3);
    list.SetFrameRangeFrom(7);
    // The last index is 4, so the start of 7 was refused and 3 stayed.
    EXPECT_EQ(list.GetFrameRangeFrom(), 3u);
    list.SetFrameRangeTo(1);
    // An end before the start pulls the start down with it, so the range never runs backwards.
    EXPECT_EQ(list.GetFrameRangeFrom(), 1u);
    EXPECT_EQ(list.GetFrameRangeTo(), 1u);

    // Removing a frame removes its record at once.
    EXPECT_TRUE(list.RemoveFrame(frames[2]));
    EXPECT_EQ(list.GetFrameCount(), 4u);
    EXPECT_EQ(list.FindFrame(frames[2]), -1);
    // The frames after the removed one move up by one place.
    EXPECT_EQ(list.GetFrame(2), frames[3]);
    // All five are deleted here, including the removed frames[2], so neither the list nor
    // RemoveFrame may delete a frame.
    for (CDicomFrame* frame : frames)
        delete frame;
}

// Each visible frame knows the position of its file among the list's distinct files, in display
// order, as the order and the visibility change.
TEST(CDicomSeries, FrameListFilePositions)
{
    CDicomFile a, b;
    std::vector<CDicomFrame*> frames = {new CDicomFrame(&a, nullptr, 0, nullptr, 0, true),
                                        new CDicomFrame(&b, nullptr, 1, nullptr, 0, true),
                                        new CDicomFrame(&a, nullptr, 0, nullptr, 1, true)};
    CFrameInfo list;
    list.Create(frames);
    auto positions = [&]
    {
        std::vector<unsigned long> found;
        // The loop deliberately goes one past the last visible frame, so the final entry shows the
        // answer for an index out of range.
        for (unsigned long n = 0; n <= list.GetFrameCount(); ++n)
            found.push_back(list.GetFileIndex(n));
        return found;
    };
    // The frames belong to a, b, a, which gives 0, 1, 0; the closing 2 is the number of distinct
    // files.
    EXPECT_EQ(positions(), (std::vector<unsigned long>{0, 1, 0, 2}));
    EXPECT_EQ(list.GetFile(0), &a);
    EXPECT_EQ(list.GetFile(1), &b);
    list.InvertFrameOrder();
    // The order a, b, a reads the same backwards, so inverting it changes none of the positions.
    EXPECT_EQ(positions(), (std::vector<unsigned long>{0, 1, 0, 2}));
    list.SetFrameVisibility(1, false);
    // Hiding the middle frame takes b out altogether: both remaining frames belong to file 0, and
    // the index past the end gives 1, the new file count.
    EXPECT_EQ(positions(), (std::vector<unsigned long>{0, 0, 1}));
    EXPECT_EQ(list.GetFileCount(), 1u);
    for (CDicomFrame* frame : frames)
        delete frame;
}

TEST(CDicomSeries, WindowUndoRecords)
{
    CDicomFrame frame(static_cast<MCImage*>(nullptr));
    frame.SetWindow(100, 50);
    frame.AddToUndoWindowBuffer();
    // One call gives two records, because the window the frame started with is kept as well.
    EXPECT_EQ(frame.GetWindowRecordCount(), 2u);
    EXPECT_TRUE(frame.UndoWindow());
    // 128 is the centre the frame had before SetWindow; with that first record reached, a second
    // undo has nowhere to go and returns false.
    EXPECT_EQ(frame.GetCurrentCenter(), 128);
    EXPECT_FALSE(frame.UndoWindow());
    // A centre outside its limits leaves the centre and still takes the width.
    frame.SetWindow(1000, 60);
    EXPECT_EQ(frame.GetCurrentCenter(), 128);
    EXPECT_EQ(frame.GetCurrentWidth(), 60);
}
