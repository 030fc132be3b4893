// The node as an archive, judged by DCMTK's requesters over loopback: what is stored is what
// was sent, one patient per study, and every stored object comes back.

#include "network/MCServiceCP.h"
#include "network/NetNodes.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>

using provtest::Node;
using provtest::Provider;
using provtest::Storage;

namespace
{
namespace fs = std::filesystem;

const std::string kStudy = "1.2.826.0.1.3680043.2.1143.40";
const char* const kExplicitLE = "1.2.840.10008.1.2.1";
const char* const kImplicitLE = "1.2.840.10008.1.2";

// The identifying part of a data set: patient, study, series, instance.
struct Object
{
    std::string name;     // file name stem
    std::string sopClass; // SOP Class UID
    std::string modality;
    std::string sop;
    std::string series;
    std::string patientName = "ROUND^TRIP";
    std::string patientID = "R1";
    std::string study = kStudy;
    std::string body; // the class's own elements, in dump2dcm's form
};

Object Obj(const std::string& name, const std::string& sopClass, const std::string& modality, const std::string& sop,
           const std::string& series)
{
    Object o;
    o.name = name;
    o.sopClass = sopClass;
    o.modality = modality;
    o.sop = sop;
    o.series = series;
    return o;
}

std::string DumpOf(const Object& o)
{
    return "(0008,0005) CS [ISO_IR 192]\n(0008,0016) UI [" + o.sopClass + "]\n(0008,0018) UI [" + o.sop +
           "]\n(0008,0020) DA [20240102]\n(0008,0060) CS [" + o.modality + "]\n(0010,0010) PN [" + o.patientName +
           "]\n(0010,0020) LO [" + o.patientID + "]\n(0020,000d) UI [" + o.study + "]\n(0020,000e) UI [" + o.series +
           "]\n(0020,0013) IS [1]\n" + o.body;
}

// A monochrome pixel module with native pixel data of 8 or 16 bits.
std::string Pixels(int rows, int columns, int bits)
{
    const std::string b = std::to_string(bits);
    std::string text = "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US " + std::to_string(rows) +
                       "\n(0028,0011) US " + std::to_string(columns) + "\n(0028,0100) US " + b + "\n(0028,0101) US " +
                       b + "\n(0028,0102) US " + std::to_string(bits - 1) + "\n(0028,0103) US 0\n(7fe0,0010) " +
                       (bits == 8 ? "OB " : "OW ");
    for (int i = 0; i < rows * columns; ++i)
        text += std::to_string((i * 37) % (bits == 8 ? 256 : 4096)) + (i + 1 < rows * columns ? "\\" : "\n");
    return text;
}

std::string Pixels16(int rows, int columns)
{
    return Pixels(rows, columns, 16);
}

// Runs a tool; its failure to run or exit is the test's failure.
testsupport::ToolResult RunOk(const std::vector<std::string>& args)
{
    auto run = testsupport::RunTool(args);
    EXPECT_EQ(run.exitCode, 0) << args[0] << " " << (args.size() > 1 ? args.back() : "") << "\n"
                               << run.output << run.errors;
    return run;
}

// The file dump2dcm writes from the object (in the syntax given by its option; with
// undefined-length sequences when asked).
std::string Make(const testsupport::TempFolder& folder, const Object& o, const std::string& xfer,
                 bool undefinedLengths = false)
{
    const std::string text = folder.File(o.name + ".txt");
    const std::string file = folder.File(o.name + ".dcm");
    testsupport::WriteBytes(text, DumpOf(o));
    std::vector<std::string> args = {LUMORA_TOOL_DUMP2DCM, xfer};
    if (undefinedLengths)
        args.push_back("-e");
    args.insert(args.end(), {text, file});
    RunOk(args);
    return file;
}

// dcmdump's text of the data set without the meta group and the comment lines, which tell
// how it was read rather than what it holds; sequences and items whatever their length
// encoding (explicit or delimited: the same elements).
std::string DataSetText(const std::string& path)
{
    const auto run = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "+L", "-q", "-Un", path});
    EXPECT_EQ(run.exitCode, 0) << path << run.errors;
    std::istringstream in(run.output);
    std::string line, text;
    while (std::getline(in, line))
    {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#' || line.compare(first, 6, "(0002,") == 0 ||
            line.compare(first, 11, "(fffe,e00d)") == 0 || line.compare(first, 11, "(fffe,e0dd)") == 0)
            continue;
        for (const std::string length : {"with explicit length ", "with undefined length "})
            if (const size_t at = line.find(length); at != std::string::npos)
                line = line.substr(0, at) + line.substr(at + length.size(), line.find(" #", at) - at - length.size());
        line = line.substr(0, line.rfind(" #"));
        text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return text;
}

std::string MetaSyntax(const std::string& path)
{
    const auto run = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "-Un", "--search", "0002,0010", path});
    const size_t at = run.output.find("UI [");
    return at == std::string::npos ? std::string() : run.output.substr(at + 4, run.output.find(']', at) - at - 4);
}

std::string Instance(const std::string& path)
{
    const auto run = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "--search", "0008,0018", path});
    const size_t at = run.output.find("UI [");
    return at == std::string::npos ? std::string() : run.output.substr(at + 4, run.output.find(']', at) - at - 4);
}

// The received files of a folder by their SOP Instance UID.
std::map<std::string, std::string> ByInstance(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files[Instance(entry.path().string())] = entry.path().string();
    return files;
}

// The lines of an association's log that say a file was not sent.
std::string NotSent(const std::string& log)
{
    std::istringstream in(log);
    std::string line, lines;
    while (std::getline(in, line))
        if (line.find("cannot be sent") != std::string::npos || line.find("NOT sent") != std::string::npos)
            lines += line + "\n";
    return lines;
}

// The rows SQLite steps through in scans of whole tables or indexes, over every database
// connection opened while one of these lives (connections live on after it; they count only
// while one lives).
class ScanSteps
{
public:
    ScanSteps()
    {
        Counting() = true;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&ScanSteps::OnOpen));
    }
    ~ScanSteps()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&ScanSteps::OnOpen));
        Counting() = false;
    }
    ScanSteps(const ScanSteps&) = delete;
    ScanSteps& operator=(const ScanSteps&) = delete;

    // The steps and statements since the last call.
    std::pair<uint64_t, uint64_t> Take() { return {Steps().exchange(0), Statements().exchange(0)}; }

private:
    static std::atomic<bool>& Counting()
    {
        static std::atomic<bool> counting{false};
        return counting;
    }
    static std::atomic<uint64_t>& Steps()
    {
        static std::atomic<uint64_t> steps{0};
        return steps;
    }
    static std::atomic<uint64_t>& Statements()
    {
        static std::atomic<uint64_t> statements{0};
        return statements;
    }
    static int OnEnd(unsigned int, void*, void* statement, void*)
    {
        const int steps =
            sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
        if (Counting())
        {
            Steps() += static_cast<uint64_t>(steps);
            ++Statements();
        }
        return 0;
    }
    static int OnOpen(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &ScanSteps::OnEnd, nullptr);
        return SQLITE_OK;
    }
};

class ArchiveRound : public ::testing::Test
{
protected:
    ~ArchiveRound() override
    {
        DNL_SetAcceptCompressed(m_bAcceptCompressed);
        DNL_SetServerList({});
        DNL_SetAETitle(m_strAETitle);
    }

    // Sends the files with storescu in one association; the tool's run and the association.
    std::pair<testsupport::ToolResult, provtest::Outcome> Store(const std::vector<std::string>& files,
                                                                const std::string& option = "-R")
    {
        Provider provider;
        std::vector<std::string> args = {
            LUMORA_TOOL_STORESCU, "-v", option, "-aet", "SENDER", "-aec", "VISTREL", "127.0.0.1", provider.Port()};
        args.insert(args.end(), files.begin(), files.end());
        auto run = testsupport::RunTool(args);
        return {run, provider.Finish()};
    }

    std::pair<testsupport::ToolResult, provtest::Outcome> Ask(std::vector<std::string> args,
                                                              const std::vector<std::string>& keys)
    {
        Provider provider;
        for (const std::string& key : keys)
            args.insert(args.end(), {"-k", key});
        args.insert(args.end(), {"127.0.0.1", provider.Port()});
        auto run = testsupport::RunTool(args);
        return {run, provider.Finish()};
    }

    // A C-GET of the keys into a fresh folder (getscu's options first).
    std::pair<testsupport::ToolResult, provtest::Outcome>
    Get(const std::string& folder, const std::vector<std::string>& keys, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = {LUMORA_TOOL_GETSCU, "-v", "-S", "-aet", "GETTER", "-aec", "VISTREL"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-od", folder});
        return Ask(args, keys);
    }

    // A C-MOVE of the keys to movescu's own store provider, writing into the folder.
    std::pair<testsupport::ToolResult, provtest::Outcome> Move(const std::string& folder,
                                                               const std::vector<std::string>& keys)
    {
        const unsigned short port = nettest::FreePort();
        DNL_SetAETitle("VISTREL");
        DNL_SetServerList({Node("MOVER", port)});
        return Ask({LUMORA_TOOL_MOVESCU, "-v", "-S", "-aet", "MOVER", "-aec", "VISTREL", "-aem", "MOVER", "--port",
                    std::to_string(port), "-od", folder},
                   keys);
    }

    std::string StoredPath(const std::string& sop) const { return storage.StoredPath(sop); }

    Storage storage;
    // The engine's settings that the tests change, as they were.
    const CStringA m_strAETitle = DNL_GetAETitle();
    const bool m_bAcceptCompressed = DNL_GetAcceptCompressed();
};

// Files of several classes and syntaxes, stored by storescu, are kept as they were sent (the
// meta group aside: implicit VR too gets one), and come back as sent from a C-GET that
// accepts their syntax; a C-GET that accepts only native syntaxes gets each of them too.
TEST_F(ArchiveRound, StoredAndRetrievedAsSent)
{
    const testsupport::TempFolder& folder = storage.Folder();
    const std::string series = kStudy + ".1";
    Object ct = Obj("ct", "1.2.840.10008.5.1.4.1.1.2", "CT", series + ".1", series);
    ct.body = Pixels16(8, 8);
    Object implicitCT = ct;
    implicitCT.name = "implicit";
    implicitCT.sop = series + ".2";
    Object sr = Obj("sr", "1.2.840.10008.5.1.4.1.1.88.11", "SR", kStudy + ".2.1", kStudy + ".2");
    sr.body = "(0040,a040) CS [CONTAINER]\n(0040,a050) CS [SEPARATE]\n(0040,a491) CS [COMPLETE]\n"
              "(0040,a493) CS [UNVERIFIED]\n";
    Object plan = Obj("plan", "1.2.840.10008.5.1.4.1.1.481.5", "RTPLAN", kStudy + ".3.1", kStudy + ".3");
    plan.body = "(300a,0002) SH [PLAN1]\n(300a,000c) CS [PATIENT]\n";
    Object seg = Obj("seg", "1.2.840.10008.5.1.4.1.1.66.4", "SEG", kStudy + ".4.1", kStudy + ".4");
    seg.body = "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [1]\n(0028,0010) US 8\n"
               "(0028,0011) US 8\n(0028,0100) US 1\n(0028,0101) US 1\n(0028,0102) US 0\n(0028,0103) US 0\n"
               "(0062,0001) CS [BINARY]\n(7fe0,0010) OB 01\\02\\04\\08\\10\\20\\40\\80\n";
    Object jpeg = Obj("jpeg", "1.2.840.10008.5.1.4.1.1.7", "OT", kStudy + ".5.1", kStudy + ".5");
    jpeg.body = Pixels(16, 16, 8);
    // JPEG 2000 after a sequence of undefined length, whose delimiter comes before the pixels.
    Object j2k = Obj("j2k", "1.2.840.10008.5.1.4.1.1.2", "CT", kStudy + ".6.1", kStudy + ".6");
    j2k.body = "(0008,1140) SQ (Sequence with undefined length #=1)\n  (fffe,e000) na (Item with undefined length "
               "#=2)\n    (0008,1150) UI [1.2.840.10008.5.1.4.1.1.2]\n    (0008,1155) UI [" +
               ct.sop + "]\n  (fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n" +
               Pixels16(8, 8);

    std::map<std::string, std::string> sent; // SOP Instance UID -> file sent
    for (const Object* o : {&ct, &sr, &plan, &seg})
        sent[o->sop] = Make(folder, *o, "--write-xfer-little");
    sent[implicitCT.sop] = Make(folder, implicitCT, "--write-xfer-implicit");
    const std::string jpegPlain = Make(folder, jpeg, "--write-xfer-little");
    sent[jpeg.sop] = folder.File("jpeg.jpg.dcm");
    RunOk({LUMORA_TOOL_DCMCJPEG, "--encode-baseline", "--uid-never", jpegPlain, sent[jpeg.sop]});
    const std::string j2kPlain = Make(folder, j2k, "--write-xfer-little", true);
    sent[j2k.sop] = folder.File("j2k.j2k.dcm");
    RunOk({LUMORA_TOOL_GDCMCONV, "--j2k", j2kPlain, sent[j2k.sop]});

    // Compressed syntaxes are accepted as the archive's setting allows; each file comes from a
    // sender that proposes its syntax.
    DNL_SetAcceptCompressed(true);
    // (storescu -R proposes each file's own class, SEG included, but sends compressed files
    // only through the syntax options.)
    const std::pair<std::string, std::vector<std::string>> batches[] = {
        {"-R", {sent[ct.sop], sent[sr.sop], sent[plan.sop], sent[seg.sop]}},
        {"-xi", {sent[implicitCT.sop]}},
        {"-xy", {sent[jpeg.sop]}},
        {"-xv", {sent[j2k.sop]}},
    };
    for (const auto& [option, batch] : batches)
    {
        auto [store, stored] = Store(batch, option);
        ASSERT_EQ(store.exitCode, 0) << store.output << store.errors;
        ASSERT_EQ(stored.result, "Succeeded") << stored.log;
        EXPECT_EQ(stored.storedFiles, batch.size());
        // storescu sent each file in its own syntax.
        std::istringstream lines(store.output);
        for (std::string line; std::getline(lines, line);)
        {
            const size_t at = line.find("Converting transfer syntax: "), arrow = line.find(" -> ");
            if (at != std::string::npos && arrow != std::string::npos)
            {
                EXPECT_EQ(line.substr(at + 28, arrow - at - 28), line.substr(arrow + 4)) << line;
            }
        }
    }

    for (const auto& [uid, path] : sent)
    {
        const std::string kept = StoredPath(uid);
        ASSERT_FALSE(kept.empty()) << uid;
        EXPECT_EQ(DataSetText(kept), DataSetText(path)) << path;
        EXPECT_EQ(MetaSyntax(kept), MetaSyntax(path)) << path;
    }
    EXPECT_EQ(MetaSyntax(StoredPath(implicitCT.sop)), kImplicitLE);

    // Each C-GET brings every object that can go in a syntax it accepts without a lossy step
    // (with +xy the node accepts JPEG Baseline first); those it accepts in their own syntax
    // come as sent. getscu proposes its preferred syntax first in each class's one context;
    // 1-bit data has no encapsulated form, so the segmentation's context takes a native
    // syntax and it comes too, as sent.
    std::vector<std::string> all;
    for (const auto& [uid, path] : sent)
        all.push_back(uid);
    const std::pair<std::vector<std::string>, std::vector<std::string>> runs[] = {
        {{}, all},
        {{"+xy"}, {jpeg.sop, seg.sop}},
        {{"+xv"}, all},
    };
    std::map<std::string, std::map<std::string, bool>> cameAsSent; // by run
    for (const auto& [options, expected] : runs)
    {
        testsupport::TempFolder got;
        auto [get, outcome] = Get(got.Path(), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + kStudy}, options);
        const std::string label = options.empty() ? "native" : options[0];
        const auto received = ByInstance(got.Path());
        for (const std::string& uid : expected)
            EXPECT_TRUE(received.count(uid)) << label << " " << sent[uid] << NotSent(outcome.log);
        EXPECT_EQ(received.size(), expected.size()) << label;
        // What cannot go is a failed sub-operation, not left out.
        const bool complete = expected.size() == sent.size();
        EXPECT_EQ(outcome.result, complete ? "Succeeded" : "Failed") << label;
        EXPECT_EQ(NotSent(outcome.log).empty(), complete) << label;
        for (const auto& [uid, path] : received)
        {
            ASSERT_TRUE(sent.count(uid)) << uid;
            if (MetaSyntax(path) != MetaSyntax(sent[uid]))
                continue;
            EXPECT_EQ(DataSetText(path), DataSetText(sent[uid])) << label << " " << sent[uid];
            cameAsSent[label][uid] = true;
        }
    }
    // Implicit VR comes back in explicit VR (getscu prefers it); the rest as sent, JPEG 2000
    // where it is proposed.
    for (const std::string& uid : all)
        EXPECT_TRUE(cameAsSent["native"][uid] || cameAsSent["+xy"][uid] || cameAsSent["+xv"][uid] ||
                    uid == implicitCT.sop)
            << sent[uid];
    EXPECT_TRUE(cameAsSent["+xv"][j2k.sop]);
    EXPECT_TRUE(cameAsSent["+xv"][seg.sop]);

    // C-MOVE to a native-only provider: every object arrives, the Segmentation as sent and
    // JPEG 2000 decoded losslessly.
    testsupport::TempFolder moved;
    auto [move, moveOutcome] = Move(moved.Path(), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + kStudy});
    EXPECT_EQ(move.exitCode, 0) << move.output << move.errors;
    const auto received = ByInstance(moved.Path());
    for (const auto& [uid, path] : sent)
        EXPECT_TRUE(received.count(uid)) << path << NotSent(moveOutcome.log);
    ASSERT_TRUE(received.count(j2k.sop));
    const std::string decoded = folder.File("j2k.plain.dcm");
    RunOk({LUMORA_TOOL_GDCMCONV, "--raw", sent[j2k.sop], decoded});
    const std::string pixels = DataSetText(decoded).substr(DataSetText(decoded).find("(7fe0,0010)"));
    ASSERT_TRUE(received.count(seg.sop));
    EXPECT_EQ(DataSetText(received.at(seg.sop)), DataSetText(sent[seg.sop]));
    const std::string movedText = DataSetText(received.at(j2k.sop));
    ASSERT_NE(movedText.find("(7fe0,0010)"), std::string::npos);
    EXPECT_EQ(movedText.substr(movedText.find("(7fe0,0010)")), pixels);
}

// A C-GET that may get compressed syntaxes still sends a 1-bit segmentation native, and what its
// association reads of the database (to choose the syntaxes, to match the study) does not grow
// with the studies stored beside it: the rows stepped through in scans and the statements are
// the same with 20 and with 40 other studies, each C-GET association counted whole.
TEST_F(ArchiveRound, AGetReadsTheSameRowsHoweverManyOtherStudiesAreStored)
{
    const testsupport::TempFolder& folder = storage.Folder();
    Object ct = Obj("ct", "1.2.840.10008.5.1.4.1.1.2", "CT", kStudy + ".1.1", kStudy + ".1");
    ct.body = Pixels16(4, 4);
    Object seg = Obj("seg", "1.2.840.10008.5.1.4.1.1.66.4", "SEG", kStudy + ".2.1", kStudy + ".2");
    seg.body = "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0008) IS [1]\n(0028,0010) US 8\n"
               "(0028,0011) US 8\n(0028,0100) US 1\n(0028,0101) US 1\n(0028,0102) US 0\n(0028,0103) US 0\n"
               "(0062,0001) CS [BINARY]\n(7fe0,0010) OB 01\\02\\04\\08\\10\\20\\40\\80\n";
    DNL_SetAcceptCompressed(true);
    const auto [store, stored] =
        Store({Make(folder, ct, "--write-xfer-little"), Make(folder, seg, "--write-xfer-little")});
    ASSERT_EQ(store.exitCode, 0) << store.output << store.errors;
    int others = 0;
    const auto storeOthers = [&](int count)
    {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i, ++others)
        {
            const std::string study = kStudy + ".9" + std::to_string(others);
            Object other =
                Obj("other" + std::to_string(others), "1.2.840.10008.5.1.4.1.1.2", "CT", study + ".1.1", study + ".1");
            other.study = study;
            other.patientID = "OTHER" + std::to_string(others);
            other.body = Pixels16(2, 2);
            files.push_back(Make(folder, other, "--write-xfer-little"));
        }
        const auto [run, outcome] = Store(files);
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        EXPECT_EQ(outcome.storedFiles, files.size()) << outcome.log;
    };
    ScanSteps scans;
    const auto get = [&]
    {
        testsupport::TempFolder got;
        scans.Take();
        const auto [run, outcome] =
            Get(got.Path(), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + kStudy}, {"+xv"});
        const auto read = scans.Take();
        const auto received = ByInstance(got.Path());
        EXPECT_EQ(received.size(), 2u) << NotSent(outcome.log);
        EXPECT_EQ(received.count(seg.sop) ? MetaSyntax(received.at(seg.sop)) : std::string(), kExplicitLE);
        return read;
    };
    get(); // the first retrieve of a database may prepare what later ones read
    storeOthers(20);
    const auto with20 = get();
    storeOthers(20);
    const auto with40 = get();
    EXPECT_EQ(with40.first, with20.first) << "rows stepped in scans";
    EXPECT_EQ(with40.second, with20.second) << "statements";
}

// A study belongs to one patient: a file of another patient under its UID is refused (with
// both IDs in the log) and the study stays one patient's; an instance sent again in another
// series replaces its first copy, and the counts follow.
TEST_F(ArchiveRound, OnePatientPerStudyAndOneCopyPerInstance)
{
    const testsupport::TempFolder& folder = storage.Folder();
    Object first = Obj("first", "1.2.840.10008.5.1.4.1.1.2", "CT", kStudy + ".1.1", kStudy + ".1");
    first.body = Pixels16(2, 2);
    first.patientID = "PID-ONE";
    Object intruder = first;
    intruder.name = "intruder";
    intruder.sop = kStudy + ".1.2";
    intruder.patientName = "OTHER^PATIENT";
    intruder.patientID = "PID-TWO";
    auto [store, outcome] = Store({Make(folder, first, "--write-xfer-little")});
    ASSERT_EQ(store.exitCode, 0) << store.errors;
    auto [refused, refusedOutcome] = Store({Make(folder, intruder, "--write-xfer-little")});
    EXPECT_NE((refused.output + refused.errors).find("DataSetDoesNotMatchSOPClass"), std::string::npos)
        << "[" << refused.output << refused.errors << "]";
    EXPECT_NE(refusedOutcome.log.find("PID-ONE"), std::string::npos) << refusedOutcome.log;
    EXPECT_NE(refusedOutcome.log.find("PID-TWO"), std::string::npos) << refusedOutcome.log;
    testsupport::TempFolder answers;
    Ask({LUMORA_TOOL_FINDSCU, "-S", "-aet", "ASKER", "-aec", "VISTREL", "-X", "-od", answers.Path()},
        {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + kStudy, "PatientID"});
    size_t found = 0;
    for (const auto& entry : fs::directory_iterator(answers.Path()))
    {
        ++found;
        EXPECT_NE(DataSetText(entry.path().string()).find("[PID-ONE]"), std::string::npos);
    }
    EXPECT_EQ(found, 1u);

    // The first instance again, now in series 2 of the study: one copy, in series 2.
    Object moved = first;
    moved.name = "moved";
    moved.series = kStudy + ".2";
    Object second = first;
    second.name = "second";
    second.sop = kStudy + ".2.2";
    second.series = kStudy + ".2";
    auto [again, againOutcome] =
        Store({Make(folder, moved, "--write-xfer-little"), Make(folder, second, "--write-xfer-little")});
    ASSERT_EQ(again.exitCode, 0) << again.errors;
    ASSERT_EQ(againOutcome.result, "Succeeded") << againOutcome.log;
    EXPECT_EQ(storage.Query("select count(*) from IMAGE; select count(*) from PATIENT;"
                            "select SERIES_INSTANCE_UID, FILES_IN_SERIES, FRAMES_IN_SERIES from SERIES;"
                            "select SERIES_IN_STUDY, FILES_IN_STUDY, MODALITIES_IN_STUDY from STUDY"),
              "2\n1\n" + kStudy + ".2|2|2\n1|2|CT\n");
    testsupport::TempFolder got;
    auto [get, getOutcome] = Get(got.Path(), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + kStudy});
    EXPECT_EQ(get.exitCode, 0) << get.errors;
    EXPECT_EQ(ByInstance(got.Path()).size(), 2u) << getOutcome.log;
    // Nothing is left of the first copy on disk.
    size_t onDisk = 0;
    for (const auto& entry : fs::recursive_directory_iterator(storage.Images()))
        onDisk += entry.is_regular_file() && entry.path().filename().string().rfind(kStudy, 0) == 0 ? 1 : 0;
    EXPECT_EQ(onDisk, 2u);
}

// Empty Patient Name and ID are stored and answered empty; two such patients of different
// studies stay two patients, and no query finds an invented ID.
TEST_F(ArchiveRound, EmptyIdentityStaysEmpty)
{
    const testsupport::TempFolder& folder = storage.Folder();
    Object a = Obj("a", "1.2.840.10008.5.1.4.1.1.2", "CT", kStudy + ".1.1", kStudy + ".1");
    a.body = Pixels16(2, 2);
    a.patientName = "";
    a.patientID = "";
    Object b = a;
    b.name = "b";
    b.study = kStudy + "9";
    b.series = kStudy + "9.1";
    b.sop = kStudy + "9.1.1";
    auto [store, outcome] = Store({Make(folder, a, "--write-xfer-little"), Make(folder, b, "--write-xfer-little")});
    ASSERT_EQ(store.exitCode, 0) << store.errors;
    ASSERT_EQ(outcome.result, "Succeeded") << outcome.log;
    EXPECT_EQ(storage.Query("select PATIENT_NAME || '|' || PATIENT_ID from PATIENT; select count(distinct "
                            "PATIENT_PRKEY) from STUDY"),
              "|\n|\n2\n");
    const struct
    {
        std::vector<std::string> keys;
        size_t answers;
    } cases[] = {
        {{"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + a.study, "PatientName", "PatientID"}, 1},
        {{"QueryRetrieveLevel=STUDY", "PatientID=SN000001"}, 0},
        {{"QueryRetrieveLevel=STUDY", "PatientName=Anonymous"}, 0},
    };
    for (const auto& c : cases)
    {
        testsupport::TempFolder answers;
        auto [find, findOutcome] =
            Ask({LUMORA_TOOL_FINDSCU, "-S", "-aet", "ASKER", "-aec", "VISTREL", "-X", "-od", answers.Path()}, c.keys);
        EXPECT_EQ(find.exitCode, 0) << find.errors;
        size_t found = 0;
        for (const auto& entry : fs::directory_iterator(answers.Path()))
        {
            ++found;
            const std::string text = DataSetText(entry.path().string());
            EXPECT_NE(text.find("(0010,0010) PN (no value available)"), std::string::npos) << text;
            EXPECT_NE(text.find("(0010,0020) LO (no value available)"), std::string::npos) << text;
        }
        EXPECT_EQ(found, c.answers) << c.keys[1];
    }
}

// Legal values are stored: a Patient Name of three component groups, 445 bytes in UTF-8. A
// CR image with a pixel module and no Pixel Data is stored as it came and comes back so.
TEST_F(ArchiveRound, LegalValuesAndAnImageWithoutPixelsAreStoredAsSent)
{
    const testsupport::TempFolder& folder = storage.Folder();
    std::string group;
    for (int i = 0; i < 64; ++i)
        group += i % 2 == 0 ? "\xC3\x9C" : "A"; // Ü and A, 64 characters
    group = group.substr(0, 96) + "^" + group.substr(0, 50);
    std::string name = group + "=" + group + "=" + group;
    Object longName = Obj("long", "1.2.840.10008.5.1.4.1.1.2", "CT", kStudy + ".1.1", kStudy + ".1");
    longName.body = Pixels16(2, 2);
    longName.patientName = name;
    ASSERT_GE(name.size(), 440u);
    Object again = longName;
    again.name = "again";
    again.patientID = "R2";
    again.study = kStudy + "8";
    again.series = kStudy + "8.1";
    again.sop = kStudy + "8.1.1";
    Object cr = Obj("cr", "1.2.840.10008.5.1.4.1.1.1", "CR", kStudy + "7.1.1", kStudy + "7.1");
    cr.study = kStudy + "7";
    cr.patientName = name; // the first patient's
    cr.body = "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n(0028,0011) US 2\n"
              "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n";
    const std::string crFile = Make(folder, cr, "--write-xfer-little");
    auto [store, outcome] =
        Store({Make(folder, longName, "--write-xfer-little"), Make(folder, again, "--write-xfer-little"), crFile});
    EXPECT_EQ(store.exitCode, 0) << store.output << store.errors;
    EXPECT_EQ(outcome.result, "Succeeded") << outcome.log;
    EXPECT_EQ(outcome.storedFiles, 3u) << outcome.log;
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"+xb"}})
    {
        testsupport::TempFolder got;
        std::vector<std::string> getOptions = {"-P"};
        getOptions.insert(getOptions.end(), options.begin(), options.end());
        Get(got.Path(), {"QueryRetrieveLevel=PATIENT", "PatientID=" + cr.patientID}, getOptions);
        const auto received = ByInstance(got.Path());
        ASSERT_TRUE(received.count(cr.sop)) << (options.empty() ? "as stored" : options[0]);
        EXPECT_EQ(DataSetText(received.at(cr.sop)), DataSetText(crFile));
    }
    // Two patients of one long name: two folders, each within what a file system names.
    const std::string folders = storage.Query("select PATIENT_PATH from PATIENT order by PATIENT_PRKEY");
    std::istringstream lines(folders);
    std::vector<std::string> paths;
    for (std::string line; std::getline(lines, line);)
        paths.push_back(line);
    ASSERT_EQ(paths.size(), 2u) << folders;
    EXPECT_NE(paths[0], paths[1]);
    for (const std::string& path : paths)
    {
        EXPECT_TRUE(fs::is_directory(path)) << path;
        EXPECT_LE(fs::path(path).filename().string().size(), 255u);
    }
    testsupport::TempFolder answers;
    Ask({LUMORA_TOOL_FINDSCU, "-S", "-aet", "ASKER", "-aec", "VISTREL", "-X", "-od", answers.Path()},
        {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=" + longName.study, "PatientName"});
    size_t found = 0;
    for (const auto& entry : fs::directory_iterator(answers.Path()))
    {
        ++found;
        EXPECT_NE(DataSetText(entry.path().string()).find(name), std::string::npos);
    }
    EXPECT_EQ(found, 1u);
}

// A retrieve that does not name the unique key of its level (and the Study Instance UID
// above it) is refused with A900H, never widened to everything stored.
TEST_F(ArchiveRound, RetrieveWithoutItsUniqueKeysIsRefused)
{
    Object ct = Obj("ct", "1.2.840.10008.5.1.4.1.1.2", "CT", kStudy + ".1.1", kStudy + ".1");
    ct.body = Pixels16(2, 2);
    auto [store, outcome] = Store({Make(storage.Folder(), ct, "--write-xfer-little")});
    ASSERT_EQ(store.exitCode, 0) << store.errors;
    const std::vector<std::vector<std::string>> refused = {
        {"QueryRetrieveLevel=STUDY"},
        {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=*"},
        {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=", "PatientID=R1"},
        {"QueryRetrieveLevel=STUDY", "PatientName=ROUND^TRIP"},
        {"QueryRetrieveLevel=PATIENT", "PatientName=ROUND^TRIP"},
        {"QueryRetrieveLevel=SERIES", "SeriesInstanceUID=" + ct.series},
        {"QueryRetrieveLevel=SERIES", "StudyInstanceUID=" + kStudy},
        {"QueryRetrieveLevel=IMAGE", "StudyInstanceUID=" + kStudy, "SeriesInstanceUID=" + ct.series},
        {"QueryRetrieveLevel=IMAGE", "SOPInstanceUID=" + ct.sop},
    };
    for (const auto& keys : refused)
    {
        const std::string label = keys.back();
        testsupport::TempFolder got;
        auto [get, getOutcome] = Get(got.Path(), keys);
        EXPECT_NE((get.output + get.errors).find("DataSetDoesNotMatchSOPClass"), std::string::npos)
            << label << get.output << get.errors;
        EXPECT_EQ(getOutcome.totalFiles, 0u) << label;
        EXPECT_TRUE(ByInstance(got.Path()).empty()) << label;
        testsupport::TempFolder moved;
        auto [move, moveOutcome] = Move(moved.Path(), keys);
        EXPECT_NE((move.output + move.errors).find("DataSetDoesNotMatchSOPClass"), std::string::npos)
            << label << move.output << move.errors;
        EXPECT_TRUE(ByInstance(moved.Path()).empty()) << label;
    }
    // Named, the same object comes.
    testsupport::TempFolder got;
    Get(got.Path(), {"QueryRetrieveLevel=PATIENT", "PatientID=R1"}, {"-P"});
    EXPECT_EQ(ByInstance(got.Path()).size(), 1u);
}

} // namespace
