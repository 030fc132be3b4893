/*
 * Saves the annotations, regions and measurement shapes of frames in a private DICOM sequence and
 * loads them again. CreateFrameItem turns the shapes of one frame into an item,
 * SetAnnotationSequence wraps the items in a marker item and puts it into the data set, and
 * ReadAnnotations walks the same nest down to one frame and fills its target. Writers and readers
 * share element numbers, value order and lengths, so a change on one side needs its match on the
 * other. HasAnnotationSequence has to run before the nest is walked, because it turns sequences
 * kept as bytes back into sequences.
 */
#include "series/CAnnotationStorage.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "series/CAnnotations.h"
#include "series/CCobbAngles.h"
#include "series/CPolylines.h"
#include "series/CRoi.h"
#include "ui/common/AnnotationTextExtent.h"
#include "ui/common/ApplicationIdentity.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// The nest by group: 3711 holds the storage at the top level, 3713 the frame sequence in the
// marker item and the values in a shape item, 3715 the shape sequences in a frame item. Odd groups
// are private in DICOM, so each needs a creator.
constexpr unsigned short kStorageGroup = 0x3711;
constexpr unsigned short kFrameGroup = 0x3713;
constexpr unsigned short kShapeGroup = 0x3715;
constexpr unsigned short kTexts = 0x0010;
constexpr unsigned short kArrows = 0x0020;
constexpr unsigned short kDistances = 0x0030;
constexpr unsigned short kAngles = 0x0040;
constexpr unsigned short kRois = 0x0050;
constexpr unsigned short kPolylines = 0x0060;
constexpr unsigned short kCobbAngles = 0x0070;
// These may repeat the numbers above, as 0x0010 does: they belong to group 3713 of a shape item,
// those to group 3715 of a frame item.
constexpr unsigned short kPoints = 0x0010;
constexpr unsigned short kOffsets = 0x0020;
constexpr unsigned short kColour = 0x0030;
constexpr unsigned short kText = 0x0060;
constexpr unsigned int kUndefinedLength = 0xFFFFFFFF;
// The width given to an arrow's boundary polygon on reading. It is not stored, so a new value also
// applies to files already written.
constexpr int kArrowBand = 20;

// The private creator of the storage's blocks. Files written before the blocks hold the same
// elements at their low numbers (gggg,00xx), where private creators belong; they still read.
constexpr char kCreator[] = "KORVALINT ANNOTATIONS";
// In DICOM a creator at (gggg,00xx) reserves the elements xx00 to xxFF of its group: slot 0x0010
// reserves 0x1000 to 0x10FF.
constexpr unsigned short kFirstSlot = 0x0010;
constexpr unsigned short kLastSlot = 0x00FF;
// Equals 0x1000. Items built here are new and hold one creator per private group, so the first
// slot is free in them; just the top level of the data set has to look for a slot.
constexpr unsigned short kWrittenBlock = kFirstSlot << 8; // the block new data sets get

// The element number within a block (block 0: the old layout).
constexpr unsigned short InBlock(unsigned short block, unsigned short element)
{
    // The OR works as an addition because a block has a zero low byte and an element number stays
    // below 0x100: 0x1000 and 0x0060 give 0x1060, and block 0 leaves 0x0060.
    return static_cast<unsigned short>(block | element);
}

bool IsCreator(const CDicomTag* tag)
{
    // The undefined length has to be refused before the string below is built, or it would be
    // taken as a size of nearly 4 GB.
    if (tag == nullptr || tag->IsSequence() || tag->GetData() == nullptr || tag->GetDataSize() == kUndefinedLength)
        return false;
    // The bytes themselves: read without a dictionary the element may come as UN.
    std::string text(reinterpret_cast<const char*>(tag->GetData()), tag->GetDataSize());
    // DICOM pads values to an even length. The creator has 21 characters, so it comes back with a
    // padding byte, a space or a zero depending on the writer.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    // The whole text has to match; a longer creator that merely starts the same belongs to someone
    // else.
    return text == kCreator;
}

// The block our creator reserves in the group of an item; 0 (the old layout) without one.
unsigned short ItemBlock(const CDicomTag& item, unsigned short group)
{
    // The first matching creator in item order wins. A creator in slot 0x0011 gives block 0x1100.
    for (unsigned long i = 0; i < item.GetSQTagCount(); ++i)
    {
        const CDicomTag* tag = item.GetSQTag(i);
        if (tag != nullptr && tag->GetGroup() == group && tag->GetElement() >= kFirstSlot &&
            tag->GetElement() <= kLastSlot && IsCreator(tag))
            return static_cast<unsigned short>(tag->GetElement() << 8);
    }
    return 0;
}

// The same for the top level of a data set.
unsigned short HeaderBlock(CDicomHeader& header, unsigned short group)
{
    // The data set is held in tag order: only the group's elements are read, found by halving
    // (most data sets have no such group). The lowest slot whose element, the first of its
    // number, is our creator.
    std::bitset<kLastSlot + 1> seen;
    // Holds the slot until the return shifts it up by eight bits; 0 stays 0 and so means the old
    // layout.
    unsigned short block = 0;
    auto first =
        std::lower_bound(header.begin(), header.end(), group,
                         [](const CDicomTag* tag, unsigned short g) { return tag == nullptr || tag->GetGroup() < g; });
    // A null entry does not end the walk, it is passed over; the first element of another group
    // does.
    for (auto it = first; it != header.end() && (*it == nullptr || (*it)->GetGroup() == group); ++it)
    {
        const CDicomTag* tag = *it;
        if (tag == nullptr)
            continue;
        const unsigned short slot = tag->GetElement();
        if (slot < kFirstSlot || slot > kLastSlot || seen[slot])
            continue;
        // Marked before the creator test, so a second element with the same number cannot claim
        // the slot when the first is not our creator.
        seen[slot] = true;
        if (IsCreator(tag) && (block == 0 || slot < block))
            block = slot;
    }
    return static_cast<unsigned short>(block << 8);
}

using TagPtr = std::unique_ptr<CDicomTag>;

// 16-bit values of the stored format; out-of-range values are clamped, not wrapped.
class Values
{
public:
    // Points go through this, so a place left of or above the frame is moved to its edge: -5 is
    // stored as 0, and 70000 as 65535.
    void Unsigned(long long v) { Put(static_cast<uint16_t>(std::clamp<long long>(v, 0, 0xFFFF))); }
    void Signed(long long v)
    {
        // The two casts keep the bit pattern of a negative value: -2 is stored as 0xFFFE, which
        // S16 turns back into -2.
        Put(static_cast<uint16_t>(static_cast<int16_t>(std::clamp<long long>(v, -32768, 32767))));
    }
    void Point(const _POINT& p) { Unsigned(p.x), Unsigned(p.y); }
    void Offsets(int x, int y) { Signed(x), Signed(y); }
    const std::vector<unsigned char>& Bytes() const { return m_vBytes; }

private:
    void Put(uint16_t v)
    {
        // Low byte first whatever the host's order: 300 (0x012C) is stored as 2C 01, as U16
        // expects.
        m_vBytes.push_back(static_cast<unsigned char>(v & 0xFF));
        m_vBytes.push_back(static_cast<unsigned char>(v >> 8));
    }
    std::vector<unsigned char> m_vBytes;
};

uint32_t SwapRedBlue(uint32_t c)
{
    // Applying it twice restores the lower three bytes, so writer and reader use the same
    // function: 0x00112233 becomes 0x00332211. The top byte is dropped.
    return (c & 0xFF00) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}

// An empty value gets its VR but no data. Mind the ownership in the calls below: AddTag is handed
// a pointer that its unique_ptr still owns and frees afterwards, InsertTag a released one that it
// takes over. Mixing them up would leak an element or free it twice.
TagPtr NewElement(unsigned short group, unsigned short element, const char* vr, const unsigned char* bytes,
                  size_t length)
{
    TagPtr tag = std::make_unique<CDicomTag>(group, element);
    tag->SetVR(vr);
    if (length > 0)
    {
        tag->SetData(bytes, static_cast<unsigned int>(length));
        tag->ValidateTag(" ");
    }
    return tag;
}

TagPtr NewSequence(unsigned short group, unsigned short element)
{
    TagPtr tag = std::make_unique<CDicomTag>(group, element);
    tag->SetVR("SQ");
    // With an undefined length, items can be added later without keeping a byte count up to date.
    tag->SetLongSize(kUndefinedLength);
    return tag;
}

TagPtr NewItem()
{
    // (FFFE,E000) is the tag DICOM gives to a sequence item.
    TagPtr item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    item->SetLongSize(kUndefinedLength);
    return item;
}

void AddText(CDicomTag& item, unsigned short group, unsigned short element, const char* vr, const CStringA& text)
{
    item.AddTag(NewElement(group, element, vr, reinterpret_cast<const unsigned char*>(static_cast<const char*>(text)),
                           static_cast<size_t>(text.GetLength()))
                    .get());
}

void AddLO(CDicomTag& item, unsigned short group, unsigned short element, const CStringA& text)
{
    AddText(item, group, element, "LO", text);
}

// The private creator that reserves the written block of the group in the item.
void AddCreator(CDicomTag& item, unsigned short group)
{
    // Readers look for this first. Without it ItemBlock returns 0 and the values, written at
    // 0x10xx, would be looked for at 0x00xx.
    AddLO(item, group, kFirstSlot, kCreator);
}

// A shape item, its group 3713 block reserved.
TagPtr NewShapeItem()
{
    TagPtr item = NewItem();
    AddCreator(*item, kFrameGroup);
    return item;
}

void AddValues(CDicomTag& item, unsigned short element, const Values& values)
{
    // Signed offsets are written as US too; the sign lives in the bit pattern and S16 recovers it.
    item.AddTag(
        NewElement(kFrameGroup, InBlock(kWrittenBlock, element), "US", values.Bytes().data(), values.Bytes().size())
            .get());
}

void AddColour(CDicomTag& item, _MRGBQUAD colour)
{
    // After the swap the four bytes are red, green, blue and 0, so pure red is stored as FF 00 00
    // 00.
    const uint32_t stored = SwapRedBlue(colour.ToUInt());
    const unsigned char bytes[4] = {static_cast<unsigned char>(stored), static_cast<unsigned char>(stored >> 8),
                                    static_cast<unsigned char>(stored >> 16), static_cast<unsigned char>(stored >> 24)};
    item.AddTag(NewElement(kFrameGroup, InBlock(kWrittenBlock, kColour), "UL", bytes, sizeof bytes).get());
}

// One item per annotation of the type, filled by fill.
template <typename Fill> CDicomTag* AnnotationSequence(const CAnnotations& annotations, unsigned short element,
                                                       _MANNOTATION::TYPE type, Fill fill)
{
    TagPtr sequence = NewSequence(kShapeGroup, InBlock(kWrittenBlock, element));
    for (unsigned long i = 0; i < annotations.GetAnnotationCount(); ++i)
    {
        CAnnotation* a = annotations.GetAnnotation(i);
        // A text annotation without text is left out here, since it would otherwise come back as
        // an annotation with an empty text.
        if (a == nullptr || a->GetType() != type || (type == _MANNOTATION::TEXT && a->GetText() == nullptr))
            continue;
        TagPtr item = NewShapeItem();
        fill(*a, *item);
        sequence->InsertTag(item.release());
    }
    // The caller takes over the sequence. Without annotations of the type it is empty, not null,
    // and a reader finds no items in it.
    return sequence.release();
}

bool IsUtf8Charset(const CStringA& charset)
{
    // ISO_IR 192 is DICOM's name for UTF-8. It is searched for, not compared, because a character
    // set value may list several names.
    return CStringA(charset).Find("ISO_IR 192") >= 0;
}

bool IsGbCharset(const CStringA& charset)
{
    // GBK and GB18030 are treated alike, since the two-byte characters of GBK have the same form
    // in GB18030.
    return CStringA(charset).Find("GB18030") >= 0 || CStringA(charset).Find("GBK") >= 0;
}

// Length in bytes of the character starting at p (at most remaining).
size_t CharacterLength(const unsigned char* p, size_t remaining, bool utf8, bool gb)
{
    // In UTF-8 the first byte tells the length: 0xC0 and up starts two bytes, 0xE0 and up three,
    // 0xF0 and up four. In GB18030 the second byte decides: a digit 0x30 to 0x39 means four bytes,
    // another value two. What fits neither case, such as a stray UTF-8 continuation byte, counts
    // as one.
    size_t n = 1;
    if (utf8 && p[0] >= 0xC0)
        n = p[0] >= 0xF0 ? 4 : (p[0] >= 0xE0 ? 3 : 2);
    else if (gb && p[0] >= 0x81 && remaining >= 2)
        n = (p[1] >= 0x30 && p[1] <= 0x39) ? 4 : 2;
    // A character broken off at the end of the text must not reach past it. With bytes remaining
    // the result is at least 1, so the loop in CutText moves on.
    return std::min(n, remaining);
}

// --- reading ---------------------------------------------------------------------------------

// The value bytes of an element of an item, when it is there with an acceptable VR and one of
// the allowed lengths (min..max inclusive).
const unsigned char* Value(const CDicomTag& item, unsigned short element, const char* vr, unsigned int minLength,
                           unsigned int maxLength, unsigned int* length = nullptr)
{
    // The block is looked up in the item at hand, so items of the old layout and of the new one
    // are read by the same code.
    const CDicomTag* tag = item.GetSQTag(kFrameGroup, InBlock(ItemBlock(item, kFrameGroup), element));
    if (tag == nullptr || tag->IsSequence() || tag->GetSQTagCount() != 0)
        return nullptr;
    // UN is accepted beside the expected VR, because a private element read without a dictionary
    // entry has no better one; ParseRawElements also sets UN.
    const CStringA tagVR = tag->GetVR();
    if (tagVR != vr && tagVR != "UN")
        return nullptr;
    const unsigned int size = tag->GetDataSize();
    if (size < minLength || size > maxLength || (size > 0 && tag->GetData() == nullptr))
        return nullptr;
    if (length != nullptr)
        *length = size;
    // An empty value gives a pointer that is not null, so null tells the caller that the element
    // is absent or unfit, not that it is empty.
    return size > 0 ? tag->GetData() : reinterpret_cast<const unsigned char*>("");
}

unsigned U16(const unsigned char* p, size_t index)
{
    // The index counts 16-bit values, not bytes: index 2 starts at byte 4.
    return p[2 * index] | (p[2 * index + 1] << 8);
}

int S16(const unsigned char* p, size_t index)
{
    // The narrowing cast brings back the sign: 0xFFFE gives -2, where U16 alone would give 65534.
    return static_cast<int16_t>(U16(p, index));
}

CPoint PointAt(const unsigned char* p, size_t index)
{
    // The index is that of the x value, and y follows it, so successive points are at 0, 2, 4 and
    // so on.
    return CPoint(static_cast<int>(U16(p, index)), static_cast<int>(U16(p, index + 1)));
}

uint32_t U32(const unsigned char* p)
{
    // The top byte is widened before the shift, since shifting an int by 24 could reach its sign
    // bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

_MRGBQUAD StoredColour(const unsigned char* p)
{
    // Undoes AddColour: the bytes FF 00 00 00 read as 0x000000FF, the swap makes that 0x00FF0000,
    // and this is pure red.
    return _MRGBQUAD::FromUInt(SwapRedBlue(U32(p)));
}

// The items of a shape sequence, or none when it is absent or not of the stored form.
std::vector<const CDicomTag*> ShapeItems(const CDicomTag& frameItem, unsigned short element)
{
    std::vector<const CDicomTag*> items;
    const CDicomTag* sequence = frameItem.GetSQTag(kShapeGroup, InBlock(ItemBlock(frameItem, kShapeGroup), element));
    // A sequence with more than kMaxShapeItems items is refused whole, not read in part.
    if (sequence == nullptr || !sequence->IsSequence() ||
        sequence->GetSQTagCount() > CAnnotationStorage::kMaxShapeItems)
        return items;
    for (unsigned long i = 0; i < sequence->GetSQTagCount(); ++i)
    {
        const CDicomTag* item = sequence->GetSQTag(i);
        if (item != nullptr && item->IsItem())
            items.push_back(item);
    }
    return items;
}

void ReadTexts(const CDicomTag& frame, CAnnotations& annotations, const CStringA& charset)
{
    for (const CDicomTag* item : ShapeItems(frame, kTexts))
    {
        const unsigned char* points = Value(*item, kPoints, "US", 4, 4);
        const unsigned char* offsets = Value(*item, kOffsets, "US", 4, 4);
        const unsigned char* colour = Value(*item, kColour, "UL", 4, 4);
        // The upper bound 0xFFFFFFFE passed below admits any length but the undefined one.
        unsigned int length = 0;
        // LO in the old layout.
        const unsigned char* bytes = Value(*item, kText, "LT", 0, 0xFFFFFFFE, &length);
        if (bytes == nullptr)
            bytes = Value(*item, kText, "LO", 0, 0xFFFFFFFE, &length);
        // All four values are needed. An item that lacks one is skipped and the rest of the
        // sequence is still read.
        if (points == nullptr || offsets == nullptr || colour == nullptr || bytes == nullptr)
            continue;
        // The element's bytes carry no terminator, so they are copied by length first. A zero byte
        // inside still ends the text, because it is passed on as a C string.
        const std::string text(reinterpret_cast<const char*>(bytes), length);
        CAnnotation* a = annotations.CreateTextAnnotation(text.c_str());
        if (a == nullptr)
            continue;
        // The boundary is not stored but measured anew, which can only happen once the annotation
        // has its text.
        const CSize extent = GetTextExtent(*a, charset);
        a->SetBoundaryRect(CRect(0, 0, extent.cx, extent.cy));
        a->SetPoint(0, PointAt(points, 0));
        a->SetOffsetX(S16(offsets, 0));
        a->SetOffsetY(S16(offsets, 1));
        a->SetColor(StoredColour(colour));
    }
}

void ReadArrows(const CDicomTag& frame, CAnnotations& annotations)
{
    for (const CDicomTag* item : ShapeItems(frame, kArrows))
    {
        // Two points of two 16-bit values each make exactly 8 bytes.
        const unsigned char* points = Value(*item, kPoints, "US", 8, 8);
        const unsigned char* colour = Value(*item, kColour, "UL", 4, 4);
        if (points == nullptr || colour == nullptr)
            continue;
        CAnnotation* a = annotations.CreateArrowAnnotation(PointAt(points, 0), PointAt(points, 2));
        if (a == nullptr)
            continue;
        a->CalculateBoundaryPolygon(kArrowBand);
        a->SetColor(StoredColour(colour));
    }
}

void ReadDistances(const CDicomTag& frame, CAnnotations& annotations, const CStringA& charset)
{
    for (const CDicomTag* item : ShapeItems(frame, kDistances))
    {
        unsigned int length = 0;
        // Both forms are accepted: 8 bytes are the two points alone, 10 bytes add the US region.
        // Length 9 lies between the bounds but holds no whole fifth value.
        const unsigned char* points = Value(*item, kPoints, "US", 8, 10, &length);
        if (points == nullptr || length == 9)
            continue;
        CAnnotation* a = annotations.CreateDistanceAnnotation(PointAt(points, 0), PointAt(points, 2));
        if (a == nullptr)
            continue;
        // The band that belongs to the line is a little wider than its text is high: a height of
        // 20 gives 24.
        a->CalculateBoundaryPolygon(static_cast<int>(GetTextExtent(*a, charset).cy * 1.2));
        if (length == 10)
            a->SetUSRegion(U16(points, 4));
    }
}

void ReadAngles(const CDicomTag& frame, CAnnotations& annotations, const CStringA& charset)
{
    for (const CDicomTag* item : ShapeItems(frame, kAngles))
    {
        // Three points make 12 bytes. The format has no colour for an angle, so it keeps the one
        // it was created with.
        const unsigned char* points = Value(*item, kPoints, "US", 12, 12);
        const unsigned char* offsets = Value(*item, kOffsets, "US", 4, 4);
        if (points == nullptr || offsets == nullptr)
            continue;
        CAnnotation* a = annotations.CreateAngleAnnotation(PointAt(points, 0), PointAt(points, 2), PointAt(points, 4));
        if (a == nullptr)
            continue;
        const CSize extent = GetTextExtent(*a, charset);
        a->SetBoundaryRect(CRect(0, 0, extent.cx, extent.cy));
        a->SetOffsetX(S16(offsets, 0));
        a->SetOffsetY(S16(offsets, 1));
    }
}

void ReadRois(const CDicomTag& frame, const CAnnotationStorage::Target& target)
{
    for (const CDicomTag* item : ShapeItems(frame, kRois))
    {
        // Five values: left, top, right and bottom, then a flag that is 1 for a rectangle. Any
        // other flag value is read as not a rectangle.
        const unsigned char* values = Value(*item, kPoints, "US", 10, 10);
        const unsigned char* offsets = Value(*item, kOffsets, "US", 4, 4);
        // createRoi may be unset in the target; the regions are then passed over and the other
        // shapes are still read.
        if (values == nullptr || offsets == nullptr || !target.createRoi)
            continue;
        const CRect rect(static_cast<int>(U16(values, 0)), static_cast<int>(U16(values, 1)),
                         static_cast<int>(U16(values, 2)), static_cast<int>(U16(values, 3)));
        target.createRoi(rect, CPoint(S16(offsets, 0), S16(offsets, 1)), U16(values, 4) == 1);
    }
}

void ReadPolylines(const CDicomTag& frame, CPolylines& polylines)
{
    for (const CDicomTag* item : ShapeItems(frame, kPolylines))
    {
        unsigned int length = 0;
        // A vertex takes 4 bytes and the bound allows up to 3 bytes beyond the last whole one. A
        // length of 14 gives 14 / 4 = 3 vertices, and the last 2 bytes are not used.
        const unsigned char* points =
            Value(*item, kPoints, "US", 8, 4 * CAnnotationStorage::kMaxPolylineVertices + 3, &length);
        const unsigned char* offsets = Value(*item, kOffsets, "US", 4, 4);
        if (points == nullptr)
            continue;
        CPolyline polyline;
        // The first two vertices make the first line, so the loop below starts at vertex 2, whose
        // x is value 4.
        if (!polyline.CreatePolyline(PointAt(points, 0), PointAt(points, 2)))
            continue;
        // A trailing half vertex is ignored.
        for (size_t v = 2; v < length / 4; ++v)
            polyline.AddPoint(PointAt(points, 2 * v));
        // Offsets are required as well: a polyline without them is dropped although its points
        // were good.
        if (offsets == nullptr)
            continue;
        polyline.SetOffsets(S16(offsets, 0), S16(offsets, 1));
        polylines.AddPolyline(&polyline);
    }
}

void ReadCobbAngles(const CDicomTag& frame, CCobbAngles& cobbAngles, int columns, int rows)
{
    for (const CDicomTag* item : ShapeItems(frame, kCobbAngles))
    {
        unsigned int length = 0;
        // A line takes 8 bytes, two points, and up to 7 bytes beyond the last whole line are
        // tolerated.
        const unsigned char* points =
            Value(*item, kPoints, "US", 8, 8 * CAnnotationStorage::kMaxCobbAngleLines + 7, &length);
        const unsigned char* offsets = Value(*item, kOffsets, "US", 4, 4);
        if (points == nullptr)
            continue;
        CCobbAngle angle;
        angle.CreateCobbAngle(PointAt(points, 0), PointAt(points, 2));
        for (size_t line = 1; line < length / 8; ++line)
            angle.AddLine(PointAt(points, 4 * line), PointAt(points, 4 * line + 2));
        // Comes after the last AddLine, so that it sees the complete set of lines, and needs the
        // frame's size besides.
        angle.Finalize(columns, rows);
        if (offsets == nullptr)
            continue;
        angle.SetOffsets(S16(offsets, 0), S16(offsets, 1));
        cobbAngles.AddCobbAngle(&angle);
    }
}

// A private sequence of explicit length in an implicit VR data set says nothing of being one,
// so a reader keeps its value as bytes. Those bytes are its items in implicit VR little endian:
// parsed here into items and elements, nested sequences likewise. False when the bytes are not
// wholly items of defined length.
constexpr int kMaxRawDepth = 8;

uint32_t Little32(const unsigned char* p)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the
    // sign bit of an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Declared ahead because the two parsers call each other: items hold elements, and a private
// element may hold items.
bool ParseRawItems(const unsigned char* data, uint64_t size, CDicomTag& sequence, int depth);

bool ParseRawElements(const unsigned char* data, uint64_t size, CDicomTag& item, int depth)
{
    // An element in implicit VR is a 2-byte group, a 2-byte element number, a 4-byte length and
    // then the value. The bytes 13 37 10 00 0E 00 00 00 announce (3713,0010) with 14 bytes to
    // follow.
    uint64_t at = 0;
    while (at < size)
    {
        if (size - at < 8)
            return false;
        const auto group = static_cast<unsigned short>(data[at] | data[at + 1] << 8);
        const auto element = static_cast<unsigned short>(data[at + 2] | data[at + 3] << 8);
        const uint64_t length = Little32(data + at + 4);
        at += 8;
        // The length is compared with what is left, not added to the position, so it cannot carry
        // the reading past the end. Group FFFE holds item tags and delimiters, which have no place
        // among the elements of an item.
        if (length == kUndefinedLength || length > size - at || group == 0xFFFE)
            return false;
        TagPtr tag = std::make_unique<CDicomTag>(group, element);
        // A private value is tried as nested items first. When that fails, the element starts
        // afresh and keeps its value as plain bytes, so a failed try does not make the item fail.
        if ((group & 1) != 0 && !ParseRawItems(data + at, length, *tag, depth + 1))
            tag = std::make_unique<CDicomTag>(group, element);
        // Items were found, so the element becomes a sequence and is given no data of its own.
        if (tag->GetSQTagCount() != 0)
        {
            tag->SetVR("SQ");
            tag->SetLongSize(kUndefinedLength);
        }
        else
        {
            // Nothing names a private element's VR here: creators are LO, the rest UN.
            if ((group & 1) != 0)
                tag->SetVR(element >= kFirstSlot && element <= kLastSlot ? "LO" : "UN");
            if (length > 0)
                tag->SetData(data + at, static_cast<unsigned int>(length));
        }
        item.AddTag(tag.get());
        at += length;
    }
    return true;
}

bool ParseRawItems(const unsigned char* data, uint64_t size, CDicomTag& sequence, int depth)
{
    // The depth limit ends the recursion on bytes nested without end. An item header alone takes 8
    // bytes, so an empty or shorter value is never a sequence.
    if (depth > kMaxRawDepth || size < 8)
        return false;
    // Items are collected here and handed over only after the last byte has parsed, so on failure
    // the sequence is left as it came.
    std::vector<TagPtr> items;
    uint64_t at = 0;
    while (at < size)
    {
        // FE FF 00 E0 is the item tag (FFFE,E000) in little endian. Ordinary values hardly start
        // with it, which is how bytes and items are told apart.
        if (size - at < 8 || data[at] != 0xFE || data[at + 1] != 0xFF || data[at + 2] != 0x00 || data[at + 3] != 0xE0)
            return false;
        const uint64_t length = Little32(data + at + 4);
        at += 8;
        if (length == kUndefinedLength || length > size - at)
            return false;
        TagPtr item = NewItem();
        // The depth is passed on unchanged; it grows when an element inside the item is tried as a
        // sequence.
        if (!ParseRawElements(data + at, length, *item, depth))
            return false;
        items.push_back(std::move(item));
        at += length;
    }
    for (TagPtr& item : items)
        sequence.InsertTag(item.release());
    return true;
}

// Every private element below tag kept as bytes that are items becomes the sequence it is.
void ExpandRawSequences(CDicomTag& tag, int depth)
{
    // The storage's own nest goes five levels down from it: marker item, frame sequence, frame
    // item, shape sequence and shape item.
    if (depth > kMaxRawDepth)
        return;
    for (unsigned long i = 0; i < tag.GetSQTagCount(); ++i)
    {
        CDicomTag* child = tag.GetSQTag(i);
        if (child == nullptr)
            continue;
        // Standard elements are left alone. Only a private one that still holds bytes can be a
        // sequence the reader did not recognise.
        if (!child->IsItem() && !child->IsSequence() && (child->GetGroup() & 1) != 0 && child->GetData() != nullptr)
        {
            CDicomTag parsed(child->GetGroup(), child->GetElement());
            // When the bytes are not items, the child stays as it is: that is the normal case for
            // points, offsets, colours and texts.
            if (ParseRawItems(child->GetData(), child->GetDataSize(), parsed, depth + 1))
            {
                parsed.SetVR("SQ");
                parsed.SetLongSize(kUndefinedLength);
                // Changed in place, so the parent goes on holding the same element and child can
                // still be used below.
                child->Modify(&parsed, false);
            }
        }
        // Tested after the conversion, so a sequence made just now is searched as well.
        if (child->IsItem() || child->IsSequence())
            ExpandRawSequences(*child, depth + 1);
    }
}

// The storage's sequence of the data set, made a sequence again when a reader kept it as bytes.
CDicomTag* StorageSequence(CDicomHeader& header)
{
    // In the old layout the block is 0 and this asks for (3711,0010) itself; with a creator in
    // slot 0x0010 it asks for (3711,1010).
    CDicomTag* storage = header.GetTag(kStorageGroup, InBlock(HeaderBlock(header, kStorageGroup), 0x0010));
    if (storage == nullptr)
        return nullptr;
    if (!storage->IsSequence() && storage->GetData() != nullptr)
    {
        CDicomTag parsed(storage->GetGroup(), storage->GetElement());
        // Bytes that are not items are left untouched and the element is returned as found, so
        // callers have to test IsSequence themselves.
        if (!ParseRawItems(storage->GetData(), storage->GetDataSize(), parsed, 0))
            return storage;
        parsed.SetVR("SQ");
        parsed.SetLongSize(kUndefinedLength);
        // This changes the data set itself, so a later GetTag for the same element finds the
        // sequence.
        storage->Modify(&parsed, false);
    }
    if (storage->IsSequence())
        ExpandRawSequences(*storage, 0);
    return storage;
}

bool IsMarker(const CDicomTag* tag)
{
    if (tag == nullptr || tag->IsSequence())
        return false;
    // The marker text has nine characters and DICOM pads it to ten with a space; both forms are
    // accepted.
    const CStringA text = tag->DataToCString("ISO_IR 100");
    return text == "KORVALINT" || text == "KORVALINT ";
}

} // namespace

CStringA CAnnotationStorage::CutText(const char* text, const CStringA& charset)
{
    if (text == nullptr)
        return CStringA();
    const size_t length = strlen(text);
    // The limit counts bytes, not characters, so a text in a multi-byte character set is cut after
    // fewer characters.
    if (length <= kMaxTextBytes)
        return CStringA(text);
    const bool utf8 = IsUtf8Charset(charset);
    const bool gb = IsGbCharset(charset);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t cut = 0;
    while (cut < length)
    {
        const size_t n = CharacterLength(p + cut, length - cut, utf8, gb);
        // A character is taken whole or not at all: one of three bytes that starts one byte below
        // the limit is left out, and the result ends one byte short.
        if (cut + n > kMaxTextBytes)
            break;
        cut += n;
    }
    return CStringA(std::string(text, cut).c_str());
}

CDicomTag* CAnnotationStorage::GetTextSequence(const CAnnotations& annotations, const CStringA& charset)
{
    // The lambda may hold charset by reference, because it is called only while AnnotationSequence
    // runs. It writes the four values that ReadTexts requires of an item.
    return AnnotationSequence(annotations, kTexts, _MANNOTATION::TEXT,
                              [&charset](const CAnnotation& a, CDicomTag& item)
                              {
                                  Values points;
                                  points.Point(a.GetPoint(0));
                                  AddValues(item, kPoints, points);
                                  Values offsets;
                                  offsets.Offsets(a.GetOffsetX(), a.GetOffsetY());
                                  AddValues(item, kOffsets, offsets);
                                  AddColour(item, a.GetColor());
                                  // LT: a text of up to 255 bytes is longer than an LO may be.
                                  AddText(item, kFrameGroup, InBlock(kWrittenBlock, kText), "LT",
                                          CutText(a.GetText(), charset));
                              });
}

CDicomTag* CAnnotationStorage::GetArrowSequence(const CAnnotations& annotations)
{
    return AnnotationSequence(annotations, kArrows, _MANNOTATION::ARROW,
                              [](const CAnnotation& a, CDicomTag& item)
                              {
                                  // Two points, the 8 bytes that ReadArrows demands.
                                  Values points;
                                  points.Point(a.GetPoint(0));
                                  points.Point(a.GetPoint(1));
                                  AddValues(item, kPoints, points);
                                  Values offsets;
                                  offsets.Offsets(a.GetOffsetX(), a.GetOffsetY());
                                  AddValues(item, kOffsets, offsets);
                                  AddColour(item, a.GetColor());
                              });
}

CDicomTag* CAnnotationStorage::GetDistanceSequence(const CAnnotations& annotations)
{
    return AnnotationSequence(annotations, kDistances, _MANNOTATION::DISTANCE,
                              [](const CAnnotation& a, CDicomTag& item)
                              {
                                  Values points;
                                  points.Point(a.GetPoint(0));
                                  points.Point(a.GetPoint(1));
                                  // The region is the fifth value and makes the element 10 bytes
                                  // long, by which ReadDistances knows that it is there. Numbers
                                  // above 65535 are stored as 65535.
                                  points.Unsigned(
                                      static_cast<long long>(std::min<unsigned long>(a.GetUSRegion(), 0xFFFF)));
                                  AddValues(item, kPoints, points);
                              });
}

CDicomTag* CAnnotationStorage::GetAngleSequence(const CAnnotations& annotations)
{
    return AnnotationSequence(annotations, kAngles, _MANNOTATION::ANGLE,
                              [](const CAnnotation& a, CDicomTag& item)
                              {
                                  Values points;
                                  // An angle has three points, stored in the order in which
                                  // ReadAngles passes them to CreateAngleAnnotation.
                                  for (int i = 0; i < 3; ++i)
                                      points.Point(a.GetPoint(i));
                                  AddValues(item, kPoints, points);
                                  Values offsets;
                                  offsets.Offsets(a.GetOffsetX(), a.GetOffsetY());
                                  AddValues(item, kOffsets, offsets);
                              });
}

CDicomTag* CAnnotationStorage::GetROISequence(const std::vector<CRoi>& rois)
{
    TagPtr sequence = NewSequence(kShapeGroup, InBlock(kWrittenBlock, kRois));
    for (const CRoi& roi : rois)
    {
        TagPtr item = NewShapeItem();
        const CRect rect = roi.GetROIRect();
        Values values;
        // Left, top, right, bottom is the order in which ReadRois fills its CRect; the flag for a
        // rectangle has to come fifth.
        values.Unsigned(rect.left), values.Unsigned(rect.top), values.Unsigned(rect.right),
            values.Unsigned(rect.bottom);
        values.Unsigned(roi.IsRectangle() ? 1 : 0);
        AddValues(*item, kPoints, values);
        Values offsets;
        offsets.Offsets(roi.GetOffsetX(), roi.GetOffsetY());
        AddValues(*item, kOffsets, offsets);
        sequence->InsertTag(item.release());
    }
    return sequence.release();
}

CDicomTag* CAnnotationStorage::GetPolylineSequence(const CPolylines& polylines)
{
    TagPtr sequence = NewSequence(kShapeGroup, InBlock(kWrittenBlock, kPolylines));
    for (unsigned long i = 0; i < polylines.GetPolylineCount(); ++i)
    {
        const CPolyline* polyline = polylines.GetPolyline(static_cast<long long>(i));
        if (polyline == nullptr || polyline->GetLineCount() == 0)
            continue;
        TagPtr item = NewShapeItem();
        Values points;
        points.Point(polyline->GetLine(0)->GetFirstPoint());
        // The format holds a bounded number of vertices; the reader refuses more.
        const unsigned long lines = std::min(polyline->GetLineCount(), kMaxPolylineVertices - 1);
        for (unsigned long l = 0; l < lines; ++l)
            points.Point(polyline->GetLine(l)->GetLastPoint());
        AddValues(*item, kPoints, points);
        Values offsets;
        offsets.Offsets(polyline->GetOffsetX(), polyline->GetOffsetY());
        AddValues(*item, kOffsets, offsets);
        sequence->InsertTag(item.release());
    }
    return sequence.release();
}

CDicomTag* CAnnotationStorage::GetCobbAngleSequence(const CCobbAngles& cobbAngles)
{
    TagPtr sequence = NewSequence(kShapeGroup, InBlock(kWrittenBlock, kCobbAngles));
    for (unsigned long i = 0; i < cobbAngles.GetCobbAngleCount(); ++i)
    {
        const CCobbAngle* angle = cobbAngles.GetCobbAngle(static_cast<long long>(i));
        if (angle == nullptr || angle->GetLineCount() == 0)
            continue;
        TagPtr item = NewShapeItem();
        Values points;
        // Lines above the limit are left out, because ReadCobbAngles refuses an element that is
        // longer than the limit allows.
        const unsigned long lines = std::min(angle->GetLineCount(), kMaxCobbAngleLines);
        for (unsigned long l = 0; l < lines; ++l)
        {
            // Both ends of a line are stored, 8 bytes a line, since the lines of a Cobb angle do
            // not join as those of a polyline do.
            points.Point(angle->GetLine(l)->GetFirstPoint());
            points.Point(angle->GetLine(l)->GetLastPoint());
        }
        AddValues(*item, kPoints, points);
        Values offsets;
        offsets.Offsets(angle->GetOffsetX(), angle->GetOffsetY());
        AddValues(*item, kOffsets, offsets);
        sequence->InsertTag(item.release());
    }
    return sequence.release();
}

CDicomTag* CAnnotationStorage::CreateFrameItem(unsigned index, const CAnnotations& annotations,
                                               const std::vector<CRoi>& rois, const CPolylines& polylines,
                                               const CCobbAngles& cobbAngles, const CStringA& charset)
{
    TagPtr item = NewItem();
    // Room enough: a 32-bit number has at most ten digits, and the terminator follows.
    char number[16];
    snprintf(number, sizeof number, "%u", index);
    // ReadAnnotations compares this number with the item's position in the frame sequence, so
    // index has to count from 0 and agree with the place the item is given there.
    item->AddTag(
        NewElement(0x0008, 0x1160, "IS", reinterpret_cast<const unsigned char*>(number), strlen(number)).get());
    // One creator serves all seven shape sequences, as they share group 3715.
    AddCreator(*item, kShapeGroup);
    // Each sequence gets an owner as soon as it is made, so those already built are freed if
    // building a later one throws.
    const TagPtr sequences[] = {
        TagPtr(GetTextSequence(annotations, charset)),
        TagPtr(GetArrowSequence(annotations)),
        TagPtr(GetDistanceSequence(annotations)),
        TagPtr(GetAngleSequence(annotations)),
        TagPtr(GetROISequence(rois)),
        TagPtr(GetPolylineSequence(polylines)),
        TagPtr(GetCobbAngleSequence(cobbAngles)),
    };
    for (const TagPtr& sequence : sequences)
        item->AddTag(sequence.get());
    return item.release();
}

bool CAnnotationStorage::SetAnnotationSequence(CDicomHeader& header, const std::vector<CDicomTag*>& frameItems)
{
    TagPtr frames = NewSequence(kFrameGroup, InBlock(kWrittenBlock, 0x0010));
    // Reading takes the item at position n for frame n, so frameItems has to hold the frames in
    // order from 0 and without gaps.
    for (const CDicomTag* frameItem : frameItems)
    {
        // A copy goes into the sequence; the caller keeps its frame items and has to free them.
        if (frameItem != nullptr)
            frames->InsertTag(new CDicomTag(*frameItem));
    }
    TagPtr marker = NewItem();
    // IsMarker checks this value on reading. The application name and version that follow are not
    // looked at by ReadAnnotations.
    AddLO(*marker, 0x0008, 0x0070, "KORVALINT");
    AddLO(*marker, 0x0008, 0x1090, g_strApplicationName);
    AddLO(*marker, 0x0018, 0x1020, g_strApplicationVersion);
    AddCreator(*marker, kFrameGroup);
    marker->AddTag(frames.get());
    // Done before the search for a slot, so the slot of the previous storage is free again and
    // saving repeatedly does not use up further slots. The new content is complete by now.
    RemoveAnnotationSequence(header);
    // The first free creator slot of the group: another writer's block stays where it is.
    unsigned short slot = kFirstSlot;
    while (slot <= kLastSlot && header.GetTag(kStorageGroup, slot) != nullptr)
        ++slot;
    // All 240 slots from 0x0010 to 0x00FF are taken.
    if (slot > kLastSlot)
        return false;
    // If another writer holds slot 0x0010, ours is 0x0011, the block 0x1100 and the sequence
    // (3711,1110).
    const unsigned short block = static_cast<unsigned short>(slot << 8);
    // sizeof counts the terminating zero, which must not become part of the value.
    TagPtr creator =
        NewElement(kStorageGroup, slot, "LO", reinterpret_cast<const unsigned char*>(kCreator), sizeof kCreator - 1);
    TagPtr storage = NewSequence(kStorageGroup, InBlock(block, 0x0010));
    storage->InsertTag(marker.release());
    // The creator goes in first; when that fails, the sequence is not added, since without its
    // creator it could not be found.
    return header.AddTag(creator.get()) && header.AddTag(storage.get());
}

bool CAnnotationStorage::RemoveAnnotationSequence(CDicomHeader& header)
{
    bool bRemoved = false;
    // The old layout's sequence sits where a creator would.
    const CDicomTag* old = header.GetTag(kStorageGroup, 0x0010);
    // The type tells the two layouts apart: a sequence here is the old storage, while a creator is
    // text and stays for the loop below.
    if (old != nullptr && old->IsSequence())
        bRemoved = header.RemoveTag(kStorageGroup, 0x0010);
    // The block is looked up again after each round, because a data set may hold more than one of
    // our creators.
    for (unsigned short block = HeaderBlock(header, kStorageGroup); block != 0;
         block = HeaderBlock(header, kStorageGroup))
    {
        header.RemoveTag(kStorageGroup, InBlock(block, 0x0010));
        // Without this break a creator that cannot be removed would be found again and the loop
        // would never end.
        if (!header.RemoveTag(kStorageGroup, static_cast<unsigned short>(block >> 8)))
            break;
        bRemoved = true;
    }
    return bRemoved;
}

bool CAnnotationStorage::HasAnnotationSequence(CDicomHeader& header)
{
    // More than a query: a storage that was kept as bytes is turned into a sequence in the data
    // set on the way.
    const CDicomTag* storage = StorageSequence(header);
    return storage != nullptr && storage->IsSequence() && storage->GetSQTagCount() != 0;
}

bool CAnnotationStorage::ReadAnnotations(CDicomHeader& header, unsigned long frameNumber, Target& target)
{
    // Has to come first, because it rebuilds sequences kept as bytes. Once it returns true, the
    // storage exists and has at least one item, so storage is used below without a null check.
    if (!HasAnnotationSequence(header))
        return false;
    const CDicomTag* storage = header.GetTag(kStorageGroup, InBlock(HeaderBlock(header, kStorageGroup), 0x0010));
    const CDicomTag* marker = storage->GetSQTag(0UL);
    if (marker == nullptr || !marker->IsItem() || !IsMarker(marker->GetSQTag(0x0008, 0x0070)))
        return false;
    const CDicomTag* frames = marker->GetSQTag(kFrameGroup, InBlock(ItemBlock(*marker, kFrameGroup), 0x0010));
    // Frames count from 0, so a frame number equal to the item count is already out of range.
    if (frames == nullptr || !frames->IsSequence() || frameNumber >= frames->GetSQTagCount())
        return false;
    // Chosen by position, confirmed by its number.
    const CDicomTag* frame = frames->GetSQTag(frameNumber);
    if (frame == nullptr || !frame->IsItem())
        return false;
    const CDicomTag* number = frame->GetSQTag(0x0008, 0x1160);
    // A negative number is ruled out before the cast, which would otherwise turn it into a large
    // unsigned one.
    if (number == nullptr || number->IsSequence() || number->GetData() == nullptr || number->GetIntegerValue() < 0 ||
        static_cast<unsigned long>(number->GetIntegerValue()) != frameNumber)
        return false;

    // Texts are handed on as stored; the character set is needed only to measure their extent.
    const CStringA charset = header.GetCodePageString();
    // No shape has been added up to here, so a return of false leaves the target as it was. The
    // readers add to what the target holds and clear nothing.
    ReadTexts(*frame, target.annotations, charset);
    ReadArrows(*frame, target.annotations);
    ReadDistances(*frame, target.annotations, charset);
    ReadAngles(*frame, target.annotations, charset);
    ReadRois(*frame, target);
    ReadPolylines(*frame, target.polylines);
    // Cobb angles are finished with the frame's size, which comes from the data set and is not
    // part of the storage.
    ReadCobbAngles(*frame, target.cobbAngles, static_cast<int>(header.m_nColumns), static_cast<int>(header.m_nRows));
    // True means that the frame's item was found and matched; it may still have held no shapes, or
    // some that were skipped.
    return true;
}
