/*
 * Turns a JPEG 2000 file into an MCImage through OpenJPEG, and separately fills a map of old to
 * new study UIDs. A load passes the name test, reads the whole file into memory, decodes it and
 * hands the result to ToImage, which picks the pixel layout from the component count and
 * precision. A failure at one of these steps ends in null, without a message.
 */
#include "dialogs/ImageFiles.h"

#include "core/CStringA.h"
#include "dicom/CDicom.h"
#include "file/CDicomFile.h"
#include "file/Jpeg2000Codec.h"
#include "image/MCImage.h"
#include "series/CDicomSeries.h"

#include <openjpeg.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
// The name is cut at its last dot, so "scan.JP2" is tested as ".jp2". For "/a.b/scan" the cut
// gives ".b/scan", which matches neither ending.
bool IsJpeg2000Name(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = path.substr(dot);
    // The parameter is unsigned because tolower is undefined for negative values, which plain char
    // can give for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jp2" || extension == ".j2k";
}

// OpenJPEG images must go back through opj_image_destroy, not delete, so the unique_ptr carries
// this deleter.
struct ImageRelease
{
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using DecodedImage = std::unique_ptr<opj_image_t, ImageRelease>;

// JPEG 2000 components may be subsampled and have sizes of their own. The copy loops use one
// sample count for all planes, so a smaller plane would be read past its end.
bool Whole(const opj_image_comp_t& component, uint32_t width, uint32_t height)
{
    return component.data != nullptr && component.w == width && component.h == height;
}

MCImage* ToImage(const opj_image_t& decoded)
{
    if (decoded.numcomps == 0 || decoded.comps == nullptr)
        return nullptr;
    const opj_image_comp_t& first = decoded.comps[0];
    const uint32_t width = first.w, height = first.h;
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
    const size_t count = size_t{width} * height;
    if (count == 0 || !Whole(first, width, height))
        return nullptr;
    std::unique_ptr<MCImage> image;
    if (decoded.numcomps == 1 && (first.prec == 16 || first.prec == 12))
    {
        const bool bSigned = first.sgnd != 0;
        std::vector<uint16_t> words(count);
        // A signed -1 becomes 0xFFFF, the same bit pattern, and bSigned tells the image how to
        // read it. Samples of 12 bits are stored unscaled.
        for (size_t i = 0; i < count; ++i)
            words[i] = static_cast<uint16_t>(first.data[i]);
        image = std::make_unique<MCImage>(reinterpret_cast<unsigned char*>(words.data()), width, height, 16, bSigned, 0,
                                          0, 0, 0u);
    }
    else if (decoded.numcomps == 1 && first.prec == 8)
    {
        std::vector<unsigned char> bytes(count);
        for (size_t i = 0; i < count; ++i)
            bytes[i] = static_cast<unsigned char>(first.data[i] & 0xFF);
        image = std::make_unique<MCImage>(bytes.data(), width, height, 8, false, 0, 0, 0, 0u);
    }
    else if (decoded.numcomps >= 3 && first.prec == 8 && decoded.comps[1].prec == 8 && decoded.comps[2].prec == 8 &&
             Whole(decoded.comps[1], width, height) && Whole(decoded.comps[2], width, height))
    {
        // A fourth component, if there is one, is not read.
        std::vector<unsigned char> planes[3];
        for (int c = 0; c < 3; ++c)
        {
            planes[c].resize(count);
            for (size_t i = 0; i < count; ++i)
                planes[c][i] = static_cast<unsigned char>(decoded.comps[c].data[i] & 0xFF);
        }
        image =
            std::make_unique<MCImage>(planes[0].data(), planes[1].data(), planes[2].data(), width, height, 128, 256u);
    }
    // Also catches the layouts that no branch above took.
    if (!image || image->GetImage() == nullptr)
        return nullptr;
    if (decoded.numcomps == 1)
        image->CalculateWindow();
    return image.release();
}
} // namespace

MCImage* LoadJpeg2000File(const CStringA& path)
{
    const std::string name = static_cast<const char*>(path);
    if (!IsJpeg2000Name(name))
        return nullptr;
    std::ifstream in(name, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open has the fail bit without the end bit and leaves here.
    if (!in.good() && !in.eof())
        return nullptr;
    if (data.empty())
        return nullptr;
    const DecodedImage decoded(J2kDecodeImage(data.data(), data.size()));
    return decoded ? ToImage(*decoded) : nullptr;
}

void MapNewStudyUIDs(const std::vector<CDicomSeries*>& series, std::map<std::string, std::string>& newStudyUIDs)
{
    for (CDicomSeries* pSeries : series)
    {
        CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile(0) : nullptr;
        if (pFile == nullptr)
            continue;
        const std::string old = static_cast<const char*>(pFile->GetStudyInstanceUID());
        // Tested before generating: the first series of a study adds its entry, and the second
        // finds it and shares the UID. Entries the caller already had stay as they are.
        if (newStudyUIDs.count(old) != 0)
            continue;
        char uid[128] = {};
        GenerateDICOMUniqueIdentifier(uid, CDicom::m_strStudyUIDRoot);
        newStudyUIDs[old] = uid;
    }
}
