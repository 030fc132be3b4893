// Anonymisation, header edits and UID changes of a series, judged in the written bytes and by
// dcmdump, with the frames' undo.

#include "SeriesFilesTestUtil.h"

#include "core/tests/Corpus.h"

#include "dicom/CDicomTag.h"
#include "series/CDicomFrame.h"
#include "ui/common/NSUserOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace seriesfiles_test;

namespace
{

// Reads the element's raw bytes as text and strips the padding at the end, since DICOM fills
// values to an even length: "ID1" may be held as "ID1 " and an odd-length UID ends in a NUL. A
// missing element, one without data and one holding just padding all give "", so a test for
// absence has to use GetTag instead.
std::string Value(CDicomHeader& header, unsigned short group, unsigned short element)
{
    CDicomTag* tag = header.GetTag(group, element);
    if (tag == nullptr || tag->GetData() == nullptr)
        return "";
    std::string value(reinterpret_cast<const char*>(tag->GetData()), tag->GetDataSize());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
        value.pop_back();
    return value;
}

// Searches the raw bytes rather than parsed elements, so a value left in the meta header, a
// sequence or a private element is found too. A file without bytes contains no non-empty text, so
// a check that something is gone needs the write asserted first.
bool BytesContain(const std::string& path, const std::string& text)
{
    const std::vector<unsigned char> bytes = ReadBytes(path);
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The anonymising flags are process-wide: each test sets what it needs and clears them after.
class AnonFlags
{
public:
    // Clears the whole array before setting the listed entries, so flags left by earlier code
    // cannot leak in. The numbers are indexes into g_uAnonOptions and must lie within it.
    explicit AnonFlags(std::initializer_list<int> set)
    {
        std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
        for (int flag : set)
            g_uAnonOptions[flag] = 1;
    }
    // Sets the flags to zero instead of restoring earlier values, so two of these objects must not
    // overlap: the end of the inner one would switch off the flags of the outer one.
    ~AnonFlags() { std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions); }
    // A copy would clear the flags in its own destructor while the first object is still in use.
    AnonFlags(const AnonFlags&) = delete;
    AnonFlags& operator=(const AnonFlags&) = delete;
};

// Extra elements in the text form the fixture writer takes: birth date, institution and a patient
// comment. The tests search for these exact strings, so a change here has to be followed there.
const char* kIdentifying = "(0010,0030) DA [19700101]\n(0008,0080) LO [General Hospital]\n"
                           "(0010,4000) LT [seen before]\n";

// Adds what a plain list of elements would not exercise: a sequence of undefined length with a
// nested item, and a private element. (0009,0010) reserves the block 10 that (0009,1001) belongs
// to, so the two lines go together.
const std::string kWithSequenceAndPrivate = std::string(kIdentifying) +
                                            "(0008,1140) SQ (Sequence with undefined length #=1)\n"
                                            "  (fffe,e000) na (Item with undefined length #=2)\n"
                                            "    (0008,1150) UI [1.2.840.10008.5.1.4.1.1.2]\n"
                                            "    (0008,1155) UI [1.2.3.4.5.6.7.99]\n"
                                            "  (fffe,e00d) na (ItemDelimitationItem)\n"
                                            "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                                            "(0009,0010) LO [UNDO TEST]\n"
                                            "(0009,1001) LO [kept private value]\n";

// Slices are numbered from 1 while file indexes start at 0, so file i carries Instance Number i +
// 1 and the SOP Instance UID 1.2.3.4.5.6.7.(i + 1), which the tests rely on. A failed ASSERT
// leaves just this helper; the calling test goes on.
void OpenSlices(CDicomSeries& series, const TempDir& dir, int count = 3)
{
    for (int instance = 1; instance <= count; ++instance)
        Slice(dir, "ct", instance, kIdentifying);
    ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false)) << series.GetLastMessage();
    ASSERT_EQ(series.GetDicomFileCount(), static_cast<unsigned long>(count));
}

// Takes each frame back by a single step, not to its first state: after two changes it has to be
// called twice. Frames with nothing to undo are passed over.
void UndoAll(CDicomSeries& series)
{
    for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
        if (series.GetFrame(n)->CanUndo())
            series.GetFrame(n)->Undo();
}

} // namespace

TEST(CDicomSeriesAnonymize, WrittenFilesHoldNoRemovedValueAndShareTheirNewUIDs)
{
    // Must be set before Anonymize runs, and lives to the end of the test, so the flags are also
    // on while the undo is checked.
    AnonFlags flags({2, 12});
    TempDir dir;
    CDicomSeries series;
    OpenSlices(series, dir);
    // The fourth argument is a series UID; null leaves the choice of the new one to the series.
    // The checks below therefore compare the UIDs with each other and with the old ones, not with
    // fixed values.
    ASSERT_TRUE(series.Anonymize("Anon^Name", "ANON01", nullptr, nullptr));
    // Sets drop duplicates, so their sizes after three files tell how many different UIDs were
    // written: three instances, one series and one study are expected.
    std::set<std::string> sops, seriesUIDs, studyUIDs;
    std::filesystem::create_directories(dir.File("out"));
    for (unsigned long i = 0; i < 3; ++i)
    {
        const std::string out = dir.File("out/a" + std::to_string(i) + ".dcm");
        ASSERT_TRUE(series.WriteFile(i, out.c_str()));
        // "1.2.3.4.5.6.7." is the common start of the slices' SOP Instance UIDs, so one search
        // covers the old UID of each slice, wherever in the file it might remain.
        for (const char* removed : {"Test^Patient", "ID1", "19700101", "General Hospital", "1.2.3.4.5.6.7."})
            EXPECT_FALSE(BytesContain(out, removed)) << removed << " in " << out;
        CDicomFile back;
        ASSERT_TRUE(back.ReadFile(CStringA(out.c_str()), false));
        EXPECT_EQ(Value(back, 0x0010, 0x0010), "Anon^Name");
        EXPECT_EQ(Value(back, 0x0010, 0x0020), "ANON01");
        // DICOM requires the Media Storage SOP Instance UID in the meta header to equal the SOP
        // Instance UID of the data set, so an anonymisation has to change both together.
        EXPECT_EQ(Value(back, 0x0002, 0x0003), Value(back, 0x0008, 0x0018));
        sops.insert(Value(back, 0x0008, 0x0018));
        seriesUIDs.insert(Value(back, 0x0020, 0x000E));
        studyUIDs.insert(Value(back, 0x0020, 0x000D));
        // A non-empty listing shows that dcmdump, a reader independent of this program, can parse
        // the written file.
        EXPECT_FALSE(DumpText(dir, out).empty());
    }
    EXPECT_EQ(sops.size(), 3u);
    // These have to be ASSERTs: the lines below dereference begin(), which is not allowed on an
    // empty set.
    ASSERT_EQ(seriesUIDs.size(), 1u);
    ASSERT_EQ(studyUIDs.size(), 1u);
    EXPECT_NE(*seriesUIDs.begin(), "1.2.3.4.5.1");
    EXPECT_NE(*studyUIDs.begin(), "1.2.3.4.5");
    // 64 characters is the longest UID that DICOM allows.
    EXPECT_LE(seriesUIDs.begin()->size(), 64u);

    // Undo brings every file's header back.
    UndoAll(series);
    for (unsigned long i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Value(*series.GetDicomFile(i), 0x0010, 0x0010), "Test^Patient");
        EXPECT_EQ(Value(*series.GetDicomFile(i), 0x0020, 0x000E), "1.2.3.4.5.1");
    }
}

// Calls AnonymizeTag on single elements, without any file open. A blanked value keeps its length:
// text turns into spaces, so "1.82" becomes four spaces, while a binary VR is filled with zero
// bytes. An element whose flag is off keeps its value.
TEST(CDicomSeriesAnonymize, BlankingKeepsLengthsAndTextness)
{
    AnonFlags flags({24, 31});
    CDicomSeries series;
    const struct
    {
        unsigned short element;
        const char* vr;
        // std::string with an explicit count, because the binary case holds NUL bytes, at which a
        // C string would end.
        std::string value;
        std::string blanked;
    } cases[] = {
        {0x0040, "CS", "M ", "  "},                                       // Patient's Sex, flag 24
        {0x1020, "DS", "1.82", "    "},                                   // Patient's Size, flag 31
        {0x1020, "FD", std::string("\1\2\3\4", 4), std::string(4, '\0')}, // not a text VR
        {0x1030, "DS", "75.5", "75.5"},                                   // Patient's Weight: its flag is off
    };
    for (const auto& c : cases)
    {
        CDicomTag tag(0x0010, c.element, static_cast<unsigned int>(c.value.size()),
                      reinterpret_cast<const unsigned char*>(c.value.data()));
        tag.SetVR(c.vr);
        series.AnonymizeTag(&tag);
        // Compares the full data size rather than using Value, which would strip the very spaces
        // and NULs this test is about.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag.GetData()), tag.GetDataSize()), c.blanked)
            << c.element << " " << c.vr;
    }
    // A null element has to be accepted; the test passes this point by returning from the call.
    series.AnonymizeTag(nullptr);
}

// Each case is a call that must return false. They all run while the table is being filled, one
// after another on the same series, so the checks after the loop would show a change made by any
// of them.
TEST(CDicomSeriesAnonymize, UnusableValuesRefuseAndChangeNothing)
{
    TempDir dir;
    CDicomSeries series;
    OpenSlices(series, dir, 2);
    // The new SOP Instance UID is the base, a dot and a number. 63 characters + 1 + 1 digit = 65,
    // one over the limit, although the base alone would fit.
    const std::string base63(63, '1');
    const struct
    {
        const char* what;
        bool ok;
    } results[] = {
        {"series UID with letters", series.Anonymize("X", "Y", nullptr, "1.2.abc")},
        {"study UID too long", series.ChangeStudyInstanceUID(std::string(65, '1').c_str())},
        {"base that overflows", series.ChangeSOPInstanceUID(base63.c_str())},
        {"null series UID", series.ChangeSeriesInstanceUID(nullptr)},
        {"leading zero", series.ChangeUIDs("1.02", nullptr, nullptr, true, false, false)},
        {"file index out of range", series.ChangeUIDs(2ul, "1.2", nullptr, nullptr, true, false, false)},
        {"null edited header", series.Modify(series.GetDicomFile(0), nullptr)},
        {"null element", series.ModifyFiles(nullptr, true)},
    };
    for (const auto& r : results)
        EXPECT_FALSE(r.ok) << r.what;
    // A refused call must leave neither a changed value nor an undo step; otherwise the user could
    // undo something that never happened.
    for (unsigned long i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Value(*series.GetDicomFile(i), 0x0010, 0x0010), "Test^Patient");
        EXPECT_EQ(Value(*series.GetDicomFile(i), 0x0008, 0x0018), "1.2.3.4.5.6.7." + std::to_string(i + 1));
        EXPECT_FALSE(series.GetFrame(i)->CanUndo());
    }
}

TEST(CDicomSeriesAnonymize, UIDChangesFollowTheVisibleFrames)
{
    TempDir dir;
    CDicomSeries series;
    OpenSlices(series, dir);
    // The three flags choose which of the SOP, series and study UIDs are changed. The study UID is
    // passed but its flag is false, so the value given for it must be ignored.
    ASSERT_TRUE(series.ChangeUIDs("1.2.840.99", "1.2.840.99.7", "1.2.840.99.8", true, true, false));
    for (unsigned long i = 0; i < 3; ++i)
    {
        CDicomFile& file = *series.GetDicomFile(i);
        // The instance UIDs are numbered from 1 in frame order: frame 0 gets 1.2.840.99.1 and
        // frame 2 gets 1.2.840.99.3.
        EXPECT_EQ(Value(file, 0x0008, 0x0018), "1.2.840.99." + std::to_string(i + 1));
        EXPECT_EQ(Value(file, 0x0002, 0x0003), Value(file, 0x0008, 0x0018));
        EXPECT_EQ(Value(file, 0x0020, 0x000E), "1.2.840.99.7");
        EXPECT_EQ(Value(file, 0x0020, 0x000D), "1.2.3.4.5"); // not asked for
    }
    // The index form changes one file; every frame still records a state.
    ASSERT_TRUE(series.ChangeUIDs(1ul, nullptr, nullptr, "1.2.840.99.9", false, false, true));
    EXPECT_EQ(Value(*series.GetDicomFile(1), 0x0020, 0x000D), "1.2.840.99.9");
    EXPECT_EQ(Value(*series.GetDicomFile(0), 0x0020, 0x000D), "1.2.3.4.5");
    // Two changes must give a count of 3 on each frame, also on frames 0 and 2, whose files the
    // second change left alone. This keeps the frames in step, so that one undo on each of them
    // takes back the same change.
    for (unsigned long n = 0; n < 3; ++n)
        EXPECT_EQ(series.GetFrame(n)->GetUndoCount(), 3) << n;
    // The first round takes back the study UID of file 1 alone; the second takes back the new
    // instance and series UIDs and so reaches the headers as opened.
    UndoAll(series);
    EXPECT_EQ(Value(*series.GetDicomFile(1), 0x0020, 0x000D), "1.2.3.4.5");
    UndoAll(series);
    EXPECT_EQ(Value(*series.GetDicomFile(2), 0x0008, 0x0018), "1.2.3.4.5.6.7.3");
}

TEST(CDicomSeriesAnonymize, FileWithoutMetaHeaderGetsOnlyItsInstanceUIDThenPart10)
{
    TempDir dir;
    const std::string slice = Slice(dir, "ct", 1);
    const std::string bare = dir.File("bare.dcm");
    // With -F dcmconv writes the bare data set without a meta header, and +ti makes it implicit VR
    // little endian, the encoding a reader has to assume when no transfer syntax is given.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "-F", "+ti", slice, bare}), 0);
    CDicomSeries series;
    CStringA path(bare.c_str());
    ASSERT_TRUE(series.OpenFile(path));
    ASSERT_TRUE(series.ChangeSOPInstanceUID("1.2.840.5"));
    CDicomFile& file = *series.GetDicomFile(0);
    EXPECT_EQ(Value(file, 0x0008, 0x0018), "1.2.840.5.1");
    // The UID change must not create a lone group 0002 element in a file that has no meta header.
    // The casts select the GetTag overload that looks up by group and element.
    EXPECT_EQ(file.GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0003)), nullptr);

    // This is the step that adds the preamble and meta header. The written file is then checked
    // for its Transfer Syntax UID (0002,0010), for the changed UID and for unaltered pixel
    // samples.
    ASSERT_TRUE(series.ConvertToPart10());
    EXPECT_TRUE(file.GetHasPreable());
    const std::string out = dir.File("part10.dcm");
    ASSERT_TRUE(series.WriteFile(0, out.c_str()));
    const std::string dump = DumpText(dir, out);
    EXPECT_NE(dump.find("(0002,0010)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("1.2.840.5.1"), std::string::npos) << dump;
    EXPECT_EQ(FileSamples(out), FileSamples(slice));
}

TEST(CDicomSeriesAnonymize, EditedHeaderDifferencesReachEveryFile)
{
    TempDir dir;
    CDicomSeries series;
    OpenSlices(series, dir);
    // Two copies of the same header, one of them edited. Modify works out what differs between
    // them and applies that to each file, so the copies must be equal before the editing starts.
    CDicomFile old(series.GetDicomFile(0), false);
    CDicomFile edited(series.GetDicomFile(0), false);
    edited.RemoveTag(0x0010, 0x4000);
    CDicomTag description(0x0008, 0x1030, "Edited study");
    edited.AddTag(&description);
    ASSERT_TRUE(series.Modify(&old, &edited));
    for (unsigned long i = 0; i < 3; ++i)
    {
        CDicomFile& file = *series.GetDicomFile(i);
        EXPECT_EQ(file.GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0x4000)), nullptr);
        EXPECT_EQ(Value(file, 0x0008, 0x1030), "Edited study");
        // What the versions agree on stays each file's own.
        EXPECT_EQ(Value(file, 0x0008, 0x0018), "1.2.3.4.5.6.7." + std::to_string(i + 1));
    }
    UndoAll(series);
    EXPECT_EQ(Value(*series.GetDicomFile(2), 0x0010, 0x4000), "seen before");

    // The current-file form makes only the active frame's file equal to the edited version.
    series.SetActiveFrame(1);
    CDicomFile target(series.GetDicomFile(1), false);
    target.SetPatientName("Other^Name");
    ASSERT_TRUE(series.ModifyCurrentFile(&target));
    EXPECT_EQ(Value(*series.GetDicomFile(1), 0x0010, 0x0010), "Other^Name");
    EXPECT_EQ(Value(*series.GetDicomFile(0), 0x0010, 0x0010), "Test^Patient");
    ASSERT_TRUE(series.AnonymizeCurrentFile("Third^Name", "", nullptr, nullptr, nullptr));
    EXPECT_EQ(Value(*series.GetDicomFile(1), 0x0010, 0x0010), "Third^Name");
    // Each edit of the current file is a step of its own, so one undo returns to "Other^Name" and
    // not to the "Test^Patient" from before both edits.
    series.GetFrame(1)->Undo();
    EXPECT_EQ(Value(*series.GetDicomFile(1), 0x0010, 0x0010), "Other^Name");
}

namespace
{

// Every element of a header with its nesting, VR, lengths and value bytes; Pixel Data aside.
void ListHeld(CDicomTag* tag, int depth, std::vector<std::string>& lines)
{
    char head[64];
    snprintf(head, sizeof head, "%d (%04x,%04x) %s %u %u ", depth, tag->GetGroup(), tag->GetElement(),
             static_cast<const char*>(tag->GetVR()), tag->GetShortSize(), tag->GetLongSize());
    std::string line = head;
    const unsigned char* data = tag->GetData();
    for (unsigned int i = 0; data != nullptr && i < tag->GetDataSize(); ++i)
    {
        // Two hex digits and the closing NUL need three bytes.
        char hex[4];
        snprintf(hex, sizeof hex, "%02x", data[i]);
        line += hex;
    }
    lines.push_back(line);
    for (unsigned long i = 0; i < tag->GetSQTagCount(); ++i)
        ListHeld(tag->GetSQTag(i), depth + 1, lines);
}

// Group 7FE0 is left out at the top level, so the lists compare headers and do not spell out the
// pixels in hex.
std::vector<std::string> HeaderAsHeld(CDicomHeader& header)
{
    std::vector<std::string> lines;
    for (unsigned long i = 0; i < header.GetTagCount(); ++i)
        if (header.GetTag(i)->GetGroup() != 0x7FE0)
            ListHeld(header.GetTag(i), 0, lines);
    return lines;
}

// Reads the file afresh, independent of the series under test. An unreadable file gives an empty
// list, which callers must rule out before they compare.
std::vector<std::string> HeaderOnDisk(const std::string& path)
{
    CDicomFile file;
    if (!file.ReadFile(CStringA(path.c_str()), false))
        return {};
    return HeaderAsHeld(file);
}

} // namespace

// The header an undo brings back is the one read from the file (the frames' original header,
// whose elements are made only when the undo needs them): every element, sequences and private
// ones included, as it is on disk.
TEST(CDicomSeriesAnonymize, UndoGivesEveryFileItsHeaderAsRead)
{
    struct Edit
    {
        const char* name;
        std::function<bool(CDicomSeries&)> apply;
    };
    const std::vector<Edit> edits = {
        {"anonymise the series", [](CDicomSeries& s) { return s.Anonymize("Anon^Name", "ANON01", nullptr, nullptr); }},
        {"anonymise the current file",
         [](CDicomSeries& s) { return s.AnonymizeCurrentFile("Other^Name", "ID9", nullptr, nullptr, nullptr); }},
        {"edited differences",
         [](CDicomSeries& s)
         {
             CDicomFile old(s.GetDicomFile(0), false);
             CDicomFile edited(s.GetDicomFile(0), false);
             // Removes a sequence and a private element, as these are the hardest for an undo to
             // bring back complete.
             edited.RemoveTag(0x0008, 0x1140);
             edited.RemoveTag(0x0009, 0x1001);
             CDicomTag description(0x0008, 0x1030, "Edited study");
             edited.AddTag(&description);
             return s.Modify(&old, &edited);
         }},
    };
    AnonFlags flags({2, 12});
    for (const Edit& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        TempDir dir;
        std::vector<std::string> paths;
        for (int instance = 1; instance <= 2; ++instance)
            paths.push_back(Slice(dir, "ct", instance, kWithSequenceAndPrivate));
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false)) << series.GetLastMessage();
        ASSERT_EQ(series.GetDicomFileCount(), 2u);
        ASSERT_TRUE(edit.apply(series));
        std::vector<bool> changed;
        for (unsigned long i = 0; i < 2; ++i)
            changed.push_back(HeaderAsHeld(*series.GetDicomFile(i)) != HeaderOnDisk(paths[i]));
        // Without a real change the comparison after the undo would prove nothing. File 0 alone is
        // required to differ, because the edit of the current file need not touch the other one.
        EXPECT_TRUE(changed[0]);
        UndoAll(series);
        for (unsigned long i = 0; i < 2; ++i)
        {
            const std::vector<std::string> read = HeaderOnDisk(paths[i]);
            ASSERT_FALSE(read.empty());
            EXPECT_EQ(HeaderAsHeld(*series.GetDicomFile(i)), read) << "file " << i;
            // Asked for after the undo and compared separately: both the header now in use and the
            // original one kept by the frame have to match the file on disk.
            CDicomHeader* original = series.GetFrame(i)->GetOriginalDicomHeader();
            ASSERT_NE(original, nullptr);
            EXPECT_EQ(HeaderAsHeld(*original), read) << "file " << i;
        }
    }
}

// ModifyFiles sets one element in each file when its second argument is true and removes it when
// false, and records no undo step in either case. Instance Number is refused, as one value for all
// would make the slices' numbers equal.
TEST(CDicomSeriesAnonymize, OneElementInEveryFileWithoutUndo)
{
    TempDir dir;
    CDicomSeries series;
    OpenSlices(series, dir, 2);
    CDicomTag instance(0x0020, 0x0013, "99");
    EXPECT_FALSE(series.ModifyFiles(&instance, true));
    CDicomTag station(0x0008, 0x1010, "CT7");
    ASSERT_TRUE(series.ModifyFiles(&station, true));
    for (unsigned long i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Value(*series.GetDicomFile(i), 0x0008, 0x1010), "CT7");
        // Each file must still have its own number after the refused call, not the 99.
        EXPECT_EQ(Value(*series.GetDicomFile(i), 0x0020, 0x0013), std::to_string(i + 1));
        EXPECT_FALSE(series.GetFrame(i)->CanUndo());
    }
    ASSERT_TRUE(series.ModifyFiles(&station, false));
    EXPECT_EQ(series.GetDicomFile(1)->GetTag(static_cast<unsigned short>(0x0008), static_cast<unsigned short>(0x1010)),
              nullptr);
}

namespace
{

// Each file of the series saved into folder, its paths in file order.
std::vector<std::string> SaveAll(CDicomSeries& series, const TempDir& dir, const std::string& folder)
{
    std::filesystem::create_directories(dir.File(folder));
    std::vector<std::string> paths;
    for (unsigned long i = 0; i < series.GetDicomFileCount(); ++i)
    {
        // The path is listed even if the write fails, so that index i means file i in every list
        // of saves.
        paths.push_back(dir.File(folder + "/f" + std::to_string(i) + ".dcm"));
        EXPECT_TRUE(series.WriteFile(i, paths.back().c_str())) << paths.back();
    }
    return paths;
}

// Every file saved in one folder is byte-equal to its namesake in the other, and dcmdump
// lists them alike.
void ExpectSameSaves(const TempDir& dir, const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // The loop below indexes both lists with the same i, so their sizes must agree first.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        const std::string dump = DumpText(dir, a[i]);
        // Two failed dumps would be equal as well; a listing with content makes the next
        // comparison mean something.
        EXPECT_FALSE(dump.empty()) << a[i];
        EXPECT_EQ(DumpText(dir, b[i]), dump) << b[i];
        // Compares inside EXPECT_TRUE so that a failure prints the two paths and not the full
        // contents of both files.
        EXPECT_TRUE(ReadBytes(a[i]) == ReadBytes(b[i])) << a[i] << " and " << b[i] << " differ";
    }
}

// Goes through the series' own undo and not through the frames like UndoAll, and runs down to the
// oldest state kept. The ASSERT leaves the loop if an undo fails while CanUndo still says true,
// which would otherwise never end.
void UndoEverything(CDicomSeries& series)
{
    while (series.CanUndo())
        ASSERT_TRUE(series.Undo());
}

void RedoEverything(CDicomSeries& series)
{
    while (series.CanRedo())
        ASSERT_TRUE(series.Redo());
}

} // namespace

// An anonymisation's undo keeps the old values of the elements it changed, not a copy of every
// file's header nor both sides of each change: per file no more bytes than the file holds, for
// a real CT header (about a hundred elements) fewer elements than half the header holds, and
// the same for a series ten times as long. Tiny files (a few dozen elements, most of which an
// anonymisation changes) hold no more than their size either.
TEST(CDicomSeriesAnonymize, UndoKeepsOnlyTheChangedElementsOfEachFile)
{
    AnonFlags flags({2, 12});
    const std::string source = corpus::Path("test_files/CT_small.dcm");
    ASSERT_FALSE(source.empty());
    struct Case
    {
        const char* name;
        // Returns void, as it must for the ASSERT used inside one of the lambdas.
        std::function<void(const TempDir&, int)> make;
        // Whether the header is large against what the anonymisation changes.
        bool large;
    };
    const std::vector<Case> cases = {
        {"real CT",
         [&](const TempDir& dir, int instance)
         {
             const std::string path = dir.File("ct/c" + std::to_string(instance) + ".dcm");
             std::filesystem::copy_file(source, path);
             // Gives each copy its own SOP Instance UID and Instance Number, as the copies would
             // otherwise be the same image. -nb stops dcmodify from leaving backup files in the
             // folder that is opened next.
             ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m",
                                "(0008,0018)=1.2.826.0.1.3680043.2.1125.5." + std::to_string(instance), "-m",
                                "(0020,0013)=" + std::to_string(instance), path}),
                       0);
         },
         true},
        {"tiny slices", [](const TempDir& dir, int instance) { Slice(dir, "ct", instance, kIdentifying); }, false},
    };
    for (const Case& c : cases)
    {
        std::vector<size_t> perFile;
        // The same case with 3 and with 30 files, to show that the amount kept for a file does not
        // grow with the length of the series.
        for (int count : {3, 30})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " files");
            TempDir dir;
            std::filesystem::create_directories(dir.File("ct"));
            for (int instance = 1; instance <= count; ++instance)
                c.make(dir, instance);
            CDicomSeries series;
            ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false)) << series.GetLastMessage();
            ASSERT_EQ(series.GetDicomFileCount(), static_cast<unsigned long>(count));
            ASSERT_TRUE(series.Anonymize("Anon^Name", "ANON01", nullptr, nullptr));
            size_t elements = 0;
            for (unsigned long i = 0; i < series.GetDicomFileCount(); ++i)
            {
                CDicomFile* file = series.GetDicomFile(i);
                const size_t header = HeaderAsHeld(*file).size();
                const CDicomFrame::UndoHeaderHeld held = series.GetFrame(i)->GetUndoHeaderHeld();
                // If nothing were kept, the upper limits below would hold without the undo having
                // anything to work with.
                EXPECT_GT(held.nElements, 0u) << "file " << i;
                if (c.large)
                {
                    // For a header of 100 elements, at most 49 may be held.
                    EXPECT_LT(held.nElements, header / 2) << "file " << i << " of " << header << " elements";
                }
                EXPECT_LE(held.nBytes, std::filesystem::file_size(static_cast<const char*>(file->GetPathFileName())))
                    << "file " << i;
                elements += held.nElements;
            }
            // The average for one file, rounded down; the two entries, for 3 and for 30 files, are
            // compared after the loop.
            perFile.push_back(elements / static_cast<size_t>(count));
        }
        EXPECT_EQ(perFile[0], perFile[1]) << c.name;
    }
}

// Undoing header edits gives every file back as it was, step by step: a save after each undo
// or redo is byte-equal to the save made when the series was last in that state, and dcmdump
// lists them alike, along chains of undos and redos in both directions. Edits mixed with
// rotations and filters (steps that change no header) included; each step keeps only what it
// changed of a real CT header.
TEST(CDicomSeriesAnonymize, UndoGivesBackTheSavedFilesByteForByte)
{
    struct Case
    {
        const char* name;
        std::vector<std::function<bool(CDicomSeries&)>> steps;
        // The undo steps kept (0: as set), so that the oldest steps are dropped into the next.
        unsigned long kept = 0;
    };
    // The depth is the program's setting: each case sets its own and puts it back.
    struct KeptSteps
    {
        // Read before the constructor body sets the new depth, so the destructor can put the old
        // one back even when the test ends early on a failed ASSERT.
        unsigned long before = CDicomSeries::GetMaxUndoLevels();
        explicit KeptSteps(unsigned long n)
        {
            if (n != 0)
                CDicomSeries::SetMaxUndoLevels(n);
        }
        ~KeptSteps() { CDicomSeries::SetMaxUndoLevels(before); }
        KeptSteps(const KeptSteps&) = delete;
        KeptSteps& operator=(const KeptSteps&) = delete;
    };
    auto anonymise = [](CDicomSeries& s) { return s.Anonymize("Anon^Name", "ANON01", nullptr, nullptr); };
    auto current = [](CDicomSeries& s)
    { return s.AnonymizeCurrentFile("Other^Name", "ID9", nullptr, nullptr, nullptr); };
    auto uids = [](CDicomSeries& s)
    { return s.ChangeUIDs("1.2.826.0.1.3680043.2.1125.77", "1.2.9.1", "1.2.9", true, true, true); };
    auto rotate = [](CDicomSeries& s) { return s.Rotate90Left(); };
    auto blur = [](CDicomSeries& s) { return s.FilterBlur(); };
    const std::vector<Case> cases = {
        {"anonymise", {anonymise}},
        {"anonymise, then the current file again", {anonymise, current}},
        {"new UIDs, then anonymise", {uids, anonymise}},
        {"blur, anonymise, rotate", {blur, anonymise, rotate}},
        {"rotate, anonymise, blur", {rotate, anonymise, blur}},
        {"anonymise, rotate, the current file, rotate", {anonymise, rotate, current, rotate}},
        {"one step kept: anonymise, blur", {anonymise, blur}, 1},
        {"one step kept: anonymise, the current file, blur", {anonymise, current, blur}, 1},
        {"one step kept: rotate, anonymise", {rotate, anonymise}, 1},
        {"two steps kept: rotate, anonymise, rotate, the current file", {rotate, anonymise, rotate, current}, 2},
    };
    AnonFlags flags({2, 12});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the series, so the limit applies from its opening on and is put back
        // after the series is destroyed.
        KeptSteps kept(c.kept);
        TempDir dir;
        for (int instance = 1; instance <= 2; ++instance)
            Slice(dir, "ct", instance, kWithSequenceAndPrivate);
        std::filesystem::copy_file(corpus::Path("test_files/CT_small.dcm"), dir.File("ct/ct_small.dcm"));
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false)) << series.GetLastMessage();
        // The saves of every state, the first as read.
        std::vector<std::vector<std::string>> states{SaveAll(series, dir, "state0")};
        for (const auto& step : c.steps)
        {
            ASSERT_TRUE(step(series));
            states.push_back(SaveAll(series, dir, "state" + std::to_string(states.size())));
        }
        // Makes sure that the steps changed the written file at all; otherwise the byte
        // comparisons would hold even if undo did nothing.
        EXPECT_FALSE(ReadBytes(states.front()[0]) == ReadBytes(states.back()[0]));
        // The real CT header is larger than all the steps change.
        bool seen = false;
        for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
        {
            CDicomFrame* frame = series.GetFrame(n);
            // The real CT file is found by its path, since its place among the frames depends on
            // how the series sorts its files.
            if (std::string(frame->GetDicomFile()->GetPathFileName()).find("ct_small") == std::string::npos)
                continue;
            seen = true;
            EXPECT_LT(frame->GetUndoHeaderHeld().nElements, HeaderAsHeld(*frame->GetDicomFile()).size() / 2);
        }
        EXPECT_TRUE(seen);
        // The states an undo reaches: the first, then the last steps kept.
        const size_t reach = c.kept == 0 ? c.steps.size() : std::min<size_t>(c.kept, c.steps.size());
        std::vector<size_t> reachable{0};
        // For 4 steps with 2 kept this gives {0, 3, 4}: the first undo goes from state 4 to 3, the
        // second straight to 0, as the dropped steps were merged into the oldest one kept. Without
        // a limit, 2 steps give {0, 1, 2}.
        for (size_t k = c.steps.size() - reach + 1; k <= c.steps.size(); ++k)
            reachable.push_back(k);
        // Down one by one, then back and forth on the way up (redo, undo, redo) and down (undo,
        // redo, undo), then up one by one. Each state's save is byte-equal to the one made in
        // it first (whose dcmdump listing the whole undo and redo below compare).
        std::vector<bool> walk;
        // false stands for an undo and true for a redo. For a reach of 2 the walk has 2 + 6 + 6 +
        // 2 = 16 moves and ends where it began, at the newest state.
        for (size_t k = 0; k < reach; ++k)
            walk.push_back(false);
        for (size_t k = 0; k < reach; ++k)
            walk.insert(walk.end(), {true, false, true});
        for (size_t k = 0; k < reach; ++k)
            walk.insert(walk.end(), {false, true, false});
        for (size_t k = 0; k < reach; ++k)
            walk.push_back(true);
        // A position in reachable, not a state number. It starts at the newest state and stays
        // between 0 and reach as long as the walk is balanced.
        size_t at = reach;
        int saves = 0;
        for (const bool redo : walk)
        {
            ASSERT_TRUE(redo ? series.Redo() : series.Undo()) << "at " << at;
            at = redo ? at + 1 : at - 1;
            const std::vector<std::string> saved = SaveAll(series, dir, "walk" + std::to_string(saves++));
            const std::vector<std::string>& first = states[reachable[at]];
            // Compared with the saves made when the state was first reached, so a redo must bring
            // back the same new UIDs that the step produced then, not others.
            for (size_t i = 0; i < saved.size(); ++i)
                EXPECT_TRUE(ReadBytes(saved[i]) == ReadBytes(first[i]))
                    << saved[i] << " differs from " << first[i] << ", state " << reachable[at] << " after "
                    << (redo ? "a redo" : "an undo");
        }
        EXPECT_EQ(at, reach);
        // The walk ends at the newest state, so there must be nothing left to redo.
        EXPECT_FALSE(series.CanRedo());
        UndoEverything(series);
        ExpectSameSaves(dir, states.front(), SaveAll(series, dir, "undone"));
        RedoEverything(series);
        ExpectSameSaves(dir, states.back(), SaveAll(series, dir, "redone"));
    }
}
