#pragma once

// Editable table of remote nodes in Network Setup, the one place where users change the node
// list. Loaded from the engine; saveServers writes the list file and passes the rows back to
// the engine. Main thread only.

#include <QAbstractTableModel>

#include <functional>
#include <string>
#include <vector>

class QItemSelectionModel;
class QTableView;

struct _SERVER_INFO
{
    std::string strAETitle;
    std::string strHost;
    long long nPort = 0;
};

class TableDICOMServers : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TableDICOMServers(QObject* parent = nullptr);

    // Fills the rows from the engine, feeds the view and selects row 0 when one is shown. A
    // double click on a row runs doubleAction (the dialog's Edit); cells are edited in place by
    // clicking a selected row or with the edit key.
    void awakeFromNib(QTableView* view, std::function<void()> doubleAction = {});

    // Leading complete rows; counting stops at the first row that is not complete.
    long long count() const;
    std::vector<long> selectedRowIndexes() const;
    void insertServer(const std::string& strAETitle, const std::string& strHost, long long nPort);
    void updateServer(long long nRow, const std::string& strAETitle, const std::string& strHost, long long nPort);
    void deleteServer(long long nRow);
    bool getServer(long long nRow, std::string& strAETitle, std::string& strHost, long long& nPort) const;
    void moveSelectionFirst();
    void moveSelectionUp();
    void moveSelectionDown();
    void moveSelectionLast();
    void saveServers();

    // The cell text of a column chosen by its title ("#", "AE Title", "IP Address", "Port").
    QString objectValueForTableColumn(const QString& title, long long nRow) const;
    // In-place editing by column title.
    void setObjectValue(const QString& value, const QString& title, long long nRow);

    static QStringList ColumnTitles();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    std::vector<_SERVER_INFO> arServerInfo;
    QTableView* tableView = nullptr;

private:
    bool isComplete(size_t nRow) const;
    long long firstSelected() const;
    static constexpr long long kKeepSelection = -2;
    // Makes the change to the rows and reloads the view; then selects row nSelect, or keeps the
    // selected row where it still exists.
    void reload(const std::function<void()>& change, long long nSelect = kKeepSelection);
};
