#pragma once

// The network tab of the second window: the node chooser, the query form, the study results,
// the activity of the engine and the retrieve, echo and folder send actions. Its poll is the
// only place where the application collects from the network engine: every tick it refreshes
// the activity table, retires finished associations, starts the next queued job and opens the
// series that arrived. Main thread only.

#include "network/MCNetFieldArray.h"
#include "network/MCNetJob.h"
#include "network/MCServiceData.h"
#include "network/MCTransferredSeries.h"
#include "network/NetNodes.h"

#include "PlatformTimer.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class TableNetworkActivity;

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

    void buttonGetStudy();
    void buttonEcho();
    // Echoes the chosen node, asks for a folder and queues the C-STORE jobs of its tree.
    void buttonSendFolderToCStoreSCP();
    void checkOpenTransferredChanged();
    void comboRetrieveProtocolChosen();

    // The identifier a retrieve of one study result sends (level, study, name, ID).
    static MCNetFieldArray RetrieveIdentifier(const MCNetFieldArray& result);
    // The job of one retrieve: kind 1 with the MOVE context, or kind 3 with every storage class.
    static MCNetJob* RetrieveJob(const _SERVERLIST& node, const MCNetFieldArray& identifier, bool bCGet);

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
    QPushButton* buttonSearchAll = nullptr;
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
    QTableView* tableQueryStudy = nullptr;
    QStandardItemModel* modelQueryStudy = nullptr;
    QTableView* tableViewActivity = nullptr;
    TableNetworkActivity* tableNetworkActivity = nullptr;

    // True while a polling tick runs.
    static bool g_bInNetworkTimer;

private:
    void buildForm();
    std::unique_ptr<PlatformTimer> timerNetwork;
};
