#include "network/MCPrintSCU.h"

#include "file/CDicomFile.h"
#include "network/MCNetNCreateSCU.h"
#include "network/NetGlobals.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using provtest::Provider;
using provtest::Storage;

namespace
{
// A file read with its pixel data as stored (not decoded), which the image box takes.
std::unique_ptr<CDicomFile> PrintFile(const Storage& storage, const provtest::Identity& id, int k)
{
    auto file = std::make_unique<CDicomFile>();
    const std::string path = provtest::MakeFile(storage.Folder(), id, "p" + std::to_string(k));
    EXPECT_TRUE(file->ReadFileForSerialization(CStringA(path.c_str()), false));
    return file;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Three images at two per film print on two films, against our own print provider: the
// second film gets one image, and every step is answered.
TEST(MCPrintSCU, PrintsFilmsOfTheDisplayFormatOnThePrintProvider)
{
    Storage storage;
    DNL_SetEnablePrintSCP(true);
    DNL_SetAETitle("VISTREL");
    std::vector<std::unique_ptr<CDicomFile>> owned;
    std::vector<CDicomFile*> files;
    for (int k = 0; k < 3; ++k)
    {
        provtest::Identity id;
        id.sop += "." + std::to_string(k + 1);
        owned.push_back(PrintFile(storage, id, k));
        files.push_back(owned.back().get());
    }
    Provider provider;
    MCNGetPrintData settings;
    settings.m_nImageDisplayFormat = 1;
    settings.m_nNumberOfCopies = 2;
    EXPECT_TRUE(MCPrintSCU::RequestPrint("PRINTER", "127.0.0.1", provider.PortNumber(), false, files, settings));
    const auto& outcome = provider.Finish();
    DNL_SetEnablePrintSCP(false);
    EXPECT_EQ(outcome.result, "Succeeded") << outcome.log;
    EXPECT_EQ(Count(outcome.log, "# N-GET-RQ was received"), 1u);
    EXPECT_EQ(Count(outcome.log, "# N-CREATE-RQ was received"), 3u); // the session and two film boxes
    EXPECT_EQ(Count(outcome.log, "# N-SET-RQ was received"), 3u);
    EXPECT_EQ(Count(outcome.log, "# N-ACTION-RQ was received"), 2u);
    EXPECT_EQ(Count(outcome.log, "# N-DELETE-RQ was received"), 3u);
    EXPECT_NE(outcome.log.find("2000\t 0010\t IS\t 2\t 2"), std::string::npos); // two copies
    EXPECT_EQ(Count(outcome.log, "7FE0\t 0010"), 3u);                           // one image per box
}

// An empty list still opens and closes a film session.
TEST(MCPrintSCU, EmptyListCreatesAndDeletesOnlyTheSession)
{
    Storage storage;
    // The calling AE title of its own, whatever test ran before.
    DNL_SetAETitle("VISTREL");
    DNL_SetEnablePrintSCP(true);
    std::vector<CDicomFile*> none;
    Provider provider;
    MCNGetPrintData settings;
    EXPECT_TRUE(MCPrintSCU::RequestPrint("PRINTER", "127.0.0.1", provider.PortNumber(), false, none, settings));
    const auto& outcome = provider.Finish();
    DNL_SetEnablePrintSCP(false);
    EXPECT_EQ(Count(outcome.log, "# N-CREATE-RQ was received"), 1u);
    EXPECT_EQ(Count(outcome.log, "# N-SET-RQ was received"), 0u);
    EXPECT_EQ(Count(outcome.log, "# N-DELETE-RQ was received"), 1u);
}

// A printer that answers the N-GET without a data set (with a success or a failure status)
// gets the next request at once: the print does not wait out the time-out for a data set that
// the response said would not come.
TEST(MCPrintSCU, AnNGetResponseWithoutADataSetEndsItsWait)
{
    Storage storage;
    DNL_SetAETitle("VISTREL");
    // Longer than the peer's own wait for the next request.
    nettest::ScopedTimeOut timeOut(30);
    for (const unsigned short status : {0x0000, 0x0112})
    {
        int nextCommand = -1;
        {
            nettest::ScriptedPeer peer(
                [&](int s)
                {
                    const std::vector<unsigned char> rq = nettest::ReadPDU(s);
                    MCNetFieldArray request;
                    if (rq.size() > 12)
                        request.FillFromBuffer(0, rq.data() + 12, static_cast<unsigned long>(rq.size() - 12));
                    MCNetFieldArray response = netmessage::ResponseCommand(request, 0x8110, 0x0101, status);
                    netmessage::SetGroupLength(response);
                    std::vector<unsigned char> out;
                    netmessage::AppendMessage(out, response, 0, rq.size() > 10 ? rq[10] : 1,
                                              netmessage::CONTROL_COMMAND, 0);
                    nettest::SendAll(s, out.data(), out.size());
                    // The next request, within the peer's ten-second wait.
                    const std::vector<unsigned char> next = nettest::ReadPDU(s);
                    MCNetFieldArray command;
                    if (next.size() > 12 && next[0] == 0x04 && (next[11] & 0x01) != 0 &&
                        command.FillFromBuffer(0, next.data() + 12, static_cast<unsigned long>(next.size() - 12)))
                        nextCommand = netmessage::CommandValue(command, 0x0100);
                    const std::vector<unsigned char> abort = {0x07, 0, 0, 0, 0, 4, 0, 0, 0, 0};
                    nettest::SendAll(s, abort.data(), abort.size());
                });
            std::vector<CDicomFile*> none;
            MCNGetPrintData settings;
            MCPrintSCU::RequestPrint("PRINTER", "127.0.0.1", peer.Port(), false, none, settings);
        }
        EXPECT_EQ(nextCommand, 0x0140) << "status " << status; // the film session's N-CREATE-RQ
    }
}

// The values the creation requests send for the settings, out-of-range indexes included.
TEST(MCNetNCreateSCU, SendsTheSettingsTexts)
{
    struct Case
    {
        std::function<void(MCNGetPrintData&)> set;
        unsigned short group;
        unsigned short element;
        std::string value; // as encoded, padding included
    };
    const Case cases[] = {
        {[](MCNGetPrintData& p) { p.m_nNumberOfCopies = 1; }, 0x2000, 0x0010, "1 "},
        {[](MCNGetPrintData& p) { p.m_nNumberOfCopies = 10; }, 0x2000, 0x0010, "10"},
        {[](MCNGetPrintData& p) { p.m_nPrintPriority = 1; }, 0x2000, 0x0020, "MED "},
        {[](MCNGetPrintData& p) { p.m_nPrintPriority = 3; }, 0x2000, 0x0020, "HIGH"},
        {[](MCNGetPrintData& p) { p.m_nMediumType = 7; }, 0x2000, 0x0030, "BLUE FILM "},
        {[](MCNGetPrintData& p) { p.m_nFilmDestination = 9; }, 0x2000, 0x0040, "PROCESSOR "},
        {[](MCNGetPrintData& p) { p.m_nMagnificationType = 4; }, 0x2010, 0x0060, "NONE"},
        {[](MCNGetPrintData& p) { p.m_nFilmSize = 12; }, 0x2010, 0x0050, "8INX10IN"},
        {[](MCNGetPrintData& p) { p.m_nImageDisplayFormat = 14; }, 0x2010, 0x0010, "STANDARD\\1,1"},
        {[](MCNGetPrintData& p) { p.m_nFilmOrientation = 1; }, 0x2010, 0x0040, "LANDSCAPE "},
        {[](MCNGetPrintData& p) { p.m_nTrim = 1; }, 0x2010, 0x0140, "YES "},
        {[](MCNGetPrintData& p) { p.m_nResolution = 1; }, 0x2020, 0x0050, "HIGH"},
    };
    for (const Case& c : cases)
    {
        MCNGetPrintData settings;
        c.set(settings);
        MCNetNCreateSCU builder(settings, 0);
        MCNetFieldArray command, data;
        std::unique_ptr<MCNetData> message(c.group == 0x2000
                                               ? builder.CreateNCreateBasicFilmSessionRQ(0, 3, command, data)
                                               : builder.CreateNCreateBasicFilmBoxRQ(0, 3, "1.2.3", command, data));
        ASSERT_TRUE(message);
        // What was sent decodes back to the value.
        MCNetFieldArray sent;
        netmessage::ReadMessages(message->GetData(), message->GetDataSize(), nullptr,
                                 [&](unsigned char, bool isCommand, const std::vector<unsigned char>& bytes)
                                 {
                                     if (!isCommand)
                                         sent.FillFromBuffer(0, bytes.data(), static_cast<unsigned long>(bytes.size()));
                                     return true;
                                 });
        const MCNetField* field = sent.GetField(c.group, c.element);
        ASSERT_NE(field, nullptr) << c.value;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(field->m_pData), field->GetDataSize()), c.value);
        EXPECT_EQ(netmessage::CommandValue(command, 0x0100), 0x0140);
    }
}

} // namespace

namespace
{
// DCMTK's print provider, configured for one local printer on a free port.
std::string PrinterConfig(const testsupport::TempFolder& folder, unsigned short port)
{
    for (const char* sub : {"log", "spool", "db", "lut"})
        std::filesystem::create_directory(folder.File(sub));
    return "[[GENERAL]]\n[APPLICATION]\nLogDirectory = " + folder.File("log") +
           "\nLogLevel = ERROR\n[PRINT]\nDirectory = " + folder.File("spool") +
           "\nDetailedLog = false\nBinaryLog = false\nDeletePrintJobs = false\n"
           "[DATABASE]\nDirectory = " +
           folder.File("db") + "\n[LUT]\nDirectory = " + folder.File("lut") +
           "\n[[COMMUNICATION]]\n[TESTPRINTER]\nAetitle = TESTPRINTER\nDescription = Test printer\n"
           "Hostname = localhost\nPort = " +
           std::to_string(port) +
           "\nType = LOCALPRINTER\nDisplayFormat=1,1\\1,2\\2,2\n"
           "FilmDestination = MAGAZINE\\PROCESSOR\\BIN_1\\BIN_2\nFilmSizeID = 8INX10IN\\10INX12IN\n"
           "MagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE\nMediumType = PAPER\\CLEAR FILM\\BLUE FILM\n"
           "BorderDensity = BLACK\\WHITE\nEmptyImageDensity = BLACK\\WHITE\nResolutionID = STANDARD\\HIGH\n"
           "SupportsTrim = true\nMaxDensity = 320\nMinDensity = 20\nMaxPDU = 32768\nImplicitOnly = false\n"
           "DisableNewVRs = false\nSupports12Bit = true\n";
}

// DCMTK's print provider takes the whole job: its spool holds the printed film boxes.
TEST(MCPrintSCU, PrintsOnDcmprscp)
{
    Storage storage;
    DNL_SetAETitle("VISTREL");
    testsupport::TempFolder printer;
    const unsigned short port = nettest::FreePort();
    const std::string config = printer.File("dcmpstat.cfg");
    testsupport::WriteBytes(config, PrinterConfig(printer, port));
    nettest::BackgroundTool dcmprscp({LUMORA_TOOL_DCMPRSCP, "-c", config, "-p", "TESTPRINTER"},
                                     printer.File("out.txt"));
    ASSERT_TRUE(dcmprscp.Started());
    const int probe = nettest::ConnectLoopback(port);
    ASSERT_GE(probe, 0);
    close(probe);

    std::vector<std::unique_ptr<CDicomFile>> owned;
    std::vector<CDicomFile*> files;
    for (int k = 0; k < 3; ++k)
    {
        provtest::Identity id;
        id.sop += "." + std::to_string(k + 1);
        id.bitsStored = 12; // what the printer takes
        owned.push_back(PrintFile(storage, id, k));
        files.push_back(owned.back().get());
    }
    MCNGetPrintData settings;
    settings.m_nImageDisplayFormat = 1;
    EXPECT_TRUE(MCPrintSCU::RequestPrint("TESTPRINTER", "127.0.0.1", port, false, files, settings))
        << testsupport::ReadText(printer.File("out.txt"));
    // One stored print per printed film box and one hardcopy image per image box, in the
    // printer's database; the stored prints carry our display format.
    size_t prints = 0, images = 0;
    std::string dumps;
    for (const auto& entry : std::filesystem::directory_iterator(printer.File("db")))
    {
        const std::string name = entry.path().filename().string();
        prints += name.rfind("SP_", 0) == 0 ? 1 : 0;
        images += name.rfind("HG_", 0) == 0 ? 1 : 0;
        if (name.rfind("SP_", 0) == 0)
            dumps += testsupport::RunTool({LUMORA_TOOL_DCMDUMP, entry.path().string()}).output;
    }
    EXPECT_EQ(prints, 2u) << testsupport::ReadText(printer.File("out.txt"));
    EXPECT_EQ(images, 3u);
    EXPECT_NE(dumps.find("[STANDARD\\1,2]"), std::string::npos) << dumps;
}
} // namespace
