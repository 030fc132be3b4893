// The JPEG adapter over the 12-bit build of libjpeg.
#define LUMORA_JPEG_BITS 12
#include "file/JpegAdapterImpl.h"
