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

bool BytesContain(const std::string& path, const std::string& text)
{
    const std::vector<unsigned char> bytes = ReadBytes(path);
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The anonymising flags are process-wide: each test sets what it needs and clears them after.
class AnonFlags
{
public:
    explicit AnonFlags(std::initializer_list<int> set)
    {
        std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
        for (int flag : set)
            g_uAnonOptions[flag] = 1;
    }
    ~AnonFlags() { std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions); }
    AnonFlags(const AnonFlags&) = delete;
    AnonFlags& operator=(const AnonFlags&) = delete;
};

const char* kIdentifying = "(0010,0030) DA [19700101]\n(0008,0080) LO [General Hospital]\n"
                           "(0010,4000) LT [seen before]\n";

const std::string kWithSequenceAndPrivate = std::string(kIdentifying) +
                                            "(0008,1140) SQ (Sequence with undefined length #=1)\n"
                                            "  (fffe,e000) na (Item with undefined length #=2)\n"
                                            "    (0008,1150) UI [1.2.840.10008.5.1.4.1.1.2]\n"
                                            "    (0008,1155) UI [1.2.3.4.5.6.7.99]\n"
                                            "  (fffe,e00d) na (ItemDelimitationItem)\n"
                                            "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                                            "(0009,0010) LO [UNDO TEST]\n"
                                            "(0009,1001) LO [kept private value]\n";

void OpenSlices(CDicomSeries& series, const TempDir& dir, int count = 3)
{
    for (int instance = 1; instance <= count; ++instance)
        Slice(dir, "ct", instance, kIdentifying);
    ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false)) << series.GetLastMessage();
    ASSERT_EQ(series.GetDicomFileCount(), static_cast<unsigned long>(count));
}

void UndoAll(CDicomSeries& series)
{
    for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
        if (series.GetFrame(n)->CanUndo())
            series.GetFrame(n)->Undo();
}

} // namespace

TEST(CDicomSeriesAnonymize, WrittenFilesHoldNoRemovedValueAndShareTheirNewUIDs)
{
    AnonFlags flags({2, 12});
    TempDir dir;
    CDicomSeries series;
    OpenSlices(series, dir);
    ASSERT_TRUE(series.Anonymize("Anon^Name", "ANON01", nullptr, nullptr));
    std::set<std::string> sops, seriesUIDs, studyUIDs;
    std::filesystem::create_directories(dir.File("out"));
    for (unsigned long i = 0; i < 3; ++i)
    {
        const std::string out = dir.File("out/a" + std::to_string(i) + ".dcm");
        ASSERT_TRUE(series.WriteFile(i, out.c_str()));
        for (const char* removed : {"Test^Patient", "ID1", "19700101", "General Hospital", "1.2.3.4.5.6.7."})
            EXPECT_FALSE(BytesContain(out, removed)) << removed << " in " << out;
        CDicomFile back;
        ASSERT_TRUE(back.ReadFile(CStringA(out.c_str()), false));
        EXPECT_EQ(Value(back, 0x0010, 0x0010), "Anon^Name");
        EXPECT_EQ(Value(back, 0x0010, 0x0020), "ANON01");
        EXPECT_EQ(Value(back, 0x0002, 0x0003), Value(back, 0x0008, 0x0018));
        sops.insert(Value(back, 0x0008, 0x0018));
        seriesUIDs.insert(Value(back, 0x0020, 0x000E));
        studyUIDs.insert(Value(back, 0x0020, 0x000D));
        EXPECT_FALSE(DumpText(dir, out).empty());
    }
    EXPECT_EQ(sops.size(), 3u);
    ASSERT_EQ(seriesUIDs.size(), 1u);
    ASSERT_EQ(studyUIDs.size(), 1u);
    EXPECT_NE(*seriesUIDs.begin(), "1.2.3.4.5.1");
    EXPECT_NE(*studyUIDs.begin(), "1.2.3.4.5");
    EXPECT_LE(seriesUIDs.begin()->size(), 64u);

    // Undo brings every file's header back.
    UndoAll(series);
    for (unsigned long i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Value(*series.GetDicomFile(i), 0x0010, 0x0010), "Test^Patient");
        EXPECT_EQ(Value(*series.GetDicomFile(i), 0x0020, 0x000E), "1.2.3.4.5.1");
    }
}

TEST(CDicomSeriesAnonymize, BlankingKeepsLengthsAndTextness)
{
    AnonFlags flags({24, 31});
    CDicomSeries series;
    const struct
    {
        unsigned short element;
        const char* vr;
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
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag.GetData()), tag.GetDataSize()), c.blanked)
            << c.element << " " << c.vr;
    }
    series.AnonymizeTag(nullptr);
}

TEST(CDicomSeriesAnonymize, UnusableValuesRefuseAndChangeNothing)
{
    TempDir dir;
    CDicomSeries series;
    OpenSlices(series, dir, 2);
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
    ASSERT_TRUE(series.ChangeUIDs("1.2.840.99", "1.2.840.99.7", "1.2.840.99.8", true, true, false));
    for (unsigned long i = 0; i < 3; ++i)
    {
        CDicomFile& file = *series.GetDicomFile(i);
        EXPECT_EQ(Value(file, 0x0008, 0x0018), "1.2.840.99." + std::to_string(i + 1));
        EXPECT_EQ(Value(file, 0x0002, 0x0003), Value(file, 0x0008, 0x0018));
        EXPECT_EQ(Value(file, 0x0020, 0x000E), "1.2.840.99.7");
        EXPECT_EQ(Value(file, 0x0020, 0x000D), "1.2.3.4.5"); // not asked for
    }
    // The index form changes one file; every frame still records a state.
    ASSERT_TRUE(series.ChangeUIDs(1ul, nullptr, nullptr, "1.2.840.99.9", false, false, true));
    EXPECT_EQ(Value(*series.GetDicomFile(1), 0x0020, 0x000D), "1.2.840.99.9");
    EXPECT_EQ(Value(*series.GetDicomFile(0), 0x0020, 0x000D), "1.2.3.4.5");
    for (unsigned long n = 0; n < 3; ++n)
        EXPECT_EQ(series.GetFrame(n)->GetUndoCount(), 3) << n;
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
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "-F", "+ti", slice, bare}), 0);
    CDicomSeries series;
    CStringA path(bare.c_str());
    ASSERT_TRUE(series.OpenFile(path));
    ASSERT_TRUE(series.ChangeSOPInstanceUID("1.2.840.5"));
    CDicomFile& file = *series.GetDicomFile(0);
    EXPECT_EQ(Value(file, 0x0008, 0x0018), "1.2.840.5.1");
    EXPECT_EQ(file.GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0003)), nullptr);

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
        char hex[4];
        snprintf(hex, sizeof hex, "%02x", data[i]);
        line += hex;
    }
    lines.push_back(line);
    for (unsigned long i = 0; i < tag->GetSQTagCount(); ++i)
        ListHeld(tag->GetSQTag(i), depth + 1, lines);
}

std::vector<std::string> HeaderAsHeld(CDicomHeader& header)
{
    std::vector<std::string> lines;
    for (unsigned long i = 0; i < header.GetTagCount(); ++i)
        if (header.GetTag(i)->GetGroup() != 0x7FE0)
            ListHeld(header.GetTag(i), 0, lines);
    return lines;
}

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
        EXPECT_TRUE(changed[0]);
        UndoAll(series);
        for (unsigned long i = 0; i < 2; ++i)
        {
            const std::vector<std::string> read = HeaderOnDisk(paths[i]);
            ASSERT_FALSE(read.empty());
            EXPECT_EQ(HeaderAsHeld(*series.GetDicomFile(i)), read) << "file " << i;
            CDicomHeader* original = series.GetFrame(i)->GetOriginalDicomHeader();
            ASSERT_NE(original, nullptr);
            EXPECT_EQ(HeaderAsHeld(*original), read) << "file " << i;
        }
    }
}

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
        paths.push_back(dir.File(folder + "/f" + std::to_string(i) + ".dcm"));
        EXPECT_TRUE(series.WriteFile(i, paths.back().c_str())) << paths.back();
    }
    return paths;
}

// Every file saved in one folder is byte-equal to its namesake in the other, and dcmdump
// lists them alike.
void ExpectSameSaves(const TempDir& dir, const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        const std::string dump = DumpText(dir, a[i]);
        EXPECT_FALSE(dump.empty()) << a[i];
        EXPECT_EQ(DumpText(dir, b[i]), dump) << b[i];
        EXPECT_TRUE(ReadBytes(a[i]) == ReadBytes(b[i])) << a[i] << " and " << b[i] << " differ";
    }
}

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

// An anonymisation's undo keeps the elements it changed, not a copy of every file's header: per
// file (a real CT header, about a hundred elements) fewer elements than half the header holds,
// no more value bytes than the file holds, and the same for a series ten times as long.
TEST(CDicomSeriesAnonymize, UndoKeepsOnlyTheChangedElementsOfEachFile)
{
    AnonFlags flags({2, 12});
    const std::string source = corpus::Path("test_files/CT_small.dcm");
    ASSERT_FALSE(source.empty());
    std::vector<size_t> perFile;
    for (int count : {3, 30})
    {
        SCOPED_TRACE(count);
        TempDir dir;
        std::filesystem::create_directories(dir.File("ct"));
        for (int instance = 1; instance <= count; ++instance)
        {
            const std::string path = dir.File("ct/c" + std::to_string(instance) + ".dcm");
            std::filesystem::copy_file(source, path);
            ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m",
                               "(0008,0018)=1.2.826.0.1.3680043.2.1125.5." + std::to_string(instance), "-m",
                               "(0020,0013)=" + std::to_string(instance), path}),
                      0);
        }
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false)) << series.GetLastMessage();
        ASSERT_EQ(series.GetDicomFileCount(), static_cast<unsigned long>(count));
        ASSERT_TRUE(series.Anonymize("Anon^Name", "ANON01", nullptr, nullptr));
        size_t elements = 0;
        for (unsigned long i = 0; i < series.GetDicomFileCount(); ++i)
        {
            const size_t header = HeaderAsHeld(*series.GetDicomFile(i)).size();
            const CDicomFrame::UndoHeaderHeld held = series.GetFrame(i)->GetUndoHeaderHeld();
            EXPECT_GT(held.nElements, 0u) << "file " << i;
            EXPECT_LT(held.nElements, header / 2) << "file " << i << " of " << header << " elements";
            EXPECT_LE(held.nBytes, std::filesystem::file_size(source)) << "file " << i;
            elements += held.nElements;
        }
        perFile.push_back(elements / static_cast<size_t>(count));
    }
    EXPECT_EQ(perFile[0], perFile[1]);
}

// Undoing header edits gives every file back as it was: a save after the undo is byte-equal to
// a save before the edits and dcmdump lists them alike; a redo gives back the save after them.
// Edits mixed with steps that keep whole headers (a rotation) or none (a filter) included.
TEST(CDicomSeriesAnonymize, UndoGivesBackTheSavedFilesByteForByte)
{
    struct Case
    {
        const char* name;
        std::vector<std::function<bool(CDicomSeries&)>> steps;
        // Whether every step that changes headers is a header edit, whose undo keeps only what
        // it changed (a rotation keeps whole headers).
        bool onlyEdits;
        // The undo steps kept (0: as set), so that the oldest steps are dropped into the next.
        unsigned long kept = 0;
    };
    // The depth is the program's setting: each case sets its own and puts it back.
    struct KeptSteps
    {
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
        {"anonymise", {anonymise}, true},
        {"anonymise, then the current file again", {anonymise, current}, true},
        {"new UIDs, then anonymise", {uids, anonymise}, true},
        {"blur, anonymise, rotate", {blur, anonymise, rotate}, false},
        {"rotate, anonymise, blur", {rotate, anonymise, blur}, false},
        {"one step kept: anonymise, blur", {anonymise, blur}, true, 1},
        {"one step kept: anonymise, the current file, blur", {anonymise, current, blur}, true, 1},
    };
    AnonFlags flags({2, 12});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeptSteps kept(c.kept);
        TempDir dir;
        for (int instance = 1; instance <= 2; ++instance)
            Slice(dir, "ct", instance, kWithSequenceAndPrivate);
        std::filesystem::copy_file(corpus::Path("test_files/CT_small.dcm"), dir.File("ct/ct_small.dcm"));
        CDicomSeries series;
        ASSERT_TRUE(series.OpenFolder(dir.File("ct").c_str(), false)) << series.GetLastMessage();
        const std::vector<std::string> before = SaveAll(series, dir, "before");
        for (const auto& step : c.steps)
            ASSERT_TRUE(step(series));
        const std::vector<std::string> edited = SaveAll(series, dir, "edited");
        EXPECT_FALSE(ReadBytes(before[0]) == ReadBytes(edited[0]));
        // The real CT header is larger than all the edits change.
        bool seen = false;
        for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
        {
            CDicomFrame* frame = series.GetFrame(n);
            if (std::string(frame->GetDicomFile()->GetPathFileName()).find("ct_small") == std::string::npos)
                continue;
            seen = true;
            if (c.onlyEdits)
            {
                EXPECT_LT(frame->GetUndoHeaderHeld().nElements, HeaderAsHeld(*frame->GetDicomFile()).size() / 2);
            }
        }
        EXPECT_TRUE(seen);
        UndoEverything(series);
        ExpectSameSaves(dir, before, SaveAll(series, dir, "undone"));
        RedoEverything(series);
        ExpectSameSaves(dir, edited, SaveAll(series, dir, "redone"));
    }
}
