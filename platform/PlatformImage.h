#pragma once

// The platform image: a bitmap that views draw and exports encode. Copies are cheap and share
// their pixels until one of them is drawn into. A default-made image is null.
//
// Pixels are read and written as 32-bit ARGB values (0xAARRGGBB). Code that draws with Qt
// reaches the image through platform/PlatformImageQt.h; this header stays free of Qt.

#include "PlatformColor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PlatformImage
{
public:
    PlatformImage();
    ~PlatformImage();
    PlatformImage(const PlatformImage& other);
    PlatformImage& operator=(const PlatformImage& other);
    PlatformImage(PlatformImage&& other) noexcept;
    PlatformImage& operator=(PlatformImage&& other) noexcept;

    // A transparent black image, null when a side is not positive or memory runs out.
    static PlatformImage Create(int width, int height);

    // Takes over a malloc'ed in-memory TIFF. The uncompressed 8-bit RGB single-strip layout that
    // the display conversion writes is wrapped without a copy and freed with free() when the
    // last image using it goes away; any other TIFF is decoded and its buffer freed at once.
    // Null (buffer freed) when the bytes are not a readable TIFF.
    static PlatformImage FromTIFFBuffer(unsigned char* buffer, unsigned long length);

    // Takes over malloc'ed rows of 8-bit RGB (three bytes a pixel, bytesPerRow apart, top row
    // first) without a copy; freed with free() when the last image using them goes away.
    static PlatformImage FromRGBBuffer(unsigned char* buffer, int width, int height, int bytesPerRow);

    // Decodes an encoded file in memory or on disk (JPEG, PNG, TIFF, BMP); null when it cannot.
    static PlatformImage FromEncoded(const std::vector<uint8_t>& bytes);
    static PlatformImage FromFile(const std::string& path);

    bool IsNull() const;
    int Width() const;
    int Height() const;

    uint32_t Pixel(int x, int y) const; // 0 outside the image
    void SetPixel(int x, int y, uint32_t argb);

    // A new image of the given size with this one scaled into it (smooth); null when null.
    PlatformImage Scaled(int width, int height) const;
    // An independent copy (a new pixel buffer).
    PlatformImage Copy() const;

    // Encoding. format: "jpg"/"jpeg", "png", "tif"/"tiff", "bmp" (case-insensitive). quality
    // 0..100 for JPEG, -1 for the encoder's default. Empty or false on failure.
    std::vector<uint8_t> Encode(const std::string& format, int quality = -1) const;
    // An uncompressed 24-bit BMP whose rows are stored top row first (negative height), for
    // readers that take the rows in the order the file stores them. Empty when null or too big.
    std::vector<uint8_t> EncodeTopDownBMP() const;
    // Writes through a temporary file of its own in the same folder and a rename; a replaced
    // file keeps its mode, a new one gets the umask's.
    bool WriteToFile(const std::string& path, const std::string& format, int quality = -1) const;

    struct Data;
    // The shared pixels, for the Qt side of the layer (PlatformImageQt.h).
    const std::shared_ptr<Data>& GetData() const { return m_data; }
    explicit PlatformImage(std::shared_ptr<Data> data);

private:
    void Detach();
    std::shared_ptr<Data> m_data;
};

// Draws into a platform image. Lines, arcs and text are antialiased; coordinates are image
// pixels with (0, 0) at the top left. The image is detached from its copies when painting
// starts, and the painting is finished when the painter goes away.
class PlatformPainter
{
public:
    explicit PlatformPainter(PlatformImage& image);
    ~PlatformPainter();
    PlatformPainter(const PlatformPainter&) = delete;
    PlatformPainter& operator=(const PlatformPainter&) = delete;

    bool IsActive() const;

    void SetColor(const PlatformColor& color);
    void SetLineWidth(double width);
    // The family goes through the font substitution table; size in points (= pixels here).
    void SetFont(const std::string& family, double pointSize, bool bold = false);

    void DrawLine(double x1, double y1, double x2, double y2);
    void DrawRect(double x, double y, double width, double height);
    void FillRect(double x, double y, double width, double height);
    void DrawEllipse(double x, double y, double width, double height);
    // An arc of the ellipse in the rectangle, angles in degrees counter-clockwise from 3 o'clock.
    void DrawArc(double x, double y, double width, double height, double startAngle, double spanAngle);
    // UTF-8 text with its baseline starting at (x, y). With a shadow, the text is first drawn
    // in black one pixel down and to the right.
    void DrawText(double x, double y, const std::string& text, bool shadow = false);
    void DrawImage(double x, double y, const PlatformImage& image);
    void DrawImageScaled(double x, double y, double width, double height, const PlatformImage& image);

    // Extent of one line of text in the current font, in pixels.
    double TextWidth(const std::string& text) const;
    double TextHeight() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
