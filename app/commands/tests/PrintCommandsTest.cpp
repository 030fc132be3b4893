// The print commands through the delegate, printing to PDF files: pages counted by pdfinfo,
// the first page rendered by pdftoppm with the frame on it (its dark and bright sides where the
// series has them), the header pages read back by pdftotext.

#include "MediaCommandTest.h"

#include "commands/PrintView.h"

#include "PlatformPrint.h"
#include "PlatformWindowController.h"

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
    int left = 0, right = page.width - 1;
    while (left < page.width && page.at(left, y) == 255)
        ++left;
    while (right > left && page.at(right, y) == 255)
        --right;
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

TEST_F(PrintCommands, BatchToolsSayTheyAreNotThereYet)
{
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileSearchFolderForTags:"));
    EXPECT_EQ(m_script.Alerts().back().message, "The element search window is not available yet.");
    // Page set-up goes to the print panels and changes nothing else.
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePageSetup:"));
    EXPECT_EQ(m_printer.pageLayouts(), 1);
}
