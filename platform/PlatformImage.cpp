/*
 * Makes, reads, edits, encodes and paints bitmaps by wrapping a QImage in a shared data object.
 * Copies of an image share that object; SetPixel detaches first, and a painter gives its image a
 * new one, so older copies keep their pixels. FromQImage turns a failed decode into a null image,
 * for which the methods answer null, 0 or an empty result. Buffers handed in by pointer belong to
 * this code from the call on. An inactive painter ignores drawing calls but still keeps its
 * colour, width and font.
 */
#include "PlatformImage.h"
#include "PlatformFont.h"
#include "PlatformImageQt.h"
#include "QtSupport.h"
#include "core/Portability.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{

// Bytes are joined by shifts, so the result depends neither on the machine's byte order nor on p
// being aligned: 0x2A 0x00 gives 42.
uint16_t Le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Recognises the display conversion's own TIFF: little-endian, one directory at offset 8,
// uncompressed 8-bit RGB, contiguous, one strip. Answers the strip's offset, or 0.
unsigned long OwnRgbStrip(const unsigned char* p, unsigned long length, int& width, int& height)
{
    if (length < 146 || p[0] != 'I' || p[1] != 'I' || Le16(p + 2) != 42 || Le32(p + 4) != 8)
        return 0;
    const unsigned count = Le16(p + 8);
    // The whole directory must lie in the buffer before an entry is read: 2 bytes of count at
    // offset 8, 12 bytes an entry and 4 for the next directory's offset. With 11 entries that is
    // 10 + 132 + 4 = 146 bytes.
    if (count == 0 || 10ul + count * 12ul + 4ul > length)
        return 0;
    // -1 marks a tag not seen, so a required tag that is missing fails the test below. Compression
    // and planar start at 1, the values TIFF assumes when those tags are absent.
    long w = -1, h = -1, bits = -1, compression = 1, photometric = -1, samples = -1, planar = 1;
    long offset = -1, bytes = -1, rowsPerStrip = -1, stripCount = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        const unsigned char* e = p + 10 + i * 12;
        const uint16_t tag = Le16(e);
        const uint16_t type = Le16(e + 2);
        const uint32_t n = Le32(e + 4);
        const long value = type == 3 ? Le16(e + 8) : static_cast<long>(Le32(e + 8));
        if (n != 1 && (tag == 273 || tag == 279 || tag == 258))
            return 0; // several strips or per-sample values: not our layout
        switch (tag)
        {
            case 256: w = value; break;
            case 257: h = value; break;
            case 258: bits = value; break;
            case 259: compression = value; break;
            case 262: photometric = value; break;
            case 273:
                offset = value;
                ++stripCount;
                break;
            case 277: samples = value; break;
            case 278: rowsPerStrip = value; break;
            case 279: bytes = value; break;
            case 284: planar = value; break;
            default: break;
        }
    }
    // rowsPerStrip may be absent, but if given it must cover the whole height, since rows split
    // over strips could not be wrapped as one block.
    if (w <= 0 || h <= 0 || bits != 8 || compression != 1 || photometric != 2 || samples != 3 || planar != 1 ||
        stripCount != 1 || offset <= 0 || (rowsPerStrip != -1 && rowsPerStrip < h))
        return 0;
    // Three bytes a pixel with no row padding: 100 x 50 pixels need 15000 bytes, which the strip
    // must declare and the buffer must hold from the offset on.
    const unsigned long long need = static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) * 3ull;
    if (bytes < 0 || static_cast<unsigned long long>(bytes) < need ||
        static_cast<unsigned long long>(offset) + need > length)
        return 0;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return static_cast<unsigned long>(offset);
}

const char* QtFormat(const std::string& format)
{
    std::string f = format;
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (f == "jpg" || f == "jpeg")
        return "JPEG";
    if (f == "png")
        return "PNG";
    if (f == "tif" || f == "tiff")
        return "TIFF";
    if (f == "bmp")
        return "BMP";
    return nullptr;
}

} // namespace

PlatformImage::PlatformImage() = default;
PlatformImage::~PlatformImage() = default;
PlatformImage::PlatformImage(const PlatformImage& other) = default;
PlatformImage& PlatformImage::operator=(const PlatformImage& other) = default;
PlatformImage::PlatformImage(PlatformImage&& other) noexcept = default;
PlatformImage& PlatformImage::operator=(PlatformImage&& other) noexcept = default;
PlatformImage::PlatformImage(std::shared_ptr<Data> data) : m_data(std::move(data)) {}

PlatformImage PlatformImage::Create(int width, int height)
{
    if (width <= 0 || height <= 0)
        return PlatformImage();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return PlatformImage();
    // A new QImage's pixels are uninitialised, so they are cleared before anyone can read them.
    image.fill(Qt::transparent);
    return FromQImage(image);
}

PlatformImage PlatformImage::FromTIFFBuffer(unsigned char* buffer, unsigned long length)
{
    if (buffer == nullptr)
        return PlatformImage();
    int width = 0, height = 0;
    if (const unsigned long strip = OwnRgbStrip(buffer, length, width, height))
    {
        // The pixels start at buffer + strip, but the clean-up gets buffer itself, because free
        // accepts only the address malloc gave. The block therefore lives until the last QImage
        // sharing it is gone.
        QImage image(
            buffer + strip, width, height, static_cast<qsizetype>(width) * 3, QImage::Format_RGB888,
            [](void* block) { std::free(block); }, buffer);
        if (!image.isNull())
            return FromQImage(image);
    }
    // loadFromData is given an int length, so a longer buffer is refused; it is still freed, as
    // the caller has given it up.
    if (length > static_cast<unsigned long>(INT32_MAX))
    {
        std::free(buffer);
        return PlatformImage();
    }
    QImage decoded;
    EnsureGuiApplication(); // image plug-ins need an application object
    decoded.loadFromData(buffer, static_cast<int>(length), "TIFF");
    std::free(buffer);
    return FromQImage(decoded);
}

PlatformImage PlatformImage::FromRGBBuffer(unsigned char* buffer, int width, int height, int bytesPerRow)
{
    if (buffer == nullptr)
        return PlatformImage();
    // A row may be longer than its pixels but not shorter: 10 pixels need at least 30 bytes a row,
    // and 32 is accepted as padding. A buffer refused here is freed here, so the caller must not
    // free it.
    if (width <= 0 || height <= 0 || bytesPerRow < width * 3)
    {
        std::free(buffer);
        return PlatformImage();
    }
    QImage image(
        buffer, width, height, bytesPerRow, QImage::Format_RGB888, [](void* block) { std::free(block); }, buffer);
    return FromQImage(image);
}

PlatformImage PlatformImage::FromEncoded(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX))
        return PlatformImage();
    EnsureGuiApplication();
    QImage image;
    image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
    return FromQImage(image);
}

PlatformImage PlatformImage::FromFile(const std::string& path)
{
    EnsureGuiApplication();
    QImageReader reader(QString::fromStdString(path));
    return FromQImage(reader.read());
}

bool PlatformImage::IsNull() const
{
    return !m_data || m_data->image.isNull();
}

int PlatformImage::Width() const
{
    return IsNull() ? 0 : m_data->image.width();
}

int PlatformImage::Height() const
{
    return IsNull() ? 0 : m_data->image.height();
}

uint32_t PlatformImage::Pixel(int x, int y) const
{
    if (IsNull() || x < 0 || y < 0 || x >= Width() || y >= Height())
        return 0;
    return m_data->image.pixel(x, y);
}

void PlatformImage::SetPixel(int x, int y, uint32_t argb)
{
    if (IsNull() || x < 0 || y < 0 || x >= Width() || y >= Height())
        return;
    // Detaching comes before any change, so that neither a converted format nor the new pixel
    // shows up in copies of this image.
    Detach();
    // An image without alpha could not keep a translucent value, so its format is changed first.
    // An opaque value such as 0xFF102030 leaves the format alone.
    if (!m_data->image.hasAlphaChannel() && (argb >> 24) != 0xFF)
        m_data->image = m_data->image.convertToFormat(QImage::Format_ARGB32);
    m_data->image.setPixel(x, y, argb);
}

PlatformImage PlatformImage::Scaled(int width, int height) const
{
    if (IsNull() || width <= 0 || height <= 0)
        return PlatformImage();
    return FromQImage(m_data->image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

PlatformImage PlatformImage::Copy() const
{
    if (IsNull())
        return PlatformImage();
    return FromQImage(m_data->image.copy());
}

void PlatformImage::Detach()
{
    if (!m_data)
        return;
    // Our own data object may be shared by copies of this image; give this one its own, and
    // let QImage copy the pixels on the next write (it also copies buffers it does not own).
    if (m_data.use_count() > 1)
    {
        // The new data object still shares its pixels with the old one through QImage; without a
        // separate object, a write through m_data would change every copy.
        auto own = std::make_shared<Data>();
        own->image = m_data->image;
        m_data = std::move(own);
    }
}

std::vector<uint8_t> PlatformImage::Encode(const std::string& format, int quality) const
{
    const char* qtFormat = QtFormat(format);
    if (IsNull() || qtFormat == nullptr)
        return {};
    EnsureGuiApplication();
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    QImage image = m_data->image;
    // JPEG and BMP have no alpha: flatten onto black as the display would.
    if ((std::strcmp(qtFormat, "JPEG") == 0 || std::strcmp(qtFormat, "BMP") == 0) && image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_RGB32);
    QImageWriter writer(&device, qtFormat);
    // A negative quality leaves the encoder's default in place; a value above 100, such as 250, is
    // taken as 100.
    if (quality >= 0)
        writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(image))
        return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> PlatformImage::EncodeTopDownBMP() const
{
    if (IsNull())
        return {};
    // Flattened onto black, as the other formats without alpha are.
    const QImage rgb = m_data->image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return {};
    const uint64_t width = static_cast<uint64_t>(rgb.width());
    const uint64_t height = static_cast<uint64_t>(rgb.height());
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and a
    // stride of 16, a width of 4 gives 12 and no padding.
    const uint64_t stride = (width * 3 + 3) & ~uint64_t{3};
    const uint64_t pixelBytes = stride * height;
    const uint64_t headerBytes = 14 + 40;
    // The sums are 64-bit so that this test sees the true size; the file's size field has 32 bits,
    // and its width and height are signed.
    if (headerBytes + pixelBytes > 0xFFFFFFFFull || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return {};
    // Everything starts as 0, so the row padding and the header fields not set below, among them
    // compression (0 means none), need no code. A 5 x 2 image takes 54 + 2 * 16 = 86 bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(headerBytes + pixelBytes), 0);
    auto put16 = [&](size_t at, uint32_t value)
    {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    auto put32 = [&](size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, static_cast<uint32_t>(headerBytes));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A negative height marks rows stored top row first.
    put32(22, static_cast<uint32_t>(-static_cast<int32_t>(height)));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<uint32_t>(pixelBytes));
    put32(38, 2835); // 72 dots per inch
    put32(42, 2835);
    for (uint64_t y = 0; y < height; ++y)
    {
        const uchar* in = rgb.constScanLine(static_cast<int>(y));
        uint8_t* out = bytes.data() + headerBytes + y * stride;
        for (uint64_t x = 0; x < width; ++x, in += 3, out += 3)
        {
            // RGB888 holds red first while BMP wants blue first, so the outer bytes change places.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return bytes;
}

bool PlatformImage::WriteToFile(const std::string& path, const std::string& format, int quality) const
{
    // Encoding is complete before the disk is touched, so a null image or an unknown format leaves
    // an existing file as it was.
    const std::vector<uint8_t> bytes = Encode(format, quality);
    if (bytes.empty())
        return false;
    // A temporary file of its own beside the target, renamed over it: an old file survives a
    // failed write, and two writers never share a temporary name.
    return WriteBinaryFile(CStringA(path.c_str()), bytes.data(), static_cast<unsigned long>(bytes.size()));
}

struct PlatformPainter::Impl
{
    QPainter painter;
    // Pen and font are kept beside the painter so that they can be set while it is inactive, and
    // so that DrawText can put the pen back after a shadow.
    QPen pen{QColor(255, 255, 255)};
    QFont font;
};

PlatformPainter::PlatformPainter(PlatformImage& image) : m_impl(std::make_unique<Impl>())
{
    if (image.IsNull() || !EnsureGuiApplication())
        return;
    // Painting needs a format QPainter draws into, and pixels this image alone uses.
    auto data = std::make_shared<PlatformImage::Data>();
    data->image = ToQImage(image);
    const QImage::Format format = data->image.format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32 &&
        format != QImage::Format_ARGB32)
        data->image = data->image.convertToFormat(data->image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                                : QImage::Format_RGB32);
    image = PlatformImage(data); // the old pixels stay with the other copies
    // The painter holds a pointer to the QImage inside the image's data object. The caller's image
    // must therefore outlive the painter and must not be assigned to while the painter is in use.
    m_impl->painter.begin(&image.GetData()->image);
    m_impl->painter.setRenderHint(QPainter::Antialiasing, true);
    m_impl->painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_impl->font = QFont(QStringLiteral("DejaVu Sans"));
    m_impl->font.setPixelSize(12);
    m_impl->painter.setFont(m_impl->font);
    m_impl->painter.setPen(m_impl->pen);
}

PlatformPainter::~PlatformPainter()
{
    if (m_impl->painter.isActive())
        m_impl->painter.end();
}

bool PlatformPainter::IsActive() const
{
    return m_impl->painter.isActive();
}

void PlatformPainter::SetColor(const PlatformColor& color)
{
    QColor c = QColor::fromRgbF(color.Red(), color.Green(), color.Blue(), color.IsValid() ? color.Alpha() : 1.0);
    m_impl->pen.setColor(c);
    if (IsActive())
        m_impl->painter.setPen(m_impl->pen);
}

void PlatformPainter::SetLineWidth(double width)
{
    // Negative widths become 0, and Qt draws a pen of width 0 as a line one pixel wide, not as
    // nothing.
    m_impl->pen.setWidthF(std::max(0.0, width));
    if (IsActive())
        m_impl->painter.setPen(m_impl->pen);
}

void PlatformPainter::SetFont(const std::string& family, double pointSize, bool bold)
{
    m_impl->font = QFont(QString::fromStdString(PlatformFont::SubstituteFamily(family)));
    m_impl->font.setPixelSize(std::max(1, static_cast<int>(pointSize + 0.5)));
    m_impl->font.setBold(bold);
    if (IsActive())
        m_impl->painter.setFont(m_impl->font);
}

void PlatformPainter::DrawLine(double x1, double y1, double x2, double y2)
{
    if (IsActive())
        m_impl->painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void PlatformPainter::DrawRect(double x, double y, double width, double height)
{
    if (!IsActive())
        return;
    m_impl->painter.setBrush(Qt::NoBrush);
    m_impl->painter.drawRect(QRectF(x, y, width, height));
}

void PlatformPainter::FillRect(double x, double y, double width, double height)
{
    if (IsActive())
        m_impl->painter.fillRect(QRectF(x, y, width, height), m_impl->pen.color());
}

void PlatformPainter::DrawEllipse(double x, double y, double width, double height)
{
    if (!IsActive())
        return;
    m_impl->painter.setBrush(Qt::NoBrush);
    m_impl->painter.drawEllipse(QRectF(x, y, width, height));
}

void PlatformPainter::DrawArc(double x, double y, double width, double height, double startAngle, double spanAngle)
{
    // Qt counts arc angles in sixteenths of a degree, so 90 degrees is passed as 1440; finer
    // fractions are cut off.
    if (IsActive())
        m_impl->painter.drawArc(QRectF(x, y, width, height), static_cast<int>(startAngle * 16.0),
                                static_cast<int>(spanAngle * 16.0));
}

void PlatformPainter::DrawText(double x, double y, const std::string& text, bool shadow)
{
    if (!IsActive() || text.empty())
        return;
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (shadow)
    {
        // Only the painter's pen turns black; m_impl->pen keeps the chosen colour and is put back
        // for the text itself.
        m_impl->painter.setPen(QPen(QColor(0, 0, 0)));
        m_impl->painter.drawText(QPointF(x + 1.0, y + 1.0), s);
        m_impl->painter.setPen(m_impl->pen);
    }
    m_impl->painter.drawText(QPointF(x, y), s);
}

void PlatformPainter::DrawImage(double x, double y, const PlatformImage& image)
{
    if (IsActive() && !image.IsNull())
        m_impl->painter.drawImage(QPointF(x, y), ToQImage(image));
}

void PlatformPainter::DrawImageScaled(double x, double y, double width, double height, const PlatformImage& image)
{
    if (IsActive() && !image.IsNull())
        m_impl->painter.drawImage(QRectF(x, y, width, height), ToQImage(image));
}

double PlatformPainter::TextWidth(const std::string& text) const
{
    if (!EnsureGuiApplication())
        return 0.0;
    // Measures with the font kept in m_impl, so it also works for a painter that is inactive.
    return QFontMetricsF(m_impl->font)
        .horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

double PlatformPainter::TextHeight() const
{
    if (!EnsureGuiApplication())
        return 0.0;
    // Ascent plus descent without the leading, so it can be less than PlatformFont::LineHeight,
    // which answers the line spacing.
    return QFontMetricsF(m_impl->font).height();
}
