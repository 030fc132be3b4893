#pragma once

// The open-folder dialog: what a folder of DICOM files holds, as a table of its studies or of
// its series, and what can be done with it: open the chosen study's series or the chosen
// series, preview a series, copy the chosen study's or series' files into another folder (one
// SE0001, SE0002 ... folder per series, and a DICOMDIR there), or write a DICOMDIR for the
// folder itself, keeping the previous one as DICOMDIR.old. The dialog stays up until Close.
// Main thread only.

#include "PlatformWindowController.h"

#include <QAbstractTableModel>

#include <string>
#include <vector>

class AppDelegate;
class CDicomDir;
class CDicomDirSeries;
class QComboBox;
class QTableView;

// The table of the dialog: one row per study (mode 0) or per series (any other mode), in the
// file set's order; columns are told apart by their titles.
class TableFolderContents : public QAbstractTableModel
{
public:
    struct Row
    {
        unsigned long patient = 0;
        unsigned long study = 0;
        unsigned long series = 0; // series mode only
    };

    explicit TableFolderContents(QObject* parent = nullptr);

    void setDicomDir(CDicomDir* pDir);
    void setMode(int mode);
    int getMode() const { return tableMode; }
    long count() const { return static_cast<long>(m_rows.size()); }
    const std::vector<Row>& rows() const { return m_rows; }
    QTableView* getTableView() const { return tableView; }
    // The selected rows in ascending order.
    std::vector<long> selectedRowIndexes() const;
    // The title a column shows now (the mode retitles three of them).
    QString columnTitle(int column) const;
    // A cell by its column's title; empty for a title not served.
    QString objectValue(const QString& title, long row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QTableView* tableView = nullptr;

private:
    void reload();

    int tableMode = 0;
    CDicomDir* dicomDir = nullptr;
    std::vector<Row> m_rows;
};

class NSOpenFolder : public PlatformWindowController
{
public:
    explicit NSOpenFolder(AppDelegate& delegate);

    void setFolderName(const std::string& folder) { folderName = folder; }
    CDicomDir* getDicomDir() const { return pDicomDir; }

    void enableButtons();
    void onModeChanged();
    void onTableSelectionChanged();
    void onButtonOpen();
    void onButtonPreview();
    void onButtonCopyToFolder();
    void onButtonCreateDICOMDIR();
    void onButtonHelp();
    void onButtonClose();

    QComboBox* comboMode = nullptr;
    QTableView* tableView = nullptr;
    TableFolderContents* tableFolderContents = nullptr;
    QPushButton* buttonOpen = nullptr;
    QPushButton* buttonPreview = nullptr;
    QPushButton* buttonCopyToFolder = nullptr;
    QPushButton* buttonCreateDICOMDIR = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // Every way of closing ends the run with 1.
    void windowWillClose() override;

private:
    // The chosen row's study and the series to act on (every series of the study in study
    // mode); false without a chosen row.
    bool chosenSeries(TableFolderContents::Row& row, std::vector<unsigned long>& series) const;

    AppDelegate& m_delegate;
    std::string folderName;
    CDicomDir* pDicomDir = nullptr;
};
