// Two files that name one instance, or one study, for the same or another patient: on every
// road into the archive (a C-STORE to the provider, the store of a retrieve's arrivals) the
// first copy stays unless the second is the same patient's, and a refusal says why.

#include "database/NSSQLServer.h"
#include "file/CDicomFile.h"
#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using provtest::Identity;
using provtest::Provider;
using provtest::Storage;

namespace
{
namespace fs = std::filesystem;

const std::string kStudy = "1.2.826.0.1.3680043.2.1143.66";

enum class Road
{
    CStore, // storescu to the provider: the queued store
    Direct  // the synchronous store a retrieve's arrivals take
};

struct Sent
{
    bool stored = false;
    std::string said; // the peer's account of the response, or status and comment
};

struct Case
{
    const char* what;
    Identity second;
    bool stored;         // the second file is taken
    const char* comment; // what the refusal's comment says
};

Identity First()
{
    Identity id;
    id.patientName = "ALPHA^ANNA";
    id.patientID = "PID-A";
    id.study = kStudy + ".1";
    id.series = kStudy + ".1.1";
    id.sop = kStudy + ".1.1.1";
    return id;
}

Identity With(const std::string& name, const std::string& patientID, const std::string& study,
              const std::string& series, const std::string& sop)
{
    Identity id = First();
    id.patientName = name;
    id.patientID = patientID;
    id.study = study;
    id.series = series;
    id.sop = sop;
    return id;
}

class IdentityRound : public ::testing::TestWithParam<Road>
{
protected:
    Sent Send(const Identity& id, const std::string& name)
    {
        const std::string file = provtest::MakeFile(m_storage->Folder(), id, name);
        Sent sent;
        if (GetParam() == Road::CStore)
        {
            Provider provider;
            const auto run = testsupport::RunTool(
                {LUMORA_TOOL_STORESCU, "-d", "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1", provider.Port(), file});
            const provtest::Outcome& outcome = provider.Finish();
            sent.stored = outcome.storedFiles == 1;
            sent.said = run.output + run.errors;
            return sent;
        }
        const std::string set = m_storage->Folder().File(name + ".set");
        const auto conv = testsupport::RunTool({LUMORA_TOOL_DCMCONV, "--write-dataset", file, set});
        EXPECT_EQ(conv.exitCode, 0) << conv.errors;
        const std::vector<uint8_t> bytes = testsupport::ReadBytes(set);
        CDicomFile* header = nullptr;
        CStringA log;
        unsigned short status = 0xFFFF;
        std::string comment;
        sent.stored = WriteFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA("1.2.840.10008.1.2.1"), header,
                                          log, &status, &comment);
        delete header;
        char text[16];
        std::snprintf(text, sizeof(text), "%04X ", status);
        sent.said = text + comment;
        return sent;
    }

    std::string StoredPath(const std::string& sop) const { return m_storage->StoredPath(sop); }

    // A new database and storage folder for the next case.
    void Fresh()
    {
        m_storage.reset();
        m_storage = std::make_unique<Storage>();
    }

    std::unique_ptr<Storage> m_storage = std::make_unique<Storage>();
};

// What the peer hears of a refusal: the status's meaning and the comment.
void ExpectRefused(Road road, const Sent& sent, const std::string& comment)
{
    EXPECT_FALSE(sent.stored) << sent.said;
    if (road == Road::CStore)
        EXPECT_NE(sent.said.find("0xa900: Error: Data Set does not match SOP Class"), std::string::npos) << sent.said;
    else
        EXPECT_EQ(sent.said.substr(0, 5), "A900 ") << sent.said;
    EXPECT_NE(sent.said.find(comment), std::string::npos) << sent.said;
}
} // namespace

// An instance UID that another study holds, another patient's or the same one's, keeps the
// first copy (its rows and its file as stored) and the second file is refused; in another
// series of the same study it replaces the first copy.
TEST_P(IdentityRound, AnInstanceOfAnotherStudyNeverRemovesTheFirstCopy)
{
    const Identity first = First();
    const Case cases[] = {
        {"another patient's study", With("BETA^BERT", "PID-B", kStudy + ".2", kStudy + ".2.1", first.sop), false,
         "stored in another study"},
        {"another study of the patient",
         With(first.patientName, first.patientID, kStudy + ".3", kStudy + ".3.1", first.sop), false,
         "stored in another study"},
        {"another series of the study",
         With(first.patientName, first.patientID, first.study, kStudy + ".1.2", first.sop), true, ""},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fresh();
        const Sent one = Send(first, "first" + std::to_string(n));
        ASSERT_TRUE(one.stored) << one.said;
        const std::string firstPath = StoredPath(first.sop);
        const std::vector<uint8_t> firstBytes = testsupport::ReadBytes(firstPath);
        const Sent two = Send(c.second, "second" + std::to_string(n++));
        if (c.stored)
        {
            EXPECT_TRUE(two.stored) << two.said;
            EXPECT_EQ(m_storage->Query("select count(*) from IMAGE; select SERIES_INSTANCE_UID from SERIES;"),
                      "1\n" + c.second.series + "\n");
            EXPECT_FALSE(fs::exists(firstPath));
            continue;
        }
        ExpectRefused(GetParam(), two, c.comment);
        EXPECT_EQ(m_storage->Query("select PATIENT_NAME, PATIENT_ID from PATIENT; select STUDY_INSTANCE_UID, "
                                   "FILES_IN_STUDY from STUDY; select IMAGE_PATH_NAME from IMAGE;"),
                  first.patientName + "|" + first.patientID + "\n" + first.study + "|1\n" + firstPath + "\n");
        EXPECT_EQ(testsupport::ReadBytes(firstPath), firstBytes);
    }
}

// One study's files whose names differ only by empty trailing components, or by letter case
// under the same Patient ID, are one patient's; another patient's file for the study is
// refused and the comment says so.
TEST_P(IdentityRound, NamesAreComparedAsPersonNames)
{
    const Identity first = With("DOE^JOHN", "PID-D", kStudy + ".5", kStudy + ".5.1", kStudy + ".5.1.1");
    const Case cases[] = {
        {"empty trailing components", With("DOE^JOHN^^^", "PID-D", first.study, first.series, kStudy + ".5.1.2"), true,
         ""},
        {"letter case", With("Doe^John", "PID-D", first.study, first.series, kStudy + ".5.1.3"), true, ""},
        {"another patient", With("DOE^JANE", "PID-E", first.study, first.series, kStudy + ".5.1.4"), false,
         "stored for another patient"},
        {"another ID", With("DOE^JOHN", "PID-F", first.study, first.series, kStudy + ".5.1.5"), false,
         "stored for another patient"},
    };
    const Sent one = Send(first, "first");
    ASSERT_TRUE(one.stored) << one.said;
    int n = 0;
    int stored = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Sent two = Send(c.second, "variant" + std::to_string(n++));
        stored += c.stored ? 1 : 0;
        if (c.stored)
            EXPECT_TRUE(two.stored) << two.said;
        else
            ExpectRefused(GetParam(), two, c.comment);
    }
    EXPECT_EQ(m_storage->Query("select count(*) from PATIENT; select FILES_IN_STUDY from STUDY;"),
              "1\n" + std::to_string(stored) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Provider, IdentityRound, ::testing::Values(Road::CStore, Road::Direct),
                         [](const ::testing::TestParamInfo<Road>& info)
                         { return info.param == Road::CStore ? "CStore" : "Direct"; });
