#include "database/NSSQLServer.h"
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/TestFiles.h"

#include "dicom/CDicomTag.h"
#include "dicom/tests/CDicomHeaderTestTools.h"
#include "file/CDicomFile.h"
#include "network/NetSettings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

using dbtest::Identity;
using dbtest::TestDatabase;
namespace fs = std::filesystem;

// Every character set conversion of this process (a call of iconv), counted.
static std::atomic<uint64_t> g_nConversions{0};
extern "C" size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft)
{
    using Real = size_t (*)(iconv_t, char**, size_t*, char**, size_t*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "iconv"));
    g_nConversions.fetch_add(1, std::memory_order_relaxed);
    return real(cd, in, inLeft, out, outLeft);
}

namespace
{
const char* const kImplicit = "1.2.840.10008.1.2";
const char* const kExplicit = "1.2.840.10008.1.2.1";
const char* const kBigEndian = "1.2.840.10008.1.2.2";

struct RecordingLog : NSDBStoreLog
{
    void InsertLog(CStringA strText) override { inserted += std::string(strText) + "\n"; }
    void AppendLogMessage(CStringA strText) override { appended += std::string(strText); }
    std::string inserted;
    std::string appended;
};

// The storage settings go back to their defaults after every test.
class Store : public ::testing::Test
{
protected:
    void TearDown() override
    {
        DNL_SetSingleFrameCompression(0);
        DNL_SetMultiFrameCompression(0);
        DNL_SetUSSingleFrameCompression(0);
        DNL_SetUSMultiFrameCompression(0);
        DNL_SetCompressedUSFileQuality(95);
    }

    // The data set as a peer sends it: no file meta group, in the given transfer syntax,
    // written by dump2dcm (and dcmcjpeg / dcmconv for JPEG Baseline).
    std::vector<uint8_t> DataSet(const std::string& dump, const std::string& syntax)
    {
        return testsupport::ReadBytes(DataSetFile(dump, syntax));
    }

    // The file that holds that data set.
    std::string DataSetFile(const std::string& dump, const std::string& syntax)
    {
        std::string name = "ds" + std::to_string(m_nCount++);
        std::string text = db.Folder().File(name + ".txt");
        std::string out = db.Folder().File(name + ".set");
        testsupport::WriteBytes(text, dump);
        if (syntax == "1.2.840.10008.1.2.4.50")
        {
            std::string part10 = db.Folder().File(name + ".dcm");
            std::string jpeg = db.Folder().File(name + ".jpg.dcm");
            EXPECT_EQ(testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "--write-xfer-little", text, part10}).exitCode, 0);
            EXPECT_EQ(
                testsupport::RunTool({LUMORA_TOOL_DCMCJPEG, "--encode-baseline", "--uid-never", part10, jpeg}).exitCode,
                0);
            auto run = testsupport::RunTool({LUMORA_TOOL_DCMCONV, "--write-dataset", jpeg, out});
            EXPECT_EQ(run.exitCode, 0) << run.errors;
        }
        else
        {
            const char* xfer = syntax == kImplicit    ? "--write-xfer-implicit"
                               : syntax == kBigEndian ? "--write-xfer-big"
                                                      : "--write-xfer-little";
            auto run = testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "--write-dataset", xfer, text, out});
            EXPECT_EQ(run.exitCode, 0) << run.errors;
        }
        return out;
    }

    // dcmdump's elements and whole values of the data set as it was sent, which a stored file holds.
    std::vector<std::string> SentStructure(const std::string& dump, const std::string& syntax)
    {
        return dicomtest::DcmdumpStructure(DataSetFile(dump, syntax));
    }

    bool Write(const std::vector<uint8_t>& bytes, const char* syntax, CDicomFile*& file, CStringA& log,
               NSDBStoreLog* service = nullptr)
    {
        return WriteFileToDatabase(service, bytes.data(), bytes.size(), CStringA(syntax), file, log);
    }

    std::string Dump(const std::string& path)
    {
        return testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "--print-all", path}).output;
    }

    std::string SeriesFolder() const { return db.Images() + "DOE JOHN (0001)/1.2.3.4/1.2.3.4.5"; }

    // Stores DOE^JOHN's explicit little endian data set; the stored file's path, "" when refused.
    std::string StoreExplicit()
    {
        CDicomFile* file = nullptr;
        CStringA log;
        const bool stored =
            Write(DataSet(dbtest::DumpText(Identity{"DOE^JOHN", "123"}), kExplicit), kExplicit, file, log);
        delete file;
        EXPECT_TRUE(stored) << log;
        return stored ? SeriesFolder() + "/1.2.3.4.5.6" : "";
    }

    TestDatabase db;
    int m_nCount = 0;
};

// An 8-bit data set, which JPEG Baseline can hold.
std::string EightBitDump(const Identity& id)
{
    std::string dump = dbtest::DumpText(id);
    std::string sixteen = "(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n(0028,0103) US 0\n"
                          "(7fe0,0010) OW 0001\\0002\\0003\\0004\n";
    std::string eight;
    eight = "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB ";
    for (int i = 0; i < 64; ++i)
        eight += std::to_string(i * 4) + (i < 63 ? "\\" : "\n");
    dump.replace(dump.find(sixteen), sixteen.size(), eight);
    dump.replace(dump.find("(0028,0010) US 2\n(0028,0011) US 2"), 33, "(0028,0010) US 8\n(0028,0011) US 8");
    return dump;
}
} // namespace

TEST_F(Store, TwoFilesOfOneNewSeries)
{
    Identity second{"DOE^JOHN", "123"};
    second.sop = "1.2.3.4.5.7";
    RecordingLog service;
    CDicomFile* file = nullptr;
    CStringA log;
    ASSERT_TRUE(
        Write(DataSet(dbtest::DumpText(Identity{"DOE^JOHN", "123"}), kImplicit), kImplicit, file, log, &service))
        << log;
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetSOPInstanceUID(), "1.2.3.4.5.6");
    delete file;
    EXPECT_EQ(std::string(log), "    - Patient Name: DOE JOHN\r\n    - Patient ID: 123\r\n"
                                "    - Study Instance UID: 1.2.3.4\r\n    - Series Instance UID: 1.2.3.4.5\r\n"
                                "    - SOP Instance UID: 1.2.3.4.5.6\r\n\r\n"
                                "    - The database entry was created successfully\r\n"
                                "    - The file was written successfully\r\n\r\n");
    EXPECT_EQ(service.appended, "# Creating database entry... \r\n");
    EXPECT_EQ(service.inserted, "Creating database entry for patient DOE^JOHN (123)\n");

    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(second), kExplicit), kExplicit, file, log));
    delete file;
    EXPECT_EQ(db.Query("select count(*) from PATIENT; select count(*) from STUDY; select FILES_IN_SERIES from SERIES;"
                       "select IMAGE_PATH_NAME from IMAGE order by rowid"),
              "1\n1\n2\n" + SeriesFolder() + "/1.2.3.4.5.6\n" + SeriesFolder() + "/1.2.3.4.5.7\n");

    // DCMTK reads both files as Part 10 files in the syntax they came in, holding the data set
    // as it was sent: every value, and no group lengths it did not have.
    std::string implicitDump = Dump(SeriesFolder() + "/1.2.3.4.5.6");
    EXPECT_EQ(testsupport::DumpedValue(implicitDump, "0002,0010"), "=LittleEndianImplicit") << implicitDump;
    EXPECT_EQ(dicomtest::DcmdumpStructure(SeriesFolder() + "/1.2.3.4.5.6"),
              SentStructure(dbtest::DumpText(Identity{"DOE^JOHN", "123"}), kImplicit));
    std::string explicitDump = Dump(SeriesFolder() + "/1.2.3.4.5.7");
    EXPECT_EQ(testsupport::DumpedValue(explicitDump, "0002,0010"), "=LittleEndianExplicit") << explicitDump;
    EXPECT_EQ(dicomtest::DcmdumpStructure(SeriesFolder() + "/1.2.3.4.5.7"),
              SentStructure(dbtest::DumpText(second), kExplicit));
}

TEST_F(Store, SameInstanceAgainReplacesRowAndFile)
{
    Identity id{"DOE^JOHN", "123"};
    CDicomFile* file = nullptr;
    CStringA log;
    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(id), kExplicit), kExplicit, file, log));
    delete file;
    id.description = "Second";
    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(id), kExplicit), kExplicit, file, log));
    delete file;
    EXPECT_EQ(db.Query("select count(*) from IMAGE; select STUDY_DESCRIPTION from STUDY"), "1\nSecond\n");
    EXPECT_NE(Dump(SeriesFolder() + "/1.2.3.4.5.6").find("[Second]"), std::string::npos);
    // Nothing but the stored file is left in the series folder.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(SeriesFolder()))
        entries += entry.path().filename() == "1.2.3.4.5.6" ? 1 : 100;
    EXPECT_EQ(entries, 1);
}

bool IsRunLock(const fs::path& path)
{
    return path.extension() == ".lock" && path.parent_path().filename() == ".incoming";
}

// Every file below the storage folder that is not a folder (nor the lock a running store
// holds while this process lives).
std::vector<std::string> StoredFiles(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory() && !IsRunLock(entry.path()))
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// A value that is not a UID is refused with A900H before anything is written: no row, no
// file, nothing outside the storage folder.
TEST_F(Store, InvalidUIDsAreRefusedAndLeaveNothing)
{
    const struct
    {
        std::string Identity::*uid;
        std::string value;
    } cases[] = {
        {&Identity::sop, ""},
        {&Identity::sop, "../../../escape"},
        {&Identity::sop, ".."},
        {&Identity::sop, "a/b"},
        {&Identity::sop, std::string(300, '1')},
        {&Identity::sop, std::string(65, '1')},
        {&Identity::sop, "1..2"},
        {&Identity::sop, "1.2."},
        {&Identity::sop, "1.2.3a"},
        {&Identity::series, ".."},
        {&Identity::series, "1.2/3"},
        {&Identity::study, ""},
    };
    for (const auto& c : cases)
    {
        Identity id{"DOE^JOHN", "123"};
        id.*(c.uid) = c.value;
        CDicomFile* file = nullptr;
        CStringA log;
        unsigned short status = 0;
        const auto bytes = DataSet(dbtest::DumpText(id), kExplicit);
        EXPECT_FALSE(WriteFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA(kExplicit), file, log, &status))
            << c.value;
        EXPECT_EQ(status, 0xA900) << c.value;
        EXPECT_EQ(file, nullptr);
    }
    EXPECT_EQ(db.Query("select count(*) from PATIENT; select count(*) from STUDY; select count(*) from SERIES;"
                       " select count(*) from IMAGE"),
              "0\n0\n0\n0\n");
    EXPECT_TRUE(StoredFiles(db.Images()).empty());
    for (const auto& entry : fs::directory_iterator(db.Folder().Path()))
        EXPECT_TRUE(entry.path().filename() == "images" ||
                    entry.path().filename().string().rfind("MeridDBv3.db", 0) == 0 ||
                    entry.path().extension() == ".txt" || entry.path().extension() == ".set")
            << entry.path();
    // A valid UID of the longest length is stored.
    Identity longest{"DOE^JOHN", "123"};
    longest.sop = "1." + std::string(62, '2');
    CDicomFile* file = nullptr;
    CStringA log;
    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(longest), kExplicit), kExplicit, file, log)) << log;
    delete file;
}

// A store that fails after its first rows leaves none of them, and no file.
TEST_F(Store, FailedStoreRollsBackItsRows)
{
    CDicomFile* file = nullptr;
    CStringA log;
    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(Identity{"DOE^JOHN", "123"}), kExplicit), kExplicit, file, log)) << log;
    delete file;
    // A new study of the same patient whose series folder cannot be made: a plain file is there.
    Identity second{"DOE^JOHN", "123"};
    second.study = "1.2.3.9";
    second.series = "1.2.3.9.1";
    second.sop = "1.2.3.9.1.1";
    const std::string blocked = db.Images() + "DOE JOHN (0001)/1.2.3.9/1.2.3.9.1";
    fs::create_directories(fs::path(blocked).parent_path());
    testsupport::WriteBytes(blocked, std::string("x"));
    log = "";
    EXPECT_FALSE(Write(DataSet(dbtest::DumpText(second), kExplicit), kExplicit, file, log));
    EXPECT_NE(std::string(log).find("#ERROR: The DICOM file could not be written correctly"), std::string::npos) << log;
    EXPECT_EQ(db.Query("select STUDY_INSTANCE_UID, SERIES_IN_STUDY, FILES_IN_STUDY from STUDY; select count(*) from"
                       " SERIES; select count(*) from IMAGE"),
              "1.2.3.4|1|1\n1\n1\n");
    EXPECT_EQ(StoredFiles(db.Images()), (std::vector<std::string>{SeriesFolder() + "/1.2.3.4.5.6", blocked}));
}

// A study UID held by rows of two patients belongs to its first row's patient, whatever order
// the study index gives the rows in: here the later study row has the lower patient key, so
// an index scan meets it first.
TEST_F(Store, StudyOfTwoPatientsFollowsItsFirstRow)
{
    const std::string folder = db.Images() + "DOE JOHN (0009)";
    fs::create_directories(folder);
    db.Query("insert into PATIENT (PATIENT_PRKEY, PATIENT_ID, PATIENT_NAME, PATIENT_PATH) values (5, '123', "
             "'DOE^JOHN', '" +
             folder + "'), (3, '456', 'ROE^JANE', '" + db.Images() +
             "ROE JANE (0001)');"
             "insert into STUDY (STUDY_PRKEY, STUDY_INSTANCE_UID, SERIES_IN_STUDY, FILES_IN_STUDY, FRAMES_IN_STUDY,"
             " PATIENT_PRKEY) values (1, '1.2.3.4', '0', '0', '0', 5), (2, '1.2.3.4', '0', '0', '0', 3);");
    const struct
    {
        Identity id;
        bool stored;
    } cases[] = {{Identity{"ROE^JANE", "456"}, false}, {Identity{"DOE^JOHN", "123"}, true}};
    for (const auto& c : cases)
    {
        CDicomFile* file = nullptr;
        CStringA log;
        unsigned short status = 0;
        const auto bytes = DataSet(dbtest::DumpText(c.id), kExplicit);
        EXPECT_EQ(WriteFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA(kExplicit), file, log, &status),
                  c.stored)
            << log;
        EXPECT_EQ(status, c.stored ? 0x0000 : 0xA900) << c.id.patientName;
        if (!c.stored)
        {
            EXPECT_NE(std::string(log).find("another patient (ID \"123\", name \"DOE^JOHN\")"), std::string::npos)
                << log;
        }
        delete file;
    }
    // The one stored file went to the first study row and its patient's folder.
    EXPECT_EQ(db.Query("select s.STUDY_PRKEY, i.IMAGE_PATH_NAME from IMAGE i join SERIES s on s.SERIES_PRKEY ="
                       " i.SERIES_PRKEY"),
              "1|" + folder + "/1.2.3.4/1.2.3.4.5/1.2.3.4.5.6\n");
}

TEST_F(Store, FailuresBeforeTheDatabase)
{
    CDicomFile* file = reinterpret_cast<CDicomFile*>(1);
    CStringA log;
    EXPECT_FALSE(WriteFileToDatabase(nullptr, nullptr, 0, CStringA(kExplicit), file, log));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(std::string(log), "    #ERROR: The DICOM file has zero size\r\n\r\n");

    DNL_InitDBase(CStringA(db.Folder().File("missing.db").c_str()), CStringA(db.Images().c_str()));
    log = "";
    EXPECT_FALSE(Write(DataSet(dbtest::DumpText(Identity{"A", "1"}), kExplicit), kExplicit, file, log));
    EXPECT_EQ(file, nullptr);
    std::string text(log);
    const std::string ending = "\t    #ERROR: The database could not be opened\r\n\r\n";
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    EXPECT_FALSE(fs::exists(db.Folder().File("missing.db")));
}

TEST_F(Store, EmptyNameAndIDAndMissingStudyUID)
{
    Identity anonymous{"", ""};
    CDicomFile* file = nullptr;
    CStringA log;
    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(anonymous), kExplicit), kExplicit, file, log));
    delete file;
    EXPECT_EQ(db.Query("select PATIENT_NAME, PATIENT_ID, PATIENT_PATH from PATIENT"),
              "||" + db.Images() + "Anonymous Patient\n");

    Identity noStudy{"X", "9"};
    noStudy.study = "";
    log = "";
    EXPECT_FALSE(Write(DataSet(dbtest::DumpText(noStudy), kExplicit), kExplicit, file, log));
    EXPECT_EQ(file, nullptr);
    EXPECT_NE(std::string(log).find("    #ERROR: The Study Instance UID is not a valid UID\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(db.Query("select count(*) from PATIENT where PATIENT_NAME = 'X'"), "0\n");
}

// Names and texts are stored as the file holds them (decoded to UTF-8), never cleaned like
// a file name; only the folder names are.
TEST_F(Store, ValuesAreStoredUnaltered)
{
    Identity id{"LOAD^PATIENT0", "ID/1:2"};
    id.description = "Chest/Abdomen: w/o contrast <2mm> ? | * \"x\"";
    CDicomFile* file = nullptr;
    CStringA log;
    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(id), kExplicit), kExplicit, file, log)) << log;
    delete file;
    EXPECT_EQ(db.Query("select PATIENT_NAME, PATIENT_ID from PATIENT; select STUDY_DESCRIPTION from STUDY"),
              "LOAD^PATIENT0|ID/1:2\n" + id.description + "\n");
    EXPECT_EQ(db.Query("select PATIENT_PATH from PATIENT"), db.Images() + "LOAD PATIENT0 (0001)\n");
}

TEST_F(Store, CompressionSettingsChooseTheStoredSyntax)
{
    DNL_SetSingleFrameCompression(1);
    CDicomFile* file = nullptr;
    CStringA log;
    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(Identity{"DOE^JOHN", "123"}), kExplicit), kExplicit, file, log)) << log;
    delete file;
    std::string path = SeriesFolder() + "/1.2.3.4.5.6";
    EXPECT_EQ(testsupport::DumpedValue(Dump(path), "0002,0010"), "=JPEGLossless:Non-hierarchical-1stOrderPrediction")
        << Dump(path);
    // Lossless: DCMTK decodes the same samples.
    std::string plain = db.Folder().File("plain.dcm");
    ASSERT_EQ(testsupport::RunTool({LUMORA_TOOL_DCMDJPEG, path, plain}).exitCode, 0);
    EXPECT_EQ(testsupport::DumpedValue(Dump(plain), "7fe0,0010"), "0001\\0002\\0003\\0004") << Dump(plain);

    // A JPEG Baseline file is kept as received, whatever the settings: its fragments are the
    // bytes that came, not another lossy generation.
    for (int code : {0, 1, 2})
    {
        DNL_SetSingleFrameCompression(code);
        DNL_SetCompressedUSFileQuality(80);
        Identity jpeg{"DOE^JOHN", "123"};
        jpeg.sop = "1.2.3.4.5.8" + std::to_string(code);
        const auto sent = DataSet(EightBitDump(jpeg), "1.2.840.10008.1.2.4.50");
        ASSERT_TRUE(Write(sent, "1.2.840.10008.1.2.4.50", file, log)) << log;
        delete file;
        const std::string baseline = SeriesFolder() + "/" + jpeg.sop;
        auto baselineDump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "+L", baseline});
        EXPECT_EQ(testsupport::DumpedValue(baselineDump.output, "0002,0010"), "=JPEGBaseline")
            << baselineDump.output << baselineDump.errors << log;
        const std::string sentFile = db.Folder().File("sent.set");
        testsupport::WriteBytes(sentFile, sent.data(), sent.size());
        auto sentDump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "+L", "-f", sentFile});
        const auto pixels = [](const std::string& dump)
        { return dump.substr(std::min(dump.find("(7fe0,0010)"), dump.size())); };
        EXPECT_FALSE(pixels(baselineDump.output).empty());
        EXPECT_EQ(pixels(baselineDump.output), pixels(sentDump.output)) << code;
    }
    // The lossy setting never applies to native pixel data: it is kept as received.
    DNL_SetSingleFrameCompression(2);
    Identity native{"DOE^JOHN", "123"};
    native.sop = "1.2.3.4.5.9";
    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(native), kExplicit), kExplicit, file, log)) << log;
    delete file;
    const std::string nativeDump = Dump(SeriesFolder() + "/1.2.3.4.5.9");
    EXPECT_EQ(testsupport::DumpedValue(nativeDump, "0002,0010"), "=LittleEndianExplicit") << nativeDump;
    EXPECT_EQ(testsupport::DumpedValue(nativeDump, "7fe0,0010"), "0001\\0002\\0003\\0004") << nativeDump;
}

// Tag, VR, value bytes and items of two element lists, all the way down.
void ExpectSameElements(const std::vector<CDicomTag*>& kept, const std::vector<CDicomTag*>& read,
                        const std::string& where)
{
    ASSERT_EQ(kept.size(), read.size()) << where;
    for (size_t i = 0; i < kept.size(); ++i)
    {
        ASSERT_NE(kept[i], nullptr) << where;
        ASSERT_NE(read[i], nullptr) << where;
        char tag[16];
        std::snprintf(tag, sizeof tag, "(%04x,%04x)", read[i]->GetGroup(), read[i]->GetElement());
        EXPECT_EQ(kept[i]->GetGroup(), read[i]->GetGroup()) << where << tag;
        EXPECT_EQ(kept[i]->GetElement(), read[i]->GetElement()) << where << tag;
        EXPECT_STREQ(kept[i]->GetVR(), read[i]->GetVR()) << where << tag;
        const auto bytes = [](const CDicomTag* element)
        {
            const unsigned char* data = element->GetData();
            return data ? std::string(reinterpret_cast<const char*>(data), element->GetDataSize()) : std::string();
        };
        EXPECT_EQ(bytes(kept[i]), bytes(read[i])) << where << tag;
        ExpectSameElements(*kept[i]->GetSQSubTag(), *read[i]->GetSQSubTag(), where + tag);
    }
}

// The header a store hands back is the stored file's: what a header read of that file gives,
// with its path and frame count, and nothing past group 0028 (no pixels are held per file).
TEST_F(Store, KeptHeaderIsTheStoredFilesHeader)
{
    const struct
    {
        const char* syntax;
        int compression;
    } cases[] = {{kImplicit, 0}, {kExplicit, 0}, {kBigEndian, 0}, {kExplicit, 1}};
    int n = 0;
    for (const auto& c : cases)
    {
        DNL_SetSingleFrameCompression(c.compression);
        Identity id{"DOE^JOHN", "123"};
        id.sop = "1.2.3.4.5.6." + std::to_string(++n);
        std::string dump = dbtest::DumpText(id);
        const std::string after = "(0008,1030) LO [" + id.description + "]\n";
        dump.insert(dump.find(after) + after.size(),
                    "(0008,1140) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
                    "(0008,1150) UI [1.2.840.10008.5.1.4.1.1.2]\n(0008,1155) UI [1.2.3.9]\n"
                    "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n");
        dump.insert(dump.find("(7fe0,0010)"), "(0032,1060) LO [HEAD]\n");
        const std::string where = std::string(c.syntax) + "/" + std::to_string(c.compression) + " ";
        CDicomFile* file = nullptr;
        CStringA log;
        ASSERT_TRUE(Write(DataSet(dump, c.syntax), c.syntax, file, log)) << where << log;
        ASSERT_NE(file, nullptr) << where;
        const std::unique_ptr<CDicomFile> kept(file);
        const std::string path = SeriesFolder() + "/" + id.sop;
        EXPECT_EQ(std::string(kept->GetPathFileName()), path) << where;
        CDicomFile read;
        ASSERT_TRUE(read.ReadHeader(CStringA(path.c_str()), true)) << where;
        ExpectSameElements(*kept, read, where);
        EXPECT_NE(kept->GetTag(0x0008, 0x1140), nullptr) << where;
        EXPECT_EQ(kept->GetTag(0x0032, 0x1060), nullptr) << where;
        EXPECT_EQ(kept->GetTag(0x7FE0, 0x0010), nullptr) << where;
        EXPECT_EQ(kept->m_nFrameCount, read.m_nFrameCount) << where;
        EXPECT_EQ(kept->m_nRows, read.m_nRows) << where;
        EXPECT_EQ(kept->m_nBitsAllocated, read.m_nBitsAllocated) << where;
        EXPECT_EQ(std::string(kept->GetTransferSyntax()), std::string(read.GetTransferSyntax())) << where;
        EXPECT_EQ(std::string(kept->GetFileName()), id.sop) << where;
    }
}

TEST(StoreTransform, FileNeedTransform)
{
    TestDatabase db;
    auto ct = dbtest::MakeFile(db.Folder(), Identity{"A", "1"});
    const struct
    {
        int single, multi, usSingle, usMulti;
        const char* syntax;
        bool expected;
    } cases[] = {
        {0, 0, 0, 0, kExplicit, false},
        {1, 0, 0, 0, kExplicit, true},
        {2, 0, 0, 0, kImplicit, true},
        {0, 1, 1, 1, kExplicit, false}, // single-frame CT: only the single-frame code counts
        {1, 0, 0, 0, "1.2.840.10008.1.2.4.50", false},
        {1, 0, 0, 0, "1.2.840.10008.1.2.4.70", false},
        {1, 0, 0, 0, "1.2.840.10008.1.2.4.90", true},
    };
    for (const auto& c : cases)
    {
        DNL_SetSingleFrameCompression(c.single);
        DNL_SetMultiFrameCompression(c.multi);
        DNL_SetUSSingleFrameCompression(c.usSingle);
        DNL_SetUSMultiFrameCompression(c.usMulti);
        CStringA syntax(c.syntax);
        EXPECT_EQ(FileNeedTransform(ct.get(), syntax), c.expected) << c.single << c.multi << c.syntax;
    }
    CStringA syntax(kExplicit);
    EXPECT_FALSE(FileNeedTransform(nullptr, syntax));
    DNL_SetSingleFrameCompression(0);
    DNL_SetMultiFrameCompression(0);
    DNL_SetUSSingleFrameCompression(0);
    DNL_SetUSMultiFrameCompression(0);
    CStringA path("/nonexistent");
    EXPECT_FALSE(NSSQLServer::WriteFile(syntax, nullptr, path));
}

namespace
{
// The run of this process, from the lock its stores hold in the incoming folder.
std::string LiveRun(const std::string& incoming)
{
    const std::string own = "." + std::to_string(getpid()) + "-";
    for (const auto& entry : fs::directory_iterator(incoming))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind(own, 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".lock")
            return name.substr(0, name.size() - 5);
    }
    ADD_FAILURE() << "no lock of this run in " << incoming;
    return own + "0";
}
} // namespace

// What a process that died between committing the rows and renaming the file leaves in the
// incoming folder: the next start puts a file whose row names a missing file in place and
// removes the rest; the files of a process that still runs stay.
TEST_F(Store, InterruptedStoresAreCompletedAtStart)
{
    const std::string stored = StoreExplicit();
    ASSERT_FALSE(stored.empty());
    const std::string incoming = db.Images() + ".incoming/";
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    const std::string prefix = "." + std::to_string(dead) + "-";
    struct Case
    {
        std::string name;
        bool kept;   // still in the incoming folder afterwards
        bool placed; // moved to the stored file's path
    };
    // The row's file moved back to where the store left it, as a kill would have (named as the
    // store names it: process, its run and a counter).
    fs::rename(stored, incoming + prefix + "1881b2e5c4a3d2f1.1-1.2.3.4.5.6");
    const Case cases[] = {
        {prefix + "1881b2e5c4a3d2f1.1-1.2.3.4.5.6", false, true},
        {prefix + "2-1.2.3.4.5.99", false, false},            // no row: the store never committed
        {LiveRun(incoming) + ".3-1.2.3.4.5.98", true, false}, // a store still running
    };
    for (const Case& c : cases)
        if (!fs::exists(incoming + c.name))
            testsupport::WriteBytes(incoming + c.name, std::string("x"));
    // A file the run's marks name as accepted that cannot be stored now stays for a later
    // start under its accepted name; the marks go.
    const std::string marks = incoming + prefix + "1881b2e5c4a3d2f1.accepted";
    const std::string marked = prefix + "1881b2e5c4a3d2f1.4-1.2.3.4.5.97";
    testsupport::WriteBytes(marks, marked + "\n");
    testsupport::WriteBytes(incoming + marked, std::string("x"));
    EXPECT_EQ(DBCompleteInterruptedStores(), 1);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(incoming + c.name), c.kept) << c.name;
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_EQ(dicomtest::DcmdumpStructure(stored),
              SentStructure(dbtest::DumpText(Identity{"DOE^JOHN", "123"}), kExplicit));
    EXPECT_FALSE(fs::exists(incoming + marked));
    EXPECT_TRUE(fs::exists(incoming + prefix + "1881b2e5c4a3d2f1.4+1.2.3.4.5.97"));
    EXPECT_FALSE(fs::exists(marks));
    fs::remove(incoming + cases[2].name);
}

// A run that ended is completed whatever process has its id now: this one (a restart that got
// the id again, as PID 1 in a container does), another that lives, or none.
TEST_F(Store, EndedRunsAreCompletedWhateverTheirProcessID)
{
    const std::string stored = StoreExplicit();
    ASSERT_FALSE(stored.empty());
    const std::string incoming = db.Images() + ".incoming/";
    for (const long pid : {static_cast<long>(getpid()), 1L, static_cast<long>(getppid())})
    {
        SCOPED_TRACE(pid);
        // Rows committed, the file not yet in place: as a kill -9 of that run left it.
        const std::string left = incoming + "." + std::to_string(pid) + "-77aa.1-1.2.3.4.5.6";
        fs::rename(stored, left);
        EXPECT_EQ(DBCompleteInterruptedStores(), 1);
        EXPECT_TRUE(fs::exists(stored));
        EXPECT_FALSE(fs::exists(left));
    }
}

// The storage folder removed and made again while the node runs: every store after it, direct
// or queued, makes the folders it needs again and succeeds, its file where its row says.
TEST_F(Store, StoresGoOnAfterTheStorageFolderIsMadeAgain)
{
    struct Case
    {
        const char* sop;
        bool queued;
    };
    const Case cases[] = {{"1.2.3.4.5.6", false}, {"1.2.3.4.5.7", true}, {"1.2.3.4.5.8", true}, {"1.2.3.4.5.9", false}};
    const fs::path storage = fs::path(db.Images()).parent_path();
    for (const Case& c : cases)
    {
        Identity id{"DOE^JOHN", "123"};
        id.sop = c.sop;
        const std::vector<uint8_t> bytes = DataSet(dbtest::DumpText(id), kExplicit);
        CStringA log;
        unsigned short status = 0;
        if (c.queued)
        {
            auto owner = std::make_shared<NSDBStoredFiles>();
            ASSERT_TRUE(
                DBQueueFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA(kExplicit), owner, log, &status))
                << c.sop << log;
            std::vector<NSDBStoredFile> files;
            unsigned int failed = 0;
            owner->Take(files, log, failed);
            EXPECT_EQ(failed, 0u) << c.sop << log;
            EXPECT_EQ(files.size(), 1u) << c.sop;
        }
        else
        {
            CDicomFile* file = nullptr;
            ASSERT_TRUE(
                WriteFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA(kExplicit), file, log, &status))
                << c.sop << log;
            delete file;
        }
        EXPECT_EQ(status, 0) << c.sop;
        const std::string path = SeriesFolder() + "/" + c.sop;
        EXPECT_EQ(db.Query("select IMAGE_PATH_NAME from IMAGE where SOP_INSTANCE_UID = '" + std::string(c.sop) + "'"),
                  path + "\n");
        EXPECT_EQ(dicomtest::DcmdumpStructure(path), SentStructure(dbtest::DumpText(id), kExplicit)) << c.sop;
        // Nothing is left on the way: no incoming file, no marks.
        EXPECT_TRUE(StoredFiles(db.Images() + ".incoming").empty()) << c.sop;
        fs::remove_all(storage);
        fs::create_directory(storage);
    }
}

namespace
{
// The statements one connection runs, by SQL text and statement object.
struct StatementTrace
{
    std::vector<std::pair<std::string, const void*>> runs;

    static int Record(unsigned int, void* self, void* statement, void*)
    {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<StatementTrace*>(self)->runs.emplace_back(sql != nullptr ? sql : "", statement);
        return 0;
    }
};
} // namespace

// Each stored file adds to the counts of its series and study inside its own transaction:
// nothing counts the series' rows again, and a file of a series already stored runs the
// same prepared statements as the file before it.
TEST_F(Store, CountsAreKeptByIncrementWithStatementsPreparedOnce)
{
    NSSQLServer* server = DBThreadConnection();
    ASSERT_NE(server, nullptr);
    StatementTrace trace;
    sqlite3_trace_v2(server->GetSQLiteDB(), SQLITE_TRACE_STMT, &StatementTrace::Record, &trace);
    std::vector<std::set<const void*>> used;
    for (int n = 0; n < 5; ++n)
    {
        Identity id{"DOE^JOHN", "123"};
        id.sop = "1.2.3.4.5." + std::to_string(10 + n);
        const auto bytes = DataSet(dbtest::DumpText(id), kExplicit);
        trace.runs.clear();
        CDicomFile* file = nullptr;
        CStringA log;
        ASSERT_TRUE(Write(bytes, kExplicit, file, log)) << log;
        delete file;
        std::set<const void*> statements;
        for (const auto& [sql, statement] : trace.runs)
        {
            EXPECT_EQ(sql.find("COUNT("), std::string::npos) << sql;
            EXPECT_EQ(sql.find("TOTAL("), std::string::npos) << sql;
            if (sql.rfind("BEGIN", 0) != 0 && sql.rfind("COMMIT", 0) != 0)
                statements.insert(statement);
        }
        used.push_back(statements);
    }
    sqlite3_trace_v2(server->GetSQLiteDB(), 0, nullptr, nullptr);
    for (size_t n = 2; n < used.size(); ++n)
        EXPECT_EQ(used[n], used[1]) << n;
    EXPECT_EQ(db.Query("select FILES_IN_SERIES, FRAMES_IN_SERIES from SERIES; select SERIES_IN_STUDY, FILES_IN_STUDY, "
                       "FRAMES_IN_STUDY, MODALITIES_IN_STUDY from STUDY"),
              "5|5\n1|5|5|CT\n");
}

namespace
{
// The database work of each statement one connection runs: its text and its virtual machine
// steps (a look-up that scans grows in steps with the rows it passes).
struct StatementWork
{
    std::vector<std::string> sql;
    uint64_t steps = 0;

    static int Record(unsigned int, void* self, void* statement, void*)
    {
        auto* work = static_cast<StatementWork*>(self);
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        const char* sql = sqlite3_sql(stmt);
        work->sql.emplace_back(sql != nullptr ? sql : "");
        work->steps += static_cast<uint64_t>(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1));
        return 0;
    }
};

// The data set of that SOP Instance UID, made from one of the same length by replacing its
// value in place.
std::vector<uint8_t> WithInstance(std::vector<uint8_t> bytes, const std::string& from, const std::string& to)
{
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    if (at != bytes.end() && from.size() == to.size())
        std::copy(to.begin(), to.end(), at);
    return bytes;
}
} // namespace

// Storing into a database that holds more files costs the same: the 500th file of a series
// runs the same statements, in as many steps, as the 50th, and every file after the first runs
// only its own image's and the counts' statements (the patient, study and series rows it
// left are not looked up and compared again). The rows are those of every file.
TEST_F(Store, EachFileOfASeriesCostsTheSameStatementsWhateverTheDatabaseHolds)
{
    NSSQLServer* server = DBThreadConnection();
    ASSERT_NE(server, nullptr);
    Identity id{"DOE^JOHN", "123"};
    id.sop = "1.2.3.4.5.1000";
    const std::vector<uint8_t> model = DataSet(dbtest::DumpText(id), kExplicit);
    StatementWork work;
    sqlite3_trace_v2(server->GetSQLiteDB(), SQLITE_TRACE_PROFILE, &StatementWork::Record, &work);
    struct Cost
    {
        std::vector<std::string> sql;
        uint64_t steps;
    };
    std::map<int, Cost> costs;
    constexpr int kFiles = 500;
    for (int n = 1; n <= kFiles; ++n)
    {
        work.sql.clear();
        work.steps = 0;
        CDicomFile* file = nullptr;
        CStringA log;
        const bool stored =
            Write(WithInstance(model, id.sop, "1.2.3.4.5." + std::to_string(1000 + n)), kExplicit, file, log);
        delete file;
        ASSERT_TRUE(stored) << n << log;
        if (n == 1 || n == 2 || n == 50 || n == kFiles)
            costs[n] = {work.sql, work.steps};
    }
    sqlite3_trace_v2(server->GetSQLiteDB(), 0, nullptr, nullptr);
    EXPECT_EQ(costs[kFiles].sql, costs[50].sql);
    EXPECT_EQ(costs[kFiles].steps, costs[50].steps);
    EXPECT_EQ(costs[2].sql, costs[50].sql);
    // The first file makes the rows; the others name only their image and the counts.
    for (const std::string& sql : costs[50].sql)
    {
        for (const char* row : {"UPDATE PATIENT", "UPDATE STUDY SET STUDY_ID", "UPDATE SERIES SET SERIES_NUMBER",
                                "FROM PATIENT WHERE PATIENT_PRKEY", "FROM STUDY WHERE STUDY_INSTANCE_UID",
                                "FROM SERIES WHERE SERIES_INSTANCE_UID"})
            EXPECT_EQ(sql.find(row), std::string::npos) << sql;
    }
    EXPECT_LT(costs[50].sql.size(), costs[1].sql.size());
    EXPECT_EQ(db.Query("select count(*) from PATIENT; select count(*) from STUDY; select FILES_IN_SERIES, "
                       "FRAMES_IN_SERIES from SERIES; select FILES_IN_STUDY from STUDY; select count(*) from IMAGE"),
              "1\n1\n500|500\n500\n500\n");
}

// A stored file's text values in printable ASCII go into its rows as they are, without a
// character set conversion (they read alike in every character set but for "\\", "~" and "="):
// a plain data set is stored without one. Others are decoded by the file's character set as
// before.
TEST_F(Store, PlainASCIIValuesAreStoredWithoutACharacterSetConversion)
{
    struct Case
    {
        const char* name;
        std::string patientName, description;
        bool converted;
        std::string rows;
    };
    const Case cases[] = {
        {"plain", "DOE^JOHN", "Head", false, "DOE^JOHN|Head\n"},
        {"Latin-1", "M\xDCLLER^HANS", "K\xF6pfe", true, "M\xC3\x9CLLER^HANS|K\xC3\xB6pfe\n"},
        {"a tilde", "DOE~JOHN", "Head", true, "DOE~JOHN|Head\n"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Identity id{c.patientName, "ID" + std::to_string(++n)};
        id.description = c.description;
        id.study = "1.2.3." + std::to_string(n);
        id.series = id.study + ".1";
        id.sop = id.series + ".1";
        const std::vector<uint8_t> bytes = DataSet(dbtest::DumpText(id), kExplicit);
        CDicomFile* file = nullptr;
        CStringA log;
        const uint64_t before = g_nConversions.load();
        ASSERT_TRUE(Write(bytes, kExplicit, file, log)) << log;
        const uint64_t conversions = g_nConversions.load() - before;
        delete file;
        EXPECT_EQ(conversions != 0, c.converted) << conversions;
        EXPECT_EQ(db.Query("select p.PATIENT_NAME, t.STUDY_DESCRIPTION from PATIENT p join STUDY t on "
                           "t.PATIENT_PRKEY = p.PATIENT_PRKEY where p.PATIENT_ID = '" +
                           id.patientID + "'"),
                  c.rows);
    }
}

namespace
{
// The statements of every connection another thread opens while it lives (the store writer's),
// by SQL text.
struct OtherThreadStatements
{
    std::mutex mutex;
    std::vector<std::string> sql;
    std::thread::id own = std::this_thread::get_id();

    static OtherThreadStatements*& Current()
    {
        static OtherThreadStatements* current = nullptr;
        return current;
    }
    static int Trace(unsigned int, void* self, void* statement, void*)
    {
        auto* watch = static_cast<OtherThreadStatements*>(self);
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        std::lock_guard<std::mutex> lock(watch->mutex);
        watch->sql.emplace_back(text != nullptr ? text : "");
        return 0;
    }
    static int OnOpen(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        OtherThreadStatements* watch = Current();
        if (watch != nullptr && watch->own != std::this_thread::get_id())
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &OtherThreadStatements::Trace, watch);
        return SQLITE_OK;
    }
    OtherThreadStatements()
    {
        Current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&OtherThreadStatements::OnOpen));
    }
    ~OtherThreadStatements()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&OtherThreadStatements::OnOpen));
        Current() = nullptr;
    }
    OtherThreadStatements(const OtherThreadStatements&) = delete;
    OtherThreadStatements& operator=(const OtherThreadStatements&) = delete;

    size_t Count(const std::string& start)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(
            std::count_if(sql.begin(), sql.end(), [&](const std::string& text) { return text.rfind(start, 0) == 0; }));
    }
};
} // namespace

// The files the store writer takes in one transaction add to the counts of their series and
// study once per transaction, not once per file: a transaction writes each series' and each
// study's counts once (a new series adds its modality at once). The counts are those the files
// make, also when one of them replaces a copy in another series of its study, which counts the
// rows again in the middle of the transaction.
TEST_F(Store, QueuedFilesAddToTheirCountsOnceATransaction)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> storedFirst;                    // in series 1.2.3.4.5, before the queued files
        std::vector<std::pair<std::string, std::string>> queued; // series, SOP Instance UID
        std::string counts;
        size_t images;
    };
    std::vector<Case> cases = {
        {"one series", {}, {}, "1.2.3.4.5|12|12\n1|12|12|CT\n", 12},
        {"two series", {}, {}, "1.2.3.4.5|6|6\n1.2.3.4.6|6|6\n2|12|12|CT\n", 12},
        {"a copy replaced", {"1.2.3.4.5.6", "1.2.3.4.5.7"}, {}, "1.2.3.4.5|1|1\n1.2.3.4.6|10|10\n2|11|11|CT\n", 11}};
    for (int n = 0; n < 12; ++n)
    {
        cases[0].queued.emplace_back("1.2.3.4.5", "1.2.3.4.5." + std::to_string(100 + n));
        cases[1].queued.emplace_back(n % 2 == 0 ? "1.2.3.4.5" : "1.2.3.4.6", "1.2.3.4.5." + std::to_string(100 + n));
    }
    // The fourth queued file is a copy of one stored first in the other series.
    for (int n = 0; n < 10; ++n)
        cases[2].queued.emplace_back("1.2.3.4.6",
                                     n == 3 ? std::string("1.2.3.4.5.6") : "1.2.3.4.6." + std::to_string(n));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestDatabase fresh;
        for (const std::string& sop : c.storedFirst)
        {
            Identity id{"DOE^JOHN", "123"};
            id.sop = sop;
            const std::vector<uint8_t> bytes = DataSet(dbtest::DumpText(id), kExplicit);
            CDicomFile* file = nullptr;
            CStringA log;
            ASSERT_TRUE(WriteFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA(kExplicit), file, log))
                << log;
            delete file;
        }
        std::vector<std::vector<uint8_t>> sets;
        for (const auto& [series, sop] : c.queued)
        {
            Identity id{"DOE^JOHN", "123"};
            id.series = series;
            id.sop = sop;
            sets.push_back(DataSet(dbtest::DumpText(id), kExplicit));
        }
        OtherThreadStatements writer;
        auto owner = std::make_shared<NSDBStoredFiles>();
        DBHoldStoreWriter(true);
        for (const std::vector<uint8_t>& bytes : sets)
        {
            CStringA log;
            unsigned short status = 0;
            EXPECT_TRUE(
                DBQueueFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA(kExplicit), owner, log, &status))
                << log;
        }
        DBHoldStoreWriter(false);
        std::vector<NSDBStoredFile> files;
        CStringA log;
        unsigned int failed = 0;
        owner->Take(files, log, failed);
        EXPECT_EQ(failed, 0u) << log;
        EXPECT_EQ(files.size(), c.queued.size());
        // Per transaction: each series' counts once; the study's once, and once more for each
        // new series. A file that replaces a copy writes what is held back before the recount
        // of the copy's series, which is one more.
        const size_t commits = writer.Count("COMMIT");
        const size_t series = c.counts.find("1.2.3.4.6|") == std::string::npos ? 1 : 2;
        const size_t replacing = static_cast<size_t>(std::count_if(
            c.queued.begin(), c.queued.end(),
            [&](const auto& file)
            { return std::find(c.storedFirst.begin(), c.storedFirst.end(), file.second) != c.storedFirst.end(); }));
        EXPECT_GE(commits, 1u);
        EXPECT_LE(writer.Count("UPDATE SERIES SET FILES_IN_SERIES"), commits * series + replacing);
        EXPECT_LE(writer.Count("UPDATE STUDY SET SERIES_IN_STUDY"), commits + series);
        EXPECT_EQ(fresh.Query("select SERIES_INSTANCE_UID, FILES_IN_SERIES, FRAMES_IN_SERIES from SERIES order by "
                              "SERIES_INSTANCE_UID; select SERIES_IN_STUDY, FILES_IN_STUDY, FRAMES_IN_STUDY, "
                              "MODALITIES_IN_STUDY from STUDY"),
                  c.counts);
        EXPECT_EQ(fresh.Query("select count(*) from IMAGE"), std::to_string(c.images) + "\n");
    }
}

// The files of one writer transaction take no savepoint each, and one of them that fails after
// it wrote rows (its series folder cannot be made: a plain file is there) still leaves none: the
// files before and after it are stored, and its study has no row.
TEST_F(Store, QueuedFilesTakeNoSavepointAndOneThatFailsAfterItsRowsLeavesNone)
{
    CDicomFile* file = nullptr;
    CStringA log;
    ASSERT_TRUE(Write(DataSet(dbtest::DumpText(Identity{"DOE^JOHN", "123"}), kExplicit), kExplicit, file, log)) << log;
    delete file;
    const std::string blocked = db.Images() + "DOE JOHN (0001)/1.2.3.9/1.2.3.9.1";
    fs::create_directories(fs::path(blocked).parent_path());
    testsupport::WriteBytes(blocked, std::string("x"));
    std::vector<Identity> queued(3, Identity{"DOE^JOHN", "123"});
    queued[0].sop = "1.2.3.4.5.7";
    queued[1].study = "1.2.3.9", queued[1].series = "1.2.3.9.1", queued[1].sop = "1.2.3.9.1.1";
    queued[2].sop = "1.2.3.4.5.8";
    OtherThreadStatements writer;
    auto owner = std::make_shared<NSDBStoredFiles>();
    DBHoldStoreWriter(true);
    for (const Identity& id : queued)
    {
        const std::vector<uint8_t> bytes = DataSet(dbtest::DumpText(id), kExplicit);
        log = "";
        EXPECT_TRUE(DBQueueFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA(kExplicit), owner, log)) << log;
    }
    DBHoldStoreWriter(false);
    std::vector<NSDBStoredFile> files;
    log = "";
    unsigned int failed = 0;
    owner->Take(files, log, failed);
    EXPECT_EQ(failed, 1u) << log;
    EXPECT_EQ(files.size(), 2u);
    EXPECT_GE(writer.Count("COMMIT"), 1u);
    EXPECT_EQ(writer.Count("SAVEPOINT"), 0u);
    EXPECT_EQ(writer.Count("RELEASE"), 0u);
    EXPECT_EQ(db.Query("select STUDY_INSTANCE_UID, SERIES_IN_STUDY, FILES_IN_STUDY from STUDY; select"
                       " SERIES_INSTANCE_UID, FILES_IN_SERIES from SERIES; select count(*) from IMAGE"),
              "1.2.3.4|1|3\n1.2.3.4.5|3\n3\n");
}

// What a store remembers of its rows is forgotten once anything else changed them: another
// connection, or another statement of the store's own connection. The next file of the series
// writes its values into the row again, as it does into any row whose values differ.
TEST_F(Store, RowsChangedBesideTheStoreAreWrittenAgainByTheNextFile)
{
    NSSQLServer* server = DBThreadConnection();
    ASSERT_NE(server, nullptr);
    struct Case
    {
        const char* name;
        bool ownConnection;
    };
    const Case cases[] = {{"another connection", false}, {"the store's connection", true}};
    int n = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 2; ++k)
        {
            Identity id{"DOE^JOHN", "123"};
            id.sop = "1.2.3.4.5." + std::to_string(++n);
            CDicomFile* file = nullptr;
            CStringA log;
            ASSERT_TRUE(Write(DataSet(dbtest::DumpText(id), kExplicit), kExplicit, file, log)) << log;
            delete file;
            if (k == 1)
                break;
            const std::string edit = "UPDATE SERIES SET SERIES_DESCRIPTION = 'Edited', MODALITY = 'MR'; UPDATE "
                                     "STUDY SET STUDY_DESCRIPTION = 'Edited'; UPDATE PATIENT SET PATIENT_SEX = 'X'";
            if (c.ownConnection)
                ASSERT_TRUE(server->Exec("UPDATE SERIES SET SERIES_DESCRIPTION = 'Edited', MODALITY = 'MR'") &&
                            server->Exec("UPDATE STUDY SET STUDY_DESCRIPTION = 'Edited'") &&
                            server->Exec("UPDATE PATIENT SET PATIENT_SEX = 'X'"));
            else
                db.Query(edit + ";");
            ASSERT_EQ(db.Query("select MODALITY from SERIES; select STUDY_DESCRIPTION from STUDY; select "
                               "PATIENT_SEX from PATIENT"),
                      "MR\nEdited\nX\n");
        }
        EXPECT_EQ(db.Query("select MODALITY from SERIES; select STUDY_DESCRIPTION from STUDY; select PATIENT_SEX "
                           "from PATIENT"),
                  "CT\nHead\nM\n");
    }
}

// A row that already holds a stored file's values is not written again; one whose values
// changed is. Temporary triggers on the store's own connection count the writes of each table.
TEST_F(Store, RowsAreWrittenOnlyWhenTheirValuesChange)
{
    NSSQLServer* server = DBThreadConnection();
    ASSERT_NE(server, nullptr);
    const char* const tables[] = {"PATIENT", "STUDY", "SERIES"};
    struct Dropped
    {
        NSSQLServer* server;
        const char* const* tables;
        ~Dropped()
        {
            for (int i = 0; i < 3; ++i)
                server->Exec(std::string("DROP TRIGGER IF EXISTS temp.WRITES_") + tables[i]);
            server->Exec("DROP TABLE IF EXISTS temp.WRITES");
        }
    } dropped{server, tables};
    ASSERT_TRUE(server->Exec("CREATE TEMP TABLE WRITES (NAME TEXT)"));
    for (const char* table : tables)
        ASSERT_TRUE(server->Exec(std::string("CREATE TEMP TRIGGER WRITES_") + table + " AFTER UPDATE ON main." + table +
                                 " BEGIN INSERT INTO WRITES VALUES ('" + table + "'); END"));
    auto writes = [&]
    {
        std::string counted;
        NSDBStatement select(*server, "SELECT NAME, COUNT(*) FROM WRITES GROUP BY NAME ORDER BY NAME");
        while (select.Step() == SQLITE_ROW)
            counted += select.GetText(0) + "=" + select.GetText(1) + " ";
        select.Finalize();
        server->Exec("DELETE FROM WRITES");
        return counted;
    };
    const struct
    {
        const char* sop;
        const char* description;
        std::string written; // the tables' updates of this store
    } cases[] = {
        {"1.2.3.4.5.11", "First", ""}, // new rows: inserted, then counted
        {"1.2.3.4.5.12", "First", "SERIES=1 STUDY=1 "},
        {"1.2.3.4.5.13", "Second", "SERIES=1 STUDY=2 "},
    };
    for (const auto& c : cases)
    {
        Identity id{"DOE^JOHN", "123"};
        id.sop = c.sop;
        id.description = c.description;
        CDicomFile* file = nullptr;
        CStringA log;
        ASSERT_TRUE(Write(DataSet(dbtest::DumpText(id), kExplicit), kExplicit, file, log)) << log;
        delete file;
        const std::string written = writes();
        if (std::string(c.sop) != cases[0].sop)
        {
            EXPECT_EQ(written, c.written) << c.sop;
        }
    }
    EXPECT_EQ(db.Query("select STUDY_DESCRIPTION, FILES_IN_STUDY from STUDY; select FILES_IN_SERIES from SERIES; "
                       "select count(*) from PATIENT"),
              "Second|3\n3\n1\n");
}
