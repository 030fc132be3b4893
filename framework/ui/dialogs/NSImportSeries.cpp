/*
 * Lets a person pick rows from a borrowed list of series and preview one of them. setSeries stores
 * the list, windowDidLoad hands it to the table model, and from then on the view's selection
 * drives the preview and the result. OK copies the selected row numbers into vSelected, which are
 * indexes into the caller's list. A derived chooser can pass its own table model and add buttons.
 */
#include "ui/dialogs/NSImportSeries.h"

#include "ui/common/DialogButtons.h"
#include "ui/dialogs/NSPreviewSeries.h"
#include "ui/dialogs/TableImportSeries.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace
{
NSImportSeries::PreviewPresenter& Presenter()
{
    // Kept inside a function so that it is constructed on first use and may be set at any time
    // during start-up. All choosers share this one presenter.
    static NSImportSeries::PreviewPresenter presenter;
    return presenter;
}
} // namespace

void NSImportSeries::setPreviewPresenter(PreviewPresenter presenter)
{
    // Setting an empty function brings back the built-in preview window, since onButtonPreview
    // tests for one.
    Presenter() = std::move(presenter);
}

NSImportSeries::NSImportSeries() : NSImportSeries("NSImportSeries", new TableImportSeries) {}

// The chooser takes ownership of the table passed in. m_pUnparented frees it if the window is
// never built; buildWindow hands it to the window, and the raw pointers stay valid as long as that
// window lives.
NSImportSeries::NSImportSeries(std::string layoutName, TableImportSeries* table)
    : PlatformWindowController(std::move(layoutName)), tableImportSeries(table), m_pTable(table), m_pUnparented(table)
{
}

NSImportSeries::~NSImportSeries() = default;

void NSImportSeries::setSeries(std::vector<CDicomSeries*>* series)
{
    pvSeries = series;
}

void NSImportSeries::buildWindow(QDialog& window)
{
    window.setWindowTitle("Select Series");
    // The window owns the table's rows from here on.
    m_pTable->setParent(&window);
    (void)m_pUnparented.release();
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Select the series:", &window));
    tableView = new QTableView(&window);
    tableView->setModel(m_pTable);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->setMinimumSize(640, 220);
    m_pTable->tableView = tableView;
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { onTableSelectionChanged(); });
    // The rows are reset when the list arrives, which replaces the selection model's contents
    // but not the model itself, so the connection above holds.
    layout->addWidget(tableView);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    buttonPreview = AddRowButton(*buttons, "Preview", QDialogButtonBox::ActionRole);
    QObject::connect(buttonPreview, &QPushButton::clicked, [this] { onButtonPreview(); });
    addButtons(*buttons);
}

void NSImportSeries::windowDidLoad()
{
    setCloseCode(CloseCancel);
    m_pTable->setSeries(pvSeries);
    // Called directly because loading an empty list need not change the selection, and Preview
    // would then keep its initial state.
    onTableSelectionChanged();
}

void NSImportSeries::enableButtons(bool bHasRows)
{
    buttonPreview->setEnabled(bHasRows);
}

void NSImportSeries::onTableSelectionChanged()
{
    // The buttons depend on the table having rows, not on a row being selected; onButtonPreview
    // deals with an empty selection itself.
    enableButtons(m_pTable->numberOfRowsInTableView() > 0);
}

void NSImportSeries::selectRows(const std::vector<long>& rows)
{
    // Called for its effect, not its result: the view and its selection model have to exist before
    // rows can be selected.
    window();
    QItemSelection selection;
    // Row numbers outside the table are skipped. The rest are collected and applied in one step,
    // so the old selection is replaced once.
    for (long row : rows)
        if (row >= 0 && row < m_pTable->numberOfRowsInTableView())
            selection.select(m_pTable->index(static_cast<int>(row), 0),
                             m_pTable->index(static_cast<int>(row), m_pTable->columnCount() - 1));
    tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<long> NSImportSeries::selectedRows() const
{
    return m_pTable->selectedRowIndexes();
}

void NSImportSeries::onButtonPreview()
{
    if (pvSeries == nullptr)
        return;
    const std::vector<long> rows = m_pTable->selectedRowIndexes();
    // The row is checked against the list itself before it is used as an index, because the list
    // belongs to the caller.
    if (rows.empty() || static_cast<size_t>(rows.front()) >= pvSeries->size())
        return;
    CDicomSeries* series = (*pvSeries)[static_cast<size_t>(rows.front())];
    if (series == nullptr)
        return;
    // An installed presenter takes the place of the built-in preview window.
    if (Presenter())
    {
        Presenter()(*window(), *series);
        return;
    }
    NSPreviewSeries preview;
    preview.initWithDicomSeries(series);
    preview.runModal();
}

void NSImportSeries::onButtonOK()
{
    for (long row : m_pTable->selectedRowIndexes())
        vSelected.push_back(row);
    closeWindow(CloseOK);
}

void NSImportSeries::onButtonCancel()
{
    closeWindow(CloseCancel);
}
