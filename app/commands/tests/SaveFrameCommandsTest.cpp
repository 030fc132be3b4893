// Saving the active frame, judged by ImageMagick, libtiff's tools and DCMTK.

#include "CommandsFixture.h"

#include "commands/SaveFrameCommands.h"
#include "commands/SeriesExport.h"
#include "dialogs/Tiff16.h"
#include "PlatformImageQt.h"
#include "ui/common/NSSelectAnnotations.h"

#include <zip.h>

#include <cstring>
#include <filesystem>

using namespace commands_test;

namespace
{
// Runs an outside tool and returns what it printed. The exit code is checked with EXPECT, so a
// failing tool marks the test failed but its output still reaches the caller's own checks. The
// failure text names the program and its last argument, in most calls here the file it was given.
std::string ToolOutput(const std::vector<std::string>& args)
{
    const testsupport::ToolResult result = testsupport::RunTool(args);
    EXPECT_EQ(result.exitCode, 0) << args.front() << " " << args.back();
    return result.output;
}

// The 32-bit value of a directory entry of our 16-bit TIFF, or nullopt when it is absent.
std::optional<int32_t> TiffEntry(const std::vector<unsigned char>& bytes, uint16_t tag)
{
    // Below ten bytes there is no room for the 8-byte TIFF header and the 2-byte entry count read
    // next.
    if (bytes.size() < 10)
        return std::nullopt;
    // The directory is taken to follow the header directly at byte 8, low byte first; the offset
    // stored in the header isn't followed. This reader therefore fits only files laid out that
    // way, not TIFF in general.
    const uint16_t count = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    // Entries are 12 bytes each. The second condition stops at an entry that would run past the
    // end: entry 0 needs 22 bytes in the file, entry 1 needs 34.
    for (uint16_t i = 0; i < count && 10u + 12u * (i + 1) <= bytes.size(); ++i)
    {
        const unsigned char* e = bytes.data() + 10 + 12 * i;
        if ((e[0] | e[1] << 8) == tag)
        {
            int32_t value;
            // The value sits in the last four bytes of the entry. memcpy avoids an unaligned read;
            // the bytes are taken in the machine's own order, so a little-endian machine is
            // assumed. Type and count aren't looked at here, the tiffdump test below covers them.
            std::memcpy(&value, e + 8, 4);
            return value;
        }
    }
    return std::nullopt;
}

// Gray values of row 0 as ImageMagick reads them.
std::vector<int> FirstRow(const std::string& path, int columns)
{
    // The txt: format prints one line for each pixel, such as "4,0: (150,...", with values scaled
    // to 16 bits by the depth option.
    const std::string text = ToolOutput({LUMORA_TOOL_CONVERT, path, "-depth", "16", "txt:-"});
    // A column that no line describes stays at -1, which no 16-bit gray value can equal, so a
    // missing pixel shows up as a mismatch.
    std::vector<int> values(static_cast<size_t>(columns), -1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        int x = 0, y = 0, v = 0;
        // ImageMagick's heading line starts with '#', so sscanf matches nothing there and the line
        // is skipped, as are rows below the first and columns past the wanted count.
        if (std::sscanf(line.c_str(), "%d,%d: (%d", &x, &y, &v) == 3 && y == 0 && x < columns)
            values[static_cast<size_t>(x)] = v;
    }
    return values;
}
} // namespace

// Saves one frame under five names and lets ImageMagick tell which format really came out. The
// extension alone picks the encoder, whatever its letter case, and an unknown one leaves no file
// behind.
TEST_F(CommandsTest, SaveAsImageEncodesByExtension)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "frame", 2)), nullptr);
    // Every layer off: the saved image is the frame as shown.
    for (bool& layer : g_arSelectAnnotations)
        layer = false;
    const struct
    {
        const char* name;
        const char* format; // "" when nothing is written
    } cases[] = {{"a.JPEG", "JPEG"}, {"b.tiff", "TIFF"}, {"c.png", "PNG"}, {"d.Bmp", "BMP3"}, {"e.xyz", ""}};
    for (const auto& c : cases)
    {
        // Answers are queued before the command runs, in the order it asks: first the window with
        // the annotation layers, then the save panel.
        m_script.AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
        m_script.AnswerPanel({m_dir.File(c.name)});
        // The command counts as performed even for the unknown extension; only the absence of the
        // file tells that case apart.
        ASSERT_TRUE(Perform("onMenuImageSaveAsImage:"));
        ASSERT_FALSE(m_script.Panels().empty());
        // The panel must suggest the name the series was made with, without an extension.
        EXPECT_EQ(m_script.Panels().back().nameField, "frame");
        if (*c.format == '\0')
        {
            EXPECT_FALSE(std::filesystem::exists(m_dir.File(c.name))) << c.name;
            continue;
        }
        EXPECT_EQ(ToolOutput({LUMORA_TOOL_IDENTIFY, "-format", "%m %w %h", m_dir.File(c.name)}),
                  std::string(c.format) + " 16 16")
            << c.name;
    }
    // The PNG holds the frame's display image.
    const QImage saved(QString::fromStdString(m_dir.File("c.png")));
    // PNG is lossless, so the pixels can be compared exactly. Both images are converted to one
    // format first, since QImage also compares the format and the two may be stored differently.
    const QImage model = ToQImage(*series()->GetFrame(0)->GetUIImage());
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), model.convertToFormat(QImage::Format_RGB32));
    // The layer flags are global and outlive this test, so they are switched on again before going
    // on.
    for (bool& layer : g_arSelectAnnotations)
        layer = true;
    // Cancel at the layer choice writes nothing and asks no more.
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    ASSERT_TRUE(Perform("onMenuImageSaveAsImage:"));
    // An empty script shows that the layer window did open and took the cancel.
    EXPECT_EQ(m_script.Remaining(), 0u);
}

// Reads the private entries of the saved file: 65000 and 65001 hold slope and intercept, 65002 and
// 65003 window center and width. The rescale pair must be missing when the source has no rescale,
// so that a reader can tell "none" from a stored value.
TEST_F(CommandsTest, SaveAsTiff16KeepsRescaleAndWindow)
{
    // The entries hold whole numbers. An intercept of -1024.5 is expected as -1024, cut toward
    // zero; rounding down would give -1025.
    const struct
    {
        const char* lines;
        std::optional<int32_t> slope, intercept;
    } cases[] = {
        {"(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n", 1, -1024},
        {"(0028,1052) DS [-1024.5]\n(0028,1053) DS [2]\n", 2, -1024},
        {"", std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // A fresh name for each case (ct0, ct1, ct2) keeps an earlier case's file from being read
        // by mistake.
        const std::string name = "ct" + std::to_string(n++);
        ASSERT_NE(Open(MakeFrames(m_dir, name, 1, std::string("(0008,0060) CS [CT]\n") + c.lines)), nullptr);
        m_script.AnswerPanel({m_dir.File(name + ".tif")});
        ASSERT_TRUE(Perform("onMenuImageSaveAsTIFF16:"));
        const std::string info = ToolOutput({LUMORA_TOOL_TIFFINFO, m_dir.File(name + ".tif")});
        EXPECT_NE(info.find("Image Width: 16 Image Length: 16"), std::string::npos) << info;
        EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
        // tiffinfo mentions a private tag by its number, so the text 65000 must appear exactly
        // when a slope is expected.
        EXPECT_EQ(info.find("65000") != std::string::npos, c.slope.has_value()) << info;
        const std::vector<unsigned char> bytes = ReadBytes(m_dir.File(name + ".tif"));
        EXPECT_EQ(TiffEntry(bytes, 65000), c.slope) << name;
        EXPECT_EQ(TiffEntry(bytes, 65001), c.intercept) << name;
        // None of the cases' extra lines sets a window, so the same center and width are expected
        // in all three, with or without a rescale.
        EXPECT_EQ(TiffEntry(bytes, 65002), std::optional<int32_t>(400)) << name;
        EXPECT_EQ(TiffEntry(bytes, 65003), std::optional<int32_t>(800)) << name;
        // Unsigned values are written as stored.
        const std::vector<int> row = FirstRow(m_dir.File(name + ".tif"), 8);
        EXPECT_EQ(row[0], SampleValue(0, 0, 0));
        EXPECT_EQ(row[4], SampleValue(4, 0, 0));
    }
}

// Both 16-bit TIFF roads write the stored values: signed ones as two's complement marked by
// SampleFormat (ImageMagick reads them 32768 higher), unsigned ones as they are; only padding
// pixels take the image's minimum. Nothing is shifted, so the rescale still applies.
TEST_F(CommandsTest, Tiff16KeepsStoredValuesOnEveryRoad)
{
    // The offset is added to the samples and pixelRep 1 marks them signed. In the padded case
    // column 4 of row 0 stores 150 - 2000 = -1850, which is the declared padding value.
    const struct
    {
        const char* name;
        int pixelRep;
        int offset;
        const char* extra;
    } cases[] = {{"signed", 1, -2000, ""}, {"padded", 1, -2000, "(0028,0120) SS -1850\n"}, {"unsigned", 0, 0, ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Open(MakeFrames(m_dir, c.name, 1,
                                  std::string("(0008,0060) CS [CT]\n(0028,1052) DS [-1024]\n"
                                              "(0028,1053) DS [1]\n") +
                                      c.extra,
                                  c.pixelRep, c.offset)),
                  nullptr);
        const std::string saved = m_dir.File(std::string(c.name) + ".tif");
        m_script.AnswerPanel({saved});
        ASSERT_TRUE(Perform("onMenuImageSaveAsTIFF16:"));
        // The export gets a new folder of its own, so whatever the directory listing finds there
        // was written by it.
        const std::string folder = m_dir.File(std::string(c.name) + "-export");
        std::filesystem::create_directories(folder);
        SeriesExport::exportSeriesFramesToTIFF16File(doc().getSeries().get(), folder);
        std::vector<std::string> outputs = {saved};
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            outputs.push_back(entry.path().string());
        // One saved file plus exactly one exported file, since the series has a single frame.
        ASSERT_EQ(outputs.size(), 2u);
        for (const std::string& tif : outputs)
        {
            SCOPED_TRACE(tif);
            const std::string info = ToolOutput({LUMORA_TOOL_TIFFINFO, tif});
            // tiffinfo prints this line from the SampleFormat tag, so the sign is judged from the
            // file and not from our own reader.
            const bool bSigned = info.find("Sample Format: signed integer") != std::string::npos;
            EXPECT_EQ(bSigned, c.pixelRep == 1) << info;
            const std::vector<int> row = FirstRow(tif, 8);
            for (int x = 0; x < 8; ++x)
            {
                // Column 0 of the signed case stores 50 - 2000 = -1950. ImageMagick reports 30818
                // for it, and taking off 32768 gives -1950 again. Unsigned files are compared
                // without that step.
                int stored = SampleValue(x, 0, 0) + c.offset;
                if (*c.extra != '\0' && stored == -1850)
                    stored = -1950; // the padding takes the minimum
                EXPECT_EQ(row[static_cast<size_t>(x)] - (bSigned ? 32768 : 0), stored) << x;
            }
        }
        // Our own reader of the format gives the signed samples back as signed.
        int center = 0, width = 0, slope = 0, intercept = 0;
        // The loader hands over a new image, owned here by the unique_ptr, and fills the four
        // numbers through its reference parameters.
        const std::unique_ptr<MCImage> back(LoadTiff16(CStringA(saved.c_str()), center, width, slope, intercept));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->IsSigned(), c.pixelRep == 1);
        // The smallest sample is 50, so the signed cases start at 50 - 2000 = -1950. Padding
        // doesn't lower that, because it is replaced by this same minimum.
        EXPECT_EQ(back->GetMinValue(), c.pixelRep == 1 ? -1950 : 50);
    }
}

// The private values are 32-bit signed entries: tiffdump shows them as written, and the
// reader gives them back.
TEST_F(CommandsTest, SaveAsTiff16WritesItsValuesAsSignedLongs)
{
    // Rows are the outer loop because DICOM pixel data runs row by row from the top left.
    std::vector<int> values;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            values.push_back(SampleValue(x, y, 0));
    // The width of 70000 is chosen to overflow a 16-bit entry, whose limit is 65535, and the
    // negative center and intercept would come back wrong from an unsigned one.
    ASSERT_NE(Open(MakeDicom(m_dir, "wide",
                             GreyLines(16, 16, 16, 16, 0) + "(0008,0060) CS [CT]\n(0028,1050) DS [-600]\n"
                                                            "(0028,1051) DS [70000]\n(0028,1052) DS [-1024]\n"
                                                            "(0028,1053) DS [1]\n",
                             Words(values))),
              nullptr);
    m_script.AnswerPanel({m_dir.File("wide.tif")});
    ASSERT_TRUE(Perform("onMenuImageSaveAsTIFF16:"));
    const std::string dump = ToolOutput({LUMORA_TOOL_TIFFDUMP, m_dir.File("wide.tif")});
    // tiffdump prints tag, type, count and value. Checking the type as well as the number matters,
    // since the same four bytes under an unsigned type would mean another value for -1024 and
    // -600.
    EXPECT_NE(dump.find("65000 (0xfde8) SLONG (9) 1<1>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("65001 (0xfde9) SLONG (9) 1<-1024>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("65002 (0xfdea) SLONG (9) 1<-600>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("65003 (0xfdeb) SLONG (9) 1<70000>"), std::string::npos) << dump;
    int center = 0, width = 0, slope = 0, intercept = 0;
    const std::unique_ptr<MCImage> back(
        LoadTiff16(CStringA(m_dir.File("wide.tif").c_str()), center, width, slope, intercept));
    ASSERT_NE(back, nullptr);
    // The reader must return the same four numbers, which ties the writing and the reading side to
    // one layout.
    EXPECT_EQ(center, -600);
    EXPECT_EQ(width, 70000);
    EXPECT_EQ(slope, 1);
    EXPECT_EQ(intercept, -1024);
}

// Save as 16-bit TIFF and the 16-bit TIFF export store the same samples: unsigned padding
// pixels (65535 here) take the minimum on both roads.
TEST_F(CommandsTest, SaveAndExportToTiff16TreatPaddingAlike)
{
    // Values 64935 to 65535; the 65535 pixels are padding.
    ASSERT_NE(Open(MakeFrames(m_dir, "padded", 1, "(0028,0120) US 65535\n", 0, 65535 - 650)), nullptr);
    m_script.AnswerPanel({m_dir.File("saved.tif")});
    ASSERT_TRUE(Perform("onMenuImageSaveAsTIFF16:"));
    std::filesystem::create_directories(m_dir.File("export"));
    SeriesExport::exportSeriesFramesToTIFF16File(doc().getSeries().get(), m_dir.File("export"));
    // Turns a TIFF into bare samples, low byte first and without a header, so that the comparison
    // covers pixels only and not tags or file layout.
    const auto samples = [&](const std::string& tif)
    {
        const std::string raw = tif + ".raw";
        EXPECT_EQ(RunTool({LUMORA_TOOL_CONVERT, tif, "-endian", "LSB", "-depth", "16", "gray:" + raw}), 0);
        return ReadBytes(raw);
    };
    const std::vector<unsigned char> saved = samples(m_dir.File("saved.tif"));
    // The export names its file by a frame number counted from 1 and the series name.
    const std::vector<unsigned char> exported = samples(m_dir.File("export/0001-padded.tif"));
    // 512 bytes. This is an ASSERT because the index arithmetic below relies on a full frame being
    // there.
    ASSERT_EQ(saved.size(), 16u * 16 * 2);
    EXPECT_EQ(saved, exported);
    // Joins the two bytes of a sample: pixel (12, 12) is number 204, so it is read from bytes 408
    // and 409.
    const auto at = [&](int x, int y) { return saved[(y * 16 + x) * 2] | (saved[(y * 16 + x) * 2 + 1] << 8); };
    // 64935, the lowest stored value, where the source held 65535.
    EXPECT_EQ(at(12, 12), 65535 - 650 + 50); // was padding: the lowest value
    EXPECT_EQ(at(0, 0), 65535 - 650 + 50);
    // 65035, an ordinary sample, which must come through untouched.
    EXPECT_EQ(at(4, 0), 65535 - 650 + 150);
}

// 16-bit TIFF is not offered for an 8-bit frame, and forcing the action must not produce a file
// either.
TEST_F(CommandsTest, SaveAsTiff16OfAnEightBitFrameWritesNothing)
{
    std::vector<unsigned char> bytes(16 * 16, 7);
    ASSERT_NE(Open(MakeDicom(m_dir, "eight", GreyLines(16, 16, 8, 8, 0), bytes)), nullptr);
    EXPECT_FALSE(Enabled(5310));
    m_script.AnswerPanel({m_dir.File("eight.tif")});
    // The action goes straight to the delegate and its result is left unchecked, because only the
    // missing file matters. The new QAction has the delegate as its parent and is deleted with it.
    m_delegate->performAction("onMenuImageSaveAsTIFF16:", new QAction(m_delegate.get()));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("eight.tif")));
}

// Zips the fifth of ten frames and checks the archive with libzip, the unpacked object with a
// DICOM dump and its pixels with our own reader.
TEST_F(CommandsTest, SaveAsZipHoldsTheActiveFrameAsOneFile)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "ten", 10)), nullptr);
    // Four steps forward from the first frame reach index 4, which is instance number 5 when
    // counted from 1.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Perform("onMenuImageViewNextImage:"));
    m_script.AnswerPanel({m_dir.File("frame.zip")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuImageSaveAsZipFile:"));
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The zip file created successfully");

    int error = 0;
    zip_t* archive = zip_open(m_dir.File("frame.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
    EXPECT_STREQ(zip_get_name(archive, 0, 0), "ten.dcm");
    // zip_stat gives the uncompressed size, so the buffer is exactly as large as the entry and a
    // short read fails the check below.
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, 0, 0, &stat), 0);
    std::vector<unsigned char> content(stat.size);
    zip_file_t* entry = zip_fopen_index(archive, 0, 0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(zip_fread(entry, content.data(), content.size()), static_cast<zip_int64_t>(content.size()));
    zip_fclose(entry);
    zip_close(archive);
    WriteBytes(m_dir.File("unpacked.dcm"), content);

    const std::string dump = DumpText(m_dir, m_dir.File("unpacked.dcm"));
    // The object must describe itself as a single frame (0028,0008), carry the frame's own
    // instance number (0020,0013) and not use the SOP Instance UID named here, as two different
    // objects may not share one.
    EXPECT_NE(dump.find("(0028,0008) IS [1]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0020,0013) IS [5]"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("(0008,0018) UI [1.2.3.4.5.6.7]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(7fe0,0010) OW"), std::string::npos) << dump;
    // 16 x 16 pixels of 2 bytes make 512, the length of one frame and not of all ten.
    EXPECT_NE(dump.find("# 512,"), std::string::npos) << dump;
    // Its pixels are frame 4's.
    CDicomFile unpacked(CStringA(m_dir.File("unpacked.dcm").c_str()));
    MCImage* image = unpacked.GetImage(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(image->GetImageBits())[0], SampleValue(0, 0, 4));
}

// The parent folder doesn't exist, so the archive can't be created. The command still counts as
// performed and reports the failure in a single alert.
TEST_F(CommandsTest, SaveAsZipToAnUnwritablePlaceSaysSo)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "two", 2)), nullptr);
    m_script.AnswerPanel({m_dir.File("missing/folder/frame.zip")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuImageSaveAsZipFile:"));
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The zip file could not be created");
}
