#pragma once

// The rows of the current selection statistics: one row per frame whose current selection
// holds pixels, in frame order, each cell computed afresh from the series and its calibration.

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CDicomSeries;
class QTableView;

// The calibration of a series' statistics: pixel spacing X and Y and slice thickness T in mm.
struct SelectionCalibration
{
    double x = 1;
    double y = 1;
    double t = 0.5;

    static SelectionCalibration of(CDicomSeries* pSeries);
};

class CDicomFrame;
class MCRegion;

namespace selection_statistics
{
// A statistics cell of a selection of the frame; "Frame" shows the number given.
QString Cell(const QString& identifier, long number, CDicomFrame& frame, MCRegion* region,
             const SelectionCalibration& c);
// The statistics fields every export line begins with, each followed by a tab.
std::string Prefix(long number, CDicomFrame& frame, MCRegion* region);
// An export line of a selection with pixels, ending in CR LF.
std::string Line(long number, CDicomFrame& frame, MCRegion* region, const SelectionCalibration& c);
// Each frame's current selection that holds pixels, in frame order, with the frame's index.
void ForEachCurrentSelection(CDicomSeries* pSeries, const std::function<void(long, CDicomFrame&, MCRegion*)>& line);
// Each kept selection of the active frame that holds pixels, with its number.
void ForEachKeptSelection(CDicomSeries* pSeries, const std::function<void(long, CDicomFrame&, MCRegion*)>& line);
} // namespace selection_statistics

class TableSelectionInformation : public QAbstractTableModel
{
public:
    static const std::vector<QString>& columnIdentifiers();

    explicit TableSelectionInformation(QObject* parent = nullptr);

    void awakeFromNib() { pSeries = nullptr; }
    void setSeries(CDicomSeries* series);
    void reloadData();
    uint64_t count() const;
    long numberOfRowsInTableView() const { return static_cast<long>(count()); }
    // Empty for another identifier or without a series.
    QString objectValue(const QString& identifier, long row);
    uint64_t getFrameNumberFromSelectedRow(const QTableView& view);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    CDicomSeries* pSeries = nullptr;
    std::map<uint64_t, uint64_t> theMap;

protected:
    // The columns and a cell of a frame's selection; a table of another calibration answers
    // its own.
    virtual const std::vector<QString>& identifiers() const { return columnIdentifiers(); }
    virtual QString cell(const QString& identifier, long number, CDicomFrame& frame, MCRegion* region) const;

private:
    // The frame of row k; frame 0 past the last.
    unsigned long frameOfRow(uint64_t row) const;
};
