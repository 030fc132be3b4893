#pragma once

// What the compressed-syntax decoders of CDicomFile share: the raw frame size, the
// assignment of fragments to frames, and one decoding path from "fragments of frame N" to
// "decoded frame N". A codec supplies only its stream markers and its decode call.

#include <cstdint>
#include <functional>
#include <vector>

class CDicomFile;
class CDicomTag;

// Rows x columns x bits x samples / 8 (16 allocated with 8 stored as 8, samples 0 as 1),
// tripled for one-sample data that are neither monochrome nor palette colour; in 64 bits,
// 0 when unusable or beyond what one frame buffer may hold.
uint64_t CodecRawFrameSize(CDicomFile& file);

// Bits of the raw frame as the decoders lay it out (16 allocated with 8 stored as 8).
uint32_t CodecRawBits(CDicomFile& file);

// Item nItem of the Pixel Data element when it exists and holds data; null otherwise.
CDicomTag* CodecFragment(CDicomFile& file, uint32_t nItem);

// How a frame's codestream starts, for files whose offset tables do not say where frames begin.
enum class CodecMarkers
{
    None,    // no markers (RLE): one fragment per frame
    Jpeg,    // JPEG and JPEG-LS: SOI
    Jpeg2000 // SOC followed by SIZ
};

// The fragments (item numbers, 1 upwards) of each of nFrames frames: through the Extended
// Offset Table when present, else the Basic Offset Table when not empty, else all fragments
// for a single frame, else by the start markers. A table that does not fit the fragments is
// passed over. A frame without fragments gets an empty list.
std::vector<std::vector<uint32_t>> CodecFrameFragments(CDicomFile& file, uint32_t nFrames, CodecMarkers markers);
// The same for a Pixel Data element held apart from its file, with the file's Extended Offset
// Table (null without one).
std::vector<std::vector<uint32_t>> CodecFrameFragments(const CDicomTag* lpPixel, const CDicomTag* lpExtended,
                                                       uint32_t nFrames, CodecMarkers markers);

// What became of one frame.
enum class CodecResult
{
    Decoded,
    Damaged, // the library completed a truncated stream: the image is partial
    Failed   // no image
};

// One codec's part: decodes a frame's joined stream into pOut (nOutSize zeroed bytes).
using CodecDecodeCall =
    std::function<CodecResult(const uint8_t* pStream, uint64_t nLength, uint8_t* pOut, uint64_t nOutSize)>;

struct CodecFrameDecoder
{
    uint64_t nRawSize = 0;
    CodecMarkers markers = CodecMarkers::None;
    CodecDecodeCall decode;
};

// Frame nFrame of the file: its fragments joined and decoded. On Decoded and Damaged pRaw is
// a malloc block of nRawSize bytes that the caller frees; on Failed it is null.
CodecResult CodecDecodeFrame(CDicomFile& file, const CodecFrameDecoder& decoder, uint32_t nFrame, unsigned char*& pRaw);

// Frame nFrame of the file decoded into pOut (decoder.nRawSize zeroed bytes).
CodecResult CodecDecodeFrameInto(CDicomFile& file, const CodecFrameDecoder& decoder, uint32_t nFrame, uint8_t* pOut);

// Every frame of the file (the first only in preview mode), frames in parallel on the
// dispatch service; each result lands at its frame's index in the Pixel Data element's frame
// list (a null block for a failed frame) and in the file's frame states. False when the file
// has no frame size or no encapsulated pixel data.
bool CodecDecodeFrames(CDicomFile& file, const CodecFrameDecoder& decoder);

// Every frame (the first only in preview mode) decoded straight into the buffer that target
// gives for it (decoder.nRawSize zeroed bytes; null fails the frame), frames in parallel on the
// dispatch service. done runs on the same thread right after each frame, while its samples are
// still in the cache. The Pixel Data element and the frame states are left as they are. The
// results in frame order; empty when the file has no frame size or no encapsulated pixel data.
std::vector<CodecResult> CodecDecodeFramesInto(CDicomFile& file, const CodecFrameDecoder& decoder,
                                               const std::function<uint8_t*(uint32_t)>& target,
                                               const std::function<void(uint32_t, CodecResult)>& done);
