/*
 * Turns the encapsulated Pixel Data of a DICOM file into raw frames, whatever the codec.
 * CodecFrameFragments first works out which fragments belong to which frame, then
 * DecodeAssignedInto passes a frame's bytes, joined if need be, to the codec's decode call. The
 * public functions differ in where the output goes: a new block, the caller's buffer, or the
 * element's frame list. The split is made for the count the data were encoded with, even when
 * fewer frames are wanted. Item 0 of the element is the Basic Offset Table, so fragments count
 * from 1.
 */
#include "file/CodecFrames.h"
#include "file/Jpeg2000Codec.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "Dispatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

uint32_t CodecRawBits(CDicomFile& file)
{
    if (file.m_nBitsAllocated == 16 && file.m_nBitsStored == 8)
        return 8;
    // Without a positive bit count the result is 0, which makes the frame size 0 and so stops
    // decoding.
    return file.m_nBitsAllocated > 0 ? static_cast<uint32_t>(file.m_nBitsAllocated) : 0;
}

uint64_t CodecRawFrameSize(CDicomFile& file)
{
    uint64_t samples = file.m_nSamplesPerPixel <= 0 ? 1 : static_cast<uint64_t>(file.m_nSamplesPerPixel);
    // For example, 512 x 512 with 16 bits and one sample gives 524288 bytes. With 8 bits it gives
    // 262144, tripled below to 786432 if the data are neither monochrome nor palette colour.
    uint64_t size = static_cast<uint64_t>(file.m_nRows) * file.m_nColumns * CodecRawBits(file) * samples / 8;
    if (samples <= 1 && !file.IsMonochrome() && !file.IsPaletteColor())
        size *= 3;
    // Frame sizes travel as 32-bit values.
    return size > 0xFFFFFFFFull ? 0 : size;
}

CDicomTag* CodecFragment(CDicomFile& file, uint32_t nItem)
{
    CDicomTag* lpPixel = file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    if (lpPixel == nullptr || nItem >= lpPixel->GetSQTagCount())
        return nullptr;
    CDicomTag* lpItem = lpPixel->GetSQTag(static_cast<unsigned long>(nItem));
    if (lpItem == nullptr || lpItem->GetData() == nullptr || lpItem->GetDataSize() == 0)
        return nullptr;
    return lpItem;
}

namespace
{

using FrameLists = std::vector<std::vector<uint32_t>>;

// Little-endian offsets of nWidth bytes each.
std::vector<uint64_t> ReadOffsets(const CDicomTag* lpTable, unsigned nWidth)
{
    std::vector<uint64_t> offsets;
    if (lpTable == nullptr || lpTable->GetData() == nullptr)
        return offsets;
    const unsigned char* p = lpTable->GetData();
    // Bytes 10 02 00 00 with a width of 4 give 0x210, that is 528. A remainder shorter than one
    // offset is ignored.
    for (uint64_t i = 0; i + nWidth <= lpTable->GetDataSize(); i += nWidth)
    {
        uint64_t v = 0;
        for (unsigned b = 0; b < nWidth; b++)
            v |= static_cast<uint64_t>(p[i + b]) << (8 * b);
        offsets.push_back(v);
    }
    return offsets;
}

// Frames by an offset table: offsets from the first fragment's item tag to each frame's
// first item tag. Empty when the table does not name one fragment start per frame in order.
FrameLists AssignByOffsets(const std::vector<uint64_t>& starts, const std::vector<uint64_t>& offsets, uint32_t nFrames)
{
    // Surplus offsets are tolerated, too few are not. An empty table fails here too, which sends
    // the caller on to its next method.
    if (offsets.size() < nFrames || nFrames == 0)
        return {};
    FrameLists frames(nFrames);
    size_t f = 0;
    for (uint32_t k = 0; k < nFrames; k++)
    {
        // Offsets must rise strictly; this also lets f move forward only, in one pass over the
        // fragments.
        if (k > 0 && offsets[k] <= offsets[k - 1])
            return {};
        while (f < starts.size() && starts[f] < offsets[k])
            f++;
        if (f == starts.size() || starts[f] != offsets[k])
            return {};
        // A frame runs up to the next frame's offset, the last one to the end. Fragments of 100,
        // 50 and 200 bytes start at 0, 108 and 166; offsets 0 and 166 give frame 0 the items 1 and
        // 2, and frame 1 the item 3.
        uint64_t nEnd = k + 1 < nFrames ? offsets[k + 1] : UINT64_MAX;
        for (size_t g = f; g < starts.size() && starts[g] < nEnd; g++)
            frames[k].push_back(static_cast<uint32_t>(g + 1));
    }
    return frames;
}

bool StartsFrame(const CDicomTag* lpItem, CodecMarkers markers)
{
    const unsigned char* p = lpItem->GetData();
    uint64_t n = lpItem->GetDataSize();
    if (p == nullptr)
        return false;
    // The third byte is the 0xFF that opens the marker after SOI.
    if (markers == CodecMarkers::Jpeg)
        return n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
    return n >= 4 && p[0] == 0xFF && p[1] == 0x4F && p[2] == 0xFF && p[3] == 0x51;
}

// Frames by the codestreams' own start markers; without markers one fragment per frame.
FrameLists AssignByMarkers(const CDicomTag* lpPixel, uint32_t nFrames, CodecMarkers markers)
{
    FrameLists frames;
    for (unsigned long i = 1; i < lpPixel->GetSQTagCount(); i++)
    {
        const CDicomTag* lpItem = lpPixel->GetSQTag(i);
        if (lpItem == nullptr)
            continue;
        // The first fragment opens a frame even without a marker, so that frames.back() below has
        // a list to add to.
        bool bNew = frames.empty() || markers == CodecMarkers::None || StartsFrame(lpItem, markers);
        // A start beyond the last expected frame ends the assignment; the fragments from there on
        // belong to no frame.
        if (bNew && frames.size() == nFrames)
            break;
        if (bNew)
            frames.emplace_back();
        frames.back().push_back(static_cast<uint32_t>(i));
    }
    // Frames for which no start was found get empty lists, which later decode as Failed, and the
    // list keeps one entry per frame.
    frames.resize(nFrames);
    return frames;
}

// The frame count the fragments were written for; a preview decodes one of them.
uint32_t EncodedFrameCount(CDicomFile& file)
{
    CDicomTag* lpFrames = file.GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0008));
    int nFrames = lpFrames != nullptr ? lpFrames->AsciiToInteger() : 0;
    // Splitting by a preview's count of 1 could put the fragments of all frames into one, so the
    // file's Number of Frames is preferred. A missing value, or one of 1 or less, falls back to
    // the file object's count, at least 1.
    uint32_t nCount = nFrames > 1 ? static_cast<uint32_t>(nFrames) : std::max<uint32_t>(file.m_nFrameCount, 1);
    // Each frame has at least one fragment: a larger count is no count the data can hold.
    const CDicomTag* lpPixel = file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    // One item is the offset table: 5 items hold at most 4 frames, even if the header says 1000.
    if (lpPixel != nullptr && lpPixel->GetSQTagCount() > 1)
        nCount = std::min<uint32_t>(nCount, static_cast<uint32_t>(lpPixel->GetSQTagCount() - 1));
    return nCount;
}

// The frame's fragments joined into one stream.
bool JoinFrame(CDicomFile& file, const std::vector<uint32_t>& items, std::vector<uint8_t>& stream)
{
    uint64_t nTotal = 0;
    // The first pass only adds up the sizes, so the stream is allocated once. Missing or empty
    // fragments are skipped in both passes; the join fails only when no bytes are left.
    for (uint32_t i : items)
        if (CDicomTag* lpItem = CodecFragment(file, i))
            nTotal += lpItem->GetDataSize();
    if (nTotal == 0)
        return false;
    stream.clear();
    stream.reserve(nTotal);
    for (uint32_t i : items)
        if (CDicomTag* lpItem = CodecFragment(file, i))
            stream.insert(stream.end(), lpItem->GetData(), lpItem->GetData() + lpItem->GetDataSize());
    return true;
}

// The frame's fragments decoded into pOut (decoder.nRawSize zeroed bytes). A frame of one
// fragment (the usual case) decodes from the element's own bytes.
CodecResult DecodeAssignedInto(CDicomFile& file, const CodecFrameDecoder& decoder, const std::vector<uint32_t>& items,
                               uint8_t* pOut)
{
    if (decoder.nRawSize == 0 || !decoder.decode || pOut == nullptr)
        return CodecResult::Failed;
    // Declared outside the branch because pStream may point into it until the decode call returns.
    std::vector<uint8_t> stream;
    const uint8_t* pStream = nullptr;
    uint64_t nLength = 0;
    if (items.size() == 1)
    {
        CDicomTag* lpItem = CodecFragment(file, items[0]);
        if (lpItem == nullptr)
            return CodecResult::Failed;
        pStream = lpItem->GetData();
        nLength = lpItem->GetDataSize();
    }
    else
    {
        // An empty list also comes here and fails, as its total is 0.
        if (!JoinFrame(file, items, stream))
            return CodecResult::Failed;
        pStream = stream.data();
        nLength = stream.size();
    }
    return decoder.decode(pStream, nLength, pOut, decoder.nRawSize);
}

CodecResult DecodeAssigned(CDicomFile& file, const CodecFrameDecoder& decoder, const std::vector<uint32_t>& items,
                           unsigned char*& pRaw)
{
    pRaw = nullptr;
    if (decoder.nRawSize == 0 || !decoder.decode)
        return CodecResult::Failed;
    pRaw = static_cast<unsigned char*>(calloc(decoder.nRawSize, 1));
    if (pRaw == nullptr)
        return CodecResult::Failed;
    CodecResult result = DecodeAssignedInto(file, decoder, items, pRaw);
    // A damaged frame keeps its block, since part of the image is there. Only a failed one is
    // freed, so a non-null pRaw means there is something to show.
    if (result == CodecResult::Failed)
    {
        free(pRaw);
        pRaw = nullptr;
    }
    return result;
}

// The fragments of every frame to decode (the first only in preview mode); empty when the
// file has no frame size or no encapsulated pixel data.
FrameLists FramesToDecode(CDicomFile& file, const CodecFrameDecoder& decoder)
{
    CDicomTag* lpPixel = file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    if (decoder.nRawSize == 0 || lpPixel == nullptr || lpPixel->GetSQTagCount() == 0)
        return FrameLists();
    uint32_t nFrames = file.IsPreview() ? 1u : file.m_nFrameCount;
    // Split by the full count first, then cut to the frames wanted. The result can be shorter than
    // nFrames when the data hold fewer frames than the file object claims.
    FrameLists frames = CodecFrameFragments(file, EncodedFrameCount(file), decoder.markers);
    frames.resize(std::min<size_t>(frames.size(), nFrames));
    return frames;
}

CDicomFile::FrameState StateOf(CodecResult result)
{
    switch (result)
    {
        case CodecResult::Decoded: return CDicomFile::FrameDecoded;
        case CodecResult::Damaged: return CDicomFile::FrameDamaged;
        default: return CDicomFile::FrameFailed;
    }
}

} // namespace

FrameLists CodecFrameFragments(CDicomFile& file, uint32_t nFrames, CodecMarkers markers)
{
    // (7FE0,0001) is the Extended Offset Table; GetTag's result is passed on as it is, and null
    // means there is none.
    return CodecFrameFragments(file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)),
                               file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0001)),
                               nFrames, markers);
}

FrameLists CodecFrameFragments(const CDicomTag* lpPixel, const CDicomTag* lpExtended, uint32_t nFrames,
                               CodecMarkers markers)
{
    // Still one entry per frame, all empty, so callers can index the result by frame number.
    if (lpPixel == nullptr || lpPixel->GetSQTagCount() < 2 || nFrames == 0)
        return FrameLists(nFrames);
    std::vector<uint64_t> starts;
    uint64_t nOffset = 0;
    for (unsigned long i = 1; i < lpPixel->GetSQTagCount(); i++)
    {
        const CDicomTag* lpItem = lpPixel->GetSQTag(i);
        starts.push_back(nOffset);
        // Offsets count the 8 bytes of each item's tag and length as well as its data, so a
        // missing item still takes up 8.
        nOffset += 8 + (lpItem != nullptr ? lpItem->GetDataSize() : 0);
    }
    FrameLists frames;
    // The extended table has 64-bit offsets, the basic one 32-bit. An empty result means the table
    // was absent or did not fit the fragments, and the next method is tried.
    if (lpExtended != nullptr)
        frames = AssignByOffsets(starts, ReadOffsets(lpExtended, 8), nFrames);
    if (frames.empty())
        frames = AssignByOffsets(starts, ReadOffsets(lpPixel->GetSQTag(0ul), 4), nFrames);
    // Tried before the markers: with a single frame every fragment belongs to it, even one whose
    // first bytes look like a new start.
    if (frames.empty() && nFrames == 1)
    {
        frames.emplace_back();
        for (uint32_t i = 1; i < lpPixel->GetSQTagCount(); i++)
            frames[0].push_back(i);
    }
    if (frames.empty())
        frames = AssignByMarkers(lpPixel, nFrames, markers);
    return frames;
}

CodecResult CodecDecodeFrame(CDicomFile& file, const CodecFrameDecoder& decoder, uint32_t nFrame, unsigned char*& pRaw)
{
    pRaw = nullptr;
    // The split is worked out anew on each call and takes no account of preview mode, so any
    // encoded frame can be asked for.
    FrameLists frames = CodecFrameFragments(file, EncodedFrameCount(file), decoder.markers);
    if (nFrame >= frames.size())
        return CodecResult::Failed;
    return DecodeAssigned(file, decoder, frames[nFrame], pRaw);
}

CodecResult CodecDecodeFrameInto(CDicomFile& file, const CodecFrameDecoder& decoder, uint32_t nFrame, uint8_t* pOut)
{
    FrameLists frames = CodecFrameFragments(file, EncodedFrameCount(file), decoder.markers);
    if (nFrame >= frames.size())
        return CodecResult::Failed;
    // The buffer stays the caller's whatever the result; nothing is allocated for it here.
    return DecodeAssignedInto(file, decoder, frames[nFrame], pOut);
}

bool CodecDecodeFrames(CDicomFile& file, const CodecFrameDecoder& decoder)
{
    // The frame list belongs to the derived element type; a Pixel Data element of another type
    // makes the function return false.
    CDicomTag7FE0* lpPixel = dynamic_cast<CDicomTag7FE0*>(
        file.GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
    FrameLists frames = FramesToDecode(file, decoder);
    if (lpPixel == nullptr || frames.empty())
        return false;
    uint32_t nFrames = file.IsPreview() ? 1u : file.m_nFrameCount;
    // Each frame has its own slot in both vectors, sized beforehand, so parallel tasks write
    // without a lock.
    std::vector<unsigned char*> buffers(frames.size(), nullptr);
    std::vector<CodecResult> results(frames.size(), CodecResult::Failed);
    // Frames are independent streams: a bad one costs its own time only.
    Dispatch::Apply(frames.size(),
                    [&](size_t k)
                    {
                        J2kSideBySideFrames sideBySide(frames.size() > 1);
                        results[k] = DecodeAssigned(file, decoder, frames[k], buffers[k]);
                    });
    // The old frames are dropped only now, so the early return above leaves them in place.
    lpPixel->ClearFrames();
    // Runs over the expected count, not the decoded one, to keep list index and frame number
    // equal. If 10 frames are expected and only 4 fragments exist, frames 4 to 9 are added as null
    // with size 0 and marked failed.
    for (uint32_t k = 0; k < nFrames; k++)
    {
        bool bHave = k < buffers.size() && buffers[k] != nullptr;
        lpPixel->AddFrame(bHave ? buffers[k] : nullptr, bHave ? static_cast<unsigned int>(decoder.nRawSize) : 0);
        file.SetFrameState(k, k < results.size() ? StateOf(results[k]) : CDicomFile::FrameFailed);
    }
    // True even when every frame failed; the frame states tell which ones did.
    return true;
}

std::vector<CodecResult> CodecDecodeFramesInto(CDicomFile& file, const CodecFrameDecoder& decoder,
                                               const std::function<uint8_t*(uint32_t)>& target,
                                               const std::function<void(uint32_t, CodecResult)>& done)
{
    FrameLists frames = FramesToDecode(file, decoder);
    std::vector<CodecResult> results(frames.size(), CodecResult::Failed);
    // With several frames, target and done can be called from different threads at the same time,
    // so both must cope with that.
    auto one = [&](size_t k)
    {
        J2kSideBySideFrames sideBySide(frames.size() > 1);
        const auto nFrame = static_cast<uint32_t>(k);
        uint8_t* pOut = target(nFrame);
        // A null buffer fails this frame only, and done is still told.
        results[k] = pOut != nullptr ? DecodeAssignedInto(file, decoder, frames[k], pOut) : CodecResult::Failed;
        done(nFrame, results[k]);
    };
    // A lone frame is decoded on the caller's thread: no hand-over for a single image.
    if (frames.size() == 1)
        one(0);
    else
        Dispatch::Apply(frames.size(), one);
    return results;
}
