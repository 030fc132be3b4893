/*
 * Builds patient, study, series and file trees from folders, from files already read and from
 * DICOMDIRs, writes them back as DICOMDIRs and checks both directions. Fixtures are dump texts
 * that dump2dcm turns into small files in a temporary directory; the tree is built from that
 * directory and the DICOMDIR is written into it. DCMTK's tools and dciodvfy then read the result,
 * so that writer and reader are not judged by each other alone. Further tests feed the reader
 * broken offsets, make sealing with a password fail, and check which trees the CApplication
 * registry keeps.
 */
#include "file/CApplication.h"
#include "file/CDicomDir.h"
#include "file/CFileNames.h"

#include "CDicomFileTestUtil.h"
#include "core/FileEncryption.h"
#include "dicom/CDicomTag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace dicomfile_test;

namespace
{

bool Has(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

// The file dump2dcm makes of the dump text at path (the text file beside it goes again).
std::string Dumped(const TempDir& dir, const std::string& name, const std::string& dump, const std::string& path)
{
    std::string text = dir.File(name + ".txt");
    // The stream is a temporary that ends with this statement, so the text is flushed and closed
    // before dump2dcm opens it.
    std::ofstream(text) << dump;
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", text, path}), 0) << dump;
    std::filesystem::remove(text);
    return path;
}

// A small image of the given patient, study, series and instance.
std::string MakeImage(const TempDir& dir, const std::string& name, const std::string& patient, const std::string& study,
                      const std::string& series, int seriesNumber, int instance, const std::string& modality = "OT",
                      int frames = 1)
{
    // The instance UID is made from the series number and the instance alone: 10 and 3 give
    // 1.2.3.9.10.3, and two calls that agree in both numbers get the same UID. The Patient ID is
    // the same for all images made here, so patients such as P1 and P2 differ in name, not in ID.
    std::string dump = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                       "(0008,0018) UI [1.2.3.9." +
                       std::to_string(seriesNumber) + "." + std::to_string(instance) + "]\n(0008,0060) CS [" +
                       modality + "]\n(0010,0010) PN [" + patient + "]\n(0010,0020) LO [ID]\n(0020,000d) UI [" + study +
                       "]\n(0020,000e) UI [" + series + "]\n(0020,0011) IS [" + std::to_string(seriesNumber) +
                       "]\n(0020,0013) IS [" + std::to_string(instance) + "]\n" +
                       GreyLines(2, 2, 8, 8, 0, "MONOCHROME2", frames) + "(7fe0,0010) OB 01\\02\\03\\04\n";
    return Dumped(dir, name, dump, dir.File(name + ".dcm"));
}

} // namespace

// One folder holds two patients; the first has one study with two series. The tree is checked for
// its order and its names, then for its selection, then as a copy, and last as built from the
// subfolder.
TEST(CDicomDir, FolderBuildSplitsPatientsStudiesSeriesAndOrdersImages)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("a"));
    // The three images of series 10 are written as 3, 1, 2, so the order expected below cannot
    // come from the order of creation.
    MakeImage(dir, "a/i3", "P1", "1.5", "1.5.1", 10, 3);
    MakeImage(dir, "a/i1", "P1", "1.5", "1.5.1", 10, 1);
    MakeImage(dir, "a/i2", "P1", "1.5", "1.5.1", 10, 2);
    MakeImage(dir, "a/s2", "P1", "1.5", "1.5.2", 2, 1);
    MakeImage(dir, "a/q", "P2", "1.6", "1.6.1", 1, 1);
    CDicomDir tree;
    tree.CreateFromPath(dir.Path().c_str(), true, "", false);
    ASSERT_EQ(tree.GetPatientCount(), 2u);
    // a/q.dcm sorts first (shorter name), so its patient comes first.
    EXPECT_EQ(tree.GetPatient(0)->GetPatientName(), "P2");
    CDicomDirStudy* lpStudy = tree.GetPatient(1)->GetStudy(0);
    ASSERT_NE(lpStudy, nullptr);
    ASSERT_EQ(lpStudy->GetSeriesCount(), 2u);
    // Series 2 comes before series 10, which shows that series numbers are compared as numbers: as
    // text, "10" would sort before "2".
    EXPECT_EQ(lpStudy->GetSeries(0)->GetSeriesNumber(), "2");
    CDicomDirSeries* lpSeries = lpStudy->GetSeries(1);
    ASSERT_EQ(lpSeries->GetFileCount(), 3u);
    for (unsigned long n = 0; n < 3; n++)
        EXPECT_EQ(lpSeries->GetFileName(n), CStringA(("a/i" + std::to_string(n + 1) + ".dcm").c_str()));
    // The file name is relative to the folder the tree was built from (a/i1.dcm); the path name is
    // that folder, a slash and the file name.
    EXPECT_EQ(lpSeries->GetPathName(0), CStringA((dir.Path() + "/a/i1.dcm").c_str()));
    EXPECT_TRUE(tree.SetCurrentSeries(1, 0, 1));
    EXPECT_EQ(tree.GetCurrentSeries(), lpSeries);
    // Series index 5 does not exist in a study of two. The call is refused and the earlier
    // selection, series 1, stays active.
    EXPECT_FALSE(tree.SetCurrentSeries(1, 0, 5));
    EXPECT_EQ(tree.GetActiveSeries(), 1u);

    // The copy takes over the series and their files but not the selection: series 1 is active in
    // the source, and the copy reports 0. Its SOP Instance UIDs are empty.
    CDicomDir copy(tree);
    EXPECT_EQ(copy.GetSeries(1, 0, 1)->GetFileCount(), 3u);
    EXPECT_TRUE(copy.GetSeries(1, 0, 1)->GetSOPInstanceUID(0).IsEmpty());
    EXPECT_EQ(copy.GetActiveSeries(), 0u);

    // With the last argument true, the tree built from folder "a" takes the parent as its path,
    // and the names keep the "a/" in front. Path and name together still lead to the same file.
    CDicomDir upper;
    upper.CreateFromPath(dir.File("a").c_str(), false, "", true);
    EXPECT_EQ(upper.GetPath(), CStringA((dir.Path() + "/").c_str()));
    EXPECT_EQ(upper.GetSeries(1, 0, 1)->GetFileName(0), "a/i1.dcm");
}

// Five files with two series UIDs become four series. With the switch on, the two US files get a
// series each although they share a UID; of the three CT files the two-frame one is set apart, and
// the single-frame ones stay together although it lies between them by instance number.
TEST(CDicomDir, SplittingSwitchesAndMultiFrameRules)
{
    TempDir dir;
    std::vector<CDicomFile*> files;
    auto read = [&](const std::string& path)
    {
        // CreateFromFiles gets bare pointers. The test keeps the ownership and deletes the files
        // at its end, after the last look at the tree.
        auto* lpFile = new CDicomFile();
        EXPECT_TRUE(lpFile->ReadHeader(path.c_str(), true));
        files.push_back(lpFile);
    };
    read(MakeImage(dir, "u1", "P", "1.7", "1.7.1", 1, 1, "US"));
    read(MakeImage(dir, "u2", "P", "1.7", "1.7.1", 1, 2, "US"));
    read(MakeImage(dir, "c1", "P", "1.7", "1.7.2", 2, 1, "CT"));
    read(MakeImage(dir, "c2", "P", "1.7", "1.7.2", 2, 2, "CT", 2));
    read(MakeImage(dir, "c3", "P", "1.7", "1.7.2", 2, 3, "CT"));
    // The switch is a static member, shared by all trees in the process. It is set for this one
    // build and put back right after it, before any check, so that the other tests see the
    // default.
    CDicomDir::m_bOneSeriesPerUSFile = true;
    CDicomDir tree;
    tree.CreateFromFiles(files);
    CDicomDir::m_bOneSeriesPerUSFile = false;
    CDicomDirStudy* lpStudy = tree.GetPatient(0)->GetStudy(0);
    EXPECT_EQ(lpStudy->GetSeriesCount(), 4u);
    // The expectation above lets the test go on when it fails, so this guard keeps the indexes
    // below within the study. An ASSERT would return at once and leave the files undeleted.
    if (lpStudy->GetSeriesCount() == 4u)
    {
        EXPECT_EQ(lpStudy->GetSeries(0)->GetFileCount(), 1u);
        EXPECT_EQ(lpStudy->GetSeries(1)->GetFileCount(), 1u);
        EXPECT_EQ(lpStudy->GetSeries(2)->GetFileCount(), 2u); // c1 and c3
        EXPECT_EQ(lpStudy->GetSeries(3)->GetFileCount(), 1u); // the two-frame file
    }
    for (CDicomFile* lpFile : files)
        delete lpFile;
}

// A round trip: folder to tree, tree to DICOMDIR, DICOMDIR to a second tree. In between dcmdump
// lists the DICOMDIR, so a mistake that writer and reader share would still show.
TEST(CDicomDir, WrittenDicomdirIsReadByDcmdumpAndReadsBackToTheSameTree)
{
    TempDir dir;
    MakeImage(dir, "i1", "P1", "1.5", "1.5.1", 1, 1);
    MakeImage(dir, "i2", "P1", "1.5", "1.5.1", 1, 2);
    MakeImage(dir, "sr", "P2", "1.6", "1.6.1", 1, 1, "SR");
    CDicomDir tree;
    tree.CreateFromPath(dir.Path().c_str(), false, "", false);
    {
        // The old file is put in place after the tree was built, so it has no part in the tree.
        // The inner block closes the stream before the mode is changed and the file is replaced.
        std::ofstream old(dir.File("DICOMDIR"));
        old << "old";
    }
    // An existing DICOMDIR that is read-only, as one copied from a CD often is, must not stop the
    // new one from taking its place.
    chmod(dir.File("DICOMDIR").c_str(), 0444);
    ASSERT_TRUE(CDicomDir::CreateDICOMDIRFile(&tree, true));
    std::string dump = DumpText(dir, dir.File("DICOMDIR"));
    EXPECT_NE(dump.find("MediaStorageDirectoryStorage"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[SR DOCUMENT]"), std::string::npos);
    EXPECT_NE(dump.find("[i1.dcm]"), std::string::npos);
    EXPECT_EQ(dump.find("error"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos);

    CDicomDir back;
    ASSERT_TRUE(back.CreateFromDICOMDIR(dir.Path().c_str(), "DICOMDIR"));
    // SR DOCUMENT records are not read: the second patient keeps a study without series.
    ASSERT_EQ(back.GetPatientCount(), 2u);
    // The patient and study records of P2 are read although the one document below them is not, so
    // the study is there and its series count is 0.
    EXPECT_EQ(back.GetPatient(1)->GetStudy(0)->GetSeriesCount(), 0u);
    CDicomDirSeries* lpSeries = back.GetSeries(0, 0, 0);
    ASSERT_NE(lpSeries, nullptr);
    ASSERT_EQ(lpSeries->GetFileCount(), 2u);
    EXPECT_EQ(lpSeries->GetFileName(0), "i1.dcm");
    EXPECT_EQ(lpSeries->GetFileName(1), "i2.dcm");
    EXPECT_EQ(lpSeries->GetEncrypted(), 0);
    EXPECT_EQ(back.GetPatient(0)->GetPatientName(), "P1");
}

// The same folder is read twice, once through a DICOMDIR that dcmmkdir wrote and once by scanning
// the files. Both trees must have the same counts and the same path names in the same order.
TEST(CDicomDir, DcmmkdirFileSetReadsIntoTheSameTree)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("IMG"));
    MakeImage(dir, "IMG/A1", "P1", "1.5", "1.5.1", 1, 1);
    MakeImage(dir, "IMG/A2", "P1", "1.5", "1.5.1", 1, 2);
    MakeImage(dir, "IMG/B1", "P1", "1.5", "1.5.2", 2, 1);
    for (const char* name : {"A1", "A2", "B1"})
        std::filesystem::rename(dir.File(std::string("IMG/") + name + ".dcm"), dir.File(std::string("IMG/") + name));
    // Explicit and undefined item lengths: the record offsets must check out either way.
    for (const char* szLengths : {"+e", "-e"})
    {
        // On the first pass there is nothing to remove, and remove then returns false without an
        // error. On the second it clears the DICOMDIR of the other length mode.
        std::filesystem::remove(dir.File("DICOMDIR"));
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCMMKDIR, "-q", "-Pgp", "+I", szLengths, "+id", dir.Path(), "+D",
                           dir.File("DICOMDIR"), "+r", "IMG"}),
                  0);
        CDicomDir tree;
        ASSERT_TRUE(tree.CreateFromDICOMDIR(dir.Path().c_str(), "DICOMDIR")) << szLengths;
        CDicomDir files;
        // The folder scanned here also holds the DICOMDIR just made. The equal counts below show
        // that it adds no patient and no file to the tree.
        files.CreateFromPath(dir.Path().c_str(), true, "", false);
        ASSERT_EQ(tree.GetPatientCount(), files.GetPatientCount());
        CDicomDirStudy* lpRead = tree.GetPatient(0)->GetStudy(0);
        CDicomDirStudy* lpBuilt = files.GetPatient(0)->GetStudy(0);
        // The counts are asserted before each loop, since the indexes of one tree are used on the
        // other.
        ASSERT_EQ(lpRead->GetSeriesCount(), lpBuilt->GetSeriesCount());
        for (unsigned long r = 0; r < lpRead->GetSeriesCount(); r++)
        {
            ASSERT_EQ(lpRead->GetSeries(r)->GetFileCount(), lpBuilt->GetSeries(r)->GetFileCount());
            for (unsigned long n = 0; n < lpRead->GetSeries(r)->GetFileCount(); n++)
                EXPECT_EQ(lpRead->GetSeries(r)->GetPathName(n), lpBuilt->GetSeries(r)->GetPathName(n));
        }
    }
}

namespace
{

// A small SR document in the given series, complete enough for dcmmkdir.
std::string MakeReport(const TempDir& dir, const std::string& name, const std::string& series, int instance)
{
    // The UID follows the pattern of MakeImage with series number 1. A report that shares a series
    // with such images therefore needs an instance number they do not use, as with 1, 2 and 3 in
    // the chain test.
    std::string dump = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =ComprehensiveSRStorage\n"
                       "(0008,0018) UI [1.2.3.9.1." +
                       std::to_string(instance) +
                       "]\n(0008,0023) DA [20240101]\n(0008,0033) TM [101010]\n(0008,0060) CS [SR]\n"
                       "(0010,0010) PN [P1]\n(0010,0020) LO [ID]\n(0020,000d) UI [1.5]\n(0020,000e) UI [" +
                       series + "]\n(0020,0011) IS [1]\n(0020,0013) IS [" + std::to_string(instance) +
                       "]\n(0040,a040) CS [CONTAINER]\n(0040,a043) SQ\n(fffe,e000) na\n(0008,0100) SH [11528-7]\n"
                       "(0008,0102) SH [LN]\n(0008,0104) LO [Radiology Report]\n(fffe,e00d) na\n(fffe,e0dd) na\n"
                       "(0040,a050) CS [SEPARATE]\n(0040,a491) CS [COMPLETE]\n(0040,a493) CS [UNVERIFIED]\n";
    // The path gets no .dcm ending, unlike that of MakeImage, so a name such as IMG/F2 can serve
    // as a File ID without a rename.
    return Dumped(dir, name, dump, dir.File(name));
}

// The error lines of dciodvfy for a DICOMDIR; a run that gives no report is an error too.
std::string VerifierErrors(const std::string& dicomdir)
{
    const testsupport::ToolResult verified = testsupport::RunTool({LUMORA_TOOL_DCIODVFY, dicomdir});
    const std::string report = verified.output + verified.errors;
    // The report names the kind of object it checked. Without this test a verifier that crashed or
    // could not open the file would give no error lines, and the empty result would pass for a
    // clean one.
    if (!Has(report, "BasicDirectory"))
        return "no report: " + report;
    std::string errors;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Error", 0) == 0)
            errors += line + "\n";
    return errors;
}

// The records dcdirdmp finds by following the record offsets, one type per line.
std::vector<std::string> LinkedRecordTypes(const std::string& dicomdir)
{
    // dcdirdmp writes its listing to standard error.
    const testsupport::ToolResult result = testsupport::RunTool({LUMORA_TOOL_DCDIRDMP, dicomdir});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<std::string> types;
    std::istringstream in(result.output + result.errors);
    std::string line;
    while (std::getline(in, line))
    {
        // Tabs in front of a line show its depth, so they are skipped first. Blank lines and the
        // lines that start with an arrow after the tabs are no records.
        const size_t start = line.find_first_not_of('\t');
        if (start == std::string::npos || line.compare(start, 3, " ->") == 0)
            continue;
        // None of the five names is the start of another, so a line adds at most one entry. A line
        // of two tabs and SERIES has start 2 and adds "SERIES".
        for (const char* type : {"PATIENT", "STUDY", "SERIES", "IMAGE", "SR DOCUMENT"})
            if (line.compare(start, strlen(type), type) == 0)
                types.emplace_back(type);
    }
    return types;
}

} // namespace

// Under one series the records IMAGE, SR DOCUMENT, IMAGE form one next-record chain, so that a
// reader that follows the offsets finds all three; a file set dcmmkdir makes so reads here too.
TEST(CDicomDir, NextRecordChainLinksEveryRecordOfOneSeries)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("IMG"));
    MakeImage(dir, "IMG/F1", "P1", "1.5", "1.5.1", 1, 1);
    MakeReport(dir, "IMG/F2", "1.5.1", 2);
    MakeImage(dir, "IMG/F3", "P1", "1.5", "1.5.1", 1, 3);
    for (const char* name : {"F1", "F3"})
        std::filesystem::rename(dir.File(std::string("IMG/") + name + ".dcm"), dir.File(std::string("IMG/") + name));
    // The report stands between the images by name and by instance number. A chain kept apart for
    // each record type would lose this order or end too early.
    const std::vector<std::string> expected = {"PATIENT", "STUDY", "SERIES", "IMAGE", "SR DOCUMENT", "IMAGE"};

    CDicomDir tree;
    tree.CreateFromPath(dir.Path().c_str(), true, "", false);
    ASSERT_EQ(tree.GetPatientCount(), 1u);
    ASSERT_TRUE(CDicomDir::CreateDICOMDIRFile(&tree, true));
    EXPECT_EQ(LinkedRecordTypes(dir.File("DICOMDIR")), expected);
    EXPECT_NE(DumpText(dir, dir.File("DICOMDIR")), "");
    EXPECT_EQ(VerifierErrors(dir.File("DICOMDIR")), "");

    // The second half turns the roles round: dcmmkdir writes and our reader reads. The listing is
    // asserted first, so the reader surely meets a chain with a report in the middle.
    std::filesystem::remove(dir.File("DICOMDIR"));
    ASSERT_EQ(
        RunTool({LUMORA_TOOL_DCMMKDIR, "-q", "-Pgp", "+I", "+id", dir.Path(), "+D", dir.File("DICOMDIR"), "+r", "IMG"}),
        0);
    ASSERT_EQ(LinkedRecordTypes(dir.File("DICOMDIR")), expected);
    CDicomDir read;
    ASSERT_TRUE(read.CreateFromDICOMDIR(dir.Path().c_str(), "DICOMDIR"));
    CDicomDirSeries* lpSeries = read.GetSeries(0, 0, 0);
    ASSERT_NE(lpSeries, nullptr);
    // The reader must step over the SR DOCUMENT record and follow its offset to the next one. If
    // it stopped there, F1 would be the only file.
    ASSERT_EQ(lpSeries->GetFileCount(), 2u);
    EXPECT_EQ(lpSeries->GetPathName(0), CStringA(dir.File("IMG/F1").c_str()));
    EXPECT_EQ(lpSeries->GetPathName(1), CStringA(dir.File("IMG/F3").c_str()));
}

// Images that lack Study Date, Study Time, Study ID, Series Number and Instance Number: the
// records carry derived values, so that dciodvfy finds every Type 1 key. Indexed in place, a file
// whose name is no valid File ID is left out and named instead of being referenced.
TEST(CDicomDir, RecordsCarryEveryType1KeyAndOnlyValidFileIDs)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("IMG"));
    std::filesystem::create_directories(dir.File("my folder"));
    auto bare = [&](const std::string& name, int instance)
    {
        const std::string dump = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                 "(0008,0018) UI [1.2.3.9.7." +
                                 std::to_string(instance) +
                                 "]\n(0008,0060) CS [OT]\n(0008,0064) CS [WSD]\n(0010,0010) PN [P1]\n"
                                 "(0010,0020) LO [ID]\n(0020,000d) UI [1.5]\n(0020,000e) UI [1.5.1]\n" +
                                 GreyLines(2, 2, 8, 8, 0) + "(7fe0,0010) OB 01\\02\\03\\04\n";
        // The dump text gets a plain name of its own in the top folder, so the name of the DICOM
        // file can hold a space and a subfolder.
        return Dumped(dir, "dump" + std::to_string(instance), dump, dir.File(name));
    };
    bare("IMG/A1", 1);
    bare("IMG/A2", 2);
    bare("my folder/a_very_long_name.dcm", 3);
    EXPECT_TRUE(CDicomDir::IsValidFileID("IMG/A1"));
    // Each name breaks a rule: a space, lower case and a dot; lower case alone; nine characters
    // where eight are allowed; nine components where eight are allowed; an empty component; and an
    // empty name.
    for (const char* bad : {"my folder/a_very_long_name.dcm", "img/a1", "ABCDEFGHI", "A/B/C/D/E/F/G/H/I", "A//B", ""})
        EXPECT_FALSE(CDicomDir::IsValidFileID(bad)) << bad;

    CDicomDir tree;
    tree.CreateFromPath(dir.Path().c_str(), true, "", false);
    std::vector<CStringA> unreferenced;
    // A name that cannot be referenced is no failure: the call still returns true, and the caller
    // learns of the missing file from the list alone.
    ASSERT_TRUE(CDicomDir::CreateDICOMDIRFile(&tree, true, &unreferenced));
    ASSERT_EQ(unreferenced.size(), 1u);
    EXPECT_EQ(unreferenced[0], "my folder/a_very_long_name.dcm");

    const std::string dump = DumpText(dir, dir.File("DICOMDIR"));
    EXPECT_FALSE(Has(dump, "a_very_long_name")) << dump;
    // The two images without an Instance Number get 1 and 2, so they stay distinct within the
    // series. The File IDs are written with a backslash, DICOM's separator between the components.
    for (const char* key : {"(0020,0010) SH [1]", "(0020,0011) IS [1]", "(0020,0013) IS [1]", "(0020,0013) IS [2]",
                            "[IMG\\A1]", "[IMG\\A2]"})
        EXPECT_TRUE(Has(dump, key)) << key << "\n" << dump;
    EXPECT_EQ(VerifierErrors(dir.File("DICOMDIR")), "");
}

// Patients whose files hold no Patient ID, an empty one or a blank one: each record carries an ID
// of its own, the same in every file set written of that patient, so that dciodvfy finds the key.
TEST(CDicomDir, PatientRecordsWithoutSourceIdCarryStableInventedIds)
{
    const std::vector<std::pair<const char*, std::string>> shapes = {
        {"absent", ""}, {"empty", "(0010,0020) LO []\n"}, {"blank", "(0010,0020) LO [  ]\n"}};
    for (const auto& [label, idLine] : shapes)
    {
        SCOPED_TRACE(label);
        std::vector<std::string> firstIds;
        for (int set = 0; set < 2; set++)
        {
            // Each set is written from scratch in a directory of its own. IDs that were random or
            // came from the time would differ between the two sets.
            TempDir dir;
            std::filesystem::create_directories(dir.File("IMG"));
            // The third patient has no name either. What sets it apart from the others is its
            // study, series and instance UIDs, and it must still get a record and an ID of its
            // own.
            const std::vector<std::string> names = {"ONE^PATIENT", "TWO^PATIENT", ""};
            for (size_t i = 0; i < names.size(); i++)
            {
                const std::string n = std::to_string(i + 1);
                const std::string dump =
                    "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                    "(0008,0018) UI [1.2.3.8." +
                    n +
                    "]\n(0008,0020) DA [20240101]\n(0008,0030) TM [101010]\n(0008,0060) CS [OT]\n"
                    "(0010,0010) PN [" +
                    names[i] + "]\n" + idLine + "(0020,000d) UI [1.8." + n + "]\n(0020,000e) UI [1.8." + n +
                    ".1]\n(0020,0010) SH [1]\n(0020,0011) IS [1]\n(0020,0013) IS [1]\n" + GreyLines(2, 2, 8, 8, 0) +
                    "(7fe0,0010) OB 01\\02\\03\\04\n";
                Dumped(dir, "d" + n, dump, dir.File("IMG/F" + n));
            }
            CDicomDir tree;
            tree.CreateFromPath(dir.Path().c_str(), true, "", false);
            ASSERT_TRUE(CDicomDir::CreateDICOMDIRFile(&tree, true));
            const std::string dicomdir = dir.File("DICOMDIR");
            EXPECT_EQ(VerifierErrors(dicomdir), "");
            const std::vector<std::string> types = LinkedRecordTypes(dicomdir);
            EXPECT_EQ(std::count(types.begin(), types.end(), "PATIENT"), 3);

            // The IDs dcmdump reads from the records, in record order.
            std::vector<std::string> ids;
            std::istringstream lines(DumpText(dir, dicomdir));
            for (std::string line; std::getline(lines, line);)
            {
                const size_t at = line.find("(0010,0020) LO [");
                if (at == std::string::npos)
                    continue;
                // 16 is the length of the text searched for, up to and including the bracket, so
                // start is the first character of the value.
                const size_t start = at + 16;
                const std::string id = line.substr(start, line.find(']', start) - start);
                EXPECT_NE(id.find_first_not_of(' '), std::string::npos) << line;
                ids.push_back(id);
            }
            ASSERT_EQ(ids.size(), 3u);
            EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
            // The first set's IDs are kept and the second set's compared with them in record
            // order, so both the IDs and the order of the patients must be the same.
            if (set == 0)
                firstIds = ids;
            else
                EXPECT_EQ(ids, firstIds);
        }
    }
}

// The names our copies take are valid File ID components while the number fits in 8
// characters, and none when it does not.
TEST(CDicomDir, NumberedFileIDComponentsFitTheRule)
{
    // The number is padded with zeros to fill eight characters: SER leaves five digits, so 42
    // gives SER00042, and IM leaves six, so 999999 is the last that fits. An empty name means
    // refusal: for 0, for a number with too many digits, and for a prefix that takes all eight
    // characters.
    const struct
    {
        const char* prefix;
        unsigned long n;
        const char* name;
    } cases[] = {{"IM", 1, "IM000001"},      {"IM", 999999, "IM999999"}, {"IM", 1000000, ""}, {"SER", 42, "SER00042"},
                 {"PAT", 99999, "PAT99999"}, {"PAT", 100000, ""},        {"IM", 0, ""},       {"ABCDEFGH", 1, ""}};
    for (const auto& c : cases)
    {
        const std::string name = CDicomDir::NumberedFileIDComponent(c.prefix, c.n);
        EXPECT_EQ(name, c.name) << c.prefix << c.n;
        if (!name.empty())
        {
            EXPECT_TRUE(CDicomDir::IsValidFileID(CStringA(name.c_str()))) << name;
        }
    }
}

// Two kinds of bad input are treated differently: a wrong record offset refuses the whole
// DICOMDIR, while a File ID that leads out of the file set costs only that one image.
TEST(CDicomDir, MalformedRecordOffsetsAndEscapingFileIdsAreRefused)
{
    TempDir dir;
    MakeImage(dir, "i1", "P1", "1.5", "1.5.1", 1, 1);
    MakeImage(dir, "i2", "P1", "1.5", "1.5.1", 1, 2);
    CDicomDir tree;
    tree.CreateFromPath(dir.Path().c_str(), false, "", false);
    ASSERT_TRUE(CDicomDir::CreateDICOMDIRFile(&tree, true));
    CDicomFile good;
    ASSERT_TRUE(good.ReadDICOMDIR(dir.File("DICOMDIR").c_str(), CStringA()));
    auto setUL = [](CDicomTag* lpTag, uint32_t n)
    {
        // A UL value is four bytes, lowest first: 0x7FFFFFF0 is stored as F0 FF FF 7F.
        unsigned char b[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                              static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
        lpTag->ModifyData(4, b);
    };
    CDicomTag* lpRecords = good.GetTag(0x0004, 0x1220);
    ASSERT_NE(lpRecords, nullptr);
    // The records are patient, study, series and two images, in this order. Index 3 below is
    // therefore the first image and index 4 the second.
    ASSERT_EQ(lpRecords->GetSQTagCount(), 5u);
    CDicomTag* lpFirstNext = lpRecords->GetSQTag(3)->GetSQTag(0x0004, 0x1400);
    uint32_t nFirst = 0;
    // The root's offset of its first record is the patient's. Used as the next record of an image,
    // it leads the reader back up to where it began, and following it without a check would never
    // end.
    memcpy(&nFirst, good.GetTag(0x0004, 0x1200)->GetData(), 4);
    struct Case
    {
        const char* what;
        uint32_t offset;
    } cases[] = {{"loop back to the patient", nFirst}, {"past the end", 0x7FFFFFF0u}, {"inside an item", nFirst + 2}};
    for (const Case& c : cases)
    {
        // Each case starts from a new read of the intact file, so that one wrong offset alone is
        // the reason for the refusal. The tree must then be empty, not filled up to the bad
        // record.
        CDicomFile bad;
        ASSERT_TRUE(bad.ReadDICOMDIR(dir.File("DICOMDIR").c_str(), CStringA()));
        setUL(bad.GetTag(0x0004, 0x1220)->GetSQTag(3)->GetSQTag(0x0004, 0x1400), c.offset);
        CDicomDir read;
        EXPECT_FALSE(read.CreateFromDICOMDIR(dir.Path().c_str(), &bad)) << c.what;
        EXPECT_EQ(read.GetPatientCount(), 0u);
    }
    EXPECT_NE(lpFirstNext, nullptr);
    // The counter-check: the same records with their offsets untouched are accepted and give both
    // images.
    CDicomDir ok;
    EXPECT_TRUE(ok.CreateFromDICOMDIR(dir.Path().c_str(), &good));
    EXPECT_EQ(ok.GetSeries(0, 0, 0)->GetFileCount(), 2u);

    // A Referenced File ID that leaves the file set is left out.
    CDicomTag* lpFileID = lpRecords->GetSQTag(4)->GetSQTag(0x0004, 0x1500);
    // The C string holds eight characters, with each double backslash being one, so the length is
    // even as DICOM asks and needs no padding. Its components are "..", "etc" and "p", and the
    // first leads above the folder.
    lpFileID->ModifyData(8, reinterpret_cast<const unsigned char*>("..\\etc\\p"));
    CDicomDir escaped;
    EXPECT_TRUE(escaped.CreateFromDICOMDIR(dir.Path().c_str(), &good));
    EXPECT_EQ(escaped.GetSeries(0, 0, 0)->GetFileCount(), 1u);
}

// Covers encryption on both sides: a plain DICOMDIR whose image is encrypted, and a DICOMDIR that
// is itself sealed because its tree has a password.
TEST(CDicomDir, SealedDicomdirAndEncryptedSeries)
{
    TempDir dir;
    std::string i1 = MakeImage(dir, "i1", "P1", "1.5", "1.5.1", 1, 1);
    CDicomDir tree;
    tree.CreateFromPath(dir.Path().c_str(), false, "", false);
    ASSERT_TRUE(CDicomDir::CreateDICOMDIRFile(&tree, true));
    // The reader only looks at the container magic of the first file of each series.
    WriteBytes(i1, {'M', 'D', 'C', 'M', 'E', 'N', 'C', 0, 1, 2});
    CDicomDir back;
    ASSERT_TRUE(back.CreateFromDICOMDIR(dir.Path().c_str(), "DICOMDIR"));
    EXPECT_TRUE(back.HasEncryptedSeries());
    EXPECT_EQ(back.GetSeries(0, 0, 0)->GetEncrypted(), 1);

    // The first image was overwritten with container bytes above, so a second one gives the new
    // tree a readable file to index.
    MakeImage(dir, "i2", "P1", "1.5", "1.5.1", 1, 2);
    tree.CreateFromPath(dir.Path().c_str(), false, "", false);
    tree.SetPassword("pw");
    ASSERT_TRUE(CDicomDir::CreateDICOMDIRFile(&tree, true));
    EXPECT_TRUE(CDicomFile::IsEncryptedFile(dir.File("DICOMDIR").c_str()));
}

// A seal that cannot be written (here the file size limit stops the sealed copy, which is
// larger than the plain one) is a failure: no DICOMDIR with the names in the clear is left,
// and an older sealed one stays as it was.
TEST(CDicomDir, FailedSealLeavesNoPlainDicomdir)
{
    TempDir dir;
    MakeImage(dir, "i1", "P1", "1.5", "1.5.1", 1, 1);
    CDicomDir tree;
    tree.CreateFromPath(dir.Path().c_str(), false, "", false);
    ASSERT_TRUE(CDicomDir::CreateDICOMDIRFile(&tree, true));
    // The size of the plain DICOMDIR sets the limit used below. The file itself is removed again
    // at the start of each round.
    const auto nPlain = std::filesystem::file_size(dir.File("DICOMDIR"));
    for (const bool bOlder : {false, true})
    {
        std::filesystem::remove(dir.File("DICOMDIR"));
        std::vector<unsigned char> older;
        if (bOlder)
        {
            tree.SetPassword("pw");
            ASSERT_TRUE(CDicomDir::CreateDICOMDIRFile(&tree, true));
            older = ReadBytes(dir.File("DICOMDIR"));
        }
        tree.SetPassword("pw");
        struct rlimit saved = {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit limited = saved;
        // Half the overhead above the plain size lets the plain copy be written in full but not
        // the sealed one, so the failure falls in the sealing step. Only the soft limit is
        // lowered, which a process may raise again up to the hard one without privileges.
        limited.rlim_cur = nPlain + g_nEncryptedFileOverhead / 2;
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the code can report.
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool bSealed = CDicomDir::CreateDICOMDIRFile(&tree, true);
        // The limit holds for the whole process, so it and the signal handler are put back before
        // the checks, which may write output of their own.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(bSealed) << bOlder;
        if (bOlder)
            EXPECT_EQ(ReadBytes(dir.File("DICOMDIR")), older);
        else
            EXPECT_FALSE(std::filesystem::exists(dir.File("DICOMDIR")));
        // A temporary file left behind could hold the patient names in the clear just as a plain
        // DICOMDIR would.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

namespace
{

// Stands in for an open series. DeleteUnusedDicomDirs accepts it because it asks its element type
// for no more than GetDicomDir.
struct FakeSeries
{
    CDicomDir* lpDir;
    CDicomDir* GetDicomDir() const { return lpDir; }
};

} // namespace

// The registry owns the trees it creates, so the test deletes none of them. Each clean-up keeps
// the trees that a series in the list still points to.
TEST(CApplication, CleanUpDeletesTreesNoOpenSeriesUses)
{
    CApplication registry;
    std::vector<FakeSeries*> none;
    registry.DeleteUnusedDicomDirs(none);
    EXPECT_EQ(registry.GetDicomDirCount(), 0u);
    CDicomDir* lpA = registry.CreateDicomDir();
    CDicomDir* lpB = registry.CreateDicomDir();
    registry.CreateDicomDir();
    // Two series share the first tree, one uses the second, and the last has no tree, which the
    // clean-up must bear. The third tree, whose pointer was not kept, is used by none and goes
    // first, leaving two.
    FakeSeries s1{lpA}, s2{lpA}, s3{lpB}, s4{nullptr};
    std::vector<FakeSeries*> open = {&s1, &s2, &s3, &s4};
    registry.DeleteUnusedDicomDirs(open);
    EXPECT_EQ(registry.GetDicomDirCount(), 2u);
    // One of the two series on the first tree is enough to keep it; the second tree has lost its
    // only user and is deleted.
    open = {&s2};
    registry.DeleteUnusedDicomDirs(open);
    EXPECT_EQ(registry.GetDicomDirCount(), 1u);
    registry.DeleteUnusedDicomDirs(none);
    EXPECT_EQ(registry.GetDicomDirCount(), 0u);
}
