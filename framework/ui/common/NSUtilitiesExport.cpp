// Conversions between platform images, BMP bytes and MCImage, the movie frame buffer, the HTML
// page of one file and the 16-bit TIFF writer.

#include "ui/common/NSUtilities.h"

#include "PlatformImageQt.h"
#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{

// Moves image and tag data between in-memory forms and file formats. An image bound for MCImage is
// first encoded as a BMP and then read back by createMCImageFromBitmap, so the header and size
// checks sit in one place. Multi-byte fields are read and written byte by byte, which makes the
// results independent of alignment and machine byte order. The HTML export writes the page before
// the images, and both build the image names by the same pattern, so a change to one must be made
// in the other. Failure is reported as null or false.
uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The bytes are widened to 32 unsigned bits before the shift; as a plain int, a top byte of 80H or
// more would be shifted into the sign bit. The bytes 36 00 00 00 read as 54.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Writes the low byte first and drops everything above 16 bits: 1234H is stored as 34 12. The
// vector must already reach to at + 1.
void PutU16(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    PutU16(out, at, value & 0xFFFF);
    PutU16(out, at + 2, value >> 16);
}

// Text that the page did not create itself, safe inside elements and quoted attributes.
std::string EscapeHtml(const std::string& text)
{
    // A single pass over the input, so the ampersands of the inserted entities are not escaped
    // again.
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// A name inside a relative URL: everything but unreserved characters percent-encoded.
std::string EscapeUrl(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 7FH too. A
    // space becomes %20, and a multi-byte UTF-8 character gets one escape for each byte.
    for (unsigned char c : text)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~')
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A value as numeric character references of its first 512 characters, so the page is ASCII
// whatever the data set's character set; "&nbsp;" for an empty value.
std::string CharacterReferences(const std::string& utf8)
{
    if (utf8.empty())
        return "&nbsp;";
    // Counts code points rather than UTF-16 units, so a character outside the basic plane yields
    // one reference and not two halves. Markup needs no separate escaping, since '<' comes out as
    // &#60;.
    const QList<uint> characters = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4();
    std::string out;
    const qsizetype count = std::min<qsizetype>(characters.size(), 512);
    for (qsizetype i = 0; i < count; ++i)
        out += "&#" + std::to_string(characters[i]) + ";";
    return out;
}

std::string Hex4(unsigned int value)
{
    char buffer[8];
    // The mask limits the result to four digits, which with the terminator fit the buffer; 10H
    // prints as 0010.
    std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
    return buffer;
}

// The content goes in as it is, so callers must have escaped it.
std::string Cell(const std::string& content)
{
    return "\n<td>" + content + "</td>";
}

// name has to be the one the files are saved under, because the image links are built from it.
std::string PageOf(CDicomFile* file, const std::string& name, size_t imageCount)
{
    const CStringA characterSet = file->GetCodePageString();
    // CharacterReferences reads UTF-8, so values pass through the file's character set first.
    const auto decoded = [&](const CStringA& value) { return NSDicomString::getString(value, characterSet); };
    const std::string title = EscapeHtml(name);
    std::string page = "<html>\n<head>\n<title>" + title + "</title>\n";
    page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n";
    page += "<style type=\"text/css\">\n<!--\n\ntable{\n\tfont-family : Verdana;\n\tfont-weight : normal;\n\t"
            "text-decoration : none;\n\tfont-size:9pt;\n}\n-->\n</style>\n";
    page += "</head>\n\n<body bgcolor=\"#dedeff\">";
    page += "\n<hr><h2><font face=\"Verdana\">File: " + title + "</font></h2>";
    page += "<font face=\"Verdana\" size=\"+1\">";
    page += "Patient Name: " + CharacterReferences(decoded(file->GetPatientName())) + "<br>\n";
    page += "Study ID: " + CharacterReferences(decoded(file->GetStudyID())) + "<br>\n";
    page += "Study Date: " + CharacterReferences(decoded(file->GetStudyDate())) + "<br>\n";
    page += "</font>\n<hr><br><br>";
    page += "\n<table width=\"50%\" border=\"1\" bordercolor=\"#666666\" cellpadding=\"5\" cellspacing=\"0\">";
    page += "\n<tbody>\n<tr bgcolor=\"#96aeff\">";
    for (const char* head : {"Group, Element", "Tag Description", "VR", "Length", "Value"})
        page += std::string("\n<td align=\"center\"><b>") + head + "</b></td>";
    page += "\n</tr>";
    size_t row = 0;
    for (unsigned long i = 0; i < file->GetTagCount(); ++i)
    {
        CDicomTag* tag = file->GetTag(i);
        if (tag == nullptr)
            continue;
        // row counts only the rows written, so a skipped null tag does not disturb the alternating
        // colours.
        page += row++ % 2 == 0 ? "\n<tr bgcolor=\"#e8e8e8\">" : "\n<tr bgcolor=\"#c8ffd2\">";
        page += Cell(Hex4(tag->GetGroup()) + "," + Hex4(tag->GetElement()));
        page += Cell(EscapeHtml(std::string(tag->GetDescription())));
        page += Cell(EscapeHtml(std::string(tag->GetVR())));
        page += Cell(std::to_string(tag->GetDataSize()));
        // The whole text of long values; the page shows their first 512 characters.
        page += Cell(CharacterReferences(decoded(tag->DataToCStringFullSize(characterSet))));
        page += "\n</tr>";
    }
    page += "\n</tbody>\n</table>\n<br><br>";
    const std::string folderUrl = EscapeUrl(name + "_files");
    for (size_t k = 1; k <= imageCount; ++k)
    {
        char number[16];
        // At least four digits: image 7 gives _0007.jpg, image 12345 gives _12345.jpg.
        std::snprintf(number, sizeof number, "_%04zu.jpg", k);
        page += "<img alt=\"\" src=\"" + folderUrl + "/" + EscapeUrl(name + number) + "\">\n&nbsp; &nbsp;";
    }
    page += "\n<br><br><hr><br><br>\n</body>\n</html>";
    return page;
}

} // namespace

// The result has four bytes per pixel in the order filler, red, green, blue, and no padding
// between rows. It is null when the image cannot be converted.
std::unique_ptr<PixelBuffer> NSUtilities::pixelBufferFromNSImage(const PlatformImage& image)
{
    // This format lets each line be read as QRgb. Its colours are already multiplied by alpha, so
    // translucent pixels come out as if laid over black.
    const QImage source = ToQImage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull())
        return nullptr;
    auto buffer = std::make_unique<PixelBuffer>();
    buffer->width = source.width();
    buffer->height = source.height();
    buffer->bytesPerRow = static_cast<size_t>(buffer->width) * 4;
    buffer->bytes.resize(buffer->bytesPerRow * static_cast<size_t>(buffer->height));
    for (int y = 0; y < buffer->height; ++y)
    {
        const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uint8_t* out = buffer->bytes.data() + static_cast<size_t>(y) * buffer->bytesPerRow;
        for (int x = 0; x < buffer->width; ++x, out += 4)
        {
            out[0] = 0xFF; // skipped
            out[1] = static_cast<uint8_t>(qRed(line[x]));
            out[2] = static_cast<uint8_t>(qGreen(line[x]));
            out[3] = static_cast<uint8_t>(qBlue(line[x]));
        }
    }
    return buffer;
}

// The caller owns the returned image and must delete it; null means that encoding or reading the
// bitmap failed.
MCImage* NSUtilities::createMCImageFromNSImage(const PlatformImage& image)
{
    // A top-down BMP, so rows keep their order through the bitmap reader.
    const std::vector<uint8_t> bmp = image.EncodeTopDownBMP();
    if (bmp.empty())
        return nullptr;
    return createMCImageFromBitmap(bmp.data(), bmp.size());
}

MCImage* NSUtilities::createMCImageFromBitmap(const uint8_t* bytes, size_t length)
{
    // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed offsets read
    // below stay inside the data.
    if (bytes == nullptr || length < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return nullptr;
    const unsigned int bits = ReadU16(bytes + 28);
    if (bits != 8 && bits != 24 && bits != 32)
        return nullptr;
    const int32_t signedWidth = static_cast<int32_t>(ReadU32(bytes + 18));
    const int32_t signedHeight = static_cast<int32_t>(ReadU32(bytes + 22));
    // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the height is
    // negated.
    if (signedWidth <= 0 || signedHeight == 0 || signedHeight == INT32_MIN)
        return nullptr;
    const uint64_t width = static_cast<uint64_t>(signedWidth);
    const uint64_t height = static_cast<uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight);
    // A positive height stores the bottom row first.
    const bool bottomUp = signedHeight > 0;
    const uint64_t bytesPerPixel = bits / 8;
    // BMP rows are padded to a multiple of four bytes: at 24 bits a width of 5 takes 15 bytes and
    // is stored in 16. Rows of 32-bit pixels need no padding.
    const uint64_t stride = bits == 32 ? width * 4 : (width * bytesPerPixel + 3) / 4 * 4;
    const uint64_t offset = ReadU32(bytes + 10);
    const uint64_t outputSize = width * 3 * height;
    // The order of the tests matters. The cap on outputSize also keeps stride * height from
    // overflowing, and offset is compared with length first because the unsigned subtraction would
    // otherwise wrap around.
    if (outputSize > 0x7FFFFFFF || offset > length || stride * height > length - offset)
        return nullptr;
    std::vector<uint8_t> rgb(static_cast<size_t>(outputSize));
    for (uint64_t row = 0; row < height; ++row)
    {
        const uint8_t* in = bytes + offset + row * stride;
        // For a bottom-up bitmap of height 3, the stored rows 0, 1, 2 go to the output rows 2, 1,
        // 0.
        uint8_t* out = rgb.data() + (bottomUp ? height - 1 - row : row) * width * 3;
        for (uint64_t x = 0; x < width; ++x, out += 3)
        {
            if (bits == 8)
                out[0] = out[1] = out[2] = in[x];
            else
            {
                const uint8_t* pixel = in + x * bytesPerPixel;
                // BMP stores blue, green, red, so the order is reversed here; the fourth byte of a
                // 32-bit pixel is ignored.
                out[0] = pixel[2];
                out[1] = pixel[1];
                out[2] = pixel[0];
            }
        }
    }
    auto* image = new MCImage(rgb.data(), static_cast<unsigned int>(width), static_cast<unsigned int>(height), 24,
                              false, 0, 255, 0, 0);
    // Missing pixel data counts as a failed construction. The object is deleted here because the
    // caller receives only null.
    if (image->GetImageBits() == nullptr)
    {
        delete image;
        return nullptr;
    }
    return image;
}

// A page that cannot be written ends the export before any image is saved, although the side
// folder may exist by then.
bool NSUtilities::exportAsHtmlInFolder(const std::string& folder, const std::string& fileName, CDicomFile* file,
                                       const std::vector<PlatformImage>& images, double quality)
{
    if (file == nullptr)
        return false;
    // The name may come from the data set: one safe path component.
    const std::string name = safeFileName(fileName);
    const std::string base = NSDicomString::addPathSymbol(folder);
    const std::string sideFolder = base + name + "_files";
    struct stat info;
    if (::stat(sideFolder.c_str(), &info) != 0)
        ::mkdir(sideFolder.c_str(), 0777);
    const std::string page = PageOf(file, name, images.size());
    if (!WriteBinaryFile((base + name + ".html").c_str(), page.data(), static_cast<unsigned long>(page.size())))
    {
        showWarningMessage("The HTML file could not be created");
        return false;
    }
    // Turns 0 to 1 into a rounded percentage, so 0.8 gives 80; values outside that range are
    // clamped first.
    const int jpegQuality = static_cast<int>(std::clamp(quality, 0.0, 1.0) * 100.0 + 0.5);
    // The write below stands left of &&, so one failed image does not keep the later ones from
    // being written, while the result stays false.
    bool bAll = true;
    for (size_t k = 1; k <= images.size(); ++k)
    {
        char number[16];
        std::snprintf(number, sizeof number, "_%04zu.jpg", k);
        // The page still refers to an image that failed; the caller hears of it.
        bAll = images[k - 1].WriteToFile(sideFolder + "/" + name + number, "jpg", jpegQuality) && bAll;
    }
    return bAll;
}

// Produces an uncompressed greyscale file with a single strip: an 8-byte header, the directory at
// offset 8, then the samples at start.
bool NSUtilities::write16BitTiffToFile(const std::string& path, MCImage* image)
{
    if (image == nullptr || image->GetImageBitCount() != 16 || image->GetImageBits() == nullptr)
        return false;
    const uint64_t width = image->GetWidth();
    const uint64_t height = image->GetHeight();
    // Computed in 64 bits. The comparison with GetImageSize below keeps the copy loop within the
    // image's samples, and the one with FFFFFFFFH keeps the file within 32-bit offsets.
    const uint64_t pixelBytes = width * height * 2;
    // Signed samples are written as stored and marked as two's complement (SampleFormat), so a
    // reader gets the stored values back.
    const bool bSigned = image->IsSigned();
    // The sample format entry is the last one in the table, so unsigned images leave it out simply
    // by counting one less.
    const size_t nEntries = bSigned ? 12 : 11;
    // The directory takes a 2-byte count, 12 bytes per entry and a 4-byte link. From offset 8 it
    // ends at 146 with 11 entries and at 158 with 12, so another entry would need a larger start.
    const size_t start = bSigned ? 160 : 150; // after the directory, on an even offset
    // Width and height travel as SHORT values, the strip size as a LONG.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || pixelBytes > image->GetImageSize() ||
        pixelBytes > 0xFFFFFFFFull - start)
        return false;
    // The zero fill also supplies the link after the last entry, where 0 says that no further
    // directory follows.
    std::vector<uint8_t> tiff(static_cast<size_t>(start + pixelBytes), 0);
    // "II" declares little-endian order, which PutU16 and PutU32 produce; the number 42 and the
    // directory offset 8 complete the header.
    tiff[0] = 'I';
    tiff[1] = 'I';
    PutU16(tiff, 2, 42);
    PutU32(tiff, 4, 8);
    PutU16(tiff, 8, static_cast<uint16_t>(nEntries));
    struct Entry
    {
        uint16_t tag;
        uint16_t type; // 3 SHORT, 4 LONG
        uint32_t value;
    };
    // TIFF requires ascending tag numbers, so a new entry must go in its sorted place.
    const Entry entries[12] = {
        {254, 4, 0},
        {256, 3, static_cast<uint32_t>(width)},
        {257, 3, static_cast<uint32_t>(height)},
        {258, 3, 16},
        {259, 3, 1},
        {262, 3, 1},
        {273, 3, static_cast<uint32_t>(start)},
        {277, 3, 1},
        {278, 3, static_cast<uint32_t>(height)},
        {279, 4, static_cast<uint32_t>(pixelBytes)},
        {284, 3, 1},
        {339, 3, 2},
    };
    for (size_t i = 0; i < nEntries; ++i)
    {
        const size_t at = 10 + i * 12;
        PutU16(tiff, at, entries[i].tag);
        PutU16(tiff, at + 2, entries[i].type);
        // With a count of 1 the value fits into the entry itself. Little-endian order puts a SHORT
        // into the first two of the four bytes, so one 32-bit write serves both types.
        PutU32(tiff, at + 4, 1);
        PutU32(tiff, at + 8, entries[i].value);
    }
    // Samples little-endian whatever the machine's byte order.
    const uint8_t* bits = image->GetImageBits();
    for (uint64_t i = 0; i < width * height; ++i)
    {
        uint16_t sample;
        // Copied through memcpy because the byte pointer need not be aligned for 16-bit access.
        std::memcpy(&sample, bits + i * 2, 2);
        PutU16(tiff, static_cast<size_t>(start + i * 2), sample);
    }
    return WriteBinaryFile(path.c_str(), tiff.data(), static_cast<unsigned long>(tiff.size()));
}
