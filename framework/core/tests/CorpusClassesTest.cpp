/*
 * Holds a table of twelve known corpus files against corpus::ClassOf field by field, then checks
 * the whole list from corpus::Classes against corpus::Files. The two lists are matched by index,
 * so they must have the same length and order. The last test points the corpus folder at a path
 * that does not exist and expects the lookup itself to report a failure, so that a caller cannot
 * pass by finding no files.
 */
#include "core/tests/CorpusClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The classes the peers give known files of the corpus: one of each shape the tables pick by.
TEST(CorpusClasses, KnownFilesHaveThePeersClasses)
{
    // One expected classification. Rows with outcome Header or RefuseFile carry 0 rows and
    // columns; frames is 1 for a header but 0 for a refused file, whose kind is also empty. A
    // refused image may still have its size known, as MR_truncated.dcm does with 64 by 64.
    struct Case
    {
        const char* file;
        corpus::Outcome outcome;
        const char* kind;
        const char* syntax;
        int rows, columns, frames;
        // The flags are independent of the outcome: the JPEG2000 row is refused without being
        // damaged, and the SC_rgb_jpeg.dcm row is relabelled yet still an Image.
        bool compressed, damaged, relabelled;
    };
    const std::vector<Case> cases = {
        {"test_files/CT_small.dcm", corpus::Outcome::Image, "other", "1.2.840.10008.1.2.1", 128, 128, 1, false, false,
         false},
        {"test_files/SC_rgb_rle_2frame.dcm", corpus::Outcome::Image, "other", "1.2.840.10008.1.2.5", 100, 100, 2, true,
         false, false},
        {"test_files/rtdose.dcm", corpus::Outcome::Image, "rt", "1.2.840.10008.1.2", 10, 10, 15, false, false, false},
        {"test_files/MR_truncated.dcm", corpus::Outcome::RefuseImage, "other", "1.2.840.10008.1.2.1", 64, 64, 1, false,
         true, false},
        {"test_files/SC_rgb_jpeg.dcm", corpus::Outcome::Image, "other", "1.2.840.10008.1.2.4.50", 256, 256, 1, true,
         false, true},
        {"test_files/JPEG2000-embedded-sequence-delimiter.dcm", corpus::Outcome::RefuseImage, "other",
         "1.2.840.10008.1.2.4.91", 1024, 256, 1, true, false, false},
        {"test_files/nested_priv_SQ.dcm", corpus::Outcome::RefuseImage, "other", "1.2.840.10008.1.2", 0, 0, 1, false,
         false, false},
        {"test_files/dicomdirtests/DICOMDIR", corpus::Outcome::Header, "dicomdir", "1.2.840.10008.1.2.1", 0, 0, 1,
         false, false, false},
        {"test_files/test-SR.dcm", corpus::Outcome::Header, "sr", "1.2.840.10008.1.2.1", 0, 0, 1, false, false, false},
        {"test_files/ExplVR_BigEndNoMeta.dcm", corpus::Outcome::Header, "rt", "1.2.840.10008.1.2.2", 0, 0, 1, false,
         false, false},
        {"test_files/rtplan_truncated.dcm", corpus::Outcome::RefuseFile, "", "1.2.840.10008.1.2", 0, 0, 0, false, true,
         false},
        {"test_files/dicomdirtests/TINY_ALPHA/README", corpus::Outcome::RefuseFile, "", "1.2.840.10008.1.2", 0, 0, 0,
         false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const corpus::FileClass got = corpus::ClassOf(c.file);
        // Wrapping one side in std::string makes this compare the text of the names, and a
        // mismatch prints the names together with the reason given.
        EXPECT_EQ(corpus::OutcomeName(got.outcome), std::string(corpus::OutcomeName(c.outcome))) << got.reason;
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.syntax, c.syntax);
        EXPECT_EQ(got.rows, c.rows);
        EXPECT_EQ(got.columns, c.columns);
        EXPECT_EQ(got.frames, c.frames);
        EXPECT_EQ(got.compressed, c.compressed);
        EXPECT_EQ(got.damaged, c.damaged);
        EXPECT_EQ(got.relabelled, c.relabelled);
    }
}

// Every file of the corpus is classified, and every refusal says why.
TEST(CorpusClasses, EveryFileIsClassifiedAndEveryRefusalHasAReason)
{
    const std::vector<std::string> files = corpus::Files();
    const std::vector<corpus::FileClass>& classes = corpus::Classes();
    // This must be an ASSERT, because the loop indexes classes by positions taken from files.
    ASSERT_EQ(classes.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        EXPECT_EQ(classes[i].file, files[i]);
        if (classes[i].outcome == corpus::Outcome::RefuseImage || classes[i].outcome == corpus::Outcome::RefuseFile)
        {
            EXPECT_FALSE(classes[i].reason.empty()) << files[i];
        }
    }
}

// A hidden corpus fails the classes' callers, never leaves them with nothing to check.
TEST(CorpusClasses, AHiddenCorpusFails)
{
    // Passes only if the block raises exactly one non-fatal failure whose message contains the
    // given text. The variable is removed inside the block so that the bad folder does not reach
    // later tests.
    EXPECT_NONFATAL_FAILURE(
        {
            setenv("LUMORA_CORPUS_DIR", "/nonexistent-corpus", 1);
            corpus::Path("test_files/CT_small.dcm");
            unsetenv("LUMORA_CORPUS_DIR");
        },
        "corpus file missing");
}
