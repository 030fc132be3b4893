// The query side of the network tab: the form that becomes a study-level C-FIND identifier,
// the study query on a thread of its own behind a wait window, the modality filter, the series
// query of the chosen study and the export of the selected studies.

#include "NSViewNetwork.h"
#include "CsvField.h"

#include "TableQuerySeries.h"
#include "TableQueryStudy.h"

#include "PlatformPanels.h"
#include "PlatformRunLoop.h"
#include "core/Portability.h"
#include "network/MCEchoSCU.h"
#include "network/MCFindSCU.h"
#include "network/MCNetUtilities.h"
#include "network/NetLib.h"
#include "network/NetRequests.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitCancel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <thread>

// The order of these codes is tied by position to the box list in buildQueryForm() and to
// modalityBoxes(), because modalityFilterCodes() gives box i the code at index i. A new modality
// has to go in at the same place in all three, with the array size raised here and in the class.
const char* const NSViewNetwork::kModalityCodes[11] = {"CT", "MR", "US", "NM", "XA", "CR",
                                                       "MG", "DX", "SC", "OT", "PT"};

namespace
{
// Each form field keeps at most 255 bytes; a longer text is cut at a character boundary.
constexpr size_t kMaximumField = 255;

std::string QueryFieldText(const QLineEdit* field)
{
    std::string text = field->text().toStdString();
    if (text.size() > kMaximumField)
    {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it
        // stands before a first byte. If a two-byte character fills positions 254 and 255,
        // text[255] is a continuation byte, the end drops to 254 and the character is left out
        // whole.
        size_t end = kMaximumField;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    return text;
}

// Any byte outside ASCII differs between UTF-8 and the default C-string encoding.
bool NeedsUTF8(const std::string& text)
{
    // The cast matters where char is signed: there a byte such as 0xC3 is negative and would never
    // compare as 0x80 or more.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

std::string EightDigits(const QDate& date)
{
    // The fixed-width form without separators is the one DICOM dates use: 5 March 2024 becomes
    // "20240305". The zero padding keeps every month and day at two digits, so a range can be
    // built by joining two of these with "-".
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", date.year(), date.month(), date.day());
    return text;
}

void AddValue(MCNetFieldArray& identifier, unsigned short group, unsigned short element, const std::string& value)
{
    MCNetField field;
    // size() counts bytes, not characters, so UTF-8 text goes over with its full encoded length
    // and without the terminating zero.
    field.AddField(group, element, static_cast<unsigned int>(value.size()),
                   reinterpret_cast<const unsigned char*>(value.data()), ' ');
    identifier.AddReplace(field);
}

std::vector<_SERVERLIST> QueryNodes()
{
    std::vector<_SERVERLIST> vcNodes;
    DNL_GetServerList(vcNodes);
    return vcNodes;
}

// Clears the view's busy flag on every way out of an operation that set it.
struct WorkingFlag
{
    // The constructor sets the flag whatever it was before, so a caller has to test it first and
    // return if it is already set. The flag is held by reference and must outlive this object.
    // Copying is deleted because the copy's destructor would clear the flag while the operation
    // still runs.
    explicit WorkingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~WorkingFlag() { m_flag = false; }
    WorkingFlag(const WorkingFlag&) = delete;
    WorkingFlag& operator=(const WorkingFlag&) = delete;
    bool& m_flag;
};
} // namespace

void NSViewNetwork::buildQueryForm(QVBoxLayout& layout)
{
    // The widgets get this view as their parent, which then owns and deletes them. The other form
    // methods use these pointers without a null test, so the form has to be built before any of
    // them runs.
    auto* form = new QGridLayout;
    textFieldPatientName = new QLineEdit(this);
    textFieldPatientID = new QLineEdit(this);
    comboSex = new QComboBox(this);
    // studyIdentifier() goes by the index of the entry, not its text: 0 means no restriction, and
    // 1, 2 and 3 become M, F and O. Reordering the entries would send the wrong sex.
    comboSex->addItems({"", "Male", "Female", "Other"});
    textFieldAccessionNumber = new QLineEdit(this);
    textFieldInstitutionName = new QLineEdit(this);
    textFieldReferringPhysician = new QLineEdit(this);
    checkBoxBirthDate = new QCheckBox("Birth Date:", this);
    dateBirthDate = new QDateEdit(this);
    dateStudyDateFrom = new QDateEdit(this);
    dateStudyDateTo = new QDateEdit(this);
    for (QDateEdit* date : {dateBirthDate, dateStudyDateFrom, dateStudyDateTo})
    {
        date->setDisplayFormat("yyyy/MM/dd");
        date->setCalendarPopup(true);
    }
    int nRow = 0;
    // nRow is captured by reference and raised only after the field is placed, so label and field
    // share one row. The birth date row is laid out by hand below because a check box takes the
    // place of its label.
    auto addRow = [&](const QString& label, QWidget* field)
    {
        form->addWidget(new QLabel(label, this), nRow, 0);
        form->addWidget(field, nRow++, 1);
    };
    textFieldPatientName->setPlaceholderText("matches names that begin so");
    textFieldReferringPhysician->setPlaceholderText("matches names that begin so");
    addRow("Patient Name:", textFieldPatientName);
    addRow("Patient ID:", textFieldPatientID);
    addRow("Sex:", comboSex);
    addRow("Accession Number:", textFieldAccessionNumber);
    addRow("Institution:", textFieldInstitutionName);
    addRow("Referring Physician:", textFieldReferringPhysician);
    form->addWidget(checkBoxBirthDate, nRow, 0);
    form->addWidget(dateBirthDate, nRow++, 1);
    addRow("Study Date From:", dateStudyDateFrom);
    addRow("To:", dateStudyDateTo);
    layout.addLayout(form);

    auto* modalities = new QHBoxLayout;
    checkModalityFilter = new QCheckBox("Modalities:", this);
    checkModalityFilter->setObjectName("checkModalityFilter");
    modalities->addWidget(checkModalityFilter);
    // These are the addresses of the member pointers, so the loop both creates each box and stores
    // it in its member.
    QCheckBox** boxes[] = {&checkCT, &checkMR, &checkUS, &checkNM, &checkXA, &checkCR,
                           &checkMG, &checkDX, &checkSC, &checkOT, &checkPT};
    for (size_t i = 0; i < std::size(boxes); ++i)
    {
        *boxes[i] = new QCheckBox(kModalityCodes[i], this);
        (*boxes[i])->setObjectName(QString("check") + kModalityCodes[i]);
        modalities->addWidget(*boxes[i]);
    }
    modalities->addStretch(1);
    layout.addLayout(modalities);

    // clicked is sent for the user's clicks but not for setChecked(). Code that changes these
    // boxes itself must therefore bring the dependent widgets up to date, as the two calls below
    // do for the initial state and buttonClearFields() does after a reset.
    connect(checkBoxBirthDate, &QCheckBox::clicked, this, [this]() { onCheckBirthDate(); });
    connect(checkModalityFilter, &QCheckBox::clicked, this, [this]() { checkModalityFilterChanged(); });
    onCheckBirthDate();
    checkModalityFilterChanged();
}

std::vector<QCheckBox*> NSViewNetwork::modalityBoxes() const
{
    return {checkCT, checkMR, checkUS, checkNM, checkXA, checkCR, checkMG, checkDX, checkSC, checkOT, checkPT};
}

void NSViewNetwork::onCheckBirthDate()
{
    dateBirthDate->setEnabled(checkBoxBirthDate->isChecked());
}

void NSViewNetwork::checkModalityFilterChanged()
{
    // Switching the filter off only disables the boxes and leaves their ticks in place, so
    // switching it on again brings back the earlier choice. modalityFilterCodes() disregards the
    // ticks in the meantime.
    for (QCheckBox* box : modalityBoxes())
        box->setEnabled(checkModalityFilter->isChecked());
}

void NSViewNetwork::buttonClearFields()
{
    // Only the search restrictions are reset. The two study date fields keep their dates, and the
    // results already shown stay in their tables.
    for (QLineEdit* field : {textFieldPatientName, textFieldPatientID, textFieldAccessionNumber,
                             textFieldInstitutionName, textFieldReferringPhysician})
        field->clear();
    comboSex->setCurrentIndex(0);
    checkBoxBirthDate->setChecked(false);
    dateBirthDate->setEnabled(false);
    checkModalityFilter->setChecked(false);
    for (QCheckBox* box : modalityBoxes())
        box->setChecked(false);
    checkModalityFilterChanged();
}

std::string NSViewNetwork::StudyDateValue(SearchDate kind, int nYear, int nMonth, int nDay)
{
    // The calendar's own arithmetic: month lengths and leap years, century years included.
    const QDate today(nYear, nMonth, nDay);
    // The seven days include today, hence the step of six: for 3 March 2024 the value is
    // "20240226-20240303", across the leap day. The day comes in as arguments, so the result does
    // not depend on the clock.
    switch (kind)
    {
        case SearchDate::Today: return EightDigits(today);
        case SearchDate::Yesterday: return EightDigits(today.addDays(-1));
        case SearchDate::Last7Days: return EightDigits(today.addDays(-6)) + "-" + EightDigits(today);
    }
    // A kind without a case gives an empty value, which studyIdentifier() leaves out, so the query
    // is not restricted by date.
    return std::string();
}

namespace
{
std::string CurrentDateValue(NSViewNetwork::SearchDate kind)
{
    // The clock is read once, so year, month and day belong to the same date even when midnight
    // passes between the calls.
    const QDate today = QDate::currentDate();
    return NSViewNetwork::StudyDateValue(kind, today.year(), today.month(), today.day());
}
} // namespace

void NSViewNetwork::buttonSearchToday()
{
    // findStudies() returns only when its query is over or was not started, so the buttons are
    // then set from the final state of the tables. The other search buttons follow the same order.
    findStudies(CurrentDateValue(SearchDate::Today));
    enableButtons();
}

void NSViewNetwork::buttonSearchYesterday()
{
    findStudies(CurrentDateValue(SearchDate::Yesterday));
    enableButtons();
}

void NSViewNetwork::buttonSearchLast7Days()
{
    findStudies(CurrentDateValue(SearchDate::Last7Days));
    enableButtons();
}

void NSViewNetwork::buttonSearchAll()
{
    // With an empty date the identifier carries no study date at all, while the other form fields
    // still restrict the search.
    findStudies(std::string());
    enableButtons();
}

void NSViewNetwork::buttonSearchDates()
{
    // Both ends are sent, so 1 to 5 March 2024 goes out as "20240301-20240305", a DICOM range that
    // includes both days.
    findStudies(EightDigits(dateStudyDateFrom->date()) + "-" + EightDigits(dateStudyDateTo->date()));
    enableButtons();
}

namespace
{
// A name matches from its start, as the database tab finds it: a name typed without a
// wildcard is sent with a trailing "*".
std::string NameMatchingFromItsStart(std::string name)
{
    // "Smi" becomes "Smi*", while "Sm?th" is sent as typed. An empty name stays empty, so that its
    // key is left out instead of being sent as "*". A name that already fills 255 bytes gets no
    // star, which would exceed the limit.
    if (!name.empty() && name.size() < kMaximumField && name.find_first_of("*?") == std::string::npos)
        name += '*';
    return name;
}
} // namespace

MCNetFieldArray NSViewNetwork::studyIdentifier(const std::string& strStudyDate) const
{
    const std::string name = NameMatchingFromItsStart(QueryFieldText(textFieldPatientName));
    const std::string patientID = QueryFieldText(textFieldPatientID);
    const std::string accession = QueryFieldText(textFieldAccessionNumber);
    const std::string institution = QueryFieldText(textFieldInstitutionName);
    const std::string physician = NameMatchingFromItsStart(QueryFieldText(textFieldReferringPhysician));
    // The accession number counts too: its bytes are sent as typed, so they must be labelled.
    const bool bUTF8 = NeedsUTF8(name) || NeedsUTF8(patientID) || NeedsUTF8(accession) || NeedsUTF8(institution) ||
                       NeedsUTF8(physician);
    MCNetFieldArray identifier;
    // ISO_IR 192 is UTF-8 and ISO_IR 100 is Latin-1. Pure ASCII text has the same bytes in both,
    // so UTF-8 is announced only when a value needs it.
    AddValue(identifier, 0x0008, 0x0005, bUTF8 ? "ISO_IR 192" : "ISO_IR 100");
    // The entries hold references to the strings above, which works because the array does not
    // outlive them. Empty values are skipped in the loop, so a blank form field puts no key into
    // the identifier.
    const struct
    {
        unsigned short group, element;
        const std::string& value;
    } texts[] = {{0x0008, 0x0020, strStudyDate}, {0x0008, 0x0050, accession}, {0x0008, 0x0080, institution},
                 {0x0008, 0x0090, physician},    {0x0010, 0x0010, name},      {0x0010, 0x0020, patientID}};
    for (const auto& text : texts)
        if (!text.value.empty())
            AddValue(identifier, text.group, text.element, text.value);
    // A date edit holds a date even when the user chose none, so the check box alone decides
    // whether the birth date counts.
    if (checkBoxBirthDate->isChecked())
        AddValue(identifier, 0x0010, 0x0030, EightDigits(dateBirthDate->date()));
    static const char* const kSex[] = {"", "M", "F", "O"};
    const int nSex = comboSex->currentIndex();
    // The lower bound leaves out the blank entry as well as -1, which the combo box gives when
    // nothing is selected.
    if (nSex >= 1 && nSex <= 3)
        AddValue(identifier, 0x0010, 0x0040, kSex[nSex]);
    return identifier;
}

std::vector<std::string> NSViewNetwork::modalityFilterCodes() const
{
    std::vector<std::string> vcCodes;
    // An empty list stands both for a filter that is off and for one that is on with no box
    // ticked. PassesModalityFilter() lets every answer through in either case.
    if (!checkModalityFilter->isChecked())
        return vcCodes;
    const std::vector<QCheckBox*> boxes = modalityBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i]->isChecked())
            vcCodes.push_back(kModalityCodes[i]);
    return vcCodes;
}

bool NSViewNetwork::PassesModalityFilter(const MCNetFieldArray& result, const std::vector<std::string>& vcCodes)
{
    // Modalities in Study (0008,0061) may be missing from an answer. Such a study is kept, since
    // nothing shows that it lacks the wanted modality.
    if (vcCodes.empty() || result.GetField(0x0008, 0x0061) == nullptr)
        return true;
    // The value can list several modalities separated by backslashes. Searching the whole text for
    // each code saves splitting it: "ct\MR" becomes "CT\MR" and passes when either CT or MR is
    // ticked. One matching code is enough.
    std::string modalities = TableQueryResults::DecodedValue(result, 0x0008, 0x0061);
    for (char& c : modalities)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& code : vcCodes)
        if (modalities.find(code) != std::string::npos)
            return true;
    return false;
}

bool NSViewNetwork::RunCancellableFind(NSWaitCancel& wait, const std::string& strAETitle, const std::string& strHost,
                                       unsigned int nPort, const std::string& strLevel,
                                       const MCNetFieldArray& identifier, std::vector<MCNetFieldArray>& vcResults,
                                       int* pFinalStatus, std::string* pFailure)
{
    MCFindSCU::CFINDARG block;
    // The block keeps bare pointers into the caller's strings and to vcResults, and the worker
    // uses the block itself on this stack. That holds only because the thread is joined before
    // this method returns. The caller must leave vcResults alone until then, also in handlers that
    // run while events are pumped.
    block.strAETitle = strAETitle.c_str();
    block.strHost = strHost.c_str();
    block.nPort = nPort;
    block.bTLS = false;
    block.strLevel = strLevel.c_str();
    block.clIdentifier = identifier;
    block.pResults = &vcResults;
    try
    {
        block.hThread = std::thread([&block] { CFindThread(&block); });
    }
    catch (const std::system_error&)
    {
        // Neither output is written here, so the caller's starting values stand. With a status of
        // -1 and an empty reason, both queries then report that no answer came from the node.
        return false;
    }
    WaitCuttingOnCancel(wait, block.bDone, block.socketLock, block.nSocket);
    // bDone ends the loop, but only the join guarantees that the thread has let go of the block.
    // The status, failure text and result are read after it for that reason.
    block.hThread.join();
    if (pFinalStatus)
        *pFinalStatus = block.nFinalStatus;
    // A Cancel replaces the worker's own failure text but does not change the result: a query that
    // succeeded before the Cancel took effect still returns true.
    if (pFailure)
        *pFailure = wait.isCanceled() ? std::string("Cancelled") : std::string(block.strFailure);
    return block.bResult;
}

void NSViewNetwork::WaitCuttingOnCancel(NSWaitCancel& wait, const std::atomic<bool>& bDone, std::mutex& socketLock,
                                        std::atomic<int32_t>& nSocket)
{
    // The person can use the window meanwhile; a Cancel closes the work's connection, which
    // ends its wait, and the loop goes on until the thread has finished with its block.
    while (!bDone)
    {
        // The short sleep keeps the loop from using a whole processor core. Pumping events lets
        // the Cancel click arrive, but it also lets other handlers run in the middle of a query,
        // which is why findStudies() and findSeries() test isWorking first.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PlatformRunLoop::PumpEvents();
        if (wait.isCanceled())
        {
            // The test, the closing and the reset to -1 form one step for any code that takes the
            // same lock. A Cancel that comes before the connection is open is not lost, because
            // the loop looks again on each turn.
            std::lock_guard<std::mutex> guard(socketLock);
            if (nSocket != -1)
            {
                // shutdown() comes first because closing a socket need not wake a thread that is
                // blocked reading from it. Setting -1 keeps the next turn from closing the same
                // number again, which by then could belong to another connection.
                shutdown(nSocket, SHUT_RDWR);
                closesocket(nSocket);
                nSocket = -1;
            }
        }
    }
}

bool NSViewNetwork::RunCancellableEcho(NSWaitCancel& wait, const std::string& strAETitle, const std::string& strHost,
                                       unsigned int nPort, std::string& strFailure)
{
    MCEchoSCU::CECHOARG block;
    block.strAETitle = strAETitle.c_str();
    block.strHost = strHost.c_str();
    block.nPort = nPort;
    std::thread worker;
    try
    {
        worker = std::thread([&block] { CEchoThread(&block); });
    }
    catch (const std::system_error&)
    {
        strFailure = "No thread for the echo";
        return false;
    }
    WaitCuttingOnCancel(wait, block.bDone, block.socketLock, block.nSocket);
    worker.join();
    strFailure = wait.isCanceled() ? std::string("Cancelled") : std::string(block.strFailure);
    // Unlike the find, a cancelled echo counts as failed even if the node had already answered.
    return block.bResult && !wait.isCanceled();
}

std::string NSViewNetwork::FailedQueryText(int nFinalStatus, size_t nMatches, const char* szOne, const char* szMany,
                                           const std::string& strReason)
{
    char status[32];
    // Without a reason, status A700 hexadecimal and no matches give "The node refused the query
    // (status A700H)." With three studies the text becomes "The node broke off the query (status
    // A700H): the 3 studies shown are partial." A reason, when there is one, takes the place of
    // the bracketed status and is added as a sentence at the end.
    std::snprintf(status, sizeof status, " (status %04XH)", nFinalStatus);
    // The engine's words name the status themselves.
    const std::string said = strReason.empty() ? std::string(status) : std::string();
    const std::string after = strReason.empty() ? std::string() : " " + strReason + ".";
    if (nMatches == 0)
        return "The node refused the query" + said + "." + after;
    char text[128];
    std::snprintf(text, sizeof text, ": the %zu %s shown %s partial.", nMatches, nMatches == 1 ? szOne : szMany,
                  nMatches == 1 ? "is" : "are");
    return "The node broke off the query" + said + text + after;
}

std::string NSViewNetwork::UnansweredQueryText(const std::string& strReason)
{
    return "The query failed: " + (strReason.empty() ? std::string("no answer from the node") : strReason) + ".";
}

void NSViewNetwork::findStudies(const std::string& strStudyDate)
{
    // The wait below pumps events, so a second search can be requested while the first is still
    // running. It is dropped here, not queued.
    if (isWorking)
        return;
    WorkingFlag working(isWorking);
    std::vector<_SERVERLIST> vcNodes = QueryNodes();
    // This test comes before anything is cleared, so if the stored node index no longer fits the
    // list, the results on display stay as they are.
    if (currentAETitle >= vcNodes.size())
        return;
    vcFindResStudy.clear();
    tableQueryStudy->setResults(&vcFindResStudy);
    // The series shown belonged to the study of the last query: they go with it.
    vcFindResSeries.clear();
    tableQuerySeries->setPartial(false);
    tableQuerySeries->setResults(&vcFindResSeries);
    // The combo box index is used directly as an index into the node list, so the box must list
    // the nodes in the same order.
    const int nChosen = comboAETitle->currentIndex();
    if (nChosen < 0 || static_cast<size_t>(nChosen) >= vcNodes.size())
        return;
    currentAETitle = static_cast<unsigned long long>(nChosen);
    const _SERVERLIST node = vcNodes[currentAETitle];
    // The form is read before the wait begins, so typing into it during the query does not alter
    // what is sent.
    const MCNetFieldArray identifier = studyIdentifier(strStudyDate);

    std::vector<MCNetFieldArray> vcAnswers;
    bool bSucceeded = false;
    // -1 means that no status came from the node. Any value from 0 up, together with a failed
    // query, is later taken as the node's refusal.
    int nFinalStatus = -1;
    std::string strFailure;
    {
        // The block ends the life of the wait window before results or warnings are shown.
        NSWaitCancel wait;
        wait.setMessageString("Query C-STORE SCP");
        wait.beginModalSession();
        wait.runModalSession();
        bSucceeded = RunCancellableFind(wait, node.szAETitle, node.szHost, node.nPort, "STUDY", identifier, vcAnswers,
                                        &nFinalStatus, &strFailure);
        wait.endModalSession();
    }
    // The modality boxes are read only now, after the wait, because the filter works on the
    // answers and is not part of the query sent.
    const std::vector<std::string> vcCodes = modalityFilterCodes();
    for (MCNetFieldArray& answer : vcAnswers)
        if (PassesModalityFilter(answer, vcCodes))
        {
            // Each kept answer carries the address of the node that gave it, so the record still
            // names its source after another node is chosen.
            answer.m_strAETitle = node.szAETitle;
            answer.m_strHost = node.szHost;
            answer.m_nPort = node.nPort;
            vcFindResStudy.push_back(answer);
        }
    // The flag has to be down before findSeries() is called at the end, because that method
    // returns at once while it is set. The guard object clears it once more on leaving.
    isWorking = false;
    // A node that answered with a failure status refused or broke off the query: the matches
    // it sent before stay, marked as partial.
    const bool bRefused = !bSucceeded && nFinalStatus >= 0;
    if (!bSucceeded && !bRefused)
    {
        NSUtilities::showWarningMessage(UnansweredQueryText(strFailure));
        return;
    }
    tableQueryStudy->setPartial(bRefused && !vcFindResStudy.empty());
    tableQueryStudy->setResults(&vcFindResStudy);
    if (bRefused)
    {
        NSUtilities::showWarningMessage(
            FailedQueryText(nFinalStatus, vcFindResStudy.size(), "study", "studies", strFailure));
        return;
    }
    // After a complete answer the series of the selected study are queried straight away. A
    // refused query has returned above and starts no second one.
    if (const MCNetFieldArray* pStudy = tableQueryStudy->getSelectedItem())
        findSeries(pStudy);
}

void NSViewNetwork::CompleteSeriesResults(const MCNetFieldArray& study, std::vector<MCNetFieldArray>& vcSeries)
{
    for (unsigned long i = 0; i < study.GetFieldCount(); ++i)
    {
        MCNetField* element = study.GetField(i);
        // Empty elements of the study are passed over, as they could not fill a gap in a series.
        if (element == nullptr || element->m_pData == nullptr || element->GetDataSize() == 0)
            continue;
        for (MCNetFieldArray& series : vcSeries)
        {
            const MCNetField* own = series.GetField(element->m_nGroup, element->m_nElement);
            // A value that the series brought itself wins, and only a missing or empty element is
            // taken from the study. A series answer without a patient name thus gets the study's,
            // while its own description stays.
            if (own == nullptr || own->m_pData == nullptr || own->GetDataSize() == 0)
            {
                MCNetField copy(*element);
                series.AddReplace(copy);
            }
        }
    }
}

void NSViewNetwork::findSeries(const MCNetFieldArray* pStudy)
{
    if (pStudy == nullptr || isWorking)
        return;
    WorkingFlag working(isWorking);
    // The table may be refilled while the query runs; the query works on its own copy.
    const MCNetFieldArray study = *pStudy;
    std::vector<_SERVERLIST> vcNodes = QueryNodes();
    if (currentAETitle >= vcNodes.size())
        return;
    vcFindResSeries.clear();
    const int nChosen = comboAETitle->currentIndex();
    if (nChosen < 0 || static_cast<size_t>(nChosen) >= vcNodes.size())
        return;
    currentAETitle = static_cast<unsigned long long>(nChosen);
    // The reference is good for the whole query because vcNodes is local and is not changed after
    // this.
    const _SERVERLIST& node = vcNodes[currentAETitle];
    // The table shows no series while the query runs: the window answers meanwhile, and its
    // Cancel ends the query as the study query's does. The matches gather apart from the table.
    tableQuerySeries->setPartial(false);
    tableQuerySeries->setResults(&vcFindResSeries);
    std::vector<MCNetFieldArray> vcAnswers;
    int nFinalStatus = -1;
    std::string strFailure;
    bool bSucceeded = false;
    {
        NSWaitCancel wait;
        wait.setMessageString("Query C-STORE SCP");
        wait.beginModalSession();
        wait.runModalSession();
        // The study's whole answer record serves as the identifier, so the form's fields have no
        // part in this query.
        bSucceeded = RunCancellableFind(wait, node.szAETitle, node.szHost, node.nPort, "SERIES", study, vcAnswers,
                                        &nFinalStatus, &strFailure);
        wait.endModalSession();
    }
    vcFindResSeries = std::move(vcAnswers);
    if (bSucceeded)
        strFailure.clear();
    const bool bRefused = !bSucceeded && nFinalStatus >= 0;
    // There are three outcomes. A successful query is completed from the study and shown as whole;
    // a refused one is completed too but marked partial if it has rows. With no final status, the
    // rows received are shown as they came, also marked partial.
    if (bSucceeded || bRefused)
        CompleteSeriesResults(study, vcFindResSeries);
    tableQuerySeries->setPartial(!bSucceeded && !vcFindResSeries.empty());
    tableQuerySeries->setResults(&vcFindResSeries);
    if (bRefused)
        NSUtilities::showWarningMessage(
            FailedQueryText(nFinalStatus, vcFindResSeries.size(), "series", "series", strFailure));
    else if (!bSucceeded)
        NSUtilities::showWarningMessage(UnansweredQueryText(strFailure));
}

void NSViewNetwork::tableStudySelectionChanged()
{
    // While another query runs, findSeries() returns at once and the new selection starts nothing.
    // With no study selected, the series table is left unchanged.
    if (const MCNetFieldArray* pStudy = tableQueryStudy->getSelectedItem())
        findSeries(pStudy);
    enableButtons();
}

void NSViewNetwork::tableSeriesSelectionChanged()
{
    enableButtons();
}

std::string NSViewNetwork::csvLines() const
{
    static const char* const kColumns[] = {
        "Patient Name",        "Patient ID",       "Sex",      "Birth Date", "Institution",
        "Referring Physician", "Accession Number", "Study ID", "Study Date", "Study Time",
        "Study Description",   "Modalities",       "Files"};
    const int nRows = tableQueryStudy->numberOfRowsInTableView();
    // This counts the decimal digits of the row total: 9 rows give 1, 10 give 2 and 250 give 3, so
    // row 7 of 250 is written as "007". Zero rows are handled apart because the logarithm of 0 is
    // not finite.
    const int nWidth = nRows > 0 ? static_cast<int>(std::log10(nRows)) + 1 : 1;
    std::string lines;
    for (const long nRow : tableQueryStudy->selectedRowIndexes())
    {
        char number[32];
        std::snprintf(number, sizeof number, "%0*ld", nWidth, nRow + 1);
        lines += number;
        // The titles serve as keys for objectValue() and set the order of the cells. They must
        // match the heading line in buttonExportSearch(), which has "Study #" in front for the row
        // number.
        for (const char* column : kColumns)
            lines += "," + CsvField(tableQueryStudy->objectValue(column, static_cast<int>(nRow)).toStdString());
        lines += "\n";
    }
    return lines;
}

void NSViewNetwork::buttonExportSearch()
{
    if (tableQueryStudy->numberOfRowsInTableView() == 0)
    {
        NSUtilities::showWarningMessage("There are not results!");
        return;
    }
    // The lines are collected before the save panel opens, so the export reflects the selection at
    // the time of the click.
    const std::string lines = csvLines();
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.nameField = "network search results";
    request.allowedTypes = {"csv"};
    const PanelResult chosen = PlatformPanels::Run(request);
    if (chosen.ok && !chosen.Path().empty())
    {
        // The three leading bytes are the UTF-8 byte order mark, by which spreadsheet programs
        // recognise the encoding of names outside ASCII.
        const std::string content = "\xEF\xBB\xBF"
                                    "Study #,Patient Name,Patient ID,Sex,Birth Date,Institution,Referring Physician,"
                                    "Accession Number,Study ID,Study Date,Study Time,Study Description,Modalities,"
                                    "Files\n" +
                                    lines;
        if (!WriteBinaryFile(chosen.Path().c_str(), content.data(), static_cast<unsigned long>(content.size())))
            NSUtilities::showWarningMessage("The file could not be created!");
    }
    if (QWidget* pWindow = window())
    {
        pWindow->raise();
        pWindow->activateWindow();
    }
}
