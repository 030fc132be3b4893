#pragma once

// The image model and the data-set layer each declare a custom palette record named
// tagCUSTOMPALETTE with different fields. Files that need both see the image model's
// record under another name; only the data set's record is used here, and the image
// model's palette list keeps its own (unmangled) symbol.
#include "dicom/CTagArray.h"

#define tagCUSTOMPALETTE tagCUSTOMPALETTE_Image
#include "image/MCImage.h"
#undef tagCUSTOMPALETTE
