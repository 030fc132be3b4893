#pragma once

// Options dialog for the per-modality corner texts. It edits the framework's sets directly
// (13 slots of prefix, tag and suffix per modality); OK saves every modality, while Cancel and
// Load Defaults reload what is saved.

#include "PlatformWindowController.h"

#include <QAbstractTableModel>

#include <cstdint>

class NSDefaultAnnotation;
class QComboBox;
class QTableView;

// The table's data source over g_arDefaultAnnotation[modality]; always thirteen rows.
class TableDefaultAnnotations : public QAbstractTableModel
{
public:
    explicit TableDefaultAnnotations(QObject* parent = nullptr);

    void setTableView(QTableView* view) { tableView = view; }
    // 0 to 11; any other value keeps the modality shown. Reloads the table.
    void setModality(int64_t nModality);
    unsigned int getModality() const { return modality; }
    int count() const;
    int selectedRow() const;
    void selectRow(int row);
    void moveSelectionFirst();
    void moveSelectionUp();
    void moveSelectionDown();
    void moveSelectionLast();
    void clearSelection();
    void setRowGroup(int64_t nGroup, int64_t nElement);
    void reloadData();

    // Column identifiers "#", "Prefix", "Group", "Element", "Suffix".
    QString objectValueForTableColumn(const QString& identifier, int row) const;
    void setObjectValue(const QString& value, const QString& identifier, int row);
    // Reads hexadecimal text: an optional "0x", up to the first character that is no digit;
    // 0 when no digit leads.
    static int64_t ReadHex(const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    NSDefaultAnnotation* item(int row) const;
    void move(int from, int to);

    unsigned int modality = 0;
    QTableView* tableView = nullptr;
};

class NSDefaultAnnotations : public PlatformWindowController
{
public:
    NSDefaultAnnotations();

    void enableButtons();
    void modalityChanged();
    void tableSelectionChanged();
    void onButtonMoveFirst();
    void onButtonMoveUp();
    void onButtonMoveDown();
    void onButtonMoveLast();
    void buttonClear();
    void buttonTagList();
    void buttonLoadDefaults();
    void onButtonOK() override;

    QComboBox* comboModality = nullptr;
    TableDefaultAnnotations* tableDefaultAnnotations = nullptr;
    QTableView* tableView = nullptr;
    QPushButton* buttonTagListControl = nullptr;
    QPushButton* buttonClearControl = nullptr;
    QPushButton* buttonFirst = nullptr;
    QPushButton* buttonPrevious = nullptr;
    QPushButton* buttonNext = nullptr;
    QPushButton* buttonLast = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;
};
