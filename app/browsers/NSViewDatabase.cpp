/*
 * Turns a search form into database queries, lists the studies found and runs actions on the
 * selected ones. A search passes from find through search to fillList, which gives the studies to
 * the table; fillSeriesList then loads the series of the selected rows, and the combo and the
 * preview follow. The actions read the table's own copy of the studies, into which those series
 * are loaded. vcResultsSeries holds the same series in the order of the combo's entries. strFind
 * keeps the patient query and dates of the last form search, so that refind can repeat it after a
 * deletion.
 */
#include "NSViewDatabase.h"

#include "CsvField.h"
#include "DatabaseActions.h"
#include "DatabaseImports.h"
#include "NSViewDBSeries.h"
#include "TableDBStudy.h"
#include "commands/NetworkSendCommands.h"
#include "shell/AppDelegate.h"

#include "Dispatch.h"
#include "PlatformDesktop.h"
#include "PlatformFolders.h"
#include "PlatformInteraction.h"
#include "PlatformPanels.h"
#include "database/NSSQLServer.h"
#include "dicom/NSDicomString.h"
#include "network/NetSettings.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/NSSetStudyStatus.h"
#include "ui/dialogs/TableRowSelection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// The position in this array is also the position in checkModality and in the flags made by
// modalityFlags, so the order and the count of 11 have to change in all of them together.
const char* const kModalities[11] = {"CT", "MR", "US", "NM", "XA", "CR", "MG", "DX", "SC", "OT", "PT"};

std::string Text(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

QPushButton* Button(const QString& title, QWidget* parent, QLayout* layout)
{
    auto* button = new QPushButton(title, parent);
    layout->addWidget(button);
    return button;
}

// A save panel of one type; the path chosen, or "".
std::string AskSavePath(const std::string& name, const std::string& type)
{
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = name;
    request.allowedTypes = {type};
    const PanelResult result = PlatformPanels::Run(request);
    return result.ok ? result.Path() : std::string();
}

bool WriteWhole(const std::string& path, const std::string& content)
{
    // QSaveFile writes to a temporary file and commit puts it in place of the target, so a failed
    // write leaves an existing file as it was. A short write counts as a failure too.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size()))
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
} // namespace

NSViewDatabase::NSViewDatabase(QWidget* parent) : QWidget(parent)
{
    // Loaded before awakeFromNib, whose showPreview(QImage()) displays it; buildForm likewise has
    // to run first, since awakeFromNib works on its widgets.
    imageStop = QImage(":/stop_image.png");
    buildForm();
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->setDatabaseView(this);
    // The result is not used: the view comes up even without a database, and each later operation
    // opens the database for itself.
    setupLocalStoreFolder();
    awakeFromNib();
}

void NSViewDatabase::buildForm()
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    layout->addLayout(form);
    // A field takes two grid columns, the label in the given one and the edit in the next, so the
    // form's pairs start at columns 0 and 2.
    auto addEdit = [&](const QString& title, int row, int column)
    {
        form->addWidget(new QLabel(title, this), row, column);
        auto* edit = new QLineEdit(this);
        form->addWidget(edit, row, column + 1);
        return edit;
    };
    editPatientName = addEdit("Patient Name", 0, 0);
    editPatientID = addEdit("Patient ID", 1, 0);
    editAccessionNumber = addEdit("Accession Number", 2, 0);
    editInstitutionName = addEdit("Institution", 0, 2);
    editReferringPhysician = addEdit("Referring Physician", 1, 2);
    form->addWidget(new QLabel("Sex", this), 2, 2);
    comboSex = new QComboBox(this);
    // The order is fixed: getPatientQueryString translates the index, 1 to 3, into the sex code.
    comboSex->addItems({"Any", "Male", "Female", "Other"});
    form->addWidget(comboSex, 2, 3);
    checkBirthdate = new QCheckBox("Birth Date", this);
    form->addWidget(checkBirthdate, 3, 0);
    dateBirthdate = new QDateEdit(this);
    form->addWidget(dateBirthdate, 3, 1);
    form->addWidget(new QLabel("Study Dates", this), 3, 2);
    auto* dates = new QHBoxLayout;
    dateStudyFrom = new QDateEdit(this);
    dateStudyTo = new QDateEdit(this);
    for (QDateEdit* each : {dateBirthdate, dateStudyFrom, dateStudyTo})
    {
        each->setCalendarPopup(true);
        each->setDisplayFormat("yyyy/MM/dd");
    }
    dates->addWidget(dateStudyFrom);
    dates->addWidget(dateStudyTo);
    form->addLayout(dates, 3, 3);

    auto* modalities = new QHBoxLayout;
    layout->addLayout(modalities);
    checkUnreadStudies = new QCheckBox("Unread Studies", this);
    modalities->addWidget(checkUnreadStudies);
    checkModalityFilter = new QCheckBox("Modality Filter", this);
    modalities->addWidget(checkModalityFilter);
    for (int i = 0; i < 11; ++i)
    {
        checkModality[i] = new QCheckBox(kModalities[i], this);
        modalities->addWidget(checkModality[i]);
    }
    modalities->addStretch(1);

    auto* search = new QHBoxLayout;
    layout->addLayout(search);
    buttonToday = Button("Today", this, search);
    buttonYesterday = Button("Yesterday", this, search);
    buttonLast7Days = Button("Last 7 Days", this, search);
    buttonSearchDates = Button("Search Dates", this, search);
    buttonSearchAll = Button("Search All", this, search);
    buttonSelectedPatientStudies = Button("Patient Studies", this, search);
    buttonClearFields = Button("Clear Fields", this, search);
    search->addStretch(1);

    auto* results = new QHBoxLayout;
    layout->addLayout(results, 1);
    tableStudy = new QTableView(this);
    tableStudy->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableStudy->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableStudy->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableStudy->verticalHeader()->hide();
    tableDBStudy = new TableDBStudy(this);
    // The model has to be set before the selectionModel() connection further down, because setting
    // a model gives the view a new selection model.
    tableDBStudy->setTableView(tableStudy);
    // Each column starts as wide as its heading, so that the window can be made to show them all.
    tableStudy->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    results->addWidget(tableStudy, 1);
    auto* side = new QVBoxLayout;
    results->addLayout(side);
    comboSeries = new QComboBox(this);
    side->addWidget(comboSeries);
    viewImage = new QLabel(this);
    viewImage->setFixedSize(160, 160);
    viewImage->setAlignment(Qt::AlignCenter);
    side->addWidget(viewImage);
    side->addStretch(1);

    auto* actions = new QHBoxLayout;
    layout->addLayout(actions);
    buttonOpen = Button("Open", this, actions);
    buttonViewAllSeriesOfStudy = Button("Series...", this, actions);
    buttonSetStudyStatus = Button("Status...", this, actions);
    buttonDelete = Button("Delete", this, actions);
    buttonCreateZip = Button("Zip...", this, actions);
    buttonCopyToFolder = Button("Copy...", this, actions);
    buttonExport = Button("Export...", this, actions);
    buttonExportSpreadsheet = Button("Spreadsheet...", this, actions);
    buttonSendToCSTORE = Button("Send...", this, actions);
    actions->addStretch(1);

    connect(buttonToday, &QPushButton::clicked, this, &NSViewDatabase::onButtonToday);
    connect(buttonYesterday, &QPushButton::clicked, this, &NSViewDatabase::onButtonYesterday);
    connect(buttonLast7Days, &QPushButton::clicked, this, &NSViewDatabase::onButtonLats7Days);
    connect(buttonSearchAll, &QPushButton::clicked, this, &NSViewDatabase::onButtonSearchAll);
    connect(buttonSearchDates, &QPushButton::clicked, this, &NSViewDatabase::onButtonSearchDates);
    connect(buttonSelectedPatientStudies, &QPushButton::clicked, this, &NSViewDatabase::onButtonSelectedPatientStudies);
    connect(buttonClearFields, &QPushButton::clicked, this, &NSViewDatabase::onButtonClearFields);
    connect(checkUnreadStudies, &QCheckBox::toggled, this, &NSViewDatabase::onCheckUnreadStudies);
    connect(checkModalityFilter, &QCheckBox::toggled, this, &NSViewDatabase::onCheckModalityFilter);
    connect(checkBirthdate, &QCheckBox::toggled, this, &NSViewDatabase::onCheckDateBirthdate);
    // The activated signal comes from the person's choice only. Filling the combo in
    // fillSeriesCombo therefore loads no preview by itself, and that method calls adjustPreview
    // once at its end.
    connect(comboSeries, QOverload<int>::of(&QComboBox::activated), this, &NSViewDatabase::onComboSeries);
    connect(buttonOpen, &QPushButton::clicked, this, &NSViewDatabase::onButtonOpen);
    connect(buttonDelete, &QPushButton::clicked, this, &NSViewDatabase::onButtonDelete);
    connect(buttonSetStudyStatus, &QPushButton::clicked, this, &NSViewDatabase::onButtonSetStudyStatus);
    connect(buttonCreateZip, &QPushButton::clicked, this, &NSViewDatabase::onButtonCreateZipFile);
    connect(buttonCopyToFolder, &QPushButton::clicked, this, &NSViewDatabase::onButtonCopyToFolder);
    connect(buttonExport, &QPushButton::clicked, this, &NSViewDatabase::onButtonExportSearchResults);
    connect(buttonExportSpreadsheet, &QPushButton::clicked, this, &NSViewDatabase::exportToXLSFile);
    connect(buttonViewAllSeriesOfStudy, &QPushButton::clicked, this, &NSViewDatabase::onButtonViewAllSeriesOfStufy);
    connect(buttonSendToCSTORE, &QPushButton::clicked, this, &NSViewDatabase::onButtonSendToCSTORE);
    connect(tableStudy, &QTableView::doubleClicked, this, [this]() { openSelected(); });
    // A change of the selection reloads the series, except the one setResults makes itself:
    // fillList loads the series of its row 0 right after.
    connect(tableStudy->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this]()
            {
                if (!m_bSettingResults)
                    tableDBStudySelectionChanged();
            });
}

void NSViewDatabase::awakeFromNib()
{
    tableStudy->show();
    showPreview(QImage());
    for (QPushButton* each : {buttonOpen, buttonCreateZip, buttonCopyToFolder, buttonSendToCSTORE, buttonExport,
                              buttonExportSpreadsheet, buttonDelete, buttonSetStudyStatus, buttonViewAllSeriesOfStudy})
        each->setEnabled(false);
    viewImage->setEnabled(false);
    comboSeries->setEnabled(false);
    const QDate today = QDate::currentDate();
    for (QDateEdit* each : {dateStudyFrom, dateStudyTo, dateBirthdate})
        each->setDate(today);
    dateBirthdate->setEnabled(false);
    // The toggled signal reports changes, not the state a box starts with, so what the handlers
    // keep is set up here by hand: the unread flag and the disabled modality boxes.
    bUnreadStudies = checkUnreadStudies->isChecked();
    onCheckModalityFilter();
}

QSize NSViewDatabase::fittingSize() const
{
    const QLayout& form = *layout();
    const QMargins margins = form.contentsMargins();
    // The study table shares its row with the series chooser and the preview.
    const int side = std::max(comboSeries->sizeHint().width(), viewImage->width()) + std::max(0, form.spacing());
    const int width =
        std::max(form.minimumSize().width(), HeadingsWidth(*tableStudy) + side + margins.left() + margins.right());
    return {width, form.minimumSize().height()};
}

bool NSViewDatabase::setupLocalStoreFolder()
{
    std::string folder = DatabaseFolderPath().value_or("");
    if (!DatabaseFolderReady(folder))
        return false;
    const std::string strFile = NSDicomString::addPathSymbol(folder) + strDBName;
    std::error_code ec;
    // The template is copied only when no database file is found, so an existing one is kept. The
    // error_code form of exists reports a failed test as "not there" and does not throw.
    if (!fs::exists(strFile, ec) && !CopyDatabaseTemplate(strDBName, strFile))
        return false;
    // The engine is given the paths first, because the opening below asks it for them again.
    DNL_InitDBase(strFile.c_str(), NSDicomString::addPathSymbol(folder).c_str());
    NSSQLServer server;
    // A trial opening: nothing is read, and the connection is closed at once, since each operation
    // opens its own.
    if (!server.Open(DNL_GetDBFile(), DNL_GetImageFolder()))
    {
        NSUtilities::showWarningMessage("SQLite database could not be opened!");
        return false;
    }
    server.Close();
    return true;
}

std::string NSViewDatabase::DicomDate(const QDate& date)
{
    // Eight digits without separators, so 5 March 2024 becomes "20240305" and two dates can be
    // joined by "-" into a range.
    return date.toString("yyyyMMdd").toStdString();
}

// One day is the range from it to itself: a single date reads as "from that day on".
std::string NSViewDatabase::TodayCondition(const QDate& today)
{
    return DicomDate(today) + "-" + DicomDate(today);
}

std::string NSViewDatabase::YesterdayCondition(const QDate& today)
{
    // Calendar arithmetic crosses months and years: for 1 March 2024 the range is
    // 20240229-20240229.
    const QDate yesterday = today.addDays(-1);
    return DicomDate(yesterday) + "-" + DicomDate(yesterday);
}

std::string NSViewDatabase::Last7DaysCondition(const QDate& today)
{
    // Today is one of the seven days, hence 6 back: on 7 March 2024 the range is
    // 20240301-20240307.
    return DicomDate(today.addDays(-6)) + "-" + DicomDate(today);
}

void NSViewDatabase::onButtonToday()
{
    find(TodayCondition(QDate::currentDate()));
}

void NSViewDatabase::onButtonYesterday()
{
    find(YesterdayCondition(QDate::currentDate()));
}

void NSViewDatabase::onButtonLats7Days()
{
    find(Last7DaysCondition(QDate::currentDate()));
}

void NSViewDatabase::onButtonSearchAll()
{
    find("");
}

void NSViewDatabase::onButtonSearchDates()
{
    find(DicomDate(dateStudyFrom->date()) + "-" + DicomDate(dateStudyTo->date()));
}

NSDBQuery NSViewDatabase::getPatientQueryString() const
{
    // Lined up with the entries of comboSex; "Any" at 0 gives the empty text. The range test below
    // also covers the index -1 of a combo without a current entry.
    static const char* const kSex[] = {"", "M", "F", "O"};
    const int nSex = comboSex->currentIndex();
    return NSSQLServer::GetPatientQueryString(Text(editPatientName), Text(editPatientID),
                                              checkBirthdate->isChecked() ? DicomDate(dateBirthdate->date()) : "",
                                              nSex >= 1 && nSex <= 3 ? kSex[nSex] : "");
}

NSDBQuery NSViewDatabase::getStudyQueryString(const std::string& strStudyDate) const
{
    // The key 0 stands for a search not tied to one patient.
    return getStudyQueryString(strStudyDate, 0);
}

NSDBQuery NSViewDatabase::getStudyQueryString(const std::string& strStudyDate, long long nPatientKey) const
{
    // The unread flag and the three fields are taken from the form at the moment of the call, so a
    // repeated search uses what they hold then.
    return NSSQLServer::GetStudyQueryString(bUnreadStudies ? 1 : 0, "", strStudyDate, Text(editInstitutionName),
                                            Text(editReferringPhysician), Text(editAccessionNumber), CStringA(""),
                                            nPatientKey);
}

NSDBQuery NSViewDatabase::getModalityFilter(const std::string& strStudyInstanceUID) const
{
    NSDBQuery query;
    query.m_strQuery = "SELECT * FROM SERIES WHERE STUDY_INSTANCE_UID = ?";
    query.m_vValues.push_back(strStudyInstanceUID);
    if (!checkModalityFilter->isChecked())
        return query;
    // With CT and MR ticked the query ends in "AND (substr(MODALITY, 1, 2) = ? OR substr(MODALITY,
    // 1, 2) = ?)" and the values are the UID, "CT" and "MR".
    std::string condition;
    for (int i = 0; i < 11; ++i)
        if (checkModality[i]->isChecked())
        {
            condition += condition.empty() ? "" : " OR ";
            // Every code has two letters: a prefix match without LIKE and its wildcards.
            condition += "substr(MODALITY, 1, 2) = ?";
            // Added in the same pass as its placeholder, because the values are matched to the
            // question marks by order.
            query.m_vValues.push_back(kModalities[i]);
        }
    // The parentheses are needed because AND binds tighter than OR; without them the second
    // modality would match series of other studies. With the filter on but no box ticked, no
    // condition is added and the study's series are all found.
    if (!condition.empty())
        query.m_strQuery += " AND (" + condition + ")";
    return query;
}

void NSViewDatabase::modalityFlags(signed char flags[11]) const
{
    // The ticks are reported whether or not the filter is on; search passes the state of the
    // filter beside them.
    for (int i = 0; i < 11; ++i)
        flags[i] = checkModality[i]->isChecked() ? 1 : 0;
}

void NSViewDatabase::find(const std::string& strStudyDate)
{
    const NSDBQuery patientQuery = getPatientQueryString();
    // Remembered before the search runs, so refind can repeat it even when this one could not open
    // the database.
    strFind.strPatientQueryString = patientQuery;
    strFind.strStudyDate = strStudyDate;
    search(patientQuery, strStudyDate);
}

void NSViewDatabase::refind()
{
    // The patient query and the dates are the remembered ones; the study fields and the modality
    // boxes are read from the form again.
    search(strFind.strPatientQueryString, strFind.strStudyDate);
}

void NSViewDatabase::search(const NSDBQuery& patientQuery, const std::string& strStudyDate)
{
    // Emptied first, so that a database that cannot be opened leaves an empty list and not the
    // results of the search before.
    clearSearchResults();
    NSSQLServer server;
    if (!DatabaseActions::Open(server))
        return;
    std::vector<NSDBPatient> patients;
    server.FindPatient(patientQuery, patients);
    signed char flags[11];
    modalityFlags(flags);
    // Studies are found without regard to the patient query and joined to the patients below by
    // key. With patients 3 and 5 and studies of the keys 5, 3 and 9, the list becomes the study of
    // 3, then that of 5; the study of 9 has no patient here and drops out.
    std::vector<NSDBStudy> studies;
    server.FindStudy(getStudyQueryString(strStudyDate), checkModalityFilter->isChecked() ? 1 : 0, flags, studies);
    // The tasks below work on the loaded records alone, so the database can be closed before they
    // start.
    server.Close();
    // Each task writes only its own patient's list and the studies of its key.
    DispatchGroup group;
    for (NSDBPatient& patient : patients)
        group.Async(
            [&patient, &studies]()
            {
                for (NSDBStudy& study : studies)
                    if (study.PATIENT_PRKEY == patient.PATIENT_PRKEY)
                    {
                        // Set before the study is copied into the patient's list, so that the copy
                        // carries the patient's fields. Only the _MDBPatient part is taken,
                        // without the patient's own list of studies.
                        study.patient = static_cast<const _MDBPatient&>(patient);
                        patient.m_vStudies.push_back(study);
                    }
            });
    // Until this returns the tasks hold references into both vectors, which must not be resized or
    // go out of scope. The lists are joined afterwards in the order of the patients, so the result
    // does not depend on which task ended first.
    group.Wait();
    for (const NSDBPatient& patient : patients)
        vcResultsStudy.insert(vcResultsStudy.end(), patient.m_vStudies.begin(), patient.m_vStudies.end());
    fillList();
}

void NSViewDatabase::onButtonSelectedPatientStudies()
{
    // The patients by the keys the selected studies carry: a name or ID typed as a prefix
    // would also find other patients whose names or IDs begin the same way.
    std::vector<long long> selected;
    for (int row : tableDBStudy->selectedRows())
    {
        const long long nKey = tableDBStudy->vcResultsStudy[static_cast<size_t>(row)].PATIENT_PRKEY;
        // Two selected studies of one patient give one key; otherwise that patient's studies would
        // be listed twice.
        if (std::find(selected.begin(), selected.end(), nKey) == selected.end())
            selected.push_back(nKey);
    }
    // The keys have to be collected before this call, which empties the table and with it the
    // selection.
    clearSearchResults();
    NSSQLServer server;
    if (!DatabaseActions::Open(server))
        return;
    for (const long long nKey : selected)
    {
        std::vector<NSDBPatient> patients;
        server.FindPatient(NSSQLServer::GetPatientKeyQuery(nKey), patients);
        for (NSDBPatient& patient : patients)
        {
            // No date and no modality flags here: the modality filter is applied to the series of
            // each study instead.
            server.FindStudy(getStudyQueryString("", patient.PATIENT_PRKEY), 0, nullptr, patient);
            for (NSDBStudy& study : patient.m_vStudies)
            {
                server.FindSeries(getModalityFilter(study.STUDY_INSTANCE_UID), study);
                // A study none of whose series pass the filter is left out: with only MR ticked, a
                // pure CT study does not appear.
                if (!study.m_vSeries.empty())
                    vcResultsStudy.push_back(study);
            }
        }
    }
    server.Close();
    fillList();
}

void NSViewDatabase::showStudies(const std::vector<std::string>& studyInstanceUIDs)
{
    clearSearchResults();
    NSSQLServer server;
    if (!DatabaseActions::Open(server))
        return;
    // The form plays no part here. Empty UIDs are skipped, and the studies gather in
    // vcResultsStudy in the order of the UIDs.
    for (const std::string& uid : studyInstanceUIDs)
        if (!uid.empty())
            server.FindStudy("", uid, vcResultsStudy);
    server.Close();
    fillList();
}

void NSViewDatabase::setTableResults(const std::vector<NSDBStudy>* results)
{
    // The selection signal arrives while setResults is still running, so a plain flag around the
    // call is enough to hold it back. Other code should change the table's results through this
    // method, or the series are loaded twice.
    m_bSettingResults = true;
    tableDBStudy->setResults(results);
    m_bSettingResults = false;
}

void NSViewDatabase::fillList()
{
    // The table comes first, because fillSeriesList works from the rows selected in it.
    setTableResults(&vcResultsStudy);
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->setDBHasResults(!vcResultsStudy.empty());
    fillSeriesList();
}

void NSViewDatabase::fillSeriesList()
{
    vcResultsSeries.clear();
    const std::vector<int> rows = tableDBStudy->selectedRows();
    if (!rows.empty())
    {
        NSSQLServer server;
        if (!DatabaseActions::Open(server))
            return;
        for (int row : rows)
        {
            // A reference into the table's copy, not into vcResultsStudy: fillSeriesCombo and
            // selectedSeries look for the loaded series there.
            NSDBStudy& study = tableDBStudy->vcResultsStudy[static_cast<size_t>(row)];
            // A row can be selected again after the modality filter has changed, so series from an
            // earlier load are dropped.
            study.m_vSeries.clear();
            server.FindSeries(getModalityFilter(study.STUDY_INSTANCE_UID), study);
            // Appended study by study in row order, as fillSeriesCombo adds its entries;
            // adjustPreview depends on the combo's index being the index in this list.
            vcResultsSeries.insert(vcResultsSeries.end(), study.m_vSeries.begin(), study.m_vSeries.end());
        }
        server.Close();
    }
    // Has to run before enableButtons, which reads the number of entries in the combo.
    fillSeriesCombo();
    enableButtons();
}

void NSViewDatabase::fillSeriesCombo()
{
    comboSeries->clear();
    const std::vector<int> rows = tableDBStudy->selectedRows();
    if (rows.empty())
    {
        adjustPreview();
        comboSeries->setEnabled(false);
        return;
    }
    for (int row : rows)
    {
        const NSDBStudy& study = tableDBStudy->vcResultsStudy[static_cast<size_t>(row)];
        for (size_t i = 0; i < study.m_vSeries.size(); ++i)
        {
            const std::string& description = study.m_vSeries[i].SERIES_DESCRIPTION;
            // The number is the position within its study and starts again with each one, so the
            // third series of a second study, if it has no description, reads "Series 3".
            comboSeries->addItem(description.empty() ? QString::asprintf("Series %zu", i + 1)
                                                     : QString::fromStdString(description));
        }
    }
    // Selected studies may have no series that pass the modality filter; the combo is then empty
    // and stays disabled.
    comboSeries->setEnabled(comboSeries->count() > 0);
    if (comboSeries->count() > 0)
        comboSeries->setCurrentIndex(0);
    adjustPreview();
}

void NSViewDatabase::showPreview(const QImage& image)
{
    // A null image stands for the stop picture, so callers pass QImage() to show it. The aspect
    // ratio is kept: a picture of 512 by 256 is shown as 160 by 80.
    const QImage& shown = image.isNull() ? imageStop : image;
    viewImage->setPixmap(QPixmap::fromImage(shown.scaled(viewImage->size(), Qt::KeepAspectRatio)));
}

void NSViewDatabase::adjustPreview()
{
    if (vcResultsSeries.empty())
        return;
    const int nIndex = comboSeries->currentIndex();
    // An empty combo gives -1, which has to be caught before the cast, as it would turn into a
    // huge index.
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= vcResultsSeries.size())
        return;
    // Put up before the preview is read, so that a series without one does not keep the picture of
    // the series shown before.
    showPreview(QImage());
    const QImage image = DatabaseActions::Preview(vcResultsSeries[static_cast<size_t>(nIndex)]);
    if (!image.isNull())
    {
        imageDicom = image;
        showPreview(imageDicom);
    }
}

void NSViewDatabase::onComboSeries()
{
    adjustPreview();
}

void NSViewDatabase::enableButtons()
{
    const bool bSelected = !tableDBStudy->selectedRows().empty();
    if (AppDelegate* pDelegate = AppDelegate::shared())
        pDelegate->setDBHasSelectedResults(bSelected);
    for (QPushButton* each : {buttonOpen, buttonCreateZip, buttonCopyToFolder, buttonSendToCSTORE, buttonExport,
                              buttonExportSpreadsheet, buttonDelete, buttonSetStudyStatus, buttonViewAllSeriesOfStudy})
        each->setEnabled(bSelected);
    viewImage->setEnabled(bSelected);
    // Depends on the entries and not on the selection, since a selected study can be without
    // listed series.
    comboSeries->setEnabled(comboSeries->count() > 0);
}

void NSViewDatabase::clearSearchResults()
{
    vcResultsStudy.clear();
    vcResultsSeries.clear();
    setTableResults(nullptr);
    // Run on the empty lists so that the combo, the buttons and the application's state follow.
    // With no row selected it does not open the database.
    fillList();
}

void NSViewDatabase::tableDBStudySelectionChanged()
{
    fillSeriesList();
}

void NSViewDatabase::onCheckUnreadStudies()
{
    // Takes effect with the next search; the studies already listed stay.
    bUnreadStudies = checkUnreadStudies->isChecked();
}

void NSViewDatabase::onCheckModalityFilter()
{
    // The boxes keep their ticks while disabled, so switching the filter on again brings back the
    // earlier choice.
    for (QCheckBox* each : checkModality)
        each->setEnabled(checkModalityFilter->isChecked());
}

void NSViewDatabase::onCheckDateBirthdate()
{
    dateBirthdate->setEnabled(checkBirthdate->isChecked());
}

void NSViewDatabase::onButtonClearFields()
{
    for (QLineEdit* each :
         {editPatientName, editPatientID, editAccessionNumber, editInstitutionName, editReferringPhysician})
        each->clear();
    comboSex->setCurrentIndex(0);
    // The toggled signal comes only when a box really changes, so the date field and the modality
    // boxes are also set directly here. The unread box, the study dates and the listed results are
    // left alone.
    checkBirthdate->setChecked(false);
    dateBirthdate->setEnabled(false);
    checkModalityFilter->setChecked(false);
    for (QCheckBox* each : checkModality)
        each->setChecked(false);
    onCheckModalityFilter();
}

std::vector<NSDBSeries> NSViewDatabase::selectedSeries() const
{
    std::vector<NSDBSeries> series;
    for (int row : tableDBStudy->selectedRows())
    {
        // The series are those fillSeriesList loaded, so an action covers what passed the modality
        // filter at that time: for a study with CT and MR series loaded under MR, only the MR
        // series are returned.
        const NSDBStudy& study = tableDBStudy->vcResultsStudy[static_cast<size_t>(row)];
        series.insert(series.end(), study.m_vSeries.begin(), study.m_vSeries.end());
    }
    return series;
}

bool NSViewDatabase::getSeriesFileNames(std::vector<CStringA>& paths, long long nSeriesKey)
{
    return DatabaseActions::SeriesFileNames(paths, nSeriesKey);
}

void NSViewDatabase::onButtonSendToCSTORE()
{
    // The file names are not gathered beforehand; the sender gets a lookup that finds them by the
    // key of a series.
    SendStoredSeriesWithNodeCheck(selectedSeries(), [this](std::vector<CStringA>& paths, long long nSeriesKey)
                                  { return getSeriesFileNames(paths, nSeriesKey); });
}

void NSViewDatabase::sendSeriesToCStoreSCP(const std::vector<NSDBSeries>& series)
{
    SendStoredSeriesToCStoreSCP(series, [this](std::vector<CStringA>& paths, long long nSeriesKey)
                                { return getSeriesFileNames(paths, nSeriesKey); });
}

void NSViewDatabase::onButtonOpen()
{
    for (const NSDBSeries& series : selectedSeries())
        DatabaseActions::OpenSeries(series);
}

void NSViewDatabase::onButtonDelete()
{
    // Copied out before anything is deleted, because refind replaces the rows the series come
    // from.
    std::vector<NSDBSeries> chosen = selectedSeries();
    if (chosen.empty() || !DatabaseActions::ConfirmDelete(chosen))
        return;
    const std::string cancelled = DatabaseActions::DeleteSeries(chosen);
    // Repeats the last form search, so the table is filled from what the database now holds; the
    // message of DeleteSeries follows after that.
    refind();
    enableButtons();
    if (!cancelled.empty())
        NSUtilities::showWarningMessage(cancelled);
}

void NSViewDatabase::onButtonSetStudyStatus()
{
    const std::vector<int> rows = tableDBStudy->selectedRows();
    if (rows.empty())
        return;
    // With several rows selected, the status of the first one alone is shown and changed.
    NSDBStudy& study = tableDBStudy->vcResultsStudy[static_cast<size_t>(rows.front())];
    NSSetStudyStatus dialog;
    dialog.setSelection(study.STUDY_STATUS);
    const int nResult = Interaction::Provider().RunModalWindow(dialog);
    const int64_t nChoice = dialog.getSelection();
    dialog.window()->hide();
    // Only OK, which ends the run with 1, together with a different status leads to a change;
    // otherwise neither the table nor the database is touched.
    if (nResult != 1 || nChoice == study.STUDY_STATUS)
        return;
    // study refers to the table's own copy, so the new status is there when reload draws the row,
    // and the same record is then written to the database.
    study.STUDY_STATUS = static_cast<int>(nChoice);
    tableDBStudy->reload();
    NSSQLServer server;
    if (!DatabaseActions::Open(server))
        return;
    server.UpdateStudyStatus(study);
    server.Close();
}

void NSViewDatabase::onButtonCreateZipFile()
{
    DatabaseActions::CreateZipFile(selectedSeries());
}

void NSViewDatabase::onButtonCopyToFolder()
{
    DatabaseActions::CopyToFolder(selectedSeries(), false);
}

std::string NSViewDatabase::csvLines() const
{
    const int n = tableDBStudy->numberOfRowsInTableView();
    // The digits of the table's row count, so that the numbers line up: 120 rows give 2 + 1 = 3
    // and the first row reads "001". An empty table is handled apart, as the logarithm of 0 is not
    // finite.
    const int nWidth = n > 0 ? static_cast<int>(std::log10(n)) + 1 : 1;
    std::string lines;
    for (int row : tableDBStudy->selectedRows())
    {
        const NSDBStudy& s = tableDBStudy->vcResultsStudy[static_cast<size_t>(row)];
        char number[32];
        // The row's place in the whole table, not among the selected rows, so numbers can be
        // missing from the file.
        std::snprintf(number, sizeof(number), "%0*d", nWidth, row + 1);
        // The order has to match the heading line in onButtonExportSearchResults, column by
        // column.
        const std::string fields[] = {number,
                                      DBPersonNameForDisplay(s.patient.PATIENT_NAME),
                                      s.patient.PATIENT_ID,
                                      s.patient.PATIENT_SEX,
                                      s.patient.PATIENT_BIRTHDATE,
                                      s.INSTITUTION_NAME,
                                      s.REFER_PHYSICIAN,
                                      s.ACCESSION_NUMBER,
                                      s.STUDY_ID,
                                      s.STUDY_DATE,
                                      s.STUDY_TIME,
                                      s.STUDY_DESCRIPTION,
                                      s.MODALITIES_IN_STUDY,
                                      s.SERIES_IN_STUDY,
                                      s.FILES_IN_STUDY,
                                      s.FRAMES_IN_STUDY,
                                      s.STUDY_STATUS != 0 ? "Read" : "Unread"};
        for (size_t i = 0; i < std::size(fields); ++i)
            lines += (i == 0 ? "" : ",") + CsvField(fields[i]);
        lines += "\n";
    }
    return lines;
}

void NSViewDatabase::onButtonExportSearchResults()
{
    if (tableDBStudy->numberOfRowsInTableView() == 0)
    {
        NSUtilities::showWarningMessage("There are not results!");
        return;
    }
    const std::string path = AskSavePath("database search results", "csv");
    if (!path.empty())
    {
        // Begins with the UTF-8 byte order mark, by which spreadsheet programs recognize the
        // encoding of names with accents.
        const std::string content = "\xEF\xBB\xBF"
                                    "Study #,Patient Name,Patient ID,Sex,Birth Date,Institution,Referring Physician,"
                                    "Accession Number,Study ID,Study Date,Study Time,Study Description,Modalities In "
                                    "Study,Series,Files,Images,Status\n" +
                                    csvLines();
        if (!WriteWhole(path, content))
            NSUtilities::showWarningMessage("The file could not be created!");
    }
    // Brings the window back to the front after the save panel, also when no path was chosen.
    if (QWidget* pWindow = window())
    {
        pWindow->raise();
        pWindow->activateWindow();
    }
}

std::string NSViewDatabase::xlsContent() const
{
    std::string content = "#\tPATIENT NAME\tPATIENT ID\tPATIENT SEX\tINSTITUTION_NAME\tREFERRING PHYSICIAN\tACCESSION "
                          "NUMBER\tSTUDY DESCRIPTION\tSTUDY INSTANCE UID\tSTUDY ID\tSTUDY DATE\tSERIES IN "
                          "STUDY\tFILES IN STUDY\tIMAGES IN STUDY\r\n";
    // Counts the exported rows from 1 without gaps, unlike csvLines, which writes the place in the
    // table.
    int nNumber = 0;
    for (int row : tableDBStudy->selectedRows())
    {
        const NSDBStudy& s = tableDBStudy->vcResultsStudy[static_cast<size_t>(row)];
        // Has to keep the order of the heading line above. The content is plain text with tabs
        // between the columns, whatever the file's extension says.
        const std::string fields[] = {std::to_string(++nNumber),
                                      DBPersonNameForDisplay(s.patient.PATIENT_NAME),
                                      s.patient.PATIENT_ID,
                                      s.patient.PATIENT_SEX,
                                      s.INSTITUTION_NAME,
                                      s.REFER_PHYSICIAN,
                                      s.ACCESSION_NUMBER,
                                      s.STUDY_DESCRIPTION,
                                      s.STUDY_INSTANCE_UID,
                                      s.STUDY_ID,
                                      s.STUDY_DATE,
                                      s.SERIES_IN_STUDY,
                                      s.FILES_IN_STUDY,
                                      s.FRAMES_IN_STUDY};
        for (size_t i = 0; i < std::size(fields); ++i)
            content += (i == 0 ? "" : "\t") + fields[i];
        content += "\r\n";
    }
    return content;
}

void NSViewDatabase::exportToXLSFile()
{
    const std::string path = AskSavePath("Results.xls", "xls");
    if (path.empty())
        return;
    // The file is opened on the desktop only once it has been written in full and put in place.
    if (WriteWhole(path, xlsContent()))
        PlatformDesktop::OpenFile(path);
    else
        NSUtilities::showWarningMessage("The file could not be created!");
}

void NSViewDatabase::onButtonViewAllSeriesOfStufy()
{
    NSViewDBSeries window;
    // The studies have to be handed over before the run, because the window loads its list when it
    // opens. It gets copies and queries their series itself, without this form's modality filter.
    for (int row : tableDBStudy->selectedRows())
        window.vcResultsStudy.push_back(tableDBStudy->vcResultsStudy[static_cast<size_t>(row)]);
    Interaction::Provider().RunModalWindow(window);
}
