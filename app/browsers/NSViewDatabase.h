#pragma once

// The database tab of the second window: the search form over the local study database, the
// study result table, the series of the selected studies with a preview of the chosen one,
// and the actions on the selected studies. Main thread only; every database operation opens
// its own connection and closes it again.

#include "core/CStringA.h"
#include "database/NSDBRecords.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDate;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TableDBStudy;

struct _FINDSTRING
{
    NSDBQuery strPatientQueryString;
    std::string strStudyDate;
};

class NSViewDatabase : public QWidget
{
    Q_OBJECT
public:
    explicit NSViewDatabase(QWidget* parent = nullptr);

    // The database folder: made when missing, the empty database copied into it, the network
    // engine pointed at it, and a test opening. False when the database cannot be used.
    bool setupLocalStoreFolder();
    const std::string& getDBName() const { return strDBName; }
    // The size at which the form, its buttons, the study table's headings and the preview
    // beside the table show whole.
    QSize fittingSize() const;

    // Study date conditions: "" none, "YYYYMMDD-YYYYMMDD" a range of days, both included.
    static std::string DicomDate(const QDate& date);
    static std::string TodayCondition(const QDate& today);
    static std::string YesterdayCondition(const QDate& today);
    static std::string Last7DaysCondition(const QDate& today);

    void find(const std::string& strStudyDate);
    void refind();
    NSDBQuery getPatientQueryString() const;
    NSDBQuery getStudyQueryString(const std::string& strStudyDate) const;
    NSDBQuery getStudyQueryString(const std::string& strStudyDate, long long nPatientKey) const;
    NSDBQuery getModalityFilter(const std::string& strStudyInstanceUID) const;
    void fillList();
    void fillSeriesList();
    void fillSeriesCombo();
    void adjustPreview();
    void enableButtons();
    void clearSearchResults();
    void tableDBStudySelectionChanged();

    void onButtonToday();
    void onButtonYesterday();
    void onButtonLats7Days();
    void onButtonSearchAll();
    void onButtonSearchDates();
    void onCheckUnreadStudies();
    void onCheckModalityFilter();
    void onCheckDateBirthdate();
    void onButtonSelectedPatientStudies();
    // Lists exactly the studies of these Study Instance UIDs (what an import stored).
    void showStudies(const std::vector<std::string>& studyInstanceUIDs);
    void onButtonClearFields();
    void onComboSeries();

    // Result actions.
    void openSelected() { onButtonOpen(); }
    void onButtonOpen();
    void onButtonDelete();
    void onButtonSetStudyStatus();
    void onButtonCreateZipFile();
    void onButtonCopyToFolder();
    void onButtonExportSearchResults();
    void exportToCSVFile() { onButtonExportSearchResults(); }
    void exportToXLSFile();
    void onButtonViewAllSeriesOfStufy();
    bool getSeriesFileNames(std::vector<CStringA>& paths, long long nSeriesKey);
    // Sends the series of the selected studies to a node the person chooses.
    void onButtonSendToCSTORE();
    void sendSeriesToCStoreSCP(const std::vector<NSDBSeries>& series);

    // The series records of every selected study, in row order.
    std::vector<NSDBSeries> selectedSeries() const;
    // The study lines of the comma-separated export (without mark and header).
    std::string csvLines() const;
    std::string xlsContent() const;

    QImage imageDicom;
    QImage imageStop;
    std::string strDBName = "MeridDBv3.db";
    bool bUnreadStudies = false;
    _FINDSTRING strFind;
    std::vector<NSDBStudy> vcResultsStudy;
    std::vector<NSDBSeries> vcResultsSeries;

    QCheckBox* checkUnreadStudies = nullptr;
    QCheckBox* checkModalityFilter = nullptr;
    // CT, MR, US, NM, XA, CR, MG, DX, SC, OT, PT: the order of the flags the database takes.
    QCheckBox* checkModality[11] = {};
    QCheckBox* checkBirthdate = nullptr;
    QDateEdit* dateStudyFrom = nullptr;
    QDateEdit* dateStudyTo = nullptr;
    QDateEdit* dateBirthdate = nullptr;
    QLineEdit* editPatientName = nullptr;
    QLineEdit* editPatientID = nullptr;
    QLineEdit* editAccessionNumber = nullptr;
    QLineEdit* editInstitutionName = nullptr;
    QLineEdit* editReferringPhysician = nullptr;
    QComboBox* comboSex = nullptr;
    QComboBox* comboSeries = nullptr;
    QTableView* tableStudy = nullptr;
    QLabel* viewImage = nullptr;
    TableDBStudy* tableDBStudy = nullptr;
    QPushButton* buttonToday = nullptr;
    QPushButton* buttonYesterday = nullptr;
    QPushButton* buttonLast7Days = nullptr;
    QPushButton* buttonSearchAll = nullptr;
    QPushButton* buttonSearchDates = nullptr;
    QPushButton* buttonSelectedPatientStudies = nullptr;
    QPushButton* buttonClearFields = nullptr;
    QPushButton* buttonOpen = nullptr;
    QPushButton* buttonCreateZip = nullptr;
    QPushButton* buttonCopyToFolder = nullptr;
    QPushButton* buttonSendToCSTORE = nullptr;
    QPushButton* buttonExport = nullptr;
    QPushButton* buttonExportSpreadsheet = nullptr;
    QPushButton* buttonDelete = nullptr;
    QPushButton* buttonSetStudyStatus = nullptr;
    QPushButton* buttonViewAllSeriesOfStudy = nullptr;

private:
    void buildForm();
    void awakeFromNib();
    void search(const NSDBQuery& patientQuery, const std::string& strStudyDate);
    void showPreview(const QImage& image);
    void modalityFlags(signed char flags[11]) const;
    void setTableResults(const std::vector<NSDBStudy>* results);

    bool m_bSettingResults = false;
};
