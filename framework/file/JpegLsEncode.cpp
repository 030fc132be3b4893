/*
 * Encodes one raw frame into a JPEG-LS stream through CharLS's encoder object, with the
 * near-lossless tolerance the caller picks. Frame info, interleave mode and tolerance are set
 * first, the size estimate is taken from them, and then the destination is attached and the frame
 * encoded. A refusal at any of these steps ends in an empty vector.
 */
#include "file/FrameEncoders.h"

#include <charls/charls.h>

#include <memory>

std::vector<uint8_t> JpegLsEncodeFrameSized(const uint8_t* pPixels, size_t nPixelBytes, int nWidth, int nHeight,
                                            int nBits, int nComponents, int nNear)
{
    std::vector<uint8_t> stream;
    if (pPixels == nullptr || nWidth <= 0 || nHeight <= 0 || nComponents <= 0 || nBits < 2 || nBits > 16)
        return stream;
    // The deleter is CharLS's own destroy function, so each early return below also frees the
    // encoder.
    std::unique_ptr<charls_jpegls_encoder, void (*)(const charls_jpegls_encoder*)> encoder(
        charls_jpegls_encoder_create(), charls_jpegls_encoder_destroy);
    if (!encoder)
        return stream;
    charls_frame_info info{static_cast<uint32_t>(nWidth), static_cast<uint32_t>(nHeight), nBits, nComponents};
    const auto mode = nComponents >= 2 ? charls::interleave_mode::sample : charls::interleave_mode::none;
    size_t nEstimate = 0;
    if (charls_jpegls_encoder_set_frame_info(encoder.get(), &info) != charls::jpegls_errc::success ||
        charls_jpegls_encoder_set_interleave_mode(encoder.get(), mode) != charls::jpegls_errc::success ||
        charls_jpegls_encoder_set_near_lossless(encoder.get(), nNear) != charls::jpegls_errc::success ||
        charls_jpegls_encoder_get_estimated_destination_size(encoder.get(), &nEstimate) !=
            charls::jpegls_errc::success ||
        nEstimate == 0)
        return stream;
    // CharLS writes straight into the vector's storage, so it gets its full size here and must not
    // be resized until encoding is over.
    stream.resize(nEstimate);
    size_t nWritten = 0;
    if (charls_jpegls_encoder_set_destination_buffer(encoder.get(), stream.data(), stream.size()) !=
            charls::jpegls_errc::success ||
        charls_jpegls_encoder_encode_from_buffer(encoder.get(), pPixels, nPixelBytes, 0) !=
            charls::jpegls_errc::success ||
        charls_jpegls_encoder_get_bytes_written(encoder.get(), &nWritten) != charls::jpegls_errc::success ||
        nWritten > stream.size())
        nWritten = 0;
    // Cuts the estimate down to the bytes written; after a failure nWritten is 0 and the result is
    // empty.
    stream.resize(nWritten);
    return stream;
}
