// The batch tools of the File menu, driven as a person drives them: the folder chosen in the
// panel, the run button pressed, the overwrite questions and the summary answered. What they
// write is judged by DCMTK and FFmpeg: dcmdump lists the elements the header texts must list,
// dcm2pnm renders the frames the images must show, ffprobe reads the movies.

#include "core/tests/TestSupport.h"
#include "commands/tests/CommandsFixture.h"

#include "commands/CommandProgress.h"
#include "dialogs/BatchSupport.h"
#include "dialogs/BatchWindow.h"
#include "dialogs/NSBatchConvertDICOMToImage.h"
#include "dialogs/NSBatchConvertDICOMToVideo.h"
#include "dialogs/NSBatchExportDICOMHeaders.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>

#include <fstream>
#include <sstream>
#include <set>

using namespace commands_test;
namespace fs = std::filesystem;

namespace
{
// The tags of the top-level elements dcmdump lists, as "(GGGG,EEEE)", meta group left out.
std::set<std::string> DumpedTags(const TempDir& dir, const std::string& path)
{
    std::set<std::string> tags;
    const std::string dump = DumpText(dir, path);
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line))
    {
        // An element line starts like "(0008,0060)", with the comma at index 5 and the closing
        // bracket at index 10. dcmdump indents the elements inside sequences, so those lines fail
        // the test on the first character, as do its comment lines.
        if (line.size() < 11 || line[0] != '(' || line[5] != ',' || line[10] != ')')
            continue;
        std::string tag = line.substr(0, 11);
        // dcmdump prints the hex digits in lower case, while the tags are looked up in the header
        // texts in upper case.
        for (char& c : tag)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (tag.rfind("(0002,", 0) != 0)
            tags.insert(tag);
    }
    return tags;
}

// Gray values of a binary PGM (P5) as RGB triples.
std::vector<unsigned char> ReadPGM(const std::string& path, int& width, int& height)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Exactly one white space character separates the PGM header from the pixels. Skipping white
    // space in general could swallow first pixels whose values happen to be 10 or 32.
    in.get();
    // Another format gives an empty vector, which cannot equal the pixels of a converted image, so
    // the comparison in the test fails instead of passing by accident.
    if (!in || magic != "P5" || maxValue != 255)
        return {};
    std::vector<unsigned char> raw(static_cast<size_t>(width) * height);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    std::vector<unsigned char> rgb;
    // Each grey value is written three times so that the result can be compared directly with what
    // RGBOf returns.
    for (unsigned char v : raw)
        rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

std::vector<unsigned char> RGBOf(const QImage& image)
{
    std::vector<unsigned char> rgb;
    const QImage converted = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < converted.height(); ++y)
    {
        // QImage pads its scan lines to a multiple of four bytes: a row of 3 pixels has 9 bytes of
        // colour but takes 12. Copying width * 3 bytes row by row keeps the padding out of the
        // comparison.
        const uchar* row = converted.constScanLine(y);
        rgb.insert(rgb.end(), row, row + converted.width() * 3);
    }
    return rgb;
}

// Adds to the shared fixture a folder of known files and a scripted run of one batch window. Each
// test sets up its folder, calls RunTool and then judges the files on disk, the recorded alerts
// and m_processed. The alerts pile up over several runs within one test, so later checks count
// from the earlier ones.
class BatchTools : public CommandsTest
{
protected:
    // A folder with scan.dcm (one frame), 1.2.3.4 (three frames), notes.txt, a DICOMDIR, a
    // damaged file whose pixel data stops early, and sub/inner.dcm.
    std::string MakeFolder()
    {
        const std::string folder = m_dir.File("in");
        fs::create_directories(folder + "/sub");
        // Moves a made file into the folder under its final name and removes the .txt and .raw
        // files of the same stem beside it, so they do not stay behind in the temporary directory.
        const auto place = [&](const std::string& made, const std::string& name)
        {
            fs::rename(made, folder + "/" + name);
            fs::remove(fs::path(made).replace_extension(".txt"));
            fs::remove(fs::path(made).replace_extension(".raw"));
        };
        place(MakeFrames(m_dir, "scan", 1, "(0008,0060) CS [CT]\n(0008,1030) LO [CHEST PA]\n"), "scan.dcm");
        place(MakeFrames(m_dir, "multi", 3), "1.2.3.4");
        place(MakeFrames(m_dir, "inner", 1), "sub/inner.dcm");
        // Cut off before it is moved, so that the file reaches the folder already damaged. The
        // tests that keep it expect it to be missing from the counts and from the list of
        // processed files.
        const std::string damaged = MakeFrames(m_dir, "damaged", 4);
        fs::resize_file(damaged, fs::file_size(damaged) - 1500);
        place(damaged, "damaged.dcm");
        std::ofstream(folder + "/notes.txt") << "not DICOM";
        // This DICOMDIR is a copy of a readable image, not a real directory file. A tool that
        // opened it would succeed, and the counts and output names in the tests would show one
        // file too many.
        fs::copy_file(folder + "/scan.dcm", folder + "/DICOMDIR");
        return folder;
    }

    // Runs the tool's window from its menu action: Browse picks the folder, the box states are
    // set, the run button is pressed runs times, then the window is closed; alerts answer the
    // questions and summaries in order.
    template <class Window> void RunTool(const std::string& action, const std::string& folder,
                                         std::function<void(Window&)> setUp, const std::vector<int>& alerts = {1000},
                                         int runs = 1)
    {
        // The answers for the window, the panel and the alerts are queued before Perform, since
        // the window is worked while the action runs. The lambda refers to the parameters of this
        // function, which are still alive then because Perform is called from here.
        m_script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                auto* window = dynamic_cast<Window*>(&controller);
                ASSERT_NE(window, nullptr);
                // Run has to stay disabled until Browse has supplied a folder; the same button is
                // checked again after the click.
                EXPECT_FALSE(window->buttonRun->isEnabled());
                window->buttonBrowse->click();
                EXPECT_EQ(window->textFieldFolder->text().toStdString(), folder);
                EXPECT_TRUE(window->buttonRun->isEnabled());
                if (setUp)
                    setUp(*window);
                for (int i = 0; i < runs; ++i)
                    window->buttonRun->click();
                // Read before the window closes, because the tests look at the list of processed
                // files after the window has gone.
                m_processed = window->textViewProcessedFiles->toPlainText().toStdString();
                controller.PressCloseBox();
            });
        m_script.AnswerPanel({folder});
        // One answer for each alert expected, in order. In these tests 1000 answers Yes or
        // dismisses a message, 1002 is No and 1003 is No To All. The default of a single 1000 fits
        // a run that shows its closing message and asks nothing.
        for (int answer : alerts)
            m_script.AnswerAlert(answer);
        ASSERT_TRUE(Perform(action));
    }

    // Without an alert this gives an empty text, so a check on it fails with a readable message;
    // back() on an empty list would be undefined.
    std::string LastInformative() const
    {
        return m_script.Alerts().empty() ? std::string() : m_script.Alerts().back().informative;
    }

    // The processed-files text of the last run; each call of RunTool replaces it.
    std::string m_processed;
};
} // namespace

TEST(BatchSupport, OutputBaseKeepsNumericNames)
{
    const struct
    {
        const char* source;
        const char* base;
    } cases[] = {
        {"/d/scan.dcm", "/d/scan"},       {"/d/IMAGE.DCM.bak", "/d/IMAGE.DCM"}, {"/d/IM_0001", "/d/IM_0001"},
        {"/d/1.2.3.4.5", "/d/1.2.3.4.5"}, {"/d/a.b/c.dcm", "/d/a.b/c"},         {"/d/x.", "/d/x."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchSupport::outputBase(c.source), c.base) << c.source;
    EXPECT_EQ(NSBatchExportDICOMHeaders::headerPath("/d/1.2.3.4.5"), "/d/1.2.3.4.5-header.txt");
    // The frame index counts from 0 and the number in the name from 1, so index 0 of 3 gives
    // _frame0001. A single frame gets no number, and neither does HTML, where five frames still
    // make one page.
    EXPECT_EQ(NSBatchConvertDICOMToImage::outputPath("/d/1.2.3.4", NSBatchConvertDICOMToImage::TypePNG, 0, 3),
              "/d/1.2.3.4_frame0001.png");
    EXPECT_EQ(NSBatchConvertDICOMToImage::outputPath("/d/scan.dcm", NSBatchConvertDICOMToImage::TypeJPEG, 0, 1),
              "/d/scan.jpg");
    EXPECT_EQ(NSBatchConvertDICOMToImage::outputPath("/d/m.dcm", NSBatchConvertDICOMToImage::TypeHTML, 0, 5),
              "/d/m.html");
}

// Upper and lower case make no difference. DICOMDIR is excluded with an extension too, while
// DICOMDIR2 is a different name. The last extension decides, so notes.txt.dcm is still a candidate
// although it contains .txt.
TEST(BatchSupport, ExcludedNamesAreNeverOpened)
{
    for (const char* name : {"dicomdir", "DICOMDIR", "DicomDir.old", ".DS_Store", "a.TXT", "b.jpeg", "c.Tif", "d.jpe",
                             "e.png", "f.bmp", "g.tiff"})
        EXPECT_TRUE(BatchSupport::isExcludedFile(std::string("/d/") + name)) << name;
    for (const char* name : {"scan.dcm", "1.2.3.4", "DICOMDIR2", "notes.txt.dcm"})
        EXPECT_FALSE(BatchSupport::isExcludedFile(std::string("/d/") + name)) << name;
}

TEST_F(BatchTools, HeaderTextsListWhatDcmdumpLists)
{
    const std::string folder = MakeFolder();
    RunTool<NSBatchExportDICOMHeaders>("onMenuFileBatchExportDICOMHeaders:", folder,
                                       [](NSBatchExportDICOMHeaders& w)
                                       {
                                           // With the subfolders off, sub/inner.dcm must not be
                                           // counted. With the prompt off no question can come
                                           // before the closing message, which is the one alert
                                           // this run has an answer for.
                                           w.checkIncludeSubdirectories->setChecked(false);
                                           w.checkOverwritePrompt->setChecked(false);
                                       });
    EXPECT_EQ(m_script.Alerts().back().message, "Batch Export Headers");
    // The damaged file does not read and is left out; the subfolder is not entered.
    EXPECT_EQ(LastInformative().rfind("2 files were exported in 0 min and ", 0), 0u) << LastInformative();
    std::set<std::string> written;
    // The whole set of names is compared, not just the expected two, so that a header text made
    // for the DICOMDIR or for the damaged file would be noticed as well.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().ends_with("-header.txt"))
            written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"scan-header.txt", "1.2.3.4-header.txt"}));
    EXPECT_EQ(m_processed.find("damaged"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder + "/sub/inner-header.txt"));

    for (const char* source : {"scan.dcm", "1.2.3.4"})
    {
        SCOPED_TRACE(source);
        const std::string text = testsupport::ReadText(NSBatchExportDICOMHeaders::headerPath(folder + "/" + source));
        ASSERT_GE(text.size(), 3u);
        // The text must begin with the three bytes of the UTF-8 byte order mark.
        EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
        const std::set<std::string> tags = DumpedTags(m_dir, folder + "/" + source);
        // An empty dump would let the loop below pass without checking a single tag.
        ASSERT_FALSE(tags.empty());
        // The check goes one way: each tag that dcmdump lists must occur in the text, which may
        // hold more than that.
        for (const std::string& tag : tags)
            EXPECT_NE(text.find(tag), std::string::npos) << tag;
    }
    EXPECT_NE(testsupport::ReadText(folder + "/scan-header.txt").find("CHEST PA"), std::string::npos);
    EXPECT_NE(m_processed.find(folder + "/scan.dcm"), std::string::npos);
    EXPECT_EQ(m_processed.find("notes.txt"), std::string::npos);
}

TEST_F(BatchTools, ExistingHeaderTextsFollowTheAnswers)
{
    const std::string folder = MakeFolder();
    fs::remove_all(folder + "/sub");
    fs::remove(folder + "/damaged.dcm");
    // The word "old" marks the existing outputs; a file that still holds exactly this text after
    // the run was not replaced.
    for (const char* name : {"scan-header.txt", "1.2.3.4-header.txt"})
        std::ofstream(folder + "/" + name) << "old";
    // Walk order decides which file is asked about first; "No" keeps that one only, then a
    // second question comes for the other.
    // No, Yes, then the summary.
    RunTool<NSBatchExportDICOMHeaders>("onMenuFileBatchExportDICOMHeaders:", folder, {}, {1002, 1000, 1000});
    ASSERT_EQ(m_script.Alerts().size(), 3u);
    EXPECT_EQ(m_script.Alerts()[0].informative.rfind("The file ", 0), 0u);
    int kept = 0;
    // Each comparison adds 0 or 1. The sum must be 1 whichever of the two files the walk reached
    // first.
    for (const char* name : {"scan-header.txt", "1.2.3.4-header.txt"})
        kept += testsupport::ReadText(folder + "/" + name) == "old";
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(LastInformative().rfind("1 files were exported", 0), 0u) << LastInformative();

    // No To All: no more questions in that run; the next run asks again.
    RunTool<NSBatchExportDICOMHeaders>("onMenuFileBatchExportDICOMHeaders:", folder, {}, {1003, 1000, 1003, 1000}, 2);
    // The first window left three alerts, and each of the two runs here adds a question and a
    // summary, which makes seven. Index 4 is therefore the summary of the first of these runs. If
    // No To All carried over, the second run would ask nothing and the count would be six.
    ASSERT_EQ(m_script.Alerts().size(), 7u);
    EXPECT_EQ(m_script.Alerts()[4].message, "Batch Export Headers");
    EXPECT_EQ(m_script.Alerts()[4].informative.rfind("0 files were exported", 0), 0u);
}

TEST_F(BatchTools, EmptyFolderHasNothingToDo)
{
    fs::create_directories(m_dir.File("empty"));
    // A .txt file is excluded by its name, so the folder is not empty on disk but holds nothing
    // for the tool to work on.
    std::ofstream(m_dir.File("empty/readme.txt")) << "text";
    RunTool<NSBatchExportDICOMHeaders>("onMenuFileBatchExportDICOMHeaders:", m_dir.File("empty"), {});
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "Nothing to do.");
}

// PNG frames equal dcm2pnm's rendering of the same frame under the file's own window; the
// damaged file is neither converted nor counted; the text file and the DICOMDIR are not opened.
TEST_F(BatchTools, PngFramesEqualDcm2pnm)
{
    const std::string folder = MakeFolder();
    RunTool<NSBatchConvertDICOMToImage>("onMenuFileBatchConvertDICOMToImageFormat:", folder,
                                        [](NSBatchConvertDICOMToImage& w)
                                        {
                                            w.comboImageType->setCurrentIndex(NSBatchConvertDICOMToImage::TypePNG);
                                            // Choosing PNG must disable the quality slider at
                                            // once, before the run is started.
                                            EXPECT_FALSE(w.sliderQuality->isEnabled());
                                            w.checkIncludeSubdirectories->setChecked(false);
                                        });
    EXPECT_EQ(m_script.Alerts().back().message, "Batch Convert DICOM To Image");
    // The summary counts source files, not images: these two files give four PNGs, one for the
    // single frame and three for the other.
    EXPECT_EQ(LastInformative().rfind("2 files were converted", 0), 0u) << LastInformative();
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png")
            written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string>{"scan.png", "1.2.3.4_frame0001.png", "1.2.3.4_frame0002.png",
                                              "1.2.3.4_frame0003.png"}));
    EXPECT_EQ(m_processed.find("damaged"), std::string::npos);

    // The frame numbers count from 1, as in the output names and in the --frame option of dcm2pnm.
    // The first and the last frame of the multi-frame file are taken, so an index that is off by
    // one would show.
    const struct
    {
        const char* source;
        const char* image;
        int frame;
    } cases[] = {
        {"scan.dcm", "scan.png", 1}, {"1.2.3.4", "1.2.3.4_frame0001.png", 1}, {"1.2.3.4", "1.2.3.4_frame0003.png", 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.image);
        const std::string pgm = m_dir.File(std::string(c.image) + ".pgm");
        // The option +Wi 1 makes dcm2pnm use the first window stored in the file, so both programs
        // map the pixel values to grey with the same settings.
        ASSERT_EQ(dicomfile_test::RunTool({LUMORA_TOOL_DCM2PNM, "--write-raw-pnm", "+Wi", "1", "--frame",
                                           std::to_string(c.frame), folder + "/" + c.source, pgm}),
                  0);
        int w = 0, h = 0;
        const std::vector<unsigned char> peer = ReadPGM(pgm, w, h);
        const QImage ours(QString::fromStdString(folder + "/" + c.image));
        ASSERT_FALSE(ours.isNull());
        EXPECT_EQ(ours.width(), w);
        EXPECT_EQ(ours.height(), h);
        // Compared byte for byte; one grey level of difference in one pixel is enough to fail.
        EXPECT_EQ(RGBOf(ours), peer);
    }
}

// Scaling rounds down; the canvas is taken of the scaled size with the image in its middle.
TEST_F(BatchTools, ResizeAndCanvasGiveTheirSizes)
{
    const std::string folder = m_dir.File("odd");
    fs::create_directories(folder);
    // The picture has 511 rows and 513 columns. Both are odd, so that halving them leaves a
    // remainder and the rounding can be seen. All pixels have the value 200, which stands out
    // clearly from a black canvas.
    const std::string made = MakeDicom(m_dir, "odd", GreyLines(511, 513, 8, 8, 0) + "(0008,0060) CS [OT]\n",
                                       std::vector<unsigned char>(513 * 511, 200), "OB");
    fs::rename(made, folder + "/odd.dcm");
    // Half of 513 x 511 is 256.5 x 255.5, rounded down to 256 x 255. The canvas of 200 percent
    // then doubles the scaled size to 512 x 510, while without scaling it doubles the original to
    // 1026 x 1022. Taking the canvas from the original size in the second case would give 1026 x
    // 1022 there too.
    const struct
    {
        bool resize;
        bool canvas;
        int width, height;
    } cases[] = {{true, false, 256, 255}, {true, true, 512, 510}, {false, true, 1026, 1022}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width));
        RunTool<NSBatchConvertDICOMToImage>("onMenuFileBatchConvertDICOMToImageFormat:", folder,
                                            [&](NSBatchConvertDICOMToImage& w)
                                            {
                                                w.comboImageType->setCurrentIndex(NSBatchConvertDICOMToImage::TypeBMP);
                                                // The three passes write the same odd.bmp, so with
                                                // the prompt on the second and third would ask
                                                // before replacing it.
                                                w.checkOverwritePrompt->setChecked(false);
                                                w.checkEnableImageResizing->setChecked(c.resize);
                                                // Both sliders are set in each pass, even when their
                                                // box is off. The expected sizes then also show that
                                                // a slider has no effect without its box.
                                                w.sliderImageResizing->setValue(50);
                                                w.checkEnableCanvasResizing->setChecked(c.canvas);
                                                w.sliderCanvasResizing->setValue(200);
                                            });
        const QImage out(QString::fromStdString(folder + "/odd.bmp"));
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.width(), c.width);
        EXPECT_EQ(out.height(), c.height);
        if (c.canvas)
        {
            // The middle shows the image, the corners the canvas's black.
            EXPECT_GT(qGray(out.pixel(c.width / 2, c.height / 2)), 100);
            EXPECT_LT(qGray(out.pixel(1, 1)), 10);
        }
    }
}

namespace
{
// "frames,rate,width,height" of the movie's video stream as ffprobe reads them.
std::string Probe(const std::string& movie)
{
    // With -count_frames ffprobe decodes the stream and counts what it reads, so the number does
    // not rest on what the container claims. The values come out in ffprobe's own order:
    // "16,16,25/1,5" is width, height, rate and frames.
    std::string out = testsupport::RunTool({LUMORA_TOOL_FFPROBE, "-v", "error", "-count_frames", "-select_streams",
                                            "v:0", "-show_entries", "stream=nb_read_frames,r_frame_rate,width,height",
                                            "-of", "csv=p=0", movie})
                          .output;
    // The line end of the tool's output is removed so that the result can be compared with a plain
    // string.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}
} // namespace

TEST(BatchMovie, FrameRateOfAFrameTime)
{
    const struct
    {
        double frameTime;
        int fps;
    } cases[] = {{33.3, 30}, {40, 25}, {1000.0 / 7, 7}, {0, 1}, {5000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(NSBatchConvertDICOMToVideo::framesPerSecond(c.frameTime), c.fps) << c.frameTime;
    EXPECT_EQ(NSBatchConvertDICOMToVideo::moviePath("/d/IM1"), "/d/IM1.mov");
}

// A file opened for a movie gets the viewer's selection tolerance by its depth, and its frames
// one window range: the widest limits of any frame.
TEST_F(BatchTools, MovieSeriesShareOneWindowRange)
{
    // Each file has three frames of 4 x 4 pixels, hence the 48 values. The first is stored with 16
    // bits and expects a tolerance of 100, the second with 8 bits and expects 10.
    const struct
    {
        std::string path;
        int tolerance;
    } cases[] = {
        {MakeDicom(m_dir, "deep", GreyLines(4, 4, 16, 16, 0, "MONOCHROME2", 3), Words(std::vector<int>(48, 900))), 100},
        {MakeDicom(m_dir, "byte", GreyLines(4, 4, 8, 8, 0, "MONOCHROME2", 3), std::vector<unsigned char>(48, 9), "OB"),
         10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::unique_ptr<CDicomSeries> movie = NSBatchConvertDICOMToVideo::openDicomFile(c.path);
        ASSERT_NE(movie, nullptr);
        ASSERT_EQ(movie->GetFrameCount(), 3u);
        EXPECT_EQ(movie->GetSelectionTolerance(), c.tolerance);
    }

    const std::unique_ptr<CDicomSeries> series = NSBatchConvertDICOMToVideo::openDicomFile(cases[0].path);
    ASSERT_NE(series, nullptr);
    // Limits per frame: {max centre, min centre, max width, min width}.
    const int limits[3][4] = {{500, -20, 900, 4}, {700, 10, 300, 1}, {600, -40, 800, 2}};
    for (unsigned long i = 0; i < 3; ++i)
    {
        CDicomFrame* frame = series->GetFrame(i);
        frame->SetMaxCenter(limits[i][0]);
        frame->SetMinCenter(limits[i][1]);
        frame->SetMaxWidth(limits[i][2]);
        frame->SetMinWidth(limits[i][3]);
    }
    NSBatchConvertDICOMToVideo::shareWindowLimits(*series);
    // All three frames are checked, since the shared limits must be written back to each of them
    // and not just worked out.
    for (unsigned long i = 0; i < 3; ++i)
    {
        const CDicomFrame* frame = series->GetFrame(i);
        EXPECT_EQ(frame->GetMaxCenter(), 700) << i;
        EXPECT_EQ(frame->GetMinCenter(), -40) << i;
        EXPECT_EQ(frame->GetMaxWidth(), 900) << i;
        EXPECT_EQ(frame->GetMinWidth(), 1) << i;
    }
}

// Multi-frame files become movies that ffprobe reads with every frame at the file's frame
// time, or at the typed rate when the box says so; single-frame files are left alone; an old
// movie is replaced without a question when the prompt is off.
TEST_F(BatchTools, MoviesOfMultiFrameFiles)
{
    const std::string folder = MakeFolder();
    fs::remove(folder + "/damaged.dcm");
    // The element (0018,1063) is the frame time in milliseconds, so 40 stands for 25 frames per
    // second. This differs from the 30 in the window's text field, and the movie shows which of
    // the two was used.
    const std::string made = MakeFrames(m_dir, "cine", 5, "(0018,1063) DS [40]\n");
    fs::rename(made, folder + "/cine.dcm");
    // This old file is not a movie. If it were left in place, ffprobe could not read the expected
    // stream from it.
    std::ofstream(folder + "/cine.mov") << "old";
    RunTool<NSBatchConvertDICOMToVideo>("onMenuFileBatchConvertDICOMToMovie:", folder,
                                        [](NSBatchConvertDICOMToVideo& w)
                                        {
                                            EXPECT_EQ(w.textFieldFPSValue->text(), "30");
                                            w.checkOverwritePrompt->setChecked(false);
                                        },
                                        {});
    // cine.dcm follows its own frame time and gets 25. The other file, for which no frame time is
    // passed, comes out at the 30 of the text field.
    EXPECT_EQ(Probe(folder + "/cine.mov"), "16,16,25/1,5");
    EXPECT_EQ(Probe(folder + "/1.2.3.4.mov"), "16,16,30/1,3");
    // scan.dcm and inner.dcm have one frame each and must not become movies, although the first
    // lies directly in the folder.
    EXPECT_FALSE(fs::exists(folder + "/scan.mov"));
    EXPECT_FALSE(fs::exists(folder + "/sub/inner.mov"));
    EXPECT_NE(m_processed.find(folder + "/cine.dcm"), std::string::npos);

    RunTool<NSBatchConvertDICOMToVideo>("onMenuFileBatchConvertDICOMToMovie:", folder,
                                        [](NSBatchConvertDICOMToVideo& w)
                                        {
                                            w.checkOverwritePrompt->setChecked(false);
                                            // With this box on, the typed rate is used even for
                                            // cine.dcm, which has a frame time of its own; the
                                            // final check expects 10 and not 25.
                                            w.checkBoxUseIfNotExists->setChecked(true);
                                            // Neither 0 nor an empty field is a usable rate, so
                                            // Run goes off for both and must come back as soon as
                                            // a valid number is typed.
                                            w.textFieldFPSValue->setText("0");
                                            EXPECT_FALSE(w.buttonRun->isEnabled());
                                            w.textFieldFPSValue->setText("");
                                            EXPECT_FALSE(w.buttonRun->isEnabled());
                                            w.textFieldFPSValue->setText("10");
                                            EXPECT_TRUE(w.buttonRun->isEnabled());
                                        },
                                        {});
    // The movie of the first run had 25 frames per second, so this result also proves that the
    // second run replaced it.
    EXPECT_EQ(Probe(folder + "/cine.mov"), "16,16,10/1,5");
}

// A DICOM file named like its own output (page.html for HTML, cine.mov for movies; the scans
// never open image files) is left as it is and named in the closing message, with the prompt
// on (where "Yes" would have replaced it) and off; outputs that cannot be written count as
// failed, not converted.
TEST_F(BatchTools, AnOutputThatIsItsSourceIsSkippedAndSaid)
{
    const struct
    {
        const char* action;
        const char* name;
        int frames;
        int type; // the image type, -1 for the movie window
    } cases[] = {
        {"onMenuFileBatchConvertDICOMToImageFormat:", "page.html", 1, NSBatchConvertDICOMToImage::TypeHTML},
        {"onMenuFileBatchConvertDICOMToMovie:", "cine.mov", 4, -1},
    };
    // Gives each of the four passes a folder of its own, same0 to same3, so that a file from one
    // pass cannot affect the next.
    int n = 0;
    for (const auto& c : cases)
        for (bool prompt : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (prompt ? " with the prompt" : " without it"));
            const std::string folder = m_dir.File("same" + std::to_string(n++));
            fs::create_directories(folder);
            const std::string made = MakeFrames(m_dir, "same", c.frames);
            const std::string source = folder + "/" + c.name;
            fs::rename(made, source);
            // The bytes are kept before the run, because a file replaced by its own output would
            // still exist under the same name.
            const std::vector<unsigned char> before = ReadBytes(source);
            // The alerts of earlier passes are still in the list, so the check below looks at the
            // increase and not at the total.
            const size_t nAlerts = m_script.Alerts().size();
            if (c.type >= 0)
                RunTool<NSBatchConvertDICOMToImage>(c.action, folder,
                                                    [&](NSBatchConvertDICOMToImage& w)
                                                    {
                                                        w.checkOverwritePrompt->setChecked(prompt);
                                                        w.comboImageType->setCurrentIndex(c.type);
                                                    });
            else
                RunTool<NSBatchConvertDICOMToVideo>(c.action, folder,
                                                    [&](NSBatchConvertDICOMToVideo& w)
                                                    { w.checkOverwritePrompt->setChecked(prompt); });
            // One message, no overwrite question.
            ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
            EXPECT_EQ(ReadBytes(source), before);
            const std::string said = LastInformative();
            // The opening count is checked for the image tool alone; the skipped line below is
            // expected from both tools.
            if (c.type >= 0)
            {
                EXPECT_EQ(said.rfind("0 files were converted", 0), 0u) << said;
            }
            EXPECT_NE(said.find("1 skipped (the output would have replaced the file itself):\n" + source),
                      std::string::npos)
                << said;
            // A skipped file must not appear among the processed ones either.
            EXPECT_EQ(m_processed.find(source), std::string::npos);
        }

    // Names too long for the file system: the frames' images cannot be written.
    const std::string folder = m_dir.File("long");
    fs::create_directories(folder);
    // The source name has 245 + 4 = 249 bytes and fits the usual limit of 255 for a file name. Its
    // images add "_frame0001.jpg", 14 bytes, which makes 259 and cannot be created. The file needs
    // two frames for this, since a single frame would get no number.
    const std::string source = folder + "/" + std::string(245, 'a') + ".dcm";
    fs::rename(MakeFrames(m_dir, "long", 2), source);
    // A second, ordinary file shows that the run goes on after the failure and that the summary
    // counts the two apart.
    fs::rename(MakeFrames(m_dir, "fine", 1), folder + "/fine.dcm");
    RunTool<NSBatchConvertDICOMToImage>("onMenuFileBatchConvertDICOMToImageFormat:", folder,
                                        [](NSBatchConvertDICOMToImage& w)
                                        { w.comboImageType->setCurrentIndex(NSBatchConvertDICOMToImage::TypeJPEG); });
    const std::string said = LastInformative();
    EXPECT_EQ(said.rfind("1 files were converted", 0), 0u) << said;
    EXPECT_NE(said.find("1 failed (the output could not be written):\n" + source), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(folder + "/fine.jpg"));
}

// Frame times above 1.5 s: the movie keeps each frame's time (ffprobe reads the frames and the
// whole length), where one frame per second would shorten it.
TEST_F(BatchTools, SlowMoviesKeepTheirFrameTime)
{
    // The lengths are frames times frame time: 4 x 3 s = 12 s and 3 x 1.8 s = 5.4 s. At one frame
    // per second the movies would last 4 and 3 seconds, far outside the tolerance of 0.05.
    const struct
    {
        const char* name;
        int frames;
        const char* frameTime;
        double seconds;
    } cases[] = {{"slow", 4, "3000", 12.0}, {"steady", 3, "1800", 5.4}};
    const std::string folder = m_dir.File("slow");
    fs::create_directories(folder);
    for (const auto& c : cases)
    {
        const std::string made =
            MakeFrames(m_dir, c.name, c.frames, std::string("(0018,1063) DS [") + c.frameTime + "]\n");
        fs::rename(made, folder + "/" + c.name + ".dcm");
    }
    RunTool<NSBatchConvertDICOMToVideo>("onMenuFileBatchConvertDICOMToMovie:", folder, {}, {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string movie = folder + "/" + c.name + ".mov";
        const std::string out =
            testsupport::RunTool({LUMORA_TOOL_FFPROBE, "-v", "error", "-count_frames", "-select_streams", "v:0",
                                  "-show_entries", "stream=nb_read_frames:format=duration", "-of",
                                  "default=noprint_wrappers=1", movie})
                .output;
        EXPECT_NE(out.find("nb_read_frames=" + std::to_string(c.frames)), std::string::npos) << out;
        const size_t at = out.find("duration=");
        ASSERT_NE(at, std::string::npos) << out;
        // The 9 skips the characters of "duration=", and atof stops at the end of the number, so
        // the rest of the output does no harm.
        EXPECT_NEAR(std::atof(out.c_str() + at + 9), c.seconds, 0.05) << out;
    }
}

// Each batch tool scans and runs under the progress window: a timer fires while the headers
// are read and while the files are worked, Cancel clicked in the window stops the tool before
// its next file, what was written so far is whole (dcmdump's elements in the header texts,
// `file` for the images, ffprobe for the movies) and the message says how many files were
// done. A Cancel while the folder is scanned writes nothing.
TEST_F(BatchTools, ScanAndRunStepUnderTheProgressWindowAndCancelStopsBeforeTheNextFile)
{
    // Five files, which is the total that the expected messages name.
    const std::vector<std::string> names = {"a.dcm", "b.dcm", "c.dcm", "d.dcm", "e.dcm"};
    using Outputs = std::function<std::vector<std::string>(const std::string& source)>;
    using Judge = std::function<void(const std::string& source, const std::string& output)>;
    // The judges look inside an output and are called just for files listed as processed. A file
    // that was cut off by the Cancel would exist but fail here.
    const Judge headerJudge = [&](const std::string& source, const std::string& output)
    {
        const std::string text = testsupport::ReadText(output);
        const std::set<std::string> tags = DumpedTags(m_dir, source);
        ASSERT_FALSE(tags.empty());
        for (const std::string& tag : tags)
            EXPECT_NE(text.find(tag), std::string::npos) << output << " lacks " << tag;
    };
    const Judge imageJudge = [](const std::string&, const std::string& output)
    {
        // The file command is an independent reader; its answer covers the type and the 16 x 16
        // size in one line.
        const std::string kind = testsupport::RunTool({"/usr/bin/file", "-b", output}).output;
        EXPECT_EQ(kind.rfind("PNG image data, 16 x 16", 0), 0u) << output << ": " << kind;
    };
    const Judge movieJudge = [](const std::string&, const std::string& output)
    { EXPECT_EQ(Probe(output), "16,16,30/1,2") << output; };
    // One row for each pass. The unit counts from 0, so a Cancel before unit 2 leaves units 0 and
    // 1 done; nUnit is therefore also the number of files expected as processed when the run, and
    // not the scan, is cancelled.
    struct Case
    {
        const char* name;
        const char* action;
        std::function<void(PlatformWindowController&)> setUp;
        const char* phase; // the progress message's words in which Cancel is clicked
        uint64_t nUnit;    // before this unit (from 0) of that phase
        const char* message;
        Outputs outputs;
        Judge judge;
    };
    const std::vector<Case> cases = {
        {"headers",
         "onMenuFileBatchExportDICOMHeaders:",
         {},
         "Exporting file",
         2,
         "The batch export was cancelled: 2 of 5 files were exported.",
         [](const std::string& source)
         { return std::vector<std::string>{NSBatchExportDICOMHeaders::headerPath(source)}; },
         headerJudge},
        {"images", "onMenuFileBatchConvertDICOMToImageFormat:",
         [](PlatformWindowController& w) {
             // The setup gets the base class of the windows, since one table serves three tools;
             // this row needs the image window to pick its type.
             dynamic_cast<NSBatchConvertDICOMToImage&>(w).comboImageType->setCurrentIndex(
                 NSBatchConvertDICOMToImage::TypePNG);
         },
         "Converting file", 3, "The batch conversion was cancelled: 3 of 5 files were converted.",
         [](const std::string& source)
         {
             // The made files have two frames, so each source has two images. Both must be there
             // for a processed file and both be absent for the others.
             return std::vector<std::string>{
                 NSBatchConvertDICOMToImage::outputPath(source, NSBatchConvertDICOMToImage::TypePNG, 0, 2),
                 NSBatchConvertDICOMToImage::outputPath(source, NSBatchConvertDICOMToImage::TypePNG, 1, 2)};
         },
         imageJudge},
        {"movies",
         "onMenuFileBatchConvertDICOMToMovie:",
         {},
         "Converting file",
         1,
         "The batch conversion was cancelled: 1 of 5 files were converted.",
         [](const std::string& source)
         { return std::vector<std::string>{NSBatchConvertDICOMToVideo::moviePath(source)}; },
         movieJudge},
        {"headers, scan",
         "onMenuFileBatchExportDICOMHeaders:",
         {},
         "Scanning file",
         2,
         "The batch export was cancelled while the folder was scanned: no file was exported.",
         [](const std::string& source)
         { return std::vector<std::string>{NSBatchExportDICOMHeaders::headerPath(source)}; },
         headerJudge},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = m_dir.File(std::string("steps ") + c.name);
        fs::create_directories(folder);
        for (const std::string& name : names)
        {
            // The files are made under the same name each time, so each has to be moved away
            // before the next one is made.
            const std::string made = MakeFrames(m_dir, "made", 2);
            fs::rename(made, folder + "/" + name);
            fs::remove(fs::path(made).replace_extension(".txt"));
            fs::remove(fs::path(made).replace_extension(".raw"));
        }
        // A timer notes the progress messages it fires under; the observer clicks Cancel.
        std::set<std::string> phasesTicked;
        QTimer timer;
        // A timer with interval 0 fires whenever the event loop gets a turn. A phase therefore
        // enters the set just when the tool handles events while its message is on display.
        QObject::connect(&timer, &QTimer::timeout,
                         [&]
                         {
                             for (QWidget* window : QApplication::topLevelWidgets())
                             {
                                 auto* label = window->findChild<QLabel*>();
                                 if (window->objectName() != "NSWaitProgressCancel" || !window->isVisible() ||
                                     label == nullptr)
                                     continue;
                                 const std::string text = label->text().toStdString();
                                 // Cuts the message after " file", which is 5 characters long, so
                                 // that "Scanning file 2 from 5" and the messages of the other
                                 // files all count as "Scanning file".
                                 phasesTicked.insert(text.substr(0, text.find(" file") + 5));
                             }
                         });
        timer.start(0);
        bool bClicked = false;
        bool bAfter = false;
        CommandProgress::setObserver(
            [&](NSWaitProgressCancel& progress, uint64_t nUnit)
            {
                const std::string text = progress.textFieldMessage->text().toStdString();
                // A call after the click means that the tool went on to another unit, which the
                // test must not see.
                if (bClicked)
                {
                    bAfter = true;
                    return;
                }
                // Comparing rfind at position 0 asks whether the message starts with the words.
                // The phase has to match as well as the unit, because the scan and the run both
                // count from 0.
                if (text.rfind(c.phase, 0) == 0 && nUnit == c.nUnit)
                {
                    bClicked = true;
                    // A real mouse click on the button takes the same path as a user's click,
                    // including the event handling of the progress window.
                    ClickWithMouse(*progress.buttonCancel);
                }
            });
        m_script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                // The widgets used here belong to the common base BatchWindow, so one script
                // drives all three tools.
                auto* window = dynamic_cast<BatchWindow*>(&controller);
                ASSERT_NE(window, nullptr);
                window->buttonBrowse->click();
                // Without overwrite questions the closing message is the single alert of the pass,
                // for which one answer is queued.
                window->checkOverwritePrompt->setChecked(false);
                if (c.setUp)
                    c.setUp(controller);
                window->buttonRun->click();
                m_processed = window->textViewProcessedFiles->toPlainText().toStdString();
                controller.PressCloseBox();
            });
        m_script.AnswerPanel({folder});
        m_script.AnswerAlert(1000);
        const size_t nAlerts = m_script.Alerts().size();
        ASSERT_TRUE(Perform(c.action));
        timer.stop();
        // The observer refers to local variables of this pass and must be gone before they are.
        // The timer, a local itself, is stopped for the checks that follow.
        CommandProgress::setObserver({});

        EXPECT_TRUE(bClicked);
        EXPECT_FALSE(bAfter) << "a file was begun after Cancel";
        EXPECT_TRUE(phasesTicked.count("Scanning file")) << "no event was served while the headers were read";
        const bool bScanCancelled = std::string(c.phase) == "Scanning file";
        // When the scan is cancelled, the phase is the scan itself, which the check above has
        // already covered; the tool does not reach a second one.
        if (!bScanCancelled)
        {
            EXPECT_TRUE(phasesTicked.count(c.phase)) << "no event was served while the files were worked";
        }
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
        EXPECT_EQ(LastInformative(), c.message);

        // The files listed as processed have whole outputs; the others have none.
        size_t nProcessed = 0;
        // The list in the window and the files on disk must tell the same story, so each name is
        // looked up in both.
        for (const std::string& name : names)
        {
            const std::string source = folder + "/" + name;
            const bool bProcessed = m_processed.find(source) != std::string::npos;
            nProcessed += bProcessed;
            for (const std::string& output : c.outputs(source))
            {
                // Works in both directions: a processed file must have its outputs, and a file
                // that was not reached must have none.
                EXPECT_EQ(fs::exists(output), bProcessed) << output;
                if (bProcessed)
                    c.judge(source, output);
            }
        }
        // A Cancel during the scan expects 0 here, although nUnit is 2 in that row: two headers
        // had been read, but no output was begun.
        EXPECT_EQ(nProcessed, bScanCancelled ? 0u : c.nUnit);
        // No name with ".part" may be left in the folder; one would be a temporary output that the
        // Cancel left behind.
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    }
}
