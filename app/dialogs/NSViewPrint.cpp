/*
 * Prints the header elements and the images of series, with a title block on top of each page. The
 * pages are slices of one tall strip measured in points: the static calculations give the strip's
 * height, the constructor takes it as the frame, and printOn works out the page count from it and
 * moves the painter from slice to slice. On each page the title is drawn first, because it sets
 * the rectangle below which the header rows and images are placed. The calculations and the
 * drawing share the same font metrics and row heights, so both arrive at the same rows per page.
 */
#include "dialogs/NSViewPrint.h"

#include "dialogs/NSPrintInformation.h"

#include "commands/SeriesExport.h"
#include "shell/BurnIn.h"
#include "shell/DICOMSeries.h"

#include "PlatformFont.h"
#include "PlatformImageQt.h"
#include "PlatformPrint.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
bool g_bForcePrintTitle = false;
// The range counts from 0 and includes both ends. It indexes the flat list of printable frames,
// not the frames of one series.
long g_nImageFrom = 0;
long g_nImageTo = 0;

// "Arial" at a size in points; sizes count as pixels of the painter, which paints in points.
QFont ArialFont(int size, bool bold = false)
{
    QFont font(QString::fromStdString(PlatformFont::SubstituteFamily("Arial")));
    // Qt refuses a pixel size of 0 or less, hence the lower bound.
    font.setPixelSize(std::max(1, size));
    font.setBold(bold);
    return font;
}

double Width(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

double Height(const QFont& font)
{
    return QFontMetricsF(font).height();
}

QString Text(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Trimmed(std::string text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string Decoded(CDicomFile* file, const std::string& value)
{
    const CStringA charset = file->GetCodePageString();
    return NSDicomString::getString(value.c_str(), charset);
}

// The patient name decoded, the components separated by blanks: a caret is a delimiter only
// once the name is characters (in a multi-byte code a byte 5EH may be half a character).
std::string PatientName(CDicomFile* file)
{
    std::string name = Decoded(file, static_cast<const char*>(file->GetPatientName()));
    // Empty trailing component groups and components show nothing.
    while (!name.empty() && (name.back() == '=' || name.back() == '^' || name.back() == ' '))
        name.pop_back();
    // A name such as "A^B^^=" has been cut to "A^B" by now and becomes "A B".
    std::replace(name.begin(), name.end(), '^', ' ');
    return Trimmed(name);
}

// Dates of the title block as day/month/year: "YYYYMMDD" and "YYYY.MM.DD" (any separators);
// anything else as it stands.
std::string TitleDate(const std::string& value)
{
    // Both forms give ten characters, dd/mm/yyyy, which fit here with the terminator. The form is
    // chosen by length alone.
    char text[16];
    if (value.size() == 10)
        std::snprintf(text, sizeof(text), "%c%c/%c%c/%c%c%c%c", value[8], value[9], value[5], value[6], value[0],
                      value[1], value[2], value[3]);
    else if (value.size() == 8)
        std::snprintf(text, sizeof(text), "%c%c/%c%c/%c%c%c%c", value[6], value[7], value[4], value[5], value[0],
                      value[1], value[2], value[3]);
    else
        return value;
    return text;
}

bool TitleSwitchedOff()
{
    const auto content = NSPrintInformation::storedPrintContent();
    // The title is on unless a stored first entry of 0 turns it off; missing or empty settings
    // leave it on, and the force flag overrides a stored 0.
    return content && !content->empty() && (*content)[0] == 0 && !g_bForcePrintTitle;
}

// The file whose header and patient the pages show: the current file of a DICOM file or
// series.
CDicomFile* HeaderFileOf(CDicomSeries* series)
{
    if (series == nullptr || !(series->IsDicomFile() || series->IsDicomSeries()))
        return nullptr;
    return series->GetDicomFile();
}

// The fonts and heights of the title block: the company lines and the patient measure text
// shrink together until they fit half the printable width.
struct TitleMetrics
{
    QFont regular;
    QFont bold;
    QFont large;
    double h14 = 0;
    double w14 = 0;
    double hReg = 0;
    double hBold = 0;
    // Room for one large line and four regular ones, plus half a large line shared between the top
    // and bottom edges. With heights of 16 and 12 this gives 24 + 48 = 72 points.
    double height() const { return 1.5 * h14 + 4 * hReg; }

    TitleMetrics(CDicomFile* file, const std::array<std::string, 5>& company, double printableWidth)
        : regular(ArialFont(11)), bold(ArialFont(11, true)), large(ArialFont(14))
    {
        h14 = Height(large);
        w14 = Width(large, "W");
        // One bold "W" of each half is kept free as a margin.
        const double limit = printableWidth / 2 - Width(bold, "W");
        // The added " (M)" reserves room for the patient's sex, which the drawn line appends in
        // brackets.
        const QString patient = Text(" Patient Name: " + PatientName(file) + " (M)");
        int size = 11;
        for (;;)
        {
            double widest = std::floor(Width(bold, patient));
            for (const std::string& line : company)
                widest = std::max(widest, std::floor(Width(regular, Text(line))));
            // Size 1 is the smallest: what does not fit then is cut by the page.
            if (widest < limit || size <= 1)
                break;
            // Truncation lowers the size by at least one each time (11 * 0.95 = 10.45 becomes 10,
            // then 9), so the loop reaches 1 at the latest and ends.
            size = std::max(1, static_cast<int>(size * 0.95));
            regular = ArialFont(size);
            bold = ArialFont(size, true);
        }
        // These are measured after the loop because it may have replaced both fonts.
        hReg = Height(regular);
        hBold = Height(bold);
    }
};

// Texts are placed by the top of their line, as the flipped page counts.
void DrawAt(QPainter& painter, const QFont& font, double x, double y, const QString& text)
{
    painter.setFont(font);
    // drawText places the baseline at the given point, so the ascent is added to make y the top of
    // the line.
    painter.drawText(QPointF(x, y + QFontMetricsF(font).ascent()), text);
}

// The text, shortened with "..." until it is narrower than the limit; empty when not even
// "..." fits.
QString Shortened(const QFont& font, const QString& text, double limit)
{
    if (Width(font, text) < limit)
        return text;
    QString base = text;
    while (!base.isEmpty())
    {
        // A character stored as a surrogate pair loses both halves together; half a pair would
        // print as a broken character.
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
        if (Width(font, base + "...") < limit)
            return base + "...";
    }
    return Width(font, "...") < limit ? QString("...") : QString();
}

// The column edges of the header table, measured from sample texts. Each edge adds its column's
// width to the edge before it, and the last column runs from c4 to the page's right side. The page
// calculation and the drawing both take the row height from here, so a change affects them alike.
struct HeaderColumns
{
    QFont font = ArialFont(8);
    double c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    double row = 0;
    HeaderColumns()
    {
        c1 = std::floor(Width(font, " 0000,0000 "));
        c2 = std::floor(Width(font, "AAAAAAAAAAAAAAAAAAAAAAAAAA") + c1);
        c3 = std::floor(Width(font, " WW") + c2);
        c4 = std::floor(Width(font, " FFFFFFFF ") + c3);
        row = Height(font) + 4;
    }
};

// Images on the pages: 0 the whole flat list, 1 the current image, 2 the range. The study and
// patient scopes print every image: their dialog shows no image choice, and a range of the
// active series' frames means nothing across several series.
long ImageChoice()
{
    const auto content = NSPrintInformation::storedPrintContent();
    if (!content || content->size() < 4)
        return 0;
    // The second entry is the scope and the fourth the image choice. A stored choice of 2
    // therefore counts as 0 while the scope is 1 or 2.
    const long long scope = (*content)[1];
    return scope == 1 || scope == 2 ? 0 : static_cast<long>((*content)[3]);
}

long ImageCount(const NSViewPrint::SeriesList& list)
{
    switch (ImageChoice())
    {
        case 1: return 1;
        // Both ends count: a range from 3 to 7 is five images.
        case 2: return g_nImageTo - g_nImageFrom + 1;
        default:
        {
            long count = 0;
            for (const auto& each : list)
                if (CDicomSeries* series = each ? each->getDICOMSeries() : nullptr)
                    count += static_cast<long>(series->GetFrameCount());
            return count;
        }
    }
}
} // namespace

// --- Settings and page calculations -------------------------------------------------------------

NSViewPrint::PageGeometry NSViewPrint::pageGeometry(const QPrinter& printer)
{
    // Everything is measured in points, the unit of the scaled painter in printOn.
    const QPageLayout layout = printer.pageLayout();
    const QRectF paper = layout.fullRect(QPageLayout::Point);
    const QRectF paint = layout.paintRect(QPageLayout::Point);
    return {paper.width(), paper.height(), paint.width(), paint.height()};
}

void NSViewPrint::setForcePrintTitle(bool force)
{
    g_bForcePrintTitle = force;
}

bool NSViewPrint::getForcePrintTitle()
{
    return g_bForcePrintTitle;
}

void NSViewPrint::setImageFrom(long from)
{
    g_nImageFrom = from;
}

void NSViewPrint::setImageTo(long to)
{
    g_nImageTo = to;
}

long NSViewPrint::getImageFrom()
{
    return g_nImageFrom;
}

long NSViewPrint::getImageTo()
{
    return g_nImageTo;
}

int NSViewPrint::imagesPerPage()
{
    const auto content = NSPrintInformation::storedPrintContent();
    // The stored value is an index into the table of page layouts, not a number of images; a
    // missing or out-of-range index gives 6.
    if (!content || content->size() < 3 || (*content)[2] < 0 ||
        (*content)[2] >= static_cast<long long>(NSPrintInformation::kImagesPerPage.size()))
        return 6;
    return NSPrintInformation::kImagesPerPage[static_cast<size_t>((*content)[2])];
}

double NSViewPrint::calculateTitleHeightOfSeries(CDicomSeries* series, const QPrinter& printer)
{
    CDicomFile* file = HeaderFileOf(series);
    if (file == nullptr || TitleSwitchedOff())
        return 0;
    // The height depends on the file, since a long patient name or company line shrinks the font.
    // drawTitleOnPrinter builds the same metrics from the company lines copied by the constructor.
    return TitleMetrics(file, NSPrintInformation::storedCompanyInfo(), pageGeometry(printer).width).height();
}

double NSViewPrint::calculateTagHeight()
{
    return HeaderColumns().row;
}

long NSViewPrint::calculateRowsPerPageOfSeries(CDicomSeries* series, const QPrinter& printer)
{
    // The 2 points are the gap that drawTitleOnPrinter leaves below the title, or in its place
    // when it is off. A page 800 high with a title of 72 and rows of 14 holds 726 / 14, cut down
    // to 51 rows.
    const double allowance = calculateTitleHeightOfSeries(series, printer) + 2;
    const long rows = static_cast<long>((pageGeometry(printer).height - allowance) / calculateTagHeight());
    // A page holds at least one row, however tall the title block.
    return std::max(1L, rows);
}

long NSViewPrint::calculatePagesForHeaderOfSeries(CDicomSeries* series, const QPrinter& printer)
{
    CDicomFile* file = series != nullptr ? series->GetDicomFile() : nullptr;
    if (file == nullptr)
        return 0;
    const long rows = calculateRowsPerPageOfSeries(series, printer);
    const long count = static_cast<long>(file->GetTagCount());
    // Rounds up: 100 elements at 51 rows take 150 / 51 = 2 pages, and no elements take none.
    return (count + rows - 1) / rows;
}

long NSViewPrint::calculatePagesForImagesOfSeries(const SeriesList& series)
{
    const long count = ImageCount(series);
    const long n = imagesPerPage();
    // Rounds up as well: 13 images at 6 a page take 18 / 6 = 3 pages. The test for a positive
    // count covers a range whose end lies before its start.
    return count > 0 ? (count + n - 1) / n : 0;
}

QRectF NSViewPrint::calculateFrameForHeaderOfSeries(CDicomSeries* series, const QPrinter& printer)
{
    const PageGeometry page = pageGeometry(printer);
    // Without a file the frame is one sheet of paper, which printOn takes as a single page.
    if (series == nullptr || series->GetDicomFile() == nullptr)
        return {0, 0, page.paperWidth, page.paperHeight};
    return {0, 0, page.paperWidth, static_cast<double>(calculatePagesForHeaderOfSeries(series, printer)) * page.height};
}

QRectF NSViewPrint::calculateFrameForImagesOfSeries(const SeriesList& series, const QPrinter& printer)
{
    const PageGeometry page = pageGeometry(printer);
    return {0, 0, page.paperWidth, static_cast<double>(calculatePagesForImagesOfSeries(series)) * page.height};
}

QRectF NSViewPrint::calculateFrameForHeaderOfSeries(CDicomSeries* series, const SeriesList& images,
                                                    const QPrinter& printer)
{
    const PageGeometry page = pageGeometry(printer);
    if (series == nullptr || series->GetDicomFile() == nullptr)
        return {0, 0, page.paperWidth, page.paperHeight};
    // The two counts are added because the images start on a fresh page after the last header
    // page.
    const long pages = calculatePagesForHeaderOfSeries(series, printer) + calculatePagesForImagesOfSeries(images);
    return {0, 0, page.paperWidth, static_cast<double>(pages) * page.height};
}

// --- The view ------------------------------------------------------------------------------------

NSViewPrint::NSViewPrint(const QRectF& frame) : m_frame(frame)
{
    const std::array<std::string, 5> company = NSPrintInformation::storedCompanyInfo();
    strCompanyName = company[0];
    strAddress = company[1];
    strPhone = company[2];
    strWeb = company[3];
    strEmail = company[4];
}

void NSViewPrint::setSeries(const SeriesList& series)
{
    vcSeries = series;
    // The flat list is rebuilt with each new set of series, since the drawing methods find their
    // images through it.
    getFramesForPrint();
    CDicomFile* file = headerFile();
    sPatient = file != nullptr ? PatientName(file) : std::string();
}

void NSViewPrint::getFramesForPrint()
{
    // The two lists run in parallel: the same position in both names one image by its series and
    // its frame number. Missing frames are left out, so a position here can differ from the frame
    // number.
    vcDicomSeries.clear();
    vcDicomFrameNumber.clear();
    for (const auto& each : vcSeries)
    {
        CDicomSeries* series = each ? each->getDICOMSeries() : nullptr;
        if (series == nullptr)
            continue;
        const unsigned long count = series->GetFrameCount();
        for (unsigned long j = 0; j < count; ++j)
            if (series->GetFrame(j) != nullptr)
            {
                vcDicomSeries.push_back(each);
                vcDicomFrameNumber.push_back(static_cast<int>(j));
            }
    }
}

// The first series with at least one existing frame supplies the header; if none has one, the
// first series of the list does. An empty list or an empty first entry gives null.
CDicomSeries* NSViewPrint::headerSeriesOfList(const SeriesList& series)
{
    // A series without images (a header-only file) still has its header printed.
    for (const auto& each : series)
        if (CDicomSeries* toolkit = each ? each->getDICOMSeries() : nullptr)
            for (unsigned long j = 0; j < toolkit->GetFrameCount(); ++j)
                if (toolkit->GetFrame(j) != nullptr)
                    return toolkit;
    return !series.empty() && series.front() ? series.front()->getDICOMSeries() : nullptr;
}

CDicomFile* NSViewPrint::headerFile() const
{
    return HeaderFileOf(headerSeriesOfList(vcSeries));
}

bool NSViewPrint::print()
{
    std::unique_ptr<QPrinter> printer = PlatformPrint::BeginPrint(sPatient);
    // If no printer comes back, nothing is drawn and the answer is false.
    return printer && printOn(*printer);
}

bool NSViewPrint::printOn(QPrinter& printer)
{
    m_page = pageGeometry(printer);
    // Written this way the test also rejects NaN, and it protects the division below.
    if (!(m_page.height > 0))
        return false;
    // The strip is cut into pages of the printable height. The frame is a whole number of
    // them, or one paper size (one page) when there is no header to list; a frame without any
    // page's worth still prints one blank page.
    const long whole = std::lround(m_frame.height() / m_page.height);
    // With pages 800 high a frame of 2400 gives 3 pages. A paper height of 842 rounds to 1 but
    // misses by 42, so it falls back to one page, as does an empty frame.
    const long pages = whole >= 1 && std::abs(whole * m_page.height - m_frame.height()) < 0.01 ? whole : 1;
    // No decode task of the viewer may be reading the files while the pages are made.
    for (const auto& each : vcSeries)
        if (each)
            SeriesExport::settle(*each);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The painter is local to this method; the drawing methods reach it through this pointer,
    // which is cleared again once the pages are done.
    m_pPainter = &painter;
    // A point is 1/72 inch, so at 600 dots per inch one point covers about 8.33 device units.
    const double scale = printer.resolution() / 72.0;
    for (long p = 1; p <= pages; ++p)
    {
        // Beginning the painter has already opened the first page.
        if (p > 1)
            printer.newPage();
        // Saving and restoring the state keeps the scale and shift of one page from adding up with
        // those of the next.
        painter.save();
        painter.scale(scale, scale);
        // Being applied after the scale, the shift is in points; it brings the top of slice p to
        // the top of the sheet.
        painter.translate(0, -m_page.pageTop(p));
        // The clip keeps content that overruns its slice from showing outside the printable area.
        painter.setClipRect(QRectF(0, m_page.pageTop(p), m_page.width, m_page.height));
        // The drawing methods take the page from this member, so it has to be set before drawRect,
        // which ignores its argument.
        m_nPage = p;
        drawRect(p);
        painter.restore();
    }
    m_pPainter = nullptr;
    return painter.end();
}

void NSViewPrint::drawRect(long)
{
    if (bPrintHeader && bPrintImages)
        printSeries();
    else if (bPrintHeader)
        printHeader();
    else if (bPrintImages)
        printImages();
}

void NSViewPrint::printSeries()
{
    // The title comes first because it sets rectTitle. The header and image steps are both called
    // on every page, and each returns early on pages that belong to the other.
    drawTitleOnPrinter();
    drawHeaderOnPrinter();
    drawImagesOnPrinter(imagesPerPage());
}

void NSViewPrint::printHeader()
{
    drawTitleOnPrinter();
    drawHeaderOnPrinter();
}

void NSViewPrint::printImages()
{
    drawTitleOnPrinter();
    drawImagesOnPrinter(imagesPerPage());
}

void NSViewPrint::drawTitleOnPrinter()
{
    const double top = m_page.pageTop(m_nPage);
    const double W = m_page.width;
    if (TitleSwitchedOff())
    {
        // Even without a title 2 points stay free, matching the allowance in
        // calculateRowsPerPageOfSeries.
        rectTitle = QRectF(0, top, W, 2);
        return;
    }
    CDicomFile* file = headerFile();
    if (file == nullptr)
        return;
    QPainter& painter = *m_pPainter;
    const TitleMetrics title(file, {strCompanyName, strAddress, strPhone, strWeb, strEmail}, W);
    const double height = title.height();
    painter.fillRect(QRectF(0, top, W / 2, height), QColor::fromRgbF(196 / 255.0, 1, 1));
    painter.fillRect(QRectF(W / 2, top, W / 2, height), QColor::fromRgbF(1, 1, 196 / 255.0));
    rectTitle = QRectF(0, top, W, height);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rectTitle);
    // Enlarged after the border is drawn, so the extra 2 points become a gap between the title and
    // what follows.
    rectTitle.setHeight(height + 2);

    // A quarter of a large line is left above the text, as counted in the height of the block.
    const double y0 = top + std::floor(0.25 * title.h14);
    const double x = title.w14;
    DrawAt(painter, title.large, x, y0, Text(strCompanyName));
    DrawAt(painter, title.regular, x, y0 + title.h14, Text(strAddress));
    DrawAt(painter, title.regular, x, y0 + title.h14 + title.hReg, Text(strPhone));
    DrawAt(painter, title.regular, x, y0 + title.h14 + 2 * title.hReg, Text(strWeb));
    DrawAt(painter, title.regular, x, y0 + title.h14 + 3 * title.hReg, Text(strEmail));

    std::string name = PatientName(file);
    const std::string sex = Trimmed(Decoded(file, static_cast<const char*>(file->GetPatientSex())));
    if (!sex.empty())
        name += " (" + sex + ")";
    const std::pair<const char*, std::string> lines[] = {
        {" Patient Name: ", name},
        {" Patient ID: ", Trimmed(static_cast<const char*>(file->GetPatientID()))},
        {" Birth Date: ", TitleDate(Trimmed(static_cast<const char*>(file->GetPatientBirthDate())))},
        {" Study Date: ", TitleDate(Trimmed(static_cast<const char*>(file->GetStudyDate())))},
        {" Page: ", std::to_string(m_nPage)}};
    double y = y0;
    for (const auto& [label, value] : lines)
    {
        DrawAt(painter, title.bold, W / 2, y, label);
        // The value starts where its bold label ends, so the label's width is measured in the bold
        // font.
        DrawAt(painter, title.regular, W / 2 + Width(title.bold, label), y, Text(value));
        y += title.hBold;
    }
}

void NSViewPrint::drawHeaderOnPrinter()
{
    CDicomFile* file = headerFile();
    // Pages after nHeaderPages belong to the images.
    if (m_nPage > nHeaderPages || file == nullptr)
        return;
    QPainter& painter = *m_pPainter;
    const HeaderColumns columns;
    const double W = m_page.width;
    // This must give the same number as calculateRowsPerPageOfSeries; if they differed, the last
    // elements could lack a page or the last page could be empty.
    const long rows = std::max(1L, static_cast<long>((m_page.height - rectTitle.height()) / columns.row));
    const long count = static_cast<long>(file->GetTagCount());
    // With 51 rows a page and 100 elements, page 2 runs from index 51 up to but not including 100,
    // which is 49 rows.
    const long first = (m_nPage - 1) * rows;
    const long end = std::min(m_nPage * rows, count);
    if (end <= first)
        return;
    const double ty = std::floor(rectTitle.y() + rectTitle.height());
    const double bottom = ty + static_cast<double>(end - first) * columns.row;
    painter.setPen(QPen(Qt::black, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0, ty, W, bottom - ty));
    for (long k = 0; k < end - first; ++k)
        painter.drawLine(QPointF(0, ty + k * columns.row), QPointF(W, ty + k * columns.row));
    for (double x : {columns.c1, columns.c2, columns.c3, columns.c4})
        painter.drawLine(QPointF(x, ty), QPointF(x, bottom));

    painter.setPen(Qt::black);
    const CStringA charset = file->GetCodePageString();
    for (long i = first; i < end; ++i)
    {
        CDicomTag* tag = file->GetTag(static_cast<unsigned long>(i));
        // A missing element leaves its row blank, so the rows below keep their places.
        if (tag == nullptr)
            continue;
        const double y = ty + static_cast<double>(i - first) * columns.row;
        char text[32];
        std::snprintf(text, sizeof(text), "%04X,%04X", tag->GetGroup(), tag->GetElement());
        DrawAt(painter, columns.font, 2, y, text);
        const QString description = Text(" " + std::string(static_cast<const char*>(tag->GetDescription())));
        // The 4 points are the text's offset of 2 on the left and as much on the right, which
        // keeps the text off the column lines.
        DrawAt(painter, columns.font, columns.c1 + 2, y,
               Shortened(columns.font, description, columns.c2 - columns.c1 - 4));
        DrawAt(painter, columns.font, columns.c2 + 2, y, Text(static_cast<const char*>(tag->GetVR())));
        // In DICOM this length means undefined, so it is shown in hexadecimal instead of as a huge
        // decimal number.
        if (tag->GetLongSize() == 0xFFFFFFFF)
            std::snprintf(text, sizeof(text), "FFFFFFFF");
        else
            std::snprintf(text, sizeof(text), "%u", tag->GetDataSize());
        DrawAt(painter, columns.font, columns.c3 + 2, y, text);
        std::string value(static_cast<const char*>(tag->DataToCString("ISO_IR 100")));
        // Line breaks become blanks so that the value stays within its single row.
        std::replace(value.begin(), value.end(), '\n', ' ');
        value = NSDicomString::getString(value.c_str(), charset);
        DrawAt(painter, columns.font, columns.c4 + 2, y, Shortened(columns.font, Text(value), W - columns.c4 - 4));
    }
}

void NSViewPrint::drawImagesOnPrinter(int n)
{
    if (m_nPage <= nHeaderPages || headerFile() == nullptr || vcDicomSeries.empty() || n <= 0)
        return;
    const long choice = ImageChoice();
    // S and E are the first and last positions in the flat list. The end is capped at the list's
    // last entry, so a range set too wide stops there.
    const long S = choice == 0 ? 0 : g_nImageFrom;
    const long E = std::min(choice == 0 ? static_cast<long>(vcDicomSeries.size()) - 1 : g_nImageTo,
                            static_cast<long>(vcDicomSeries.size()) - 1);
    // With 2 header pages and 6 images a page, page 4 starts at S + 6 and ends at S + 11 or at E,
    // whichever is lower.
    const long first = S + (m_nPage - 1 - nHeaderPages) * n;
    const long last = std::min(first + n - 1, E);
    if (first < 0 || first > last)
        return;
    // The first series' image sets the cell size for all pages; drawImage fits images of other
    // sizes into those cells.
    CDicomSeries* reference = vcDicomSeries.front()->getDICOMSeries();
    MCImage* image = reference != nullptr ? reference->GetImage() : nullptr;
    if (image == nullptr || image->GetWidth() == 0 || image->GetHeight() == 0)
        return;
    const double w = image->GetWidth(), h = image->GetHeight();
    const double Wi = m_page.width;
    const double Hi = m_page.height - rectTitle.height();
    const double top = m_page.pageTop(m_nPage) + rectTitle.height();
    const auto floor = [](double v) { return std::floor(v); };

    if (n == 1)
    {
        // A margin of 10 stays on each side. For a 512 x 512 image in an area of 500 x 700 the
        // scale is 480 / 512, so the image is 480 square and sits 10 from the left and 110 below
        // the title.
        const double s = std::min((Wi - 20) / w, (Hi - 20) / h);
        const double dw = floor(w * s), dh = floor(h * s);
        drawImage({floor((Wi - 20 - dw) / 2 + 10), floor(top + (Hi - 20 - dh) / 2 + 10), dw, dh}, w, h,
                  static_cast<size_t>(first));
        return;
    }
    // Two images are stacked in one column; larger numbers fill two columns, so 6 images make 3
    // rows.
    const int rows = n == 2 ? 2 : n / 2;
    // Ten points for each gap between the rows and for the space above and below them: 3 rows need
    // 40.
    const double margin = 10.0 * rows + 10;
    const double s = n == 2 ? std::min((Wi - 20) / (2 * w), (Hi - margin) / (2 * h))
                            : std::min((Wi - 30) / (2 * w), (Hi - margin) / (rows * h));
    const double dw = floor(w * s), dh = floor(h * s);
    double y = 0, step = 0;
    // The height left over is shared equally above, between and below the rows. In an area 700
    // high, 3 rows of 200 leave 100, so the gaps are 25 and the rows start at 25, 250 and 475.
    const double g = floor((Hi - rows * dh) / (rows + 1));
    if (g > 0)
    {
        y = floor(top + g);
        step = g;
    }
    else
    {
        // With nothing left to share, fixed gaps of 10 are used.
        y = floor(top + (Hi - margin - rows * dh) / rows + 10);
        step = 10;
    }
    if (n == 2)
    {
        double x = floor((Wi - dw) / 2);
        if (x <= 0)
            x = floor((Wi - 20 - dw) / 2 + 10);
        drawImage({x, y, dw, dh}, w, h, static_cast<size_t>(first));
        if (first != E && first + 1 <= last)
            drawImage({x, y + step + dh, dw, dh}, w, h, static_cast<size_t>(first + 1));
        return;
    }
    // The spare width is split the same way: 500 wide with cells of 200 gives gaps of 33, so the
    // columns start at 33 and 266.
    double gap = floor((Wi - 2 * dw) / 3);
    double left = gap;
    if (gap <= 0)
    {
        left = floor((Wi - (2 * dw + 20)) / 2);
        gap = 10;
    }
    const double right = left + dw + gap;
    long entry = first;
    for (int row = 0; row < rows && entry <= last && entry <= E; ++row)
    {
        drawImage({left, y, dw, dh}, w, h, static_cast<size_t>(entry));
        // With an odd number of images the right cell of the last row stays empty.
        if (entry < E && entry + 1 <= last)
            drawImage({right, y, dw, dh}, w, h, static_cast<size_t>(entry + 1));
        entry += 2;
        y += step + dh;
    }
}

void NSViewPrint::drawImage(const QRectF& cell, double w, double h, size_t entry)
{
    // The position must be within the flat list before both parallel lists are read with it. Here
    // and below, an image that cannot be had leaves its cell empty and the page goes on.
    if (entry >= vcDicomSeries.size())
        return;
    const PlatformImage image = getImageOfSeries(vcDicomSeries[entry].get(), vcDicomFrameNumber[entry]);
    if (image.IsNull())
        return;
    const QImage picture = ToQImage(image);
    if (picture.isNull())
        return;
    QRectF target = cell;
    // An image of another size than the reference keeps its proportions inside the cell.
    if (picture.width() != static_cast<int>(w) || picture.height() != static_cast<int>(h))
    {
        // With a cell of 480 x 480 and an image of 640 x 480 this gives 480 x 360, centred 60
        // below the top of the cell.
        const QSizeF size = QSizeF(picture.size()).scaled(cell.size(), Qt::KeepAspectRatio);
        target = QRectF(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2, size.width(),
                        size.height());
    }
    m_pPainter->drawImage(target, picture, QRectF(0, 0, picture.width(), picture.height()));
}

PlatformImage NSViewPrint::getImageOfSeries(DICOMSeries* series, long frame)
{
    CDicomSeries* toolkit = series != nullptr ? series->getDICOMSeries() : nullptr;
    // A negative frame is tested before the cast, which would turn it into a huge index.
    if (toolkit == nullptr || frame < 0 || static_cast<unsigned long>(frame) >= toolkit->GetFrameCount())
        return PlatformImage();
    if (toolkit->GetFrame(static_cast<unsigned long>(frame)) == nullptr)
        return PlatformImage();
    // Just this one frame is decoded, and before the picture with its burnt-in content is made
    // from it.
    toolkit->DecodeFrames(static_cast<unsigned long>(frame), static_cast<unsigned long>(frame));
    return BurnInImageOfFrame(*series, static_cast<uint64_t>(frame));
}
