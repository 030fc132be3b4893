#pragma once

// Turns one frame image into what the views draw: a windowed 8-bit RGB image in an
// uncompressed in-memory TIFF (display palette, VOI LUT, graphics overlays in one colour),
// wrapped in a platform image without a copy.

class CDicomFile;
class MCImage;
class PlatformImage;

// Bytes of the TIFF before its pixels: header, one directory of eleven entries, no next one.
constexpr unsigned long FRAME_TIFF_HEADER_SIZE = 146;

// A grey frame's window in modality units (after rescale slope and intercept), as the frame
// keeps it.
struct DisplayWindow
{
    double center;
    double width;
};

// A new platform image the caller owns (release with DiscardUIImage); null for a null file or
// image, or when memory runs out. frame is the frame's number within its file (it chooses the
// overlays); overlayColour is red | green << 8 | blue << 16. Without a window, grey images show
// the image's own window (stored units).
PlatformImage* FillUIImage(CDicomFile* file, MCImage* image, unsigned long frame, bool showOverlays, int overlayColour,
                           bool monochrome1, bool voiLUT, int voiIndex, const DisplayWindow* window = nullptr);
// The same with black pixels and the overlays only.
PlatformImage* CreateEmptyUIImage(CDicomFile* file, MCImage* image, unsigned long frame, bool showOverlays,
                                  int overlayColour);

// The TIFF bytes in a malloc'ed buffer the caller takes over; false (buffer null, length 0)
// for a null file or image, an image without pixels, or when memory runs out.
bool GetTIFFImage(CDicomFile* file, MCImage* image, unsigned long frame, bool showOverlays, int overlayColour,
                  bool monochrome1, bool voiLUT, int voiIndex, unsigned char*& buffer, unsigned long& length,
                  const DisplayWindow* window = nullptr);
bool CreateEmptyTIFFImage(CDicomFile* file, MCImage* image, unsigned long frame, bool showOverlays, int overlayColour,
                          unsigned char*& buffer, unsigned long& length);

// Releases an image made above and clears the reference; nothing when it is null.
void DiscardUIImage(PlatformImage*& image);
