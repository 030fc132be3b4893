#pragma once

// The series of one study of a file set as a table: "#" (the row number from 1) and "Series"
// (the study's description, modality, file count and the folder of the first file). Rows
// follow the file set's order; the study item and the file set are the caller's. Main thread
// only.

#include <QAbstractTableModel>

#include <memory>

class CDicomDir;
class CDicomDirSeries;
class NSStudyNode;

class TableSeries : public QAbstractTableModel
{
public:
    explicit TableSeries(QObject* parent = nullptr);

    // Stores both; reloadData shows them.
    void setStudyNode(std::shared_ptr<NSStudyNode> study, CDicomDir* pDir);
    // The study given to setStudyNode (shared with its caller); null before one.
    NSStudyNode* studyNode() const { return m_pStudy.get(); }
    void reloadData();

    long numberOfRowsInTableView() const;
    // The cell of a column identifier ("#", "Series"); empty for anything else.
    QString objectValue(const QString& identifier, long row) const;
    // The series of a row; null when it cannot be found.
    CDicomDirSeries* seriesOfRow(long row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<NSStudyNode> m_pStudy;
    CDicomDir* m_pDir = nullptr;
};
