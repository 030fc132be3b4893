#pragma once

// One file found by the folder searches, and the two tables that list them: the file search's
// and the element search's, which adds the searched element's value. A cell is chosen by its
// column's identifier; identifiers the table does not serve give empty cells.

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NSSearchResult
{
public:
    std::string patientName;
    std::string patientID;
    std::string studyDate;
    std::string modality;
    int64_t frames = 0;
    std::string tagValue;
    std::string pathFile;
};

using NSSearchResults = std::vector<std::shared_ptr<NSSearchResult>>;

class TableSearchForFiles : public QAbstractTableModel
{
public:
    // The columns shown, by identifier, in their order.
    explicit TableSearchForFiles(QStringList columns = defaultColumns(), QObject* parent = nullptr);
    static QStringList defaultColumns();

    // Keeps the rows; the view is told to reload.
    void setArray(std::shared_ptr<const NSSearchResults> rows);
    const NSSearchResults* array() const { return m_rows.get(); }

    // The text of a cell; "" for a row past the end or a column not served.
    virtual QString cellText(int row, const QString& identifier) const;

    int numberOfRowsInTableView() const;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    // The record of a row, owned by the rows; null past the end.
    const NSSearchResult* row(int row) const;

private:
    QStringList m_columns;
    std::shared_ptr<const NSSearchResults> m_rows;
};

class TableSearchForTag : public TableSearchForFiles
{
public:
    explicit TableSearchForTag(QStringList columns = defaultColumns(), QObject* parent = nullptr);
    static QStringList defaultColumns();
    QString cellText(int row, const QString& identifier) const override;
};
