// Other systems' files read and saved again in every native transfer syntax and deflated:
// DCMTK and dicom3tools judge each saved file against the file it came from.
#include "core/tests/Corpus.h"
#include "file/tests/CDicomFileTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace dicomfile_test;

namespace
{

// dcmdump's error and warning lines for a file, without the file's name (which differs
// between the source and its copy).
std::set<std::string> DumpComplaints(const std::string& path)
{
    const testsupport::ToolResult result = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+E", path});
    std::set<std::string> lines;
    std::istringstream text(result.output + "\n" + result.errors);
    for (std::string line; std::getline(text, line);)
    {
        if (line.rfind("E:", 0) != 0 && line.rfind("W:", 0) != 0 && line.rfind("F:", 0) != 0)
            continue;
        for (size_t at; (at = line.find(path)) != std::string::npos;)
            line.erase(at, path.size());
        lines.insert(line);
    }
    return lines;
}

std::set<std::string> Added(const std::set<std::string>& after, const std::set<std::string>& before)
{
    std::set<std::string> added;
    for (const std::string& s : after)
        if (before.count(s) == 0)
            added.insert(s);
    return added;
}

std::string Joined(const std::set<std::string>& lines)
{
    std::string text;
    for (const std::string& s : lines)
        text += s + "\n";
    return text;
}

struct Syntax
{
    const char* name;
    const char* uid;
};

const Syntax kNativeSyntaxes[] = {
    {"implicit", "1.2.840.10008.1.2"},
    {"explicit", "1.2.840.10008.1.2.1"},
    {"bigendian", "1.2.840.10008.1.2.2"},
    {"deflated", "1.2.840.10008.1.2.1.99"},
};

bool IsNativeSyntax(const std::string& uid)
{
    for (const Syntax& s : kNativeSyntaxes)
        if (uid == s.uid)
            return true;
    return false;
}

const char* const kDeflated = "1.2.840.10008.1.2.1.99";

// Sources dciodvfy cannot judge: it stops on an assertion over their 32-bit OW pixel data.
const std::set<std::string> kVerifierAbortsOn = {"test_files/badVR.dcm", "test_files/rtdose.dcm",
                                                 "test_files/rtdose_1frame.dcm", "test_files/rtdose_expb.dcm",
                                                 "test_files/rtdose_expb_1frame.dcm"};

// Copies whose dciodvfy verdict differs from DCMTK's reading for a sound reason.
bool VerifierMisreads(const std::string& relative, const char* syntax)
{
    // dciodvfy reads the items of a UN sequence in the file's big-endian order; a UN value is
    // implicit VR little endian in every syntax, as DCMTK and pydicom read it.
    return relative == "test_files/UN_sequence.dcm" && std::string(syntax) == "bigendian";
}

// Whether the file's own meta group names the deflated syntax.
bool StoredDeflated(const std::string& path)
{
    const std::vector<unsigned char> bytes = ReadBytes(path);
    const std::string head(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(bytes.size(), 1024)));
    return head.find(kDeflated) != std::string::npos;
}

// dciodvfy reads no deflated file: deflated files are judged as DCMTK inflates them.
std::set<std::string> JudgedErrors(const TempDir& dir, const std::string& path, bool bDeflated)
{
    if (!bDeflated)
        return VerifiedErrors(path);
    const std::string inflated = dir.File("inflated.dcm");
    std::filesystem::remove(inflated);
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "-q", "+te", path, inflated}), 0) << path;
    return VerifiedErrors(inflated);
}

// The VR dcmdump gives the top-level Pixel Data of a file; empty without one.
std::string PixelDataVR(const std::string& path)
{
    for (const corpus::DumpedElement& e : corpus::DcmdumpListing(path).elements)
        if (e.path == "(7fe0,0010)")
            return e.vr;
    return {};
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

} // namespace

// Every corpus file that reads is saved in each native syntax (a native one) or in its own
// syntax (an encapsulated one): the copy brings no dcmdump complaint and no dciodvfy error that
// the source lacked, and a native copy holds the source's Pixel Data bytes as DCMTK reads them.
TEST(CDicomFileCorpusRoundTrip, SavedCopiesAreAsSoundAsTheirSources)
{
    TempDir dir;
    int nSaved = 0;
    for (const std::string& relative : corpus::Files())
    {
        const std::string source = corpus::Path(relative);
        CDicomFile probe;
        // A DICOMDIR's offsets are another writer's; files we cannot read are another table's.
        if (!probe.ReadFile(CStringA(source.c_str()), false) ||
            probe.CDicomHeader::GetTag(static_cast<unsigned short>(0x0004), static_cast<unsigned short>(0x1220)) !=
                nullptr)
            continue;
        const std::string uid = Trimmed(std::string(static_cast<const char*>(probe.GetTransferSyntax())));
        const bool bNative =
            IsNativeSyntax(uid) || probe.CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0),
                                                              static_cast<unsigned short>(0x0010)) == nullptr;
        // A data set the writers refuse as it stands (a pixel module without pixel data) is
        // not saved on any road: the writers fail rather than invent pixels.
        if (!probe.WriteFile(CStringA(dir.File("plain.dcm").c_str())))
            continue;
        const std::set<std::string> srcDump = DumpComplaints(source);
        const bool bVerify = kVerifierAbortsOn.count(relative) == 0;
        const bool bSourceDeflated = StoredDeflated(source);
        const std::set<std::string> srcErrors =
            bVerify ? JudgedErrors(dir, source, bSourceDeflated) : std::set<std::string>();
        // Judged the way a deflated copy is, so that the inflation's own marks cancel out.
        const std::set<std::string> srcInflatedErrors =
            bVerify && bNative && !bSourceDeflated ? JudgedErrors(dir, source, true) : srcErrors;
        const std::vector<unsigned char> srcPixels =
            bNative && probe.CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0),
                                                  static_cast<unsigned short>(0x0010)) != nullptr
                ? DcmtkPixelBytes(dir, source)
                : std::vector<unsigned char>();
        std::vector<Syntax> targets;
        if (bNative)
            targets.assign(std::begin(kNativeSyntaxes), std::end(kNativeSyntaxes));
        else
            targets.push_back({"own", nullptr});
        for (const Syntax& target : targets)
        {
            SCOPED_TRACE(relative + " as " + target.name);
            CDicomFile file;
            CStringA reason;
            const std::string out = dir.File("copy.dcm");
            std::filesystem::remove(out);
            const bool bSaved = file.ReadFile(CStringA(source.c_str()), false) &&
                                (target.uid == nullptr || file.ChangeTransferSyntax(CStringA(target.uid), reason)) &&
                                file.WriteFile(CStringA(out.c_str()));
            EXPECT_TRUE(bSaved) << reason;
            if (!bSaved)
                continue;
            nSaved++;
            EXPECT_EQ(Joined(Added(DumpComplaints(out), srcDump)), "");
            const bool bDeflated = target.uid != nullptr && std::string(target.uid) == kDeflated;
            if (bVerify && !VerifierMisreads(relative, target.name))
            {
                EXPECT_EQ(Joined(Added(JudgedErrors(dir, out, bDeflated), bDeflated ? srcInflatedErrors : srcErrors)),
                          "");
            }
            if (!srcPixels.empty())
            {
                EXPECT_TRUE(DcmtkPixelBytes(dir, out) == srcPixels) << "Pixel Data bytes differ";
            }
            // Fragments are bytes: an encapsulated copy labels them OB, whatever the samples' width.
            if (target.uid == nullptr && !bNative)
            {
                EXPECT_EQ(PixelDataVR(out), "OB");
            }
        }
    }
    EXPECT_GT(nSaved, 400);
}

// A deflated file saved as read keeps its syntax: DCMTK reads the copy's data set deflated and
// finds the source's pixels in it.
TEST(CDicomFileCorpusRoundTrip, DeflatedFileSavedAsReadStaysDeflated)
{
    TempDir dir;
    const std::string source = corpus::Path("test_files/image_dfl.dcm");
    const std::string out = dir.File("copy.dcm");
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), false));
    ASSERT_TRUE(file.WriteFile(CStringA(out.c_str())));
    const testsupport::ToolResult dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+E", out});
    EXPECT_NE(dump.output.find("# Used TransferSyntax: Deflated Explicit VR Little Endian"), std::string::npos)
        << dump.output;
    EXPECT_TRUE(DcmtkPixelBytes(dir, out) == DcmtkPixelBytes(dir, source)) << "Pixel Data bytes differ";
}
