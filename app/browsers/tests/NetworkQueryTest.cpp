// The query side of the network tab as a person uses it: the form becoming the identifier a
// node receives, studies and series found by DCMTK's query/retrieve provider, the modality
// filter, the CSV export, and a query that is cancelled or cannot reach its node.

#include "browsers/CsvField.h"
#include "browsers/NSViewNetwork.h"
#include "browsers/NetworkNodeList.h"
#include "browsers/TableQuerySeries.h"
#include "browsers/TableQueryStudy.h"

#include "NetworkTabFixture.h"

#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "core/tests/TestSupport.h"
#include "network/NetGlobals.h"
#include "network/NetLib.h"
#include "network/NetRequests.h"
#include "network/tests/NetTestSupport.h"
#include "shell/NSSecondWindow.h"
#include "ui/dialogs/TableRowSelection.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace
{
// "gggg,eeee=value" for every element, the value's bytes as sent (padding included).
std::vector<std::string> Elements(const MCNetFieldArray& list)
{
    // A study date of 20240301 comes out as "0008,0020=20240301". The length is taken from
    // GetDataSize() rather than from a terminating zero, so a trailing padding space stays in the
    // string and the tests can check it.
    std::vector<std::string> out;
    for (unsigned long i = 0; i < list.GetFieldCount(); ++i)
    {
        const MCNetField* field = list.GetField(i);
        char tag[16];
        std::snprintf(tag, sizeof tag, "%04X,%04X=", field->m_nGroup, field->m_nElement);
        out.push_back(tag + std::string(reinterpret_cast<const char*>(field->m_pData), field->GetDataSize()));
    }
    return out;
}

// Each key packs group and element into 32 bits: 0x00080061 is split into group 0x0008 (the upper
// 16 bits) and element 0x0061 (the lower 16 bits). The value goes in with its exact byte count, so
// text in any character set passes through unchanged.
MCNetFieldArray Result(const std::vector<std::pair<uint32_t, std::string>>& values)
{
    MCNetFieldArray result;
    for (const auto& [tag, value] : values)
    {
        MCNetField field;
        field.AddField(static_cast<unsigned short>(tag >> 16), static_cast<unsigned short>(tag & 0xFFFF),
                       static_cast<unsigned int>(value.size()), reinterpret_cast<const unsigned char*>(value.data()),
                       ' ');
        result.AddReplace(field);
    }
    return result;
}

// The visible wait window with Cancel, if one is up.
QDialog* WaitCancelWindow()
{
    // topLevelWidgets() also lists windows that exist but are hidden, so the name alone is not
    // enough to tell that a wait is going on.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "NSWaitCancel" && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// A person at a silent node's side: every connection it gets is taken and held open (the node
// stays silent, it does not hang up), and once the first has brought its association request
// while a wait window with Cancel shows, the person does what the test asks, notes the window's
// message and presses Cancel.
class SilentNodePerson
{
public:
    // The timer belongs to the test's own thread, so tick() runs only while an event loop runs
    // there. During a query or echo that is the loop that keeps the wait window alive, which is
    // how the person can act although the test's call has not returned yet.
    SilentNodePerson(nettest::Listener& node, std::function<void()> before = {})
        : m_node(node), m_before(std::move(before))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(5);
    }
    // The sockets are closed only here. Closing one earlier would end the association from the
    // node's side, and the test would then see a hang-up instead of a cancel.
    ~SilentNodePerson()
    {
        for (const int s : connections)
            ::close(s);
    }
    // A copy would close the same descriptors a second time, and the timer's lambda holds this
    // object's address.
    SilentNodePerson(const SilentNodePerson&) = delete;
    SilentNodePerson& operator=(const SilentNodePerson&) = delete;
    // Called as soon as the query or echo returns. A connection that is still queued afterwards is
    // then left for the test's own Accept(0), which expects -1, meaning none.
    void stop() { m_timer.stop(); }

    std::vector<int> connections;
    bool bPressed = false;
    QString message;

private:
    void tick()
    {
        // Accepting comes before the early return below, so connections are still taken and
        // counted after Cancel was pressed. A second connection would show up as a wrong size of
        // this list.
        if (const int s = m_node.Accept(0); s >= 0)
            connections.push_back(s);
        QDialog* wait = WaitCancelWindow();
        if (bPressed || connections.empty() || wait == nullptr)
            return;
        // A poll with no waiting time: it gives 1 once the first connection has something to read.
        // Until then tick() gives up and the next timer shot tries again, so Cancel is never
        // pressed before the request has reached the node.
        pollfd request = {connections.front(), POLLIN, 0};
        if (poll(&request, 1, 0) != 1)
            return;
        if (m_before)
            m_before();
        // Set before the click so that a later tick cannot press again. The text is read first as
        // well, because the click may take the window and its label away.
        bPressed = true;
        message = wait->findChild<QLabel*>()->text();
        wait->findChild<QPushButton*>()->click();
    }
    nettest::Listener& m_node;
    std::function<void()> m_before;
    QTimer m_timer;
};

int ThreadCount()
{
    // On Linux /proc/self/task holds one entry per thread of this process. The tests compare the
    // count before and after a cancelled wait to see that no worker thread stays behind.
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A person's click on a table row.
void ClickRow(QTableView& view, int row)
{
    // Column 1 stands for the whole row. The rectangle is valid only for a row the model has; if
    // it is not, ASSERT_TRUE leaves this helper alone and the calling test goes on with the
    // failure recorded.
    const QRect rect = view.visualRect(view.model()->index(row, 1));
    ASSERT_TRUE(rect.isValid());
    // Item views take mouse input through their viewport, so both events go there in its
    // coordinates. The last button argument is the state after the event: left held for the press,
    // nothing held for the release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    {
        QMouseEvent event(type, rect.center(), view.viewport()->mapToGlobal(rect.center()), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
}

// One stored image of the archive: the lines of its dump beside the common ones.
struct ArchiveImage
{
    // An empty charset means that the image gets no (0008,0005) element at all.
    std::string charset, patientName, patientID, studyUID, studyDate, description, modality, seriesUID, seriesNumber;
};

// Three images make two studies: the first two share a study UID but differ in series UID, so
// PAT20 has series 1 and 2 and PAT21 has series 7 alone. The description with quotes and a comma
// and the name with an umlaut are there to exercise the decoding.
const std::vector<ArchiveImage> kArchive = {
    {"ISO_IR 192", "MÜLLER^ANNA", "PAT20", "1.2.826.0.1.3680043.9999.20.1", "20240301", "Chest \"low dose\", CT", "CT",
     "1.2.826.0.1.3680043.9999.20.1.1", "1"},
    {"ISO_IR 192", "MÜLLER^ANNA", "PAT20", "1.2.826.0.1.3680043.9999.20.1", "20240301", "Chest \"low dose\", CT", "CT",
     "1.2.826.0.1.3680043.9999.20.1.2", "2"},
    {"", "DOE^JOHN", "PAT21", "1.2.826.0.1.3680043.9999.21.1", "20240105", "Knee", "MR",
     "1.2.826.0.1.3680043.9999.21.1.1", "7"},
};

// DCMTK's query/retrieve provider "QRSCP" over files made by dump2dcm and indexed by dcmqridx.
class QueryArchive
{
public:
    // The port is picked first because the configuration file needs it, and so does the test,
    // which puts it in the node list before the launch. The provider starts last, once its
    // database and configuration are on disk.
    explicit QueryArchive(const std::string& folder) : m_nPort(nettest::FreePort()), m_strLog(folder + "/qr.log")
    {
        const std::string database = folder + "/db";
        fs::create_directories(database);
        // The index tool takes the database folder first and then the files, which the loop adds
        // one by one.
        std::vector<std::string> index = {LUMORA_TOOL_DCMQRIDX, database};
        for (size_t i = 0; i < kArchive.size(); ++i)
        {
            const ArchiveImage& image = kArchive[i];
            const std::string dump = folder + "/image" + std::to_string(i) + ".txt";
            std::ofstream out(dump);
            if (!image.charset.empty())
                out << "(0008,0005) CS [" << image.charset << "]\n";
            // The instance UID is the series UID with the image's position added, so the third
            // image ends in ".21.1.1.3" and no two images share one. Accession numbers and study
            // IDs count from zero: ACC0 and S0 belong to the first image.
            out << "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [" << image.seriesUID << "." << i + 1 << "]\n"
                << "(0008,0020) DA [" << image.studyDate << "]\n(0008,0030) TM [101530]\n"
                << "(0008,0050) SH [ACC" << i << "]\n(0008,0060) CS [" << image.modality << "]\n"
                << "(0008,0090) PN [WHO^DR]\n(0008,1030) LO [" << image.description << "]\n"
                << "(0010,0010) PN [" << image.patientName << "]\n(0010,0020) LO [" << image.patientID << "]\n"
                << "(0010,0030) DA [19700102]\n(0010,0040) CS [F]\n(0020,000d) UI [" << image.studyUID << "]\n"
                << "(0020,000e) UI [" << image.seriesUID << "]\n(0020,0010) SH [S" << i << "]\n"
                << "(0020,0011) IS [" << image.seriesNumber << "]\n(0020,0013) IS [1]\n";
            // Closing writes out the buffered text; the converter started next would otherwise
            // read an incomplete dump.
            out.close();
            const std::string file = database + "/image" + std::to_string(i) + ".dcm";
            // The tool's result stands on the left of && so that the tool runs even after an
            // earlier failure, while one failure is enough to keep m_bReady false for good.
            m_bReady = testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, dump, file}).exitCode == 0 && m_bReady;
            index.push_back(file);
        }
        m_bReady = testsupport::RunTool(index).exitCode == 0 && m_bReady;
        const std::string config = folder + "/dcmqrscp.cfg";
        std::ofstream out(config);
        // The AE table gives the title QRSCP its database folder, read and write access, a quota
        // of 200 studies of at most 1024 MB each, and accepts any peer. The host and vendor tables
        // stay empty but have to be present as sections.
        out << "NetworkTCPPort = " << m_nPort << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n\nHostTable BEGIN\n"
            << "HostTable END\n\nVendorTable BEGIN\nVendorTable END\n\nAETable BEGIN\nQRSCP " << database
            << " RW (200, 1024mb) ANY\nAETable END\n";
        out.close();
        // The debug option makes the provider log the requests it receives. LastRequest() reads
        // them back from this log.
        m_tool = std::make_unique<nettest::BackgroundTool>(
            std::vector<std::string>{LUMORA_TOOL_DCMQRSCP, "-c", config, "-d"}, m_strLog);
    }
    unsigned short Port() const { return m_nPort; }
    // True once the files are indexed and the provider answers an echo (within ten seconds).
    bool Ready() const
    {
        // 200 tries with a pause of 50 ms make the ten seconds, plus the time the echoes
        // themselves take. If a tool failed in the constructor the loop does not start, and the
        // answer is false at once.
        for (int i = 0; m_bReady && i < 200; ++i)
        {
            if (DNL_RequestCEcho("QRSCP", "127.0.0.1", m_nPort, false))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The identifier lines of the last request at the level that the provider logged,
    // "(gggg,eeee) VR value".
    std::vector<std::string> LastRequest(const std::string& level) const
    {
        // The log is read from its beginning on every call, since the provider keeps adding to it.
        // Later blocks replace earlier ones, which leaves the newest request in "last".
        std::ifstream in(m_strLog);
        std::vector<std::string> last, lines;
        bool bInside = false;
        // Ends the current block and keeps it only if it holds the wanted level, for instance
        // "(0008,0052) CS [STUDY]". A series query sent right after a study query therefore does
        // not hide the study's request.
        auto finish = [&]
        {
            if (std::find(lines.begin(), lines.end(), "(0008,0052) CS [" + level + "]") != lines.end())
                last = lines;
            lines.clear();
            bInside = false;
        };
        // The heading opens a block and lines starting with "I: (" are its elements. Lines
        // starting with "I: #" and empty "I: " lines are passed over, and any other line closes
        // the block.
        for (std::string line; std::getline(in, line);)
        {
            if (line.find("Find SCP Request Identifiers:") != std::string::npos)
                bInside = true;
            else if (bInside && line.rfind("I: (", 0) == 0)
            {
                // The first three characters, "I: ", and everything from " #" on, the dump's
                // length and name column, are cut off. "I: (0008,0052) CS [STUDY]   # 6" becomes
                // "(0008,0052) CS [STUDY]" once the trailing spaces are gone. Without a " #" the
                // count is huge and substr() takes the rest of the line.
                std::string element = line.substr(3, line.find(" #") - 3);
                while (!element.empty() && element.back() == ' ')
                    element.pop_back();
                lines.push_back(element);
            }
            else if (bInside && line.rfind("I: #", 0) != 0 && line != "I: ")
                finish();
        }
        // The log may end inside a block, with no further line to close it.
        finish();
        return last;
    }

private:
    unsigned short m_nPort;
    std::string m_strLog;
    bool m_bReady = true;
    // Owned by the archive, so the provider has to be used while the archive object is alive.
    std::unique_ptr<nettest::BackgroundTool> m_tool;
};
} // namespace

// The tab of a launched program whose node list is given before the launch.
class NetworkQuery : public NetworkTabFixture
{
protected:
    // The cells of one column of the study or series table.
    static std::vector<std::string> Column(const TableQueryResults& table, const char* identifier)
    {
        // The identifier is the column's title. Cells come in row order, and for a provider's
        // answers that order is the provider's own.
        std::vector<std::string> cells;
        for (int row = 0; row < table.numberOfRowsInTableView(); ++row)
            cells.push_back(table.objectValue(identifier, row).toStdString());
        return cells;
    }
    // The message log of the last association with that peer, live or finished.
    static std::string AssociationLog(const std::string& peer)
    {
        // The association may still be in the live list or already have moved to the finished one,
        // so both are searched. The highest service ID among the matches counts as the latest; it
        // stays 0 if the peer has none.
        unsigned int nServiceID = 0;
        unsigned long nCount = 0;
        MCServiceData record;
        DNL_GetServiceDataSize(nCount);
        for (unsigned long i = 0; i < nCount; ++i)
            if (DNL_GetServiceData(i, record) && std::string(static_cast<const char*>(record.GetAETitle())) == peer)
                nServiceID = std::max(nServiceID, record.GetServiceID());
        DNL_GetFinishedServiceDataSize(nCount);
        for (unsigned long i = 0; i < nCount; ++i)
            if (DNL_GetFinishedServiceData(i, record) &&
                std::string(static_cast<const char*>(record.GetAETitle())) == peer)
                nServiceID = std::max(nServiceID, record.GetServiceID());
        CStringA text;
        DNL_GetLogMessage(nServiceID, text);
        return static_cast<const char*>(text);
    }
    // Gives an empty string when no alert has been shown, so a missing alert fails a comparison
    // instead of reading past an empty list.
    std::string LastAlert() const { return m_script.Alerts().empty() ? "" : m_script.Alerts().back().message; }
};

// Only the identifier is built here and nothing is sent, so the node need not exist. The study
// date is handed to studyIdentifier() as an argument; the rest is read from the form.
TEST_F(NetworkQuery, EachFormSettingMakesItsIdentifier)
{
    LaunchWith({NetworkNodeList::MakeNode("QRSCP", "127.0.0.1", 104)});
    NSViewNetwork& view = tab();
    struct Case
    {
        const char* what;
        std::function<void()> fill;
        std::string date;
        std::vector<std::string> expected;
    };
    // Longer than the 255 bytes that the last two cases show to be kept of a name.
    const std::string longName(300, 'A');
    // Odd byte counts are padded to even with a space: "WHO^DR*" has 7 bytes and gets one, while
    // "Müller*" has 8, because ü takes two in UTF-8. The character set is ISO_IR 192 only if a
    // sent value has an accent. In the last case 254 B's and the two-byte é exceed 255, so é is
    // dropped whole, "*" makes 255 and the space 256; with no accent left, the set is ISO_IR 100
    // again. 300 A's fill all 255 bytes and leave no room for "*".
    const std::vector<Case> cases = {
        {"nothing", [] {}, "", {"0008,0005=ISO_IR 100"}},
        {"every field",
         [&]
         {
             view.textFieldPatientName->setText("DOE*");
             view.textFieldPatientID->setText("PAT1");
             view.textFieldAccessionNumber->setText("ACC1");
             view.textFieldInstitutionName->setText("General");
             view.textFieldReferringPhysician->setText("WHO^DR");
             // The date counts only while this box is checked; a later case picks a date with the
             // box off and expects no 0010,0030.
             view.checkBoxBirthDate->setChecked(true);
             view.dateBirthDate->setDate(QDate(1970, 1, 2));
             // The list's entries map to codes by position: 0 sends nothing, 1 is M, 2 is F and 3
             // is O.
             view.comboSex->setCurrentIndex(1);
         },
         "20240101-20240131",
         {"0008,0005=ISO_IR 100", "0008,0020=20240101-20240131 ", "0008,0050=ACC1", "0008,0080=General ",
          "0008,0090=WHO^DR* ", "0010,0010=DOE*", "0010,0020=PAT1", "0010,0030=19700102", "0010,0040=M "}},
        {"accented name",
         [&] { view.textFieldPatientName->setText("Müller"); },
         "20240301",
         {"0008,0005=ISO_IR 192", "0008,0020=20240301", "0010,0010=Müller*"}},
        // A name typed without a wildcard matches the names that begin so.
        {"name without a wildcard",
         [&] { view.textFieldPatientName->setText("PHANTOM"); },
         "",
         {"0008,0005=ISO_IR 100", "0010,0010=PHANTOM*"}},
        {"accented accession number",
         [&] { view.textFieldAccessionNumber->setText("Å1"); },
         "",
         {"0008,0005=ISO_IR 192", "0008,0050=Å1 "}},
        {"female", [&] { view.comboSex->setCurrentIndex(2); }, "", {"0008,0005=ISO_IR 100", "0010,0040=F "}},
        {"other", [&] { view.comboSex->setCurrentIndex(3); }, "", {"0008,0005=ISO_IR 100", "0010,0040=O "}},
        {"birth date picked but switched off",
         [&] { view.dateBirthDate->setDate(QDate(1980, 5, 6)); },
         "",
         {"0008,0005=ISO_IR 100"}},
        {"name longer than a field holds",
         [&] { view.textFieldPatientName->setText(QString::fromStdString(longName)); },
         "",
         {"0008,0005=ISO_IR 100", "0010,0010=" + std::string(255, 'A') + " "}},
        {"cut inside a character",
         [&] { view.textFieldPatientName->setText(QString(254, 'B') + "é"); },
         "",
         {"0008,0005=ISO_IR 100", "0010,0010=" + std::string(254, 'B') + "* "}},
    };
    for (const Case& c : cases)
    {
        // The form keeps its contents between cases. Without this, the values of "every field"
        // would turn up in the identifiers that follow.
        view.buttonClearFields();
        c.fill();
        EXPECT_EQ(Elements(view.studyIdentifier(c.date)), c.expected) << c.what;
    }

    // Clearing empties the form and switches the filter and birth date off.
    view.checkModalityFilter->setChecked(true);
    view.checkCT->setChecked(true);
    // setChecked() emits no clicked signal, so the handler is called by hand. The click() calls
    // further down go the way of a real click and check the wiring too.
    view.checkModalityFilterChanged();
    // With the filter on, boxes that are not checked are enabled as well; only then does the
    // disabled state after clearing prove anything.
    EXPECT_TRUE(view.checkPT->isEnabled());
    view.buttonClearFields();
    EXPECT_TRUE(view.textFieldPatientName->text().isEmpty());
    EXPECT_EQ(view.comboSex->currentIndex(), 0);
    EXPECT_FALSE(view.checkBoxBirthDate->isChecked());
    EXPECT_FALSE(view.dateBirthDate->isEnabled());
    EXPECT_FALSE(view.checkCT->isChecked());
    EXPECT_FALSE(view.checkPT->isEnabled());
    view.checkBoxBirthDate->click();
    EXPECT_TRUE(view.dateBirthDate->isEnabled());
    view.checkModalityFilter->click();
    for (QCheckBox* box : view.modalityBoxes())
        EXPECT_TRUE(box->isEnabled());
}

// StudyDateValue() is static and takes the current day as numbers, so neither a launched program
// nor the real clock is involved.
TEST(NetworkQueryDates, DateButtonsGiveCalendarDates)
{
    using D = NSViewNetwork::SearchDate;
    struct Case
    {
        D kind;
        int year, month, day;
        const char* expected;
    };
    // Yesterday has to cross month and year ends and follow the leap rule: 1 March gives 29
    // February in 2024, but the 28th in 2023 and in 2100, a century year not divisible by 400. The
    // seven days include today, so the start lies six days back: 3 January 2025 gives 28 December
    // 2024.
    const Case cases[] = {
        {D::Yesterday, 2024, 3, 1, "20240229"},           {D::Yesterday, 2025, 1, 1, "20241231"},
        {D::Yesterday, 2023, 3, 1, "20230228"},           {D::Yesterday, 2100, 3, 1, "21000228"},
        {D::Yesterday, 2024, 5, 1, "20240430"},           {D::Yesterday, 2024, 8, 1, "20240731"},
        {D::Yesterday, 2024, 6, 15, "20240614"},          {D::Today, 2024, 12, 30, "20241230"},
        {D::Last7Days, 2025, 1, 3, "20241228-20250103"},  {D::Last7Days, 2024, 3, 3, "20240226-20240303"},
        {D::Last7Days, 2024, 6, 20, "20240614-20240620"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSViewNetwork::StudyDateValue(c.kind, c.year, c.month, c.day), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
}

TEST_F(NetworkQuery, ModalityFilterKeepsAnswersWithACheckedCode)
{
    LaunchWith({NetworkNodeList::MakeNode("QRSCP", "127.0.0.1", 104)});
    NSViewNetwork& view = tab();
    // A backslash separates the values of one element, so this answer has the two modalities CT
    // and SR. The next one has no modality element at all, and the last has its code in lower
    // case.
    const MCNetFieldArray ctsr = Result({{0x00080061, "CT\\SR"}});
    const MCNetFieldArray none = Result({{0x00100010, "DOE"}});
    const MCNetFieldArray mr = Result({{0x00080061, "MR"}});
    const MCNetFieldArray opt = Result({{0x00080061, "opt"}});
    struct Case
    {
        bool filter;
        std::vector<QCheckBox*> on;
        std::vector<bool> kept; // CT\SR, none, MR, OPT
    };
    // An answer without modalities passes every setting, since nothing shows that it does not fit.
    // One matching value is enough for CT\SR. The filter changes nothing when it is on with no box
    // checked, or off with a box checked. With PT checked, "opt" is kept.
    const std::vector<Case> cases = {
        {true, {view.checkCT}, {true, true, false, false}},
        {true, {view.checkPT}, {false, true, false, true}},
        {true, {view.checkMR, view.checkSC}, {false, true, true, false}},
        {true, {}, {true, true, true, true}},
        {false, {view.checkCT}, {true, true, true, true}},
    };
    for (const Case& c : cases)
    {
        // Also unchecks the boxes of the case before, which would otherwise add their codes to
        // this one.
        view.buttonClearFields();
        view.checkModalityFilter->setChecked(c.filter);
        for (QCheckBox* box : c.on)
            box->setChecked(true);
        // The codes are read from the form once and then applied to each answer, so the check
        // itself needs no view.
        const std::vector<std::string> codes = view.modalityFilterCodes();
        std::vector<bool> kept;
        for (const MCNetFieldArray* answer : {&ctsr, &none, &mr, &opt})
            kept.push_back(NSViewNetwork::PassesModalityFilter(*answer, codes));
        EXPECT_EQ(kept, c.kept) << codes.size();
    }
}

TEST_F(NetworkQuery, StudiesAndSeriesOfAQueryRetrieveProvider)
{
    // Built before the launch because the node list needs its port. Whether it is ready can only
    // be asked after the launch, as the echo is sent with the program's own AE title.
    QueryArchive archive(m_dir.File("qr"));
    LaunchWith({NetworkNodeList::MakeNode("QRSCP", "127.0.0.1", archive.Port())});
    ASSERT_TRUE(archive.Ready()); // the provider wants the calling AE title the launch sets
    NSViewNetwork& view = tab();

    // All studies; the filter on CT keeps them all, as the provider sends no modalities.
    view.checkModalityFilter->setChecked(true);
    view.checkCT->setChecked(true);
    // The search returns only when the query is over, so its results can be checked on the next
    // line.
    view.buttonSearchAll();
    EXPECT_TRUE(m_script.Alerts().empty()) << LastAlert();
    EXPECT_FALSE(view.isWorking);
    EXPECT_EQ(archive.LastRequest("STUDY").front(), "(0008,0005) CS [ISO_IR 100]");
    TableQueryStudy& studies = *view.tableQueryStudy;
    // Asserted rather than expected, because the rows are indexed directly from here on.
    ASSERT_EQ(studies.numberOfRowsInTableView(), 2);
    ASSERT_EQ(view.vcFindResStudy.size(), 2u);
    std::vector<std::string> ids = Column(studies, "Patient ID");
    // The provider decides the order of its answers, so the row of PAT20 is looked up and every
    // later expectation is worked out from it.
    const int nMuller = ids[0] == "PAT20" ? 0 : 1;
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{"PAT20", "PAT21"}));
    // Names are decoded with the character set of their answer.
    EXPECT_EQ(studies.objectValue("Patient Name", nMuller).toStdString(), "MÜLLER^ANNA");
    // The stored 20240301 and 101530 are given separators for display, while the birth date below
    // is shown as it was stored.
    EXPECT_EQ(studies.objectValue("Study Date", nMuller).toStdString(), "2024/03/01");
    EXPECT_EQ(studies.objectValue("Study Time", nMuller).toStdString(), "10:15:30");
    EXPECT_EQ(studies.objectValue("Sex", nMuller).toStdString(), "F");
    EXPECT_EQ(studies.objectValue("Birth Date", nMuller).toStdString(), "19700102");
    // Row numbers count from one and are right-aligned to four characters. An unknown column, and
    // a row past the end such as 2 here, give an empty cell instead of an error.
    EXPECT_EQ(studies.objectValue("#", 1).toStdString(), "   2");
    EXPECT_EQ(studies.objectValue("Unknown", 0).toStdString(), "");
    EXPECT_EQ(studies.objectValue("Patient ID", 2).toStdString(), "");
    // Every answer carries the title, host and port of the node that gave it, not just the data
    // elements.
    for (const MCNetFieldArray& result : studies.vcResultsStudy)
        EXPECT_EQ(std::string(static_cast<const char*>(result.m_strAETitle)) + "@" +
                      static_cast<const char*>(result.m_strHost) + ":" + std::to_string(result.m_nPort),
                  "QRSCP@127.0.0.1:" + std::to_string(archive.Port()));
    // The row colours alternate, starting with light green. These are the light appearance's
    // colours; the table test below checks the dark ones.
    EXPECT_EQ(studies.willDisplayCell(0), QColor::fromRgbF(0.8f, 1.0f, 0.85f, 1.0f));
    EXPECT_EQ(studies.willDisplayCell(1), QColor(Qt::white));

    // Row 0 is selected and its series were asked for, completed from the study.
    EXPECT_EQ(studies.selectedRowIndexes(), std::vector<long>{0});
    EXPECT_TRUE(view.buttonGetStudyNode->isEnabled());
    // Sets are compared here because the order of the series is the provider's choice too.
    auto seriesOf = [&](int row) {
        return row == nMuller ? std::set<std::string>{"1", "2"} : std::set<std::string>{"7"};
    };
    auto shownSeries = [&]
    {
        const std::vector<std::string> numbers = Column(*view.tableQuerySeries, "Series Number");
        return std::set<std::string>(numbers.begin(), numbers.end());
    };
    EXPECT_EQ(shownSeries(), seriesOf(0));
    ASSERT_FALSE(view.vcFindResSeries.empty());
    EXPECT_EQ(Column(*view.tableQuerySeries, "Modality").front(), nMuller == 0 ? "CT" : "MR");
    // 0008,1030 is the study's description. Finding it in a series result shows that the study's
    // values were carried over.
    EXPECT_EQ(TableQueryResults::DecodedValue(view.vcFindResSeries.front(), 0x0008, 0x1030),
              nMuller == 0 ? "Chest \"low dose\", CT" : "Knee");

    // A click on the other study shows its series.
    view.window()->show();
    // The click needs real geometry: the window shown, the network view in front, the table given
    // a size and the pending layout events processed. Otherwise the row might have no place on
    // screen to click.
    m_delegate->getSecondWindowController()->showNetworkView();
    view.tableViewQueryStudy->resize(800, 300);
    QApplication::processEvents();
    ClickRow(*view.tableViewQueryStudy, 1);
    EXPECT_EQ(studies.selectedRowIndexes(), std::vector<long>{1});
    EXPECT_EQ(shownSeries(), seriesOf(1));

    // A name and a date range narrow the query; the provider receives them as typed.
    view.buttonClearFields();
    view.textFieldPatientName->setText("DOE*");
    view.dateStudyDateFrom->setDate(QDate(2024, 1, 1));
    view.dateStudyDateTo->setDate(QDate(2024, 1, 31));
    // The two dates become one range, "20240101-20240131". The provider's log shows it without the
    // padding space that the identifier itself carries.
    view.buttonSearchDates();
    const std::vector<std::string> request = archive.LastRequest("STUDY");
    EXPECT_NE(std::find(request.begin(), request.end(), "(0008,0020) DA [20240101-20240131]"), request.end());
    EXPECT_NE(std::find(request.begin(), request.end(), "(0010,0010) PN [DOE*]"), request.end());
    EXPECT_EQ(Column(studies, "Patient ID"), std::vector<std::string>{"PAT21"});
    // One study is left. It becomes the selected row, so its series are fetched without a click.
    EXPECT_EQ(Column(*view.tableQuerySeries, "Modality"), std::vector<std::string>{"MR"});

    // A name typed without a wildcard finds the names that begin so.
    view.buttonClearFields();
    view.textFieldPatientName->setText("DOE");
    view.buttonSearchAll();
    const std::vector<std::string> named = archive.LastRequest("STUDY");
    EXPECT_NE(std::find(named.begin(), named.end(), "(0010,0010) PN [DOE*]"), named.end());
    EXPECT_EQ(Column(studies, "Patient ID"), std::vector<std::string>{"PAT21"});

    // The Today button, clicked, asks for today's studies.
    view.buttonClearFields();
    view.buttonToday->click();
    const QDate today = QDate::currentDate();
    // The expected text comes from the same function as the button's date; its calendar rules have
    // their own test above.
    const std::string date =
        NSViewNetwork::StudyDateValue(NSViewNetwork::SearchDate::Today, today.year(), today.month(), today.day());
    const std::vector<std::string> todays = archive.LastRequest("STUDY");
    EXPECT_NE(std::find(todays.begin(), todays.end(), "(0008,0020) DA [" + date + "]"), todays.end());
    // The archive's studies are from 2024, so today's date matches none of them. That makes this
    // the case of a query that succeeds with no rows.
    EXPECT_EQ(studies.numberOfRowsInTableView(), 0);
    // The series of the earlier study went with it.
    EXPECT_EQ(view.tableQuerySeries->numberOfRowsInTableView(), 0);
    EXPECT_TRUE(view.vcFindResSeries.empty());
}

TEST(NetworkQueryTables, CellsDecodeAndFormatTheirValues)
{
    // Longer than the 511 characters a cell is expected to show.
    const std::string longText(600, 'L');
    TableQuerySeries series;
    // The first result names Latin-1, where the byte E9 is é. The second has only a year for its
    // date, a time with a fraction and no modality, to show how incomplete or over-precise values
    // are treated.
    const std::vector<MCNetFieldArray> results = {
        Result({{0x00080005, "ISO_IR 100"},
                {0x00080021, "20240229"},
                {0x00080031, "0930"},
                {0x00080060, "MR"},
                {0x0008103E, "T1 \xE9t\xE9"},
                {0x00200011, "12"},
                {0x00201209, "40"}}),
        Result({{0x00080021, "2024"}, {0x00080031, "093015.123456"}, {0x0008103E, longText}}),
    };
    series.setResults(&results);
    struct Case
    {
        const char* column;
        int row;
        const char* expected;
    };
    // "0930" has no seconds and shows none, "093015.123456" loses its fraction, and a bare year
    // stays as it is. Empty cells come from three causes: the element is missing (Modality, row
    // 1), the row does not exist (row 2), or the column belongs to the study table (Patient Name).
    const Case cases[] = {
        {"#", 0, "   1"},
        {"Modality", 0, "MR"},
        {"Series Number", 0, "12"},
        {"Series Date", 0, "2024/02/29"},
        {"Series Time", 0, "09:30"},
        {"Series Description", 0, "T1 été"},
        {"Files in series", 0, "40"},
        {"Series Date", 1, "2024"},
        {"Series Time", 1, "09:30:15"},
        {"Modality", 1, ""},
        {"Modality", 2, ""},
        {"Patient Name", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(series.objectValue(c.column, c.row).toStdString(), c.expected) << c.column << " " << c.row;
    EXPECT_EQ(series.objectValue("Series Description", 1).toStdString(), std::string(511, 'L'));

    testsupport::TempFolder settings;
    // The settings are pointed at a temporary file before the appearance is written, so the test
    // does not change the settings in use.
    UserDefaults::SetFilePath(settings.File("settings.json"));
    UserDefaults::SetString("AppleInterfaceStyle", "Dark");
    EXPECT_EQ(TableQuerySeries::willDisplayCell(0), QColor::fromRgbF(0.14f, 0.24f, 0.18f, 1.0f));
    // Row 1 is asked through the model's background role, the way the view gets it, and row 0
    // above through the function directly.
    EXPECT_EQ(series.data(series.index(1, 0), Qt::BackgroundRole).value<QColor>(),
              QColor::fromRgbF(0.14f, 0.16f, 0.18f, 1.0f));
    UserDefaults::SetFilePath("");
}

TEST_F(NetworkQuery, ExportWritesTheSelectedStudies)
{
    LaunchWith({NetworkNodeList::MakeNode("QRSCP", "127.0.0.1", 104)});
    NSViewNetwork& view = tab();
    // The file starts with the three-byte UTF-8 mark, which lets a spreadsheet program recognise
    // the encoding. The fourteen column titles fix the number of fields in every line below.
    const std::string header = "\xEF\xBB\xBF"
                               "Study #,Patient Name,Patient ID,Sex,Birth Date,Institution,Referring Physician,"
                               "Accession Number,Study ID,Study Date,Study Time,Study Description,Modalities,Files\n";

    // No rows: a warning and no panel.
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    // The answer to the alert is given before the call, because the export shows its alert and
    // waits for it before it returns.
    view.buttonExportSearch();
    EXPECT_EQ(LastAlert(), "There are not results!");
    EXPECT_TRUE(m_script.Panels().empty());

    // Twelve rows make the row numbers two digits wide, so the first has to be written as "01".
    // Row 0 is then replaced by a full study, and the others have only a patient ID.
    std::vector<MCNetFieldArray> results;
    for (int i = 0; i < 12; ++i)
        results.push_back(Result({{0x00100020, "ID" + std::to_string(i)}}));
    results[0] = Result({{0x00080005, "ISO_IR 100"},
                         {0x00080020, "20240301"},
                         {0x00080030, "101530.25"},
                         {0x00080050, "ACC1"},
                         {0x00080061, "CT\\SR"},
                         {0x00080080, "Hospital, East"},
                         {0x00081030, "Chest \"low dose\""},
                         {0x00100010, "M\xDCLLER^ANNA"},
                         {0x00100020, "PAT20"},
                         {0x00100030, "19700102"},
                         {0x00100040, "F"},
                         {0x00200010, "S1"},
                         {0x00201208, "3"}});
    view.setResults(results);

    struct Case
    {
        const char* what;
        std::vector<long> rows;
        std::string lines;
    };
    // Fields with a comma or a quote are put in quotes, and quotes inside are doubled. The missing
    // referring physician leaves an empty field, so the columns stay aligned. The Latin-1 byte DC
    // of the name comes out as Ü in UTF-8, and the time loses its fraction. With nothing selected,
    // only the header is written, not all rows.
    const std::vector<Case> cases = {
        {"first and last of twelve",
         {0, 11},
         "01,MÜLLER^ANNA,PAT20,F,19700102,\"Hospital, East\",,ACC1,S1,2024/03/01,10:15:30,\"Chest \"\"low "
         "dose\"\"\",CT\\SR,3\n12,,ID11,,,,,,,,,,,\n"},
        {"none selected", {}, ""},
    };
    for (const Case& c : cases)
    {
        SelectTableRows(*view.tableViewQueryStudy, c.rows);
        // Each case writes a file of its own, so one case's lines cannot be mistaken for
        // another's.
        const std::string path = m_dir.File(std::string(c.what) + ".csv");
        m_script.AnswerPanel({path});
        // The Network menu's command runs the same export as the tab's button.
        if (c.rows.size() == 2)
            EXPECT_TRUE(m_delegate->performAction("onMenuExportSearchResults:"));
        else
            view.buttonExportSearch();
        ASSERT_FALSE(m_script.Panels().empty());
        EXPECT_EQ(m_script.Panels().back().nameField, "network search results");
        EXPECT_EQ(m_script.Panels().back().allowedTypes, std::vector<std::string>{"csv"});
        EXPECT_EQ(testsupport::ReadText(path), header + c.lines) << c.what;
    }

    // A file that cannot be made, and a cancelled panel.
    m_script.AnswerPanel({m_dir.File("missing/folder/results.csv")});
    // The export asks for the file first and reports the failure afterwards, so both answers are
    // prepared before it starts.
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    view.buttonExportSearch();
    EXPECT_EQ(LastAlert(), "The file could not be created!");
    // Counted after the failure's alert: a cancelled panel is the person's choice and must not
    // bring up another.
    const size_t nAlerts = m_script.Alerts().size();
    m_script.CancelPanel();
    view.buttonExportSearch();
    EXPECT_EQ(m_script.Alerts().size(), nAlerts);
    // A table that was never given results has no row 0 and still answers with an empty cell.
    EXPECT_EQ(TableQueryStudy().objectValue("#", 0).toStdString(), "");
    EXPECT_EQ(CsvField("plain"), "plain");
    // A line break inside a value needs the quotes as much as a comma does, or it would end the
    // record early.
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
}

// The study query and a study's series query: the window answers while the node keeps quiet,
// and Cancel ends the query at once.
TEST_F(NetworkQuery, CancelEndsAQueryTheNodeNeverAnswers)
{
    nettest::Listener silent; // accepts connections in the kernel and never says a word
    LaunchWith({NetworkNodeList::MakeNode("SILENT", "127.0.0.1", silent.Port())});
    NSViewNetwork& view = tab();
    // The study UID is all this hand-made study has, which is enough to start a series query
    // without having found a study first.
    const MCNetFieldArray study = Result({{0x0020000D, "1.2.3"}});
    struct Case
    {
        const char* what;
        std::function<void()> query;
        QTableView* table;
    };
    const std::vector<Case> cases = {
        {"studies", [&] { view.buttonSearchAll(); }, view.tableViewQueryStudy},
        {"series", [&] { view.findSeries(&study); }, view.tableViewQuerySeries},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Puts a row into the study table beforehand. That the table is empty after the cancelled
        // query then shows that old results do not stay on display as if they were the answer.
        view.setResults({Result({{0x00100020, "OLD"}})});
        const int nThreads = ThreadCount();
        // With a network time-out shorter than the query's 3-second socket time-out, a wait that
        // ran out would be logged as a time-out; a cancelled one ends with no data at once.
        const unsigned int nTimeOut = g_nTimeOut;
        // The value is in seconds and is put back at the end of the pass, since the global is
        // shared with the other tests.
        g_nTimeOut = 2;

        // Once the node has the association request and keeps quiet, a second query, a series
        // query and an echo are ignored, then the person presses Cancel.
        SilentNodePerson person(silent,
                                [&]
                                {
                                    // These three calls arrive while the query is still inside
                                    // c.query(), through the wait's event loop. The single
                                    // connection counted below shows that none of them reached the
                                    // node.
                                    view.buttonSearchToday();
                                    view.findSeries(&study);
                                    view.buttonEcho();
                                });
        m_script.AnswerAlert(PlatformAlert::FirstButton);
        const size_t nAlerts = m_script.Alerts().size();
        // Does not return until the person has pressed Cancel.
        c.query();
        person.stop();
        EXPECT_TRUE(person.bPressed);
        EXPECT_EQ(person.message.toStdString(), "Query C-STORE SCP");
        EXPECT_EQ(person.connections.size(), 1u);
        // Nothing is queued at the node either; together with the one connection taken, this
        // proves that no second attempt was made.
        EXPECT_EQ(silent.Accept(0), -1);
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
        EXPECT_EQ(LastAlert(), "The query failed: Cancelled.");
        EXPECT_EQ(WaitCancelWindow(), nullptr);
        EXPECT_EQ(c.table->model()->rowCount(), 0);
        EXPECT_FALSE(view.isWorking);
        // The thread that did the waiting has ended by the time the query returns; it is not left
        // to run out its time in the background.
        EXPECT_EQ(ThreadCount(), nThreads);
        g_nTimeOut = nTimeOut;
        const std::string log = AssociationLog("SILENT");
        // The log tells a cancel from a wait that ran out: both end without data, but only the
        // second would mention a time-out.
        EXPECT_NE(log.find("No data received"), std::string::npos) << log;
        EXPECT_EQ(log.find("time-out"), std::string::npos) << log;
    }
}

// An echo of a node that takes the connection and never answers the association, from the
// tab's Echo (one node, every node) and as the folder send's opening echo: a timer fires while
// it waits, and Cancel in its wait window ends it before its time-out; no further node is
// echoed and the folder send asks for no folder.
TEST_F(NetworkQuery, CancelEndsAnEchoTheNodeNeverAnswers)
{
    nettest::Listener silent;
    // Nothing listens on this port. Were this node echoed after the cancel, its failure would add
    // a line to the report, which the exact comparison below would catch.
    const unsigned short nClosed = nettest::FreePort();
    LaunchWith({NetworkNodeList::MakeNode("SILENT", "127.0.0.1", silent.Port()),
                NetworkNodeList::MakeNode("NOONE", "127.0.0.1", nClosed)});
    NSViewNetwork& view = tab();
    struct Case
    {
        const char* what;
        // The entry for all nodes comes after the nodes themselves, so with two nodes it is index
        // 2 and index 0 is SILENT.
        int nChosen; // 2: every node
        std::function<void()> echo;
        const char* report; // the results alert, or none
    };
    // A single node reports just its own line. With every node chosen, the report also counts
    // those left out, here one, as SILENT was tried and NOONE was not. The folder send stops
    // without any results alert.
    const std::vector<Case> cases = {
        {"one node", 0, [&] { view.buttonEcho(); }, "SILENT: Failed - Cancelled\r\n"},
        {"every node", 2, [&] { view.buttonEcho(); },
         "SILENT: Failed - Cancelled\r\nThe echo was cancelled: 1 node was not echoed.\r\n"},
        {"folder send", 0, [&] { view.buttonSendFolderToCStoreSCP(); }, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        view.comboAETitle->setCurrentIndex(c.nChosen);
        // Changing the index from code is not the same as a person's choice, so the handler is
        // called explicitly.
        view.comboAETitleChosen();
        const int nThreads = ThreadCount();
        SilentNodePerson person(silent);
        if (c.report != nullptr)
            m_script.AnswerAlert(PlatformAlert::FirstButton);
        const size_t nAlerts = m_script.Alerts().size();
        c.echo();
        person.stop();
        EXPECT_TRUE(person.bPressed);
        // The window names the node being echoed, also when every node was chosen.
        EXPECT_EQ(person.message.toStdString(), "Sending C-ECHO to SILENT");
        EXPECT_EQ(person.connections.size(), 1u);
        EXPECT_EQ(silent.Accept(0), -1);
        if (c.report != nullptr)
        {
            ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
            // The results are in the alert's informative text, not in its message, which is why
            // LastAlert() is not used here.
            EXPECT_EQ(m_script.Alerts().back().informative, c.report);
        }
        else
        {
            EXPECT_EQ(m_script.Alerts().size(), nAlerts);
        }
        EXPECT_EQ(WaitCancelWindow(), nullptr);
        EXPECT_FALSE(view.isWorking);
        EXPECT_EQ(ThreadCount(), nThreads);
        const std::string log = AssociationLog("SILENT");
        EXPECT_NE(log.find("No data received"), std::string::npos) << log;
        EXPECT_EQ(log.find("time-out"), std::string::npos) << log;
    }
}

// A node that answers the query with a final failure status refused it (nothing came) or
// broke it off (some matches came first): the person is told which, with the status, and the
// matches that came stay in the table marked as partial.
TEST_F(NetworkQuery, RefusedOrBrokenOffQueriesSaySoAndKeepPartialRows)
{
    // Without matches the text says "refused"; with matches it says "broke off" and counts the
    // rows, with the grammar following the number: "2 studies shown are", "1 study shown is". The
    // node's comment is added after a colon only if there is one.
    const struct
    {
        unsigned short status;
        int matches;
        const char* comment; // the final response's Error Comment
        const char* alert;
    } cases[] = {
        {0xC000, 0, "", "The node refused the query. Status C000H (Error: Unable to process)."},
        {0xA900, 0, "Unknown key",
         "The node refused the query. Status A900H (Error: Data Set does not match SOP Class): Unknown key."},
        {0xA700, 2, "",
         "The node broke off the query: the 2 studies shown are partial. Status A700H (Refused: Out of Resources)."},
        {0xC000, 1, "Too many matches",
         "The node broke off the query: the 1 study shown is partial. Status C000H (Error: Unable to process): Too "
         "many matches."},
    };
    // Gives the launch a node with a real port. Each case then replaces the list's entry with the
    // port of its own peer.
    nettest::Listener unused;
    LaunchWith({NetworkNodeList::MakeNode("REFUSER", "127.0.0.1", unused.Port())});
    NSViewNetwork& view = tab();
    for (const auto& c : cases)
    {
        nettest::ScriptedPeer peer(nettest::FindAnswers(c.matches, c.status, c.comment));
        // Every peer listens on a port of its own, so the list has to be set again before each
        // query. The node's name stays the same.
        DNL_SetServerList({NetworkNodeList::MakeNode("REFUSER", "127.0.0.1", peer.Port())});
        m_script.AnswerAlert(PlatformAlert::FirstButton);
        view.buttonSearchAll();
        EXPECT_EQ(LastAlert(), c.alert);
        EXPECT_EQ(view.tableQueryStudy->numberOfRowsInTableView(), c.matches) << c.alert;
        // The mark has to follow the latest query: set when rows came before the failure, and off
        // when the table is empty.
        EXPECT_EQ(view.tableQueryStudy->isPartial(), c.matches > 0) << c.alert;
        if (c.matches > 0)
        {
            EXPECT_EQ(view.tableQueryStudy->data(view.tableQueryStudy->index(0, 1), Qt::ToolTipRole).toString(),
                      TableQueryResults::PARTIAL_TIP);
        }
    }
    // The series query of a study says the same.
    nettest::ScriptedPeer peer(nettest::FindAnswers(1, 0xA700));
    DNL_SetServerList({NetworkNodeList::MakeNode("REFUSER", "127.0.0.1", peer.Port())});
    // The series query gets its study by hand, so it does not depend on which rows the loop left
    // in the table.
    const MCNetFieldArray study = Result({{0x0020000D, "1.2.3"}});
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    view.findSeries(&study);
    EXPECT_EQ(LastAlert(), "The node broke off the query: the 1 series shown is partial. Status A700H (Refused: Out of "
                           "Resources).");
    EXPECT_EQ(view.tableQuerySeries->numberOfRowsInTableView(), 1);
    EXPECT_TRUE(view.tableQuerySeries->isPartial());
}

TEST_F(NetworkQuery, UnreachableNodeFailsBothQueries)
{
    // The port was free a moment ago and nothing is started on it, so the system refuses the
    // connection at once and no time-out has to pass.
    const unsigned short nClosed = nettest::FreePort();
    LaunchWith({NetworkNodeList::MakeNode("NOONE", "127.0.0.1", nClosed)});
    NSViewNetwork& view = tab();
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    view.buttonSearchToday();
    EXPECT_EQ(LastAlert(), "The query failed: Connection refused (nothing listens on that port).");
    EXPECT_EQ(view.tableQueryStudy->numberOfRowsInTableView(), 0);
    // The working flag has to be cleared on failure too, or the series query below would be
    // ignored as a second one.
    EXPECT_FALSE(view.isWorking);

    const MCNetFieldArray study = Result({{0x0020000D, "1.2.3"}});
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    view.findSeries(&study);
    EXPECT_EQ(LastAlert(), "The query failed: Connection refused (nothing listens on that port).");
    EXPECT_FALSE(view.isWorking);

    // "All Above" names no node: neither query does anything.
    view.comboAETitle->setCurrentIndex(1);
    // The list has one node, so index 1 is the entry for all of them.
    view.comboAETitleChosen();
    const size_t nAlerts = m_script.Alerts().size();
    view.buttonSearchAll();
    view.findSeries(&study);
    // A null study is ignored like the calls before it. No alert answer is prepared for these
    // three calls, and the unchanged count shows that none was needed.
    view.findSeries(nullptr);
    EXPECT_EQ(m_script.Alerts().size(), nAlerts);
}
