// One sample width of the JPEG adapter. JpegAdapter8.cpp, JpegAdapter12.cpp and JpegAdapter16.cpp
// define LUMORA_JPEG_BITS and include this file once each, against their own build of libjpeg.
// Deliberately no include guard.

#ifndef LUMORA_JPEG_BITS
#error Define LUMORA_JPEG_BITS (8, 12 or 16) before including JpegAdapterImpl.h
#endif

#include "file/JpegAdapter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#define LUMORA_JPEG_CAT2(a, b) a##b
#define LUMORA_JPEG_CAT(a, b) LUMORA_JPEG_CAT2(a, b)
#define LUMORA_JPEG_STR2(x) #x
#define LUMORA_JPEG_STR(x) LUMORA_JPEG_STR2(x)
// my_error_exit -> my_error_exit8 and so on.
#define LUMORA_JPEG_NAME(name) LUMORA_JPEG_CAT(name, LUMORA_JPEG_BITS)
#define LUMORA_JPEG_NS LUMORA_JPEG_CAT(lumora_jpeg, LUMORA_JPEG_BITS)

// The three builds declare the same C struct names with different sample types; a namespace per
// width keeps the C++ types apart. The functions stay extern "C" and are mangled per width by the
// build's own header.
namespace LUMORA_JPEG_NS
{
extern "C"
{
// clang-format off
#include LUMORA_JPEG_STR(gdcmjpeg/LUMORA_JPEG_BITS/jpeglib.h)
#include LUMORA_JPEG_STR(gdcmjpeg/LUMORA_JPEG_BITS/jerror.h)
    // clang-format on
}

static_assert(BITS_IN_JSAMPLE == LUMORA_JPEG_BITS, "libjpeg build of the wrong width");
static_assert(sizeof(JSAMPLE) == (LUMORA_JPEG_BITS == 8 ? 1 : 2), "unexpected sample size");

namespace
{

constexpr size_t kWorkBufferSize = 4096;

// The standard error manager with the jump point right behind it.
struct ErrorRecord
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Reads the caller's stream in place; once it runs dry the library sees an end-of-image marker so
// that it can complete the image, and the call reports the truncation.
struct MemorySource
{
    jpeg_source_mgr pub;
    bool exhausted;
};

// Collects the encoded stream in a malloc'ed buffer of exactly its length.
struct MemoryDestination
{
    jpeg_destination_mgr pub;
    JOCTET* work;
    uint64_t length;
    unsigned char* buffer;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void LUMORA_JPEG_NAME(my_error_exit)(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<ErrorRecord*>(cinfo->err)->jump, 1);
}

// Counts and reports the warnings that mean a repaired stream, the first one printed as the
// library's own handler does; notes on an unusual but sound stream (scan parameters that a
// sequential coder ignores, an unknown JFIF revision or colour transform code) neither fail the
// frame nor print. Trace messages are dropped.
void LUMORA_JPEG_NAME(count_damage)(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    jpeg_error_mgr* err = cinfo->err;
    const int code = err->msg_code;
    if (code == JWRN_NOT_SEQUENTIAL || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM)
        return;
    if (err->num_warnings == 0 || err->trace_level >= 3)
        (*err->output_message)(cinfo);
    err->num_warnings++;
}

void NoSourceAction(j_decompress_ptr) {}

boolean LUMORA_JPEG_NAME(fill_input_buffer)(j_decompress_ptr cinfo)
{
    WARNMS(cinfo, JWRN_JPEG_EOF);
    MemorySource* source = reinterpret_cast<MemorySource*>(cinfo->src);
    source->exhausted = true;
    source->pub.next_input_byte = kEndOfImage;
    source->pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void LUMORA_JPEG_NAME(skip_input_data)(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = cinfo->src;
    while (static_cast<unsigned long>(count) > source->bytes_in_buffer)
    {
        count -= static_cast<long>(source->bytes_in_buffer);
        LUMORA_JPEG_NAME(fill_input_buffer)(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void AppendOutput(j_compress_ptr cinfo, MemoryDestination* destination, size_t count)
{
    void* grown = realloc(destination->buffer, destination->length + count);
    if (!grown)
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    destination->buffer = static_cast<unsigned char*>(grown);
    memcpy(destination->buffer + destination->length, destination->work, count);
    destination->length += count;
}

void LUMORA_JPEG_NAME(init_destination)(j_compress_ptr cinfo)
{
    MemoryDestination* destination = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    destination->work = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kWorkBufferSize));
    destination->pub.next_output_byte = destination->work;
    destination->pub.free_in_buffer = kWorkBufferSize;
}

boolean LUMORA_JPEG_NAME(empty_output_buffer)(j_compress_ptr cinfo)
{
    MemoryDestination* destination = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    AppendOutput(cinfo, destination, kWorkBufferSize);
    destination->pub.next_output_byte = destination->work;
    destination->pub.free_in_buffer = kWorkBufferSize;
    return TRUE;
}

void LUMORA_JPEG_NAME(term_destination)(j_compress_ptr cinfo)
{
    MemoryDestination* destination = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    const size_t count = kWorkBufferSize - destination->pub.free_in_buffer;
    if (count != 0)
        AppendOutput(cinfo, destination, count);
}

uint64_t OutputBytes(const jpeg_decompress_struct& cinfo)
{
    return uint64_t{cinfo.output_width} * uint64_t(cinfo.output_components) * cinfo.output_height * sizeof(JSAMPLE);
}

// The colour space of a three-component stream: its markers first, in the order the library
// itself weighs them, then the data set's declaration. The library alone would guess Y, Cb, Cr
// for a stream without markers, which is wrong for R, G, B frames written without them.
J_COLOR_SPACE StreamColourSpace(const jpeg_decompress_struct& cinfo, JpegDeclaredColour declared)
{
    if (cinfo.saw_JFIF_marker)
        return JCS_YCbCr;
    if (cinfo.saw_Adobe_marker && (cinfo.Adobe_transform == 0 || cinfo.Adobe_transform == 1))
        return cinfo.Adobe_transform == 0 ? JCS_RGB : JCS_YCbCr;
    const jpeg_component_info* c = cinfo.comp_info;
    if (c[0].component_id == 'R' && c[1].component_id == 'G' && c[2].component_id == 'B')
        return JCS_RGB;
    return declared == JpegDeclaredColour::Ybr ? JCS_YCbCr : JCS_RGB;
}

// Decompress and Compress stay plain C on purpose: the error exit's longjmp skips destructors, so
// nothing between setjmp and the library calls may own a C++ object.
bool Decompress(const void* data, uint64_t length, void* out, uint64_t outSize, bool* damaged,
                JpegDeclaredColour declared)
{
    if (damaged)
        *damaged = false;
    if (!data || !out || length == 0)
        return false;

    jpeg_decompress_struct cinfo;
    ErrorRecord error;
    MemorySource source;
    memset(&cinfo, 0, sizeof cinfo);
    memset(&source, 0, sizeof source);
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = LUMORA_JPEG_NAME(my_error_exit);
    error.pub.emit_message = LUMORA_JPEG_NAME(count_damage);

    volatile bool result = false;
    if (setjmp(error.jump) == 0)
    {
        jpeg_create_decompress(&cinfo);

        source.pub.init_source = NoSourceAction;
        source.pub.fill_input_buffer = LUMORA_JPEG_NAME(fill_input_buffer);
        source.pub.skip_input_data = LUMORA_JPEG_NAME(skip_input_data);
        source.pub.resync_to_restart = jpeg_resync_to_restart;
        source.pub.term_source = NoSourceAction;
        source.pub.next_input_byte = static_cast<const JOCTET*>(data);
        source.pub.bytes_in_buffer = static_cast<size_t>(length);
        cinfo.src = &source.pub;

        jpeg_read_header(&cinfo, TRUE);

        if (cinfo.num_components == 3)
        {
            cinfo.jpeg_color_space = StreamColourSpace(cinfo, declared);
            cinfo.out_color_space = JCS_RGB;
        }

        // Refuse an image larger than the caller's buffer before the library sizes its own buffers
        // from the header's dimensions.
        jpeg_calc_output_dimensions(&cinfo);
        if (OutputBytes(cinfo) <= outSize)
        {
            jpeg_start_decompress(&cinfo);
            if (OutputBytes(cinfo) <= outSize)
            {
                const JDIMENSION rowSamples = cinfo.output_width * JDIMENSION(cinfo.output_components);
                const size_t rowBytes = size_t{rowSamples} * sizeof(JSAMPLE);
                // Rows are decoded straight into the caller's frame, several at a time.
                unsigned char* target = static_cast<unsigned char*>(out);
                constexpr JDIMENSION kRows = 16;
                JSAMPROW rows[kRows];
                bool complete = true;
                while (cinfo.output_scanline < cinfo.output_height)
                {
                    const JDIMENSION count = std::min(kRows, cinfo.output_height - cinfo.output_scanline);
                    for (JDIMENSION i = 0; i < count; i++)
                        rows[i] = reinterpret_cast<JSAMPROW>(target + size_t{cinfo.output_scanline + i} * rowBytes);
                    if (jpeg_read_scanlines(&cinfo, rows, count) == 0)
                    {
                        complete = false; // cannot happen with a source that never suspends
                        break;
                    }
                }
                if (complete)
                {
                    jpeg_finish_decompress(&cinfo);
                    // Warnings mean the library repaired the stream: a truncated end or
                    // corrupt entropy data.
                    result = !source.exhausted && cinfo.err->num_warnings == 0;
                    if (damaged)
                        *damaged = !result;
                }
            }
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return result;
}

// Spectral selection without successive approximation: the DC coefficients of every component in
// one scan, then two bands of AC coefficients per component.
constexpr int kMaxSpectralScans = 1 + 2 * 3;

int SpectralScans(int nComponents, jpeg_scan_info* scans)
{
    scans[0].comps_in_scan = nComponents;
    for (int c = 0; c < nComponents; c++)
        scans[0].component_index[c] = c;
    scans[0].Ss = scans[0].Se = scans[0].Ah = scans[0].Al = 0;
    int n = 1;
    for (int c = 0; c < nComponents; c++)
        for (const auto& band : {std::pair<int, int>{1, 5}, std::pair<int, int>{6, 63}})
        {
            jpeg_scan_info& scan = scans[n++];
            scan.comps_in_scan = 1;
            scan.component_index[0] = c;
            scan.Ss = band.first;
            scan.Se = band.second;
            scan.Ah = scan.Al = 0;
        }
    return n;
}

bool Compress(const void* pixels, int width, int height, int bits, uint8_t quality, unsigned char** outData,
              uint64_t* outSize, JpegScans scans)
{
    if (!pixels || !outData || !outSize || width <= 0 || height <= 0)
        return false;
#if LUMORA_JPEG_BITS == 16
    // JPEG has no DCT process above 12 bits: the library would write a stream of precision 16 that
    // no decoder, itself included, reads back correctly.
    if (quality != 0)
        return false;
#endif

    jpeg_compress_struct cinfo;
    ErrorRecord error;
    MemoryDestination destination;
    memset(&cinfo, 0, sizeof cinfo);
    memset(&destination, 0, sizeof destination);
    destination.pub.init_destination = LUMORA_JPEG_NAME(init_destination);
    destination.pub.empty_output_buffer = LUMORA_JPEG_NAME(empty_output_buffer);
    destination.pub.term_destination = LUMORA_JPEG_NAME(term_destination);
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = LUMORA_JPEG_NAME(my_error_exit);

    volatile bool result = false;
    if (setjmp(error.jump) == 0)
    {
        jpeg_create_compress(&cinfo);
        cinfo.dest = &destination.pub;

        cinfo.image_width = JDIMENSION(width);
        cinfo.image_height = JDIMENSION(height);
#if LUMORA_JPEG_BITS == 8
        // 32 bits arrive as three grey components, which the library refuses.
        cinfo.input_components = bits / 8 == 4 ? 3 : bits / 8;
        cinfo.in_color_space = bits == 24 ? JCS_RGB : JCS_GRAYSCALE;
#else
        (void)bits;
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
#endif
        jpeg_set_defaults(&cinfo);
        if (quality == 0)
            jpeg_simple_lossless(&cinfo, 1, 0);
        else
            jpeg_set_quality(&cinfo, quality, TRUE);
#if LUMORA_JPEG_BITS == 8
        if (cinfo.input_components == 3)
        {
            if (quality == 0)
            {
                // Lossless colour stays R, G, B: a colour transform would round the samples.
                jpeg_set_colorspace(&cinfo, JCS_RGB);
            }
            else
            {
                // Chroma halved across only (4:2:2), which is what YBR_FULL_422 says.
                cinfo.comp_info[0].h_samp_factor = 2;
                cinfo.comp_info[0].v_samp_factor = 1;
            }
        }
#endif
        // The script must outlive the compression, which reads it scan by scan.
        jpeg_scan_info script[kMaxSpectralScans];
        if (quality != 0 && scans == JpegScans::FullProgression)
            jpeg_simple_progression(&cinfo);
        else if (quality != 0 && scans == JpegScans::SpectralSelection)
        {
            memset(script, 0, sizeof script);
            cinfo.scan_info = script;
            cinfo.num_scans = SpectralScans(cinfo.num_components, script);
        }

        jpeg_start_compress(&cinfo, TRUE);
        const size_t rowBytes = size_t(width) * size_t(cinfo.input_components) * sizeof(JSAMPLE);
        const unsigned char* source = static_cast<const unsigned char*>(pixels);
        while (cinfo.next_scanline < cinfo.image_height)
        {
            // The library only reads the rows it is given.
            JSAMPROW row =
                reinterpret_cast<JSAMPROW>(const_cast<unsigned char*>(source + size_t{cinfo.next_scanline} * rowBytes));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);

        *outData = destination.buffer;
        *outSize = destination.length;
        destination.buffer = nullptr;
        destination.length = 0;
        result = true;
    }
    free(destination.buffer);
    jpeg_destroy_compress(&cinfo);
    return result;
}

} // namespace
} // namespace LUMORA_JPEG_NS

bool LUMORA_JPEG_CAT(LUMORA_JPEG_NAME(JPEG), _Decompress)(const void* data, uint64_t length, void* out,
                                                          uint64_t outSize, bool* damaged, JpegDeclaredColour declared)
{
    return LUMORA_JPEG_NS::Decompress(data, length, out, outSize, damaged, declared);
}

bool LUMORA_JPEG_CAT(LUMORA_JPEG_NAME(JPEG), _Compress)(const void* pixels, int width, int height, int bits,
                                                        uint8_t quality, unsigned char** outData, uint64_t* outSize,
                                                        JpegScans scans)
{
    return LUMORA_JPEG_NS::Compress(pixels, width, height, bits, quality, outData, outSize, scans);
}
