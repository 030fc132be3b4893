#pragma once

// The per-pixel text of a selection: a header line, then one line per pixel inside the
// selection, row by row from the top, with the pixel's stored value (no rescale) or, for
// colour and palette images, its red, green and blue and their luminance. Tab-separated with
// CR LF line ends; empty without an image or a selection mask.

#include <string>

class MCImage;
class MCRegion;

std::string SelectionPixelText(MCImage* image, MCRegion* region);
