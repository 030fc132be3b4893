#pragma once

// The database series window: every stored series of the studies it is given, with a preview
// of the selected one, and the actions on the selected series (open, delete, ZIP, copy).
// Run modally; it has only OK.

#include "core/CStringA.h"
#include "database/NSDBRecords.h"

#include "DBResultTable.h"
#include "PlatformWindowController.h"

#include <QImage>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

class TableDBSeries : public DBResultTable
{
    Q_OBJECT
public:
    explicit TableDBSeries(QObject* parent = nullptr);

    // Replaces the copy, reloads the table and selects row 0 alone when there is one.
    void setResults(const std::vector<NSDBSeries>& results);
    int numberOfRowsInTableView() const override { return static_cast<int>(vcResultsSeries.size()); }
    QString objectValue(const QString& identifier, int row) const override;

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
    // Sends the selected series to a node the person chooses.
    void onButtonSendToCStore();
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
