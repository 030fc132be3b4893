/*
 * Tests a DICOM query and retrieve provider from outside: DCMTK's command line tools, or a raw
 * peer that builds its own PDUs, talk to it over a local port. The fixture first stores four
 * images through storescu, then each test asks for them and compares the answers with what was
 * stored. Tool runs go through one helper that starts a provider, runs the tool and collects the
 * association's outcome; answers land as files in a temporary folder and are checked as dcmdump
 * text. The node list and other DNL_ settings lie outside the fixture, so they must be set before
 * the requester runs.
 */
#include "network/MCNetMessage.h"
#include "network/MCServiceCP.h"
#include "network/NetNodes.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using provtest::Node;
using provtest::Provider;
using provtest::Storage;

namespace
{
// Series and instance UIDs are made by appending to these, so kStudy + ".1.2" is the second image
// of series ".1". The counts expected below rest on this scheme.
const std::string kStudy = "1.2.826.0.1.3680043.2.1143.10";
const std::string kOtherStudy = "1.2.826.0.1.3680043.2.1143.11";

// Study 10 of LOAD^PATIENT0: series 10.1 (CT, two images) and 10.2 (MR, one); study 11 of a
// Latin-1 patient, series 11.1 (CT). Stored through storescu, as a PACS would receive them.
class Archive : public ::testing::Test
{
protected:
    // The ASSERTs matter here: a fatal failure in SetUp makes gtest skip the test body, so no
    // query is judged against a half-filled archive.
    void SetUp() override
    {
        // No study date or CT modality is set, so the expectations on them rest on Identity's
        // defaults. The date cases need a default of 1 or 2 January 2024: 20240101- must match and
        // 20240103- must not.
        provtest::Identity a;
        a.patientName = "LOAD^PATIENT0";
        a.patientID = "P0";
        a.study = kStudy;
        a.series = kStudy + ".1";
        a.sop = kStudy + ".1.1";
        a.description = "Chest/Abdomen: w/o contrast <2mm>";
        // Copied before the changes, so b differs from a in instance UID and number alone and
        // stays in the same series.
        provtest::Identity b = a;
        b.sop = kStudy + ".1.2";
        b.instance = 2;
        provtest::Identity c = a;
        c.series = kStudy + ".2";
        c.sop = kStudy + ".2.1";
        c.modality = "MR";
        provtest::Identity d;
        // The byte DC is U with diaeresis in Latin-1. The queries expect it back as the UTF-8 pair
        // C3 9C, which shows that the provider converts the name and does not pass the bytes
        // through.
        d.patientName = "M\xDCLLER^HANS";
        d.patientID = "P1";
        d.study = kOtherStudy;
        d.series = kOtherStudy + ".1";
        d.sop = kOtherStudy + ".1.1";
        Provider provider;
        std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet",         "SENDER", "-aec", "VISTREL",
                                         "127.0.0.1",          provider.Port()};
        int n = 0;
        // The running number keeps the names apart (f0 to f3), as all four files go to one folder.
        for (const provtest::Identity& id : {a, b, c, d})
            args.push_back(provtest::MakeFile(storage.Folder(), id, "f" + std::to_string(n++)));
        const auto store = testsupport::RunTool(args);
        ASSERT_EQ(store.exitCode, 0) << store.errors;
        ASSERT_EQ(provider.Finish().result, "Succeeded");
    }

    // Runs the requester with the keys against a fresh provider; the tool's run and the
    // association's outcome come back.
    std::pair<testsupport::ToolResult, provtest::Outcome> Ask(std::vector<std::string> args,
                                                              const std::vector<std::string>& keys)
    {
        // Local to the call, so two calls of Ask in one test never share a provider or its
        // outcome.
        Provider provider;
        for (const std::string& key : keys)
        {
            args.push_back("-k");
            args.push_back(key);
        }
        // Host and port are the tools' positional parameters and follow the options. args is a
        // copy, so a caller can pass the same list again in a loop, as the tests with a requesters
        // table do.
        args.push_back("127.0.0.1");
        args.push_back(provider.Port());
        auto run = testsupport::RunTool(args);
        // The tool has ended by the time Finish is called, so the outcome covers its whole
        // association.
        return {run, provider.Finish()};
    }

    // Each file of the folder as dcmdump prints it.
    static std::vector<std::string> Dumps(const std::string& folder)
    {
        std::vector<std::string> dumps;
        // One entry per file, so the size of the result counts the answers or images received. The
        // order of a directory listing is unspecified, and a folder that does not exist makes the
        // iterator throw.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            dumps.push_back(testsupport::RunTool({LUMORA_TOOL_DCMDUMP, entry.path().string()}).output);
        return dumps;
    }

    // gtest builds a new fixture for each test, and this member outlives the providers, which are
    // local to SetUp, Ask or a test body.
    Storage storage;
};

// With -X findscu writes each response to a file in the -od folder, so counting files counts
// answers. The PATIENT cases go out under -S too, so that level must be answered on the study root
// model as well.
TEST_F(Archive, FindscuKeysAtEveryLevel)
{
    // dcmdump prints text values in brackets; searching with them checks the whole value, not just
    // a part of it.
    const std::string name10 = "[LOAD^PATIENT0]";
    // A key without a value matches everything and asks for the attribute back. Without a wildcard
    // the whole name must match, so LOAD finds nothing, while L*D^P*T0 fits LOAD^PATIENT0 with OA
    // and ATIEN for the stars. A backslash separates the UIDs of a list, either of which may
    // match.
    const struct
    {
        std::vector<std::string> keys;
        // Checked on its own because the text checks loop over the answers and would pass
        // unnoticed when there are none.
        size_t answers;
        std::vector<std::string> shown; // text every answer's dump holds
    } cases[] = {
        {{"QueryRetrieveLevel=STUDY", "PatientName=*PATIENT0"}, 1, {name10}},
        {{"QueryRetrieveLevel=STUDY", "PatientName=L*D^P*T0"}, 1, {name10}},
        {{"QueryRetrieveLevel=STUDY", "PatientName=LOAD^PATIENT?"}, 1, {name10}},
        {{"QueryRetrieveLevel=STUDY", "PatientName=load^patient0"}, 1, {name10}},
        {{"QueryRetrieveLevel=STUDY", "PatientName=LOAD"}, 0, {}},
        {{"QueryRetrieveLevel=STUDY", "PatientName=*", "StudyInstanceUID"}, 2, {}},
        {{"QueryRetrieveLevel=STUDY", "PatientID=P0", "StudyDescription"}, 1, {"[Chest/Abdomen: w/o contrast <2mm>]"}},
        {{"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + kOtherStudy + "\\" + kStudy}, 2, {}},
        {{"QueryRetrieveLevel=STUDY", "StudyDate=20240101-20240131"}, 2, {}},
        {{"QueryRetrieveLevel=STUDY", "StudyDate=20240103-"}, 0, {}},
        {{"QueryRetrieveLevel=SERIES", "StudyInstanceUID=" + kStudy, "SeriesInstanceUID=" + kStudy + ".2", "Modality"},
         1,
         {"[MR]"}},
        {{"QueryRetrieveLevel=SERIES", "StudyInstanceUID=" + kStudy, "SeriesInstanceUID=1.2.3.999"}, 0, {}},
        {{"QueryRetrieveLevel=SERIES", "StudyInstanceUID=" + kStudy, "Modality=MR"}, 1, {"[MR]"}},
        {{"QueryRetrieveLevel=SERIES", "Modality=CT", "SeriesInstanceUID"}, 2, {"[CT]"}},
        {{"QueryRetrieveLevel=IMAGE", "StudyInstanceUID=" + kStudy, "SeriesInstanceUID=" + kStudy + ".1",
          "SOPInstanceUID=" + kStudy + ".1.2"},
         1,
         {"[" + kStudy + ".1.2]"}},
        {{"QueryRetrieveLevel=IMAGE", "SeriesInstanceUID=" + kStudy + ".1", "SOPInstanceUID"}, 2, {}},
        {{"QueryRetrieveLevel=IMAGE", "SeriesInstanceUID=" + kStudy + ".1", "InstanceNumber=2", "SOPInstanceUID"},
         1,
         {"[" + kStudy + ".1.2]"}},
        // The Latin-1 patient is answered in UTF-8, and says so.
        {{"QueryRetrieveLevel=PATIENT", "PatientName=M*LLER*", "PatientID"},
         1,
         {"[ISO_IR 192]", "M\xC3\x9CLLER^HANS", "[P1]"}},
        {{"QueryRetrieveLevel=PATIENT", "SpecificCharacterSet=ISO_IR 100", "PatientName=M\xDCLLER^HANS"},
         1,
         {"[ISO_IR 192]", "M\xC3\x9CLLER^HANS"}},
    };
    for (const auto& c : cases)
    {
        testsupport::TempFolder out;
        auto [find, outcome] =
            Ask({LUMORA_TOOL_FINDSCU, "-S", "-aet", "ASKER", "-aec", "VISTREL", "-X", "-od", out.Path()}, c.keys);
        // The first key is the level, which many cases share, so the second names the case. Every
        // case therefore needs at least two keys.
        const std::string label = c.keys[1];
        EXPECT_EQ(find.exitCode, 0) << label << find.errors;
        EXPECT_EQ(outcome.result, "Succeeded") << label;
        const std::vector<std::string> dumps = Dumps(out.Path());
        EXPECT_EQ(dumps.size(), c.answers) << label;
        for (const std::string& dump : dumps)
            for (const std::string& text : c.shown)
                EXPECT_NE(dump.find(text), std::string::npos) << label << ": " << text << "\n" << dump;
    }
}

// A query or retrieve without a known level is refused with A900H.
TEST_F(Archive, MissingOrUnknownLevelIsRefused)
{
    // One list lacks the level, the other names one the provider does not know; both must end the
    // same way for C-FIND and C-GET.
    for (const std::vector<std::string>& keys : {std::vector<std::string>{"PatientName=*"},
                                                 std::vector<std::string>{"QueryRetrieveLevel=FRAME", "PatientName=*"}})
    {
        auto [find, found] = Ask({LUMORA_TOOL_FINDSCU, "-v", "-S", "-aet", "ASKER", "-aec", "VISTREL"}, keys);
        // -v makes the tool print the response status, and both output streams are searched, so it
        // does not matter which one the tool logs to.
        EXPECT_NE((find.output + find.errors).find("DataSetDoesNotMatchSOPClass"), std::string::npos)
            << find.output << find.errors;
        auto [get, got] =
            Ask({LUMORA_TOOL_GETSCU, "-v", "-S", "-aet", "GETTER", "-aec", "VISTREL", "-od", storage.Folder().Path()},
                keys);
        EXPECT_NE((get.output + get.errors).find("DataSetDoesNotMatchSOPClass"), std::string::npos)
            << get.output << get.errors;
        // A refused retrieve must not have sent any file before the status.
        EXPECT_EQ(got.totalFiles, 0u);
    }
}

// With the setting off, only nodes of the node list may query and retrieve; others are
// refused (0124H, not authorized) and the refusal is logged.
TEST_F(Archive, UnknownNodesMayNotQueryOrRetrieve)
{
    DNL_SetAcceptUnknownQueries(false);
    const std::vector<std::string> keys = {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + kStudy};
    testsupport::TempFolder out;
    testsupport::TempFolder got;
    const struct
    {
        std::vector<std::string> args;
    } requesters[] = {
        {{LUMORA_TOOL_FINDSCU, "-v", "-S", "-aet", "ASKER", "-aec", "VISTREL", "-X", "-od", out.Path()}},
        {{LUMORA_TOOL_GETSCU, "-v", "-S", "-aet", "ASKER", "-aec", "VISTREL", "-od", got.Path()}},
        {{LUMORA_TOOL_MOVESCU, "-v", "-S", "-aet", "ASKER", "-aec", "VISTREL", "-aem", "ASKER"}},
    };
    // The same three requesters run in both rounds, so the node list entry is the one thing that
    // can change the result.
    for (bool known : {false, true})
    {
        // No receiver is started on this port, so the C-MOVE of the known round is judged by the
        // missing refusal and not by files that arrive.
        DNL_SetServerList(known ? std::vector<_SERVERLIST>{Node("ASKER", nettest::FreePort())}
                                : std::vector<_SERVERLIST>{});
        for (const auto& r : requesters)
        {
            auto [run, outcome] = Ask(r.args, keys);
            const bool refused =
                outcome.log.find("Queries and retrieves of unknown node \"ASKER\" are refused") != std::string::npos;
            EXPECT_EQ(refused, !known) << r.args[0] << outcome.log;
            const std::string said = run.output + run.errors;
            // The tool may show the status as a number or by name; either counts.
            const bool saysSo =
                said.find("0x124") != std::string::npos || said.find("NotAuthorized") != std::string::npos;
            EXPECT_EQ(saysSo, !known) << run.output << run.errors;
        }
        // Only the known node's query found the study, and only its C-GET got the files.
        EXPECT_EQ(Dumps(out.Path()).size(), known ? 1u : 0u);
        // Three is the whole of kStudy: two CT images and one MR.
        EXPECT_EQ(Dumps(got.Path()).size(), known ? 3u : 0u);
        // Emptied so that the next round counts its own files. The folders are made again at once
        // because the tools write into them and Dumps cannot list a missing one.
        std::filesystem::remove_all(got.Path());
        std::filesystem::create_directory(got.Path());
        std::filesystem::remove_all(out.Path());
        std::filesystem::create_directory(out.Path());
    }
    DNL_SetServerList({});
}

// IMAGE-level retrieves send exactly the instances named.
TEST_F(Archive, ImageLevelMoveAndGetSendTheInstancesNamed)
{
    testsupport::TempFolder moved;
    // The port goes both to the node list, where the provider looks up the destination MOVER, and
    // to movescu's --port, where the tool listens. If the two differed, the images would not
    // arrive.
    const unsigned short port = nettest::FreePort();
    DNL_SetAETitle("VISTREL");
    DNL_SetServerList({Node("MOVER", port)});
    auto [move, moveOutcome] = Ask({LUMORA_TOOL_MOVESCU, "-S", "-aet", "MOVER", "-aec", "VISTREL", "-aem", "MOVER",
                                    "--port", std::to_string(port), "-od", moved.Path()},
                                   {"QueryRetrieveLevel=IMAGE", "StudyInstanceUID=" + kStudy,
                                    "SeriesInstanceUID=" + kStudy + ".1", "SOPInstanceUID=" + kStudy + ".1.2"});
    // Cleared before the first ASSERT, which on failure would leave the function and skip the
    // reset for later tests.
    DNL_SetServerList({});
    EXPECT_EQ(move.exitCode, 0) << move.output << move.errors;
    std::vector<std::string> dumps = Dumps(moved.Path());
    ASSERT_EQ(dumps.size(), 1u) << moveOutcome.log;
    EXPECT_NE(dumps[0].find("(0008,0018) UI [" + kStudy + ".1.2]"), std::string::npos) << dumps[0];

    testsupport::TempFolder got;
    // The two UIDs lie in different series, one CT and one MR, and no series is named, so the
    // instance list alone must select them. C-GET returns images on the same association and needs
    // no port.
    auto [get, getOutcome] = Ask({LUMORA_TOOL_GETSCU, "-S", "-aet", "GETTER", "-aec", "VISTREL", "-od", got.Path()},
                                 {"QueryRetrieveLevel=IMAGE", "StudyInstanceUID=" + kStudy,
                                  "SOPInstanceUID=" + kStudy + ".1.1\\" + kStudy + ".2.1"});
    EXPECT_EQ(get.exitCode, 0) << get.output << get.errors;
    EXPECT_EQ(getOutcome.totalFiles, 2u);
    dumps = Dumps(got.Path());
    ASSERT_EQ(dumps.size(), 2u) << getOutcome.log;
    std::vector<std::string> uids;
    for (const std::string& dump : dumps)
    {
        const size_t at = dump.find("(0008,0018) UI [");
        // Without this check a missing tag would give npos, and the arithmetic below would wrap
        // around.
        ASSERT_NE(at, std::string::npos);
        // The searched text is 16 characters long, so the UID starts at at + 16. With at 0 and the
        // closing bracket at 49, the length is 49 - 0 - 16 = 33, that of kStudy + ".1.1".
        uids.push_back(dump.substr(at + 16, dump.find(']', at) - at - 16));
    }
    // The folder is listed in no fixed order, so the UIDs are sorted before they are compared.
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{kStudy + ".1.1", kStudy + ".2.1"}));
}

// Every answer value is encoded by its VR in the association's byte order (numbers binary,
// not as text), and the count keys are answered.
TEST_F(Archive, AnswersCarryEachValueByItsVR)
{
    const struct
    {
        std::vector<std::string> keys;
        // dcmdump prints US values without brackets, so the space after the number keeps "US 2 "
        // from matching 256. A 2 with its bytes swapped would read as 512, and the text "2" padded
        // with a space as 8242 in little endian. The expected counts follow from SetUp: two series
        // and three images in kStudy.
        std::vector<std::string> shown; // dcmdump lines every answer holds
    } cases[] = {
        {{"QueryRetrieveLevel=IMAGE", "SOPInstanceUID=" + kStudy + ".1.2", "Rows", "Columns", "SamplesPerPixel",
          "BitsAllocated"},
         {"(0028,0010) US 2 ", "(0028,0011) US 2 ", "(0028,0002) US 1 ", "(0028,0100) US 16 "}},
        {{"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + kStudy, "NumberOfStudyRelatedSeries",
          "NumberOfStudyRelatedInstances", "ModalitiesInStudy"},
         {"(0020,1206) IS [2]", "(0020,1208) IS [3]", "(0008,0061) CS [CT\\MR]"}},
        {{"QueryRetrieveLevel=SERIES", "SeriesInstanceUID=" + kStudy + ".1", "NumberOfSeriesRelatedInstances"},
         {"(0020,1209) IS [2]"}},
        {{"QueryRetrieveLevel=PATIENT", "PatientID=P0", "NumberOfPatientRelatedStudies", "NumberOfPatientRelatedSeries",
          "NumberOfPatientRelatedInstances"},
         {"(0020,1200) IS [1]", "(0020,1202) IS [2]", "(0020,1204) IS [3]"}},
    };
    // Implicit, explicit little and explicit big endian proposed first.
    for (const char* syntax : {"-xi", "-xe", "-xb"})
        for (const auto& c : cases)
        {
            testsupport::TempFolder out;
            auto [find, outcome] =
                Ask({LUMORA_TOOL_FINDSCU, "-S", syntax, "-aet", "ASKER", "-aec", "VISTREL", "-X", "-od", out.Path()},
                    c.keys);
            // The levels differ from case to case, so level and syntax together name the run.
            const std::string label = std::string(syntax) + " " + c.keys[0];
            EXPECT_EQ(find.exitCode, 0) << label << find.errors;
            const std::vector<std::string> dumps = Dumps(out.Path());
            // Fatal, since dumps[0] is read next.
            ASSERT_EQ(dumps.size(), 1u) << label << outcome.log;
            for (const std::string& line : c.shown)
                EXPECT_NE(dumps[0].find(line), std::string::npos) << label << ": " << line << "\n" << dumps[0];
        }
}

// A study without a Study Date has none in a date range; a universal key still finds it.
TEST_F(Archive, StudyWithoutADateIsOutsideEveryRange)
{
    provtest::Identity undated;
    undated.patientName = "NO^DATE";
    undated.patientID = "P9";
    undated.study = "1.2.826.0.1.3680043.2.1143.12";
    undated.series = undated.study + ".1";
    undated.sop = undated.study + ".1.1";
    // The files of SetUp keep their date; this study is the one that has none.
    undated.studyDate.clear();
    {
        // The inner block ends this provider before the queries start their own.
        Provider provider;
        const auto store =
            testsupport::RunTool({LUMORA_TOOL_STORESCU, "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1",
                                  provider.Port(), provtest::MakeFile(storage.Folder(), undated, "undated")});
        ASSERT_EQ(store.exitCode, 0) << store.errors;
        ASSERT_EQ(provider.Finish().result, "Succeeded");
    }
    // The range open at the start is the telling case: an empty date compared as plain text sorts
    // before 20241231 and would slip in. An empty value makes the key universal, so all three
    // studies answer.
    const struct
    {
        std::string date;
        size_t answers;
    } cases[] = {{"-20241231", 2}, {"20240101-", 2}, {"20240101-20240131", 2}, {"", 3}};
    for (const auto& c : cases)
    {
        testsupport::TempFolder out;
        auto [find, outcome] =
            Ask({LUMORA_TOOL_FINDSCU, "-S", "-aet", "ASKER", "-aec", "VISTREL", "-X", "-od", out.Path()},
                {"QueryRetrieveLevel=STUDY", "StudyDate=" + c.date, "StudyInstanceUID"});
        EXPECT_EQ(find.exitCode, 0) << c.date << find.errors;
        EXPECT_EQ(Dumps(out.Path()).size(), c.answers) << c.date << outcome.log;
    }
}

// The contexts a raw requester proposes for queries and retrieves.
const std::vector<MCPresentationContext> kQueryContexts = {{1, "1.2.840.10008.5.1.4.1.2.2.1", {nettest::IMPLICIT_LE}},
                                                           {3, "1.2.840.10008.5.1.4.1.2.2.2", {nettest::IMPLICIT_LE}},
                                                           {5, "1.2.840.10008.5.1.4.1.2.2.3", {nettest::IMPLICIT_LE}},
                                                           {7, nettest::CT_STORAGE, {nettest::IMPLICIT_LE}},
                                                           {9, nettest::VERIFICATION, {nettest::IMPLICIT_LE}}};

// A C-CANCEL-RQ for the message.
std::vector<unsigned char> CancelMessage(unsigned short messageID, unsigned char contextID)
{
    MCNetFieldArray cancel;
    // These are elements of command group 0000: the field 0FFF marks a cancel, 0120 holds the
    // message ID of the request to stop, and 0101 in 0800 says that no data set follows.
    netmessage::SetUS(cancel, 0x0100, 0x0FFF);
    netmessage::SetUS(cancel, 0x0120, messageID);
    netmessage::SetUS(cancel, 0x0800, 0x0101);
    return provtest::Message(cancel, contextID);
}

// A query or retrieve request with the identifier's keys, as text values.
std::vector<unsigned char> QueryMessage(unsigned short field, unsigned short messageID, unsigned char contextID,
                                        const char* sopClass, const std::vector<std::pair<uint32_t, std::string>>& keys,
                                        const char* moveDestination = nullptr)
{
    MCNetFieldArray command = netmessage::RequestCommand(sopClass, field, messageID, moveDestination, 0, 0x0000);
    MCNetFieldArray identifier;
    // A tag is packed as group and element: 0x0020000D gives group 0020 from the upper half and
    // element 000D from the lower one.
    for (const auto& [tag, value] : keys)
        netmessage::SetText(identifier, static_cast<unsigned short>(tag >> 16), static_cast<unsigned short>(tag),
                            value.c_str());
    // The caller owns the encoded object. Its bytes are copied to a vector because Message takes
    // the data set in that form.
    std::unique_ptr<MCNetData> encoded(netmessage::EncodeDataSet(identifier, 0));
    const std::vector<unsigned char> data(encoded->GetData(), encoded->GetData() + encoded->GetDataSize());
    return provtest::Message(command, contextID, &data);
}

// What came back for a request: the pending responses counted, then the final one. C-STORE
// sub-operations on the association are answered with success on the way.
struct Answered
{
    int pending = 0;
    int stores = 0;
    // Stays empty when the association ends, or the reads run out, before a final response.
    MCNetFieldArray final;
};
// Takes each PDU as holding one PDV and each command as fitting in one PDU, since only the first
// PDV header is looked at.
Answered ReadAnswers(nettest::RawPeer& peer)
{
    Answered answered;
    // Holds the C-STORE request whose data set is still coming in; empty at other times, which
    // tells image data from the identifiers of C-FIND answers.
    MCNetFieldArray store;
    // The bound keeps a provider that never sends a final response from holding the test forever.
    for (int reads = 0; reads < 1000; ++reads)
    {
        const std::vector<unsigned char> pdu = peer.Read();
        // Type 04 is P-DATA-TF. Six bytes of PDU header, four of PDV length, the context ID at 10
        // and the control byte at 11 make 12 the least usable size. An abort, a release or an
        // empty read ends the loop.
        if (pdu.size() < 12 || pdu[0] != 0x04)
            break;
        const bool command = (pdu[11] & 0x01) != 0;
        if (!command)
        {
            // Bit 1 of the control byte marks the last fragment. An image may span many PDUs, and
            // the response is due once, after the last of them.
            if ((pdu[11] & 0x02) != 0 && store.GetFieldCount() > 0)
            {
                MCNetFieldArray response = netmessage::ResponseCommand(store, 0x8001, 0x0101, 0x0000);
                // The response returns on the context the image came on, taken from byte 10.
                peer.Send(provtest::Message(response, pdu[10]));
                ++answered.stores;
                // Otherwise the next data set to end would be answered as if it were another
                // image.
                store.Clear();
            }
            continue;
        }
        MCNetFieldArray decoded = provtest::ReadCommand(pdu);
        if (provtest::Value(decoded, 0x0100) == 0x0001)
        {
            store = decoded;
            continue;
        }
        const int status = provtest::Value(decoded, 0x0900);
        // Both are pending statuses, so more responses follow; any other status is final.
        if (status == 0xFF00 || status == 0xFF01)
        {
            ++answered.pending;
            continue;
        }
        answered.final = decoded;
        break;
    }
    return answered;
}

// A C-CANCEL-RQ that comes with the request ends the answer with FE00H and the association
// goes on; one for nothing that runs is ignored.
TEST_F(Archive, CancelEndsAQueryOrRetrieveWithTheCancelStatus)
{
    testsupport::TempFolder received;
    // A real receiver for the C-MOVE, so that its sub-operations can run and the cancel is what
    // ends them.
    nettest::StoreSCP destination(LUMORA_TOOL_STORESCP, received.Path(), "MOVER");
    ASSERT_TRUE(destination.Ready());
    DNL_SetAETitle("VISTREL");
    DNL_SetServerList({Node("MOVER", destination.Port())});
    const std::vector<std::pair<uint32_t, std::string>> studyKeys = {{0x00080052, "STUDY"},
                                                                     {0x0020000D, kStudy + "\\" + kOtherStudy}};
    // Each row must agree with itself: context is the ID of the kQueryContexts entry whose syntax
    // the request uses, and message ID 5 is the one the cancel names. The response field is the
    // request's with 0x8000 added, so 0x0021 becomes 0x8021.
    const struct
    {
        const char* name;
        std::vector<unsigned char> request;
        unsigned short response;
        unsigned char context;
    } cases[] = {
        {"C-FIND", QueryMessage(0x0020, 5, 1, kQueryContexts[0].strAbstractSyntax, studyKeys), 0x8020, 1},
        {"C-MOVE", QueryMessage(0x0021, 5, 3, kQueryContexts[1].strAbstractSyntax, studyKeys, "MOVER"), 0x8021, 3},
        {"C-GET", QueryMessage(0x0010, 5, 5, kQueryContexts[2].strAbstractSyntax, studyKeys), 0x8010, 5},
    };
    for (const auto& c : cases)
    {
        Provider provider;
        nettest::RawPeer peer(provider.PortNumber());
        ASSERT_TRUE(peer.Associate(kQueryContexts)) << c.name;
        // Sent joined, so the cancel follows right behind the request and does not depend on how
        // fast the test reacts to a first answer.
        ASSERT_TRUE(peer.Send(nettest::Join(c.request, CancelMessage(5, c.context)))) << c.name;
        const Answered answered = ReadAnswers(peer);
        EXPECT_EQ(provtest::Value(answered.final, 0x0100), c.response) << c.name;
        EXPECT_EQ(provtest::Value(answered.final, 0x0900), 0xFE00) << c.name;
        // Both studies are named, so a C-FIND that ran to its end would give two pending answers.
        // One may still get out before the cancel is seen.
        EXPECT_LT(answered.pending, 2) << c.name;
        // C-FIND has no sub-operations and so no count of remaining ones.
        if (c.response != 0x8020)
        {
            EXPECT_GT(provtest::Value(answered.final, 0x1020), 0) << c.name; // remaining sub-operations
        }

        // A cancel for nothing that runs gets no answer; the echo after it does.
        ASSERT_TRUE(
            peer.Send(nettest::Join(CancelMessage(5, 9), provtest::Message(provtest::Command(0x0030, 6, 0x0101), 9))));
        // The next PDU must already be the echo's response (8030). An answer to the stray cancel
        // would arrive first and be read here instead.
        EXPECT_EQ(provtest::Value(provtest::ReadCommand(peer.Read()), 0x0100), 0x8030) << c.name;
        ASSERT_TRUE(peer.Send(provtest::ReleaseRQ));
        const std::vector<unsigned char> rp = peer.Read();
        ASSERT_FALSE(rp.empty()) << c.name;
        // Type 06 is A-RELEASE-RP: the association survived both cancels and ends in good order.
        EXPECT_EQ(rp[0], 0x06) << c.name;
        peer.Close();
        provider.Finish();
    }
    DNL_SetServerList({});
}

// DCMTK's requesters cancel after the first response; whether the cancel comes before the
// final response or after it, the association ends with a release.
TEST_F(Archive, FindscuAndMovescuCancelAndRelease)
{
    const unsigned short port = nettest::FreePort();
    testsupport::TempFolder moved;
    DNL_SetAETitle("VISTREL");
    DNL_SetServerList({Node("MOVER", port)});
    // Two studies leave something to cancel after the first response.
    const std::vector<std::string> keys = {"QueryRetrieveLevel=STUDY",
                                           "StudyInstanceUID=" + kStudy + "\\" + kOtherStudy};
    const std::vector<std::vector<std::string>> requesters = {
        {LUMORA_TOOL_FINDSCU, "-S", "--cancel", "1", "-aet", "ASKER", "-aec", "VISTREL"},
        {LUMORA_TOOL_MOVESCU, "-S", "--cancel", "1", "-aet", "MOVER", "-aec", "VISTREL", "-aem", "MOVER", "--port",
         std::to_string(port), "-od", moved.Path()},
    };
    for (const auto& args : requesters)
    {
        auto [run, outcome] = Ask(args, keys);
        EXPECT_EQ(run.exitCode, 0) << args[0] << run.output << run.errors;
        // The exit code alone would not show how the association ended, so the tool's output must
        // not speak of an abort and the provider's log must show the release request.
        EXPECT_EQ((run.output + run.errors).find("Abort"), std::string::npos) << run.output << run.errors;
        EXPECT_NE(outcome.log.find("A-RELEASE-RQ was received"), std::string::npos) << outcome.log;
    }
    DNL_SetServerList({});
}

} // namespace
