#include "core/tests/Corpus.h"

#include <map>

// The corpus helpers are judged by a second peer: dcmdump's parsed listing must name the same
// elements at the same nesting as pydicom's walk of the same files, and dcm2pnm's frames must be
// as many and as large as pydicom says the file holds.

namespace
{

// pydicom's walk of a file: one line per data element, "<path> <VR>", the path written as the
// listing writes it.
std::vector<std::string> PydicomPaths(const std::string& file)
{
    static const char* script = R"(
import sys, pydicom
ds = pydicom.dcmread(sys.argv[1], force=True)
def walk(d, prefix):
    for e in d:
        p = prefix + '(%04x,%04x)' % (e.tag.group, e.tag.element)
        print(p, e.VR)
        if e.VR == 'SQ':
            for i, item in enumerate(e.value):
                walk(item, p + '[%d]' % i)
walk(ds, '')
)";
    const std::vector<std::string> args = {LUMORA_TOOL_PYTHON3, "-c", script, file};
    const testsupport::ToolResult result = testsupport::RunTool(args, "", 120);
    std::vector<std::string> lines;
    std::istringstream out(result.output);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

TEST(CorpusTest, FindsThePackagesFiles)
{
    const std::vector<std::string> files = corpus::Files();
    EXPECT_GE(files.size(), 150u);
    EXPECT_NE(std::find(files.begin(), files.end(), "test_files/CT_small.dcm"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "charset_files/chrH31.dcm"), files.end());
    EXPECT_FALSE(corpus::Path("test_files/CT_small.dcm").empty());
}

TEST(CorpusTest, ListingNamesNestedElementsAsPydicomWalksThem)
{
    for (const char* name : {"test_files/rtplan.dcm", "test_files/test-SR.dcm", "test_files/nested_priv_SQ.dcm",
                             "test_files/CT_small.dcm"})
    {
        SCOPED_TRACE(name);
        const std::string file = corpus::Path(name);
        const corpus::Dump dump = corpus::DcmdumpListing(file);
        ASSERT_TRUE(dump.ok);
        std::vector<std::string> ours;
        for (const corpus::DumpedElement& e : dump.elements)
            if (!e.meta)
                ours.push_back(e.path + " " + e.vr);
        std::vector<std::string> theirs = PydicomPaths(file);
        // pydicom names VRs it cannot tell from an implicit file as "UN" or by the dictionary's
        // choices ("US or SS"); the paths alone are compared there.
        for (std::string& line : ours)
            line.resize(line.find(' '));
        for (std::string& line : theirs)
            line.resize(line.find(' '));
        EXPECT_EQ(ours, theirs);
    }
}

TEST(CorpusTest, FramesAreAsManyAndAsLargeAsTheFileHolds)
{
    struct Case
    {
        const char* name;
        size_t frames;
        int width, height, channels;
    } cases[] = {
        {"test_files/CT_small.dcm", 1, 128, 128, 1},
        {"test_files/SC_rgb_rle_2frame.dcm", 2, 100, 100, 3},
        {"test_files/rtdose.dcm", 15, 10, 10, 1},
    };
    testsupport::TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<corpus::Picture> frames = corpus::Dcm2pnmFrames(corpus::Path(c.name), folder.Path(), {"+Wm"});
        ASSERT_EQ(frames.size(), c.frames);
        for (const corpus::Picture& p : frames)
        {
            EXPECT_EQ(p.width, c.width);
            EXPECT_EQ(p.height, c.height);
            EXPECT_EQ(p.channels, c.channels);
            EXPECT_EQ(p.samples.size(), static_cast<size_t>(c.width * c.height * c.channels));
        }
    }
}

} // namespace
