#include "dialogs/NSLevelWindowPresets.h"

#include "dialogs/NSInsertLevelWindow.h"
#include "dialogs/OptionDialogButtons.h"
#include "shell/AppDelegate.h"

#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
std::vector<NSLevelWindow>& Presets()
{
    if (!g_arLevelWindows)
        LoadLevelWindows();
    return *g_arLevelWindows;
}

const char* const kColumns[] = {"Title", "Level", "Window"};
} // namespace

TableLevelWindow::TableLevelWindow(QObject* parent) : QAbstractTableModel(parent) {}

int TableLevelWindow::count() const
{
    return static_cast<int>(Presets().size());
}

int TableLevelWindow::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int TableLevelWindow::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TableLevelWindow::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section > 2)
        return {};
    return QString(kColumns[section]);
}

QString TableLevelWindow::objectValueForTableColumn(int column, int row) const
{
    if (row < 0 || row >= count())
        return {};
    const NSLevelWindow& preset = Presets()[static_cast<size_t>(row)];
    switch (column)
    {
        case 0: return QString::fromStdString(preset.title);
        case 1: return QString::number(preset.level);
        case 2: return QString::number(preset.window);
        default: return {};
    }
}

QVariant TableLevelWindow::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    return objectValueForTableColumn(index.column(), index.row());
}

void TableLevelWindow::reloadData()
{
    beginResetModel();
    endResetModel();
}

int TableLevelWindow::selectedRow() const
{
    return FirstSelectedRow(tableView);
}

void TableLevelWindow::selectRow(int row)
{
    if (tableView == nullptr)
        return;
    if (row < 0 || row >= count())
        tableView->clearSelection();
    else
        tableView->selectRow(row);
}

void TableLevelWindow::selectLastRow()
{
    selectRow(count() - 1);
}

void TableLevelWindow::selectPreviousOfRow(int row)
{
    selectRow(row <= 1 ? 0 : row - 1);
}

void TableLevelWindow::move(int from, int to)
{
    std::vector<NSLevelWindow>& presets = Presets();
    if (from < 0 || to < 0 || from >= count() || to >= count())
        return;
    const NSLevelWindow moved = presets[static_cast<size_t>(from)];
    presets.erase(presets.begin() + from);
    presets.insert(presets.begin() + to, moved);
    reloadData();
    selectRow(to);
}

void TableLevelWindow::moveSelectionFirst()
{
    move(selectedRow(), 0);
}

void TableLevelWindow::moveSelectionUp()
{
    if (const int r = selectedRow(); r > 0)
        move(r, r - 1);
}

void TableLevelWindow::moveSelectionDown()
{
    if (const int r = selectedRow(); r >= 0 && r < count() - 1)
        move(r, r + 1);
}

void TableLevelWindow::moveSelectionLast()
{
    if (const int r = selectedRow(); r >= 0 && r < count() - 1)
        move(r, count() - 1);
}

NSLevelWindowPresets::NSLevelWindowPresets() : PlatformWindowController("NSLevelWindowPresets") {}

void NSLevelWindowPresets::buildWindow(QDialog& window)
{
    window.setWindowTitle("Level-Window Presets");
    auto* layout = new QVBoxLayout(&window);
    tableLevelWindow = new TableLevelWindow(&window);
    tableView = new QTableView(&window);
    tableView->setModel(tableLevelWindow);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->hide();
    tableView->setMinimumSize(360, 240);
    tableLevelWindow->setTableView(tableView);
    layout->addWidget(tableView);
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, &window,
                     [this] { onSelectionChanged(); });
    QObject::connect(tableView, &QTableView::doubleClicked, &window, [this] { onButtonEditRow(); });

    auto* row = new QHBoxLayout;
    const auto add = [&](const char* label, void (NSLevelWindowPresets::*action)())
    {
        auto* button = new QPushButton(label, &window);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, &window, [this, action] { (this->*action)(); });
        row->addWidget(button);
        return button;
    };
    buttonFirst = add("First", &NSLevelWindowPresets::onButtonMoveFirst);
    buttonPrevious = add("Up", &NSLevelWindowPresets::onButtonMoveUp);
    buttonNext = add("Down", &NSLevelWindowPresets::onButtonMoveDown);
    buttonLast = add("Last", &NSLevelWindowPresets::onButtonMoveLast);
    buttonInsertRow = add("Insert...", &NSLevelWindowPresets::onButtonInsertRow);
    buttonEditRow = add("Edit...", &NSLevelWindowPresets::onButtonEditRow);
    buttonDeleteRow = add("Delete", &NSLevelWindowPresets::onButtonDeleteRow);
    buttonApplyWindow = add("Apply", &NSLevelWindowPresets::onButtonApplyWindow);
    layout->addLayout(row);
    AddOptionButtons(*this, window, *layout, "level_window_presets");
}

void NSLevelWindowPresets::windowDidLoad()
{
    setCloseCode(CloseCancel);
    Presets();
    tableLevelWindow->reloadData();
    if (tableLevelWindow->count() > 0)
        tableLevelWindow->selectRow(0);
    enableButtons();
}

void NSLevelWindowPresets::enableButtons()
{
    const int n = tableLevelWindow->count();
    const int r = tableLevelWindow->selectedRow();
    buttonEditRow->setEnabled(n > 0);
    buttonDeleteRow->setEnabled(n > 0);
    buttonApplyWindow->setEnabled(n > 0 && pSeries != nullptr);
    buttonFirst->setEnabled(n > 0 && r > 0);
    buttonPrevious->setEnabled(n > 0 && r > 0);
    buttonNext->setEnabled(n > 0 && r >= 0 && r < n - 1);
    buttonLast->setEnabled(n > 0 && r >= 0 && r < n - 1);
}

void NSLevelWindowPresets::onButtonMoveFirst()
{
    tableLevelWindow->moveSelectionFirst();
    enableButtons();
}

void NSLevelWindowPresets::onButtonMoveUp()
{
    tableLevelWindow->moveSelectionUp();
    enableButtons();
}

void NSLevelWindowPresets::onButtonMoveDown()
{
    tableLevelWindow->moveSelectionDown();
    enableButtons();
}

void NSLevelWindowPresets::onButtonMoveLast()
{
    tableLevelWindow->moveSelectionLast();
    enableButtons();
}

void NSLevelWindowPresets::onButtonInsertRow()
{
    NSInsertLevelWindow dialog;
    dialog.runModal();
    // A level or a width of 0 makes no preset.
    if (!dialog.title.empty() && dialog.level != 0 && dialog.nWindow != 0)
    {
        Presets().push_back(NSLevelWindow{dialog.title, dialog.level, dialog.nWindow});
        tableLevelWindow->reloadData();
        tableLevelWindow->selectLastRow();
        enableButtons();
    }
}

void NSLevelWindowPresets::onButtonEditRow()
{
    const int r = tableLevelWindow->selectedRow();
    if (r < 0 || r >= tableLevelWindow->count())
        return;
    NSLevelWindow& preset = Presets()[static_cast<size_t>(r)];
    NSInsertLevelWindow dialog;
    dialog.title = preset.title;
    dialog.level = preset.level;
    dialog.nWindow = preset.window;
    dialog.runModal();
    if (!dialog.title.empty() && dialog.level != 0 && dialog.nWindow != 0)
    {
        preset = NSLevelWindow{dialog.title, dialog.level, dialog.nWindow};
        tableLevelWindow->reloadData();
        tableLevelWindow->selectRow(r);
    }
}

void NSLevelWindowPresets::onButtonDeleteRow()
{
    const int r = tableLevelWindow->selectedRow();
    if (r < 0 || r >= tableLevelWindow->count())
        return;
    Presets().erase(Presets().begin() + r);
    tableLevelWindow->reloadData();
    tableLevelWindow->selectPreviousOfRow(r);
    enableButtons();
}

void NSLevelWindowPresets::onButtonApplyWindow()
{
    const int r = tableLevelWindow->selectedRow();
    if (pSeries == nullptr || r < 0 || r >= tableLevelWindow->count())
        return;
    const NSLevelWindow& preset = Presets()[static_cast<size_t>(r)];
    pSeries->UpdateWindow(static_cast<int>(preset.level), static_cast<int>(preset.window), GetApplyWindowToRange(),
                          false);
    if (AppDelegate* app = AppDelegate::shared())
    {
        app->updateWindowControls();
        app->redrawViews();
    }
}

void NSLevelWindowPresets::onButtonOK()
{
    SaveLevelWindows();
    closeWindow(CloseOK);
}

void NSLevelWindowPresets::windowWillClose()
{
    // Cancel, Esc and the close box undo every change of the list since the dialog opened.
    if (closeCode() != CloseOK)
        LoadLevelWindows();
    PlatformWindowController::windowWillClose();
}
