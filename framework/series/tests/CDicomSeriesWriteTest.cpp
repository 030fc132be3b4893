// Writing the files of a series, its temporary copies and folder copies, judged by DCMTK and
// dicom3tools.

#include "SeriesFilesTestUtil.h"

#include "dicom/CDicomTag.h"
#include "series/CDicomFrame.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace seriesfiles_test;

namespace
{

std::string Syntax(CDicomFile& file)
{
    // Blanks around the identifier are trimmed so that it compares equal to the plain text in the
    // tests.
    CStringA syntax = file.GetTransferSyntax();
    syntax.Trim();
    return static_cast<const char*>(syntax);
}

std::string SyntaxOf(const std::string& path)
{
    CDicomFile file;
    // An unreadable file gives an empty string, which matches none of the expected syntaxes, so
    // the caller's comparison fails and shows it.
    return file.ReadFile(CStringA(path.c_str()), false) ? Syntax(file) : "";
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A series over every file of the folder.
void OpenFolder(CDicomSeries& series, const TempDir& dir, const std::string& folder)
{
    // A failure here ends only the helper, so the calling tests go on and mostly check the frame
    // count before they use the frames.
    ASSERT_TRUE(series.OpenFolder(dir.File(folder).c_str(), false)) << series.GetLastMessage();
}

} // namespace

TEST(CDicomSeriesWrite, EditedSeriesReadsBackEqualAndPassesThePeers)
{
    TempDir dir;
    std::vector<std::string> sources;
    for (int instance : {1, 2, 3})
        sources.push_back(Slice(dir, "ct", instance));
    CDicomSeries series;
    OpenFolder(series, dir, "ct");
    ASSERT_EQ(series.GetFrameCount(), 3u);
    // An edit made on the frame's image is what the file gets.
    MCImage* image = series.GetImage(1);
    ASSERT_NE(image, nullptr);
    // The samples are 16 bits wide, so the image bytes are addressed as such. The first sample of
    // this slice was 20.
    reinterpret_cast<uint16_t*>(image->GetImageBits())[0] = 4000;
    std::filesystem::create_directories(dir.File("out"));
    for (unsigned long n = 0; n < 3; ++n)
    {
        const std::string target = dir.File("out/f" + std::to_string(n) + ".dcm");
        CDicomFile* file = series.GetDicomFileFromFrame(n);
        ASSERT_TRUE(series.WriteFile(file, target.c_str(), n));
        // The file is compared with the image in memory, so for frame 1 the edit is part of what
        // is expected.
        EXPECT_EQ(FileSamples(target), Samples(series.GetImage(n)));
        EXPECT_FALSE(DumpText(dir, target).empty());
        // The source file is passed along with the target, and the list of errors new to the
        // target must be empty.
        EXPECT_EQ(NewVerifierErrors(std::string(file->GetPathFileName()), target), std::vector<std::string>{});
    }
    EXPECT_EQ(FileSamples(dir.File("out/f1.dcm"))[0], 4000);
    // Writing left the series' files as they were read.
    EXPECT_EQ(FileSamples(std::string(series.GetDicomFileFromFrame(1)->GetPathFileName()))[0], 20);
    // The exact list of names also shows that writing left no temporary files beside the targets.
    EXPECT_EQ(FolderNames(dir.File("out")), (std::vector<std::string>{"f0.dcm", "f1.dcm", "f2.dcm"}));
}

TEST(CDicomSeriesWrite, AnnotationsMakeAnImplicitFileExplicitAndReadBack)
{
    TempDir dir;
    const std::string slice = Slice(dir, "ct", 1);
    const std::string implicitPath = dir.File("implicit.dcm");
    // dcmconv rewrites the slice in implicit VR little endian, the syntax whose files do not state
    // the type of their elements.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "+ti", slice, implicitPath}), 0);
    CDicomSeries series;
    CStringA path(implicitPath.c_str());
    ASSERT_TRUE(series.OpenFile(path));
    ASSERT_EQ(Syntax(*series.GetDicomFile(0)), "1.2.840.10008.1.2");
    EXPECT_FALSE(series.HasAnnotations());
    ASSERT_NE(series.GetFrame(0)->CreateTextAnnotation("kept note"), nullptr);
    EXPECT_TRUE(series.HasAnnotations());

    const std::string annotated = dir.File("annotated.dcm");
    ASSERT_TRUE(series.WriteFile(0, annotated.c_str()));
    // The annotations go into private elements. An implicit file could not record their types, so
    // the file is written in explicit VR little endian instead.
    EXPECT_EQ(SyntaxOf(annotated), "1.2.840.10008.1.2.1");
    // Group 3711 is odd and therefore private, and its element 0010 is where the owner of a
    // private block is named. Its presence in the dump stands for the stored annotations.
    EXPECT_TRUE(Contains(DumpText(dir, annotated), "(3711,0010)"));
    CDicomSeries back;
    CStringA backPath(annotated.c_str());
    ASSERT_TRUE(back.OpenFile(backPath));
    EXPECT_EQ(back.GetFrame(0)->GetAnnotationCount(), 1u);
    // HadAnnotations answers for what the opened file brought along.
    EXPECT_TRUE(back.HadAnnotations());

    // Without annotations the stored sequence goes.
    back.GetFrame(0)->DeleteAllAnnotations();
    const std::string plain = dir.File("plain.dcm");
    ASSERT_TRUE(back.WriteFile(0, plain.c_str()));
    EXPECT_FALSE(Contains(DumpText(dir, plain), "(3711,0010)"));
    // Neither the change of syntax nor adding and removing the annotations may alter the samples,
    // so they still equal those of the first slice.
    EXPECT_EQ(FileSamples(plain), FileSamples(slice));
}

// A folder's frames are made side by side; each gets the shapes its own file stores, files
// with shapes and without mixed, in the order of the instance numbers.
TEST(CDicomSeriesWrite, FolderFramesGetTheAnnotationsTheirFilesStore)
{
    TempDir dir;
    for (int instance : {1, 2, 3, 4, 5})
        Slice(dir, "ct", instance);
    std::filesystem::create_directories(dir.File("out"));
    {
        CDicomSeries series;
        OpenFolder(series, dir, "ct");
        ASSERT_EQ(series.GetFrameCount(), 5u);
        // Notes go to frames 1, 2 and 4 only. The gaps at 0 and 3 reveal annotations that slip to
        // a neighbouring frame.
        for (unsigned long n : {1ul, 2ul, 4ul})
            ASSERT_NE(series.GetFrame(n)->CreateTextAnnotation(("note " + std::to_string(n)).c_str()), nullptr);
        for (unsigned long n = 0; n < 5; ++n)
        {
            // Written in reverse name order, so that listing order is not instance order.
            const std::string target = dir.File("out/f" + std::to_string(4 - n) + ".dcm");
            ASSERT_TRUE(series.WriteFile(series.GetDicomFileFromFrame(n), target.c_str(), n));
        }
    }
    CDicomSeries back;
    OpenFolder(back, dir, "out");
    ASSERT_EQ(back.GetFrameCount(), 5u);
    for (unsigned long n = 0; n < 5; ++n)
    {
        SCOPED_TRACE(n);
        CDicomFrame* frame = back.GetFrame(n);
        // Slice k starts with sample 10k, so the first sample tells which slice a frame really
        // came from. Frame 0 must show 10 although its file, f4.dcm, is the last by name.
        EXPECT_EQ(FileSamples(std::string(frame->GetDicomFile()->GetPathFileName()))[0],
                  static_cast<uint16_t>((n + 1) * 10));
        const bool noted = n == 1 || n == 2 || n == 4;
        ASSERT_EQ(frame->GetAnnotationCount(), noted ? 1u : 0u);
        if (noted)
        {
            // The note's text carries the frame number, so this also catches notes swapped between
            // two annotated frames.
            EXPECT_STREQ(frame->GetAnnotation(0ul)->GetText(), ("note " + std::to_string(n)).c_str());
        }
    }
    // Some files without annotations do not matter here: three out of five are enough for a true
    // answer.
    EXPECT_TRUE(back.HadAnnotations());
}

TEST(CDicomSeriesWrite, CompressedFileWithAnnotationsKeepsItsSyntax)
{
    TempDir dir;
    const std::string slice = Slice(dir, "ct", 1);
    const std::string jpeg = dir.File("jpeg.dcm");
    // dcmcjpeg with +e1 makes a lossless JPEG file, so the samples can be compared exactly at the
    // end.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCJPEG, "+e1", slice, jpeg}), 0);
    CDicomSeries series;
    CStringA path(jpeg.c_str());
    ASSERT_TRUE(series.OpenFile(path));
    ASSERT_NE(series.GetFrame(0)->CreateTextAnnotation("note"), nullptr);
    const std::string written = dir.File("written.dcm");
    ASSERT_TRUE(series.WriteFile(0, written.c_str()));
    // Unlike an implicit file, this one already states its element types, so annotations give no
    // reason to change the syntax.
    EXPECT_EQ(SyntaxOf(written), "1.2.840.10008.1.2.4.70");
    const std::string decoded = dir.File("decoded.dcm");
    // Decoding with a separate tool shows that the compressed pixels are still readable next to
    // the annotations.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMDJPEG, written, decoded}), 0);
    EXPECT_EQ(FileSamples(decoded), FileSamples(slice));
}

TEST(CDicomSeriesWrite, MissingFrameRefusesAndLeavesTheTargetAlone)
{
    TempDir dir;
    std::vector<int> values;
    for (int f = 0; f < 3; ++f)
        values.insert(values.end(), 16, 10 + f);
    // The file declares three frames of 16 samples each, filled with 10, 11 and 12.
    CStringA source(MakeDicom(dir, "mf", GreyLines(4, 4, 16, 12, 0, "MONOCHROME2", 3), Words(values)).c_str());
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFile(source));
    // Once its third frame is gone, the series can no longer supply all the frames that file 0
    // declares, and each way of writing below has to refuse.
    ASSERT_TRUE(series.RemoveFrame(series.GetFrame(2)));
    std::filesystem::create_directories(dir.File("out"));

    const std::string fresh = dir.File("out/fresh.dcm");
    EXPECT_FALSE(series.WriteFile(0, fresh.c_str()));
    const std::string kept = dir.File("out/kept.dcm");
    // Three bytes that are not a DICOM file stand in the target's place; finding them unchanged
    // shows that a refused write does not truncate or replace what was there.
    WriteBytes(kept, {'o', 'l', 'd'});
    EXPECT_FALSE(series.WriteFile(0, kept.c_str()));
    EXPECT_EQ(ReadBytes(kept), (std::vector<unsigned char>{'o', 'l', 'd'}));
    // A copy that cannot be completed comes back as null, not as a file with a frame short.
    EXPECT_EQ(series.CreateTempFile(0ul, false), nullptr);
    CStringA folder((dir.File("out") + "/").c_str());
    EXPECT_FALSE(series.WriteTempFile(folder, 0, false));
    EXPECT_FALSE(series.CopySeriesToFolder(folder, "1.2.840.10008.1.2.1"));
    // Nothing under a final name, and no temporary file left behind.
    EXPECT_EQ(FolderNames(dir.File("out")), std::vector<std::string>{"kept.dcm"});
}

TEST(CDicomSeriesWrite, FailedWriteIntoAMissingFolderReportsFalse)
{
    TempDir dir;
    CDicomSeries series;
    CStringA path(Slice(dir, "ct", 1).c_str());
    ASSERT_TRUE(series.OpenFile(path));
    // The target folder does not exist and is not created for the caller; the write simply reports
    // false.
    EXPECT_FALSE(series.WriteFile(0, dir.File("missing/out.dcm").c_str()));
    // The series has a single file, so index 5 is out of range. A null file and, further down, the
    // index -1 are refused in the same way, without a crash.
    EXPECT_FALSE(series.WriteFile(5));
    EXPECT_FALSE(series.WriteFile(nullptr, dir.File("x.dcm").c_str(), 0));
    CStringA missing(dir.File("missing/").c_str());
    EXPECT_FALSE(series.WriteTempFile(missing, 0, false));
    EXPECT_FALSE(series.WriteTempFile(missing, -1, false));
    EXPECT_FALSE(series.CopySeriesToFolder(missing, "1.2.840.10008.1.2.1"));
}

TEST(CDicomSeriesWrite, WholeSeriesAsOneMultiFrameFileWithItsOwnUID)
{
    TempDir dir;
    for (int instance : {1, 2, 3})
        Slice(dir, "ct", instance);
    CDicomSeries series;
    OpenFolder(series, dir, "ct");
    CStringA target(dir.File("all.dcm").c_str());
    // Given only a path, the series writes all its frames into one file.
    ASSERT_TRUE(series.WriteFile(target));
    CDicomFile back;
    ASSERT_TRUE(back.ReadFile(target, true));
    ASSERT_EQ(back.m_nFrameCount, 3u);
    // Frame k of the new file has to hold the samples of series frame k, so the order is checked
    // together with the content.
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(Samples(back.GetImage(k)), Samples(series.GetImage(k)));
    // The combined file is a new object, so its identifier must differ from those of all three
    // files it was made from; a shared one would make two different objects look the same.
    const std::string uid(back.GetSOPInstanceUID());
    for (unsigned long i = 0; i < 3; ++i)
        EXPECT_NE(uid, std::string(series.GetDicomFile(i)->GetSOPInstanceUID()));
    EXPECT_FALSE(DumpText(dir, std::string(target)).empty());
}

TEST(CDicomSeriesWrite, NumberedTemporaryCopies)
{
    TempDir dir;
    for (int instance : {1, 2})
        Slice(dir, "ct", instance);
    CDicomSeries series;
    OpenFolder(series, dir, "ct");
    std::filesystem::create_directories(dir.File("zip"));
    CStringA folder((dir.File("zip") + "/").c_str());
    // The copy's name is the index plus one, padded to four digits: index 0 gives File0001.dcm and
    // index 1 File0002.dcm.
    ASSERT_TRUE(series.WriteTempFile(folder, 0, false));
    ASSERT_TRUE(series.WriteTempFile(folder, 1, true));
    // A second write replaces the first.
    ASSERT_TRUE(series.WriteCompressedTempFile(folder, 0, 1));
    // There are still two names after three writes, because the compressed copy took over
    // File0001.dcm. Its syntax, checked next, proves that the later write is the one that stayed.
    EXPECT_EQ(FolderNames(dir.File("zip")), (std::vector<std::string>{"File0001.dcm", "File0002.dcm"}));
    EXPECT_EQ(SyntaxOf(dir.File("zip/File0001.dcm")), "1.2.840.10008.1.2.4.70");
    EXPECT_EQ(FileSamples(dir.File("zip/File0002.dcm")), Samples(series.GetImage(1)));
    EXPECT_FALSE(DumpText(dir, dir.File("zip/File0002.dcm")).empty());
}

TEST(CDicomSeriesWrite, CompressedCopiesByCodec)
{
    TempDir dir;
    const std::string slice = Slice(dir, "ct", 1);
    CDicomSeries series;
    CStringA path(slice.c_str());
    ASSERT_TRUE(series.OpenFile(path));
    // Codec 0 stands for lossless JPEG 2000 and 1 for lossless JPEG. 2 gives uncompressed explicit
    // VR, and so does the unknown 7, which is not refused.
    const struct
    {
        int codec;
        const char* syntax;
    } cases[] = {{0, "1.2.840.10008.1.2.4.90"},
                 {1, "1.2.840.10008.1.2.4.70"},
                 {2, "1.2.840.10008.1.2.1"},
                 {7, "1.2.840.10008.1.2.1"}};
    for (const auto& c : cases)
    {
        // The copy belongs to the caller, so it is put into a unique_ptr at once and is freed even
        // if an ASSERT leaves the test early.
        std::unique_ptr<CDicomFile> copy(series.CreateCompressedTempFile(0ul, c.codec, false));
        ASSERT_NE(copy, nullptr) << c.codec;
        EXPECT_EQ(Syntax(*copy), c.syntax) << c.codec;
        const std::string out = dir.File("codec" + std::to_string(c.codec) + ".dcm");
        // CDicomFile reports a successful write with 1.
        ASSERT_EQ(copy->WriteFile(out.c_str()), 1);
        EXPECT_FALSE(DumpText(dir, out).empty()) << c.codec;
        // Each syntax in the table is lossless, so the samples must match exactly whichever codec
        // was used.
        EXPECT_EQ(FileSamples(out), FileSamples(slice)) << c.codec;
    }
    // The series' own file is not touched by its copies.
    EXPECT_EQ(Syntax(*series.GetDicomFile(0)), "1.2.840.10008.1.2.1");

    // A JPEG 2000 file keeps JPEG 2000 whatever the codec.
    CDicomSeries j2k;
    // This file was written by the first round of the loop above, so the part below depends on
    // codec 0 being among the cases.
    CStringA j2kPath(dir.File("codec0.dcm").c_str());
    ASSERT_TRUE(j2k.OpenFile(j2kPath));
    // Codec 1 would give lossless JPEG for an uncompressed source; here the source is already JPEG
    // 2000 and that decides.
    std::unique_ptr<CDicomFile> copy(j2k.CreateCompressedTempFile(0ul, 1, false));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Syntax(*copy), "1.2.840.10008.1.2.4.90");
}

TEST(CDicomSeriesWrite, FolderCopyNamesAndSyntaxLeaveTheSeriesFilesAlone)
{
    TempDir dir;
    // The number is padded to the width of the file count: 9 files need one digit, 10 need two.
    // Without the padding File10.dcm would sort before File9.dcm, and the first and last names
    // would not be the first and last files.
    const struct
    {
        int files;
        const char* first;
        const char* last;
    } cases[] = {{9, "File1.dcm", "File9.dcm"}, {10, "File01.dcm", "File10.dcm"}};
    for (const auto& c : cases)
    {
        // Files made in memory have no name of their own.
        std::vector<CDicomFile*> files;
        for (int i = 0; i < c.files; ++i)
        {
            // Each picture is 4 x 4 with one byte per pixel, filled with its own index.
            std::vector<unsigned char> pixels(16, static_cast<unsigned char>(i));
            files.push_back(
                new CDicomFile("", "1.2.840.10008.1.2.1", nullptr, nullptr, nullptr, 4, 4, 1, pixels.data()));
        }
        CDicomSeries series;
        ASSERT_TRUE(series.CreateFromFiles(files));
        const std::string folder = dir.File("copy" + std::to_string(c.files));
        std::filesystem::create_directories(folder);
        // The files in memory are uncompressed, so the copies have to be converted on the way out.
        ASSERT_TRUE(series.CopySeriesToFolder(folder.c_str(), "1.2.840.10008.1.2.4.70"));
        const auto names = FolderNames(folder);
        ASSERT_EQ(names.size(), static_cast<size_t>(c.files));
        EXPECT_EQ(names.front(), c.first);
        EXPECT_EQ(names.back(), c.last);
        EXPECT_EQ(SyntaxOf(folder + "/" + c.last), "1.2.840.10008.1.2.4.70");
        EXPECT_FALSE(DumpText(dir, folder + "/" + c.last).empty());
        // The conversion must happen on copies: the series' own first file is still explicit VR
        // afterwards.
        EXPECT_EQ(Syntax(*series.GetDicomFile(0)), "1.2.840.10008.1.2.1");
    }
}

TEST(CDicomSeriesWrite, SeriesFromImagesWritesThePixelsItsFramesHold)
{
    TempDir dir;
    std::vector<MCImage*> images;
    for (int k = 0; k < 2; ++k)
    {
        MCImage* image = MCImage::CreateEmptyImage(4, 3, 8, 0);
        // The fill uses the line width and not the 4 pixels, as a line may take more bytes than it
        // has pixels. The two images get 20 and 40.
        std::memset(image->GetImageBits(), 20 * (k + 1), image->GetLineWidth() * 3);
        images.push_back(image);
    }
    CDicomSeries series;
    CStringA path(dir.File("made.dcm").c_str());
    ASSERT_TRUE(series.CreateFromImages(images, path));
    // A frame's new image (as an image operation leaves it) is what the file gets.
    MCImage* edited = MCImage::CreateEmptyImage(4, 3, 8, 0);
    // 99 differs from both starting values, so it can only come from the replaced image.
    std::memset(edited->GetImageBits(), 99, edited->GetLineWidth() * 3);
    // The new image is set first and then entered in the undo buffer.
    ASSERT_TRUE(series.GetFrame(1)->SetNewImage(edited));
    series.GetFrame(1)->AddToUndoBuffer(edited, nullptr);
    const std::string out = dir.File("out.dcm");
    ASSERT_TRUE(series.WriteFile(0, out.c_str()));
    EXPECT_TRUE(Contains(DumpText(dir, out), "(7fe0,0010)"));
    CDicomFile back;
    ASSERT_TRUE(back.ReadFile(CStringA(out.c_str()), true));
    // The image is checked for null before its bits are read, since a file with too few frames
    // would have no second image.
    ASSERT_NE(back.GetImage(1), nullptr);
    EXPECT_EQ(back.GetImage(0)->GetImageBits()[0], 20);
    // Frame 1 must give 99 and not the 40 it was created with, while frame 0, which was not
    // touched, keeps its 20.
    EXPECT_EQ(back.GetImage(1)->GetImageBits()[0], 99);
}

namespace
{

// As a vector the four edges compare in one step, and gtest can print them when they differ.
std::vector<int> Corners(const CRect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

} // namespace

TEST(CDicomSeriesWrite, SettingsAndFileAccessors)
{
    CDicomSeries fresh;
    EXPECT_FALSE(fresh.GetCropEnabled());
    // A series without a crop reports -1 on all four edges, which no real rectangle inside an
    // image would have.
    EXPECT_EQ(Corners(fresh.GetCropRectangle()), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(Corners(fresh.GetPreviousCropRectangle()), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_TRUE(fresh.GetExportFolder().IsEmpty());
    EXPECT_TRUE(fresh.GetVideoFile().IsEmpty());
    EXPECT_EQ(fresh.GetActiveSeries(), nullptr);
    // Asking an empty series for its first file's name gives an empty string instead of failing.
    EXPECT_TRUE(fresh.GetDicomFileName(0).IsEmpty());

    TempDir dir;
    const std::string slice = Slice(dir, "ct", 1);
    CDicomSeries series;
    CStringA path(slice.c_str());
    ASSERT_TRUE(series.OpenFile(path));
    EXPECT_EQ(std::string(series.GetDicomFileName(0)), slice);
    // The single slice supplies only frame 0, so the next index yields null.
    EXPECT_EQ(series.GetDicomFileFromFrame(1), nullptr);
    series.SetCropRectangle(CRect(1, 2, 3, 4));
    series.SetExportFolder("/tmp/x/");
    EXPECT_EQ(Corners(series.GetCropRectangle()), (std::vector<int>{1, 2, 3, 4}));
    // The folder comes back exactly as it was set, with its closing slash.
    EXPECT_EQ(std::string(series.GetExportFolder()), "/tmp/x/");
}
