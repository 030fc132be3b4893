// Elements read or copied share blocks: an element that leaves its data set, a data set that
// is edited or copied and then freed, and elements freed on other threads than the one that
// made them must all keep their values and free their memory exactly once (the sanitizer
// build sees a use after free, a double free and a leak; dcmdump judges the data sets).
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CElementSlab.h"

#include "CDicomHeaderTestTools.h"
#include "Dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace dicomtest;

namespace
{

// A data set of more elements than one block holds: a sequence of many items after the
// ordinary attributes, values both short and longer than an element holds inside itself.
std::string ManyElementsDump()
{
    std::string dump = "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n"
                       "(0008,0018) UI [1.2.826.0.1.3680043.2.1125.77.1.1.12345678901234567890]\n"
                       "(0008,0060) CS [OT]\n"
                       "(0010,0010) PN [Slab^Patient]\n"
                       "(0010,0020) LO [SLAB0001]\n"
                       "(0020,000d) UI [1.2.3.4.5]\n"
                       "(0020,000e) UI [1.2.3.4.5.6]\n"
                       "(0040,0275) SQ (Sequence with undefined length #=0)\n";
    for (int i = 0; i < 400; i++)
    {
        dump += "  (fffe,e000) na (Item with undefined length #=0)\n";
        dump += "    (0008,0100) SH [CODE" + std::to_string(i) + "]\n";
        dump +=
            "    (0008,0104) LO [A code meaning long enough to need a block of its own " + std::to_string(i) + "]\n";
        dump += "  (fffe,e00d) na (ItemDelimitationItem)\n";
    }
    dump += "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    dump += "(0020,0013) IS [7]\n";
    return dump;
}

struct ManyElements : ::testing::Test
{
    TempDir dir;
    std::string path;
    void SetUp() override
    {
        path = dir / "many.dcm";
        ASSERT_TRUE(MakeFixture(dir, ManyElementsDump(), {"+te"}, path));
    }
    std::unique_ptr<CDicomHeader> Read() const
    {
        auto header = std::make_unique<CDicomHeader>();
        EXPECT_TRUE(header->ReadFile(CStringA(path.c_str()), false));
        return header;
    }
    // The data set written to a file of that name, as dcmdump lists it (values included).
    std::vector<std::string> Written(CDicomHeader& header, const std::string& name) const
    {
        const std::string out = dir / name;
        EXPECT_TRUE(header.WriteFile(CStringA(out.c_str())));
        return DcmdumpStructure(out);
    }
    // The fixture changed by dcmodify's arguments, as dcmdump lists it.
    std::vector<std::string> Modified(const std::string& name, std::vector<std::string> args) const
    {
        const std::string out = dir / name;
        std::filesystem::copy_file(path, out, std::filesystem::copy_options::overwrite_existing);
        args.insert(args.begin(), {Tool("dcmodify"), "-nb"});
        args.push_back(out);
        EXPECT_EQ(RunTool(args), 0);
        return DcmdumpStructure(out);
    }
};

std::string Text(CDicomTag* tag)
{
    if (tag == nullptr)
        return "<absent>";
    CStringA text = tag->GetAsciiString();
    text.Trim();
    return static_cast<const char*>(text);
}

// Takes the element out of the data set without freeing it.
CDicomTag* TakeOut(CDicomHeader& header, unsigned short g, unsigned short e)
{
    CDicomTag* tag = header.GetTag(g, e);
    auto it = std::find(header.begin(), header.end(), tag);
    if (it != header.end())
        header.erase(it);
    return tag;
}

TEST_F(ManyElements, ReadAsDcmdumpListsThem)
{
    auto header = Read();
    EXPECT_EQ(OurListing(*header), DcmdumpListing(path));
}

// Each edit after the read, then the data set written and read back: dcmdump reads what we
// wrote as we hold it, and the element set aside outlives its data set.
TEST_F(ManyElements, EditedAfterReadAndWrittenAsHeld)
{
    struct Edit
    {
        const char* name;
        std::function<void(CDicomHeader&)> apply;
    };
    const std::vector<Edit> edits = {
        {"remove an element", [](CDicomHeader& h) { EXPECT_TRUE(h.RemoveTag(0x0010, 0x0020)); }},
        {"replace a short value with a long one",
         [](CDicomHeader& h)
         {
             const std::string value(200, 'X');
             EXPECT_TRUE(h.GetTag(0x0010, 0x0010)
                             ->ModifyData(value.size(), reinterpret_cast<const unsigned char*>(value.data())));
         }},
        {"remove items of the sequence",
         [](CDicomHeader& h)
         {
             CDicomTag* sq = h.GetTag(0x0040, 0x0275);
             ASSERT_NE(sq, nullptr);
             for (int i = 0; i < 150; i++)
                 sq->RemoveSequence(0);
         }},
        {"add elements before and after",
         [](CDicomHeader& h)
         {
             CDicomTag a(0x0008, 0x0020, "20240101");
             CDicomTag b(0x0028, 0x0004, "MONOCHROME2");
             EXPECT_TRUE(h.AddTag(&a));
             EXPECT_TRUE(h.AddTag(&b));
         }},
        {"delete the elements one by one from the first",
         [](CDicomHeader& h)
         {
             CDicomTag* sq = h.GetTag(0x0040, 0x0275);
             while (h.GetTagCount() > 0 && h.GetTag(0ul) != sq)
                 EXPECT_TRUE(h.RemoveTag(0ul));
             CDicomTag a(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
             CDicomTag b(0x0008, 0x0018, "1.2.3.4.5.6.7");
             EXPECT_TRUE(h.AddTag(&a));
             EXPECT_TRUE(h.AddTag(&b));
         }},
    };
    for (const Edit& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        auto header = Read();
        // An element taken out of the data set before the edit is kept past its end.
        std::unique_ptr<CDicomTag> kept(TakeOut(*header, 0x0020, 0x0013));
        edit.apply(*header);
        const std::string out = dir / "edited.dcm";
        ASSERT_TRUE(header->WriteFile(CStringA(out.c_str())));
        const std::vector<std::string> ours = OurListing(*header);
        header.reset();
        EXPECT_EQ(ours, DcmdumpListing(out));
        EXPECT_EQ(Text(kept.get()), "7");
    }
}

// Overwrites an element's value where it is held, with one as long.
void Overwrite(CDicomTag* tag, const char* value)
{
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(tag->GetData(), nullptr);
    ASSERT_EQ(tag->GetDataSize(), std::strlen(value));
    std::memcpy(tag->GetData(), value, std::strlen(value));
}

// A copy holds values of its own: values overwritten where the copy holds them leave its source
// as dcmdump lists the fixture, and the copy as dcmodify makes the same change; each keeps its
// elements when the other is freed first.
TEST_F(ManyElements, CopyAndSourceFreeTheirOwnElements)
{
    // As long as the value it replaces in the copy: one short value held in its element, one
    // long value held in a block.
    const std::string kLong = "A code meaning the copy changed where the copy holds #399";
    const std::vector<std::string> sourceWanted = DcmdumpStructure(path);
    const std::vector<std::string> copyWanted =
        Modified("peer-edited.dcm", {"-m", "(0010,0010)=Copy^Patient", "-m", "(0040,0275)[399].(0008,0104)=" + kLong});
    ASSERT_FALSE(sourceWanted.empty());
    ASSERT_NE(copyWanted, sourceWanted);
    for (bool bSourceFirst : {true, false})
    {
        SCOPED_TRACE(bSourceFirst ? "source freed first" : "copy freed first");
        auto source = Read();
        std::unique_ptr<CDicomHeader> copy(CDicomHeader::CopyWithoutPixelData(source.get()));
        ASSERT_NE(copy, nullptr);
        Overwrite(copy->GetTag(0x0010, 0x0010), "Copy^Patient");
        Overwrite(copy->GetTag(0x0040, 0x0275)->GetSQTag(399ul)->GetSQTag(0x0008, 0x0104), (kLong + " ").c_str());
        EXPECT_EQ(Written(*source, "source.dcm"), sourceWanted);
        EXPECT_EQ(Written(*copy, "copy.dcm"), copyWanted);
        std::unique_ptr<CDicomHeader>& first = bSourceFirst ? source : copy;
        std::unique_ptr<CDicomHeader>& second = bSourceFirst ? copy : source;
        first.reset();
        EXPECT_EQ(Written(*second, "second.dcm"), bSourceFirst ? copyWanted : sourceWanted);
    }
}

// Data sets read on the pool's threads and freed on another, with single elements moved
// between them first: what stays is what dcmdump lists of the fixture without those elements.
TEST_F(ManyElements, ReadOnOneThreadFreedOnAnother)
{
    const std::vector<std::string> wanted = Modified("peer-removed.dcm", {"-ea", "(0008,0016)"});
    ASSERT_FALSE(wanted.empty());
    ASSERT_NE(wanted, DcmdumpStructure(path));
    constexpr size_t kSets = 16;
    std::vector<std::unique_ptr<CDicomHeader>> sets(kSets);
    ASSERT_TRUE(Dispatch::Apply(kSets, [&](size_t i) { sets[i] = Read(); }));
    std::vector<std::unique_ptr<CDicomTag>> moved;
    for (auto& set : sets)
    {
        moved.emplace_back(TakeOut(*set, 0x0008, 0x0016));
        ASSERT_NE(moved.back(), nullptr);
    }
    EXPECT_EQ(Written(*sets[kSets - 1], "last.dcm"), wanted);
    ASSERT_TRUE(Dispatch::Apply(kSets - 1,
                                [&](size_t i)
                                {
                                    // Each freed by a thread that most likely did not read it.
                                    sets[kSets - 2 - i].reset();
                                }));
    EXPECT_EQ(Written(*sets[kSets - 1], "kept.dcm"), wanted);
    sets[kSets - 1].reset();
    for (auto& tag : moved)
        EXPECT_EQ(Text(tag.get()), "1.2.840.10008.5.1.4.1.1.7");
    ASSERT_TRUE(Dispatch::Apply(kSets, [&](size_t i) { moved[i].reset(); }));
    auto again = Read();
    delete TakeOut(*again, 0x0008, 0x0016);
    EXPECT_EQ(Written(*again, "again.dcm"), wanted);
}

std::vector<unsigned char> Bytes(const CDicomTag& tag)
{
    const unsigned char* p = tag.GetData();
    return p != nullptr ? std::vector<unsigned char>(p, p + tag.GetDataSize()) : std::vector<unsigned char>();
}

std::vector<unsigned char> Pattern(size_t n, unsigned char first)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

// A value longer than an element holds inside, made in a scope, is carved from the scope's
// blocks; each later change, outside any scope (where no room can be carved), must keep the
// bytes it promises and give the carved room back exactly once, also when the element then
// goes on another thread.
TEST(ElementSlab, CarvedValuesKeepTheirBytesThroughEveryChange)
{
    const std::vector<unsigned char> made = Pattern(101, 1);
    auto join = [](std::vector<unsigned char> a, const std::vector<unsigned char>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Change
    {
        const char* name;
        std::function<void(CDicomTag&)> apply;
        std::vector<unsigned char> expected;
    };
    const std::vector<unsigned char> tail = Pattern(51, 200);
    const std::vector<unsigned char> other = Pattern(300, 7);
    const std::vector<Change> changes = {
        {"none", [](CDicomTag&) {}, made},
        {"grown by more bytes", [&](CDicomTag& t) { EXPECT_TRUE(t.InsertAdditionalData(tail.data(), 51)); },
         join(made, tail)},
        {"padded to an even length", [](CDicomTag& t) { t.ValidateTag(nullptr); }, join(made, {0})},
        {"replaced by a heap block it takes over",
         [&](CDicomTag& t)
         {
             auto* p = static_cast<unsigned char*>(std::malloc(other.size()));
             std::memcpy(p, other.data(), other.size());
             EXPECT_TRUE(t.ReplaceValue(p, static_cast<unsigned int>(other.size())));
         },
         other},
        {"given a longer value", [&](CDicomTag& t) { EXPECT_TRUE(t.ModifyData(other.size(), other.data())); }, other},
        {"given a value that fits inside", [](CDicomTag& t) { EXPECT_TRUE(t.ModifyData(4, Pattern(4, 9).data())); },
         Pattern(4, 9)},
        {"given a part of its own value", [&](CDicomTag& t) { EXPECT_TRUE(t.ModifyData(60, t.GetData() + 10)); },
         std::vector<unsigned char>(made.begin() + 10, made.begin() + 70)},
        {"emptied", [](CDicomTag& t) { t.SetData(0, 0, nullptr); }, {}},
        {"assigned a copy of a carved value of another element",
         [&](CDicomTag& t)
         {
             std::unique_ptr<CDicomTag> source;
             {
                 CElementSlab::Scope scope;
                 source = std::make_unique<CDicomTag>(0x0042, 0x0011);
                 std::memcpy(source->AllocateData(0, 300), other.data(), other.size());
             }
             t = *source;
         },
         other},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        std::unique_ptr<CDicomTag> tag;
        {
            CElementSlab::Scope scope;
            tag = std::make_unique<CDicomTag>(0x0042, 0x0011);
            std::memcpy(tag->AllocateData(0, 101), made.data(), made.size());
        }
        // A copy made outside the scope holds a value of its own, whatever the change does.
        CDicomTag copy(*tag);
        change.apply(*tag);
        EXPECT_EQ(Bytes(*tag), change.expected);
        EXPECT_EQ(Bytes(copy), made);
        ASSERT_TRUE(Dispatch::Apply(1, [&](size_t) { tag.reset(); }));
        EXPECT_EQ(Bytes(copy), made);
    }
}

// An element larger than a block or made outside any scope is a heap block of its own; a
// scope inside another shares its blocks; all of them free alike.
TEST(ElementSlab, ElementsOfEveryOriginFreeAlike)
{
    std::vector<CDicomTag*> tags;
    tags.push_back(new CDicomTag(0x0010, 0x0010, "Outside^Scope"));
    {
        CElementSlab::Scope outer(64);
        for (int i = 0; i < 300; i++)
            tags.push_back(new CDicomTag(0x0020, 0x0013, std::to_string(i).c_str()));
        {
            CElementSlab::Scope inner;
            tags.push_back(new CDicomTag(0x0008, 0x0060, "CT"));
        }
        tags.push_back(new CDicomTag(0x0008, 0x0070, "After^Inner"));
    }
    void* big = CElementSlab::Allocate(64 * 1024);
    std::memset(big, 0xA5, 64 * 1024);
    EXPECT_EQ(Text(tags[0]), "Outside^Scope");
    EXPECT_EQ(Text(tags[150]), "149");
    EXPECT_EQ(Text(tags[301]), "CT");
    EXPECT_EQ(Text(tags[302]), "After^Inner");
    // Freed out of the order they were made in.
    for (size_t i = 0; i < tags.size(); i += 2)
        delete tags[i];
    CElementSlab::Free(big);
    for (size_t i = 1; i < tags.size(); i += 2)
        delete tags[i];
    CElementSlab::Free(nullptr);
}

// Deletes counted off together (a data set freed whole) must still give every block back once
// and keep the elements not yet deleted: blocks of two threads, deleted alternately in a batch,
// the rest deleted on other threads outside one, blocks still taking elements among them.
TEST(ElementSlab, ElementsFreedInABatchGiveBackEachBlockOnce)
{
    auto make = [](std::vector<CDicomTag*>& tags, int nFirst)
    {
        CElementSlab::Scope scope;
        for (int i = 0; i < 600; i++)
            tags.push_back(new CDicomTag(0x0020, 0x0013, std::to_string(nFirst + i).c_str()));
    };
    std::vector<CDicomTag*> mine, theirs;
    make(mine, 0);
    ASSERT_TRUE(Dispatch::Apply(1, [&](size_t) { make(theirs, 1000); }));
    {
        CElementSlab::Scope open;
        auto* lpOpen = new CDicomTag(0x0008, 0x0060, "OT");
        {
            const CElementSlab::FreeBatch batch;
            for (size_t i = 0; i < mine.size(); i += 2)
            {
                delete mine[i];
                delete theirs[i];
                mine[i] = theirs[i] = nullptr;
            }
            {
                const CElementSlab::FreeBatch inner;
                delete lpOpen;
            }
            EXPECT_EQ(Text(mine[301]), "301");
            EXPECT_EQ(Text(theirs[599]), "1599");
        }
    }
    for (size_t i = 1; i < mine.size(); i += 2)
    {
        EXPECT_EQ(Text(mine[i]), std::to_string(i));
        EXPECT_EQ(Text(theirs[i]), std::to_string(1000 + i));
    }
    ASSERT_TRUE(Dispatch::Apply(mine.size() / 2,
                                [&](size_t i)
                                {
                                    delete mine[2 * i + 1];
                                    delete theirs[2 * i + 1];
                                }));
}

} // namespace
