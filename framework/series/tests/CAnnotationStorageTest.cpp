#include "core/tests/TestSupport.h"
#include "file/tests/CDicomFileTestUtil.h"

#include "dicom/CDicomTag.h"
#include "series/CAnnotationStorage.h"
#include "series/CAnnotations.h"
#include "series/CCobbAngles.h"
#include "series/CPolylines.h"
#include "series/CRoi.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace dicomfile_test;

namespace
{

// What one frame keeps, with the ROIs the storage asks for recorded as they come.
struct Frame
{
    CAnnotations annotations;
    CPolylines polylines;
    CCobbAngles cobbAngles;
    std::vector<CRoi> rois;

    bool Read(CDicomHeader& header, unsigned long number)
    {
        CAnnotationStorage::Target target{annotations, polylines, cobbAngles,
                                          [this](CRect rect, CPoint offset, bool rectangle)
                                          {
                                              CRoi roi;
                                              roi.SetROIRect(rect);
                                              roi.SetOffsets(offset.x, offset.y);
                                              roi.SetIsRectangle(rectangle);
                                              rois.push_back(roi);
                                          }};
        return CAnnotationStorage::ReadAnnotations(header, number, target);
    }

    CDicomTag* Item(unsigned index) const
    {
        return CAnnotationStorage::CreateFrameItem(index, annotations, rois, polylines, cobbAngles, "ISO_IR 192");
    }
};

// Stores the frames' items in the header.
void Store(CDicomHeader& header, const std::vector<Frame*>& frames)
{
    std::vector<std::unique_ptr<CDicomTag>> owned;
    std::vector<CDicomTag*> items;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        owned.emplace_back(frames[i]->Item(static_cast<unsigned>(i)));
        items.push_back(owned.back().get());
    }
    ASSERT_TRUE(CAnnotationStorage::SetAnnotationSequence(header, items));
}

void Fill(Frame& frame)
{
    frame.annotations.SetImageSizes(256, 256);
    CAnnotation* text = frame.annotations.CreateTextAnnotation("odd");
    text->SetOffsetX(-7);
    text->SetOffsetY(40);
    text->SetColor(_MRGBQUAD::FromUInt(0x00102030));
    frame.annotations.CreateTextAnnotation(std::string(300, 'x').c_str());
    CAnnotation* arrow = frame.annotations.CreateArrowAnnotation(CPoint(10, 20), CPoint(60, 80));
    arrow->SetOffsetX(5);
    arrow->SetColor(_MRGBQUAD::FromUInt(0x00FF0000));
    CAnnotation* distance = frame.annotations.CreateDistanceAnnotation(CPoint(1, 2), CPoint(101, 2));
    distance->SetUSRegion(2);
    CAnnotation* angle = frame.annotations.CreateAngleAnnotation(CPoint(50, 50), CPoint(90, 50), CPoint(50, 10));
    angle->SetOffsetX(-300);
    angle->SetOffsetY(12);
    CRoi roi;
    roi.SetROIRect(CRect(10, 11, 40, 41));
    roi.SetIsRectangle(true);
    roi.SetOffsets(-3, 4);
    frame.rois.push_back(roi);
    roi.SetIsRectangle(false);
    roi.SetOffsets(0, 0);
    frame.rois.push_back(roi);
    CPolyline polyline;
    polyline.CreatePolyline(_POINT{0, 0}, _POINT{20, 0});
    polyline.AddPoint(_POINT{20, 30});
    polyline.AddPoint(_POINT{5, 35});
    polyline.SetOffsets(-1, -2);
    frame.polylines.AddPolyline(&polyline);
    CCobbAngle cobb;
    cobb.CreateCobbAngle(_POINT{10, 20}, _POINT{40, 20});
    cobb.AddLine(_POINT{60, 80}, _POINT{90, 85});
    cobb.Finalize(256, 256);
    cobb.SetOffsets(8, -9);
    frame.cobbAngles.AddCobbAngle(&cobb);
}

std::string Text(const CAnnotation* a)
{
    return a != nullptr && a->GetText() != nullptr ? a->GetText() : "";
}

// A text as it is stored: at most 255 bytes, without the pad blank of odd lengths.
std::string StoredText(const CAnnotation* a)
{
    std::string text = static_cast<const char*>(CAnnotationStorage::CutText(Text(a).c_str(), "ISO_IR 100"));
    if (!text.empty() && text.size() % 2 == 0 && text.back() == ' ')
        text.pop_back();
    return text;
}

// The stored form of a frame, to compare two frames by.
std::string Describe(const Frame& frame)
{
    std::string out;
    auto point = [&out](CPoint p) { out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; };
    for (unsigned long i = 0; i < frame.annotations.GetAnnotationCount(); ++i)
    {
        const CAnnotation* a = frame.annotations.GetAnnotation(i);
        out += "type " + std::to_string(a->GetType()) + " [" + StoredText(a) + "]";
        for (int p = 0; p < a->GetPointCount(); ++p)
            point(a->GetPoint(p));
        // Arrows and distances come back without offsets, distances and angles keep the colour
        // of their type.
        if (a->GetType() == _MANNOTATION::TEXT || a->GetType() == _MANNOTATION::ANGLE)
            point(CPoint(a->GetOffsetX(), a->GetOffsetY()));
        if (a->GetType() == _MANNOTATION::TEXT || a->GetType() == _MANNOTATION::ARROW)
            out += " colour " + std::to_string(a->GetColor().ToUInt());
        out += " region " + std::to_string(a->GetUSRegion()) + "\n";
    }
    for (const CRoi& roi : frame.rois)
    {
        out += roi.IsRectangle() ? "rect" : "ellipse";
        point(roi.GetROIRect().TopLeft());
        point(roi.GetROIRect().BottomRight());
        point(CPoint(roi.GetOffsetX(), roi.GetOffsetY()));
        out += "\n";
    }
    for (unsigned long i = 0; i < frame.polylines.GetPolylineCount(); ++i)
    {
        const CPolyline* polyline = frame.polylines.GetPolyline(static_cast<long long>(i));
        out += "polyline";
        for (unsigned long l = 0; l < polyline->GetLineCount(); ++l)
            point(polyline->GetLine(l)->GetFirstPoint()), point(polyline->GetLine(l)->GetLastPoint());
        point(CPoint(polyline->GetOffsetX(), polyline->GetOffsetY()));
        out += "\n";
    }
    for (unsigned long i = 0; i < frame.cobbAngles.GetCobbAngleCount(); ++i)
    {
        const CCobbAngle* cobb = frame.cobbAngles.GetCobbAngle(static_cast<long long>(i));
        double angle = 0;
        out += "cobb " + std::to_string(cobb->GetAngle(angle)) + " " + std::to_string(angle);
        for (unsigned long l = 0; l < cobb->GetLineCount(); ++l)
            point(cobb->GetLine(l)->GetFirstPoint()), point(cobb->GetLine(l)->GetLastPoint());
        point(CPoint(cobb->GetOffsetX(), cobb->GetOffsetY()));
        out += "\n";
    }
    return out;
}

std::vector<std::string> NewErrors(const std::string& source, const std::string& written)
{
    const std::set<std::string> before = VerifiedErrors(source), after = VerifiedErrors(written);
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

std::string Grey(const TempDir& dir, const char* name, int frames)
{
    return MakeDicom(dir, name, GreyLines(256, 256, 8, 8, 0, "MONOCHROME2", frames),
                     std::vector<unsigned char>(256 * 256 * frames, 7), "OB");
}

// Every kind of shape on the first frame and an arrow on the second, stored by the file layer
// in a two-frame file of the folder; the written file's path ("" when it was not written).
std::string WriteAnnotated(const TempDir& dir, Frame& first, Frame& second)
{
    CDicomFile file;
    if (!file.ReadFile(CStringA(Grey(dir, "two", 2).c_str()), false))
        return "";
    Fill(first);
    second.annotations.SetImageSizes(256, 256);
    second.annotations.CreateArrowAnnotation(CPoint(3, 3), CPoint(4, 90));
    Store(file, {&first, &second});
    const std::string out = dir.File("annotated.dcm");
    return file.WriteFile(CStringA(out.c_str())) ? out : "";
}

} // namespace

// Every kind of shape written into a file by the file layer reads back equal, and dcmdump
// reads the file.
TEST(CAnnotationStorage, WrittenFileReadsBackEqual)
{
    TempDir dir;
    Frame first, second;
    const std::string out = WriteAnnotated(dir, first, second);
    ASSERT_FALSE(out.empty());

    CDicomFile back;
    ASSERT_TRUE(back.ReadFile(CStringA(out.c_str()), false));
    Frame again, againSecond;
    ASSERT_TRUE(again.Read(back, 0));
    ASSERT_TRUE(againSecond.Read(back, 1));
    EXPECT_EQ(Describe(again), Describe(first));
    EXPECT_EQ(Describe(againSecond), Describe(second));
    // The odd-length text keeps its pad blank; the long one keeps its first 255 bytes.
    EXPECT_EQ(Text(again.annotations.GetAnnotation(0UL)), "odd ");
    EXPECT_EQ(Text(again.annotations.GetAnnotation(1UL)), std::string(255, 'x') + " ");
    EXPECT_EQ(again.annotations.GetAnnotation(3UL)->GetUSRegion(), 2u);
    double angle = 0;
    ASSERT_EQ(again.cobbAngles.GetCobbAngleCount(), 1u);
    EXPECT_TRUE(again.cobbAngles.GetCobbAngle(0)->GetAngle(angle));

    const std::string dump = DumpText(dir, out);
    ASSERT_FALSE(dump.empty()) << "dcmdump failed";
    // Every level names the creator of its private block; the data sit in the block.
    for (const char* creator : {"(3711,0010) LO [KORVALINT ANNOTATIONS]", "(3713,0010) LO [KORVALINT ANNOTATIONS]",
                                "(3715,0010) LO [KORVALINT ANNOTATIONS]"})
        EXPECT_NE(dump.find(std::string(creator) + "                  #  22, 1 PrivateCreator"), std::string::npos)
            << creator << "\n"
            << dump;
    EXPECT_NE(dump.find("(3711,1010) SQ"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(3713,1010) SQ"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0008,0070) LO [KORVALINT]                              #  10"), std::string::npos) << dump;
    for (const char* sequence :
         {"(3715,1010)", "(3715,1020)", "(3715,1030)", "(3715,1040)", "(3715,1050)", "(3715,1060)", "(3715,1070)"})
        EXPECT_NE(dump.find(sequence), std::string::npos) << sequence;
    for (const char* value : {"(3713,1010) US", "(3713,1020) US", "(3713,1030) UL", "(3713,1060) LT"})
        EXPECT_NE(dump.find(value), std::string::npos) << value;

    // dciodvfy reads the whole file and finds nothing the file without annotations lacks.
    const std::string plain = Grey(dir, "plain", 2);
    EXPECT_EQ(NewErrors(plain, out), std::vector<std::string>());
}

TEST(CAnnotationStorage, ColoursAndTextsKeepTheirFormat)
{
    CAnnotations list;
    CAnnotation* text = list.CreateTextAnnotation("t");
    text->SetColor(_MRGBQUAD::FromUInt(0x00FF0000)); // red
    std::unique_ptr<CDicomTag> sequence(CAnnotationStorage::GetTextSequence(list, "ISO_IR 100"));
    const CDicomTag* colour = sequence->GetSQTag(0UL)->GetSQTag(0x3713, 0x1030);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetUIntegerValue(), 255u); // stored red | green << 8 | blue << 16

    // Cut at 255 bytes, never inside a character of the text's character set.
    const std::string alpha = "\xCE\xB1"; // one two-byte UTF-8 character
    std::string utf8;
    for (int i = 0; i < 200; ++i)
        utf8 += alpha;
    struct
    {
        std::string text;
        const char* charset;
        size_t length;
    } cases[] = {
        {std::string(300, 'a'), "ISO_IR 100", 255},
        {std::string(300, '\xE9'), "ISO_IR 100", 255},
        {utf8, "ISO_IR 192", 254},
        {"a" + utf8, "ISO_IR 192", 255},
        {std::string(10, 'b'), "ISO_IR 192", 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAnnotationStorage::CutText(c.text.c_str(), c.charset).GetLength(), static_cast<int>(c.length))
            << c.charset;

    // Coordinates out of the 16-bit range are clamped, offsets too.
    CAnnotations far;
    CAnnotation* angle = far.CreateAngleAnnotation(CPoint(-5, 70000), CPoint(1, 1), CPoint(2, 2));
    angle->SetOffsetX(-40000);
    angle->SetOffsetY(40000);
    sequence.reset(CAnnotationStorage::GetAngleSequence(far));
    const CDicomTag* item = sequence->GetSQTag(0UL);
    const unsigned char* points = item->GetSQTag(0x3713, 0x1010)->GetData();
    const unsigned char* offsets = item->GetSQTag(0x3713, 0x1020)->GetData();
    EXPECT_EQ(points[0] | (points[1] << 8), 0);
    EXPECT_EQ(points[2] | (points[3] << 8), 0xFFFF);
    EXPECT_EQ(offsets[0] | (offsets[1] << 8), 0x8000);
    EXPECT_EQ(offsets[2] | (offsets[3] << 8), 0x7FFF);
}

namespace
{

// A frame item given in dump2dcm text, stored in a one- or more-frame file.
std::string StoredFile(const TempDir& dir, const char* name, const std::string& marker,
                       const std::vector<std::string>& frameItems)
{
    std::string lines = "(3711,0010) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
                        "(0008,0070) LO [" +
                        marker + "]\n(3713,0010) SQ (Sequence with undefined length)\n";
    for (const std::string& item : frameItems)
        lines += "(fffe,e000) na (Item with undefined length)\n" + item + "(fffe,e00d) na\n";
    lines += "(fffe,e0dd) na\n(fffe,e00d) na\n(fffe,e0dd) na\n";
    return MakeDicom(dir, name, GreyLines(64, 64, 8, 8, 0, "MONOCHROME2", 3) + lines,
                     std::vector<unsigned char>(64 * 64 * 3, 1), "OB");
}

std::string Sequence(const char* tag, const std::vector<std::string>& items)
{
    std::string out = std::string(tag) + " SQ (Sequence with undefined length)\n";
    for (const std::string& item : items)
        out += "(fffe,e000) na (Item with undefined length)\n" + item + "(fffe,e00d) na\n";
    return out + "(fffe,e0dd) na\n";
}

std::string FrameItem(unsigned number, const std::string& sequences)
{
    return "(0008,1160) IS [" + std::to_string(number) + "]\n" + sequences;
}

const std::string kArrow = "(3713,0010) US 1\\2\\3\\4\n(3713,0030) UL 255\n";

} // namespace

TEST(CAnnotationStorage, MarkerAndFrameChecks)
{
    TempDir dir;
    const std::string arrows = Sequence("(3715,0020)", {kArrow});
    struct
    {
        const char* name;
        std::string marker;
        std::vector<std::string> items;
        std::vector<unsigned long> arrowsPerFrame; // frames 0, 1, 2
        std::string storedMarker = "";             // the marker's bytes as stored, when set
    } cases[] = {
        {"plain", "KORVALINT", {FrameItem(0, arrows), FrameItem(1, arrows)}, {1, 1, 0}},
        {"blank", "KORVALINT ", {FrameItem(0, arrows)}, {1, 0, 0}},
        {"twoBlanks", "KORVALINT", {FrameItem(0, arrows)}, {0, 0, 0}, "KORVALINT  "},
        {"nine", "KORVALINT", {FrameItem(0, arrows)}, {1, 0, 0}, "KORVALINT"},
        {"lower", "korvalint", {FrameItem(0, arrows)}, {0, 0, 0}},
        {"misnumbered", "KORVALINT", {FrameItem(0, arrows), FrameItem(0, arrows)}, {1, 0, 0}},
    };
    for (const auto& c : cases)
    {
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(StoredFile(dir, c.name, c.marker, c.items).c_str()), false)) << c.name;
        if (!c.storedMarker.empty())
        {
            // Writers pad and trim texts, so odd markers are set in memory, byte for byte.
            CDicomTag* marker = file.GetTag(0x3711, 0x0010)->GetSQTag(0UL)->GetSQTag(0x0008, 0x0070);
            unsigned char* bytes = static_cast<unsigned char*>(malloc(c.storedMarker.size()));
            memcpy(bytes, c.storedMarker.data(), c.storedMarker.size());
            marker->SetData(static_cast<unsigned short>(c.storedMarker.size()), 0, bytes);
        }
        for (unsigned long frame = 0; frame < 3; ++frame)
        {
            Frame target;
            target.Read(file, frame);
            EXPECT_EQ(target.annotations.GetAnnotationCount(), c.arrowsPerFrame[frame]) << c.name << " " << frame;
        }
    }
}

// Items of the wrong form are skipped one by one; sequences of the wrong form, lengths past
// the end and too many items are refused without harm.
TEST(CAnnotationStorage, BadItemsAreSkipped)
{
    TempDir dir;
    const std::string texts = Sequence(
        "(3715,0010)", {"(3713,0010) US 1\\2\n(3713,0020) US 3\\4\n(3713,0060) LO [no colour]\n",
                        "(3713,0010) US 1\\2\n(3713,0020) US 3\\65535\n(3713,0030) UL 5\n(3713,0060) LO [kept]\n",
                        "(3713,0010) US 1\\2\\3\n(3713,0020) US 3\\4\n(3713,0030) UL 5\n(3713,0060) LO [long]\n",
                        "(3713,0010) LO [1\\2]\n(3713,0020) US 3\\4\n(3713,0030) UL 5\n(3713,0060) LO [vr]\n"});
    const std::string distances = Sequence(
        "(3715,0030)", {"(3713,0010) US 1\\2\\3\\4\n", "(3713,0010) US 1\\2\\3\\4\\9\n", "(3713,0010) US 1\\2\\3\n"});
    const std::string polylines =
        Sequence("(3715,0060)",
                 {"(3713,0010) US 0\\0\\10\\0\\10\\10\\7\n(3713,0020) US 1\\1\n", "(3713,0010) US 0\\0\\10\\0\n"});
    const std::string wrongForm = "(3715,0040) US 1\\2\n"; // angles not as a sequence
    std::string many;
    for (unsigned long i = 0; i <= CAnnotationStorage::kMaxShapeItems; ++i)
        many += "(fffe,e000) na (Item with undefined length)\n" + kArrow + "(fffe,e00d) na\n";
    const std::string tooMany = "(3715,0020) SQ (Sequence with undefined length)\n" + many + "(fffe,e0dd) na\n";

    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(StoredFile(dir, "bad", "KORVALINT",
                                                  {FrameItem(0, texts + tooMany + distances + wrongForm + polylines)})
                                           .c_str()),
                              false));
    Frame frame;
    EXPECT_TRUE(frame.Read(file, 0));
    ASSERT_EQ(frame.annotations.GetAnnotationCount(), 3u); // one text, two distances
    EXPECT_EQ(Text(frame.annotations.GetAnnotation(0UL)), "kept");
    EXPECT_EQ(frame.annotations.GetAnnotation(0UL)->GetOffsetY(), -1);
    EXPECT_EQ(frame.annotations.GetAnnotation(1UL)->GetUSRegion(), 0u);
    EXPECT_EQ(frame.annotations.GetAnnotation(2UL)->GetUSRegion(), 9u);
    ASSERT_EQ(frame.polylines.GetPolylineCount(), 1u); // the one without offsets is dropped
    EXPECT_EQ(frame.polylines.GetPolyline(0)->GetLineCount(), 2u);

    // A file whose sequence claims more bytes than there are is not taken for a data set with
    // annotations.
    std::vector<unsigned char> bytes = ReadBytes(file.GetPathFileName().GetBuffer());
    const std::vector<unsigned char> start = {0x11, 0x37, 0x10, 0x00, 'S', 'Q', 0, 0};
    auto at = std::search(bytes.begin(), bytes.end(), start.begin(), start.end());
    ASSERT_NE(at, bytes.end());
    at[8] = 0x00, at[9] = 0x00, at[10] = 0x00, at[11] = 0x7F; // defined length far past the end
    WriteBytes(dir.File("cut.dcm"), bytes);
    CDicomFile cut;
    if (cut.ReadFile(CStringA(dir.File("cut.dcm").c_str()), false))
    {
        Frame none;
        none.Read(cut, 0);
        EXPECT_EQ(none.annotations.GetAnnotationCount(), 0u);
    }

    // Wrong form at the top: (3711,0010) that is not a sequence.
    CDicomFile flat;
    ASSERT_TRUE(flat.ReadFile(CStringA(MakeDicom(dir, "flat", GreyLines(2, 2, 8, 8, 0) + "(3711,0010) LO [KORVALINT]\n",
                                                 std::vector<unsigned char>(4, 0), "OB")
                                           .c_str()),
                              false));
    Frame nothing;
    EXPECT_FALSE(nothing.Read(flat, 0));
}

// A file of the old layout (the elements at (gggg,00xx), as files saved before the private
// blocks hold them, written here by dump2dcm) and one whose blocks another writer moved to other
// creator slots both read; storing again gives the private-block layout and the same shapes.
TEST(CAnnotationStorage, OldLayoutAndMovedBlocksRead)
{
    TempDir dir;
    const std::string old = StoredFile(dir, "old", "KORVALINT", {FrameItem(0, Sequence("(3715,0020)", {kArrow}))});
    const std::string creator = "[KORVALINT ANNOTATIONS]\n";
    const std::string moved = MakeDicom(
        dir, "moved",
        GreyLines(64, 64, 8, 8, 0, "MONOCHROME2", 1) + "(3711,0010) LO [OTHER VENDOR]\n(3711,0012) LO " + creator +
            "(3711,1010) LO [not ours]\n(3711,1210) SQ (Sequence with undefined length)\n"
            "(fffe,e000) na (Item with undefined length)\n(0008,0070) LO [KORVALINT]\n(3713,0011) LO " +
            creator + "(3713,1110) SQ (Sequence with undefined length)\n" +
            "(fffe,e000) na (Item with undefined length)\n(0008,1160) IS [0]\n(3715,0013) LO " + creator +
            "(3715,1320) SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n"
            "(3713,0014) LO " +
            creator +
            "(3713,1410) US 1\\2\\3\\4\n(3713,1430) UL 255\n(fffe,e00d) na\n(fffe,e0dd) na\n"
            "(fffe,e00d) na\n(fffe,e0dd) na\n(fffe,e00d) na\n(fffe,e0dd) na\n",
        std::vector<unsigned char>(64 * 64, 1), "OB");
    for (const std::string& path : {old, moved})
    {
        SCOPED_TRACE(path);
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
        Frame read;
        ASSERT_TRUE(read.Read(file, 0));
        ASSERT_EQ(read.annotations.GetAnnotationCount(), 1u);
        EXPECT_EQ(read.annotations.GetAnnotation(0UL)->GetType(), _MANNOTATION::ARROW);
        EXPECT_EQ(read.annotations.GetAnnotation(0UL)->GetPoint(1), CPoint(3, 4));

        // Stored again: one block of ours, the other writer's elements left alone.
        Store(file, {&read});
        const std::string out = dir.File("again.dcm");
        ASSERT_TRUE(file.WriteFile(CStringA(out.c_str())));
        const std::string dump = DumpText(dir, out);
        EXPECT_EQ(dump.find("(3711,0010) SQ"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("(3711,1210)"), std::string::npos) << dump;
        EXPECT_NE(dump.find("PrivateCreator"), std::string::npos) << dump;
        if (path == moved)
        {
            EXPECT_NE(dump.find("(3711,0010) LO [OTHER VENDOR]"), std::string::npos) << dump;
            EXPECT_NE(dump.find("(3711,1010) LO [not ours]"), std::string::npos) << dump;
            EXPECT_NE(dump.find("(3711,0011) LO [KORVALINT ANNOTATIONS]"), std::string::npos) << dump;
        }
        CDicomFile back;
        ASSERT_TRUE(back.ReadFile(CStringA(out.c_str()), false));
        Frame again;
        ASSERT_TRUE(again.Read(back, 0));
        EXPECT_EQ(Describe(again), Describe(read));
    }
}

namespace
{

unsigned short FreeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned short port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        close(s);
    return port;
}

// The file as DCMTK stores it in implicit VR little endian with explicit-length sequences:
// converted by dcmconv, or sent by storescu to storescp.
std::string ImplicitByDcmconv(const TempDir& dir, const std::string& path)
{
    const std::string out = dir.File("dcmconv.dcm");
    const testsupport::ToolResult result = testsupport::RunTool({LUMORA_TOOL_DCMCONV, "+ti", path, out});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    return out;
}

std::string ImplicitByStorescu(const TempDir& dir, const std::string& path)
{
    const std::string folder = dir.File("received");
    std::filesystem::create_directories(folder);
    const unsigned short port = FreeLoopbackPort();
    testsupport::BackgroundTool storescp({LUMORA_TOOL_STORESCP, "-aet", "PEER", "-od", folder, std::to_string(port)},
                                         dir.File("storescp.log"));
    // Bounded tries while the peer starts listening.
    testsupport::ToolResult sent;
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        sent = testsupport::RunTool(
            {LUMORA_TOOL_STORESCU, "-xi", "-aec", "PEER", "127.0.0.1", std::to_string(port), path});
        if (sent.exitCode == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(sent.exitCode, 0) << sent.output << sent.errors;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        return entry.path().string();
    ADD_FAILURE() << "storescp stored nothing";
    return "";
}

struct ImplicitRoad
{
    const char* name;
    std::string (*store)(const TempDir&, const std::string&);
};

} // namespace

// A peer that stores the file as implicit VR with explicit-length sequences keeps every shape:
// the blocks of our creator read as the sequences they are.
TEST(CAnnotationStorage, EveryShapeReadsBackAfterAPeerStoresItImplicit)
{
    for (const ImplicitRoad& road :
         {ImplicitRoad{"dcmconv +ti", ImplicitByDcmconv}, ImplicitRoad{"storescu -xi to storescp", ImplicitByStorescu}})
    {
        TempDir dir;
        Frame first, second;
        const std::string out = WriteAnnotated(dir, first, second);
        ASSERT_FALSE(out.empty()) << road.name;

        const std::string stored = road.store(dir, out);
        ASSERT_FALSE(stored.empty()) << road.name;
        const std::string dump = DumpText(dir, stored);
        ASSERT_NE(dump.find("# Used TransferSyntax: Little Endian Implicit"), std::string::npos) << road.name << "\n"
                                                                                                 << dump;
        CDicomFile back;
        ASSERT_TRUE(back.ReadFile(CStringA(stored.c_str()), false)) << road.name;
        Frame again, againSecond;
        ASSERT_TRUE(again.Read(back, 0)) << road.name;
        ASSERT_TRUE(againSecond.Read(back, 1)) << road.name;
        EXPECT_EQ(Describe(again), Describe(first)) << road.name;
        EXPECT_EQ(Describe(againSecond), Describe(second)) << road.name;
    }
}
