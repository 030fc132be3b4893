#pragma once

// The burn-in of overlays into frame images that leave the viewer (copies, saved frames,
// exports, movies, prints): a new copy of the frame's image with each layer drawn when its
// switch in the layer dialog is on.

#include "PlatformImage.h"

#include <cstdint>

class DICOMSeries;

// Null when the series has no framework series or the frame has no image to copy.
PlatformImage BurnInImageOfFrame(DICOMSeries& series, uint64_t nFrame);
