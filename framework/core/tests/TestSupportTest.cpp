// The judges' harness itself: a judge that crashes, hangs or fails without saying why must fail
// the test that ran it, never read as a clean verdict.

#include "core/tests/TestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// A stand-in judge: a shell script that prints what a verifier would and then behaves as told.
std::string FakeJudge(const testsupport::TempFolder& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.File(name);
    const std::string script = "#!/bin/sh\n" + body + "\n";
    testsupport::WriteBytes(path, script.data(), script.size());
    chmod(path.c_str(), 0755);
    return path;
}

struct JudgeCase
{
    const char* name;
    const char* body;
    const char* failure; // what the failure message says; nullptr: no failure
    size_t errorLines;   // the error lines it reports
};

const JudgeCase kVerifierCases[] = {
    {"aborts", "echo 'verifier: Assertion failed: item' >&2; kill -ABRT $$", "killed by signal", 0},
    {"segfaults", "kill -SEGV $$", "killed by signal", 0},
    {"cannot_read", "echo 'Abort - File open for read failed' >&2; exit 1", "without a verdict", 0},
    {"fails_silently", "exit 3", "without a verdict", 0},
    {"reports_errors", "echo 'Error - Missing attribute Type 1 Required Element=<Rows>'; exit 1", nullptr, 1},
    {"clean", "echo 'Warning - Unrecognized tag'; exit 0", nullptr, 0},
};

} // namespace

TEST(TestSupportJudges, VerifierRunsThatGiveNoVerdictFailTheTest)
{
    testsupport::TempFolder dir;
    const std::string file = dir.File("any.dcm");
    testsupport::WriteBytes(file, "DICM", 4);
    for (const JudgeCase& c : kVerifierCases)
    {
        SCOPED_TRACE(c.name);
        const std::string judge = FakeJudge(dir, c.name, c.body);
        if (c.failure != nullptr)
            EXPECT_NONFATAL_FAILURE(testsupport::VerifierErrorLines(judge, file), c.failure);
        else
            EXPECT_EQ(testsupport::VerifierErrorLines(judge, file).size(), c.errorLines);
    }
}

TEST(TestSupportJudges, AnyRunToolCallFailsWhenItsJudgeCrashesOrHangs)
{
    testsupport::TempFolder dir;
    const std::string crash = FakeJudge(dir, "crash", "kill -ABRT $$");
    EXPECT_NONFATAL_FAILURE(testsupport::RunTool({crash}), "killed by signal 6");
    const std::string hang = FakeJudge(dir, "hang", "exec sleep 30");
    EXPECT_NONFATAL_FAILURE(
        {
            const testsupport::ToolResult r = testsupport::RunTool({hang}, "", 1);
            EXPECT_TRUE(r.timedOut);
        },
        "timed out");
    EXPECT_NONFATAL_FAILURE(testsupport::RunTool({dir.File("no-such-tool")}), "could not be started");
    // A plain failure status is the caller's to judge: dcmdump on a damaged file exits 1.
    const testsupport::ToolResult failed = testsupport::RunTool({FakeJudge(dir, "fails", "exit 1")});
    EXPECT_TRUE(failed.Exited());
    EXPECT_EQ(failed.exitCode, 1);
}

// A value is read whole from its own line: a longer value, a nested element or a value that
// merely starts the same never answers for it.
TEST(TestSupportJudges, DumpedValueIsTheWholeValueOfTheTopLevelElement)
{
    const std::string dump = "# Dicom-Data-Set\n"
                             "(0002,0010) UI =LittleEndianExplicit                  #  20, 1 TransferSyntaxUID\n"
                             "(0008,1140) SQ (Sequence with explicit length #=1)    #  20, 1 ReferencedImageSequence\n"
                             "  (0028,0010) US 7                                    #   2, 1 Rows\n"
                             "(0010,0010) PN [DOE^JOHN #2]                          #  12, 1 PatientName\n"
                             "(0028,0010) US 30                                     #   2, 1 Rows\n"
                             "(0028,1050) DS [40\\400]                               #   6, 2 WindowCenter\n";
    const struct
    {
        const char* tag;
        const char* value;
    } cases[] = {{"0002,0010", "=LittleEndianExplicit"},
                 {"0010,0010", "DOE^JOHN #2"},
                 {"0028,0010", "30"},
                 {"0028,1050", "40\\400"},
                 {"0028,0011", "(absent)"}};
    for (const auto& c : cases)
        EXPECT_EQ(testsupport::DumpedValue(dump, c.tag), c.value) << c.tag;
}
