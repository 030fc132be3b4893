/*
 * Lists the stored series of the studies in vcResultsStudy, which the opener fills before the
 * window loads. fillSeriesList reads the series from the database into vcResultsSeries and hands a
 * copy to the table model, so row numbers mean the same in both. The preview reads the window's
 * list, while the actions take their rows from the model's copy and pass them to DatabaseActions
 * or to the send command. Each change of the selection brings the buttons and the preview up to
 * date.
 */
#include "NSViewDBSeries.h"

#include "DatabaseActions.h"
#include "commands/NetworkSendCommands.h"
#include "shell/AppDelegate.h"

#include "core/Portability.h"
#include "database/NSSQLServer.h"
#include "dicom/NSDicomString.h"
#include "ui/common/NSUtilities.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TableDBSeries::TableDBSeries(QObject* parent)
    : DBResultTable({"#", "Link", "Patient Name", "Study Description", "Modality", "Series Number", "Series Date",
                     "Series Time", "Series Description", "Files", "Images"},
                    parent)
{
}

void TableDBSeries::setResults(const std::vector<NSDBSeries>& results)
{
    // The vector is replaced between these two calls, so that the attached view forgets its old
    // rows before it reads new ones. Row 0 can be selected only after the reset has ended, because
    // a reset drops the selection.
    beginResetModel();
    vcResultsSeries = results;
    endResetModel();
    selectItem(0);
}

// The cell is chosen by comparing the identifier with the heading texts given to the constructor,
// so a heading has to be changed in both places; an unknown one gives an empty cell.
QString TableDBSeries::objectValue(const QString& identifier, int row) const
{
    if (row < 0 || row >= numberOfRowsInTableView())
        return QString();
    const NSDBSeries& series = vcResultsSeries[static_cast<size_t>(row)];
    auto text = [](const std::string& value) { return QString::fromStdString(value); };
    if (identifier == "#")
        return QString::asprintf("%4d", row + 1);
    if (identifier == "Link")
        return series.PATH_IS_LINK != 0 ? "Yes" : "No";
    if (identifier == "Patient Name")
        return text(DBPersonNameForDisplay(series.GetPatientName()));
    if (identifier == "Study Description")
        return text(series.study.STUDY_DESCRIPTION);
    if (identifier == "Modality")
        return text(series.MODALITY);
    if (identifier == "Series Number")
        return text(series.SERIES_NUMBER);
    if (identifier == "Series Date")
        return text(NSDicomString::getString(DateAddDelimiters(series.SERIES_DATE.c_str()), ""));
    if (identifier == "Series Time")
        return text(NSDicomString::getString(FormatTime(series.SERIES_TIME.c_str(), false), ""));
    if (identifier == "Series Description")
        return text(series.SERIES_DESCRIPTION);
    if (identifier == "Files")
        return text(series.FILES_IN_SERIES);
    if (identifier == "Images")
        return text(series.FRAMES_IN_SERIES);
    return QString();
}

NSViewDBSeries::NSViewDBSeries() : PlatformWindowController("NSViewDBSeries") {}

void NSViewDBSeries::buildWindow(QDialog& window)
{
    window.setWindowTitle("Database Series");
    window.resize(900, 420);
    auto* layout = new QVBoxLayout(&window);
    auto* top = new QHBoxLayout;
    layout->addLayout(top, 1);
    tableView = new QTableView(&window);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->verticalHeader()->hide();
    tableDBSeries = new TableDBSeries(&window);
    // Has to come before the selectionModel() connection below: a view gets a new selection model
    // when its model is set, and a connection to the earlier one would hear nothing.
    tableDBSeries->setTableView(tableView);
    top->addWidget(tableView, 1);
    viewImage = new QLabel(&window);
    viewImage->setFixedSize(160, 160);
    viewImage->setAlignment(Qt::AlignCenter);
    top->addWidget(viewImage, 0, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    auto add = [&](const QString& title)
    {
        auto* button = new QPushButton(title, &window);
        buttons->addWidget(button);
        return button;
    };
    buttonOpenSeries = add("Open");
    buttonCreateZip = add("Zip...");
    buttonCopyToFolder = add("Copy...");
    buttonSendToCSTORE = add("Send...");
    buttonDelete = add("Delete");
    buttons->addStretch(1);
    QPushButton* ok = add("OK");
    ok->setDefault(true);
    setStandardButtons(ok, nullptr);
    QObject::connect(buttonOpenSeries, &QPushButton::clicked, [this] { onButtonOpenSeries(); });
    QObject::connect(buttonCreateZip, &QPushButton::clicked, [this] { onButtonCreateZipFile(); });
    QObject::connect(buttonCopyToFolder, &QPushButton::clicked, [this] { onButtonCopyToFolder(); });
    QObject::connect(buttonDelete, &QPushButton::clicked, [this] { onButtonDelete(); });
    QObject::connect(buttonSendToCSTORE, &QPushButton::clicked, [this] { onButtonSendToCStore(); });
    QObject::connect(tableView, &QTableView::doubleClicked, [this] { onButtonOpenSeries(); });
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { tableDBSeriesSelectionChanged(); });
}

void NSViewDBSeries::windowDidLoad()
{
    // Gives windowWillClose a code to report before a button has set one.
    setCloseCode(CloseOK);
    // Loaded before the list is filled, because adjustPreview already shows this picture then.
    imageStop = QImage(":/stop_image.png");
    fillSeriesList();
}

void NSViewDBSeries::windowWillClose()
{
    stopModal(closeCode());
}

void NSViewDBSeries::onButtonOK()
{
    closeWindow(CloseOK);
}

void NSViewDBSeries::fillSeriesList()
{
    vcResultsSeries.clear();
    if (!vcResultsStudy.empty())
    {
        NSSQLServer server;
        if (!DatabaseActions::Open(server))
        {
            enableButtons();
            adjustPreview();
            return;
        }
        for (NSDBStudy& study : vcResultsStudy)
        {
            // The studies may arrive with series found under the opener's modality filter; these
            // are dropped so that the query below alone decides what is listed.
            study.m_vSeries.clear();
            NSDBQuery query;
            // Selects by the study's key with no condition on the modality, so the list can be
            // longer than the opener's.
            query.m_strQuery = "SELECT * FROM SERIES WHERE STUDY_PRKEY = ?";
            query.m_vValues.push_back(std::to_string(study.STUDY_PRKEY));
            server.FindSeries(query, study);
            vcResultsSeries.insert(vcResultsSeries.end(), study.m_vSeries.begin(), study.m_vSeries.end());
        }
        server.Close();
    }
    tableDBSeries->setResults(vcResultsSeries);
    // Called even though setResults selects a row: with no series there is no row to select and no
    // selection signal to do this work.
    enableButtons();
    adjustPreview();
}

void NSViewDBSeries::enableButtons()
{
    const bool bSelected = !tableDBSeries->selectedRows().empty();
    for (QPushButton* each : {buttonOpenSeries, buttonCreateZip, buttonCopyToFolder, buttonSendToCSTORE, buttonDelete})
        each->setEnabled(bSelected);
    viewImage->setEnabled(bSelected);
    // The application is told as well, so its idea of a selected result follows this window while
    // it is up.
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->setDBHasSelectedResults(bSelected);
}

void NSViewDBSeries::showImage(const QImage& image)
{
    viewImage->setPixmap(QPixmap::fromImage(image.scaled(viewImage->size(), Qt::KeepAspectRatio)));
}

void NSViewDBSeries::adjustPreview()
{
    // Both lists are tested. After a failed opening of the database vcResultsSeries is empty while
    // the table can still have selected rows, and indexing with such a row would run past the end.
    const std::vector<int> rows = tableDBSeries->selectedRows();
    if (vcResultsSeries.empty() || rows.empty())
    {
        showImage(imageStop);
        return;
    }
    // The stop picture goes up first, so that a series without a preview does not keep the picture
    // of the one before. With several rows selected, the first one is previewed.
    showImage(imageStop);
    const QImage image = DatabaseActions::Preview(vcResultsSeries[static_cast<size_t>(rows.front())]);
    if (!image.isNull())
    {
        imageDicom = image;
        showImage(imageDicom);
    }
}

void NSViewDBSeries::tableDBSeriesSelectionChanged()
{
    enableButtons();
    adjustPreview();
}

bool NSViewDBSeries::getSeriesFileNames(std::vector<CStringA>& paths, long long nSeriesKey)
{
    return DatabaseActions::SeriesFileNames(paths, nSeriesKey);
}

void NSViewDBSeries::onButtonSendToCStore()
{
    // The sender receives a lookup instead of ready paths: it passes the key of a series and gets
    // that series' file names.
    SendStoredSeriesWithNodeCheck(selectedSeries(), [this](std::vector<CStringA>& paths, long long nSeriesKey)
                                  { return getSeriesFileNames(paths, nSeriesKey); });
}

std::vector<NSDBSeries> NSViewDBSeries::selectedSeries() const
{
    // The series are copied out, so the caller's list stays whole when the table is reloaded, as
    // happens after a deletion.
    std::vector<NSDBSeries> series;
    for (int row : tableDBSeries->selectedRows())
        series.push_back(tableDBSeries->vcResultsSeries[static_cast<size_t>(row)]);
    return series;
}

void NSViewDBSeries::onButtonOpenSeries()
{
    for (const NSDBSeries& series : selectedSeries())
        DatabaseActions::OpenSeries(series);
}

void NSViewDBSeries::onButtonCreateZipFile()
{
    DatabaseActions::CreateZipFile(selectedSeries());
}

void NSViewDBSeries::onButtonCopyToFolder()
{
    DatabaseActions::CopyToFolder(selectedSeries(), true);
}

void NSViewDBSeries::onButtonDelete()
{
    std::vector<NSDBSeries> chosen = selectedSeries();
    // The empty test comes first, so that nobody is asked to confirm deleting nothing.
    if (chosen.empty() || !DatabaseActions::ConfirmDelete(chosen))
        return;
    const std::string cancelled = DatabaseActions::DeleteSeries(chosen);
    // The list is read again whatever DeleteSeries returned, and its message is shown last, over a
    // table that already matches the database.
    fillSeriesList();
    enableButtons();
    if (!cancelled.empty())
        NSUtilities::showWarningMessage(cancelled);
}
