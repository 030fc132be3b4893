/*
 * Computes statistics for the current selection of each frame and offers them both as table cells
 * and as text lines. The selection_statistics functions do the measuring and formatting, with
 * SelectionCalibration supplying the millimetres per pixel and the slice thickness. The table
 * shows only frames that have selected pixels, so frameOfRow translates a row to a frame by
 * scanning the series. objectValue records that translation in theMap, from which
 * getFrameNumberFromSelectedRow later finds the selected frame.
 */
#include "ui/dialogs/TableSelectionInformation.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <QTableView>

#include <charconv>
#include <cstdio>
#include <string>

namespace
{
// A missing frame counts as having no selected pixels, so count and frameOfRow skip it alike and
// agree on the rows.
unsigned long SelectedPixels(CDicomSeries& series, unsigned long frame)
{
    CDicomFrame* pFrame = series.GetFrame(frame);
    return pFrame != nullptr && pFrame->GetRegion()->GetPixels() > 0
               ? static_cast<unsigned long>(pFrame->GetRegion()->GetPixels())
               : 0;
}

// The ratio of the two Pixel Spacing values as stored (rows over columns); 0 without them.
double StoredSpacingRatio(CDicomFile* pFile)
{
    CDicomTag* pTag = pFile != nullptr
                          ? pFile->GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0030))
                          : nullptr;
    if (pTag == nullptr)
        return 0;
    const std::string text(pTag->GetAsciiString());
    // A backslash separates the values of a DICOM element: "0.5\0.25" gives 0.5 / 0.25 = 2.
    const size_t split = text.find('\\');
    if (split == std::string::npos)
        return 0;
    // The C locale's numbers whatever the process locale says.
    const auto number = [](std::string part)
    {
        // from_chars skips no blanks and accepts no leading plus sign, so both are removed first.
        // Text after the number merely ends the parse.
        const size_t first = part.find_first_not_of(' ');
        part = first == std::string::npos ? std::string() : part.substr(first);
        double value = 0;
        const char* begin = part.data();
        if (!part.empty() && *begin == '+')
            ++begin;
        // The error code is not looked at: text that is no number leaves value at 0, and the ratio
        // then comes out as 0 too.
        std::from_chars(begin, part.data() + part.size(), value);
        return value;
    };
    const double rows = number(text.substr(0, split)), columns = number(text.substr(split + 1));
    // Both must be positive, which also rules out a division by zero.
    return rows > 0 && columns > 0 ? rows / columns : 0;
}

QString Formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString(text);
}
} // namespace

// Starts from the spacing the series reports and shrinks the coarser direction to match the finer
// one. With x 0.25, y 0.5 and a stored ratio of 2, y becomes 0.25; with x 0.5, y 0.25 and a ratio
// of 0.5, x becomes 0.25. A ratio of 0 (unknown) or 1 changes nothing.
SelectionCalibration SelectionCalibration::of(CDicomSeries* pSeries)
{
    SelectionCalibration c;
    if (pSeries == nullptr)
        return c;
    // What the series reports, known or its stand-in (1 mm spacing, 0.5 mm thickness).
    pSeries->GetPixelSpacing(0, c.x, c.y);
    pSeries->GetSliceThickness(0, c.t);
    const double r = StoredSpacingRatio(pSeries->GetDicomFile());
    // The series' images have square pixels: the denser spacing is the one of an image pixel.
    if (r > 1)
        c.y /= r;
    else if (r > 0 && r < 1)
        c.x *= r;
    return c;
}

// The region must not be null, since its pixel count is read before the identifier is looked at.
// An unknown identifier gives an empty text.
QString selection_statistics::Cell(const QString& identifier, long number, CDicomFrame& frame, MCRegion* region,
                                   const SelectionCalibration& c)
{
    const double n = region->GetPixels();
    if (identifier == "Frame")
    {
        char text[32];
        std::snprintf(text, sizeof text, "%04ld", number);
        return QString(text);
    }
    if (identifier == "Voxels")
        return QString::number(region->GetPixels());
    if (identifier == "Min Value")
        return Formatted("%.2f", frame.GetMinValue(region));
    if (identifier == "Max Value")
        return Formatted("%.2f", frame.GetMaxValue(region));
    if (identifier == "Mean Value")
        return Formatted("%.2f", frame.GetMeanValue(region));
    if (identifier == "Std Deviation")
        return Formatted("%.2f", frame.GetStdDeviation(region));
    // Dividing by 100 turns square millimetres into square centimetres: 200 pixels of 0.5 by 0.5
    // mm are 50 mm², shown as 0.5000.
    if (identifier == "Area")
        return Formatted("%.4f", c.x * n * c.y / 100);
    // Dividing by 1000 turns cubic millimetres into cubic centimetres: the same 200 pixels at 2 mm
    // thickness are 100 mm³, shown as 0.1000. Without a thickness the cell stays blank rather than
    // showing zero.
    if (identifier == "Volume")
        return c.t != 0 ? Formatted("%.4f", c.x * n * c.y * c.t / 1000) : QString();
    return {};
}

// Writes the columns that need no calibration. Each is followed by a tab, the last one included,
// so Line can append the area directly. Minimum and maximum are whole numbers here, while the
// table shows them with two decimals.
std::string selection_statistics::Prefix(long number, CDicomFrame& frame, MCRegion* region)
{
    char text[256];
    std::snprintf(text, sizeof text, "%04ld\t%ld\t%d\t%d\t%.2f\t%.2f\t", number, static_cast<long>(region->GetPixels()),
                  frame.GetMinValue(region), frame.GetMaxValue(region), frame.GetMeanValue(region),
                  frame.GetStdDeviation(region));
    return text;
}

void selection_statistics::ForEachCurrentSelection(CDicomSeries* pSeries,
                                                   const std::function<void(long, CDicomFrame&, MCRegion*)>& line)
{
    if (pSeries == nullptr)
        return;
    for (unsigned long i = 0; i < pSeries->GetFrameCount(); ++i)
    {
        CDicomFrame* pFrame = pSeries->GetFrame(i);
        MCRegion* region = pFrame != nullptr ? pFrame->GetRegion() : nullptr;
        // The same condition that gives a frame a table row, so the lines and the rows cover the
        // same frames in the same order.
        if (region != nullptr && region->GetPixels() > 0)
            line(static_cast<long>(i), *pFrame, region);
    }
}

void selection_statistics::ForEachKeptSelection(CDicomSeries* pSeries,
                                                const std::function<void(long, CDicomFrame&, MCRegion*)>& line)
{
    // The kept selections are all measured on the active frame, so without one there is nothing to
    // report.
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    if (pFrame == nullptr)
        return;
    for (unsigned long k = 0; k < pSeries->GetSelectionCount(); ++k)
    {
        MCRegion* region = nullptr;
        // Empty selections are skipped but k still counts them, so the numbers handed on can have
        // gaps and stay equal to the rows of the kept selection table.
        if (pSeries->GetSelection(k, &region) && region != nullptr && region->GetPixels() > 0)
            line(static_cast<long>(k), *pFrame, region);
    }
}

// Joins the prefix, the area and the volume into one line of text, and ends it with CR LF even
// when the calibrated columns are left out.
std::string selection_statistics::Line(long number, CDicomFrame& frame, MCRegion* region, const SelectionCalibration& c)
{
    const long n = region->GetPixels();
    char text[256];
    std::string line = Prefix(number, frame, region);
    // Without a spacing on both axes the line stops after the standard deviation and its tab.
    if (c.x != 0 && c.y != 0)
    {
        const double area = c.x * static_cast<double>(n) * c.y / 100;
        const double volume = c.x * static_cast<double>(n) * c.y * c.t / 1000;
        if (area != 0)
        {
            std::snprintf(text, sizeof text, "%.4f\t", area);
            line += text;
        }
        // With a thickness of 0 the line ends after the area and its tab.
        if (c.t != 0 && volume != 0)
        {
            std::snprintf(text, sizeof text, "%.4f", volume);
            line += text;
        }
    }
    return line + "\r\n";
}

const std::vector<QString>& TableSelectionInformation::columnIdentifiers()
{
    static const std::vector<QString> identifiers = {"Frame",      "Voxels",        "Min Value", "Max Value",
                                                     "Mean Value", "Std Deviation", "Area",      "Volume"};
    return identifiers;
}

TableSelectionInformation::TableSelectionInformation(QObject* parent) : QAbstractTableModel(parent) {}

void TableSelectionInformation::setSeries(CDicomSeries* series)
{
    // Only stores the borrowed pointer; reloadData has to follow for views to show the new series.
    pSeries = series;
}

void TableSelectionInformation::reloadData()
{
    beginResetModel();
    endResetModel();
}

// Walks all frames at each call, and rowCount comes here whenever the view asks for the number of
// rows.
uint64_t TableSelectionInformation::count() const
{
    if (pSeries == nullptr)
        return 0;
    uint64_t n = 0;
    for (unsigned long j = 0; j < pSeries->GetFrameCount(); ++j)
        if (SelectedPixels(*pSeries, j) > 0)
            ++n;
    return n;
}

// Finds the frame with the row-th non-empty selection; pSeries must not be null. With selections
// in frames 3 and 7, row 0 gives 3 and row 1 gives 7.
unsigned long TableSelectionInformation::frameOfRow(uint64_t row) const
{
    uint64_t k = 0;
    for (unsigned long j = 0; j < pSeries->GetFrameCount(); ++j)
        if (SelectedPixels(*pSeries, j) > 0 && k++ == row)
            return j;
    return 0;
}

QString TableSelectionInformation::objectValue(const QString& identifier, long row)
{
    if (pSeries == nullptr || row < 0)
        return {};
    const unsigned long j = frameOfRow(static_cast<uint64_t>(row));
    // Recorded at each lookup, so an entry is refreshed whenever its row is drawn again after the
    // selections change.
    theMap[static_cast<uint64_t>(row)] = j;
    CDicomFrame* pFrame = pSeries->GetFrame(j);
    if (pFrame == nullptr)
        return {};
    // The number handed on is the frame index, not the row, so the "Frame" column names the real
    // frame.
    return cell(identifier, static_cast<long>(j), *pFrame, pFrame->GetRegion());
}

QString TableSelectionInformation::cell(const QString& identifier, long number, CDicomFrame& frame,
                                        MCRegion* region) const
{
    return selection_statistics::Cell(identifier, number, frame, region, SelectionCalibration::of(pSeries));
}

// Relies on objectValue having been called for the selected row, which happens when the view draws
// it, as theMap is filled nowhere else here.
uint64_t TableSelectionInformation::getFrameNumberFromSelectedRow(const QTableView& view)
{
    const QModelIndexList rows =
        view.selectionModel() != nullptr ? view.selectionModel()->selectedRows() : QModelIndexList();
    // With nothing selected the key is UINT64_MAX, which no row uses because rows come from
    // non-negative long values.
    const uint64_t key = rows.isEmpty() ? UINT64_MAX : static_cast<uint64_t>(rows.front().row());
    return theMap[key];
}

int TableSelectionInformation::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(count());
}

int TableSelectionInformation::columnCount(const QModelIndex& parent) const
{
    // Counts the list from identifiers() that data and headerData index, so the three stay in
    // step.
    return parent.isValid() ? 0 : static_cast<int>(identifiers().size());
}

QVariant TableSelectionInformation::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.column() >= columnCount())
        return {};
    // Looking a cell up records its row's frame, as the data source's contract says.
    auto* self = const_cast<TableSelectionInformation*>(this);
    return self->objectValue(identifiers()[static_cast<size_t>(index.column())], index.row());
}

QVariant TableSelectionInformation::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return identifiers()[static_cast<size_t>(section)];
}
