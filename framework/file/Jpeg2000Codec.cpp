/*
 * Decodes and encodes single JPEG 2000 frames with OpenJPEG, entirely in memory. A small record of
 * pointer, size and offset backs the stream callbacks, so the library reads from and writes to
 * caller-visible buffers instead of files. Decoding tries several container formats in turn and
 * then packs the component planes into a raw pixel buffer; encoding does the reverse, spreading
 * pixels into planes and compressing them into a buffer of fixed capacity. A per-thread counter
 * tells the decoder when frames are already being decoded in parallel, so that it doesn't start
 * more threads. Failure is reported by a null pointer or an empty vector.
 */
#include "file/Jpeg2000Codec.h"

#include "Dispatch.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The stream keeps only a pointer to the record, so the record must outlive it. The caller
// destroys the stream with opj_stream_destroy, which leaves the record and its buffer alone.
opj_stream_t* opj_stream_create_default_memory_stream(opj_memory_stream* pMemoryStream, int bIsReadStream)
{
    if (pMemoryStream == nullptr)
        return nullptr;
    opj_stream_t* pStream = opj_stream_default_create(bIsReadStream ? OPJ_TRUE : OPJ_FALSE);
    if (pStream == nullptr)
        return nullptr;
    if (bIsReadStream)
        opj_stream_set_read_function(pStream, opj_memory_stream_read);
    else
        opj_stream_set_write_function(pStream, opj_memory_stream_write);
    opj_stream_set_seek_function(pStream, opj_memory_stream_seek);
    opj_stream_set_skip_function(pStream, opj_memory_stream_skip);
    opj_stream_set_user_data(pStream, pMemoryStream, opj_memory_stream_do_nothing);
    // OpenJPEG works out how many bytes are left from this length, so it has to match the buffer's
    // real size.
    opj_stream_set_user_data_length(pStream, pMemoryStream->dataSize);
    return pStream;
}

// OpenJPEG expects (size_t)-1, not 0, at the end of the data. Near the end the read is shortened:
// with 10 bytes left, a request for 64 returns 10 and the next call returns -1.
size_t opj_memory_stream_read(void* pBuffer, size_t nBytes, void* pUserData)
{
    auto* pRecord = static_cast<opj_memory_stream*>(pUserData);
    if (pRecord->offset >= pRecord->dataSize)
        return static_cast<OPJ_SIZE_T>(-1);
    OPJ_SIZE_T n = static_cast<OPJ_SIZE_T>(std::min<OPJ_UINT64>(nBytes, pRecord->dataSize - pRecord->offset));
    std::memcpy(pBuffer, pRecord->pData + pRecord->offset, n);
    pRecord->offset += n;
    return n;
}

// Never writes past dataSize: the last write is shortened to what fits, and a further one returns
// -1. A full buffer therefore leaves offset equal to dataSize, which J2kEncodeFrame checks for.
size_t opj_memory_stream_write(void* pBuffer, size_t nBytes, void* pUserData)
{
    auto* pRecord = static_cast<opj_memory_stream*>(pUserData);
    if (pRecord->offset >= pRecord->dataSize)
        return static_cast<OPJ_SIZE_T>(-1);
    OPJ_SIZE_T n = static_cast<OPJ_SIZE_T>(std::min<OPJ_UINT64>(nBytes, pRecord->dataSize - pRecord->offset));
    std::memcpy(pRecord->pData + pRecord->offset, pBuffer, n);
    pRecord->offset += n;
    return n;
}

// Skips forward only and stops at the end of the data, returning the distance actually moved,
// which may be 0.
int64_t opj_memory_stream_skip(int64_t nBytes, void* pUserData)
{
    auto* pRecord = static_cast<opj_memory_stream*>(pUserData);
    if (nBytes < 0)
        return -1;
    OPJ_UINT64 left = pRecord->offset >= pRecord->dataSize ? 0 : pRecord->dataSize - pRecord->offset;
    OPJ_UINT64 n = std::min<OPJ_UINT64>(static_cast<OPJ_UINT64>(nBytes), left);
    pRecord->offset += n;
    return static_cast<OPJ_OFF_T>(n);
}

// The position is absolute. Seeking exactly to dataSize is allowed; the next read or write then
// reports the end.
int opj_memory_stream_seek(int64_t nBytes, void* pUserData)
{
    auto* pRecord = static_cast<opj_memory_stream*>(pUserData);
    if (nBytes < 0 || static_cast<OPJ_UINT64>(nBytes) > pRecord->dataSize)
        return OPJ_FALSE;
    pRecord->offset = static_cast<OPJ_UINT64>(nBytes);
    return OPJ_TRUE;
}

// Freeing the user data is a no-op because the record lives on its user's stack.
void opj_memory_stream_do_nothing(void*) {}

void openjpeg_warning(const char*, void*) {}
void openjpeg_error(const char*, void*) {}
void openjpeg_info(const char*, void*) {}

namespace
{

// Frames of one file decoding side by side on the pool already use every core.
thread_local int t_nSideBySide = 0;

// A frame this large pays for OpenJPEG's own threads (started per frame).
constexpr uint64_t kThreadedPixels = 512 * 512;

// Returns 1 when threads would not pay: inside a side-by-side section, without thread support in
// the library, or below 262144 pixels. A 512 x 512 frame just qualifies, a 512 x 511 one does not.
int FrameThreads(const J2kFrameLayout& layout)
{
    if (t_nSideBySide != 0 || !opj_has_thread_support() ||
        static_cast<uint64_t>(layout.nColumns) * layout.nRows < kThreadedPixels)
        return 1;
    return static_cast<int>(std::min<size_t>(Dispatch::WorkerCount(), 64));
}

void InstallHandlers(opj_codec_t* pCodec)
{
    opj_set_info_handler(pCodec, openjpeg_info, nullptr);
    opj_set_warning_handler(pCodec, openjpeg_warning, nullptr);
    opj_set_error_handler(pCodec, openjpeg_error, nullptr);
}

// Tries one codec format; the decoded image or null, everything else released.
opj_image_t* TryDecode(OPJ_CODEC_FORMAT format, opj_dparameters_t& params, const uint8_t* pData, uint64_t nLength,
                       int nThreads)
{
    // A codec and a stream are made afresh for each attempt, so a failed format leaves no read
    // position or parser state behind for the next one.
    opj_codec_t* pCodec = opj_create_decompress(format);
    if (pCodec == nullptr)
        return nullptr;
    InstallHandlers(pCodec);
    opj_memory_stream record;
    record.pData = const_cast<uint8_t*>(pData);
    record.dataSize = nLength;
    opj_stream_t* pStream = opj_stream_create_default_memory_stream(&record, 1);
    opj_image_t* pImage = nullptr;
    // The order matters: OpenJPEG wants the thread count set after the decoder setup and before
    // the header is read. The short circuit stops at the first failing step.
    bool bOk = pStream != nullptr && opj_setup_decoder(pCodec, &params) &&
               (nThreads <= 1 || opj_codec_set_threads(pCodec, nThreads)) &&
               opj_read_header(pStream, pCodec, &pImage) && opj_decode(pCodec, pStream, pImage);
    // The header may have produced an image before decoding failed, so it is released here and
    // null is returned.
    if (!bOk && pImage != nullptr)
    {
        opj_image_destroy(pImage);
        pImage = nullptr;
    }
    if (pStream != nullptr)
        opj_stream_destroy(pStream);
    opj_destroy_codec(pCodec);
    return pImage;
}

bool ComponentHas(const opj_image_comp_t& comp, uint32_t x, uint32_t y)
{
    return comp.data != nullptr && x < comp.w && y < comp.h;
}

// Interleaves the separate component planes into pRaw, whose rows are nColumns wide even when the
// decoded image is narrower. Pixels outside the overlap of image and layout are not touched and
// keep what the buffer held.
void CopyComponents(const opj_image_t* pImage, const J2kFrameLayout& layout, uint8_t* pRaw)
{
    if (pImage->numcomps == 0 || pImage->comps == nullptr)
        return;
    const opj_image_comp_t& c0 = pImage->comps[0];
    const uint32_t width = std::min(c0.w, layout.nColumns);
    const uint32_t height = std::min(c0.h, layout.nRows);
    const uint32_t samples = std::max<uint32_t>(1, layout.nSamples);
    // Three or four samples both give three bytes per pixel, so a fourth component is not copied.
    // A single sample is handled at 8 or 16 bits only; other layouts copy nothing.
    uint32_t bytesPerPixel = 0;
    if (samples == 3 || samples == 4)
        bytesPerPixel = 3;
    else if (samples == 1 && layout.nBits == 16)
        bytesPerPixel = 2;
    else if (samples == 1 && layout.nBits == 8)
        bytesPerPixel = 1;
    if (bytesPerPixel == 0)
        return;
    const uint32_t comps = std::min<uint32_t>(bytesPerPixel == 3 ? 3 : 1, pImage->numcomps);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
        {
            // For three bytes per pixel and 512 columns, pixel x = 2 of row 1 starts at (512 + 2)
            // * 3 = 1542. Offsets only grow, so the first pixel that doesn't fit ends the whole
            // copy.
            uint64_t at = (static_cast<uint64_t>(y) * layout.nColumns + x) * bytesPerPixel;
            if (at + bytesPerPixel > layout.nRawSize)
                return;
            for (uint32_t c = 0; c < comps; c++)
            {
                const opj_image_comp_t& comp = pImage->comps[c];
                // Subsampled components are smaller than component 0.
                if (!ComponentHas(comp, x, y))
                    continue;
                OPJ_INT32 v = comp.data[static_cast<uint64_t>(y) * comp.w + x];
                if (bytesPerPixel == 2)
                {
                    // Keeping the low 16 bits preserves negative samples in two's complement: -5
                    // becomes 0xFFFB.
                    uint16_t w = static_cast<uint16_t>(v);
                    std::memcpy(pRaw + at, &w, 2);
                }
                else
                {
                    pRaw[at + c] = static_cast<uint8_t>(v);
                }
            }
        }
}

} // namespace

// Returns the image of the first format that decodes, to be released with opj_image_destroy.
// pFormat may be null and is written only on success.
opj_image_t* J2kDecodeImage(const uint8_t* pData, uint64_t nLength, int nThreads, uint32_t* pFormat)
{
    if (pData == nullptr || nLength == 0)
        return nullptr;
    opj_dparameters_t params;
    std::memset(&params, 0, sizeof(params));
    opj_set_default_decoder_parameters(&params);
    params.decod_format = 1;
    static const OPJ_CODEC_FORMAT kFormats[] = {OPJ_CODEC_J2K, OPJ_CODEC_JPT, OPJ_CODEC_JP2, OPJ_CODEC_JPP,
                                                OPJ_CODEC_JPX};
    for (OPJ_CODEC_FORMAT format : kFormats)
        if (opj_image_t* pImage = TryDecode(format, params, pData, nLength, nThreads))
        {
            if (pFormat != nullptr)
                *pFormat = static_cast<uint32_t>(format);
            return pImage;
        }
    return nullptr;
}

// The returned buffer holds nRawSize bytes and comes from calloc, so it must be released with
// free. Zero filling gives a defined value to whatever CopyComponents leaves out.
uint8_t* J2kDecodeFragment(const uint8_t* pData, uint64_t nLength, const J2kFrameLayout& layout, uint32_t* pFormat)
{
    if (layout.nRawSize == 0)
        return nullptr;
    opj_image_t* pImage = J2kDecodeImage(pData, nLength, FrameThreads(layout), pFormat);
    if (pImage == nullptr)
        return nullptr;
    auto* pRaw = static_cast<uint8_t*>(std::calloc(layout.nRawSize, 1));
    if (pRaw != nullptr)
        CopyComponents(pImage, layout, pRaw);
    opj_image_destroy(pImage);
    return pRaw;
}

// The counter is thread-local, so the guard affects only decodes on the thread that constructs it
// and must be destroyed on that same thread. Counting rather than setting a flag lets guards nest.
J2kSideBySideFrames::J2kSideBySideFrames(bool bSideBySide) : m_bSideBySide(bSideBySide)
{
    if (m_bSideBySide)
        ++t_nSideBySide;
}

J2kSideBySideFrames::~J2kSideBySideFrames()
{
    if (m_bSideBySide)
        --t_nSideBySide;
}

// Picks the largest count from 6 down whose side of 2^(n-1) pixels fits both dimensions. A 512 x
// 512 frame gets 6 (side 32), a 100 x 20 frame gets 5 (side 16), and a frame one pixel wide gets
// 1.
int J2kResolutions(uint32_t nWidth, uint32_t nHeight)
{
    for (int n = 6; n > 1; n--)
    {
        uint32_t side = 1u << (n - 1);
        if (nWidth >= side && nHeight >= side)
            return n;
    }
    return 1;
}

// Accepts one component of 8 or 16 bits, or three interleaved components of 8 bits; anything else
// gives an empty vector. pPixels must hold nWidth * nHeight * nComponents samples, as no length is
// passed to check against.
std::vector<uint8_t> J2kEncodeFrame(const uint8_t* pPixels, uint32_t nWidth, uint32_t nHeight, int nComponents,
                                    int nPrecision, bool bSigned, float fRate, size_t nCapacity)
{
    std::vector<uint8_t> stream;
    if (pPixels == nullptr || nWidth == 0 || nHeight == 0 || nCapacity == 0 || (nComponents != 1 && nComponents != 3) ||
        (nPrecision != 8 && nPrecision != 16) || (nComponents == 3 && nPrecision != 8))
        return stream;
    opj_image_cmptparm_t comps[3];
    std::memset(comps, 0, sizeof(comps));
    for (int c = 0; c < nComponents; c++)
    {
        comps[c].dx = comps[c].dy = 1;
        comps[c].w = nWidth;
        comps[c].h = nHeight;
        comps[c].prec = static_cast<OPJ_UINT32>(nPrecision);
        comps[c].sgnd = bSigned && nComponents == 1 ? 1 : 0;
    }
    opj_image_t* pImage = opj_image_create(static_cast<OPJ_UINT32>(nComponents), comps,
                                           nComponents == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (pImage == nullptr)
        return stream;
    // The encoder takes the picture's extent from these corners, not from the component sizes
    // given above.
    pImage->x0 = pImage->y0 = 0;
    pImage->x1 = nWidth;
    pImage->y1 = nHeight;
    const uint64_t count = static_cast<uint64_t>(nWidth) * nHeight;
    for (uint64_t i = 0; i < count; i++)
    {
        if (nPrecision == 8)
        {
            for (int c = 0; c < nComponents; c++)
            {
                const uint8_t b = pPixels[i * static_cast<uint64_t>(nComponents) + static_cast<uint64_t>(c)];
                // Signed bytes are sign-extended, so 0xFF becomes -1; unsigned it stays 255.
                pImage->comps[c].data[i] = pImage->comps[c].sgnd ? static_cast<OPJ_INT32>(static_cast<int8_t>(b)) : b;
            }
        }
        else
        {
            uint16_t w;
            // Copying the two bytes avoids an unaligned read; they are taken in the machine's own
            // byte order.
            std::memcpy(&w, pPixels + 2 * i, 2);
            pImage->comps[0].data[i] = bSigned ? static_cast<OPJ_INT32>(static_cast<int16_t>(w)) : w;
        }
    }
    opj_cparameters_t params;
    std::memset(&params, 0, sizeof(params));
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    // Makes the encoder allocate quality by the ratio in tcp_rates; a rate of 0 asks for lossless
    // coding.
    params.cp_disto_alloc = 1;
    params.tcp_rates[0] = fRate;
    params.tcp_mct = nComponents == 3 ? 1 : 0;
    // Lossy streams use the irreversible wavelet (and colour transform), as YBR_ICT says.
    params.irreversible = fRate > 0.0f ? 1 : 0;
    params.cod_format = 0;
    params.numresolution = J2kResolutions(nWidth, nHeight);

    // Sized before the record takes its pointer; resizing again while the stream is in use could
    // move the buffer from under it.
    stream.resize(nCapacity);
    opj_memory_stream record;
    record.pData = stream.data();
    record.dataSize = stream.size();
    opj_codec_t* pCodec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t* pStream = nullptr;
    bool bOk = false;
    if (pCodec != nullptr)
    {
        InstallHandlers(pCodec);
        if (opj_setup_encoder(pCodec, &params, pImage))
        {
            pStream = opj_stream_create_default_memory_stream(&record, 0);
            // opj_end_compress has to succeed too, since it finishes the codestream and flushes
            // what the stream still buffers.
            bOk = pStream != nullptr && opj_start_compress(pCodec, pImage, pStream) && opj_encode(pCodec, pStream) &&
                  opj_end_compress(pCodec, pStream);
        }
    }
    if (pStream != nullptr)
        opj_stream_destroy(pStream);
    if (pCodec != nullptr)
        opj_destroy_codec(pCodec);
    opj_image_destroy(pImage);
    // A stream that reached the end of its buffer was cut.
    if (!bOk || record.offset >= record.dataSize)
        stream.clear();
    else
        stream.resize(record.offset);
    // The capacity must exceed the stream by at least one byte: with 1000 bytes, a 999-byte stream
    // is returned but a 1000-byte one comes back empty, as it can't be told from a cut one.
    return stream;
}
