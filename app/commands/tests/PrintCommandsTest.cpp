// The print options dialog and the print commands through the delegate, printing to PDF files:
// pages counted by pdfinfo, pages rendered by pdftoppm (the frames on them, where each image cell
// lies and which frame it shows), the title block and the header listing read back by pdftotext.

#include "MediaCommandTest.h"

#include "dialogs/NSPrintInformation.h"
#include "dialogs/NSViewPrint.h"

#include "PlatformPrint.h"
#include "PlatformWindowController.h"
#include "series/CAnnotation.h"
#include "series/CDicomFrame.h"
#include "ui/common/NSSelectAnnotations.h"

#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fstream>
#include <set>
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
Gray Render(const std::string& pdf, int page, const std::string& prefix, int dpi = 40)
{
    Gray image;
    const std::string number = std::to_string(page);
    if (RunTool({LUMORA_TOOL_PDFTOPPM, "-gray", "-r", std::to_string(dpi), "-f", number, "-l", number, "-singlefile",
                 pdf, prefix})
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

// A field of pdfinfo's report, without the blanks around it ("" when absent).
std::string PdfInfo(const std::string& pdf, const std::string& field)
{
    const std::string info = "\n" + RunTool({LUMORA_TOOL_PDFINFO, pdf}).output;
    const size_t at = info.find("\n" + field + ":");
    if (at == std::string::npos)
        return "";
    const size_t from = info.find_first_not_of(' ', at + field.size() + 2);
    return info.substr(from, info.find('\n', from) - from);
}

int Pages(const std::string& pdf)
{
    const std::string info = RunTool({LUMORA_TOOL_PDFINFO, pdf}).output;
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// The text of a PDF's page (every page without one), its runs of blanks made one.
std::string PdfText(const std::string& pdf, int page = 0)
{
    std::vector<std::string> args = {LUMORA_TOOL_PDFTOTEXT};
    if (page > 0)
        args.insert(args.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    args.insert(args.end(), {pdf, "-"});
    std::string text, out = RunTool(args).output;
    for (char c : out)
        if (!(c == ' ' && !text.empty() && text.back() == ' '))
            text += c;
    return text;
}

// The words of a PDF's first page with their boxes in points, as pdftotext places them.
struct Word
{
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string text;
};
std::vector<Word> PdfWords(const std::string& pdf)
{
    const std::string html = RunTool({LUMORA_TOOL_PDFTOTEXT, "-bbox", "-f", "1", "-l", "1", pdf, "-"}).output;
    std::vector<Word> words;
    const auto number = [&](size_t from, const char* name)
    {
        const size_t at = html.find(name, from);
        return at == std::string::npos ? 0.0 : std::stod(html.substr(at + std::strlen(name)));
    };
    for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1))
    {
        const size_t open = html.find('>', at), close = html.find("</word>", at);
        if (open == std::string::npos || close == std::string::npos)
            break;
        words.push_back({number(at, "xMin=\""), number(at, "yMin=\""), number(at, "xMax=\""), number(at, "yMax=\""),
                         html.substr(open + 1, close - open - 1)});
    }
    return words;
}

// How many tags "GGGG,EEEE" (upper-case hex digits) a text holds.
long TagCodes(const std::string& text)
{
    const auto hex = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); };
    long count = 0;
    for (size_t i = 0; i + 9 <= text.size(); ++i)
    {
        bool match = text[i + 4] == ',' && (i == 0 || !hex(text[i - 1]));
        for (size_t k = 0; k < 9 && match; ++k)
            match = k == 4 || hex(text[i + k]);
        count += match ? 1 : 0;
    }
    return count;
}

// The non-paper areas of a page (image cells, the title block), each its bounding box,
// in reading order.
std::vector<QRect> InkBoxes(const Gray& page)
{
    std::vector<QRect> boxes;
    std::vector<char> seen(page.pixels.size(), 0);
    for (int y0 = 0; y0 < page.height; ++y0)
        for (int x0 = 0; x0 < page.width; ++x0)
        {
            if (seen[static_cast<size_t>(y0) * page.width + x0] || page.at(x0, y0) >= 250)
                continue;
            QRect box(x0, y0, 1, 1);
            std::vector<QPoint> stack = {{x0, y0}};
            seen[static_cast<size_t>(y0) * page.width + x0] = 1;
            while (!stack.empty())
            {
                const QPoint p = stack.back();
                stack.pop_back();
                box = box.united(QRect(p, QSize(1, 1)));
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
                {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= page.width || q.y() >= page.height)
                        continue;
                    char& mark = seen[static_cast<size_t>(q.y()) * page.width + q.x()];
                    if (!mark && page.at(q.x(), q.y()) < 250)
                    {
                        mark = 1;
                        stack.push_back(q);
                    }
                }
            }
            if (box.width() > 4 && box.height() > 4)
                boxes.push_back(box);
        }
    std::sort(boxes.begin(), boxes.end(),
              [](const QRect& a, const QRect& b)
              { return std::abs(a.top() - b.top()) > 3 ? a.top() < b.top() : a.left() < b.left(); });
    return boxes;
}

// What a person chooses in the print options dialog.
struct Choices
{
    int scope = 0;   // 0 series, 1 study, 2 patient
    int perPage = 0; // index of 1, 2, 4, 6, 8
    int images = 0;  // 0 all, 1 current, 2 range
    bool title = true;
    int from = -1; // -1: as the dialog shows it
    int to = -1;
};

// Chooses an item of a combo box as a person does.
void Choose(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

void Answer(NSPrintInformation& dialog, const Choices& choices)
{
    QRadioButton* scopes[] = {dialog.radioPrintCurrentSeries, dialog.radioPrintCurrentStudy,
                              dialog.radioPrintCurrentPatient};
    QRadioButton* images[] = {dialog.radioPrintAllImages, dialog.radioPrintCurrentImage, dialog.radioPrintImageRange};
    scopes[choices.scope]->click();
    if (choices.scope == 0)
        images[choices.images]->click();
    Choose(dialog.comboImagesPerPage, choices.perPage);
    if (dialog.checkBoxPrintCompanyInfo->isChecked() != choices.title)
        dialog.checkBoxPrintCompanyInfo->click();
    if (choices.to >= 0)
        Choose(dialog.comboPrintImageTo, choices.to);
    if (choices.from >= 0)
        Choose(dialog.comboPrintImageFrom, choices.from);
}

class PrintCommands : public MediaCommandTest
{
protected:
    // The print options answered with the choices, then OK.
    void AnswerOptions(const Choices& choices)
    {
        m_script.AnswerWindow(
            [choices](PlatformWindowController& controller)
            {
                Answer(dynamic_cast<NSPrintInformation&>(controller), choices);
                controller.PressOK();
            });
    }
    void AnswerOptions(int scope, bool title = false) { AnswerOptions(Choices{.scope = scope, .title = title}); }

    // A 64 x 64 file of frames each of one grey, darkest first: frame k holds 200 + 250 k.
    std::string MakeFramesFile(int frames, const std::string& name = "frames")
    {
        std::vector<int> values;
        for (int k = 0; k < frames; ++k)
            values.insert(values.end(), 64 * 64, 200 + 250 * k);
        return dicomfile_test::MakeDicom(m_dir, name,
                                         dicomfile_test::GreyLines(64, 64, 16, 12, 0, "MONOCHROME2", frames) +
                                             "(0028,1050) DS [2000]\n(0028,1051) DS [4000]\n",
                                         dicomfile_test::Words(values));
    }
    // Header lines of a listing over three pages: a sequence, a long text, a long description
    // and 110 private elements, "value 0" to "value 109".
    static std::string LongHeaderLines()
    {
        std::string lines = "(0040,0254) LO [Knee examination of the left side]\n"
                            "(0008,1110) SQ (Sequence with undefined length #=1)\n"
                            "(fffe,e000) na (Item with undefined length #=1)\n"
                            "(0008,1150) UI [1.2.840.10008.3.1.2.3.1]\n"
                            "(fffe,e00d) na (ItemDelimitationItem)\n"
                            "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                            "(0020,4000) LT [" +
                            std::string(120, 'x') + "]\n(0029,0010) LO [PRINT TEST]\n";
        for (int i = 0; i < 110; ++i)
        {
            char line[64];
            std::snprintf(line, sizeof(line), "(0029,10%02X) LO [value %d]\n", i, i);
            lines += line;
        }
        return lines;
    }
    // The frame whose grey a rendered pixel shows (the window maps 0..4000 onto 0..255).
    static int FrameOfGrey(int grey)
    {
        const double value = (grey / 255.0 - 0.5) * 3999 + 1999.5;
        return static_cast<int>(std::lround((value - 200) / 250));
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

// Page Setup, Print Series Header and Print run their dialogs through the interaction seam, so
// a script answers them as a person would: a landscape page set up, a header printed into a
// file, a print cancelled in its dialog.
TEST_F(PrintCommands, PrintDialogsAreAnsweredThroughTheInteractionSeam)
{
    PlatformPrint::SetRunner(nullptr);
    ASSERT_TRUE(Open(MakeSeriesFile(1)));
    QPrinter& shared = PlatformPrint::SharedPrinter();
    const QPageLayout before = shared.pageLayout();
    m_script.AnswerPageSetup([](QPrinter& printer) { printer.setPageOrientation(QPageLayout::Landscape); });
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePageSetup:"));
    EXPECT_EQ(shared.pageLayout().orientation(), QPageLayout::Landscape);

    m_script.AnswerPrint(m_pdf);
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeriesHeader:"));
    ASSERT_EQ(Pages(m_pdf), 1);
    const std::string size = PdfInfo(m_pdf, "Page size");
    double width = 0, height = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%lf x %lf", &width, &height), 2) << size;
    EXPECT_GT(width, height) << size;

    fs::remove(m_pdf);
    AnswerOptions(0);
    m_script.CancelPrint();
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrint:"));
    EXPECT_FALSE(fs::exists(m_pdf));
    m_script.CancelPageSetup();
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePageSetup:"));
    EXPECT_EQ(m_script.Remaining(), 0u);
    EXPECT_EQ(m_printer.prints(), 0);
    shared.setPageLayout(before);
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
    NSViewPrint::setImageFrom(0);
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

// --- The print options dialog --------------------------------------------------------------------

// On first use: the title block on, the current series, one image per page, all images, the
// sample company block, and a range over every visible frame listed from "   0". OK stores the
// choices; a second opening shows them again.
TEST_F(PrintCommands, OptionsStartWithTheDefaultsAndOKStoresTheChoices)
{
    const auto series = Open(MakeFramesFile(3));
    ASSERT_TRUE(series);
    NSPrintInformation dialog;
    dialog.setSeries(series->getDICOMSeries());
    EXPECT_EQ(dialog.getImageFrom(), 0);
    EXPECT_EQ(dialog.getImageTo(), 2);
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& d = dynamic_cast<NSPrintInformation&>(controller);
            EXPECT_TRUE(d.checkBoxPrintCompanyInfo->isChecked());
            EXPECT_TRUE(d.radioPrintCurrentSeries->isChecked());
            EXPECT_FALSE(d.radioPrintCurrentStudy->isChecked() || d.radioPrintCurrentPatient->isChecked());
            EXPECT_TRUE(d.radioPrintAllImages->isChecked());
            EXPECT_EQ(d.comboImagesPerPage->currentIndex(), 0);
            EXPECT_EQ(d.comboImagesPerPage->count(), 5);
            ASSERT_EQ(d.comboPrintImageFrom->count(), 3);
            EXPECT_EQ(d.comboPrintImageFrom->itemText(0), "   0");
            EXPECT_EQ(d.comboPrintImageTo->itemText(2), "   2");
            EXPECT_EQ(d.comboPrintImageFrom->currentIndex(), 0);
            EXPECT_EQ(d.comboPrintImageTo->currentIndex(), 2);
            const auto& sample = NSPrintInformation::sampleCompanyInfo();
            EXPECT_EQ(d.textFieldCompanyName->text(), "");
            EXPECT_EQ(d.textFieldEmail->text(), "");
            EXPECT_EQ(d.textFieldCompanyName->placeholderText().toStdString(), sample[0]);
            Answer(d, {.scope = 0, .perPage = 3, .images = 2, .title = false, .from = 1, .to = 1});
            d.textFieldCompanyName->setText("Clinic");
            d.PressOK();
        });
    ASSERT_EQ(dialog.runModal(), 1);
    EXPECT_EQ(dialog.getImageFrom(), 1);
    EXPECT_EQ(dialog.getImageTo(), 1);
    EXPECT_EQ(UserDefaults::GetIntegerArray("Print Content"), (std::vector<long long>{0, 0, 3, 2}));
    const auto company = UserDefaults::GetStringArray("Company Info");
    ASSERT_TRUE(company);
    ASSERT_EQ(company->size(), 5u);
    EXPECT_EQ((*company)[0], "Clinic");
    EXPECT_EQ((*company)[1], "");

    NSPrintInformation again;
    again.setSeries(series->getDICOMSeries());
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& d = dynamic_cast<NSPrintInformation&>(controller);
            EXPECT_FALSE(d.checkBoxPrintCompanyInfo->isChecked());
            EXPECT_EQ(d.comboImagesPerPage->currentIndex(), 3);
            EXPECT_TRUE(d.radioPrintImageRange->isChecked());
            EXPECT_FALSE(d.radioPrintAllImages->isChecked());
            EXPECT_EQ(d.textFieldCompanyName->text(), "Clinic");
            d.PressCancel();
        });
    EXPECT_EQ(again.runModal(), 0);
}

// The range never runs backwards: a From above the To moves the To up, a To below the From moves
// the From down.
TEST_F(PrintCommands, OptionsRangeNeverRunsBackwards)
{
    const auto series = Open(MakeFramesFile(6));
    ASSERT_TRUE(series);
    struct Case
    {
        int to, from; // chosen in this order; -1 leaves the combo
        long wantFrom, wantTo;
    };
    for (const Case& c : std::vector<Case>{{2, 4, 4, 4}, {-1, 3, 3, 5}, {1, -1, 0, 1}, {3, 5, 5, 5}})
    {
        NSPrintInformation dialog;
        dialog.setSeries(series->getDICOMSeries());
        m_script.AnswerWindow(
            [c](PlatformWindowController& controller)
            {
                auto& d = dynamic_cast<NSPrintInformation&>(controller);
                if (c.to >= 0)
                    Choose(d.comboPrintImageTo, c.to);
                if (c.from >= 0)
                {
                    // A From above the To chosen first: the To follows it up.
                    Choose(d.comboPrintImageFrom, c.from);
                }
                EXPECT_EQ(d.comboPrintImageFrom->currentIndex(), d.getImageFrom());
                EXPECT_EQ(d.comboPrintImageTo->currentIndex(), d.getImageTo());
                d.PressOK();
            });
        ASSERT_EQ(dialog.runModal(), 1);
        EXPECT_EQ(dialog.getImageFrom(), c.wantFrom) << c.to << " " << c.from;
        EXPECT_EQ(dialog.getImageTo(), c.wantTo) << c.to << " " << c.from;
    }
    // A To below the From moves the From down.
    NSPrintInformation dialog;
    dialog.setSeries(series->getDICOMSeries());
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& d = dynamic_cast<NSPrintInformation&>(controller);
            Choose(d.comboPrintImageFrom, 4);
            Choose(d.comboPrintImageTo, 2);
            d.PressOK();
        });
    ASSERT_EQ(dialog.runModal(), 1);
    EXPECT_EQ(dialog.getImageFrom(), 2);
    EXPECT_EQ(dialog.getImageTo(), 2);
}

// The study and patient scopes clear and disable the image choice, yet OK stores the earlier
// choice; back on the series scope it shows again. Cancel stores nothing, even after edits; a
// stored scope outside the three sets no radio and is stored back unchanged.
TEST_F(PrintCommands, OptionsScopesKeepTheImageChoiceAndCancelStoresNothing)
{
    const auto series = Open(MakeFramesFile(4));
    ASSERT_TRUE(series);
    UserDefaults::SetIntegerArray("Print Content", {1, 0, 2, 1});
    NSPrintInformation dialog;
    dialog.setSeries(series->getDICOMSeries());
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& d = dynamic_cast<NSPrintInformation&>(controller);
            EXPECT_TRUE(d.radioPrintCurrentImage->isChecked());
            for (QRadioButton* scope : {d.radioPrintCurrentStudy, d.radioPrintCurrentPatient})
            {
                scope->click();
                EXPECT_TRUE(scope->isChecked());
                EXPECT_FALSE(d.radioPrintCurrentSeries->isChecked());
                for (QWidget* control : std::initializer_list<QWidget*>{d.radioPrintAllImages, d.radioPrintCurrentImage,
                                                                        d.radioPrintImageRange, d.comboPrintImageFrom,
                                                                        d.comboPrintImageTo, d.textFieldTo})
                    EXPECT_FALSE(control->isEnabled());
                for (QRadioButton* image : {d.radioPrintAllImages, d.radioPrintCurrentImage, d.radioPrintImageRange})
                    EXPECT_FALSE(image->isChecked());
                EXPECT_EQ(d.comboPrintImageFrom->currentIndex(), -1);
                EXPECT_EQ(d.comboPrintImageTo->currentIndex(), -1);
            }
            d.radioPrintCurrentSeries->click();
            EXPECT_TRUE(d.radioPrintCurrentImage->isChecked());
            EXPECT_TRUE(d.comboPrintImageTo->isEnabled());
            EXPECT_EQ(d.comboPrintImageTo->currentIndex(), 3);
            d.radioPrintCurrentPatient->click();
            d.PressOK();
        });
    ASSERT_EQ(dialog.runModal(), 1);
    EXPECT_EQ(dialog.getPrintType(), 2);
    EXPECT_EQ(UserDefaults::GetIntegerArray("Print Content"), (std::vector<long long>{1, 2, 2, 1}));

    // Cancel after edits leaves both keys as they were.
    const auto company = UserDefaults::GetStringArray("Company Info");
    NSPrintInformation cancelled;
    cancelled.setSeries(series->getDICOMSeries());
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& d = dynamic_cast<NSPrintInformation&>(controller);
            d.textFieldAddress->setText("Elsewhere");
            d.checkBoxPrintCompanyInfo->click();
            d.radioPrintCurrentSeries->click();
            d.PressCancel();
        });
    EXPECT_EQ(cancelled.runModal(), 0);
    EXPECT_EQ(UserDefaults::GetIntegerArray("Print Content"), (std::vector<long long>{1, 2, 2, 1}));
    EXPECT_EQ(UserDefaults::GetStringArray("Company Info"), company);

    // A scope of 7: the radios stay as the window was built, and OK stores the 7 again.
    UserDefaults::SetIntegerArray("Print Content", {1, 7, 0, 0});
    NSPrintInformation odd;
    odd.setSeries(series->getDICOMSeries());
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& d = dynamic_cast<NSPrintInformation&>(controller);
            EXPECT_TRUE(d.radioPrintCurrentSeries->isChecked());
            EXPECT_FALSE(d.radioPrintCurrentStudy->isChecked() || d.radioPrintCurrentPatient->isChecked());
            d.PressOK();
        });
    ASSERT_EQ(odd.runModal(), 1);
    EXPECT_EQ(UserDefaults::GetIntegerArray("Print Content"), (std::vector<long long>{1, 7, 0, 0}));
}

// --- The print view -----------------------------------------------------------------------------

// The image cells of every page, read off the rendering at 72 dpi (a pixel a point): how many
// pages, which frame each cell shows in reading order, cells of one size, two columns but for 1
// and 2 per page, and the free room around the cells shared out evenly.
TEST_F(PrintCommands, ImagePagesHoldTheirGridOfTheChosenImages)
{
    const auto series = Open(MakeFramesFile(13));
    ASSERT_TRUE(series);
    struct Case
    {
        Choices choices;
        std::vector<std::vector<int>> pages; // the frames of each page's cells
    };
    const std::vector<Case> cases = {
        {{.perPage = 4}, {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12}}},
        {{.perPage = 3, .images = 2, .from = 4, .to = 9}, {{4, 5, 6, 7, 8, 9}}},
        {{.perPage = 3, .images = 1, .from = 4, .to = 6}, {{4, 5, 6}}},
        {{.perPage = 2, .images = 2, .from = 3, .to = 8}, {{3, 4, 5, 6}, {7, 8}}},
        {{.perPage = 1, .images = 2, .from = 0, .to = 2}, {{0, 1}, {2}}},
        {{.perPage = 0, .images = 2, .from = 11, .to = 12}, {{11}, {12}}},
    };
    const int perPage[] = {1, 2, 4, 6, 8};
    for (const Case& c : cases)
    {
        Choices choices = c.choices;
        choices.title = false;
        AnswerOptions(choices);
        ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintImages:"));
        const int n = perPage[choices.perPage];
        SCOPED_TRACE(testing::Message() << n << " per page, images " << choices.images);
        ASSERT_EQ(Pages(m_pdf), static_cast<int>(c.pages.size()));
        for (size_t p = 0; p < c.pages.size(); ++p)
        {
            const Gray page = Render(m_pdf, static_cast<int>(p) + 1, m_dir.File("grid"), 72);
            ASSERT_GT(page.width, 0);
            const std::vector<QRect> cells = InkBoxes(page);
            ASSERT_EQ(cells.size(), c.pages[p].size()) << "page " << p + 1;
            std::vector<int> frames;
            std::set<int> columns;
            for (const QRect& cell : cells)
            {
                frames.push_back(FrameOfGrey(page.at(cell.center().x(), cell.center().y())));
                columns.insert(cell.left());
                EXPECT_NEAR(cell.width(), cells[0].width(), 2);
                EXPECT_NEAR(cell.height(), cells[0].height(), 2);
            }
            EXPECT_EQ(frames, c.pages[p]) << "page " << p + 1;
            EXPECT_EQ(columns.size(), n <= 2 || cells.size() == 1 ? 1u : 2u);
            if (p == 0 && n >= 4)
            {
                // The gaps left of, between and right of the two columns are one width.
                const QRectF paint = PlatformPrint::SharedPrinter().pageLayout().paintRect(QPageLayout::Point);
                const double left = cells[0].left() - paint.left();
                const double middle = cells[1].left() - cells[0].right() - 1;
                const double right = paint.right() - cells[1].right() - 1;
                EXPECT_NEAR(left, middle, 3);
                EXPECT_NEAR(right, middle, 3);
                // Rows step down the page evenly.
                if (cells.size() >= 4)
                {
                    EXPECT_NEAR(cells[2].top() - cells[0].bottom(), cells[0].top() - paint.top(), 3);
                }
            }
        }
    }
}

// The title block heads every page with the company block and the patient block: the name and
// the sex, the ID, the dates as day/month/year, the page number. The job is named after the
// patient.
TEST_F(PrintCommands, TitleBlockShowsTheCompanyAndThePatient)
{
    UserDefaults::SetStringArray("Company Info", {"Clinic North", "1 Main Street", "Phone 555", "www.north.test"});
    struct Case
    {
        std::string sex, birth, study;
        std::string name, birthShown, studyShown;
        std::string patient = "Test^Patient", charset = "", job = "Test Patient";
    };
    int number = 0;
    for (const Case& c : std::vector<Case>{
             {"F", "19800304", "20240115", "Test Patient (F)", "04/03/1980", "15/01/2024"},
             {"", "1980.03.04", "2024-01-15", "Test Patient\n", "04/03/1980", "15/01/2024"},
             {"M", "1980", "202401", "Test Patient (M)", "1980", "202401"},
             // A name in Latin-1, decoded from the file's character set for the block and the job.
             {"F", "19800304", "20240115", "M\xC3\xBCller Anna (F)", "04/03/1980", "15/01/2024", "M\xFCller^Anna^",
              "ISO_IR 100", "M\xC3\xBCller Anna"},
         })
    {
        const std::string path = MakeSeriesFile(++number, c.patient);
        std::vector<std::string> modify = {LUMORA_TOOL_DCMODIFY,     "-nb", "-i",
                                           "(0010,0030)=" + c.birth, "-i",  "(0008,0020)=" + c.study};
        if (!c.sex.empty())
            modify.insert(modify.end(), {"-i", "(0010,0040)=" + c.sex});
        if (!c.charset.empty())
            modify.insert(modify.end(), {"-i", "(0008,0005)=" + c.charset});
        modify.push_back(path);
        ASSERT_EQ(RunTool(modify).exitCode, 0);
        ASSERT_TRUE(Open(path));
        ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeriesHeader:"));
        const std::string text = PdfText(m_pdf);
        for (const std::string& want : std::vector<std::string>{
                 "Patient Name: " + c.name, "Patient ID: ID1", "Birth Date: " + c.birthShown,
                 "Study Date: " + c.studyShown, std::string("Page: 1"), std::string("Clinic North"),
                 std::string("1 Main Street"), std::string("www.north.test")})
            EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
        // The line the user left out stays empty.
        EXPECT_EQ(text.find(NSPrintInformation::sampleCompanyInfo()[4]), std::string::npos) << text;
        EXPECT_EQ(PdfInfo(m_pdf, "Title"), c.job);
    }
}

// Before the user types a company, the title block prints none: no sample name or address.
TEST_F(PrintCommands, TitleBlockPrintsNoCompanyUntilOneIsTyped)
{
    ASSERT_TRUE(Open(MakeSeriesFile(1)));
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeriesHeader:"));
    const std::string text = PdfText(m_pdf);
    EXPECT_NE(text.find("Patient Name:"), std::string::npos) << text;
    for (const std::string& sample : NSPrintInformation::sampleCompanyInfo())
        EXPECT_EQ(text.find(sample), std::string::npos) << sample << "\n" << text;
}

// The title switched off leaves pages without the block unless the command forces it; the
// block's height and the room it takes agree with the page count of the header listing.
TEST_F(PrintCommands, TitleSwitchedOffIsLeftOutUnlessForced)
{
    const auto series = Open(MakeSeriesFile(1));
    ASSERT_TRUE(series);
    AnswerOptions(Choices{.title = false});
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeries:"));
    const std::string off = PdfText(m_pdf);
    EXPECT_EQ(off.find("Patient Name:"), std::string::npos) << off;
    EXPECT_NE(off.find("0010,0010"), std::string::npos) << off;
    EXPECT_EQ(NSViewPrint::calculateTitleHeightOfSeries(series->getDICOMSeries(), PlatformPrint::SharedPrinter()), 0);
    // The listing's table begins 2 points below the page's top (a pixel a point at 72 dpi).
    const Gray page = Render(m_pdf, 1, m_dir.File("off"), 72);
    ASSERT_GT(page.width, 0);
    int firstInk = 0;
    while (firstInk < page.height && InkSpan(page, firstInk).first >= page.width)
        ++firstInk;
    const QRectF paint = PlatformPrint::SharedPrinter().pageLayout().paintRect(QPageLayout::Point);
    EXPECT_NEAR(firstInk, paint.top() + 2, 1.5);

    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeriesHeader:"));
    EXPECT_NE(PdfText(m_pdf).find("Patient Name:"), std::string::npos);
    EXPECT_GT(NSViewPrint::calculateTitleHeightOfSeries(series->getDICOMSeries(), PlatformPrint::SharedPrinter()), 20);

    // Back on with the dialog: every image page carries the block with its page number.
    AnswerOptions(Choices{.title = true});
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeries:"));
    const int pages = Pages(m_pdf);
    ASSERT_GE(pages, 2);
    EXPECT_NE(PdfText(m_pdf, pages).find("Page: " + std::to_string(pages)), std::string::npos);
}

// The header listing: rows of tag, description, VR, length and value under the title block,
// as many on a page as fit; the page count, the pages printed and the rows on each agree. An
// element of undefined length shows "FFFFFFFF"; a text too wide for its column ends in "...".
TEST_F(PrintCommands, HeaderListingFillsItsPagesRowByRow)
{
    const std::string made = dicomfile_test::MakeDicom(m_dir, "long", LongHeaderLines(), {});
    const std::string path = m_dir.File("long-undefined.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "-e", made, path}).exitCode, 0);
    const auto series = Open(path);
    ASSERT_TRUE(series);
    CDicomSeries* pSeries = series->getDICOMSeries();
    const long count = static_cast<long>(pSeries->GetDicomFile()->GetTagCount());
    const long rows = NSViewPrint::calculateRowsPerPageOfSeries(pSeries, PlatformPrint::SharedPrinter());
    const long pages = NSViewPrint::calculatePagesForHeaderOfSeries(pSeries, PlatformPrint::SharedPrinter());
    ASSERT_GT(count, rows * 2) << "the listing must run over three pages";
    EXPECT_EQ(pages, (count + rows - 1) / rows);

    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeriesHeader:"));
    ASSERT_EQ(Pages(m_pdf), pages);
    long total = 0;
    for (long p = 1; p <= pages; ++p)
    {
        const std::string text = PdfText(m_pdf, static_cast<int>(p));
        const long found = TagCodes(text);
        EXPECT_EQ(found, p < pages ? rows : count - (pages - 1) * rows) << "page " << p;
        EXPECT_NE(text.find("Page: " + std::to_string(p)), std::string::npos);
        total += found;
    }
    EXPECT_EQ(total, count);
    const std::string text = PdfText(m_pdf);
    EXPECT_NE(text.find("0008,1110"), std::string::npos);
    EXPECT_NE(text.find("FFFFFFFF"), std::string::npos) << text;
    EXPECT_NE(text.find("xxx..."), std::string::npos);
    EXPECT_EQ(text.find(std::string(110, 'x')), std::string::npos);
    EXPECT_NE(text.find("Performed Procedure"), std::string::npos);
    EXPECT_EQ(text.find("Performed Procedure Step Description"), std::string::npos);
}

// A study printed from its second series lists the header of the first series printed, and
// the pages are counted for that header: all its rows are there, then one page per image.
TEST_F(PrintCommands, StudyPrintListsTheHeaderOfItsFirstSeriesOnAllItsPages)
{
    std::vector<int> values(64 * 64, 1000);
    const auto first = Open(dicomfile_test::MakeDicom(m_dir, "first",
                                                      LongHeaderLines() + "(0020,0010) SH [5]\n" +
                                                          dicomfile_test::GreyLines(64, 64, 16, 12, 0) +
                                                          "(0028,1050) DS [2000]\n(0028,1051) DS [4000]\n",
                                                      dicomfile_test::Words(values)));
    ASSERT_TRUE(first);
    const auto second = Open(MakeSeriesFile(2));
    ASSERT_TRUE(second);
    m_delegate->activateSeries(second);
    AnswerOptions(Choices{.scope = 1});
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeries:"));
    const long headerPages =
        NSViewPrint::calculatePagesForHeaderOfSeries(first->getDICOMSeries(), PlatformPrint::SharedPrinter());
    ASSERT_GE(headerPages, 3);
    ASSERT_EQ(Pages(m_pdf), headerPages + 2);
    EXPECT_NE(PdfText(m_pdf, static_cast<int>(headerPages)).find("value 109"), std::string::npos);
    EXPECT_EQ(TagCodes(PdfText(m_pdf, static_cast<int>(headerPages) + 1)), 0);
}

// Company lines too long for the left half of the title block shrink its text until they fit;
// the patient block keeps to the right half, and the smaller text makes the block lower.
TEST_F(PrintCommands, TitleBlockTextShrinksToFitItsHalf)
{
    const auto series = Open(MakeSeriesFile(1));
    ASSERT_TRUE(series);
    const QRectF paint = PlatformPrint::SharedPrinter().pageLayout().paintRect(QPageLayout::Point);
    const double middle = paint.left() + paint.width() / 2;
    const double shortBlock =
        NSViewPrint::calculateTitleHeightOfSeries(series->getDICOMSeries(), PlatformPrint::SharedPrinter());
    const std::string address = "Department of Diagnostic and Interventional Radiology, University Hospital, "
                                "Long Street 1234, Big City";
    UserDefaults::SetStringArray("Company Info", {"Clinic", address, "Phone", "Web", "Mail"});
    EXPECT_LT(NSViewPrint::calculateTitleHeightOfSeries(series->getDICOMSeries(), PlatformPrint::SharedPrinter()),
              shortBlock);
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeriesHeader:"));
    std::string left;
    for (const Word& word : PdfWords(m_pdf))
    {
        if (word.yMin > paint.top() + shortBlock)
            continue; // below the title block
        if (word.xMin < middle)
        {
            EXPECT_LE(word.xMax, middle + 0.5) << word.text;
            left += word.text + " ";
        }
        else
            EXPECT_LE(word.xMax, paint.right() + 0.5) << word.text;
    }
    EXPECT_NE(left.find(address), std::string::npos) << left;
}

// The pages follow the shared page set-up: on landscape paper fewer rows fit a page, and the
// header pages counted for it are the pages printed, each as wide as the paper.
TEST_F(PrintCommands, PagesFollowThePageSetUp)
{
    const auto series = Open(dicomfile_test::MakeDicom(m_dir, "long", LongHeaderLines(), {}));
    ASSERT_TRUE(series);
    QPrinter& shared = PlatformPrint::SharedPrinter();
    const QPageLayout saved = shared.pageLayout();
    std::vector<long> pages;
    for (const QPageLayout::Orientation orientation : {QPageLayout::Portrait, QPageLayout::Landscape})
    {
        shared.setPageOrientation(orientation);
        const QRectF paper = shared.pageLayout().fullRect(QPageLayout::Point);
        ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintSeriesHeader:"));
        pages.push_back(NSViewPrint::calculatePagesForHeaderOfSeries(series->getDICOMSeries(), shared));
        EXPECT_EQ(Pages(m_pdf), pages.back());
        char size[64];
        std::snprintf(size, sizeof(size), "%g x %g pts", std::round(paper.width()), std::round(paper.height()));
        EXPECT_EQ(PdfInfo(m_pdf, "Page size").substr(0, std::strlen(size)), size);
    }
    shared.setPageLayout(saved);
    EXPECT_GT(pages[1], pages[0]);
}

// The study and patient scopes print every image of every listed series, series after series,
// whatever image choice and range the series scope had stored.
TEST_F(PrintCommands, StudyAndPatientScopesPrintEveryImage)
{
    const auto first = Open(MakeFramesFile(3, "first"));
    ASSERT_TRUE(first);
    const auto second = Open(MakeFramesFile(2, "second"));
    ASSERT_TRUE(second);
    for (int scope : {1, 2})
    {
        UserDefaults::SetIntegerArray("Print Content", {0, 0, 2, 2});
        m_delegate->activateSeries(first);
        m_script.AnswerWindow(
            [scope](PlatformWindowController& controller)
            {
                auto& d = dynamic_cast<NSPrintInformation&>(controller);
                Choose(d.comboPrintImageTo, 1);
                (scope == 1 ? d.radioPrintCurrentStudy : d.radioPrintCurrentPatient)->click();
                d.PressOK();
            });
        ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintImages:"));
        EXPECT_EQ(NSViewPrint::getImageTo(), 1);
        ASSERT_EQ(Pages(m_pdf), 2) << "5 images at 4 a page";
        std::vector<int> frames;
        for (int p = 1; p <= 2; ++p)
        {
            const Gray page = Render(m_pdf, p, m_dir.File("scope"), 72);
            for (const QRect& cell : InkBoxes(page))
                frames.push_back(FrameOfGrey(page.at(cell.center().x(), cell.center().y())));
        }
        EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 0, 1})) << "scope " << scope;
    }
}

// Cells take their size from the first series' image; an image of another shape keeps its own
// proportions, centred in its cell.
TEST_F(PrintCommands, ImagesOfAnotherShapeKeepTheirProportionsInTheirCells)
{
    const auto square = Open(MakeFramesFile(1, "square"));
    ASSERT_TRUE(square);
    std::vector<int> values(32 * 64, 2000);
    ASSERT_TRUE(Open(dicomfile_test::MakeDicom(
        m_dir, "wide", dicomfile_test::GreyLines(32, 64, 16, 12, 0) + "(0028,1050) DS [2000]\n(0028,1051) DS [4000]\n",
        dicomfile_test::Words(values))));
    m_delegate->activateSeries(square);
    AnswerOptions(Choices{.scope = 1, .title = false});
    ASSERT_TRUE(m_delegate->performAction("onMenuFilePrintImages:"));
    ASSERT_EQ(Pages(m_pdf), 2);
    std::vector<QRect> cells;
    for (int p = 1; p <= 2; ++p)
    {
        const std::vector<QRect> boxes = InkBoxes(Render(m_pdf, p, m_dir.File("shape"), 72));
        ASSERT_EQ(boxes.size(), 1u) << "page " << p;
        cells.push_back(boxes[0]);
    }
    EXPECT_NEAR(cells[0].width(), cells[0].height(), 2);
    EXPECT_NEAR(cells[1].width(), cells[0].width(), 2);
    EXPECT_NEAR(cells[1].height() * 2, cells[1].width(), 3);
    EXPECT_NEAR(cells[1].center().y(), cells[0].center().y(), 2);
}
