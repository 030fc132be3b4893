#pragma once

// Reads back the 16-bit greyscale TIFF that Image > Save as 16-bit TIFF writes: one strip of
// little-endian samples (two's complement when SampleFormat says so), with the rescale and window values in
// the private tags 65000 to 65003.

class CStringA;
class MCImage;

// A new 16-bit image the caller owns, or null when the file is not such a TIFF or is short.
// Each value is written only when its tag is in the file.
MCImage* LoadTiff16(const CStringA& path, int& windowCenter, int& windowWidth, int& rescaleSlope,
                    int& rescaleIntercept);
