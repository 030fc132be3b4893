/*
 * Runs patient, study, series and image queries against a small fixed database and compares the
 * answers, or the lists of stored files, with expected values. The fixture writes its rows and
 * image files first and only then opens the server; its two helpers turn a list of keys into a
 * query, run one search and hand back the result. The last test works without the fixture: it
 * stores four generated data sets through the free functions and checks the summary per study made
 * from them. Several tests change rows, files or the configured database midway, so the order of
 * steps inside a test matters.
 */
#include "database/NSSQLServer.h"
#include "database/tests/DatabaseTestSupport.h"
#include "database/tests/TestFiles.h"

#include "network/MCNetFieldArray.h"

#include <gtest/gtest.h>

#include <filesystem>

using dbtest::TestDatabase;
namespace fs = std::filesystem;

namespace
{
// One key of a query: its tag and its value. The value is kept as raw bytes, so a test can send
// Latin-1 text or several values joined by a backslash.
struct Element
{
    unsigned short group, element;
    std::string value;
};

// Fields are added in the order given, which is what lets KeysAndLevels take the last field as the
// key to print when a case fails.
MCNetFieldArray Identifier(const std::vector<Element>& elements)
{
    MCNetFieldArray identifier;
    for (const Element& e : elements)
    {
        MCNetField field;
        // The length comes from the string, so no terminating zero is counted and an empty value
        // becomes a field of size 0.
        field.AddField(e.group, e.element, static_cast<unsigned int>(e.value.size()),
                       reinterpret_cast<const unsigned char*>(e.value.data()), ' ');
        identifier.Add(field);
    }
    return identifier;
}

// Reads a field as text. An absent field gives "<missing>", so a test can tell it from a field
// that is present but empty.
std::string Value(const MCNetFieldArray& answer, unsigned short group, unsigned short element)
{
    const MCNetField* field = answer.GetField(group, element);
    if (field == nullptr)
        return "<missing>";
    std::string text(reinterpret_cast<const char*>(field->m_pData), field->GetDataSize());
    // DICOM pads values to an even length with a space or a zero byte; both are cut here. A binary
    // value loses its trailing zero bytes too: 02 00 comes back as the single byte 02.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// Patients 1 DOE JOHN and 2 doe jane and 3 SMITH, 4 MÜLLER^HANS (no study); studies 10, 11 (patient 1), 20 (patient 2),
// 30 (patient 3); series 100 and 101 of study 10 with three stored files each, 200 of 20.
class Search : public ::testing::Test
{
protected:
    // Patient 2 is inserted before patient 1, so the order of insertion differs from the order the
    // answers are expected in. Series 200 gets no IMAGE rows although its FILES_IN_SERIES is '1'.
    void SetUp() override
    {
        std::string rows =
            "insert into PATIENT (PATIENT_PRKEY, PATIENT_ID, PATIENT_NAME, PATIENT_BIRTHDATE, PATIENT_SEX,"
            " CHARACTER_SET) values (2, 'J2', 'doe jane', '19600101', 'F', 'ISO_IR 100'),"
            " (1, 'J1', 'DOE JOHN', '19500101', 'M', ''), (3, 'S3', 'SMITH', '19700101', 'M', ''),"
            " (4, 'M4', 'M\xC3\x9CLLER^HANS', '19800101', 'M', 'ISO_IR 100');"
            "insert into STUDY (STUDY_PRKEY, STUDY_INSTANCE_UID, STUDY_DATE, ACCESSION_NUMBER, MODALITIES_IN_STUDY,"
            " FILES_IN_STUDY, CHARACTER_SET, PATIENT_PRKEY) values"
            " (10, '1.10', '20240101', 'A10', 'CT/MR', '6', '', 1), (11, '1.11', '20240201', 'A11', 'MR', '0', '', 1),"
            " (20, '1.20', '20240115', 'A20', 'CT', '1', 'ISO_IR 100', 2), (30, '1.30', '20240301', 'A30', 'US', '0',"
            " '', 3);"
            "insert into SERIES (SERIES_PRKEY, SERIES_INSTANCE_UID, SERIES_NUMBER, MODALITY, FILES_IN_SERIES,"
            " CHARACTER_SET, STUDY_INSTANCE_UID, STUDY_PRKEY) values (100, '1.10.100', '1', 'CT', '3', '', '1.10', 10),"
            " (101, '1.10.101', '2', 'MR', '3', '', '1.10', 10), (200, '1.20.200', '1', 'CT', '1', '', '1.20', 20);";
        for (int series : {100, 101})
        {
            // Series 100 with n = 2 gives SOP Instance UID 100.2 and file 100-2. The file is
            // really written, because the retrieve lists leave out an image whose file is gone.
            for (int n = 1; n <= 3; ++n)
            {
                std::string path = db.Images() + std::to_string(series) + "-" + std::to_string(n);
                testsupport::WriteBytes(path, std::string("x"));
                rows += "insert into IMAGE (SOP_INSTANCE_UID, SOP_CLASS_UID, IMAGE_NUMBER, IMAGE_PATH_NAME, ROWS,"
                        " SERIES_PRKEY) values ('" +
                        std::to_string(series) + "." + std::to_string(n) + "', '1.2.840.10008.5.1.4.1.1.2', " +
                        std::to_string(n) + ", '" + path + "', 2, " + std::to_string(series) + ");";
            }
        }
        db.Query(rows);
        // The rows must be in place before this point. A fatal failure in SetUp makes GoogleTest
        // skip the test body, so no test runs its searches on a server that did not open.
        ASSERT_TRUE(server.Open(db.File(), ""));
    }

    // The result vector starts with one blank entry. A test that expects 0 answers therefore also
    // proves that the search emptied the vector instead of appending to it.
    std::vector<MCNetFieldArray> Find(const std::vector<Element>& elements, int socket = 5)
    {
        MCNetFieldArray identifier = Identifier(elements);
        std::vector<MCNetFieldArray> answers(1);
        server.SearchDatabase(identifier, answers, &socket);
        return answers;
    }
    // Same search for stored files, again starting from one leftover entry. Folders are stripped,
    // so expected names such as "100-1" do not depend on where the test database lives.
    std::vector<std::string> Files(const std::vector<Element>& elements, int socket = 5)
    {
        MCNetFieldArray identifier = Identifier(elements);
        std::vector<NSDBRetrieveFile> files(1);
        server.SearchDatabaseForFiles(identifier, files, &socket);
        std::vector<std::string> names;
        for (const NSDBRetrieveFile& file : files)
            names.push_back(fs::path(std::string(file.m_strFileName)).filename().string());
        return names;
    }

    // Members are destroyed in reverse order, so the server goes before the database object it was
    // opened on. Keep db declared first.
    TestDatabase db;
    NSSQLServer server;
};

using Names = std::vector<std::string>;
} // namespace

TEST_F(Search, StudyLevelByNamePrefixPatientByPatient)
{
    // "DOE*" takes in both DOE JOHN with studies 10 and 11 and doe jane with study 20, which makes
    // three answers.
    auto answers = Find({{0x0008, 0x0005, ""},
                         {0x0008, 0x0052, "STUDY"},
                         {0x0008, 0x1032, "x"},
                         {0x0010, 0x0010, "DOE*"},
                         {0x0020, 0x000D, ""},
                         {0x0020, 0x1208, ""}});
    ASSERT_EQ(answers.size(), 3u);
    // One patient's studies stay together: 1.11 of 20240201 comes before 1.20 of 20240115, so the
    // list is not sorted by date alone.
    const char* uids[] = {"1.10", "1.11", "1.20"};
    for (size_t i = 0; i < answers.size(); ++i)
    {
        EXPECT_EQ(answers[i].GetFieldCount(), 6u);
        EXPECT_EQ(Value(answers[i], 0x0020, 0x000D), uids[i]);
        EXPECT_EQ(Value(answers[i], 0x0008, 0x0052), "STUDY");
        // The "x" sent for this element neither restricts the answers nor is echoed; the field
        // comes back empty.
        EXPECT_EQ(Value(answers[i], 0x0008, 0x1032), "");
    }
    EXPECT_EQ(Value(answers[0], 0x0010, 0x0010), "DOE JOHN");
    // Neither the patient nor the study row names a character set here, yet the answer still
    // declares UTF-8.
    EXPECT_EQ(Value(answers[0], 0x0008, 0x0005), "ISO_IR 192");
    EXPECT_EQ(Value(answers[0], 0x0020, 0x1208), "6");
    EXPECT_EQ(Value(answers[2], 0x0010, 0x0010), "doe jane");
    // Stored from a Latin-1 file, answered in what its values are.
    EXPECT_EQ(Value(answers[2], 0x0008, 0x0005), "ISO_IR 192");
}

TEST_F(Search, KeysAndLevels)
{
    // Counts follow from the rows in SetUp. For example, study dates from 20240115 on are those of
    // studies 20, 11 and 30, so 3; "US\\MR" means either value and finds CT/MR, MR and US, so 3. A
    // study date sent at PATIENT level is ignored and gives all 4 patients, including the one
    // without a study.
    const struct
    {
        std::vector<Element> identifier;
        size_t answers;
    } cases[] = {
        // A level answers by its own keys and those above it; keys below it do not restrict.
        {{{0x0008, 0x0052, "PATIENT"}, {0x0010, 0x0030, "19500101-19600101"}}, 2},
        {{{0x0008, 0x0052, "PATIENT"}, {0x0008, 0x0020, "20240101"}}, 4},
        {{{0x0008, 0x0052, "patient "}, {0x0010, 0x0020, "J*"}}, 2},
        {{{0x0008, 0x0052, "PATIENT"}, {0x0010, 0x0020, "J"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0020, "-20240115"}}, 2},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0020, "20240115-"}}, 3},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0020, "20240201"}}, 1},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0020, "abc"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0061, "MR"}}, 2},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0061, "US\\MR"}}, 3},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0050, "A1*"}}, 2},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0050, "A?0"}}, 3},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0050, "a10"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0020, 0x000D, "1.11\\1.30"}}, 2},
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0010, "*"}}, 4},
        // Names: wildcards anywhere, letter case not significant.
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0010, "*e j*"}}, 3},
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0010, "DOE?JOHN"}}, 2},
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0010, "Doe Jane"}}, 1},
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0010, "DOE"}}, 0},
        {{{0x0008, 0x0052, "SERIES"}, {0x0020, 0x000E, "1.10.100"}}, 1},
        {{{0x0008, 0x0052, "SERIES"}, {0x0008, 0x0060, "CT"}}, 2},
        {{{0x0008, 0x0052, "SERIES"}, {0x0008, 0x0060, "CT"}, {0x0010, 0x0020, "J1"}}, 1},
        {{{0x0008, 0x0052, "IMAGE"}, {0x0020, 0x000D, "1.10"}}, 6},
        {{{0x0008, 0x0052, "IMAGE"}, {0x0008, 0x0018, "100.2\\101.3"}}, 2},
        {{{0x0008, 0x0052, "IMAGE"}, {0x0020, 0x000E, "1.10.101"}, {0x0020, 0x0013, "2"}}, 1},
        {{{0x0010, 0x0010, "DOE"}}, 0},
        {{{0x0008, 0x0052, "FRAME"}}, 0},
        // Hostile keys are matched literally: the value's own SQL pattern characters stay.
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0010, "x' OR '1'='1"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0020, "%"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0010, "%*"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0010, "DOE_*"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0010, 0x0010, "DOE\\*"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0050, "A_0"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0050, "[A]*"}}, 0},
        {{{0x0008, 0x0052, "STUDY"}, {0x0008, 0x0020, "STUDY_DATE >= '0'"}}, 0},
    };
    for (const auto& c : cases)
    {
        const MCNetFieldArray identifier = Identifier(c.identifier);
        // On failure this prints the level and the last key of the case, which is the one that
        // distinguishes it.
        EXPECT_EQ(Find(c.identifier).size(), c.answers)
            << Value(identifier, 0x0008, 0x0052) << " "
            << identifier.GetField(identifier.GetFieldCount() - 1)->ToString();
    }
    server.Close();
    // The four studies of SetUp are still there after the keys that contain SQL text.
    EXPECT_EQ(db.Query("select count(*) from STUDY"), "4\n");
}

TEST_F(Search, MissingOrUnknownLevelIsRefused)
{
    // "-" is a marker for leaving the level element out altogether, as opposed to sending it empty
    // or with an unknown name.
    for (const char* level : {"", "FRAME", "-"})
    {
        MCNetFieldArray identifier =
            Identifier(level[0] == '-' ? std::vector<Element>{{0x0010, 0x0010, "*"}}
                                       : std::vector<Element>{{0x0008, 0x0052, level}, {0x0010, 0x0010, "*"}});
        // Both vectors start empty here, so the check below shows that a refused search adds
        // nothing.
        std::vector<MCNetFieldArray> answers;
        std::vector<NSDBRetrieveFile> files;
        int socket = 5;
        EXPECT_EQ(server.SearchDatabase(identifier, answers, &socket), 0xA900) << level;
        EXPECT_EQ(server.SearchDatabaseForFiles(identifier, files, &socket), 0xA900) << level;
        EXPECT_TRUE(answers.empty() && files.empty());
    }
}

// The rows hold UTF-8: an answer with such text says so, whatever the file's set was.
TEST_F(Search, AnswersDeclareTheCharacterSetOfTheirBytes)
{
    // The wildcard has to cover the two UTF-8 bytes C3 9C of one letter. No character set is
    // requested in this query.
    auto answers = Find({{0x0008, 0x0052, "PATIENT"}, {0x0010, 0x0010, "M*LLER^HANS"}, {0x0010, 0x0020, ""}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Value(answers[0], 0x0008, 0x0005), "ISO_IR 192");
    EXPECT_EQ(Value(answers[0], 0x0010, 0x0010), "M\xC3\x9CLLER^HANS");
    // The character set was not asked for, yet it is added, and as the first field, ahead of the
    // level.
    EXPECT_EQ(answers[0].GetField(0)->m_nElement, 0x0005);
    // A Latin-1 key matches the same row.
    answers = Find({{0x0008, 0x0005, "ISO_IR 100"}, {0x0008, 0x0052, "PATIENT"}, {0x0010, 0x0010, "M\xDCLLER*"}});
    // The key holds the single byte DC, while the row holds C3 9C. They can only match once the
    // key is converted from the character set the query declares.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Value(answers[0], 0x0008, 0x0005), "ISO_IR 192");
}

TEST_F(Search, ImageLevelAnswersAndCancellation)
{
    auto answers = Find({{0x0008, 0x0052, "IMAGE"},
                         {0x0008, 0x0018, ""},
                         {0x0010, 0x0030, ""},
                         {0x0020, 0x000D, "1.10"},
                         {0x0020, 0x000E, ""},
                         {0x0028, 0x0010, ""}});
    ASSERT_EQ(answers.size(), 6u);
    // Images come series by series: 100.1 to 100.3 take indexes 0 to 2 and 101.1 index 3, so index
    // 4 is 101.2.
    EXPECT_EQ(Value(answers[4], 0x0020, 0x000D), "1.10");
    EXPECT_EQ(Value(answers[4], 0x0020, 0x000E), "1.10.101");
    EXPECT_EQ(Value(answers[4], 0x0008, 0x0018), "101.2");
    // Rows is a US: two bytes, little endian.
    EXPECT_EQ(Value(answers[4], 0x0028, 0x0010), std::string("\x02", 1));
    // Value cut the zero high byte above, so the full size of two bytes is checked separately.
    EXPECT_EQ(answers[4].GetField(0x0028, 0x0010)->GetDataSize(), 2u);
    // Patient 1 has the birth date 19500101, but an image level answer returns this field empty;
    // it is present, or Value would give "<missing>".
    EXPECT_EQ(Value(answers[4], 0x0010, 0x0030), "");

    // With -1 as the socket value both searches end with no results, and even the entry the helper
    // put in beforehand is gone.
    EXPECT_TRUE(Find({{0x0008, 0x0052, "STUDY"}}, -1).empty());
    EXPECT_TRUE(Files({{0x0008, 0x0052, "STUDY"}}, -1).empty());

    // The free function leaves the answers as they were when the database does not open.
    DNL_InitDBase(CStringA(db.Folder().File("missing.db").c_str()), CStringA(db.Images().c_str()));
    MCNetFieldArray identifier = Identifier({{0x0008, 0x0052, "STUDY"}});
    // Two entries go in and two must remain, unlike the server's own method, which empties the
    // vector it is given.
    std::vector<MCNetFieldArray> kept(2);
    int socket = 5;
    SearchDatabase(identifier, kept, &socket);
    EXPECT_EQ(kept.size(), 2u);
}

TEST_F(Search, RetrieveFileLists)
{
    // Files are listed by series and then by image number, so callers get a stable order.
    EXPECT_EQ(Files({{0x0008, 0x0052, "STUDY"}, {0x0020, 0x000D, "1.10"}}),
              (Names{"100-1", "100-2", "100-3", "101-1", "101-2", "101-3"}));
    EXPECT_EQ(Files({{0x0008, 0x0052, "SERIES"}, {0x0020, 0x000D, "1.10"}, {0x0020, 0x000E, "1.10.101"}}),
              (Names{"101-1", "101-2", "101-3"}));
    // The unique keys alone would find three files. The name of a patient who does not own the
    // study still restricts the list, down to nothing.
    EXPECT_TRUE(Files({{0x0008, 0x0052, "SERIES"},
                       {0x0010, 0x0010, "SMITH"},
                       {0x0020, 0x000D, "1.10"},
                       {0x0020, 0x000E, "1.10.101"}})
                    .empty());
    // Without the unique keys of its level, a retrieve is refused rather than widened.
    const std::vector<std::vector<Element>> unnamed = {
        {{0x0008, 0x0052, "STUDY"}},
        {{0x0008, 0x0052, "STUDY"}, {0x0020, 0x000D, "*"}},
        {{0x0008, 0x0052, "PATIENT"}, {0x0010, 0x0010, "DOE*"}},
        {{0x0008, 0x0052, "SERIES"}, {0x0020, 0x000E, "1.10.101"}},
        {{0x0008, 0x0052, "IMAGE"}, {0x0020, 0x000D, "1.10"}, {0x0008, 0x0018, "101.?"}},
    };
    // The keys are a study without a UID, a wildcard for a UID, a patient by name only, a series
    // without its study, and an image UID with a wildcard. The status is checked together with an
    // emptied list.
    for (const std::vector<Element>& keys : unnamed)
    {
        MCNetFieldArray identifier = Identifier(keys);
        std::vector<NSDBRetrieveFile> files(1);
        int socket = 5;
        EXPECT_EQ(server.SearchDatabaseForFiles(identifier, files, &socket), 0xA900) << keys.back().value;
        EXPECT_TRUE(files.empty());
    }
    // No series UID is needed at image level. The result follows series order, not the order of
    // the UIDs in the key.
    EXPECT_EQ(Files({{0x0008, 0x0052, "IMAGE"}, {0x0020, 0x000D, "1.10"}, {0x0008, 0x0018, "101.2\\100.3"}}),
              (Names{"100-3", "101-2"}));
    fs::remove(db.Images() + "100-2");
    db.Query("update IMAGE set SOP_CLASS_UID = '' where SOP_INSTANCE_UID = '101.3'");
    // Six images less 100-2, whose file is gone, and 101.3, whose SOP class is empty, leaves four.
    // Study 11 has no series and adds none.
    EXPECT_EQ(Files({{0x0008, 0x0052, "PATIENT"}, {0x0010, 0x0020, "J1"}}),
              (Names{"100-1", "100-3", "101-1", "101-2"}));
}

// Stores two files in one series of study 1.5 and one file in each of two series of study 1.6,
// then asks for the series grouped by study, as at the end of an association.
TEST(SearchReceived, SeriesOfAnAssociationPerStudy)
{
    TestDatabase db;
    std::vector<CDicomFile*> stored;
    const struct
    {
        const char* study;
        const char* series;
        const char* sop;
    } received[] = {{"1.5", "1.5.1", "1.5.1.1"},
                    {"1.5", "1.5.1", "1.5.1.2"},
                    {"1.6", "1.6.1", "1.6.1.1"},
                    {"1.6", "1.6.2", "1.6.2.1"}};
    int n = 0;
    for (const auto& r : received)
    {
        dbtest::Identity id{"DOE^JOHN", "123"};
        id.study = r.study;
        id.series = r.series;
        id.sop = r.sop;
        std::string text = db.Folder().File("r" + std::to_string(n) + ".txt");
        // The counter is raised only here, so the text file and the data set made from it share a
        // number.
        std::string set = db.Folder().File("r" + std::to_string(n++) + ".set");
        testsupport::WriteBytes(text, dbtest::DumpText(id));
        ASSERT_EQ(
            testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "--write-dataset", "--write-xfer-little", text, set}).exitCode,
            0);
        auto bytes = testsupport::ReadBytes(set);
        CDicomFile* file = nullptr;
        CStringA log;
        ASSERT_TRUE(
            WriteFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA("1.2.840.10008.1.2.1"), file, log))
            << log;
        // The test owns the headers handed back by the store. They must live until
        // UpdateTransferredSeries has read them and are deleted further down.
        stored.push_back(file);
    }
    // Series 1.6.2 was removed while the association ran.
    db.Query("delete from SERIES where SERIES_INSTANCE_UID = '1.6.2'");
    std::vector<std::vector<NSDBReceivedSeries>> studies;
    std::vector<CStringA> folders;
    CStringA error;
    ASSERT_TRUE(UpdateTransferredSeries(nullptr, stored, studies, folders, error));
    EXPECT_TRUE(error.IsEmpty());
    std::string patient = db.Images() + "DOE JOHN (0001)";
    ASSERT_EQ(studies.size(), 2u);
    // Both files of study 1.5 fall into one series entry, not one per file.
    ASSERT_EQ(studies[0].size(), 1u);
    EXPECT_STREQ(studies[0][0].m_strStudyInstanceUID, "1.5");
    EXPECT_EQ(std::string(studies[0][0].m_strSeriesPath), patient + "/1.5/1.5.1\\");
    // Two series of study 1.6 were received, but the one whose row was deleted is left out without
    // an error being reported.
    ASSERT_EQ(studies[1].size(), 1u);
    EXPECT_EQ(std::string(studies[1][0].m_strSeriesPath), patient + "/1.6/1.6.1\\");
    ASSERT_EQ(folders.size(), 2u);
    // Study 1.6 ends with one series and one file, though two of each were stored before the row
    // was removed.
    EXPECT_EQ(db.Query("select FILES_IN_SERIES from SERIES order by SERIES_PRKEY; select SERIES_IN_STUDY,"
                       " FILES_IN_STUDY from STUDY order by STUDY_PRKEY"),
              "2\n1\n1|2\n1|1\n");
    for (CDicomFile* file : stored)
        delete file;

    std::vector<CDicomFile*> none;
    DNL_InitDBase(CStringA(db.Folder().File("missing.db").c_str()), CStringA(db.Images().c_str()));
    // Even an empty list of files fails when the database cannot be opened, so success here never
    // just means that there was nothing to do.
    EXPECT_FALSE(UpdateTransferredSeries(nullptr, none, studies, folders, error));
    EXPECT_STREQ(error, "The database is not accesible");
}
