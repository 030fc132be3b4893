/*
 * Runs the print options dialog and paints the pages: a text dump of a series' DICOM tags, then
 * images, one to a page. The dialog takes its limits from the frame count given to setSeries, and
 * its getters read the controls back. A view needs its series, flags and header page count set
 * before print(), which does not count the header pages itself. The image range and title flag are
 * file-level variables shared by all views, so they keep their last values from one print to the
 * next.
 */
#include "PrintView.h"

#include "DiscWindows.h"
#include "SeriesExport.h"
#include "shell/BurnIn.h"
#include "shell/DICOMSeries.h"

#include "PlatformImageQt.h"
#include "dicom/CDicomLib.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"

#include <QComboBox>
#include <QFont>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QPainter>
#include <QPrinter>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace
{
bool g_bForcePrintTitle = false;
// Both ends count from 1 and are inclusive; print() fits them to each series' own frame count.
long g_nImageFrom = 1;
long g_nImageTo = 0; // 0: to the last image

// Page counting and painting share this font; with different ones the counted pages would not
// match the lines drawn.
QFont PrintFont()
{
    QFont font("DejaVu Sans");
    font.setPointSizeF(9);
    return font;
}

// The paintable area of the page, in the painter's coordinates.
QRectF PageArea(QPrinter& printer)
{
    // The paint rectangle is offset by the page margins, while the painter's origin is already its
    // top left corner, so only its size is kept.
    const QRectF paint = printer.pageLayout().paintRectPixels(printer.resolution());
    return QRectF(0, 0, paint.width(), paint.height());
}

std::string TitleOf(CDicomSeries* series)
{
    CDicomFile* file = series != nullptr ? series->GetDicomFile() : nullptr;
    return file != nullptr ? NSUtilities::patientLine(file) + "   " + NSUtilities::seriesLine(file) : std::string();
}

// Lines of one page height, after the title line.
long LinesPerPage(QPrinter& printer, QPainter* painter)
{
    const QFontMetricsF metrics(PrintFont(), painter != nullptr ? painter->device() : &printer);
    // One line goes to the title and one stays spare at the foot. With a height of 1000 and a
    // spacing of 20, 48 lines fit and the last baseline is at 980. The minimum of 1 keeps the page
    // count from dividing by zero.
    const double height = PageArea(printer).height() - 2 * metrics.lineSpacing();
    return std::max(1L, static_cast<long>(height / metrics.lineSpacing()));
}
} // namespace

// --- NSPrintInformation -------------------------------------------------------------------------

NSPrintInformation::NSPrintInformation() : PlatformWindowController("NSPrintInformation") {}

void NSPrintInformation::setSeries(CDicomSeries* series)
{
    m_nFrames = series != nullptr ? std::max(1L, static_cast<long>(series->GetFrameCount())) : 1;
    // A window already built is refilled at once, which also resets the chosen range to the whole
    // series.
    if (isWindowLoaded())
        windowDidLoad();
}

void NSPrintInformation::buildWindow(QDialog& window)
{
    window.setWindowTitle("Print");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    popupType = new QComboBox(&window);
    // The order matters: the index is the print type, 0 for series, 1 for study and 2 for patient.
    popupType->addItems({"Current series", "Current study", "Current patient"});
    fieldFrom = new QSpinBox(&window);
    fieldTo = new QSpinBox(&window);
    form->addRow("Print:", popupType);
    form->addRow("From image:", fieldFrom);
    form->addRow("To image:", fieldTo);
    layout->addLayout(form);
    AddStandardButtons(*this, window, *layout);
}

void NSPrintInformation::windowDidLoad()
{
    const int frames = static_cast<int>(std::min<long>(m_nFrames, 1000000));
    // Ranges come before values because a spin box clamps its value: under Qt's default maximum of
    // 99, a value of 300 would become 99.
    fieldFrom->setRange(1, frames);
    fieldTo->setRange(1, frames);
    fieldFrom->setValue(1);
    fieldTo->setValue(frames);
}

int NSPrintInformation::getPrintType() const
{
    return popupType != nullptr ? popupType->currentIndex() : 0;
}

long NSPrintInformation::getImageFrom() const
{
    return fieldFrom != nullptr ? fieldFrom->value() : 1;
}

long NSPrintInformation::getImageTo() const
{
    // An end below the start is lifted to it: from 12 to 5 gives 12 to 12. Without a window the
    // result is 0, which print() takes as the last image.
    return fieldTo != nullptr ? std::max(fieldTo->value(), fieldFrom->value()) : 0;
}

void NSPrintInformation::setPrintType(int type)
{
    // Builds the controls if the window has not been loaded yet, so the pointer used next is set.
    window();
    popupType->setCurrentIndex(type);
}

void NSPrintInformation::setImageRange(long from, long to)
{
    window();
    fieldFrom->setValue(static_cast<int>(from));
    fieldTo->setValue(static_cast<int>(to));
}

// --- NSViewPrint --------------------------------------------------------------------------------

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

std::vector<std::string> NSViewPrint::headerLinesOfSeries(CDicomSeries* series)
{
    std::vector<std::string> lines;
    CDicomFile* file = series != nullptr ? series->GetDicomFile() : nullptr;
    if (file == nullptr)
        return lines;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    if (stream == nullptr)
        return lines;
    const CStringA charset = file->GetCodePageString();
    for (unsigned long i = 0; i < file->GetTagCount(); ++i)
        WriteDicomTag(stream, file, file->GetTag(i), -1, charset);
    // The buffer and size are only final once the stream is closed. The bytes are then copied into
    // the string stream, so the buffer, which belongs to the caller, can be freed before the lines
    // are read.
    std::fclose(stream);
    std::istringstream text(std::string(buffer, size));
    std::free(buffer);
    for (std::string line; std::getline(text, line);)
    {
        std::replace(line.begin(), line.end(), '\t', ' ');
        // getline splits at the newline only, so a line ending in CR LF still carries its CR.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

long NSViewPrint::calculatePagesForHeaderOfSeries(CDicomSeries* series, QPrinter& printer)
{
    const long lines = static_cast<long>(headerLinesOfSeries(series).size());
    const long perPage = LinesPerPage(printer, nullptr);
    // Rounds up: 100 lines at 48 a page give 147 / 48 = 3 pages. A series without lines still
    // counts as one page.
    return std::max(1L, (lines + perPage - 1) / perPage);
}

void NSViewPrint::setSeries(const std::vector<std::shared_ptr<DICOMSeries>>& series)
{
    m_vSeries = series;
}

bool NSViewPrint::print(QPrinter& printer)
{
    if (m_vSeries.empty() || (!m_bPrintHeader && !m_bPrintImages))
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.setFont(PrintFont());
    const QRectF area = PageArea(printer);
    const QFontMetricsF metrics(painter.font(), painter.device());
    // A printer starts on its first page, so newPage() is called only between pages; otherwise the
    // job would open with a blank sheet. The flag also tells at the end whether anything was
    // printed.
    bool firstPage = true;
    const auto newPage = [&]
    {
        if (!firstPage)
            printer.newPage();
        firstPage = false;
    };
    const auto drawTitle = [&](CDicomSeries* series)
    {
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), area.top(), area.width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(TitleOf(series)));
    };

    CDicomSeries* first = m_vSeries.front()->getDICOMSeries();
    if (m_bPrintHeader && first != nullptr)
    {
        const std::vector<std::string> lines = headerLinesOfSeries(first);
        const long perPage = LinesPerPage(printer, &painter);
        // The caller's count decides: lines beyond these pages are not drawn, and surplus pages
        // carry just the title.
        const long pages = std::max(m_nHeaderPages, 1L);
        for (long page = 0; page < pages; ++page)
        {
            newPage();
            drawTitle(first);
            for (long k = 0; k < perPage; ++k)
            {
                const size_t n = static_cast<size_t>(page * perPage + k);
                if (n >= lines.size())
                    break;
                painter.drawText(QPointF(area.left(), area.top() + (k + 2) * metrics.lineSpacing()),
                                 QString::fromUtf8(lines[n].c_str()));
            }
        }
    }
    if (m_bPrintImages)
        for (const auto& each : m_vSeries)
        {
            CDicomSeries* series = each ? each->getDICOMSeries() : nullptr;
            if (series == nullptr || series->GetFrameCount() == 0)
                continue;
            const long count = static_cast<long>(series->GetFrameCount());
            // A range of 5 to 20 becomes 5 to 12 in a series of 12 frames and 3 to 3 in one of 3,
            // so a short series still prints its last image. The count is at least 1 here, as
            // clamp requires.
            const long from = std::clamp(g_nImageFrom, 1L, count);
            const long to = g_nImageTo <= 0 ? count : std::clamp(g_nImageTo, from, count);
            // No decode task of the viewer may be reading the files while the pages are made.
            if (!SeriesExport::settle(*each))
                continue;
            // Frame indexes start at 0, hence the shift by one; the whole range is decoded before
            // its first page is made.
            series->DecodeFrames(static_cast<unsigned long>(from - 1), static_cast<unsigned long>(to - 1));
            for (long n = from; n <= to; ++n)
            {
                CDicomFrame* frame = series->GetFrame(static_cast<unsigned long>(n - 1));
                // The page carries the overlays whose layers are switched on, as exports do.
                const PlatformImage burnt = BurnInImageOfFrame(*each, static_cast<uint64_t>(n - 1));
                PlatformImage* image = frame != nullptr ? frame->GetUIImage() : nullptr;
                if (burnt.IsNull() && image == nullptr)
                    continue;
                // The frame's own image is the fallback when there is no burnt one; the test above
                // ensures that it is not null here.
                const QImage picture = burnt.IsNull() ? ToQImage(*image) : ToQImage(burnt);
                if (picture.isNull())
                    continue;
                // The page is begun only once there is a picture, so a frame without one leaves no
                // blank sheet.
                newPage();
                QRectF room = area;
                if (g_bForcePrintTitle)
                {
                    drawTitle(series);
                    room.setTop(area.top() + 2 * metrics.lineSpacing());
                }
                // Fits the picture to the room, enlarging small ones: 512 x 512 in 2000 x 2800
                // becomes 2000 x 2000, centred with 400 free above and below.
                QSizeF size = QSizeF(picture.size()).scaled(room.size(), Qt::KeepAspectRatio);
                const QRectF target(room.center().x() - size.width() / 2, room.center().y() - size.height() / 2,
                                    size.width(), size.height());
                painter.drawImage(target, picture);
            }
        }
    painter.end();
    // False when no page was begun, for instance because no frame gave a picture.
    return !firstPage;
}
