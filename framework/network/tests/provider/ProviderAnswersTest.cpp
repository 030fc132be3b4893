// What findscu is told of stored objects: a return key the object lacks is answered empty,
// and the answer's character set is one its values are in.

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using provtest::Provider;
using provtest::Storage;

namespace
{
namespace fs = std::filesystem;

const std::string kStudy = "1.2.826.0.1.3680043.2.1143.68";

// A file from dump2dcm of these elements, with the study's identity.
std::string Make(const testsupport::TempFolder& folder, const std::string& name, const std::string& elements)
{
    const std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n(0008,0018) UI [" + kStudy + ".1." + name +
                             "]\n(0008,0060) CS [CT]\n(0020,000d) UI [" + kStudy + "]\n(0020,000e) UI [" + kStudy +
                             ".1]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n"
                             "(0028,0011) US 2\n(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n"
                             "(0028,0103) US 0\n(7fe0,0010) OW 0001\\0002\\0003\\0004\n" +
                             elements;
    const std::string text = folder.File(name + ".txt");
    const std::string file = folder.File(name + ".dcm");
    testsupport::WriteBytes(text, dump);
    const auto run = testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "--write-xfer-little", text, file});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return file;
}

class Answers : public ::testing::Test
{
protected:
    void Store(const std::vector<std::string>& files)
    {
        Provider provider;
        std::vector<std::string> args = {LUMORA_TOOL_STORESCU, "-aet",         "SENDER", "-aec", "VISTREL",
                                         "127.0.0.1",          provider.Port()};
        args.insert(args.end(), files.begin(), files.end());
        const auto run = testsupport::RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(provider.Finish().storedFiles, files.size());
    }

    // dcmdump's listing of each answer findscu got for the keys.
    std::vector<std::string> Find(const std::vector<std::string>& keys)
    {
        testsupport::TempFolder answers("answers");
        Provider provider;
        std::vector<std::string> args = {LUMORA_TOOL_FINDSCU, "-S", "-aet", "ASKER",       "-aec",
                                         "VISTREL",           "-X", "-od",  answers.Path()};
        for (const std::string& key : keys)
            args.insert(args.end(), {"-k", key});
        args.insert(args.end(), {"127.0.0.1", provider.Port()});
        const auto run = testsupport::RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        provider.Finish();
        std::vector<std::string> listings;
        for (const auto& entry : fs::directory_iterator(answers.Path()))
            listings.push_back(testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", entry.path().string()}).output);
        return listings;
    }

    Storage storage;
};
} // namespace

// An object without Instance Number and Number of Frames is answered with both empty; one
// that has them, with its values.
TEST_F(Answers, AbsentReturnKeysAreAnsweredEmpty)
{
    const testsupport::TempFolder& folder = storage.Folder();
    Store({Make(folder, "1", "(0010,0010) PN [PLAIN^ONE]\n(0010,0020) LO [A1]\n"),
           Make(folder, "2",
                "(0010,0010) PN [PLAIN^ONE]\n(0010,0020) LO [A1]\n(0020,0013) IS [7]\n"
                "(0028,0008) IS [1]\n")});
    const struct
    {
        const char* sop;
        const char* instance;
        const char* frames;
    } cases[] = {
        {"1", "(0020,0013) IS (no value available)", "(0028,0008) IS (no value available)"},
        {"2", "(0020,0013) IS [7]", "(0028,0008) IS [1]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sop);
        const auto answers =
            Find({"QueryRetrieveLevel=IMAGE", "StudyInstanceUID=" + kStudy, "SeriesInstanceUID=" + kStudy + ".1",
                  "SOPInstanceUID=" + kStudy + ".1." + c.sop, "InstanceNumber", "NumberOfFrames"});
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_NE(answers[0].find(c.instance), std::string::npos) << answers[0];
        EXPECT_NE(answers[0].find(c.frames), std::string::npos) << answers[0];
    }
    // The counts still hold a frame for each image.
    EXPECT_EQ(storage.Query("select FILES_IN_SERIES, FRAMES_IN_SERIES from SERIES;"), "2|2\n");
}

// A patient stored from a file in a set of code extensions, whose values are plain ASCII, is
// answered at every level in ISO_IR 192 (the values are so), or in the set the requester
// named; never in the stored file's set.
TEST_F(Answers, TheCharacterSetIsOneTheValuesAreIn)
{
    Store({Make(storage.Folder(), "1",
                "(0008,0005) CS [ISO 2022 IR 13\\ISO 2022 IR 87]\n(0010,0010) PN [YAMADA^TARO]\n"
                "(0010,0020) LO [J1]\n")});
    const struct
    {
        std::vector<std::string> keys;
        const char* set;
    } cases[] = {
        {{"QueryRetrieveLevel=PATIENT", "PatientID=J1", "SpecificCharacterSet", "PatientName"}, "[ISO_IR 192]"},
        {{"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + kStudy, "SpecificCharacterSet", "PatientName"},
         "[ISO_IR 192]"},
        {{"QueryRetrieveLevel=SERIES", "StudyInstanceUID=" + kStudy, "SeriesInstanceUID", "SpecificCharacterSet"},
         "[ISO_IR 192]"},
        {{"QueryRetrieveLevel=PATIENT", "PatientID=J1", "SpecificCharacterSet=ISO_IR 100", "PatientName"},
         "[ISO_IR 100]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys[0] + " " + c.keys[2]);
        const auto answers = Find(c.keys);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_NE(answers[0].find("(0008,0005) CS " + std::string(c.set)), std::string::npos) << answers[0];
        EXPECT_EQ(answers[0].find("2022"), std::string::npos) << answers[0];
    }
}
