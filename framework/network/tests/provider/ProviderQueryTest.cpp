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
const std::string kStudy = "1.2.826.0.1.3680043.2.1143.10";
const std::string kOtherStudy = "1.2.826.0.1.3680043.2.1143.11";

// Study 10 of LOAD^PATIENT0: series 10.1 (CT, two images) and 10.2 (MR, one); study 11 of a
// Latin-1 patient, series 11.1 (CT). Stored through storescu, as a PACS would receive them.
class Archive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        provtest::Identity a;
        a.patientName = "LOAD^PATIENT0";
        a.patientID = "P0";
        a.study = kStudy;
        a.series = kStudy + ".1";
        a.sop = kStudy + ".1.1";
        a.description = "Chest/Abdomen: w/o contrast <2mm>";
        provtest::Identity b = a;
        b.sop = kStudy + ".1.2";
        b.instance = 2;
        provtest::Identity c = a;
        c.series = kStudy + ".2";
        c.sop = kStudy + ".2.1";
        c.modality = "MR";
        provtest::Identity d;
        d.patientName = "M\xDCLLER^HANS";
        d.patientID = "P1";
        d.study = kOtherStudy;
        d.series = kOtherStudy + ".1";
        d.sop = kOtherStudy + ".1.1";
        Provider provider;
        std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet",         "SENDER", "-aec", "VISTREL",
                                         "127.0.0.1",          provider.Port()};
        int n = 0;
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
        Provider provider;
        for (const std::string& key : keys)
        {
            args.push_back("-k");
            args.push_back(key);
        }
        args.push_back("127.0.0.1");
        args.push_back(provider.Port());
        auto run = testsupport::RunTool(args);
        return {run, provider.Finish()};
    }

    // Each file of the folder as dcmdump prints it.
    static std::vector<std::string> Dumps(const std::string& folder)
    {
        std::vector<std::string> dumps;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            dumps.push_back(testsupport::RunTool({LUMORA_TOOL_DCMDUMP, entry.path().string()}).output);
        return dumps;
    }

    Storage storage;
};

TEST_F(Archive, FindscuKeysAtEveryLevel)
{
    const std::string name10 = "[LOAD^PATIENT0]";
    const struct
    {
        std::vector<std::string> keys;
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
    for (const std::vector<std::string>& keys : {std::vector<std::string>{"PatientName=*"},
                                                 std::vector<std::string>{"QueryRetrieveLevel=FRAME", "PatientName=*"}})
    {
        auto [find, found] = Ask({LUMORA_TOOL_FINDSCU, "-v", "-S", "-aet", "ASKER", "-aec", "VISTREL"}, keys);
        EXPECT_NE((find.output + find.errors).find("DataSetDoesNotMatchSOPClass"), std::string::npos)
            << find.output << find.errors;
        auto [get, got] =
            Ask({LUMORA_TOOL_GETSCU, "-v", "-S", "-aet", "GETTER", "-aec", "VISTREL", "-od", storage.Folder().Path()},
                keys);
        EXPECT_NE((get.output + get.errors).find("DataSetDoesNotMatchSOPClass"), std::string::npos)
            << get.output << get.errors;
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
    for (bool known : {false, true})
    {
        DNL_SetServerList(known ? std::vector<_SERVERLIST>{Node("ASKER", nettest::FreePort())}
                                : std::vector<_SERVERLIST>{});
        for (const auto& r : requesters)
        {
            auto [run, outcome] = Ask(r.args, keys);
            const bool refused =
                outcome.log.find("Queries and retrieves of unknown node \"ASKER\" are refused") != std::string::npos;
            EXPECT_EQ(refused, !known) << r.args[0] << outcome.log;
            const std::string said = run.output + run.errors;
            const bool saysSo =
                said.find("0x124") != std::string::npos || said.find("NotAuthorized") != std::string::npos;
            EXPECT_EQ(saysSo, !known) << run.output << run.errors;
        }
        // Only the known node's query found the study, and only its C-GET got the files.
        EXPECT_EQ(Dumps(out.Path()).size(), known ? 1u : 0u);
        EXPECT_EQ(Dumps(got.Path()).size(), known ? 3u : 0u);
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
    const unsigned short port = nettest::FreePort();
    DNL_SetAETitle("VISTREL");
    DNL_SetServerList({Node("MOVER", port)});
    auto [move, moveOutcome] = Ask({LUMORA_TOOL_MOVESCU, "-S", "-aet", "MOVER", "-aec", "VISTREL", "-aem", "MOVER",
                                    "--port", std::to_string(port), "-od", moved.Path()},
                                   {"QueryRetrieveLevel=IMAGE", "StudyInstanceUID=" + kStudy,
                                    "SeriesInstanceUID=" + kStudy + ".1", "SOPInstanceUID=" + kStudy + ".1.2"});
    DNL_SetServerList({});
    EXPECT_EQ(move.exitCode, 0) << move.output << move.errors;
    std::vector<std::string> dumps = Dumps(moved.Path());
    ASSERT_EQ(dumps.size(), 1u) << moveOutcome.log;
    EXPECT_NE(dumps[0].find("(0008,0018) UI [" + kStudy + ".1.2]"), std::string::npos) << dumps[0];

    testsupport::TempFolder got;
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
        ASSERT_NE(at, std::string::npos);
        uids.push_back(dump.substr(at + 16, dump.find(']', at) - at - 16));
    }
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{kStudy + ".1.1", kStudy + ".2.1"}));
}

} // namespace
