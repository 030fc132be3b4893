#pragma once

// Buffer-level JPEG 2000 over OpenJPEG memory streams. The stream glue is exported so that
// the application decodes through the same stream creator.

#include <cstddef>
#include <cstdint>
#include <vector>

// OpenJPEG's types by what they are, so that callers need not see its header.
typedef void* opj_stream_t;
typedef struct opj_image opj_image_t;

// A caller-owned buffer a stream reads from or writes into; it is never grown or freed.
struct opj_memory_stream
{
    uint8_t* pData = nullptr;
    uint64_t dataSize = 0; // bytes to read, or capacity to write
    uint64_t offset = 0;   // after writing, the bytes produced
};

opj_stream_t* opj_stream_create_default_memory_stream(opj_memory_stream* pMemoryStream, int bIsReadStream);
size_t opj_memory_stream_read(void* pBuffer, size_t nBytes, void* pUserData);
size_t opj_memory_stream_write(void* pBuffer, size_t nBytes, void* pUserData);
int64_t opj_memory_stream_skip(int64_t nBytes, void* pUserData);
int opj_memory_stream_seek(int64_t nBytes, void* pUserData);
void opj_memory_stream_do_nothing(void* pUserData);

// The library's messages are not shown to anyone.
void openjpeg_warning(const char* pMessage, void* pClientData);
void openjpeg_error(const char* pMessage, void* pClientData);
void openjpeg_info(const char* pMessage, void* pClientData);

// What a raw frame looks like: columns, rows, bits per sample (16 with 8 stored as 8),
// samples per pixel (0 as 1) and its size in bytes.
struct J2kFrameLayout
{
    uint32_t nColumns = 0;
    uint32_t nRows = 0;
    uint32_t nBits = 8;
    uint32_t nSamples = 1;
    uint64_t nRawSize = 0;
};

// Decodes a codestream or any container OpenJPEG knows, trying each format in turn, on up to
// nThreads of OpenJPEG's own threads. The image (release with opj_image_destroy) or null when no
// format decodes it; *pFormat receives the format that did.
opj_image_t* J2kDecodeImage(const uint8_t* pData, uint64_t nLength, int nThreads = 1, uint32_t* pFormat = nullptr);

// Decodes one fragment (raw codestream or any container OpenJPEG knows) into a new zeroed
// raw frame of nRawSize bytes that the caller frees with free(): 3 or 4 samples as
// interleaved R, G, B bytes, one sample as bytes or machine-order words. Null when no
// codec format decodes it; *pFormat receives the format that did.
uint8_t* J2kDecodeFragment(const uint8_t* pData, uint64_t nLength, const J2kFrameLayout& layout,
                           uint32_t* pFormat = nullptr);

// While one lives on a thread, frames of one file decode side by side on the pool: a large
// frame then keeps to its thread instead of starting OpenJPEG's own.
struct J2kSideBySideFrames
{
    explicit J2kSideBySideFrames(bool bSideBySide = true);
    ~J2kSideBySideFrames();
    J2kSideBySideFrames(const J2kSideBySideFrames&) = delete;
    J2kSideBySideFrames& operator=(const J2kSideBySideFrames&) = delete;

private:
    bool m_bSideBySide;
};

// Resolution levels for a frame: the largest n from 6 down to 1 with both sides >= 2^(n-1).
int J2kResolutions(uint32_t nWidth, uint32_t nHeight);

// Encodes a raw codestream of nComponents (1 grey, 3 interleaved RGB bytes) at nPrecision
// 8 (bytes) or 16 (machine-order words); grey samples are two's complement when bSigned.
// fRate is the target compression ratio, 0 lossless (reversible wavelet). The stream must fit in
// nCapacity bytes. Empty on failure.
std::vector<uint8_t> J2kEncodeFrame(const uint8_t* pPixels, uint32_t nWidth, uint32_t nHeight, int nComponents,
                                    int nPrecision, bool bSigned, float fRate, size_t nCapacity);
