#pragma once

// The database series window: every stored series of the studies it is given, with a preview
// of the selected one, and the actions on the selected series (open, delete, ZIP, copy).
// Run modally; it has only OK.

#include "core/CStringA.h"
#include "database/NSDBRecords.h"

#include "PlatformWindowController.h"

#include <QAbstractTableModel>
#include <QImage>
#include <QStringList>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

class TableDBSeries : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TableDBSeries(QObject* parent = nullptr);
    static const QStringList& columnIdentifiers();

    void setResults(const std::vector<NSDBSeries>& results);
    QTableView* getTableView() const { return tableViewSeries; }
    void setTableView(QTableView* view);
    int numberOfRowsInTableView() const { return static_cast<int>(vcResultsSeries.size()); }
    void selectItem(int row);
    std::vector<int> selectedRows() const;
    QString objectValue(const QString& identifier, int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QTableView* tableViewSeries = nullptr;
    std::vector<NSDBSeries> vcResultsSeries;
};

class NSViewDBSeries : public PlatformWindowController
{
public:
    NSViewDBSeries();

    void fillSeriesList();
    void enableButtons();
    void adjustPreview();
    void tableDBSeriesSelectionChanged();
    bool getSeriesFileNames(std::vector<CStringA>& paths, long long nSeriesKey);

    void onButtonOpenSeries();
    void onButtonCreateZipFile();
    void onButtonCopyToFolder();
    void onButtonDelete();
    void onButtonOK() override;

    TableDBSeries* tableDBSeries = nullptr;
    QTableView* tableView = nullptr;
    QLabel* viewImage = nullptr;
    QPushButton* buttonOpenSeries = nullptr;
    QPushButton* buttonCreateZip = nullptr;
    QPushButton* buttonCopyToFolder = nullptr;
    QPushButton* buttonSendToCSTORE = nullptr;
    QPushButton* buttonDelete = nullptr;
    std::vector<NSDBStudy> vcResultsStudy;
    std::vector<NSDBSeries> vcResultsSeries;
    QImage imageStop;
    QImage imageDicom;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;
    // The close box ends the run as OK does: the window has no other answer.
    void windowCloseRequested() override { onButtonOK(); }

private:
    std::vector<NSDBSeries> selectedSeries() const;
    void showImage(const QImage& image);
};
