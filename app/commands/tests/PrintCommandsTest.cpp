// The print commands through the delegate, printing to PDF files: pages counted by pdfinfo,
// the first page rendered by pdftoppm with the frame on it (its dark and bright sides where the
// series has them), the header pages read back by pdftotext.

#include "MediaCommandTest.h"

#include "commands/PrintView.h"

#include "PlatformPrint.h"
#include "PlatformWindowController.h"
#include "series/CAnnotation.h"
#include "series/CDicomFrame.h"
#include "ui/common/NSSelectAnnotations.h"

#include <algorithm>
#include <cmath>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::RunTool;

namespace
{
struct Gray
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    int at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// pdftoppm's grey rendering of a page (a binary PGM).
Gray Render(const std::string& pdf, int page, const std::string& prefix)
{
    Gray image;
    const std::string number = std::to_string(page);
    if (RunTool({LUMORA_TOOL_PDFTOPPM, "-gray", "-r", "40", "-f", number, "-l", number, "-singlefile", pdf, prefix})
            .exitCode != 0)
        return image;
    std::ifstream in(prefix + ".pgm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    in.get();
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    return magic == "P5" && maxValue == 255 && in ? image : Gray{};
}

// The first and last columns of row y that are not paper.
std::pair<int, int> InkSpan(const Gray& page, int y)
{
    int left = 0, right = page.width - 1;
    while (left < page.width && page.at(left, y) == 255)
        ++left;
    while (right > left && page.at(right, y) == 255)
        --right;
    return {left, right};
}

int Pages(const std::string& pdf)
{
    const std::string info = RunTool({LUMORA_TOOL_PDFINFO, pdf}).output;
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

class PrintCommands : public MediaCommandTest
{
protected:
    // The print options answered with the type.
    void AnswerOptions(int type)
    {
        m_script.AnswerWindow(
            [type](PlatformWindowController& controller)
            {
                dynamic_cast<NSPrintInformation&>(controller).setPrintType(type);
                controller.PressOK();
            });
    }
    std::string m_pdf = m_dir.File("printed.pdf");
    PdfPrintRunner m_printer{m_pdf};
};
} // namespace

TEST_F(PrintCommands, StudyPrintsItsSeriesOnePagePerImageWithTheFrameOnIt)
{
    const auto first = Open(MakeSeriesFile(1, "Test^Patient", "1.2.3.4.5"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(Open(MakeSeriesFile(2, "Test^Patient", "1.2.3.4.9")));
    ASSERT_TRUE(Open(MakeSeriesFile(3, "Test^Patient", "1.2.3.4.5")));
    m_delegate->activateSeries(first);
    AnswerOptions(1);
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintImages:"));
    ASSERT_EQ(m_printer.prints(), 1);
    EXPECT_EQ(Pages(m_pdf), 2);

    const Gray page = Render(m_pdf, 1, m_dir.File("page"));
    ASSERT_GT(page.width, 0);
    EXPECT_EQ(page.at(1, 1), 255); // the margin stays paper
    // Across the middle of the page: paper, the frame from dark to bright, paper.
    const int y = page.height / 2;
    const auto [left, right] = InkSpan(page, y);
    ASSERT_GT(right - left, page.width / 2) << "the frame fills the page's width";
    EXPECT_LT(page.at(left + 2, y), 40);
    EXPECT_GT(page.at(right - 2, y), 200);
    EXPECT_LT(page.at(left + (right - left) / 4, y), page.at(left + 3 * (right - left) / 4, y));
    // Above the square frame on the portrait page: paper.
    EXPECT_EQ(page.at(page.width / 2, page.height / 2 - (right - left) / 2 - 5), 255);
}

TEST_F(PrintCommands, PatientPrintsEverySeriesOfThePatient)
{
    const auto first = Open(MakeSeriesFile(1, "Test^Patient", "1.2.3.4.5"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(Open(MakeSeriesFile(2, "Test^Patient", "1.2.3.4.9")));
    ASSERT_TRUE(Open(MakeSeriesFile(3, "Other^Patient", "1.2.3.4.7")));
    m_delegate->activateSeries(first);
    AnswerOptions(2);
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintImages:"));
    EXPECT_EQ(Pages(m_pdf), 2);
    AnswerOptions(0);
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintImages:"));
    EXPECT_EQ(Pages(m_pdf), 1);
}

TEST_F(PrintCommands, HeaderPrintsWithTheTitleForcedAndSeriesPrintTurnsItOff)
{
    ASSERT_TRUE(Open(MakeSeriesFile(1)));
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeriesHeader:"));
    EXPECT_TRUE(NSViewPrint::getForcePrintTitle());
    ASSERT_EQ(Pages(m_pdf), 1);
    const std::string text = RunTool({LUMORA_TOOL_PDFTOTEXT, m_pdf, "-"}).output;
    EXPECT_NE(text.find("Test^Patient"), std::string::npos) << text;
    EXPECT_NE(text.find("1.2.3.4.5.6.7.1"), std::string::npos) << text;

    // Print series: the header pages, then the image.
    AnswerOptions(0);
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeries:"));
    EXPECT_FALSE(NSViewPrint::getForcePrintTitle());
    EXPECT_EQ(Pages(m_pdf), 2);
}

TEST_F(PrintCommands, CancelledOptionsPrintNothingAndKeepTheRange)
{
    ASSERT_TRUE(Open(MakeSeriesFile(1)));
    NSViewPrint::setImageFrom(7);
    NSViewPrint::setImageTo(9);
    m_script.AnswerWindow([](PlatformWindowController& controller) { controller.PressCancel(); });
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintImages:"));
    EXPECT_EQ(m_printer.prints(), 0);
    EXPECT_FALSE(fs::exists(m_pdf));
    EXPECT_EQ(NSViewPrint::getImageFrom(), 7);
    EXPECT_EQ(NSViewPrint::getImageTo(), 9);
    NSViewPrint::setImageFrom(1);
    NSViewPrint::setImageTo(0);
}

TEST_F(PrintCommands, BatchToolsOpenTheirWindows)
{
    // Every batch and search tool opens its own window, and closing it changes nothing.
    for (const auto& [action, window] : std::vector<std::pair<const char*, const char*>>{
             {"onMenuFileBatchConvertDICOMToImageFormat:", "NSBatchConvertDICOMToImage"},
             {"onMenuFileBatchConvertDICOMToMovie:", "NSBatchConvertDICOMToVideo"},
             {"onMenuFileBatchExportDICOMHeaders:", "NSBatchExportDICOMHeaders"},
             {"onMenuFileSearchFolderForFiles:", "NSSearchForFiles"},
             {"onMenuFileSearchFolderForTags:", "NSSearchForTags"}})
    {
        std::string shown;
        m_script.AnswerWindow(
            [&shown](PlatformWindowController& controller)
            {
                shown = controller.layoutName();
                controller.PressCloseBox();
            });
        ASSERT_TRUE(m_delegate->performAction(action)) << action;
        EXPECT_EQ(shown, window) << action;
    }
    EXPECT_TRUE(m_script.Alerts().empty());
    // Page set-up goes to the print panels and changes nothing else.
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePageSetup:"));
    EXPECT_EQ(m_printer.pageLayouts(), 1);
}

// A printed page carries the overlays whose layer is switched on: a white distance line drawn
// across the frame shows on the page only with the measurement layer on, where the line runs.
TEST_F(PrintCommands, PrintedPagesCarryTheLayersSwitchedOn)
{
    const auto series = Open(MakeSeriesFile(1));
    ASSERT_TRUE(series);
    CDicomSeries* pSeries = series->getDICOMSeries();
    // A horizontal line a quarter down the frame, from edge to edge.
    CAnnotation line(_MANNOTATION::DISTANCE);
    line.SetPoint(0, 2, 16);
    line.SetPoint(1, 61, 16);
    line.SetColor(_MRGBQUAD::FromUInt(0xFFFFFF));
    pSeries->InsertDistanceAnnotation(pSeries->GetFrame(0ul), line);
    const bool saved[6] = {g_arSelectAnnotations[0], g_arSelectAnnotations[1], g_arSelectAnnotations[2],
                           g_arSelectAnnotations[3], g_arSelectAnnotations[4], g_arSelectAnnotations[5]};
    std::vector<Gray> pages;
    for (bool measurements : {false, true})
    {
        std::fill(std::begin(g_arSelectAnnotations), std::end(g_arSelectAnnotations), false);
        g_arSelectAnnotations[2] = measurements;
        AnswerOptions(0);
        ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintImages:"));
        ASSERT_EQ(Pages(m_pdf), 1);
        pages.push_back(Render(m_pdf, 1, m_dir.File("page" + std::to_string(measurements))));
        ASSERT_GT(pages.back().width, 0);
    }
    std::copy(std::begin(saved), std::end(saved), std::begin(g_arSelectAnnotations));
    ASSERT_EQ(pages[0].width, pages[1].width);
    ASSERT_EQ(pages[0].height, pages[1].height);

    // The frame's square on the page, found on the plain print.
    const Gray& plain = pages[0];
    const auto [left, right] = InkSpan(plain, plain.height / 2);
    const double side = right - left + 1;
    const double top = plain.height / 2.0 - side / 2;
    // Rows where the two prints differ lie on the line's row of the frame, only inside the frame.
    int changed = 0;
    for (int py = 0; py < plain.height; ++py)
        for (int px = 0; px < plain.width; ++px)
            if (std::abs(pages[1].at(px, py) - plain.at(px, py)) > 40)
            {
                ++changed;
                EXPECT_GE(px, left - 1);
                EXPECT_LE(px, right + 1);
                // 16 of 64 rows down, give or take the line's width and the 40 dpi rendering.
                EXPECT_NEAR((py - top) / side * 64.0, 16.5, 4.0) << px << "," << py;
            }
    EXPECT_GT(changed, side / 2) << "the line is missing from the page";
}
