#pragma once

// Network tab of the database window: pick a node, fill in a query, browse the studies it
// answers and retrieve, echo or send. Its timer is the application's only reader of the
// engine; each tick updates the activity rows, drops ended associations, starts a waiting job
// and opens whatever series have come in. Lives on the main thread.

#include "network/MCNetFieldArray.h"
#include "network/MCNetJob.h"
#include "network/MCServiceData.h"
#include "network/MCTransferredSeries.h"
#include "network/NetNodes.h"

#include "PlatformTimer.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class NSWaitCancel;
class QTableView;
class QVBoxLayout;
class TableNetworkActivity;
class TableQuerySeries;
class TableQueryStudy;

class NSViewNetwork : public QWidget
{
    Q_OBJECT
public:
    explicit NSViewNetwork(QWidget* parent = nullptr);
    ~NSViewNetwork() override;

    bool setupConfigurationFolder();
    bool setupLogFilesFolder();
    void setupServerList();
    void awakeFromNib();

    void setTimer();
    void networkTimer();
    void killTimer();

    void buttonRefreshAETitles();
    void comboAETitleChosen();
    void buttonSettings();
    bool existResults() const;
    void enableButtons();
    void enableSCPButtons();

    // The study results shown in the study table; the selection decides what is retrieved.
    void setResults(const std::vector<MCNetFieldArray>& vcResults);

    // Queries (NetworkQueries.cpp). The study query asks the chosen node for the studies the
    // form describes, with the Study Date value given ("" for none), on a thread of its own
    // behind a wait window with Cancel; the series query asks for the series of one study.
    void findStudies(const std::string& strStudyDate);
    void buttonSearchToday();
    void buttonSearchYesterday();
    void buttonSearchLast7Days();
    void buttonSearchAll();
    void buttonSearchDates();
    void findSeries(const MCNetFieldArray* pStudy);
    void tableStudySelectionChanged();
    void tableSeriesSelectionChanged();
    void onCheckBirthDate();
    void checkModalityFilterChanged();
    void buttonClearFields();
    void buttonExportSearch();

    // The study-level identifier the form makes with that Study Date value.
    MCNetFieldArray studyIdentifier(const std::string& strStudyDate) const;
    // The modality codes whose boxes are on while the filter is on; empty keeps every answer.
    std::vector<std::string> modalityFilterCodes() const;
    // The export's lines for the selected study rows (without byte order mark and header).
    std::string csvLines() const;

    // Study Date values of the date buttons for a current date (year, month 1-12, day).
    enum class SearchDate
    {
        Today,
        Yesterday,
        Last7Days,
    };
    static std::string StudyDateValue(SearchDate kind, int nYear, int nMonth, int nDay);
    // Whether an answer passes the modality filter with these codes on.
    static bool PassesModalityFilter(const MCNetFieldArray& result, const std::vector<std::string>& vcCodes);
    // Gives every series answer the study's valued elements it lacks or holds empty.
    static void CompleteSeriesResults(const MCNetFieldArray& study, std::vector<MCNetFieldArray>& vcSeries);
    // Runs one C-FIND on a thread of its own and waits for it, dispatching events and closing
    // the query's connection once the wait window is cancelled. True when the query succeeded;
    // pFinalStatus, when given, receives the status of the node's final response (-1: none),
    // pFailure why the query failed.
    static bool RunCancellableFind(NSWaitCancel& wait, const std::string& strAETitle, const std::string& strHost,
                                   unsigned int nPort, const std::string& strLevel, const MCNetFieldArray& identifier,
                                   std::vector<MCNetFieldArray>& vcResults, int* pFinalStatus = nullptr,
                                   std::string* pFailure = nullptr);
    // Runs one C-ECHO on a thread of its own and waits for it as RunCancellableFind does. True
    // when the node answered; strFailure says why not ("Cancelled" after a Cancel).
    static bool RunCancellableEcho(NSWaitCancel& wait, const std::string& strAETitle, const std::string& strHost,
                                   unsigned int nPort, std::string& strFailure);
    // The wait of both: events are dispatched until bDone, and once the window is cancelled the
    // socket the work published is shut down, which ends the work's waits with the node.
    static void WaitCuttingOnCancel(NSWaitCancel& wait, const std::atomic<bool>& bDone, std::mutex& socketLock,
                                    std::atomic<int32_t>& nSocket);
    // What the person is told of a query the node refused or broke off with a final status,
    // after the matches that came before it (named as one and as many), with the engine's
    // words for it when there are any.
    static std::string FailedQueryText(int nFinalStatus, size_t nMatches, const char* szOne, const char* szMany,
                                       const std::string& strReason = std::string());
    // What the person is told of a query that got no answer at all.
    static std::string UnansweredQueryText(const std::string& strReason);

    void buttonGetStudy();
    // Echoes the chosen node (or every node) beside the window, behind a wait window whose
    // Cancel ends the echo under way and echoes no further node.
    void buttonEcho();
    // Echoes the chosen node, asks for a folder and queues the C-STORE jobs of its tree.
    void buttonSendFolderToCStoreSCP();
    void checkOpenTransferredChanged();
    void comboRetrieveProtocolChosen();

    // The identifier a retrieve of one study result sends (level, study, name, ID).
    static MCNetFieldArray RetrieveIdentifier(const MCNetFieldArray& result);
    // The job of one retrieve: kind 1 with the MOVE context, or kind 3 with every storage class.
    static MCNetJob* RetrieveJob(const _SERVERLIST& node, const MCNetFieldArray& identifier, bool bCGet);

    // The size at which the form, its buttons and every column heading of the three tables
    // show whole.
    QSize fittingSize() const;

    bool isWorking = false;
    unsigned long long currentAETitle = 0;
    char szAETitle[256] = {};
    char szHost[256] = {};
    long long nPort = 0;
    std::vector<MCServiceData> vcServiceData;
    std::vector<MCNetFieldArray> vcFindResStudy;
    std::vector<MCNetFieldArray> vcFindResSeries;
    std::string pathURL;

    QComboBox* comboAETitle = nullptr;
    QComboBox* comboRetrieveProtocol = nullptr;
    QLabel* staticAETitle = nullptr;
    QLabel* staticRetrieveProtocol = nullptr;
    QPushButton* buttonEchoNode = nullptr;
    QPushButton* buttonSendFolder = nullptr;
    QPushButton* buttonToday = nullptr;
    QPushButton* buttonYesterday = nullptr;
    QPushButton* buttonLast7Days = nullptr;
    QPushButton* buttonSearchAllNode = nullptr;
    QPushButton* buttonSearchDatesNode = nullptr;
    QPushButton* buttonClear = nullptr;
    QPushButton* buttonGetStudyNode = nullptr;
    QPushButton* buttonExport = nullptr;
    QPushButton* buttonSetup = nullptr;
    QCheckBox* checkOpenTransferred = nullptr;
    QCheckBox* checkBoxBirthDate = nullptr;
    QDateEdit* dateBirthDate = nullptr;
    QDateEdit* dateStudyDateFrom = nullptr;
    QDateEdit* dateStudyDateTo = nullptr;
    QLineEdit* textFieldPatientName = nullptr;
    QLineEdit* textFieldPatientID = nullptr;
    QComboBox* comboSex = nullptr;
    QLineEdit* textFieldAccessionNumber = nullptr;
    QLineEdit* textFieldInstitutionName = nullptr;
    QLineEdit* textFieldReferringPhysician = nullptr;
    QCheckBox* checkModalityFilter = nullptr;
    QCheckBox* checkCT = nullptr;
    QCheckBox* checkMR = nullptr;
    QCheckBox* checkUS = nullptr;
    QCheckBox* checkNM = nullptr;
    QCheckBox* checkXA = nullptr;
    QCheckBox* checkCR = nullptr;
    QCheckBox* checkMG = nullptr;
    QCheckBox* checkDX = nullptr;
    QCheckBox* checkSC = nullptr;
    QCheckBox* checkOT = nullptr;
    QCheckBox* checkPT = nullptr;
    TableQueryStudy* tableQueryStudy = nullptr;
    QTableView* tableViewQueryStudy = nullptr;
    TableQuerySeries* tableQuerySeries = nullptr;
    QTableView* tableViewQuerySeries = nullptr;
    QTableView* tableViewActivity = nullptr;
    TableNetworkActivity* tableNetworkActivity = nullptr;

    // True while a polling tick runs.
    static bool g_bInNetworkTimer;

    // The modality boxes in the order the filter tests their codes (CT, MR, US, NM, XA, CR,
    // MG, DX, SC, OT, PT).
    std::vector<QCheckBox*> modalityBoxes() const;
    static const char* const kModalityCodes[11];

private:
    void buildForm();
    void buildQueryForm(QVBoxLayout& layout);
    std::unique_ptr<PlatformTimer> timerNetwork;
};
