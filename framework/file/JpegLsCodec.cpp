#include "file/JpegLsCodec.h"

// The whole-frame calls are the ones this codec is built on.
#define CHARLS_NO_DEPRECATED_WARNING
#include <charls/charls.h>

#include <cstring>
#include <memory>

// Decoding goes through the decoder object calls, which only this library's CharLS has: a
// process that also loads another CharLS build exporting the older whole-frame names (an
// image toolkit linked beside us) still decodes with ours.
bool JpegLsDecodeFrame(const uint8_t* pData, size_t nLength, uint8_t* pOut, size_t nOutSize)
{
    if (pData == nullptr || nLength == 0 || pOut == nullptr || nOutSize == 0)
        return false;
    std::unique_ptr<charls_jpegls_decoder, void (*)(const charls_jpegls_decoder*)> decoder(
        charls_jpegls_decoder_create(), charls_jpegls_decoder_destroy);
    size_t nNeeded = 0;
    return decoder != nullptr &&
           charls_jpegls_decoder_set_source_buffer(decoder.get(), pData, nLength) == charls::jpegls_errc::success &&
           charls_jpegls_decoder_read_header(decoder.get()) == charls::jpegls_errc::success &&
           charls_jpegls_decoder_get_destination_size(decoder.get(), 0, &nNeeded) == charls::jpegls_errc::success &&
           nNeeded <= nOutSize &&
           charls_jpegls_decoder_decode_to_buffer(decoder.get(), pOut, nOutSize, 0) == charls::jpegls_errc::success;
}

std::vector<uint8_t> JpegLsEncodeFrame(const uint8_t* pPixels, size_t nPixelBytes, int nWidth, int nHeight, int nBits,
                                       int nComponents, size_t nCapacity)
{
    std::vector<uint8_t> stream;
    if (pPixels == nullptr || nWidth <= 0 || nHeight <= 0 || nComponents <= 0 || nCapacity == 0)
        return stream;
    JlsParameters params;
    std::memset(&params, 0, sizeof(params));
    params.width = nWidth;
    params.height = nHeight;
    params.bitsPerSample = nBits;
    params.components = nComponents;
    params.allowedLossyError = 0;
    params.interleaveMode = nComponents >= 2 ? CharlsInterleaveModeType::sample : CharlsInterleaveModeType::none;
    stream.resize(nCapacity);
    size_t nWritten = 0;
    if (JpegLsEncode(stream.data(), stream.size(), &nWritten, pPixels, nPixelBytes, &params, nullptr) !=
            CharlsApiResultType::success ||
        nWritten > stream.size())
        nWritten = 0;
    stream.resize(nWritten);
    return stream;
}
